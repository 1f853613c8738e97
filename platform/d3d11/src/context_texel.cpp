#include "context_texel.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "context_texel_wide.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace d3d11::texel {
namespace {

// Component numbers are indexes into the four-float colour, not positions in memory. A BGRA layout
// lists B first at bit 0, yet its value still lands in rgba[2].
constexpr std::uint8_t R = 0, G = 1, B = 2, A = 3;
constexpr Kind F = Kind::Float, UN = Kind::Unorm, SR = Kind::Srgb, SN = Kind::Snorm, UI = Kind::Uint,
               SI = Kind::Sint;

// Four equal channels of `bits` starting at bit 0 (R, G, B, A order).
constexpr Layout rgba(DXGI_FORMAT f, std::uint8_t bits, Kind k) {
  // The second field is the element size in bytes: four channels of `bits` bits are 4 * bits / 8 =
  // bits / 2, so 32-bit channels give 16 bytes and 8-bit channels give 4.
  return {f, std::uint8_t(bits / 2), 4, {{R, 0, bits, k}, {G, bits, bits, k}, {B, std::uint8_t(2 * bits), bits, k},
                                        {A, std::uint8_t(3 * bits), bits, k}}};
}
constexpr Layout rgb(DXGI_FORMAT f, std::uint8_t bits, Kind k) {
  return {f, std::uint8_t(3 * bits / 8), 3, {{R, 0, bits, k}, {G, bits, bits, k}, {B, std::uint8_t(2 * bits), bits, k}, {}}};
}
constexpr Layout rg(DXGI_FORMAT f, std::uint8_t bits, Kind k) {
  return {f, std::uint8_t(2 * bits / 8), 2, {{R, 0, bits, k}, {G, bits, bits, k}, {}, {}}};
}
constexpr Layout r(DXGI_FORMAT f, std::uint8_t bits, Kind k) {
  return {f, std::uint8_t(bits / 8), 1, {{R, 0, bits, k}, {}, {}, {}}};
}
// R8G8B8A8-style with sRGB colour and linear alpha.
constexpr Layout rgbaSrgb8(DXGI_FORMAT f) { return {f, 4, 4, {{R, 0, 8, SR}, {G, 8, 8, SR}, {B, 16, 8, SR}, {A, 24, 8, UN}}}; }
// Without alpha the element still takes 4 bytes but has 3 channels. The fourth byte is then
// skipped on decoding, where alpha reads as 1, and written as 0 on encoding.
constexpr Layout bgra8(DXGI_FORMAT f, Kind colour, bool alpha) {
  return {f, 4, std::uint8_t(alpha ? 4 : 3),
          {{B, 0, 8, colour}, {G, 8, 8, colour}, {R, 16, 8, colour}, alpha ? Channel{A, 24, 8, UN} : Channel{}}};
}

// Rules for an entry: the used channels come first and `count` of them are read; no channel may
// cross a 32-bit word, because getBits and putBits touch a single word; a depth-stencil format
// lists depth first (as R) and stencil second (as G), which the depth writers index directly. X
// bits are simply not listed.
constexpr Layout kLayouts[] = {
    rgba(DXGI_FORMAT_R32G32B32A32_FLOAT, 32, F),
    rgba(DXGI_FORMAT_R32G32B32A32_UINT, 32, UI),
    rgba(DXGI_FORMAT_R32G32B32A32_SINT, 32, SI),
    rgb(DXGI_FORMAT_R32G32B32_FLOAT, 32, F),
    rgb(DXGI_FORMAT_R32G32B32_UINT, 32, UI),
    rgb(DXGI_FORMAT_R32G32B32_SINT, 32, SI),
    rgba(DXGI_FORMAT_R16G16B16A16_FLOAT, 16, F),
    rgba(DXGI_FORMAT_R16G16B16A16_UNORM, 16, UN),
    rgba(DXGI_FORMAT_R16G16B16A16_UINT, 16, UI),
    rgba(DXGI_FORMAT_R16G16B16A16_SNORM, 16, SN),
    rgba(DXGI_FORMAT_R16G16B16A16_SINT, 16, SI),
    rg(DXGI_FORMAT_R32G32_FLOAT, 32, F),
    rg(DXGI_FORMAT_R32G32_UINT, 32, UI),
    rg(DXGI_FORMAT_R32G32_SINT, 32, SI),
    {DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 8, 2, {{R, 0, 32, F}, {G, 32, 8, UI}, {}, {}}},
    {DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, 8, 1, {{R, 0, 32, F}, {}, {}, {}}},
    {DXGI_FORMAT_X32_TYPELESS_G8X24_UINT, 8, 1, {{G, 32, 8, UI}, {}, {}, {}}},
    {DXGI_FORMAT_R10G10B10A2_UNORM, 4, 4, {{R, 0, 10, UN}, {G, 10, 10, UN}, {B, 20, 10, UN}, {A, 30, 2, UN}}},
    {DXGI_FORMAT_R10G10B10A2_UINT, 4, 4, {{R, 0, 10, UI}, {G, 10, 10, UI}, {B, 20, 10, UI}, {A, 30, 2, UI}}},
    {DXGI_FORMAT_R11G11B10_FLOAT, 4, 3, {{R, 0, 11, F}, {G, 11, 11, F}, {B, 22, 10, F}, {}}},
    rgba(DXGI_FORMAT_R8G8B8A8_UNORM, 8, UN),
    rgbaSrgb8(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB),
    rgba(DXGI_FORMAT_R8G8B8A8_UINT, 8, UI),
    rgba(DXGI_FORMAT_R8G8B8A8_SNORM, 8, SN),
    rgba(DXGI_FORMAT_R8G8B8A8_SINT, 8, SI),
    rg(DXGI_FORMAT_R16G16_FLOAT, 16, F),
    rg(DXGI_FORMAT_R16G16_UNORM, 16, UN),
    rg(DXGI_FORMAT_R16G16_UINT, 16, UI),
    rg(DXGI_FORMAT_R16G16_SNORM, 16, SN),
    rg(DXGI_FORMAT_R16G16_SINT, 16, SI),
    r(DXGI_FORMAT_D32_FLOAT, 32, F),
    r(DXGI_FORMAT_R32_FLOAT, 32, F),
    r(DXGI_FORMAT_R32_UINT, 32, UI),
    r(DXGI_FORMAT_R32_SINT, 32, SI),
    {DXGI_FORMAT_D24_UNORM_S8_UINT, 4, 2, {{R, 0, 24, UN}, {G, 24, 8, UI}, {}, {}}},
    {DXGI_FORMAT_R24_UNORM_X8_TYPELESS, 4, 1, {{R, 0, 24, UN}, {}, {}, {}}},
    {DXGI_FORMAT_X24_TYPELESS_G8_UINT, 4, 1, {{G, 24, 8, UI}, {}, {}, {}}},
    rg(DXGI_FORMAT_R8G8_UNORM, 8, UN),
    rg(DXGI_FORMAT_R8G8_UINT, 8, UI),
    rg(DXGI_FORMAT_R8G8_SNORM, 8, SN),
    rg(DXGI_FORMAT_R8G8_SINT, 8, SI),
    r(DXGI_FORMAT_R16_FLOAT, 16, F),
    r(DXGI_FORMAT_D16_UNORM, 16, UN),
    r(DXGI_FORMAT_R16_UNORM, 16, UN),
    r(DXGI_FORMAT_R16_UINT, 16, UI),
    r(DXGI_FORMAT_R16_SNORM, 16, SN),
    r(DXGI_FORMAT_R16_SINT, 16, SI),
    r(DXGI_FORMAT_R8_UNORM, 8, UN),
    r(DXGI_FORMAT_R8_UINT, 8, UI),
    r(DXGI_FORMAT_R8_SNORM, 8, SN),
    r(DXGI_FORMAT_R8_SINT, 8, SI),
    {DXGI_FORMAT_A8_UNORM, 1, 1, {{A, 0, 8, UN}, {}, {}, {}}},
    {DXGI_FORMAT_B5G6R5_UNORM, 2, 3, {{B, 0, 5, UN}, {G, 5, 6, UN}, {R, 11, 5, UN}, {}}},
    {DXGI_FORMAT_B5G5R5A1_UNORM, 2, 4, {{B, 0, 5, UN}, {G, 5, 5, UN}, {R, 10, 5, UN}, {A, 15, 1, UN}}},
    bgra8(DXGI_FORMAT_B8G8R8A8_UNORM, UN, true),
    bgra8(DXGI_FORMAT_B8G8R8X8_UNORM, UN, false),
    bgra8(DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, SR, true),
    bgra8(DXGI_FORMAT_B8G8R8X8_UNORM_SRGB, SR, false),
    {DXGI_FORMAT_B4G4R4A4_UNORM, 2, 4, {{B, 0, 4, UN}, {G, 4, 4, UN}, {R, 8, 4, UN}, {A, 12, 4, UN}}},
};

std::uint32_t floatBits(float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  return u;
}
float bitsFloat(std::uint32_t u) {
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}

// Float -> small float with 5 exponent bits (bias 15) and `mant` mantissa bits, round to
// nearest even. Signed: the half format; unsigned: the 11/10-bit floats (negative -> 0).
std::uint32_t toMiniFloat(float value, unsigned mant, bool isSigned) {
  // Traced for 1.0f and a half: the bits are 0x3f800000, so exp is 127 and e is 15; m is 15 << 23,
  // the shift is 13 and the result is 15 << 10 = 0x3c00.
  const std::uint32_t f = floatBits(value);
  const std::uint32_t sign = isSigned ? (f >> 31) << (mant + 5) : 0u;
  const std::uint32_t exp = (f >> 23) & 0xffu;
  const std::uint32_t frac = f & 0x7fffffu;
  const std::uint32_t expMax = 31u << mant;
  if (exp == 0xffu) {                            // inf or NaN
    // NaN stays NaN: the low bits set here keep the mantissa non-zero, since a zero mantissa under
    // the top exponent would read back as infinity. A half NaN comes out as 0x7e01 plus its sign.
    if (frac != 0) return sign | expMax | 1u | (1u << (mant - 1));
    return (!isSigned && (f >> 31)) ? 0u : (sign | expMax);
  }
  if (!isSigned && (f >> 31)) return 0u;        // negative -> 0 for unsigned floats
  const int e = int(exp) - 127 + 15;
  if (e >= 31) return sign | expMax;            // overflow -> infinity
  std::uint32_t m;
  unsigned shift;
  if (e <= 0) {                                  // denormal (or zero)
    // Below half of the smallest denormal the value rounds to zero, and the sign is kept. The case
    // e == -mant must go on: for a half it starts at 2^-25, an exact tie that rounds to 0, while
    // anything above it rounds up to 1. It also keeps the shift at 24 or less.
    if (e < -int(mant)) return sign;
    // A small denormal has no implied leading one, so the source's hidden bit is made explicit and
    // shifted down with the fraction. For a half, 2^-15 has e = 0 and shift 14, giving 0x800000 >>
    // 14 = 0x200, which is 512 units of 2^-24.
    m = frac | 0x800000u;
    shift = 23u - mant + unsigned(1 - e);
  } else {
    m = (std::uint32_t(e) << 23) | frac;         // exponent rides above the mantissa: carries propagate
    shift = 23u - mant;
  }
  std::uint32_t r = m >> shift;
  const std::uint32_t dropped = m & ((1u << shift) - 1u);
  const std::uint32_t halfway = 1u << (shift - 1);
  // Ties go to the even code. A carry out of the mantissa raises the exponent, which is still the
  // right number: 65520 as a half is a tie above 0x7bff, an odd code, so it becomes 0x7c00,
  // infinity.
  if (dropped > halfway || (dropped == halfway && (r & 1u))) ++r;
  return sign | r;
}

// Inverse of toMiniFloat, exact for each finite code because a float has room for all of them.
// Exponent 0 covers zero and the denormals, which have no hidden bit: half 0x0001 is 1 * 2^-24.
// Negating at the end keeps negative zero.
float fromMiniFloat(std::uint32_t bits, unsigned mant, bool isSigned) {
  const bool negative = isSigned && ((bits >> (mant + 5)) & 1u);
  const std::uint32_t exp = (bits >> mant) & 31u;
  const std::uint32_t m = bits & ((1u << mant) - 1u);
  float v;
  if (exp == 0) v = std::ldexp(float(m), -14 - int(mant));
  else if (exp == 31) v = m ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
  else v = std::ldexp(float(m | (1u << mant)), int(exp) - 15 - int(mant));
  return negative ? -v : v;
}

// A full-width channel is handled apart because shifting a 32-bit value by 32 is undefined.
std::uint32_t mask(unsigned bits) { return bits >= 32 ? 0xffffffffu : ((1u << bits) - 1u); }

// Turns one float into the channel's code, held in the low `bits` bits. Each kind settles NaN and
// out-of-range input before the cast to an integer, since casting a float that doesn't fit is
// undefined.
std::uint32_t encodeChannel(const Channel& c, float v) {
  const std::uint32_t max = mask(c.bits);
  switch (c.kind) {
    case Kind::Float:
      if (c.bits == 32) return floatBits(v);
      if (c.bits == 16) return toMiniFloat(v, 10, true);
      // The unsigned small floats have 5 exponent bits and no sign, so the rest is mantissa: 6
      // bits of 11, 5 bits of 10.
      return toMiniFloat(v, c.bits - 5u, false);
    case Kind::Srgb:
      v = linearToSrgb(v);
      [[fallthrough]];
    case Kind::Unorm: {
      if (!(v > 0.0f)) return 0;  // also NaN
      if (v >= 1.0f) return max;
      // Rounds to nearest, half up: 0.5 in 8 bits is 127.5 + 0.5, code 128. The product is taken
      // in double because a float can't hold the sums for the wider channels exactly.
      return std::uint32_t(double(v) * max + 0.5);
    }
    case Kind::Snorm: {
      // The scale is the largest positive code, 127 for 8 bits, so -1 encodes as -127 (0x81) and
      // the lowest code, 0x80, is not produced.
      const double scale = double(max >> 1);
      if (std::isnan(v)) return 0;
      double d = v < -1.0f ? -1.0 : (v > 1.0f ? 1.0 : double(v));
      const std::int64_t i = std::llround(d * scale);
      return std::uint32_t(i) & max;
    }
    case Kind::Uint: {
      if (!(v > 0.0f)) return 0;
      if (double(v) >= double(max)) return max;
      return std::uint32_t(v);
    }
    case Kind::Sint: {
      // Limits are those of two's complement, -128 to 127 for 8 bits. The fraction is cut towards
      // zero, so -1.5 becomes -1, stored as 0xff after masking.
      const double hi = double(max >> 1), lo = -hi - 1.0;
      if (std::isnan(v)) return 0;
      double d = double(v);
      d = d < lo ? lo : (d > hi ? hi : d);
      return std::uint32_t(std::int64_t(std::trunc(d))) & max;
    }
  }
  return 0;
}

// Inverse of encodeChannel; bits of `raw` above the channel are ignored. Integer kinds come back
// as plain numbers, so 32-bit values beyond 2^24 may be rounded to the nearest float.
float decodeChannel(const Channel& c, std::uint32_t raw) {
  const std::uint32_t max = mask(c.bits);
  raw &= max;
  switch (c.kind) {
    case Kind::Float:
      if (c.bits == 32) return bitsFloat(raw);
      if (c.bits == 16) return fromMiniFloat(raw, 10, true);
      return fromMiniFloat(raw, c.bits - 5u, false);
    case Kind::Unorm: return float(double(raw) / max);
    case Kind::Srgb: return srgbToLinear(float(double(raw) / max));
    case Kind::Snorm: {
      const std::uint32_t signBit = 1u << (c.bits - 1);
      // Sign extension in 64 bits, which also works for 32-bit channels: 8-bit 0xff gives 255 -
      // 255 - 1 = -1.
      const std::int64_t i = (raw & signBit) ? std::int64_t(raw) - std::int64_t(max) - 1 : std::int64_t(raw);
      const double v = double(i) / double(max >> 1);
      // The lowest code would fall just below -1 (0x80 is -128 / 127), so it's clamped; two codes
      // therefore decode to -1.
      return float(v < -1.0 ? -1.0 : v);
    }
    case Kind::Uint: return float(raw);
    case Kind::Sint: {
      const std::uint32_t signBit = 1u << (c.bits - 1);
      const std::int64_t i = (raw & signBit) ? std::int64_t(raw) - std::int64_t(max) - 1 : std::int64_t(raw);
      return float(i);
    }
  }
  return 0.0f;
}

// Words past the element's size read as zero. An element is at most 16 bytes, the size of `words`.
// The copy makes alignment irrelevant, and bit offsets count from the low bit of the first byte,
// which relies on little-endian order.
void readWords(const Layout& l, const std::uint8_t* element, std::uint32_t words[4]) {
  words[0] = words[1] = words[2] = words[3] = 0;
  std::memcpy(words, element, l.bytes);
}

std::uint32_t getBits(const std::uint32_t words[4], const Channel& c) {
  return (words[c.offset / 32] >> (c.offset % 32)) & mask(c.bits);
}
// Replaces one channel's bits and leaves the others in the word alone; writeDepthStencil depends
// on that to keep the half it isn't writing. Value bits beyond the channel's width are dropped.
void putBits(std::uint32_t words[4], const Channel& c, std::uint32_t value) {
  const std::uint32_t m = mask(c.bits) << (c.offset % 32);
  std::uint32_t& w = words[c.offset / 32];
  w = (w & ~m) | ((value << (c.offset % 32)) & m);
}

// 8-bit UNORM and sRGB channels: decoding through a table of the 256 results, and sRGB encoding
// through the 255 thresholds of the encoder (linearToSrgb is monotone, so the code of v is the
// number of thresholds at or below v). Both tables come from the scalar functions above.
struct EightBitTables {
  static constexpr unsigned kBuckets = 4096;
  float unorm[256];
  float srgb[256];
  float srgbThreshold[256];  // [k]: smallest float whose sRGB code is k + 1; [255] above 1
  std::uint8_t bucketStart[kBuckets];  // sRGB code of the lower end of each 1/4096 bucket of [0, 1)
  EightBitTables() {
    const Channel un{0, 0, 8, Kind::Unorm}, sr{0, 0, 8, Kind::Srgb};
    for (std::uint32_t i = 0; i < 256; ++i) {
      unorm[i] = decodeChannel(un, i);
      srgb[i] = decodeChannel(sr, i);
    }
    const std::uint32_t one = floatBits(1.0f);
    for (std::uint32_t k = 1; k < 256; ++k) {
      // Bisection over bit patterns works because positive floats sort the same way as their bits.
      // Code 0 at lo and 255 at hi hold the invariant from the start, and when the two are
      // neighbours hi is the smallest float that reaches k.
      std::uint32_t lo = 0, hi = one;  // code(lo) < k <= code(hi), over positive float bit patterns
      while (hi - lo > 1) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        (encodeChannel(sr, bitsFloat(mid)) >= k ? hi : lo) = mid;
      }
      srgbThreshold[k - 1] = bitsFloat(hi);
    }
    // Sentinel: the search in encodeSrgb8 takes values below 1, so it stops at code 255 here
    // instead of running off the table.
    srgbThreshold[255] = 2.0f;
    for (unsigned b = 0; b < kBuckets; ++b) bucketStart[b] = std::uint8_t(encodeChannel(sr, float(b) / kBuckets));
  }
};

