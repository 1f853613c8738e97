// The format table: size per pixel and the kind of every DXGI format, and the pitch maths that
// every reader, writer and texture call shares.
#include <limits>

#include "texlib_internal.h"

namespace DirectX {
namespace {

enum : uint8_t {
  kCompressed = 0x01,
  kPacked = 0x02,   // 4:2:2 pairs: two pixels per 32-bit element
  kVideo = 0x04,
  kPlanar = 0x08,   // separate planes: no single-pitch layout, not handled here
  kPalette = 0x10,
  kDepth = 0x20,
  kSrgb = 0x40,
  kTypeless = 0x80,
};

struct FormatRow {
  uint16_t bits;  // per pixel; BC formats: 4 or 8
  uint8_t flags;
  bool alpha;
  bool partialTypeless;  // typeless in part only (depth/stencil view formats)
};

// Indexed by format value; values beyond the table (and holes) have no row.
FormatRow row(DXGI_FORMAT f) noexcept {
  switch (f) {
    case DXGI_FORMAT_R32G32B32A32_TYPELESS: return {128, kTypeless, true, false};
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
    case DXGI_FORMAT_R32G32B32A32_UINT:
    case DXGI_FORMAT_R32G32B32A32_SINT: return {128, 0, true, false};
    case DXGI_FORMAT_R32G32B32_TYPELESS: return {96, kTypeless, false, false};
    case DXGI_FORMAT_R32G32B32_FLOAT:
    case DXGI_FORMAT_R32G32B32_UINT:
    case DXGI_FORMAT_R32G32B32_SINT: return {96, 0, false, false};
    case DXGI_FORMAT_R16G16B16A16_TYPELESS: return {64, kTypeless, true, false};
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R16G16B16A16_UNORM:
    case DXGI_FORMAT_R16G16B16A16_UINT:
    case DXGI_FORMAT_R16G16B16A16_SNORM:
    case DXGI_FORMAT_R16G16B16A16_SINT: return {64, 0, true, false};
    case DXGI_FORMAT_R32G32_TYPELESS: return {64, kTypeless, false, false};
    case DXGI_FORMAT_R32G32_FLOAT:
    case DXGI_FORMAT_R32G32_UINT:
    case DXGI_FORMAT_R32G32_SINT: return {64, 0, false, false};
    case DXGI_FORMAT_R32G8X24_TYPELESS: return {64, kTypeless, false, false};
    case DXGI_FORMAT_D32_FLOAT_S8X24_UINT: return {64, kDepth, false, false};
    case DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS:
    case DXGI_FORMAT_X32_TYPELESS_G8X24_UINT: return {64, kDepth, false, true};
    case DXGI_FORMAT_R10G10B10A2_TYPELESS: return {32, kTypeless, true, false};
    case DXGI_FORMAT_R10G10B10A2_UNORM:
    case DXGI_FORMAT_R10G10B10A2_UINT: return {32, 0, true, false};
    case DXGI_FORMAT_R11G11B10_FLOAT: return {32, 0, false, false};
    case DXGI_FORMAT_R8G8B8A8_TYPELESS: return {32, kTypeless, true, false};
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB: return {32, kSrgb, true, false};
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UINT:
    case DXGI_FORMAT_R8G8B8A8_SNORM:
    case DXGI_FORMAT_R8G8B8A8_SINT: return {32, 0, true, false};
    case DXGI_FORMAT_R16G16_TYPELESS: return {32, kTypeless, false, false};
    case DXGI_FORMAT_R16G16_FLOAT:
    case DXGI_FORMAT_R16G16_UNORM:
    case DXGI_FORMAT_R16G16_UINT:
    case DXGI_FORMAT_R16G16_SNORM:
    case DXGI_FORMAT_R16G16_SINT: return {32, 0, false, false};
    case DXGI_FORMAT_R32_TYPELESS: return {32, kTypeless, false, false};
    case DXGI_FORMAT_D32_FLOAT: return {32, kDepth, false, false};
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_R32_UINT:
    case DXGI_FORMAT_R32_SINT: return {32, 0, false, false};
    case DXGI_FORMAT_R24G8_TYPELESS: return {32, kTypeless, false, false};
    case DXGI_FORMAT_D24_UNORM_S8_UINT: return {32, kDepth, false, false};
    case DXGI_FORMAT_R24_UNORM_X8_TYPELESS:
    case DXGI_FORMAT_X24_TYPELESS_G8_UINT: return {32, kDepth, false, true};
    case DXGI_FORMAT_R8G8_TYPELESS: return {16, kTypeless, false, false};
    case DXGI_FORMAT_R8G8_UNORM:
    case DXGI_FORMAT_R8G8_UINT:
    case DXGI_FORMAT_R8G8_SNORM:
    case DXGI_FORMAT_R8G8_SINT: return {16, 0, false, false};
    case DXGI_FORMAT_R16_TYPELESS: return {16, kTypeless, false, false};
    case DXGI_FORMAT_D16_UNORM: return {16, kDepth, false, false};
    case DXGI_FORMAT_R16_FLOAT:
    case DXGI_FORMAT_R16_UNORM:
    case DXGI_FORMAT_R16_UINT:
    case DXGI_FORMAT_R16_SNORM:
    case DXGI_FORMAT_R16_SINT: return {16, 0, false, false};
    case DXGI_FORMAT_R8_TYPELESS: return {8, kTypeless, false, false};
    case DXGI_FORMAT_R8_UNORM:
    case DXGI_FORMAT_R8_UINT:
    case DXGI_FORMAT_R8_SNORM:
    case DXGI_FORMAT_R8_SINT: return {8, 0, false, false};
    case DXGI_FORMAT_A8_UNORM: return {8, 0, true, false};
    case DXGI_FORMAT_R1_UNORM: return {1, 0, false, false};
    case DXGI_FORMAT_R9G9B9E5_SHAREDEXP: return {32, 0, false, false};
    case DXGI_FORMAT_R8G8_B8G8_UNORM:
    case DXGI_FORMAT_G8R8_G8B8_UNORM: return {16, kPacked, false, false};
    case DXGI_FORMAT_BC1_TYPELESS: return {4, kCompressed | kTypeless, true, false};
    case DXGI_FORMAT_BC1_UNORM: return {4, kCompressed, true, false};
    case DXGI_FORMAT_BC1_UNORM_SRGB: return {4, kCompressed | kSrgb, true, false};
    case DXGI_FORMAT_BC2_TYPELESS:
    case DXGI_FORMAT_BC3_TYPELESS:
    case DXGI_FORMAT_BC7_TYPELESS: return {8, kCompressed | kTypeless, true, false};
    case DXGI_FORMAT_BC2_UNORM:
    case DXGI_FORMAT_BC3_UNORM:
    case DXGI_FORMAT_BC7_UNORM: return {8, kCompressed, true, false};
    case DXGI_FORMAT_BC2_UNORM_SRGB:
    case DXGI_FORMAT_BC3_UNORM_SRGB:
    case DXGI_FORMAT_BC7_UNORM_SRGB: return {8, kCompressed | kSrgb, true, false};
    case DXGI_FORMAT_BC4_TYPELESS: return {4, kCompressed | kTypeless, false, false};
    case DXGI_FORMAT_BC4_UNORM:
    case DXGI_FORMAT_BC4_SNORM: return {4, kCompressed, false, false};
    case DXGI_FORMAT_BC5_TYPELESS:
    case DXGI_FORMAT_BC6H_TYPELESS: return {8, kCompressed | kTypeless, false, false};
    case DXGI_FORMAT_BC5_UNORM:
    case DXGI_FORMAT_BC5_SNORM:
    case DXGI_FORMAT_BC6H_UF16:
    case DXGI_FORMAT_BC6H_SF16: return {8, kCompressed, false, false};
    case DXGI_FORMAT_B5G6R5_UNORM: return {16, 0, false, false};
    case DXGI_FORMAT_B5G5R5A1_UNORM: return {16, 0, true, false};
    case DXGI_FORMAT_B8G8R8A8_UNORM: return {32, 0, true, false};
    case DXGI_FORMAT_B8G8R8X8_UNORM: return {32, 0, false, false};
    case DXGI_FORMAT_R10G10B10_XR_BIAS_A2_UNORM: return {32, 0, true, false};
    case DXGI_FORMAT_B8G8R8A8_TYPELESS: return {32, kTypeless, true, false};
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB: return {32, kSrgb, true, false};
    case DXGI_FORMAT_B8G8R8X8_TYPELESS: return {32, kTypeless, false, false};
    case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB: return {32, kSrgb, false, false};
    case DXGI_FORMAT_AYUV: return {32, kVideo, true, false};
    case DXGI_FORMAT_Y410: return {32, kVideo, true, false};
    case DXGI_FORMAT_Y416: return {64, kVideo, true, false};
    case DXGI_FORMAT_NV12:
    case DXGI_FORMAT_420_OPAQUE:
    case DXGI_FORMAT_NV11: return {12, kVideo | kPlanar, false, false};
    case DXGI_FORMAT_P010:
    case DXGI_FORMAT_P016: return {24, kVideo | kPlanar, false, false};
    case DXGI_FORMAT_YUY2: return {16, kVideo | kPacked, false, false};
    case DXGI_FORMAT_Y210:
    case DXGI_FORMAT_Y216: return {32, kVideo | kPacked, false, false};
    case DXGI_FORMAT_AI44:
    case DXGI_FORMAT_IA44:
    case DXGI_FORMAT_P8: return {8, kVideo | kPalette, false, false};
    case DXGI_FORMAT_A8P8: return {16, kVideo | kPalette, true, false};
    case DXGI_FORMAT_B4G4R4A4_UNORM: return {16, 0, true, false};
    case DXGI_FORMAT_P208: return {16, kVideo | kPlanar, false, false};
    case DXGI_FORMAT_V208: return {16, kVideo | kPlanar, false, false};
    case DXGI_FORMAT_V408: return {24, kVideo | kPlanar, false, false};
    case detail::kFormatA4B4G4R4Unorm: return {16, 0, true, false};
    default: return {0, 0, false, false};
  }
}

}  // namespace

bool IsValid(DXGI_FORMAT fmt) noexcept { return row(fmt).bits != 0; }
bool IsCompressed(DXGI_FORMAT fmt) noexcept { return (row(fmt).flags & kCompressed) != 0; }
bool IsPacked(DXGI_FORMAT fmt) noexcept { return (row(fmt).flags & kPacked) != 0; }
bool IsVideo(DXGI_FORMAT fmt) noexcept { return (row(fmt).flags & kVideo) != 0; }
bool IsPlanar(DXGI_FORMAT fmt) noexcept { return (row(fmt).flags & kPlanar) != 0; }
bool IsPalettized(DXGI_FORMAT fmt) noexcept { return (row(fmt).flags & kPalette) != 0; }
bool IsDepthStencil(DXGI_FORMAT fmt) noexcept {
  return (row(fmt).flags & kDepth) != 0 || fmt == DXGI_FORMAT_R32G8X24_TYPELESS || fmt == DXGI_FORMAT_R24G8_TYPELESS;
}
bool IsSRGB(DXGI_FORMAT fmt) noexcept { return (row(fmt).flags & kSrgb) != 0; }
bool IsTypeless(DXGI_FORMAT fmt, bool partialTypeless) noexcept {
  FormatRow r = row(fmt);
  return (r.flags & kTypeless) != 0 || (partialTypeless && r.partialTypeless);
}
bool HasAlpha(DXGI_FORMAT fmt) noexcept { return row(fmt).alpha; }
size_t BitsPerPixel(DXGI_FORMAT fmt) noexcept { return row(fmt).bits; }

DXGI_FORMAT MakeSRGB(DXGI_FORMAT fmt) noexcept {
  switch (fmt) {
    case DXGI_FORMAT_R8G8B8A8_UNORM: return DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    case DXGI_FORMAT_BC1_UNORM: return DXGI_FORMAT_BC1_UNORM_SRGB;
    case DXGI_FORMAT_BC2_UNORM: return DXGI_FORMAT_BC2_UNORM_SRGB;
    case DXGI_FORMAT_BC3_UNORM: return DXGI_FORMAT_BC3_UNORM_SRGB;
    case DXGI_FORMAT_B8G8R8A8_UNORM: return DXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
    case DXGI_FORMAT_B8G8R8X8_UNORM: return DXGI_FORMAT_B8G8R8X8_UNORM_SRGB;
    case DXGI_FORMAT_BC7_UNORM: return DXGI_FORMAT_BC7_UNORM_SRGB;
    default: return fmt;
  }
}

DXGI_FORMAT MakeLinear(DXGI_FORMAT fmt) noexcept {
  switch (fmt) {
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB: return DXGI_FORMAT_R8G8B8A8_UNORM;
    case DXGI_FORMAT_BC1_UNORM_SRGB: return DXGI_FORMAT_BC1_UNORM;
    case DXGI_FORMAT_BC2_UNORM_SRGB: return DXGI_FORMAT_BC2_UNORM;
    case DXGI_FORMAT_BC3_UNORM_SRGB: return DXGI_FORMAT_BC3_UNORM;
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB: return DXGI_FORMAT_B8G8R8A8_UNORM;
    case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB: return DXGI_FORMAT_B8G8R8X8_UNORM;
    case DXGI_FORMAT_BC7_UNORM_SRGB: return DXGI_FORMAT_BC7_UNORM;
    default: return fmt;
  }
}

HRESULT ComputePitch(DXGI_FORMAT fmt, size_t width, size_t height, size_t& rowPitch, size_t& slicePitch,
                     CP_FLAGS flags) noexcept {
  FormatRow r = row(fmt);
  rowPitch = slicePitch = 0;
  if (r.bits == 0) return E_INVALIDARG;
  if (r.flags & kPlanar) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  // Sizes beyond 2^31 per side are never valid and keep every product below 2^64.
  constexpr uint64_t kSideLimit = uint64_t(1) << 31;
  if (width > kSideLimit || height > kSideLimit) return HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW);

