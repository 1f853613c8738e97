// Texel conversion for the context's byte operations: clears, resolves and mip generation.
// Each convertible format is described as channels (component, bit offset, width, numeric
// kind) inside one element of at most 16 bytes, so one table serves every operation.
//
// Conversions follow the runtime's rules: float to UNORM/SNORM clamps and rounds to nearest,
// float to sRGB applies the sRGB curve to R, G and B (alpha stays linear), float to half and
// to the 11/10-bit floats rounds to nearest even (negative values become 0 for the unsigned
// small floats), float to UINT/SINT clamps and rounds toward zero. Block-compressed, packed
// 4:2:2, shared-exponent and video formats are not convertible (`layout` answers nullptr).
#pragma once
#include <cstddef>
#include <cstdint>

#include <dxgiformat.h>

namespace d3d11::texel {

enum class Kind : std::uint8_t { Float, Unorm, Srgb, Snorm, Uint, Sint };

struct Channel {
  std::uint8_t component;  // 0..3 = R, G, B, A
  std::uint8_t offset;     // bit offset inside the element (never straddles a 32-bit word)
  std::uint8_t bits;       // 32/16 for floats; 11 or 10 for the unsigned small floats
  Kind kind;
};

struct Layout {
  DXGI_FORMAT format;
  std::uint8_t bytes;  // element size
  std::uint8_t count;  // channels used
  Channel channels[4];
};

// The channel layout of a format, or nullptr when the format is not convertible.
const Layout* layout(DXGI_FORMAT format);

// True when every channel is FLOAT, UNORM, sRGB or SNORM (clearable with floats, filterable).
bool isFloatLike(DXGI_FORMAT format);

// Element bytes -> RGBA (missing colour channels read 0, missing alpha 1; sRGB is returned linear).
bool decode(DXGI_FORMAT format, const std::uint8_t* element, float rgba[4]);
// RGBA -> element bytes (all `layout(format)->bytes` written; unused bits are 0).
bool encode(DXGI_FORMAT format, const float rgba[4], std::uint8_t* element);
// The low `bits` bits of values[component] into each channel, no conversion (UAV uint clears).
bool encodeBits(DXGI_FORMAT format, const std::uint32_t values[4], std::uint8_t* element);
// Writes the depth part, the stencil part or both of one depth-stencil element in place.
// Depth formats: D32_FLOAT, D16_UNORM, D24_UNORM_S8_UINT, D32_FLOAT_S8X24_UINT.
bool writeDepthStencil(DXGI_FORMAT format, std::uint8_t* element, bool writeDepth, float depth,
                       bool writeStencil, std::uint8_t stencil);

// Whole runs of elements, for the byte operations that convert many texels of one format: the
// layout is looked up once by the caller, and 8-bit UNORM/sRGB channels convert through tables.
// Results are bit for bit those of decode/encode.
void decodeRow(const Layout& layout, const std::uint8_t* elements, unsigned count, float* rgba);
void encodeRow(const Layout& layout, const float* rgba, unsigned count, std::uint8_t* elements);
// Whether every byte of the element is an 8-bit UNORM channel (R8, R8G8, R8G8B8A8, B8G8R8A8,
// A8): averages of such texels are taken on the bytes themselves, rounding half up.
bool isUnormBytes(const Layout& layout);
// out[i] = (sum of rows[r][i] over `count` rows + count / 2) / count for `bytes` bytes: the
// rounded mean of bytes, eight at a time in 16-bit lanes (count at most 256).
void averageBytes(const std::uint8_t* const* rows, unsigned count, std::size_t bytes, std::uint8_t* out);
// Means of boxes two texels wide on four-byte formats whose bytes are 8-bit sRGB or UNORM
// channels or unused (the sRGB RGBA/BGRA/BGRX formats, BGRX UNORM): out texel x is the mean of
// texels 2x and 2x + 1 of `rowCount` rows (1, 2 or 4), bit for bit what decoding every texel,
// summing the floats in row order (texel 2x, then 2x + 1, row by row), dividing by the count
// and encoding gives. Unused bytes are written 0.
bool isByteBoxLayout(const Layout& layout);
void boxMeanRow8(const Layout& layout, const std::uint8_t* const* rows, unsigned rowCount, unsigned count,
                 std::uint8_t* out);
// Byte kernels with a wide road (sRGB box means) take it where the processor runs it (AVX-512
// with byte permutes and dot products) unless it is turned off; both roads give the same bytes.
// Tests turn it off to check the baseline road on such processors.
bool wideKernelsAvailable();
void setWideKernelsEnabled(bool enabled);
namespace wide {
struct SrgbMeanTables;
}
// The tables of the wide road's sRGB means (tests read its codes of whole means through them).
const wide::SrgbMeanTables& wideSrgbMeanTables();
// The bits writeDepthStencil sets in one element, as per-32-bit-word masks and values (two
// words, the second used by 8-byte formats): element = (element & ~mask) | value.
bool depthStencilBits(DXGI_FORMAT format, bool writeDepth, float depth, bool writeStencil, std::uint8_t stencil,
                      std::uint32_t mask[2], std::uint32_t value[2]);

// Scalar conversions, exposed for tests.
std::uint16_t floatToHalf(float value);
float halfToFloat(std::uint16_t bits);
float srgbToLinear(float value);
float linearToSrgb(float value);

}  // namespace d3d11::texel
