// BMP files (core, info and the V4/V5 headers; bottom-up or top-down). 32 bpp without masks
// becomes B8G8R8X8, 32 bpp with the usual alpha mask B8G8R8A8, 16 bpp 5:5:5 B5G5R5A1 (opaque)
// and 5:6:5 B5G6R5 (R8G8B8A8 with WIC_FLAGS_NO_16BPP); 24 bpp, palettes (1, 4, 8 bpp) and
// other bit masks become R8G8B8A8.
#include <cstring>

#include "texlib_internal.h"

namespace DirectX::detail {
namespace {

// The header's compression values (named apart from the system header's macros).
constexpr uint32_t kBiRgb = 0, kBiBitfields = 3, kBiAlphaBitfields = 6;
constexpr size_t kFileHeader = 14;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// One channel taken out of a pixel by its mask and scaled to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  explicit Channel(uint32_t m) : mask(m) {
    if (m == 0) return;
    while (((m >> shift) & 1) == 0) ++shift;
    max = m >> shift;
  }
  uint8_t get(uint32_t px, uint8_t missing) const {
    if (mask == 0) return missing;
    return uint8_t((uint64_t((px & mask) >> shift) * 255 + max / 2) / max);
  }
};

bool contiguous(uint32_t mask) {
  if (mask == 0) return true;
  while ((mask & 1) == 0) mask >>= 1;
  return (mask & (mask + 1)) == 0;
}

struct Bmp {
  int64_t width, height;  // height < 0: top-down
  uint16_t bits;
  uint32_t compression;
  uint32_t rMask, gMask, bMask, aMask;
  size_t pixelOffset;
  const uint8_t* palette;
  size_t paletteEntries;
  size_t paletteEntryBytes;
};

HRESULT parse(const uint8_t* data, size_t size, Bmp& b) {
  if (size < kFileHeader + 12) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
  b.pixelOffset = le32(data + 10);
  uint32_t infoSize = le32(data + kFileHeader);
  if (infoSize < 12 || infoSize > size - kFileHeader) return WINCODEC_ERR_BADHEADER;
  const uint8_t* h = data + kFileHeader;
  b.rMask = b.gMask = b.bMask = b.aMask = 0;
  if (infoSize == 12) {  // core header: 16-bit sizes, 3-byte palette entries
    b.width = le16(h + 4);
    b.height = le16(h + 6);
    b.bits = le16(h + 10);
    b.compression = kBiRgb;
    b.paletteEntryBytes = 3;
  } else {
    if (infoSize < 40) return WINCODEC_ERR_BADHEADER;
    b.width = int32_t(le32(h + 4));
    b.height = int32_t(le32(h + 8));
    b.bits = le16(h + 14);
    b.compression = le32(h + 16);
    b.paletteEntryBytes = 4;
    if (b.compression == kBiBitfields || b.compression == kBiAlphaBitfields) {
      // Masks follow a 40-byte header, or sit inside a larger one.
      size_t maskCount = b.compression == kBiAlphaBitfields ? 4 : 3;
      if (infoSize >= 52) maskCount = infoSize >= 56 ? 4 : 3;
      size_t maskAt = kFileHeader + 40;
      if (maskAt + maskCount * 4 > size) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
      b.rMask = le32(data + maskAt);
      b.gMask = le32(data + maskAt + 4);
      b.bMask = le32(data + maskAt + 8);
      if (maskCount == 4) b.aMask = le32(data + maskAt + 12);
    } else if (b.compression != kBiRgb) {
      return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;  // run-length, JPEG or PNG payloads
    }
  }
  if (le16(h + (infoSize == 12 ? 8 : 12)) != 1) return WINCODEC_ERR_BADHEADER;  // planes
  if (b.width <= 0 || b.height == 0 || b.height == INT32_MIN) return WINCODEC_ERR_BADHEADER;
  int64_t rows = b.height < 0 ? -b.height : b.height;
  if (b.width > int64_t(kMaxTextureSide) || rows > int64_t(kMaxTextureSide))
    return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  switch (b.bits) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  }
  if (!contiguous(b.rMask) || !contiguous(b.gMask) || !contiguous(b.bMask) || !contiguous(b.aMask))
    return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  b.palette = nullptr;
  b.paletteEntries = 0;
  if (b.bits <= 8) {
    size_t used = infoSize >= 40 ? le32(h + 32) : 0;
    size_t maxEntries = size_t(1) << b.bits;
    if (used == 0 || used > maxEntries) used = maxEntries;
    size_t at = kFileHeader + infoSize;
    if (at > size) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    // A short palette keeps the entries that are there; indices past it are refused later.
    b.paletteEntries = std::min(used, (size - at) / b.paletteEntryBytes);
    b.palette = data + at;
    if (b.paletteEntries == 0) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
  }
  return S_OK;
}

