// DDS files: the legacy header (FourCC codes and bit masks) and the DX10 extension header;
// mips, arrays, cube maps, volumes and 1D textures; BC formats kept compressed. Legacy formats
// with no DXGI twin are converted on load (24 bpp RGB becomes RGBA8, as do the X-alpha forms
// with their alpha made opaque).
#include <cstring>

#include <largeblocks.h>

#include "texlib_internal.h"

namespace DirectX {
namespace {

constexpr uint32_t fourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) | (uint32_t(uint8_t(d)) << 24);
}

constexpr uint32_t kMagic = fourCC('D', 'D', 'S', ' ');

// Header flags.
constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8,
                   DDSD_PIXELFORMAT = 0x1000, DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000,
                   DDSD_DEPTH = 0x800000;
// Pixel-format flags.
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40,
                   DDPF_LUMINANCE = 0x20000, DDPF_BUMPDUDV = 0x80000;
// Caps.
constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_CUBEMAP_ALLFACES = 0xFC00, DDSCAPS2_VOLUME = 0x200000;
// DX10 header.
constexpr uint32_t kResourceMiscTextureCube = 0x4;

struct PixelFormat {
  uint32_t size, flags, fourCC, bitCount, rMask, gMask, bMask, aMask;
};
struct Header {
  uint32_t size, flags, height, width, pitchOrLinearSize, depth, mipMapCount;
  uint32_t reserved1[11];
  PixelFormat pf;
  uint32_t caps, caps2, caps3, caps4, reserved2;
};
struct HeaderDX10 {
  uint32_t dxgiFormat, resourceDimension, miscFlag, arraySize, miscFlags2;
};
static_assert(sizeof(PixelFormat) == 32 && sizeof(Header) == 124 && sizeof(HeaderDX10) == 20);

// How legacy pixels become DXGI pixels.
enum class Conv { None, Expand888, OpaqueAlpha32, OpaqueAlpha555, OpaqueAlpha4444 };

struct Legacy {
  DXGI_FORMAT format;
  Conv conv;
  TEX_ALPHA_MODE alpha;
};

