// DXBC framing: the checksum (MD5's block function with the container's own final block), the
// chunk table, and building a container from chunks.
#include <d3d11/dxbc.h>

#include <cstring>

namespace d3d11::dxbc {
namespace {

std::uint32_t load32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void store32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// MD5's round functions and one step of its compression, the rotation a constant.
std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (z & (x ^ y)); }
std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }
template <unsigned S>
std::uint32_t step(std::uint32_t a, std::uint32_t b, std::uint32_t f, std::uint32_t mk) {
  const std::uint32_t x = a + f + mk;
  return b + ((x << S) | (x >> (32 - S)));
}

// MD5's compression of one 64-byte block into the state, its 64 steps written out (the
// checksum is most of what reading a container costs).
void md5Block(std::uint32_t state[4], const std::uint8_t* block) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load32(block + 4 * i);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  a = step<7>(a, b, F(b, c, d), m[0] + 0xd76aa478u);
  d = step<12>(d, a, F(a, b, c), m[1] + 0xe8c7b756u);
  c = step<17>(c, d, F(d, a, b), m[2] + 0x242070dbu);
  b = step<22>(b, c, F(c, d, a), m[3] + 0xc1bdceeeu);
  a = step<7>(a, b, F(b, c, d), m[4] + 0xf57c0fafu);
  d = step<12>(d, a, F(a, b, c), m[5] + 0x4787c62au);
  c = step<17>(c, d, F(d, a, b), m[6] + 0xa8304613u);
  b = step<22>(b, c, F(c, d, a), m[7] + 0xfd469501u);
  a = step<7>(a, b, F(b, c, d), m[8] + 0x698098d8u);
  d = step<12>(d, a, F(a, b, c), m[9] + 0x8b44f7afu);
  c = step<17>(c, d, F(d, a, b), m[10] + 0xffff5bb1u);
  b = step<22>(b, c, F(c, d, a), m[11] + 0x895cd7beu);
  a = step<7>(a, b, F(b, c, d), m[12] + 0x6b901122u);
  d = step<12>(d, a, F(a, b, c), m[13] + 0xfd987193u);
  c = step<17>(c, d, F(d, a, b), m[14] + 0xa679438eu);
  b = step<22>(b, c, F(c, d, a), m[15] + 0x49b40821u);
  a = step<5>(a, b, G(b, c, d), m[1] + 0xf61e2562u);
  d = step<9>(d, a, G(a, b, c), m[6] + 0xc040b340u);
  c = step<14>(c, d, G(d, a, b), m[11] + 0x265e5a51u);
  b = step<20>(b, c, G(c, d, a), m[0] + 0xe9b6c7aau);
  a = step<5>(a, b, G(b, c, d), m[5] + 0xd62f105du);
  d = step<9>(d, a, G(a, b, c), m[10] + 0x02441453u);
  c = step<14>(c, d, G(d, a, b), m[15] + 0xd8a1e681u);
  b = step<20>(b, c, G(c, d, a), m[4] + 0xe7d3fbc8u);
  a = step<5>(a, b, G(b, c, d), m[9] + 0x21e1cde6u);
  d = step<9>(d, a, G(a, b, c), m[14] + 0xc33707d6u);
  c = step<14>(c, d, G(d, a, b), m[3] + 0xf4d50d87u);
  b = step<20>(b, c, G(c, d, a), m[8] + 0x455a14edu);
  a = step<5>(a, b, G(b, c, d), m[13] + 0xa9e3e905u);
  d = step<9>(d, a, G(a, b, c), m[2] + 0xfcefa3f8u);
  c = step<14>(c, d, G(d, a, b), m[7] + 0x676f02d9u);
  b = step<20>(b, c, G(c, d, a), m[12] + 0x8d2a4c8au);
  a = step<4>(a, b, H(b, c, d), m[5] + 0xfffa3942u);
  d = step<11>(d, a, H(a, b, c), m[8] + 0x8771f681u);
  c = step<16>(c, d, H(d, a, b), m[11] + 0x6d9d6122u);
  b = step<23>(b, c, H(c, d, a), m[14] + 0xfde5380cu);
  a = step<4>(a, b, H(b, c, d), m[1] + 0xa4beea44u);
  d = step<11>(d, a, H(a, b, c), m[4] + 0x4bdecfa9u);
  c = step<16>(c, d, H(d, a, b), m[7] + 0xf6bb4b60u);
  b = step<23>(b, c, H(c, d, a), m[10] + 0xbebfbc70u);
  a = step<4>(a, b, H(b, c, d), m[13] + 0x289b7ec6u);
  d = step<11>(d, a, H(a, b, c), m[0] + 0xeaa127fau);
  c = step<16>(c, d, H(d, a, b), m[3] + 0xd4ef3085u);
  b = step<23>(b, c, H(c, d, a), m[6] + 0x04881d05u);
  a = step<4>(a, b, H(b, c, d), m[9] + 0xd9d4d039u);
  d = step<11>(d, a, H(a, b, c), m[12] + 0xe6db99e5u);
  c = step<16>(c, d, H(d, a, b), m[15] + 0x1fa27cf8u);
  b = step<23>(b, c, H(c, d, a), m[2] + 0xc4ac5665u);
  a = step<6>(a, b, I(b, c, d), m[0] + 0xf4292244u);
  d = step<10>(d, a, I(a, b, c), m[7] + 0x432aff97u);
  c = step<15>(c, d, I(d, a, b), m[14] + 0xab9423a7u);
  b = step<21>(b, c, I(c, d, a), m[5] + 0xfc93a039u);
  a = step<6>(a, b, I(b, c, d), m[12] + 0x655b59c3u);
  d = step<10>(d, a, I(a, b, c), m[3] + 0x8f0ccc92u);
  c = step<15>(c, d, I(d, a, b), m[10] + 0xffeff47du);
  b = step<21>(b, c, I(c, d, a), m[1] + 0x85845dd1u);
  a = step<6>(a, b, I(b, c, d), m[8] + 0x6fa87e4fu);
  d = step<10>(d, a, I(a, b, c), m[15] + 0xfe2ce6e0u);
  c = step<15>(c, d, I(d, a, b), m[6] + 0xa3014314u);
  b = step<21>(b, c, I(c, d, a), m[13] + 0x4e0811a1u);
  a = step<6>(a, b, I(b, c, d), m[4] + 0xf7537e82u);
  d = step<10>(d, a, I(a, b, c), m[11] + 0xbd3af235u);
  c = step<15>(c, d, I(d, a, b), m[2] + 0x2ad7d2bbu);
  b = step<21>(b, c, I(c, d, a), m[9] + 0xeb86d391u);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void checksum(const std::uint8_t* container, std::size_t size, std::uint32_t out[4]) {
  std::uint32_t state[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
  const std::uint8_t* m = container + 20;
  const std::size_t length = size > 20 ? size - 20 : 0;
  const std::size_t whole = length / 64 * 64;
  for (std::size_t at = 0; at < whole; at += 64) md5Block(state, m + at);
  const std::size_t left = length - whole;
  const std::uint32_t bits = std::uint32_t(length * 8);
  const std::uint32_t tail = (bits >> 2) | 1;
  std::uint8_t block[64] = {};
  // Unlike MD5, the bit count leads the last block and its last word holds (bits >> 2) | 1.
  if (left >= 56) {
    std::memcpy(block, m + whole, left);
    block[left] = 0x80;
    md5Block(state, block);
    std::memset(block, 0, sizeof block);
    store32(block, bits);
    store32(block + 60, tail);
    md5Block(state, block);
  } else {
    store32(block, bits);
    if (left > 0) std::memcpy(block + 4, m + whole, left);
    block[4 + left] = 0x80;
    store32(block + 60, tail);
    md5Block(state, block);
  }
  for (int i = 0; i < 4; ++i) out[i] = state[i];
}

bool readChunks(const void* data, std::size_t size, std::vector<ChunkView>* chunks, std::string* error) {
  auto fail = [error](const char* why) {
    if (error) *error = why;
    return false;
  };
  chunks->clear();
  if (data == nullptr || size < kHeaderSize) return fail("shorter than a container header");
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (load32(bytes) != kMagic) return fail("not a DXBC container");
  const std::uint32_t total = load32(bytes + 24), count = load32(bytes + 28);
  if (total != size) return fail("the container's size field differs from its length");
  std::uint32_t sum[4];
  checksum(bytes, size, sum);
  for (int i = 0; i < 4; ++i)
    if (load32(bytes + 4 + 4 * i) != sum[i]) return fail("checksum mismatch");
  if (load32(bytes + 20) != 1) return fail("container version is not 1");
  if ((size - kHeaderSize) / 4 < count) return fail("chunk table runs past the end");
  const std::size_t tableEnd = kHeaderSize + std::size_t(count) * 4;
  chunks->reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t offset = load32(bytes + kHeaderSize + 4 * i);
    if (offset < tableEnd || offset > size || size - offset < 8) return fail("chunk offset outside the container");
    const std::uint32_t length = load32(bytes + offset + 4);
    if (length > size - offset - 8) return fail("chunk runs past the end of the container");
    chunks->push_back(ChunkView{load32(bytes + offset), bytes + offset + 8, length});
  }
  return true;
}

