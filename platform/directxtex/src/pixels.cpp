// Row conversions between the uncompressed formats the filters and checks work on and four
// floats per pixel.
#include <cmath>
#include <cstring>

#include "texlib_internal.h"

namespace DirectX::detail {
namespace {

float halfToFloat(uint16_t h) noexcept {
  uint32_t sign = uint32_t(h & 0x8000) << 16;
  uint32_t exp = (h >> 10) & 0x1F;
  uint32_t mant = h & 0x3FF;
  uint32_t bits;
  if (exp == 0) {
    if (mant == 0) {
      bits = sign;
    } else {  // subnormal: normalise
      exp = 127 - 15 + 1;
      while ((mant & 0x400) == 0) {
        mant <<= 1;
        --exp;
      }
      bits = sign | (exp << 23) | ((mant & 0x3FF) << 13);
    }
  } else if (exp == 31) {
    bits = sign | 0x7F800000u | (mant << 13);
  } else {
    bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

uint16_t floatToHalf(float f) noexcept {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  uint16_t sign = uint16_t((bits >> 16) & 0x8000);
  uint32_t absBits = bits & 0x7FFFFFFF;
  if (absBits >= 0x7F800000u) return uint16_t(sign | 0x7C00 | (absBits > 0x7F800000u ? 0x200 : 0));
  if (absBits >= 0x477FF000u) return uint16_t(sign | 0x7BFF);  // clamp to the largest half
  if (absBits < 0x38800000u) {                                 // subnormal half or zero
    float a;
    std::memcpy(&a, &absBits, 4);
    return uint16_t(sign | uint16_t(std::lround(a * 16777216.0f)));
  }
  uint32_t rounded = absBits + 0x00000FFF + ((absBits >> 13) & 1);
  return uint16_t(sign | ((rounded - 0x38000000u) >> 13));
}

inline float unorm(uint32_t v, uint32_t max) noexcept { return float(v) / float(max); }
inline uint32_t toUnorm(float v, uint32_t max) noexcept {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return max;
  return uint32_t(v * float(max) + 0.5f);
}

uint16_t read16(const uint8_t* p) noexcept { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t read32(const uint8_t* p) noexcept { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
void write16(uint8_t* p, uint32_t v) noexcept {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void write32(uint8_t* p, uint32_t v) noexcept {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
float readFloat(const uint8_t* p) noexcept {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}
void writeFloat(uint8_t* p, float f) noexcept { std::memcpy(p, &f, 4); }

}  // namespace

float srgbToLinear(float v) noexcept {
  if (v <= 0.04045f) return v / 12.92f;
  return std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float v) noexcept {
  if (v <= 0.0031308f) return v * 12.92f;
  return 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

bool isConvertible(DXGI_FORMAT fmt) noexcept {
  switch (fmt) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB:
    case DXGI_FORMAT_R8_UNORM:
    case DXGI_FORMAT_A8_UNORM:
    case DXGI_FORMAT_R8G8_UNORM:
    case DXGI_FORMAT_R16_UNORM:
    case DXGI_FORMAT_R16G16_UNORM:
    case DXGI_FORMAT_R16G16B16A16_UNORM:
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_R32G32_FLOAT:
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
    case DXGI_FORMAT_R16_FLOAT:
    case DXGI_FORMAT_R16G16_FLOAT:
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_B5G6R5_UNORM:
    case DXGI_FORMAT_B5G5R5A1_UNORM:
    case DXGI_FORMAT_B4G4R4A4_UNORM:
    case DXGI_FORMAT_R10G10B10A2_UNORM:
      return true;
    default:
      return false;
  }
}

bool loadRow(Float4* dst, size_t count, const uint8_t* s, DXGI_FORMAT fmt) noexcept {
  for (size_t x = 0; x < count; ++x) {
    Float4& o = dst[x];
    switch (fmt) {
      case DXGI_FORMAT_R8G8B8A8_UNORM:
      case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
        o = {unorm(s[0], 255), unorm(s[1], 255), unorm(s[2], 255), unorm(s[3], 255)};
        s += 4;
        break;
      case DXGI_FORMAT_B8G8R8A8_UNORM:
      case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
        o = {unorm(s[2], 255), unorm(s[1], 255), unorm(s[0], 255), unorm(s[3], 255)};
        s += 4;
        break;
      case DXGI_FORMAT_B8G8R8X8_UNORM:
      case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB:
        o = {unorm(s[2], 255), unorm(s[1], 255), unorm(s[0], 255), 1.0f};
        s += 4;
        break;
      case DXGI_FORMAT_R8_UNORM:
        o = {unorm(s[0], 255), 0, 0, 1.0f};
        s += 1;
        break;
      case DXGI_FORMAT_A8_UNORM:
        o = {0, 0, 0, unorm(s[0], 255)};
        s += 1;
        break;
      case DXGI_FORMAT_R8G8_UNORM:
        o = {unorm(s[0], 255), unorm(s[1], 255), 0, 1.0f};
        s += 2;
        break;
      case DXGI_FORMAT_R16_UNORM:
        o = {unorm(read16(s), 65535), 0, 0, 1.0f};
        s += 2;
        break;
      case DXGI_FORMAT_R16G16_UNORM:
        o = {unorm(read16(s), 65535), unorm(read16(s + 2), 65535), 0, 1.0f};
        s += 4;
        break;
      case DXGI_FORMAT_R16G16B16A16_UNORM:
        o = {unorm(read16(s), 65535), unorm(read16(s + 2), 65535), unorm(read16(s + 4), 65535),
             unorm(read16(s + 6), 65535)};
        s += 8;
        break;
      case DXGI_FORMAT_R32_FLOAT:
        o = {readFloat(s), 0, 0, 1.0f};
        s += 4;
        break;
      case DXGI_FORMAT_R32G32_FLOAT:
        o = {readFloat(s), readFloat(s + 4), 0, 1.0f};
        s += 8;
        break;
      case DXGI_FORMAT_R32G32B32A32_FLOAT:
        o = {readFloat(s), readFloat(s + 4), readFloat(s + 8), readFloat(s + 12)};
        s += 16;
        break;
      case DXGI_FORMAT_R16_FLOAT:
        o = {halfToFloat(read16(s)), 0, 0, 1.0f};
        s += 2;
        break;
      case DXGI_FORMAT_R16G16_FLOAT:
        o = {halfToFloat(read16(s)), halfToFloat(read16(s + 2)), 0, 1.0f};
        s += 4;
        break;
      case DXGI_FORMAT_R16G16B16A16_FLOAT:
        o = {halfToFloat(read16(s)), halfToFloat(read16(s + 2)), halfToFloat(read16(s + 4)),
             halfToFloat(read16(s + 6))};
        s += 8;
        break;
      case DXGI_FORMAT_B5G6R5_UNORM: {
        uint32_t v = read16(s);
        o = {unorm((v >> 11) & 31, 31), unorm((v >> 5) & 63, 63), unorm(v & 31, 31), 1.0f};
        s += 2;
        break;
      }
      case DXGI_FORMAT_B5G5R5A1_UNORM: {
        uint32_t v = read16(s);
        o = {unorm((v >> 10) & 31, 31), unorm((v >> 5) & 31, 31), unorm(v & 31, 31), float(v >> 15)};
        s += 2;
        break;
      }
      case DXGI_FORMAT_B4G4R4A4_UNORM: {
        uint32_t v = read16(s);
        o = {unorm((v >> 8) & 15, 15), unorm((v >> 4) & 15, 15), unorm(v & 15, 15), unorm(v >> 12, 15)};
        s += 2;
        break;
      }
      case DXGI_FORMAT_R10G10B10A2_UNORM: {
        uint32_t v = read32(s);
        o = {unorm(v & 1023, 1023), unorm((v >> 10) & 1023, 1023), unorm((v >> 20) & 1023, 1023), unorm(v >> 30, 3)};
        s += 4;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

bool storeRow(uint8_t* d, DXGI_FORMAT fmt, const Float4* src, size_t count) noexcept {
  for (size_t x = 0; x < count; ++x) {
    const Float4& i = src[x];
    switch (fmt) {
      case DXGI_FORMAT_R8G8B8A8_UNORM:
      case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
        d[0] = uint8_t(toUnorm(i.r, 255));
        d[1] = uint8_t(toUnorm(i.g, 255));
        d[2] = uint8_t(toUnorm(i.b, 255));
        d[3] = uint8_t(toUnorm(i.a, 255));
        d += 4;
        break;
      case DXGI_FORMAT_B8G8R8A8_UNORM:
      case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
      case DXGI_FORMAT_B8G8R8X8_UNORM:
      case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB: {
        bool noAlpha = fmt == DXGI_FORMAT_B8G8R8X8_UNORM || fmt == DXGI_FORMAT_B8G8R8X8_UNORM_SRGB;
        d[0] = uint8_t(toUnorm(i.b, 255));
        d[1] = uint8_t(toUnorm(i.g, 255));
        d[2] = uint8_t(toUnorm(i.r, 255));
        d[3] = noAlpha ? 255 : uint8_t(toUnorm(i.a, 255));
        d += 4;
        break;
      }
      case DXGI_FORMAT_R8_UNORM:
        d[0] = uint8_t(toUnorm(i.r, 255));
        d += 1;
        break;
      case DXGI_FORMAT_A8_UNORM:
        d[0] = uint8_t(toUnorm(i.a, 255));
        d += 1;
        break;
      case DXGI_FORMAT_R8G8_UNORM:
        d[0] = uint8_t(toUnorm(i.r, 255));
        d[1] = uint8_t(toUnorm(i.g, 255));
        d += 2;
        break;
      case DXGI_FORMAT_R16_UNORM:
        write16(d, toUnorm(i.r, 65535));
        d += 2;
        break;
      case DXGI_FORMAT_R16G16_UNORM:
        write16(d, toUnorm(i.r, 65535));
        write16(d + 2, toUnorm(i.g, 65535));
        d += 4;
        break;
      case DXGI_FORMAT_R16G16B16A16_UNORM:
        write16(d, toUnorm(i.r, 65535));
        write16(d + 2, toUnorm(i.g, 65535));
        write16(d + 4, toUnorm(i.b, 65535));
        write16(d + 6, toUnorm(i.a, 65535));
        d += 8;
        break;
      case DXGI_FORMAT_R32_FLOAT:
        writeFloat(d, i.r);
        d += 4;
        break;
      case DXGI_FORMAT_R32G32_FLOAT:
        writeFloat(d, i.r);
        writeFloat(d + 4, i.g);
        d += 8;
        break;
      case DXGI_FORMAT_R32G32B32A32_FLOAT:
        writeFloat(d, i.r);
        writeFloat(d + 4, i.g);
        writeFloat(d + 8, i.b);
        writeFloat(d + 12, i.a);
        d += 16;
        break;
      case DXGI_FORMAT_R16_FLOAT:
        write16(d, floatToHalf(i.r));
        d += 2;
        break;
      case DXGI_FORMAT_R16G16_FLOAT:
        write16(d, floatToHalf(i.r));
        write16(d + 2, floatToHalf(i.g));
        d += 4;
        break;
      case DXGI_FORMAT_R16G16B16A16_FLOAT:
        write16(d, floatToHalf(i.r));
        write16(d + 2, floatToHalf(i.g));
        write16(d + 4, floatToHalf(i.b));
        write16(d + 6, floatToHalf(i.a));
        d += 8;
        break;
      case DXGI_FORMAT_B5G6R5_UNORM:
        write16(d, (toUnorm(i.r, 31) << 11) | (toUnorm(i.g, 63) << 5) | toUnorm(i.b, 31));
        d += 2;
        break;
      case DXGI_FORMAT_B5G5R5A1_UNORM:
        write16(d, (toUnorm(i.a, 1) << 15) | (toUnorm(i.r, 31) << 10) | (toUnorm(i.g, 31) << 5) | toUnorm(i.b, 31));
        d += 2;
        break;
      case DXGI_FORMAT_B4G4R4A4_UNORM:
        write16(d, (toUnorm(i.a, 15) << 12) | (toUnorm(i.r, 15) << 8) | (toUnorm(i.g, 15) << 4) | toUnorm(i.b, 15));
        d += 2;
        break;
      case DXGI_FORMAT_R10G10B10A2_UNORM:
        write32(d, toUnorm(i.r, 1023) | (toUnorm(i.g, 1023) << 10) | (toUnorm(i.b, 1023) << 20) |
                       (toUnorm(i.a, 3) << 30));
        d += 4;
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace DirectX::detail