// Built on the first call, and the language makes that initialisation thread-safe. The constructor
// must keep to encodeChannel and decodeChannel: calling a function that uses eightBit() from there
// would re-enter the unfinished initialisation.
const EightBitTables& eightBit() {
  static const EightBitTables tables;
  return tables;
}

// The code of v is the number of thresholds at or below v: start from the code of v's bucket
// and step over the (one or two) thresholds inside the bucket.
std::uint32_t encodeSrgb8(const EightBitTables& t, float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  // Multiplying by 4096 is exact and v is below 1, so the index stays within 0 to 4095. For v =
  // 0.5 the bucket is 2048, whose start code is 188; the next threshold lies above 0.5, so 188 is
  // returned without a step.
  std::uint32_t code = t.bucketStart[unsigned(v * float(EightBitTables::kBuckets))];
  while (t.srgbThreshold[code] <= v) ++code;
  return code;
}

// Must give the same codes as the Unorm case of encodeChannel with a maximum of 255, or rows and
// single elements would differ.
std::uint32_t encodeUnorm8(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  return std::uint32_t(double(v) * 255.0 + 0.5);
}

float decodeFast(const Channel& c, std::uint32_t raw) {
  if (c.bits == 8 && c.kind == Kind::Unorm) return eightBit().unorm[raw & 0xffu];
  if (c.bits == 8 && c.kind == Kind::Srgb) return eightBit().srgb[raw & 0xffu];
  return decodeChannel(c, raw);
}

