// The texture-processing library: image containers (ScratchImage), DDS, TGA and the imaging
// codecs (PNG, JPEG, BMP) read from memory, DDS and PNG written to files, box-filtered mip
// chains, and Direct3D 11 texture creation and capture through the device's own API.
//
// Every reader checks each size it takes from a file against the bytes it was given; a
// truncated, oversized, inconsistent or unrecognised file fails with an HRESULT and leaves the
// output image empty.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <d3d11.h>
#include <wincodec.h>

#ifndef DIRECTXTEX_API
#ifdef _WIN32
#define DIRECTXTEX_API
#else
#define DIRECTXTEX_API __attribute__((visibility("default")))
#endif
#endif

namespace DirectX {

//---------------------------------------------------------------------------------------------
// Format helpers

DIRECTXTEX_API bool IsValid(DXGI_FORMAT fmt) noexcept;
DIRECTXTEX_API bool IsCompressed(DXGI_FORMAT fmt) noexcept;
DIRECTXTEX_API bool IsPacked(DXGI_FORMAT fmt) noexcept;
DIRECTXTEX_API bool IsVideo(DXGI_FORMAT fmt) noexcept;
DIRECTXTEX_API bool IsPlanar(DXGI_FORMAT fmt) noexcept;
DIRECTXTEX_API bool IsPalettized(DXGI_FORMAT fmt) noexcept;
DIRECTXTEX_API bool IsDepthStencil(DXGI_FORMAT fmt) noexcept;
DIRECTXTEX_API bool IsSRGB(DXGI_FORMAT fmt) noexcept;
DIRECTXTEX_API bool IsTypeless(DXGI_FORMAT fmt, bool partialTypeless = true) noexcept;
DIRECTXTEX_API bool HasAlpha(DXGI_FORMAT fmt) noexcept;
// Bits per pixel (BC formats: 4 or 8); 0 for a format the library does not know.
DIRECTXTEX_API size_t BitsPerPixel(DXGI_FORMAT fmt) noexcept;
// The _SRGB twin of a format, or the format itself when it has none.
DIRECTXTEX_API DXGI_FORMAT MakeSRGB(DXGI_FORMAT fmt) noexcept;
// The linear twin of an _SRGB format, or the format itself.
DIRECTXTEX_API DXGI_FORMAT MakeLinear(DXGI_FORMAT fmt) noexcept;

enum CP_FLAGS : unsigned long {
  CP_FLAGS_NONE = 0x0,
  CP_FLAGS_LEGACY_DWORD = 0x1,  // rows padded to 4 bytes (some legacy DDS writers)
  CP_FLAGS_PARAGRAPH = 0x2,     // rows padded to 16 bytes
  CP_FLAGS_YMM = 0x4,           // rows padded to 32 bytes
  CP_FLAGS_ZMM = 0x8,           // rows padded to 64 bytes
  CP_FLAGS_PAGE4K = 0x200,      // rows padded to 4096 bytes
  CP_FLAGS_BAD_DXTN_TAILS = 0x1000,
  CP_FLAGS_24BPP = 0x10000,
  CP_FLAGS_16BPP = 0x20000,
  CP_FLAGS_8BPP = 0x40000,
};

// Row and slice pitch of one image; HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW) when the
// sizes do not fit, E_INVALIDARG for a format without a size.
DIRECTXTEX_API HRESULT ComputePitch(DXGI_FORMAT fmt, size_t width, size_t height, size_t& rowPitch,
                                    size_t& slicePitch, CP_FLAGS flags = CP_FLAGS_NONE) noexcept;
// Number of rows of storage: ceil(height / 4) for BC formats, height otherwise; 0 for an
// unknown format.
DIRECTXTEX_API size_t ComputeScanlines(DXGI_FORMAT fmt, size_t height) noexcept;

//---------------------------------------------------------------------------------------------
// Texture metadata

enum TEX_DIMENSION {
  TEX_DIMENSION_TEXTURE1D = 2,
  TEX_DIMENSION_TEXTURE2D = 3,
  TEX_DIMENSION_TEXTURE3D = 4,
};

enum TEX_MISC_FLAG : unsigned long {
  TEX_MISC_TEXTURECUBE = 0x4L,
};

enum TEX_MISC_FLAG2 : unsigned long {
  TEX_MISC2_ALPHA_MODE_MASK = 0x7L,
};

enum TEX_ALPHA_MODE {
  TEX_ALPHA_MODE_UNKNOWN = 0,
  TEX_ALPHA_MODE_STRAIGHT = 1,
  TEX_ALPHA_MODE_PREMULTIPLIED = 2,
  TEX_ALPHA_MODE_OPAQUE = 3,
  TEX_ALPHA_MODE_CUSTOM = 4,
};

struct TexMetadata {
  size_t width;
  size_t height;     // 1 for 1D textures
  size_t depth;      // 1 for 1D and 2D textures
  size_t arraySize;  // 1 for 3D textures; six per cube for cube maps
  size_t mipLevels;
  uint32_t miscFlags;
  uint32_t miscFlags2;
  DXGI_FORMAT format;
  TEX_DIMENSION dimension;

