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

std::uint32_t rotl(std::uint32_t x, unsigned c) { return (x << c) | (x >> (32 - c)); }

// MD5's compression of one 64-byte block into the state.
void md5Block(std::uint32_t state[4], const std::uint8_t* block) {
  static const std::uint32_t kSine[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const unsigned kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                      5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                      4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                      6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load32(block + 4 * i);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (unsigned i = 0; i < 64; ++i) {
    std::uint32_t f = 0;
    unsigned g = 0;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const std::uint32_t next = d;
    d = c;
    c = b;
    b = b + rotl(a + f + kSine[i] + m[g], kShift[i]);
    a = next;
  }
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