std::uint32_t encodeFast(const Channel& c, float v) {
  if (c.bits == 8 && c.kind == Kind::Srgb) return encodeSrgb8(eightBit(), v);
  if (c.bits == 8 && c.kind == Kind::Unorm) return encodeUnorm8(v);
  return encodeChannel(c, v);
}

}  // namespace

// Whether every channel is an 8-bit UNORM or sRGB byte (RGBA8, BGRA8, R8, RG8, A8 and the like).
bool byteChannels(const Layout& l) {
  // Only the channels counted by the layout are tested, so a BGRX format passes although its
  // fourth byte belongs to no channel. Callers that need each byte covered must compare count with
  // bytes as well.
  for (unsigned i = 0; i < l.count; ++i) {
    const Channel& c = l.channels[i];
    if (c.bits != 8 || c.offset % 8 != 0 || (c.kind != Kind::Unorm && c.kind != Kind::Srgb)) return false;
  }
  return true;
}

// Requiring as many channels as bytes rejects BGRX, whose X byte would otherwise be averaged like
// a colour. The formats in the table that pass are 1, 2 or 4 bytes wide, the widths filterMipBytes
// switches on.
bool isUnormBytes(const Layout& l) {
  if (!byteChannels(l) || l.count != l.bytes) return false;
  for (unsigned i = 0; i < l.count; ++i)
    if (l.channels[i].kind != Kind::Unorm) return false;
  return true;
}