  // Index into ScratchImage::GetImages() of one image; size_t(-1) when out of range.
  DIRECTXTEX_API size_t ComputeIndex(size_t mip, size_t item, size_t slice) const noexcept;
  bool IsCubemap() const noexcept { return (miscFlags & TEX_MISC_TEXTURECUBE) != 0; }
  bool IsPMAlpha() const noexcept {
    return static_cast<TEX_ALPHA_MODE>(miscFlags2 & TEX_MISC2_ALPHA_MODE_MASK) == TEX_ALPHA_MODE_PREMULTIPLIED;
  }
  void SetAlphaMode(TEX_ALPHA_MODE mode) noexcept {
    miscFlags2 = (miscFlags2 & ~static_cast<uint32_t>(TEX_MISC2_ALPHA_MODE_MASK)) | static_cast<uint32_t>(mode);
  }
  TEX_ALPHA_MODE GetAlphaMode() const noexcept {
    return static_cast<TEX_ALPHA_MODE>(miscFlags2 & TEX_MISC2_ALPHA_MODE_MASK);
  }
  bool IsVolumemap() const noexcept { return dimension == TEX_DIMENSION_TEXTURE3D; }
};

//---------------------------------------------------------------------------------------------
// Images

struct Image {
  size_t width;
  size_t height;
  DXGI_FORMAT format;
  size_t rowPitch;
  size_t slicePitch;
  uint8_t* pixels;
};

// An owned set of images with their metadata. Images are ordered item by item, each item's
// mip levels from the largest; for volume textures mip by mip, each level's depth slices.
class DIRECTXTEX_API ScratchImage {
 public:
  ScratchImage() noexcept;
  ScratchImage(ScratchImage&& moveFrom) noexcept;
  ScratchImage& operator=(ScratchImage&& moveFrom) noexcept;
  ScratchImage(const ScratchImage&) = delete;
  ScratchImage& operator=(const ScratchImage&) = delete;
  ~ScratchImage() noexcept;

  HRESULT Initialize(const TexMetadata& mdata, CP_FLAGS flags = CP_FLAGS_NONE) noexcept;
  HRESULT Initialize1D(DXGI_FORMAT fmt, size_t length, size_t arraySize, size_t mipLevels,
                       CP_FLAGS flags = CP_FLAGS_NONE) noexcept;
  HRESULT Initialize2D(DXGI_FORMAT fmt, size_t width, size_t height, size_t arraySize, size_t mipLevels,
                       CP_FLAGS flags = CP_FLAGS_NONE) noexcept;
  HRESULT Initialize3D(DXGI_FORMAT fmt, size_t width, size_t height, size_t depth, size_t mipLevels,
                       CP_FLAGS flags = CP_FLAGS_NONE) noexcept;
  HRESULT InitializeCube(DXGI_FORMAT fmt, size_t width, size_t height, size_t nCubes, size_t mipLevels,
                         CP_FLAGS flags = CP_FLAGS_NONE) noexcept;

