// TGA files: true-colour (16, 24, 32 bpp), grey (8 bpp) and colour-mapped (8 bpp index, 24 or
// 32 bpp map), raw or run-length encoded, with either origin. 24 and 32 bpp become RGBA8 (BGR
// with TGA_FLAGS_BGR), 16 bpp B5G5R5A1, grey R8. An alpha channel that is zero everywhere is
// taken as "no alpha" and made opaque unless TGA_FLAGS_ALLOW_ALL_ZERO_ALPHA.
#include <cstring>

#include "texlib_internal.h"

namespace DirectX {
namespace {

enum : uint8_t {
  kColorMapped = 1,
  kTrueColor = 2,
  kGrey = 3,
  kColorMappedRLE = 9,
  kTrueColorRLE = 10,
  kGreyRLE = 11,
};
constexpr uint8_t kRightToLeft = 0x10;
constexpr uint8_t kTopToBottom = 0x20;
constexpr size_t kHeaderBytes = 18;

struct TgaInfo {
  uint8_t idLength, colorMapType, imageType;
  uint16_t mapFirst, mapLength;
  uint8_t mapEntryBits;
  uint16_t width, height;
  uint8_t bits, descriptor;
  size_t pixelBytes;  // bytes of one stored pixel (or index)
  size_t mapBytes;    // bytes of one colour-map entry
  DXGI_FORMAT format;
};

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

HRESULT parseHeader(const uint8_t* data, size_t size, TGA_FLAGS flags, TgaInfo& t) {
  if (data == nullptr || size == 0) return E_INVALIDARG;
  if (size < kHeaderBytes) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  t.idLength = data[0];
  t.colorMapType = data[1];
  t.imageType = data[2];
  t.mapFirst = le16(data + 3);
  t.mapLength = le16(data + 5);
  t.mapEntryBits = data[7];
  t.width = le16(data + 12);
  t.height = le16(data + 14);
  t.bits = data[16];
  t.descriptor = data[17];
  if (t.colorMapType > 1) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  if (t.width == 0 || t.height == 0) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  if (t.width > detail::kMaxTextureSide || t.height > detail::kMaxTextureSide)
    return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  t.mapBytes = 0;
  switch (t.imageType) {
    case kTrueColor:
    case kTrueColorRLE:
      switch (t.bits) {
        case 16: t.format = DXGI_FORMAT_B5G5R5A1_UNORM; break;
        case 24:
        case 32: t.format = (flags & TGA_FLAGS_BGR) ? DXGI_FORMAT_B8G8R8A8_UNORM : DXGI_FORMAT_R8G8B8A8_UNORM; break;
        default: return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
      }
      break;
    case kGrey:
    case kGreyRLE:
      if (t.bits != 8) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
      t.format = DXGI_FORMAT_R8_UNORM;
      break;
    case kColorMapped:
    case kColorMappedRLE:
      if (t.colorMapType != 1 || t.bits != 8 || (t.mapEntryBits != 24 && t.mapEntryBits != 32))
        return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
      t.mapBytes = t.mapEntryBits / 8;
      t.format = (flags & TGA_FLAGS_BGR) ? DXGI_FORMAT_B8G8R8A8_UNORM : DXGI_FORMAT_R8G8B8A8_UNORM;
      break;
    default:
      return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  }
  t.pixelBytes = t.bits / 8;
  if ((flags & TGA_FLAGS_FORCE_SRGB) || (flags & TGA_FLAGS_DEFAULT_SRGB)) {
    if (!(flags & TGA_FLAGS_FORCE_LINEAR) && !(flags & TGA_FLAGS_IGNORE_SRGB)) t.format = MakeSRGB(t.format);
  }
  return S_OK;
}

// Writes one stored pixel (already looked up in the colour map) as the output format.
struct PixelWriter {
  const TgaInfo& t;
  bool bgrOut;
  void put(const uint8_t* px, size_t bytes, uint8_t* out) const {
    switch (bytes) {
      case 1: out[0] = px[0]; break;
      case 2: out[0] = px[0]; out[1] = px[1]; break;
      case 3:
      case 4:
        if (bgrOut) {
          out[0] = px[0];
          out[1] = px[1];
          out[2] = px[2];
        } else {
          out[0] = px[2];
          out[1] = px[1];
          out[2] = px[0];
        }
        out[3] = bytes == 4 ? px[3] : 255;
        break;
      default: break;
    }
  }
};

HRESULT loadTGA(const uint8_t* data, size_t size, TGA_FLAGS flags, TexMetadata* metadata, ScratchImage& image) {
  image.Release();
  TgaInfo t;
  HRESULT hr = parseHeader(data, size, flags, t);
  if (FAILED(hr)) return hr;

  size_t offset = kHeaderBytes + t.idLength;
  const uint8_t* colorMap = nullptr;
  if (t.colorMapType == 1) {
    size_t entryBytes = (size_t(t.mapEntryBits) + 7) / 8;
    size_t mapSize = size_t(t.mapLength) * entryBytes;
    if (offset > size || mapSize > size - offset) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    if (t.mapBytes != 0) colorMap = data + offset;  // only used for colour-mapped images
    offset += mapSize;
  }
  if (offset > size) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
  const uint8_t* src = data + offset;
  const size_t avail = size - offset;
  const size_t pixels = size_t(t.width) * t.height;
  const bool rle = t.imageType >= kColorMappedRLE;
  // A raw image must be whole; a run-length image needs at least one packet byte and one
  // pixel per 128 pixels, so a tiny file cannot ask for a huge allocation.
  if (!rle && pixels * t.pixelBytes > avail) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
  if (rle && (pixels + 127) / 128 * (1 + t.pixelBytes) > avail) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);