void averageBytes(const std::uint8_t* const* rows, unsigned count, std::size_t bytes, std::uint8_t* out) {
  if (count == 0) return;
  constexpr std::uint64_t kLanes = 0x00ff00ff00ff00ffull;
  const bool power = (count & (count - 1)) == 0;
  int shift = 0;
  while ((1u << shift) < count) ++shift;
  const std::uint64_t half = std::uint64_t(count / 2) * 0x0001000100010001ull;
  std::size_t i = 0;
  if (power && count <= 256) {
#if defined(__SSE2__)
    // Sixteen bytes at a time: each byte widened to a 16-bit lane (255 x 256 plus the half
    // still fits), summed over the rows, shifted and packed back.
    const __m128i zero = _mm_setzero_si128();
    const __m128i half16 = _mm_set1_epi16(short(count / 2));
    const __m128i bits = _mm_cvtsi32_si128(shift);
    for (; i + 16 <= bytes; i += 16) {
      __m128i low = half16, high = half16;
      for (unsigned r = 0; r < count; ++r) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + i));
        low = _mm_add_epi16(low, _mm_unpacklo_epi8(w, zero));
        high = _mm_add_epi16(high, _mm_unpackhi_epi8(w, zero));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                       _mm_packus_epi16(_mm_srl_epi16(low, bits), _mm_srl_epi16(high, bits)));
    }