  HRESULT InitializeFromImage(const Image& srcImage, bool allow1D = false, CP_FLAGS flags = CP_FLAGS_NONE) noexcept;
  HRESULT InitializeArrayFromImages(const Image* images, size_t nImages, bool allow1D = false,
                                    CP_FLAGS flags = CP_FLAGS_NONE) noexcept;
  HRESULT InitializeCubeFromImages(const Image* images, size_t nImages, CP_FLAGS flags = CP_FLAGS_NONE) noexcept;
  HRESULT Initialize3DFromImages(const Image* images, size_t depth, CP_FLAGS flags = CP_FLAGS_NONE) noexcept;

  // An array with mips assembled from a grid of images (item x mipLevels + level). The library
  // only declares it: the program that assembles texture arrays defines it.
  HRESULT InitializeArrayFromImagesWithMips(const Image* images, size_t arraySize, size_t mipLevels) noexcept;

  void Release() noexcept;

  // Changes the format to one of the same size per pixel; false (nothing changed) otherwise.
  bool OverrideFormat(DXGI_FORMAT f) noexcept;

  const TexMetadata& GetMetadata() const noexcept { return m_metadata; }
  const Image* GetImage(size_t mip, size_t item, size_t slice) const noexcept;
  const Image* GetImages() const noexcept { return m_image; }
  size_t GetImageCount() const noexcept { return m_nimages; }
  uint8_t* GetPixels() const noexcept { return m_memory; }
  size_t GetPixelsSize() const noexcept { return m_size; }

  // True when every pixel's alpha is fully opaque (or the format has no alpha).
  bool IsAlphaAllOpaque() const noexcept;

 private:
  size_t m_nimages;
  size_t m_size;
  TexMetadata m_metadata;
  Image* m_image;
  uint8_t* m_memory;
};

// A block of memory a save-to-memory call fills.
class DIRECTXTEX_API Blob {
 public:
  Blob() noexcept;
  Blob(Blob&& moveFrom) noexcept;
  Blob& operator=(Blob&& moveFrom) noexcept;
  Blob(const Blob&) = delete;
  Blob& operator=(const Blob&) = delete;
  ~Blob() noexcept;

  HRESULT Initialize(size_t size) noexcept;
  void Release() noexcept;
  void* GetBufferPointer() const noexcept { return m_buffer; }
  size_t GetBufferSize() const noexcept { return m_size; }
  HRESULT Resize(size_t size) noexcept;
  HRESULT Trim(size_t size) noexcept;

