// Shared pieces of the texture library that are not part of its interface.
#pragma once
#include <DirectXTex.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace DirectX::detail {

// DXGI_FORMAT_A4B4G4R4_UNORM, a later format than some system headers declare.
inline constexpr DXGI_FORMAT kFormatA4B4G4R4Unorm = static_cast<DXGI_FORMAT>(191);

// Largest width, height (and depth of a volume) any reader accepts: the largest texture the
// device can make. An image beyond it could never become a texture.
inline constexpr size_t kMaxTextureSide = 16384;
inline constexpr size_t kMaxVolumeSide = 2048;
inline constexpr size_t kMaxArraySize = 2048;
inline constexpr size_t kMaxMipLevels = 15;
// Largest decoded image a codec will allocate (bytes): a 16384 x 16384 RGBA8 image.
inline constexpr uint64_t kMaxDecodedBytes = uint64_t(1) << 30;

// Levels of a full chain for these sizes: 1 + floor(log2(largest)).
size_t fullMipCount(size_t width, size_t height = 1, size_t depth = 1) noexcept;

// Copies rows between two images of the same format and size (each side's pitch).
void copyRows(const Image& src, const Image& dst) noexcept;

// A file-system path in the system's encoding (UTF-8) from a wide path.
std::string narrowPath(const wchar_t* path);
// Writes bytes to a new file (replacing one that exists); the partial file is removed when
// writing fails.
HRESULT writeWholeFile(const wchar_t* path, const void* data, size_t size) noexcept;

// One pixel as four floats, the filter's working form.
struct Float4 {
  float r, g, b, a;
};

// Whether loadRow/storeRow handle a format.
bool isConvertible(DXGI_FORMAT fmt) noexcept;
// Reads `count` pixels of a row into floats (sRGB values stay encoded); false when the format
// is not convertible.
bool loadRow(Float4* dst, size_t count, const uint8_t* src, DXGI_FORMAT fmt) noexcept;
// Writes `count` pixels of a row from floats, clamped and rounded to the format.
bool storeRow(uint8_t* dst, DXGI_FORMAT fmt, const Float4* src, size_t count) noexcept;
float srgbToLinear(float v) noexcept;
float linearToSrgb(float v) noexcept;

// The imaging codecs behind LoadFromWICMemory. Each answers WINCODEC_ERR_COMPONENTNOTFOUND when
// the bytes are not its format, so the caller can try the next one.
HRESULT decodePNG(const uint8_t* data, size_t size, WIC_FLAGS flags, TexMetadata* info, ScratchImage* image);
HRESULT decodeJPEG(const uint8_t* data, size_t size, WIC_FLAGS flags, TexMetadata* info, ScratchImage* image);
HRESULT decodeBMP(const uint8_t* data, size_t size, WIC_FLAGS flags, TexMetadata* info, ScratchImage* image);
// Encodes one image as PNG.
HRESULT encodePNG(const Image& image, std::vector<uint8_t>& out);

// Metadata of a one-level 2D image.
inline TexMetadata metadata2D(DXGI_FORMAT fmt, size_t width, size_t height) noexcept {
  TexMetadata m{};
  m.width = width;
  m.height = height;
  m.depth = 1;
  m.arraySize = 1;
  m.mipLevels = 1;
  m.format = fmt;
  m.dimension = TEX_DIMENSION_TEXTURE2D;
  return m;
}

}  // namespace DirectX::detail