#endif
    // Even and odd bytes sum in separate 16-bit lanes; the shift leaves each lane's mean in its
    // low byte (what comes in from the lane above lands above bit 8 and is masked off).
    for (; i + 8 <= bytes; i += 8) {
      std::uint64_t even = half, odd = half;
      for (unsigned r = 0; r < count; ++r) {
        std::uint64_t w;
        std::memcpy(&w, rows[r] + i, 8);
        even += w & kLanes;
        odd += (w >> 8) & kLanes;
      }
      const std::uint64_t result = ((even >> shift) & kLanes) | (((odd >> shift) & kLanes) << 8);
      std::memcpy(out + i, &result, 8);
    }
  }
  for (; i < bytes; ++i) {
    unsigned sum = count / 2;
    for (unsigned r = 0; r < count; ++r) sum += rows[r][i];
    out[i] = std::uint8_t(sum / count);
  }
}

void decodeRow(const Layout& l, const std::uint8_t* elements, unsigned count, float* rgba) {
  if (byteChannels(l)) {
    const EightBitTables& t = eightBit();
    const float* table[4] = {};
    unsigned byte[4] = {}, component[4] = {};
    for (unsigned i = 0; i < l.count; ++i) {
      table[i] = l.channels[i].kind == Kind::Srgb ? t.srgb : t.unorm;
      byte[i] = l.channels[i].offset / 8;
      component[i] = l.channels[i].component;
    }
    auto run = [&, table, byte, component](auto channels) {
      const unsigned stride = l.bytes;
      for (unsigned e = 0; e < count; ++e, elements += stride, rgba += 4) {
        if constexpr (channels.value < 4) {
          rgba[0] = rgba[1] = rgba[2] = 0.0f;
          rgba[3] = 1.0f;
        }
        for (unsigned i = 0; i < channels.value; ++i) rgba[component[i]] = table[i][elements[byte[i]]];
      }
    };
    switch (l.count) {
      case 1: run(std::integral_constant<unsigned, 1>{}); break;
      case 2: run(std::integral_constant<unsigned, 2>{}); break;
      case 3: run(std::integral_constant<unsigned, 3>{}); break;
      default: run(std::integral_constant<unsigned, 4>{}); break;
    }
    return;
  }
  for (unsigned e = 0; e < count; ++e, elements += l.bytes, rgba += 4) {
    std::uint32_t words[4];
    readWords(l, elements, words);
    rgba[0] = rgba[1] = rgba[2] = 0.0f;
    rgba[3] = 1.0f;
    for (unsigned i = 0; i < l.count; ++i) rgba[l.channels[i].component] = decodeFast(l.channels[i], getBits(words, l.channels[i]));
  }
}

// Inverse of decodeRow. Components the format lacks are ignored, and whole elements are
// overwritten, with bits that belong to no channel set to 0.
void encodeRow(const Layout& l, const float* rgba, unsigned count, std::uint8_t* elements) {
  if (byteChannels(l)) {
    const EightBitTables& t = eightBit();
    for (unsigned e = 0; e < count; ++e, elements += l.bytes, rgba += 4) {
      std::uint8_t out[4] = {};  // unused bytes (the X of BGRX) are 0, as encode writes them
      for (unsigned i = 0; i < l.count; ++i) {
        const Channel& c = l.channels[i];
        const float v = rgba[c.component];
        out[c.offset / 8] = std::uint8_t(c.kind == Kind::Srgb ? encodeSrgb8(t, v) : encodeUnorm8(v));
      }
      std::memcpy(elements, out, l.bytes);
    }
    return;
  }
  for (unsigned e = 0; e < count; ++e, elements += l.bytes, rgba += 4) {
    std::uint32_t words[4] = {};
    for (unsigned i = 0; i < l.count; ++i)
      putBits(words, l.channels[i], encodeFast(l.channels[i], rgba[l.channels[i].component]));
    std::memcpy(elements, words, l.bytes);
  }
}