 private:
  void* m_buffer;
  size_t m_size;
};

//---------------------------------------------------------------------------------------------
// DDS

enum DDS_FLAGS : unsigned long {
  DDS_FLAGS_NONE = 0x0,
  DDS_FLAGS_LEGACY_DWORD = 0x1,         // rows of legacy files padded to 4 bytes
  DDS_FLAGS_NO_LEGACY_EXPANSION = 0x2,  // refuse legacy formats that must be expanded (24 bpp)
  DDS_FLAGS_NO_R10B10G10A2_FIXUP = 0x4,
  DDS_FLAGS_FORCE_RGB = 0x8,
  DDS_FLAGS_NO_16BPP = 0x10,
  DDS_FLAGS_EXPAND_LUMINANCE = 0x20,
  DDS_FLAGS_BAD_DXTN_TAILS = 0x40,
  DDS_FLAGS_PERMISSIVE = 0x80,
  DDS_FLAGS_FORCE_DX10_EXT = 0x10000,        // always write the DX10 header
  DDS_FLAGS_FORCE_DX10_EXT_MISC2 = 0x20000,
  DDS_FLAGS_FORCE_DX9_LEGACY = 0x40000,
  DDS_FLAGS_ALLOW_LARGE_FILES = 0x1000000,
};

DIRECTXTEX_API HRESULT GetMetadataFromDDSMemory(const void* pSource, size_t size, DDS_FLAGS flags,
                                                TexMetadata& metadata) noexcept;
DIRECTXTEX_API HRESULT LoadFromDDSMemory(const void* pSource, size_t size, DDS_FLAGS flags, TexMetadata* metadata,
                                         ScratchImage& image) noexcept;
DIRECTXTEX_API HRESULT SaveToDDSMemory(const Image& image, DDS_FLAGS flags, Blob& blob) noexcept;
DIRECTXTEX_API HRESULT SaveToDDSMemory(const Image* images, size_t nimages, const TexMetadata& metadata,
                                       DDS_FLAGS flags, Blob& blob) noexcept;
DIRECTXTEX_API HRESULT SaveToDDSFile(const Image& image, DDS_FLAGS flags, const wchar_t* szFile) noexcept;
DIRECTXTEX_API HRESULT SaveToDDSFile(const Image* images, size_t nimages, const TexMetadata& metadata,
                                     DDS_FLAGS flags, const wchar_t* szFile) noexcept;

//---------------------------------------------------------------------------------------------
// TGA

enum TGA_FLAGS : unsigned long {
  TGA_FLAGS_NONE = 0x0,
  TGA_FLAGS_BGR = 0x1,                   // keep 24/32 bpp images in BGR order
  TGA_FLAGS_ALLOW_ALL_ZERO_ALPHA = 0x2,  // keep an all-zero alpha channel (else made opaque)
  TGA_FLAGS_IGNORE_SRGB = 0x10,
  TGA_FLAGS_FORCE_SRGB = 0x20,
  TGA_FLAGS_FORCE_LINEAR = 0x40,
  TGA_FLAGS_DEFAULT_SRGB = 0x80,
};

DIRECTXTEX_API HRESULT GetMetadataFromTGAMemory(const void* pSource, size_t size, TGA_FLAGS flags,
                                                TexMetadata& metadata) noexcept;
DIRECTXTEX_API HRESULT LoadFromTGAMemory(const void* pSource, size_t size, TGA_FLAGS flags, TexMetadata* metadata,
                                         ScratchImage& image) noexcept;
inline HRESULT LoadFromTGAMemory(const void* pSource, size_t size, TexMetadata* metadata,
                                 ScratchImage& image) noexcept {
  return LoadFromTGAMemory(pSource, size, TGA_FLAGS_NONE, metadata, image);
}

//---------------------------------------------------------------------------------------------
// Imaging codecs: PNG, JPEG and BMP

enum WIC_FLAGS : unsigned long {
  WIC_FLAGS_NONE = 0x0,
  WIC_FLAGS_FORCE_RGB = 0x1,     // 8 bpp grey and 16 bpp images become 32 bpp RGBA
  WIC_FLAGS_NO_X2_BIAS = 0x2,
  WIC_FLAGS_NO_16BPP = 0x4,      // 16 bpp BMPs become 32 bpp RGBA
  WIC_FLAGS_ALLOW_MONO = 0x8,
  WIC_FLAGS_ALL_FRAMES = 0x10,
  WIC_FLAGS_IGNORE_SRGB = 0x20,  // never pick an _SRGB format from the file's colour chunks
  WIC_FLAGS_FORCE_SRGB = 0x40,
  WIC_FLAGS_FORCE_LINEAR = 0x80,
  WIC_FLAGS_DEFAULT_SRGB = 0x100,  // a file that says nothing about its colour space is sRGB
  WIC_FLAGS_DITHER = 0x10000,
  WIC_FLAGS_DITHER_DIFFUSION = 0x20000,
  WIC_FLAGS_FILTER_POINT = 0x100000,
  WIC_FLAGS_FILTER_LINEAR = 0x200000,
  WIC_FLAGS_FILTER_CUBIC = 0x300000,
  WIC_FLAGS_FILTER_FANT = 0x400000,
};

DIRECTXTEX_API HRESULT GetMetadataFromWICMemory(const void* pSource, size_t size, WIC_FLAGS flags,
                                                TexMetadata& metadata,
                                                std::function<void(IWICMetadataQueryReader*)> getMQR = nullptr);
DIRECTXTEX_API HRESULT LoadFromWICMemory(const void* pSource, size_t size, WIC_FLAGS flags, TexMetadata* metadata,
                                         ScratchImage& image,
                                         std::function<void(IWICMetadataQueryReader*)> getMQR = nullptr);
// Writes one image; PNG is the container written here (others answer
// HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)).
DIRECTXTEX_API HRESULT SaveToWICMemory(const Image& image, WIC_FLAGS flags, REFGUID guidContainerFormat,
                                       Blob& blob, const GUID* targetFormat = nullptr,
                                       std::function<void(IPropertyBag2*)> setCustomProps = nullptr);
DIRECTXTEX_API HRESULT SaveToWICFile(const Image& image, WIC_FLAGS flags, REFGUID guidContainerFormat,
                                     const wchar_t* szFile, const GUID* targetFormat = nullptr,
                                     std::function<void(IPropertyBag2*)> setCustomProps = nullptr);
// Several images need a multi-frame container; PNG holds one, so nimages must be 1.
DIRECTXTEX_API HRESULT SaveToWICFile(const Image* images, size_t nimages, WIC_FLAGS flags,
                                     REFGUID guidContainerFormat, const wchar_t* szFile,
                                     const GUID* targetFormat = nullptr,
                                     std::function<void(IPropertyBag2*)> setCustomProps = nullptr);

// The process-wide imaging factory, created on first use; no reference is added for the caller.
DIRECTXTEX_API IWICImagingFactory* GetWICFactory(bool& iswic2) noexcept;
// Replaces the process-wide factory (a reference is taken on the new one and the old one is
// released); nullptr releases it.
DIRECTXTEX_API void SetWICFactory(IWICImagingFactory* pWIC) noexcept;

//---------------------------------------------------------------------------------------------
// Mip maps

enum TEX_FILTER_FLAGS : unsigned long {
  TEX_FILTER_DEFAULT = 0,
  TEX_FILTER_WRAP_U = 0x1,
  TEX_FILTER_WRAP_V = 0x2,
  TEX_FILTER_WRAP_W = 0x4,
  TEX_FILTER_WRAP = (TEX_FILTER_WRAP_U | TEX_FILTER_WRAP_V | TEX_FILTER_WRAP_W),
  TEX_FILTER_MIRROR_U = 0x10,
  TEX_FILTER_MIRROR_V = 0x20,
  TEX_FILTER_MIRROR_W = 0x40,
  TEX_FILTER_MIRROR = (TEX_FILTER_MIRROR_U | TEX_FILTER_MIRROR_V | TEX_FILTER_MIRROR_W),
  TEX_FILTER_SEPARATE_ALPHA = 0x100,
  TEX_FILTER_FLOAT_X2BIAS = 0x200,
  TEX_FILTER_RGB_COPY_RED = 0x1000,
  TEX_FILTER_RGB_COPY_GREEN = 0x2000,
  TEX_FILTER_RGB_COPY_BLUE = 0x4000,
  TEX_FILTER_DITHER = 0x10000,
  TEX_FILTER_DITHER_DIFFUSION = 0x20000,
  TEX_FILTER_POINT = 0x100000,
  TEX_FILTER_LINEAR = 0x200000,
  TEX_FILTER_CUBIC = 0x300000,
  TEX_FILTER_BOX = 0x400000,
  TEX_FILTER_FANT = 0x400000,
  TEX_FILTER_TRIANGLE = 0x500000,
  TEX_FILTER_SRGB_IN = 0x1000000,
  TEX_FILTER_SRGB_OUT = 0x2000000,
  TEX_FILTER_SRGB = (TEX_FILTER_SRGB_IN | TEX_FILTER_SRGB_OUT),
  TEX_FILTER_FORCE_NON_WIC = 0x10000000,
  TEX_FILTER_FORCE_WIC = 0x20000000,
};

// A mip chain of `levels` levels (0: the full chain down to 1x1) built from one image with a
// 2x2 box filter (sRGB formats are averaged in linear light). Block-compressed and other
// formats the filter cannot read answer HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED).
DIRECTXTEX_API HRESULT GenerateMipMaps(const Image& baseImage, TEX_FILTER_FLAGS filter, size_t levels,
                                       ScratchImage& mipChain, bool allow1D = false) noexcept;
// The same for every item of a 1D or 2D image set (each item's first level is the source).
DIRECTXTEX_API HRESULT GenerateMipMaps(const Image* srcImages, size_t nimages, const TexMetadata& metadata,
                                       TEX_FILTER_FLAGS filter, size_t levels, ScratchImage& mipChain) noexcept;

//---------------------------------------------------------------------------------------------
// Direct3D 11

enum CREATETEX_FLAGS : uint32_t {
  CREATETEX_DEFAULT = 0,
  CREATETEX_FORCE_SRGB = 0x1,
  CREATETEX_IGNORE_SRGB = 0x2,
};

// Whether the device can create a texture of this metadata (format, dimension, sizes).
DIRECTXTEX_API bool IsSupportedTexture(ID3D11Device* pDevice, const TexMetadata& metadata) noexcept;

DIRECTXTEX_API HRESULT CreateTexture(ID3D11Device* pDevice, const Image* srcImages, size_t nimages,
                                     const TexMetadata& metadata, ID3D11Resource** ppResource) noexcept;
DIRECTXTEX_API HRESULT CreateTextureEx(ID3D11Device* pDevice, const Image* srcImages, size_t nimages,
                                       const TexMetadata& metadata, D3D11_USAGE usage, unsigned int bindFlags,
                                       unsigned int cpuAccessFlags, unsigned int miscFlags,
                                       CREATETEX_FLAGS creationFlags, ID3D11Resource** ppResource) noexcept;
DIRECTXTEX_API HRESULT CreateTextureEx(ID3D11Device* pDevice, const Image* srcImages, size_t nimages,
                                       const TexMetadata& metadata, D3D11_USAGE usage, unsigned int bindFlags,
                                       unsigned int cpuAccessFlags, unsigned int miscFlags, bool forceSRGB,
                                       ID3D11Resource** ppResource) noexcept;
DIRECTXTEX_API HRESULT CreateShaderResourceView(ID3D11Device* pDevice, const Image* srcImages, size_t nimages,
                                                const TexMetadata& metadata,
                                                ID3D11ShaderResourceView** ppSRV) noexcept;
// Creates the texture and a view of all its levels and items (cube and array views as the
// metadata says); the caller holds the view, which keeps the texture alive.
DIRECTXTEX_API HRESULT CreateShaderResourceViewEx(ID3D11Device* pDevice, const Image* srcImages, size_t nimages,
                                                  const TexMetadata& metadata, D3D11_USAGE usage,
                                                  unsigned int bindFlags, unsigned int cpuAccessFlags,
                                                  unsigned int miscFlags, CREATETEX_FLAGS creationFlags,
                                                  ID3D11ShaderResourceView** ppSRV) noexcept;
DIRECTXTEX_API HRESULT CreateShaderResourceViewEx(ID3D11Device* pDevice, const Image* srcImages, size_t nimages,
                                                  const TexMetadata& metadata, D3D11_USAGE usage,
                                                  unsigned int bindFlags, unsigned int cpuAccessFlags,
                                                  unsigned int miscFlags, bool forceSRGB,
                                                  ID3D11ShaderResourceView** ppSRV) noexcept;

// Reads a texture's contents back (every item and level) through a staging copy; a multisampled
// texture is resolved first.
DIRECTXTEX_API HRESULT CaptureTexture(ID3D11Device* pDevice, ID3D11DeviceContext* pContext, ID3D11Resource* pSource,
                                      ScratchImage& result) noexcept;

}  // namespace DirectX