const ChunkView* findChunk(const std::vector<ChunkView>& chunks, std::initializer_list<std::uint32_t> tags) {
  for (const ChunkView& c : chunks)
    for (std::uint32_t t : tags)
      if (c.tag == t) return &c;
  return nullptr;
}

std::vector<std::uint8_t> buildContainer(const std::vector<Chunk>& chunks) {
  std::size_t total = kHeaderSize + 4 * chunks.size();
  for (const Chunk& c : chunks) total += 8 + ((c.data.size() + 3) & ~std::size_t(3));
  std::vector<std::uint8_t> out(total, 0);
  store32(out.data(), kMagic);
  store32(out.data() + 20, 1);
  store32(out.data() + 24, std::uint32_t(total));
  store32(out.data() + 28, std::uint32_t(chunks.size()));
  std::size_t at = kHeaderSize + 4 * chunks.size();
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const Chunk& c = chunks[i];
    const std::size_t padded = (c.data.size() + 3) & ~std::size_t(3);
    store32(out.data() + kHeaderSize + 4 * i, std::uint32_t(at));
    store32(out.data() + at, c.tag);
    store32(out.data() + at + 4, std::uint32_t(padded));
    if (!c.data.empty()) std::memcpy(out.data() + at + 8, c.data.data(), c.data.size());
    at += 8 + padded;
  }
  std::uint32_t sum[4];
  checksum(out.data(), out.size(), sum);
  for (int i = 0; i < 4; ++i) store32(out.data() + 4 + 4 * i, sum[i]);
  return out;
}

}  // namespace d3d11::dxbc