namespace {

// Means of 8-bit sRGB channels without summing floats: the linear value of each code as an
// integer in units of 2^-28 (so sums are exact, two texels per table read), and a table from a
// mean to its code over cells of 2^11 units. The float sum a mean must reproduce differs from
// the exact sum of the same table values by at most (n - 1) roundings of half an ulp of at most
// n, which for n <= 8 values is 16 (n - 1) + 1.5 units of the mean (with the integer rounding
// and the shift); a cell gives its code only when no encoding threshold lies within 128 units of
// it, and the rare means in the other cells are computed again in floats.
struct SrgbBoxTables {
  static constexpr int kUnitBits = 28;
  static constexpr int kCellBits = 11;
  static constexpr unsigned kCells = (1u << (kUnitBits - kCellBits)) + 1;  // a mean of exactly 1 has its own
  static constexpr double kMargin = 128.0;
  static constexpr std::uint16_t kUndecided = 0x100;
  std::uint32_t pairs[1u << 16];  // [a | b << 8]: linear(a) + linear(b)
  std::uint16_t cells[kCells];    // code of every mean in the cell, or kUndecided
  SrgbBoxTables() {
    const EightBitTables& t = eightBit();
    std::uint32_t linear[256];
    for (unsigned i = 0; i < 256; ++i)
      linear[i] = std::uint32_t(std::llround(std::ldexp(double(t.srgb[i]), kUnitBits)));
    for (unsigned i = 0; i < (1u << 16); ++i) pairs[i] = linear[i & 0xffu] + linear[i >> 8];
    unsigned below = 0;  // thresholds under the low end of the cell and its margin
    for (unsigned c = 0; c < kCells; ++c) {
      const double lo = std::ldexp(double(c), kCellBits) - kMargin, hi = std::ldexp(double(c + 1), kCellBits) + kMargin;
      while (below < 255 && std::ldexp(double(t.srgbThreshold[below]), kUnitBits) < lo) ++below;
      const bool near = below < 255 && std::ldexp(double(t.srgbThreshold[below]), kUnitBits) <= hi;
      cells[c] = near ? kUndecided : std::uint16_t(below);
    }
  }
};

const SrgbBoxTables& srgbBox() {
  static const SrgbBoxTables tables;
  return tables;
}

// What each byte of a four-byte texel is: bit p of `srgb` / `unorm` set for byte p.
struct ByteKinds {
  unsigned srgb = 0, unorm = 0;
};
ByteKinds byteKinds(const Layout& l) {
  ByteKinds k;
  for (unsigned i = 0; i < l.count; ++i) (l.channels[i].kind == Kind::Srgb ? k.srgb : k.unorm) |= 1u << (l.channels[i].offset / 8);
  return k;
}

// The mean in floats of byte `at` and byte `at + 4` of every row, as the reference computes it.
template <unsigned RowCount>
std::uint32_t meanInFloats(const float* table, const std::uint8_t* const* rows, std::size_t at, bool srgb) {
  float sum = 0.0f;
  for (unsigned r = 0; r < RowCount; ++r) {
    sum += table[rows[r][at]];
    sum += table[rows[r][at + 4]];
  }
  const float mean = sum * (1.0f / float(2 * RowCount));  // exact: the count is a power of two
  return srgb ? encodeSrgb8(eightBit(), mean) : encodeUnorm8(mean);
}

// Calls f(std::integral_constant<unsigned, i>) for i = 0 .. N - 1, unrolled.
template <class F, unsigned... I>
void unrolled(F&& f, std::integer_sequence<unsigned, I...>) {
  (f(std::integral_constant<unsigned, I>{}), ...);
}
template <unsigned N, class F>
void unrolled(F&& f) {
  unrolled(f, std::make_integer_sequence<unsigned, N>{});
}

// The kernel for one arrangement of byte kinds (Srgb / Unorm: masks of bytes, the rest unused).
template <unsigned RowCount, unsigned Srgb, unsigned Unorm>
void boxMeanRows(const std::uint8_t* const* rows, unsigned count, std::uint8_t* out) {
  const EightBitTables& t = eightBit();
  const SrgbBoxTables& box = srgbBox();
  constexpr int kShift = (RowCount == 1 ? 1 : (RowCount == 2 ? 2 : 3)) + SrgbBoxTables::kCellBits;
  unsigned x = 0;
#if defined(__SSE2__)
  // Four destination texels at a time. The rows' even and odd source texels are split into two
  // vectors; UNORM bytes are decoded, summed in the reference's order and encoded in floats on
  // four lanes; sRGB bytes pair an even texel's byte with the odd texel's into one 16-bit table
  // index.
  const __m128 inverse = _mm_set1_ps(1.0f / float(2 * RowCount));
  const __m128 scale = _mm_set1_ps(255.0f);
  const __m128d scale255 = _mm_set1_pd(255.0), half = _mm_set1_pd(0.5);
  const __m128i low = _mm_set1_epi32(0xff);
  for (; x + 4 <= count; x += 4) {
    __m128i even[RowCount], odd[RowCount];
    unrolled<RowCount>([&](auto r) {
      const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(rows[r] + std::size_t(8) * x));
      const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(rows[r] + std::size_t(8) * x + 16));
      even[r] = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
      odd[r] = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    });
    __m128i result = _mm_setzero_si128();
    unrolled<4>([&](auto p) {
      if constexpr ((Unorm >> p) & 1u) {
        // x / 255 in floats is the decode table's value for every byte.
        auto decode = [&](__m128i lanes) {
          return _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(lanes, 8 * p), low)), scale);
        };
        __m128 sum = _mm_setzero_ps();
        unrolled<RowCount>([&](auto r) {
          sum = _mm_add_ps(sum, decode(even[r]));
          sum = _mm_add_ps(sum, decode(odd[r]));
        });
        const __m128 mean = _mm_mul_ps(sum, inverse);
        const __m128d first = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(mean), scale255), half);
        const __m128d second = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(mean, mean)), scale255), half);
        const __m128i codes = _mm_unpacklo_epi64(_mm_cvttpd_epi32(first), _mm_cvttpd_epi32(second));
        result = _mm_or_si128(result, _mm_slli_epi32(codes, 8 * p));
      }
    });
    if constexpr (Srgb != 0) {
      // index[r][4 d + p]: byte p of source texels 2d and 2d + 1 of row r
      alignas(16) std::uint16_t index[RowCount][16];
      unrolled<RowCount>([&](auto r) {
        _mm_store_si128(reinterpret_cast<__m128i*>(index[r]), _mm_unpacklo_epi8(even[r], odd[r]));
        _mm_store_si128(reinterpret_cast<__m128i*>(index[r] + 8), _mm_unpackhi_epi8(even[r], odd[r]));
      });
      // The UNORM codes (or zeros) go out as one vector; the sRGB codes then land on their bytes.
      std::uint8_t* const texels = out + std::size_t(4) * x;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(texels), result);
      unrolled<16>([&](auto i) {
        if constexpr ((Srgb >> (i % 4)) & 1u) {
          std::uint32_t sum = 0;
          unrolled<RowCount>([&](auto r) { sum += box.pairs[index[r][i]]; });
          std::uint32_t code = box.cells[sum >> kShift];
          if (code == SrgbBoxTables::kUndecided) [[unlikely]]
            code = meanInFloats<RowCount>(t.srgb, rows, std::size_t(8) * (x + i / 4) + i % 4, true);
          texels[i] = std::uint8_t(code);
        }
      });
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t(4) * x), result);
    }
  }
#endif
  for (; x < count; ++x) {
    std::uint32_t texel = 0;
    for (unsigned p = 0; p < 4; ++p) {
      const bool srgb = (Srgb >> p) & 1u;
      if (!srgb && !((Unorm >> p) & 1u)) continue;
      texel |= meanInFloats<RowCount>(srgb ? t.srgb : t.unorm, rows, std::size_t(8) * x + p, srgb) << (8 * p);
    }
    std::memcpy(out + std::size_t(4) * x, &texel, 4);
  }
}