// The DXGI format of a legacy pixel format; UNKNOWN when the library has no reading for it.
Legacy legacyFormat(const PixelFormat& pf, DDS_FLAGS flags) {
  auto is = [&](uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return pf.bitCount == bits && pf.rMask == r && pf.gMask == g && pf.bMask == b && pf.aMask == a;
  };
  const Legacy none{DXGI_FORMAT_UNKNOWN, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
  if (pf.flags & DDPF_FOURCC) {
    switch (pf.fourCC) {
      case fourCC('D', 'X', 'T', '1'): return {DXGI_FORMAT_BC1_UNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
      case fourCC('D', 'X', 'T', '2'): return {DXGI_FORMAT_BC2_UNORM, Conv::None, TEX_ALPHA_MODE_PREMULTIPLIED};
      case fourCC('D', 'X', 'T', '3'): return {DXGI_FORMAT_BC2_UNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
      case fourCC('D', 'X', 'T', '4'): return {DXGI_FORMAT_BC3_UNORM, Conv::None, TEX_ALPHA_MODE_PREMULTIPLIED};
      case fourCC('D', 'X', 'T', '5'): return {DXGI_FORMAT_BC3_UNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
      case fourCC('A', 'T', 'I', '1'):
      case fourCC('B', 'C', '4', 'U'): return {DXGI_FORMAT_BC4_UNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
      case fourCC('B', 'C', '4', 'S'): return {DXGI_FORMAT_BC4_SNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
      case fourCC('A', 'T', 'I', '2'):
      case fourCC('B', 'C', '5', 'U'): return {DXGI_FORMAT_BC5_UNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
      case fourCC('B', 'C', '5', 'S'): return {DXGI_FORMAT_BC5_SNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
      case fourCC('R', 'G', 'B', 'G'): return {DXGI_FORMAT_R8G8_B8G8_UNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
      case fourCC('G', 'R', 'G', 'B'): return {DXGI_FORMAT_G8R8_G8B8_UNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
      case fourCC('Y', 'U', 'Y', '2'): return {DXGI_FORMAT_YUY2, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
      // Direct3D 9 format numbers stored as FourCC codes.
      case 36: return {DXGI_FORMAT_R16G16B16A16_UNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
      case 110: return {DXGI_FORMAT_R16G16B16A16_SNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
      case 111: return {DXGI_FORMAT_R16_FLOAT, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
      case 112: return {DXGI_FORMAT_R16G16_FLOAT, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
      case 113: return {DXGI_FORMAT_R16G16B16A16_FLOAT, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
      case 114: return {DXGI_FORMAT_R32_FLOAT, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
      case 115: return {DXGI_FORMAT_R32G32_FLOAT, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
      case 116: return {DXGI_FORMAT_R32G32B32A32_FLOAT, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
      default: return none;
    }
  }
  const bool expand = (flags & DDS_FLAGS_NO_LEGACY_EXPANSION) == 0;
  if (pf.flags & DDPF_RGB) {
    if (is(32, 0xff, 0xff00, 0xff0000, 0xff000000)) return {DXGI_FORMAT_R8G8B8A8_UNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
    if (is(32, 0xff0000, 0xff00, 0xff, 0xff000000)) return {DXGI_FORMAT_B8G8R8A8_UNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
    if (is(32, 0xff0000, 0xff00, 0xff, 0)) return {DXGI_FORMAT_B8G8R8X8_UNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
    if (is(32, 0xff, 0xff00, 0xff0000, 0) && expand) return {DXGI_FORMAT_R8G8B8A8_UNORM, Conv::OpaqueAlpha32, TEX_ALPHA_MODE_OPAQUE};
    if (is(32, 0x3ff, 0xffc00, 0x3ff00000, 0xc0000000)) return {DXGI_FORMAT_R10G10B10A2_UNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
    if (is(32, 0xffff, 0xffff0000, 0, 0)) return {DXGI_FORMAT_R16G16_UNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
    if (is(32, 0xffffffff, 0, 0, 0)) return {DXGI_FORMAT_R32_FLOAT, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
    if (is(24, 0xff0000, 0xff00, 0xff, 0) && expand) return {DXGI_FORMAT_R8G8B8A8_UNORM, Conv::Expand888, TEX_ALPHA_MODE_OPAQUE};
    if (is(16, 0xf800, 0x7e0, 0x1f, 0)) return {DXGI_FORMAT_B5G6R5_UNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
    if (is(16, 0x7c00, 0x3e0, 0x1f, 0x8000)) return {DXGI_FORMAT_B5G5R5A1_UNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
    if (is(16, 0x7c00, 0x3e0, 0x1f, 0) && expand) return {DXGI_FORMAT_B5G5R5A1_UNORM, Conv::OpaqueAlpha555, TEX_ALPHA_MODE_OPAQUE};
    if (is(16, 0xf00, 0xf0, 0xf, 0xf000)) return {DXGI_FORMAT_B4G4R4A4_UNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
    if (is(16, 0xf00, 0xf0, 0xf, 0) && expand) return {DXGI_FORMAT_B4G4R4A4_UNORM, Conv::OpaqueAlpha4444, TEX_ALPHA_MODE_OPAQUE};
    return none;
  }
  if (pf.flags & DDPF_LUMINANCE) {
    if (is(8, 0xff, 0, 0, 0)) return {DXGI_FORMAT_R8_UNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
    if (is(16, 0xffff, 0, 0, 0)) return {DXGI_FORMAT_R16_UNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
    if (is(16, 0xff, 0, 0, 0xff00)) return {DXGI_FORMAT_R8G8_UNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
    return none;
  }
  if (pf.flags & DDPF_ALPHA) {
    if (is(8, 0, 0, 0, 0xff)) return {DXGI_FORMAT_A8_UNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
    return none;
  }
  if (pf.flags & DDPF_BUMPDUDV) {
    if (is(16, 0xff, 0xff00, 0, 0)) return {DXGI_FORMAT_R8G8_SNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
    if (is(32, 0xff, 0xff00, 0xff0000, 0xff000000)) return {DXGI_FORMAT_R8G8B8A8_SNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
    if (is(32, 0xffff, 0xffff0000, 0, 0)) return {DXGI_FORMAT_R16G16_SNORM, Conv::None, TEX_ALPHA_MODE_UNKNOWN};
  }
  return none;
}

// What the header says: the metadata, where the pixels start and how they are stored.
struct Parsed {
  TexMetadata meta{};
  size_t offset = 0;
  Conv conv = Conv::None;
  CP_FLAGS srcPitchFlags = CP_FLAGS_NONE;
};

HRESULT parseHeader(const uint8_t* data, size_t size, DDS_FLAGS flags, Parsed& out) {
  if (data == nullptr || size == 0) return E_INVALIDARG;
  if (size < sizeof(uint32_t) + sizeof(Header)) return E_FAIL;
  uint32_t magic;
  std::memcpy(&magic, data, 4);
  if (magic != kMagic) return E_FAIL;
  Header h;
  std::memcpy(&h, data + 4, sizeof(Header));
  if (h.size != sizeof(Header) || h.pf.size != sizeof(PixelFormat)) return E_FAIL;

  TexMetadata& m = out.meta;
  m = {};
  m.width = h.width;
  m.height = h.height;
  m.depth = 1;
  m.arraySize = 1;
  m.mipLevels = h.mipMapCount == 0 ? 1 : h.mipMapCount;
  out.offset = 4 + sizeof(Header);

  if ((h.pf.flags & DDPF_FOURCC) && h.pf.fourCC == fourCC('D', 'X', '1', '0')) {
    if (size < out.offset + sizeof(HeaderDX10)) return E_FAIL;
    HeaderDX10 x;
    std::memcpy(&x, data + out.offset, sizeof(HeaderDX10));
    out.offset += sizeof(HeaderDX10);
    m.format = static_cast<DXGI_FORMAT>(x.dxgiFormat);
    if (x.arraySize == 0) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    m.arraySize = x.arraySize;
    if (!IsValid(m.format) || IsPalettized(m.format) || IsPlanar(m.format)) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    switch (x.resourceDimension) {
      case TEX_DIMENSION_TEXTURE1D:
        if ((h.flags & DDSD_HEIGHT) && h.height != 1) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        m.height = 1;
        m.dimension = TEX_DIMENSION_TEXTURE1D;
        break;
      case TEX_DIMENSION_TEXTURE2D:
        if (x.miscFlag & kResourceMiscTextureCube) {
          m.miscFlags |= TEX_MISC_TEXTURECUBE;
          m.arraySize = size_t(x.arraySize) * 6;
        }
        m.dimension = TEX_DIMENSION_TEXTURE2D;
        break;
      case TEX_DIMENSION_TEXTURE3D:
        if (!(h.flags & DDSD_DEPTH)) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        if (x.arraySize > 1) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
        m.depth = h.depth;
        m.dimension = TEX_DIMENSION_TEXTURE3D;
        break;
      default:
        return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    }
    m.miscFlags2 = x.miscFlags2 & TEX_MISC2_ALPHA_MODE_MASK;
  } else {
    Legacy legacy = legacyFormat(h.pf, flags);
    if (legacy.format == DXGI_FORMAT_UNKNOWN) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    m.format = legacy.format;
    out.conv = legacy.conv;
    m.miscFlags2 = legacy.alpha;
    if (legacy.conv == Conv::Expand888) out.srcPitchFlags = CP_FLAGS_24BPP;
    if (flags & DDS_FLAGS_LEGACY_DWORD) out.srcPitchFlags = CP_FLAGS(out.srcPitchFlags | CP_FLAGS_LEGACY_DWORD);
    if ((h.flags & DDSD_DEPTH) && (h.caps2 & DDSCAPS2_VOLUME)) {
      m.depth = h.depth;
      m.dimension = TEX_DIMENSION_TEXTURE3D;
    } else {
      if (h.caps2 & DDSCAPS2_CUBEMAP) {
        // Only complete cube maps: a partial one has no place in a Direct3D 11 cube.
        if ((h.caps2 & DDSCAPS2_CUBEMAP_ALLFACES) != DDSCAPS2_CUBEMAP_ALLFACES)
          return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
        m.arraySize = 6;
        m.miscFlags |= TEX_MISC_TEXTURECUBE;
      }
      m.dimension = TEX_DIMENSION_TEXTURE2D;
    }
  }

  if (m.width == 0 || m.height == 0 || m.depth == 0) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  if (!(flags & DDS_FLAGS_ALLOW_LARGE_FILES)) {
    size_t sideLimit = m.dimension == TEX_DIMENSION_TEXTURE3D ? detail::kMaxVolumeSide : detail::kMaxTextureSide;
    if (m.width > sideLimit || m.height > sideLimit || m.depth > detail::kMaxVolumeSide ||
        m.arraySize > detail::kMaxArraySize)
      return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  }
  if (m.mipLevels > detail::fullMipCount(m.width, m.height, m.dimension == TEX_DIMENSION_TEXTURE3D ? m.depth : 1))
    return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  return S_OK;
}

// The source image of level (w, h): its pitches in the file.
HRESULT sourcePitch(const Parsed& p, size_t w, size_t h, size_t& rowPitch, size_t& slicePitch) {
  DXGI_FORMAT fmt = p.meta.format;
  return ComputePitch(fmt, w, h, rowPitch, slicePitch, p.srcPitchFlags);
}

void convertRow(Conv conv, const uint8_t* s, uint8_t* d, size_t width, size_t srcBytes, size_t dstBytes) {
  switch (conv) {
    case Conv::None:
      std::memcpy(d, s, std::min(srcBytes, dstBytes));
      break;
    case Conv::Expand888:  // B, G, R in the file (masks 0xff0000, 0xff00, 0xff)
      for (size_t x = 0; x < width; ++x, s += 3, d += 4) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = 255;
      }
      break;
    case Conv::OpaqueAlpha32:
      for (size_t x = 0; x < width; ++x, s += 4, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
      }
      break;
    case Conv::OpaqueAlpha555:
    case Conv::OpaqueAlpha4444: {
      uint16_t bit = conv == Conv::OpaqueAlpha555 ? 0x8000 : 0xF000;
      for (size_t x = 0; x < width; ++x, s += 2, d += 2) {
        uint16_t v = uint16_t(s[0] | (s[1] << 8)) | bit;
        d[0] = uint8_t(v);
        d[1] = uint8_t(v >> 8);
      }
      break;
    }
  }
}

HRESULT loadDDS(const uint8_t* data, size_t size, DDS_FLAGS flags, TexMetadata* metadata, ScratchImage& image) {
  image.Release();
  Parsed p;
  HRESULT hr = parseHeader(data, size, flags, p);
  if (FAILED(hr)) return hr;
  const TexMetadata& m = p.meta;

  // Every image must be in the file before anything is allocated.
  size_t images = 0;
  uint64_t needed = 0;
  auto account = [&](size_t w, size_t h, size_t n) -> HRESULT {
    size_t rowPitch = 0, slicePitch = 0;
    HRESULT r = sourcePitch(p, w, h, rowPitch, slicePitch);
    if (FAILED(r)) return r;
    needed += uint64_t(slicePitch) * n;
    images += n;
    return needed > size ? HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) : S_OK;
  };
  if (m.dimension == TEX_DIMENSION_TEXTURE3D) {
    for (size_t level = 0, d = m.depth; level < m.mipLevels && SUCCEEDED(hr); ++level, d = std::max<size_t>(1, d >> 1))
      hr = account(std::max<size_t>(1, m.width >> level), std::max<size_t>(1, m.height >> level), d);
  } else {
    for (size_t item = 0; item < m.arraySize && SUCCEEDED(hr); ++item)
      for (size_t level = 0; level < m.mipLevels && SUCCEEDED(hr); ++level)
        hr = account(std::max<size_t>(1, m.width >> level), std::max<size_t>(1, m.height >> level), 1);
  }
  if (FAILED(hr)) return hr;
  if (needed > size - p.offset) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);

  ScratchImage result;
  hr = result.Initialize(m);
  if (FAILED(hr)) return hr;
  if (result.GetImageCount() != images) return E_FAIL;

  const uint8_t* src = data + p.offset;
  if (p.conv == Conv::None && p.srcPitchFlags == CP_FLAGS_NONE) {
    // The file's layout is the image's layout: one copy, around the caches when large (the
    // image is read once more, by whatever takes its pixels, and a large one leaves the caches
    // before then anyway; the copy then does not read the lines it fills).
    largeblocks::copyStreaming(result.GetPixels(), src, result.GetPixelsSize());
  } else {
    for (size_t i = 0; i < result.GetImageCount(); ++i) {
      const Image& dst = result.GetImages()[i];
      size_t rowPitch = 0, slicePitch = 0;
      sourcePitch(p, dst.width, dst.height, rowPitch, slicePitch);
      size_t rows = ComputeScanlines(dst.format, dst.height);
      for (size_t y = 0; y < rows; ++y)
        convertRow(p.conv, src + y * rowPitch, dst.pixels + y * dst.rowPitch, dst.width, rowPitch, dst.rowPitch);
      src += slicePitch;
    }
  }
  if (metadata) *metadata = result.GetMetadata();
  image = std::move(result);
  return S_OK;
}

// The legacy pixel format a writer uses for a DXGI format; size 0 when it needs the DX10 header.
PixelFormat legacyPixelFormat(DXGI_FORMAT f) {
  auto rgb = [](uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return PixelFormat{32, flags, 0, bits, r, g, b, a};
  };
  auto cc = [](uint32_t code) { return PixelFormat{32, DDPF_FOURCC, code, 0, 0, 0, 0, 0}; };
  switch (f) {
    case DXGI_FORMAT_R8G8B8A8_UNORM: return rgb(DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xff, 0xff00, 0xff0000, 0xff000000);
    case DXGI_FORMAT_B8G8R8A8_UNORM: return rgb(DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xff0000, 0xff00, 0xff, 0xff000000);
    case DXGI_FORMAT_B8G8R8X8_UNORM: return rgb(DDPF_RGB, 32, 0xff0000, 0xff00, 0xff, 0);
    case DXGI_FORMAT_R10G10B10A2_UNORM: return rgb(DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0x3ff, 0xffc00, 0x3ff00000, 0xc0000000);
    case DXGI_FORMAT_R16G16_UNORM: return rgb(DDPF_RGB, 32, 0xffff, 0xffff0000, 0, 0);
    case DXGI_FORMAT_B5G6R5_UNORM: return rgb(DDPF_RGB, 16, 0xf800, 0x7e0, 0x1f, 0);
    case DXGI_FORMAT_B5G5R5A1_UNORM: return rgb(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7c00, 0x3e0, 0x1f, 0x8000);
    case DXGI_FORMAT_B4G4R4A4_UNORM: return rgb(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0xf00, 0xf0, 0xf, 0xf000);
    case DXGI_FORMAT_R8_UNORM: return rgb(DDPF_LUMINANCE, 8, 0xff, 0, 0, 0);
    case DXGI_FORMAT_R16_UNORM: return rgb(DDPF_LUMINANCE, 16, 0xffff, 0, 0, 0);
    case DXGI_FORMAT_R8G8_UNORM: return rgb(DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 16, 0xff, 0, 0, 0xff00);
    case DXGI_FORMAT_A8_UNORM: return rgb(DDPF_ALPHA, 8, 0, 0, 0, 0xff);
    case DXGI_FORMAT_BC1_UNORM: return cc(fourCC('D', 'X', 'T', '1'));
    case DXGI_FORMAT_BC2_UNORM: return cc(fourCC('D', 'X', 'T', '3'));
    case DXGI_FORMAT_BC3_UNORM: return cc(fourCC('D', 'X', 'T', '5'));
    case DXGI_FORMAT_R8G8_B8G8_UNORM: return cc(fourCC('R', 'G', 'B', 'G'));
    case DXGI_FORMAT_G8R8_G8B8_UNORM: return cc(fourCC('G', 'R', 'G', 'B'));
    case DXGI_FORMAT_YUY2: return cc(fourCC('Y', 'U', 'Y', '2'));
    case DXGI_FORMAT_R16G16B16A16_UNORM: return cc(36);
    case DXGI_FORMAT_R16G16B16A16_SNORM: return cc(110);
    case DXGI_FORMAT_R16_FLOAT: return cc(111);
    case DXGI_FORMAT_R16G16_FLOAT: return cc(112);
    case DXGI_FORMAT_R16G16B16A16_FLOAT: return cc(113);
    case DXGI_FORMAT_R32_FLOAT: return cc(114);
    case DXGI_FORMAT_R32G32_FLOAT: return cc(115);
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return cc(116);
    default: return PixelFormat{};
  }
}

HRESULT saveDDS(const Image* images, size_t nimages, const TexMetadata& m, DDS_FLAGS flags, Blob& blob) {
  if (images == nullptr || nimages == 0) return E_INVALIDARG;
  // Check the images against the metadata: every image the metadata names must be there.
  ScratchImage layout;  // only for the expected sizes and order
  HRESULT hr = layout.Initialize(m);
  if (FAILED(hr)) return hr;
  if (nimages < layout.GetImageCount()) return E_INVALIDARG;
  uint64_t dataBytes = 0;
  for (size_t i = 0; i < layout.GetImageCount(); ++i) {
    const Image& want = layout.GetImages()[i];
    const Image& have = images[i];
    if (have.pixels == nullptr) return E_POINTER;
    if (have.format != m.format || have.width != want.width || have.height != want.height) return E_FAIL;
    dataBytes += want.slicePitch;
  }
  layout.Release();

  PixelFormat pf = legacyPixelFormat(m.format);
  bool cube = m.IsCubemap();
  bool legacyShape = m.dimension != TEX_DIMENSION_TEXTURE1D && (m.arraySize == 1 || (cube && m.arraySize == 6));
  bool useDX10 = pf.size == 0 || !legacyShape || (flags & (DDS_FLAGS_FORCE_DX10_EXT | DDS_FLAGS_FORCE_DX10_EXT_MISC2)) ||
                 (m.GetAlphaMode() != TEX_ALPHA_MODE_UNKNOWN && m.GetAlphaMode() != TEX_ALPHA_MODE_STRAIGHT &&
                  m.GetAlphaMode() != TEX_ALPHA_MODE_OPAQUE);
  if (useDX10 && (flags & DDS_FLAGS_FORCE_DX9_LEGACY)) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);

  Header h{};
  h.size = sizeof(Header);
  h.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  h.width = uint32_t(m.width);
  h.height = uint32_t(m.height);
  h.caps = DDSCAPS_TEXTURE;
  if (m.mipLevels > 1) {
    h.flags |= DDSD_MIPMAPCOUNT;
    h.mipMapCount = uint32_t(m.mipLevels);
    h.caps |= DDSCAPS_COMPLEX | DDSCAPS_MIPMAP;
  }
  if (m.dimension == TEX_DIMENSION_TEXTURE3D) {
    h.flags |= DDSD_DEPTH;
    h.depth = uint32_t(m.depth);
    h.caps |= DDSCAPS_COMPLEX;
    h.caps2 |= DDSCAPS2_VOLUME;
  } else if (cube) {
    h.caps |= DDSCAPS_COMPLEX;
    h.caps2 |= DDSCAPS2_CUBEMAP | DDSCAPS2_CUBEMAP_ALLFACES;
  }
  size_t rowPitch = 0, slicePitch = 0;
  ComputePitch(m.format, m.width, m.height, rowPitch, slicePitch);
  if (IsCompressed(m.format)) {
    h.flags |= DDSD_LINEARSIZE;
    h.pitchOrLinearSize = uint32_t(slicePitch);
  } else {
    h.flags |= DDSD_PITCH;
    h.pitchOrLinearSize = uint32_t(rowPitch);
  }
  HeaderDX10 x{};
  if (useDX10) {
    h.pf = PixelFormat{32, DDPF_FOURCC, fourCC('D', 'X', '1', '0'), 0, 0, 0, 0, 0};
    x.dxgiFormat = uint32_t(m.format);
    x.resourceDimension = uint32_t(m.dimension);
    x.miscFlag = cube ? kResourceMiscTextureCube : 0;
    x.arraySize = uint32_t(cube ? m.arraySize / 6 : m.arraySize);
    x.miscFlags2 = m.miscFlags2 & TEX_MISC2_ALPHA_MODE_MASK;
  } else {
    h.pf = pf;
  }

  size_t headerBytes = 4 + sizeof(Header) + (useDX10 ? sizeof(HeaderDX10) : 0);
  hr = blob.Initialize(headerBytes + size_t(dataBytes));
  if (FAILED(hr)) return hr;
  auto* out = static_cast<uint8_t*>(blob.GetBufferPointer());
  std::memcpy(out, &kMagic, 4);
  std::memcpy(out + 4, &h, sizeof(Header));
  if (useDX10) std::memcpy(out + 4 + sizeof(Header), &x, sizeof(HeaderDX10));
  uint8_t* p = out + headerBytes;
  for (size_t i = 0; i < nimages && p < out + blob.GetBufferSize(); ++i) {
    const Image& img = images[i];
    ComputePitch(img.format, img.width, img.height, rowPitch, slicePitch);
    Image packed{img.width, img.height, img.format, rowPitch, slicePitch, p};
    detail::copyRows(img, packed);
    p += slicePitch;
  }
  return S_OK;
}

}  // namespace

HRESULT GetMetadataFromDDSMemory(const void* pSource, size_t size, DDS_FLAGS flags, TexMetadata& metadata) noexcept {
  Parsed p;
  HRESULT hr = parseHeader(static_cast<const uint8_t*>(pSource), size, flags, p);
  if (SUCCEEDED(hr)) metadata = p.meta;
  return hr;
}

HRESULT LoadFromDDSMemory(const void* pSource, size_t size, DDS_FLAGS flags, TexMetadata* metadata,
                          ScratchImage& image) noexcept {
  try {
    return loadDDS(static_cast<const uint8_t*>(pSource), size, flags, metadata, image);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT SaveToDDSMemory(const Image& image, DDS_FLAGS flags, Blob& blob) noexcept {
  TexMetadata m = detail::metadata2D(image.format, image.width, image.height);
  return SaveToDDSMemory(&image, 1, m, flags, blob);
}

HRESULT SaveToDDSMemory(const Image* images, size_t nimages, const TexMetadata& metadata, DDS_FLAGS flags,
                        Blob& blob) noexcept {
  blob.Release();
  try {
    HRESULT hr = saveDDS(images, nimages, metadata, flags, blob);
    if (FAILED(hr)) blob.Release();
    return hr;
  } catch (...) {
    blob.Release();
    return E_OUTOFMEMORY;
  }
}

HRESULT SaveToDDSFile(const Image& image, DDS_FLAGS flags, const wchar_t* szFile) noexcept {
  TexMetadata m = detail::metadata2D(image.format, image.width, image.height);
  return SaveToDDSFile(&image, 1, m, flags, szFile);
}

HRESULT SaveToDDSFile(const Image* images, size_t nimages, const TexMetadata& metadata, DDS_FLAGS flags,
                      const wchar_t* szFile) noexcept {
  if (szFile == nullptr) return E_INVALIDARG;
  Blob blob;
  HRESULT hr = SaveToDDSMemory(images, nimages, metadata, flags, blob);
  if (FAILED(hr)) return hr;
  return detail::writeWholeFile(szFile, blob.GetBufferPointer(), blob.GetBufferSize());
}

}  // namespace DirectX