DXGI_FORMAT chooseFormat(const Bmp& b, WIC_FLAGS flags) {
  if (b.bits == 32 && b.compression == kBiRgb) return DXGI_FORMAT_B8G8R8X8_UNORM;
  if (b.bits == 32 && b.rMask == 0xff0000 && b.gMask == 0xff00 && b.bMask == 0xff)
    return b.aMask == 0xff000000 ? DXGI_FORMAT_B8G8R8A8_UNORM : (b.aMask == 0 ? DXGI_FORMAT_B8G8R8X8_UNORM : DXGI_FORMAT_R8G8B8A8_UNORM);
  if (b.bits == 16 && !(flags & WIC_FLAGS_NO_16BPP)) {
    bool is555 = b.compression == kBiRgb || (b.rMask == 0x7c00 && b.gMask == 0x3e0 && b.bMask == 0x1f);
    if (is555 && (b.aMask == 0 || b.aMask == 0x8000)) return DXGI_FORMAT_B5G5R5A1_UNORM;
    if (b.rMask == 0xf800 && b.gMask == 0x7e0 && b.bMask == 0x1f && b.aMask == 0) return DXGI_FORMAT_B5G6R5_UNORM;
  }
  return DXGI_FORMAT_R8G8B8A8_UNORM;
}

}  // namespace

HRESULT decodeBMP(const uint8_t* data, size_t size, WIC_FLAGS flags, TexMetadata* info, ScratchImage* image) {
  if (size < 2 || data[0] != 'B' || data[1] != 'M') return WINCODEC_ERR_COMPONENTNOTFOUND;
  Bmp b;
  HRESULT hr = parse(data, size, b);
  if (FAILED(hr)) return hr;
  DXGI_FORMAT fmt = chooseFormat(b, flags);
  if (flags & WIC_FLAGS_FORCE_SRGB) fmt = MakeSRGB(fmt);
  const size_t width = size_t(b.width);
  const size_t height = size_t(b.height < 0 ? -b.height : b.height);
  TexMetadata m = metadata2D(fmt, width, height);
  if (info) *info = m;
  if (image == nullptr) return S_OK;

  const size_t stride = (width * b.bits + 31) / 32 * 4;
  if (b.pixelOffset > size || stride * height > size - b.pixelOffset) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
  hr = image->Initialize(m);
  if (FAILED(hr)) return hr;
  const Image& img = *image->GetImage(0, 0, 0);

  // Masks of the generic path: the defaults of each bit depth when the file gives none.
  uint32_t rMask = b.rMask, gMask = b.gMask, bMask = b.bMask, aMask = b.aMask;
  if (b.compression == kBiRgb) {
    if (b.bits == 16) { rMask = 0x7c00; gMask = 0x3e0; bMask = 0x1f; aMask = 0; }
    else { rMask = 0xff0000; gMask = 0xff00; bMask = 0xff; aMask = 0; }
  }
  const Channel cr(rMask), cg(gMask), cb(bMask), ca(aMask);

  for (size_t y = 0; y < height; ++y) {
    const uint8_t* s = data + b.pixelOffset + (b.height < 0 ? y : height - 1 - y) * stride;
    uint8_t* d = img.pixels + y * img.rowPitch;
    switch (fmt) {
      case DXGI_FORMAT_B8G8R8X8_UNORM:
      case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB:
      case DXGI_FORMAT_B8G8R8A8_UNORM:
      case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
        std::memcpy(d, s, width * 4);
        continue;
      case DXGI_FORMAT_B5G6R5_UNORM:
        std::memcpy(d, s, width * 2);
        continue;
      case DXGI_FORMAT_B5G5R5A1_UNORM:
        for (size_t x = 0; x < width; ++x) {
          d[2 * x] = s[2 * x];
          d[2 * x + 1] = uint8_t(s[2 * x + 1] | (aMask == 0 ? 0x80 : 0));
        }
        continue;
      default:
        break;
    }
    for (size_t x = 0; x < width; ++x, d += 4) {
      if (b.bits <= 8) {
        size_t bitPos = x * b.bits;
        uint32_t index = (s[bitPos / 8] >> (8 - b.bits - bitPos % 8)) & ((1u << b.bits) - 1);
        if (index >= b.paletteEntries) {
          image->Release();
          return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        }
        const uint8_t* e = b.palette + index * b.paletteEntryBytes;
        d[0] = e[2];
        d[1] = e[1];
        d[2] = e[0];
        d[3] = 255;
      } else if (b.bits == 24) {
        d[0] = s[x * 3 + 2];
        d[1] = s[x * 3 + 1];
        d[2] = s[x * 3];
        d[3] = 255;
      } else {
        uint32_t px = b.bits == 16 ? le16(s + x * 2) : le32(s + x * 4);
        d[0] = cr.get(px, 0);
        d[1] = cg.get(px, 0);
        d[2] = cb.get(px, 0);
        d[3] = ca.get(px, 255);
      }
    }
  }
  return S_OK;
}

}  // namespace DirectX::detail
