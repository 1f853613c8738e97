// The device's format table: element sizes, block compression, typeless families, depth and
// stencil, and the support bits CheckFormatSupport reports; plus the memory layout of a
// subresource exactly as this device stores it (rows packed tight, block rows for BC formats).
#pragma once
#include <cstddef>
#include <cstdint>
#include <d3d11.h>

namespace d3d11::format {

// Numeric interpretation of a format's channels.
enum class Class : std::uint8_t { Unknown, Typeless, Float, Unorm, UnormSrgb, Snorm, Uint, Sint, Depth, Other };

// FormatInfo::flags
inline constexpr std::uint8_t kBlockCompressed = 0x01;  // 4x4 blocks of blockBytes
inline constexpr std::uint8_t kTypeless = 0x02;         // the typeless head of a family
inline constexpr std::uint8_t kDepth = 0x04;            // a depth (DSV) format
inline constexpr std::uint8_t kStencil = 0x08;          // has a stencil plane
inline constexpr std::uint8_t kSrgb = 0x10;
inline constexpr std::uint8_t kPacked = 0x20;           // two texels share one 32-bit element (4:2:2)
inline constexpr std::uint8_t kVideo = 0x40;            // planar/video/palette: not creatable here

struct FormatInfo {
  DXGI_FORMAT format;
  std::uint16_t bitsPerElement;  // per texel; BC formats: average bits per texel (4 or 8)
  std::uint8_t blockBytes;       // BC formats: bytes per 4x4 block (8 for BC1/BC4, else 16); 0 otherwise
  std::uint8_t blockWidth;       // texels per element horizontally: 4 (BC), 2 (packed 4:2:2), 1
  DXGI_FORMAT family;            // typeless head of the family, DXGI_FORMAT_UNKNOWN if none
  Class cls;
  std::uint8_t flags;
  std::uint32_t support;         // D3D11_FORMAT_SUPPORT bits at feature level 11_0
};

// The row for a format; an all-zero row (support 0) for values the table does not know.
const FormatInfo& info(DXGI_FORMAT format);

inline bool isKnown(DXGI_FORMAT f) { return info(f).format == f && f != DXGI_FORMAT_UNKNOWN; }
inline bool isBlockCompressed(DXGI_FORMAT f) { return (info(f).flags & kBlockCompressed) != 0; }
inline bool isTypeless(DXGI_FORMAT f) { return (info(f).flags & kTypeless) != 0; }
inline bool isDepth(DXGI_FORMAT f) { return (info(f).flags & kDepth) != 0; }
inline bool hasStencil(DXGI_FORMAT f) { return (info(f).flags & kStencil) != 0; }
inline bool isSrgb(DXGI_FORMAT f) { return (info(f).flags & kSrgb) != 0; }
inline std::uint32_t support(DXGI_FORMAT f) { return info(f).support; }
// The support bits a device of feature `level` reports: one table of format x feature level
// (format_info.cpp holds the rules that make the columns below 11_0).
std::uint32_t supportAt(DXGI_FORMAT f, D3D_FEATURE_LEVEL level);
// The union of supportAt over the format's typeless family (the format's own bits when it
// belongs to none).
std::uint32_t familySupportAt(DXGI_FORMAT f, D3D_FEATURE_LEVEL level);
inline bool supports(DXGI_FORMAT f, std::uint32_t bits) { return (info(f).support & bits) == bits; }
// Bytes per element (texel, or 4x4 block for BC, or texel pair for packed formats); 0 if unknown.
std::uint32_t bytesPerElement(DXGI_FORMAT f);

// The typeless family head, or the format itself when it belongs to no family.
DXGI_FORMAT familyOf(DXGI_FORMAT f);
// A view of format `view` may be made on a resource of format `resource`: the same format, or
// the resource is typeless and the view is a typed member of its family.
bool viewFormatCompatible(DXGI_FORMAT resource, DXGI_FORMAT view);
// The format a NULL view description takes on a resource (the resource's own format;
// DXGI_FORMAT_UNKNOWN if the resource is typeless, which the runtime refuses).
DXGI_FORMAT defaultViewFormat(DXGI_FORMAT resource);

// Size of mip level `level` along one axis: max(1, dim >> level).
inline std::uint32_t mipDimension(std::uint32_t dim, std::uint32_t level) {
  return level >= 32 ? 1u : ((dim >> level) == 0 ? 1u : (dim >> level));
}
// Number of levels of a full chain for the largest of the dimensions (1 + floor(log2 max)).
std::uint32_t fullMipCount(std::uint32_t width, std::uint32_t height = 1, std::uint32_t depth = 1);

// Bytes in one row of elements (one block row for BC formats).
std::uint32_t rowPitch(DXGI_FORMAT f, std::uint32_t width);
// Number of element rows: ceil(height / 4) for BC formats, height otherwise.
std::uint32_t rowCount(DXGI_FORMAT f, std::uint32_t height);
// Bytes in one 2D slice.
std::uint64_t depthPitch(DXGI_FORMAT f, std::uint32_t width, std::uint32_t height);
// Bytes of a subresource of the given size.
std::uint64_t subresourceSize(DXGI_FORMAT f, std::uint32_t width, std::uint32_t height, std::uint32_t depth);

// Where one subresource lives inside a resource's storage.
struct SubresourceLayout {
  std::uint32_t width, height, depth;  // texel size of this mip
  std::uint32_t rowPitch;              // bytes per element row
  std::uint32_t rowCount;              // element rows per slice
  std::uint64_t depthPitch;            // bytes per slice
  std::uint64_t size;                  // bytes of the subresource (all samples)
  std::uint64_t offset;                // from the start of the resource's storage
};

// Layout of subresource `index` (index = mip + arraySlice * mipLevels) of a texture; sample
// counts above 1 store every sample (size multiplied by the count). Returns false for an index
// out of range or an unknown format.
bool subresourceLayout(DXGI_FORMAT f, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                       std::uint32_t mipLevels, std::uint32_t arraySize, std::uint32_t sampleCount,
                       std::uint32_t index, SubresourceLayout* out);
// Total storage of a texture: the sum of all its subresources.
std::uint64_t textureSize(DXGI_FORMAT f, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                          std::uint32_t mipLevels, std::uint32_t arraySize, std::uint32_t sampleCount);

}  // namespace d3d11::format