std::uint8_t recomputeSrgbMean(const std::uint8_t* const* rows, unsigned rowCount, std::size_t at) {
  const float* table = eightBit().srgb;
  switch (rowCount) {
    case 1: return std::uint8_t(meanInFloats<1>(table, rows, at, true));
    case 2: return std::uint8_t(meanInFloats<2>(table, rows, at, true));
    default: return std::uint8_t(meanInFloats<4>(table, rows, at, true));
  }
}

// The wide road's tables (see context_texel_wide.h). Linear values in units of 2^-23 take three
// bytes, and the means they give differ from the reference's float means by less than 2 units
// (0.5 from the rounding of the values, 1.31 from the float sums of eight values), so a mean
// more than 4 units from every threshold has the code the thresholds give it. Thresholds are
// at least 2,546 units apart, so a cell of 2,048 units and 4 either side holds at most one.
struct SrgbMeanTablesBuilt {
  wide::SrgbMeanTables tables;
  bool valid = true;
  SrgbMeanTablesBuilt() {
    using T = wide::SrgbMeanTables;
    const EightBitTables& t = eightBit();
    for (unsigned i = 0; i < 256; ++i) {
      const std::uint32_t v = std::uint32_t(std::llround(std::ldexp(double(t.srgb[i]), 23)));
      for (unsigned k = 0; k < 3; ++k) tables.plane[k][i] = std::uint8_t(v >> (8 * k));
    }
    // threshold[k]: the least whole mean at or above the smallest float whose code is k + 1
    std::int64_t threshold[255];
    for (unsigned k = 0; k < 255; ++k) threshold[k] = std::int64_t(std::ceil(std::ldexp(double(t.srgbThreshold[k]), 23)));
    unsigned below = 0;  // thresholds under the cell's start less 4
    for (unsigned c = 0; c < T::kCells; ++c) {
      const std::int64_t start = std::int64_t(c) << T::kCellBits, lo = start - 4, hi = start + (1 << T::kCellBits) + 4;
      while (below < 255 && threshold[below] < lo) ++below;
      std::uint32_t near = T::kNoThreshold;
      if (below < 255 && threshold[below] <= hi) near = std::uint32_t(threshold[below] - (start - 8));
      if (below + 1 < 255 && threshold[below + 1] <= hi) valid = false;  // two thresholds: cells too wide
      tables.cell[c] = below | (near << 8);
    }
    tables.recompute = recomputeSrgbMean;
  }
};

const SrgbMeanTablesBuilt& srgbMeanTables() {
  static const SrgbMeanTablesBuilt tables;
  return tables;
}

std::atomic<bool> wideKernelsOn{true};

bool wideSrgbRoad() {
  return wideKernelsOn.load(std::memory_order_relaxed) && wide::available() && srgbMeanTables().valid;
}

template <unsigned Srgb, unsigned Unorm>
void boxMeanRowsOf(const std::uint8_t* const* rows, unsigned rowCount, unsigned count, std::uint8_t* out) {
#if defined(D3D11_WIDE_KERNELS)
  const std::uint8_t* rest[4];
  if (Srgb == 0x7 && wideSrgbRoad()) {  // whole steps of sixteen on the wide road, the rest here
    const unsigned done = wide::boxMeanRowSrgb8(srgbMeanTables().tables, rows, rowCount, count, Unorm != 0, out);
    for (unsigned r = 0; r < rowCount; ++r) rest[r] = rows[r] + std::size_t(8) * done;
    rows = rest;
    count -= done;
    out += std::size_t(4) * done;
  }
#endif
  switch (rowCount) {
    case 1: boxMeanRows<1, Srgb, Unorm>(rows, count, out); break;
    case 2: boxMeanRows<2, Srgb, Unorm>(rows, count, out); break;
    default: boxMeanRows<4, Srgb, Unorm>(rows, count, out); break;
  }
}

}  // namespace

// The arrangements the kernel is built for: sRGB colour with UNORM alpha (RGBA, BGRA), sRGB
// colour and an unused byte (BGRX), UNORM colour and an unused byte (BGRX UNORM).
bool isByteBoxLayout(const Layout& l) {
  if (l.bytes != 4 || !byteChannels(l)) return false;
  const ByteKinds k = byteKinds(l);
  return (k.srgb == 0x7 && (k.unorm == 0x8 || k.unorm == 0)) || (k.srgb == 0 && k.unorm == 0x7);
}

void boxMeanRow8(const Layout& l, const std::uint8_t* const* rows, unsigned rowCount, unsigned count, std::uint8_t* out) {
  const ByteKinds k = byteKinds(l);
  if (k.srgb == 0x7 && k.unorm == 0x8) boxMeanRowsOf<0x7, 0x8>(rows, rowCount, count, out);
  else if (k.srgb == 0x7 && k.unorm == 0) boxMeanRowsOf<0x7, 0>(rows, rowCount, count, out);
  else if (k.srgb == 0 && k.unorm == 0x7) boxMeanRowsOf<0, 0x7>(rows, rowCount, count, out);
}

namespace wide {
#if defined(D3D11_WIDE_KERNELS)
// Compiled for the baseline: the processor's features and the system's support for their
// registers (the compiler's check covers both).
bool available() {
  static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                                __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vnni") &&
                                __builtin_cpu_supports("fma");
  return supported;
}
#else
bool available() { return false; }
#endif
}  // namespace wide

bool wideKernelsAvailable() { return wide::available() && srgbMeanTables().valid; }
void setWideKernelsEnabled(bool enabled) { wideKernelsOn.store(enabled, std::memory_order_relaxed); }
const wide::SrgbMeanTables& wideSrgbMeanTables() { return srgbMeanTables().tables; }