  uint64_t pitch = 0;
  uint64_t rows = height;
  if (r.flags & kCompressed) {
    uint64_t blockBytes = r.bits == 4 ? 8 : 16;
    pitch = std::max<uint64_t>(1, (uint64_t(width) + 3) / 4) * blockBytes;
    rows = std::max<uint64_t>(1, (uint64_t(height) + 3) / 4);
  } else if (r.flags & kPacked) {
    pitch = ((uint64_t(width) + 1) >> 1) * (r.bits == 32 ? 8 : 4);
  } else {
    uint64_t bpp = r.bits;
    if (flags & CP_FLAGS_24BPP) bpp = 24;
    else if (flags & CP_FLAGS_16BPP) bpp = 16;
    else if (flags & CP_FLAGS_8BPP) bpp = 8;
    pitch = (uint64_t(width) * bpp + 7) / 8;
    uint64_t align = 1;
    if (flags & CP_FLAGS_PAGE4K) align = 4096;
    else if (flags & CP_FLAGS_ZMM) align = 64;
    else if (flags & CP_FLAGS_YMM) align = 32;
    else if (flags & CP_FLAGS_PARAGRAPH) align = 16;
    else if (flags & CP_FLAGS_LEGACY_DWORD) align = 4;
    pitch = (pitch + align - 1) / align * align;
  }
  uint64_t slice = pitch * rows;
  if (slice > std::numeric_limits<size_t>::max() / 2 || slice / (rows ? rows : 1) != pitch)
    return HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW);
  rowPitch = size_t(pitch);
  slicePitch = size_t(slice);
  return S_OK;
}

size_t ComputeScanlines(DXGI_FORMAT fmt, size_t height) noexcept {
  FormatRow r = row(fmt);
  if (r.bits == 0 || (r.flags & kPlanar)) return 0;
  if (r.flags & kCompressed) return std::max<size_t>(1, (height + 3) / 4);
  return height;
}

}  // namespace DirectX