  ScratchImage result;
  hr = result.Initialize2D(t.format, t.width, t.height, 1, 1);
  if (FAILED(hr)) return hr;
  const Image& img = *result.GetImage(0, 0, 0);
  const size_t outBytes = BitsPerPixel(t.format) / 8;
  const PixelWriter writer{t, (flags & TGA_FLAGS_BGR) != 0};
  uint8_t mapped[4];
  // One stored pixel (or colour-map index) to output bytes; false for an index outside the map.
  auto emit = [&](const uint8_t* px, size_t index) -> bool {
    size_t x = index % t.width;
    size_t y = index / t.width;
    if (t.descriptor & kRightToLeft) x = t.width - 1 - x;
    if (!(t.descriptor & kTopToBottom)) y = t.height - 1 - y;
    uint8_t* out = img.pixels + y * img.rowPitch + x * outBytes;
    if (colorMap != nullptr) {
      size_t entry = px[0];
      if (entry < t.mapFirst || entry - t.mapFirst >= t.mapLength) return false;
      std::memcpy(mapped, colorMap + (entry - t.mapFirst) * t.mapBytes, t.mapBytes);
      writer.put(mapped, t.mapBytes, out);
    } else {
      writer.put(px, t.pixelBytes, out);
    }
    return true;
  };

  size_t pos = 0;
  size_t done = 0;
  if (!rle) {
    for (; done < pixels; ++done, pos += t.pixelBytes)
      if (!emit(src + pos, done)) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  } else {
    while (done < pixels) {
      if (pos >= avail) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
      uint8_t packet = src[pos++];
      size_t count = size_t(packet & 0x7F) + 1;
      if (count > pixels - done) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
      if (packet & 0x80) {  // one pixel repeated
        if (t.pixelBytes > avail - pos) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
        for (size_t i = 0; i < count; ++i)
          if (!emit(src + pos, done++)) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        pos += t.pixelBytes;
      } else {  // `count` raw pixels
        if (count * t.pixelBytes > avail - pos) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
        for (size_t i = 0; i < count; ++i, pos += t.pixelBytes)
          if (!emit(src + pos, done++)) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
      }
    }
  }

  // An alpha channel that is zero everywhere means the writer stored no alpha.
  if (!(flags & TGA_FLAGS_ALLOW_ALL_ZERO_ALPHA) && HasAlpha(t.format)) {
    bool allZero = true;
    for (size_t y = 0; y < img.height && allZero; ++y) {
      const uint8_t* row = img.pixels + y * img.rowPitch;
      for (size_t x = 0; x < img.width && allZero; ++x)
        allZero = outBytes == 4 ? row[x * 4 + 3] == 0 : (row[x * 2 + 1] & 0x80) == 0;
    }
    if (allZero) {
      for (size_t y = 0; y < img.height; ++y) {
        uint8_t* row = img.pixels + y * img.rowPitch;
        for (size_t x = 0; x < img.width; ++x) {
          if (outBytes == 4) row[x * 4 + 3] = 255;
          else row[x * 2 + 1] |= 0x80;
        }
      }
    }
  }
  if (metadata) *metadata = result.GetMetadata();
  image = std::move(result);
  return S_OK;
}

}  // namespace

HRESULT GetMetadataFromTGAMemory(const void* pSource, size_t size, TGA_FLAGS flags, TexMetadata& metadata) noexcept {
  TgaInfo t;
  HRESULT hr = parseHeader(static_cast<const uint8_t*>(pSource), size, flags, t);
  if (SUCCEEDED(hr)) metadata = detail::metadata2D(t.format, t.width, t.height);
  return hr;
}

HRESULT LoadFromTGAMemory(const void* pSource, size_t size, TGA_FLAGS flags, TexMetadata* metadata,
                          ScratchImage& image) noexcept {
  try {
    return loadTGA(static_cast<const uint8_t*>(pSource), size, flags, metadata, image);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace DirectX