// Prepares a depth-stencil write as bit masks and values, so that one result can serve many
// elements as (old & ~mask) | value. For D24_UNORM_S8_UINT with depth 1 and stencil 5, both
// written, the mask is 0xffffffff and the value 0x05ffffff; with depth alone they are both
// 0x00ffffff. For other formats it returns false and leaves the outputs alone.
bool depthStencilBits(DXGI_FORMAT format, bool writeDepth, float depth, bool writeStencil, std::uint8_t stencil,
                      std::uint32_t mask[2], std::uint32_t value[2]) {
  if (format != DXGI_FORMAT_D32_FLOAT && format != DXGI_FORMAT_D16_UNORM && format != DXGI_FORMAT_D24_UNORM_S8_UINT &&
      format != DXGI_FORMAT_D32_FLOAT_S8X24_UINT)
    return false;
  // The result isn't tested for null because the four formats accepted above are all in kLayouts;
  // removing one there would break this.
  const Layout* l = layout(format);
  std::uint32_t m[4] = {}, v[4] = {};
  const float d = std::isnan(depth) ? 0.0f : (depth < 0.0f ? 0.0f : (depth > 1.0f ? 1.0f : depth));
  if (writeDepth) {
    putBits(m, l->channels[0], 0xffffffffu);
    putBits(v, l->channels[0], encodeChannel(l->channels[0], d));
  }
  // D16 and D32 have no second channel, so a stencil request on them is dropped and the call still
  // succeeds.
  if (writeStencil && l->count > 1) {
    putBits(m, l->channels[1], 0xffffffffu);
    putBits(v, l->channels[1], stencil);
  }
  mask[0] = m[0];
  mask[1] = m[1];
  value[0] = v[0];
  value[1] = v[1];
  return true;
}

// Linear search that returns a pointer into the constant table, valid for the whole run, or null
// for a format not listed. Row loops should look the layout up once beforehand.
const Layout* layout(DXGI_FORMAT format) {
  for (const Layout& l : kLayouts)
    if (l.format == format) return &l;
  return nullptr;
}

// False for a format without a layout as well, so a caller that got true may use layout() without
// a null test, as GenerateMips does. A single integer channel is enough to refuse, which rules out
// combined depth-stencil formats.
bool isFloatLike(DXGI_FORMAT format) {
  const Layout* l = layout(format);
  if (l == nullptr) return false;
  for (unsigned i = 0; i < l->count; ++i)
    if (l->channels[i].kind == Kind::Uint || l->channels[i].kind == Kind::Sint) return false;
  return true;
}

// Single-element form of decodeRow, with the same defaults for missing components. It returns
// false and leaves `rgba` unchanged when the format has no layout.
bool decode(DXGI_FORMAT format, const std::uint8_t* element, float rgba[4]) {
  const Layout* l = layout(format);
  if (l == nullptr) return false;
  std::uint32_t words[4];
  readWords(*l, element, words);
  rgba[0] = rgba[1] = rgba[2] = 0.0f;
  rgba[3] = 1.0f;
  for (unsigned i = 0; i < l->count; ++i) rgba[l->channels[i].component] = decodeChannel(l->channels[i], getBits(words, l->channels[i]));
  return true;
}

bool encode(DXGI_FORMAT format, const float rgba[4], std::uint8_t* element) {
  const Layout* l = layout(format);
  if (l == nullptr) return false;
  std::uint32_t words[4] = {};
  for (unsigned i = 0; i < l->count; ++i) putBits(words, l->channels[i], encodeChannel(l->channels[i], rgba[l->channels[i].component]));
  std::memcpy(element, words, l->bytes);
  return true;
}

// Stores raw integers with no conversion, so 32-bit values keep all their bits, unlike a trip
// through float. Values are in R, G, B, A order: 1, 2, 3, 4 in B8G8R8A8 is stored as bytes 3, 2,
// 1, 4. Bits too high for a channel are cut off.
bool encodeBits(DXGI_FORMAT format, const std::uint32_t values[4], std::uint8_t* element) {
  const Layout* l = layout(format);
  if (l == nullptr) return false;
  std::uint32_t words[4] = {};
  for (unsigned i = 0; i < l->count; ++i) putBits(words, l->channels[i], values[l->channels[i].component]);
  std::memcpy(element, words, l->bytes);
  return true;
}

// Reads the element, changes the chosen parts and writes it back, so depth survives a stencil-only
// write and the reverse, and unused bits are kept. It follows the same format and clamping rules
// as depthStencilBits.
bool writeDepthStencil(DXGI_FORMAT format, std::uint8_t* element, bool writeDepth, float depth, bool writeStencil,
                       std::uint8_t stencil) {
  if (format != DXGI_FORMAT_D32_FLOAT && format != DXGI_FORMAT_D16_UNORM && format != DXGI_FORMAT_D24_UNORM_S8_UINT &&
      format != DXGI_FORMAT_D32_FLOAT_S8X24_UINT)
    return false;
  const Layout* l = layout(format);
  std::uint32_t words[4];
  readWords(*l, element, words);
  // Depth is clamped to [0, 1] as the runtime does for every depth format.
  const float d = std::isnan(depth) ? 0.0f : (depth < 0.0f ? 0.0f : (depth > 1.0f ? 1.0f : depth));
  if (writeDepth) putBits(words, l->channels[0], encodeChannel(l->channels[0], d));
  if (writeStencil && l->count > 1) putBits(words, l->channels[1], stencil);
  std::memcpy(element, words, l->bytes);
  return true;
}

std::uint16_t floatToHalf(float value) { return std::uint16_t(toMiniFloat(value, 10, true)); }
float halfToFloat(std::uint16_t bits) { return fromMiniFloat(bits, 10, true); }

// Input is clamped to [0, 1] and NaN gives 0. The ends return exact values without going through
// pow, whose rounding could miss 1.
float srgbToLinear(float v) {
  if (!(v > 0.0f)) return 0.0f;
  if (v >= 1.0f) return 1.0f;
  return v <= 0.04045f ? v / 12.92f : float(std::pow((double(v) + 0.055) / 1.055, 2.4));
}

// Must never decrease as v grows: the threshold search and the bucket walk for 8-bit sRGB both
// rest on that.
float linearToSrgb(float v) {
  if (!(v > 0.0f)) return 0.0f;
  if (v >= 1.0f) return 1.0f;
  return v <= 0.0031308f ? v * 12.92f : float(1.055 * std::pow(double(v), 1.0 / 2.4) - 0.055);
}

}  // namespace d3d11::texel
