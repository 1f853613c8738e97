// Pixel and element formats and multisample modes in the host's own numbering.
#pragma once

#include <cstdint>

#include "RenderAPI/HostConfig.h"

namespace render {

// Four characters packed in memory order, little-endian: fourCC('D','X','T','1') == 0x31545844.
constexpr std::uint32_t fourCC(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24);
}

// A 32-bit host format code. Most codes are Direct3D 9 format numbers of the same layout,
// block-compressed formats are FourCC codes; 0 means no format. The enumerators name the layout
// the renderer gives each code; any other 32-bit value may travel in a FMT_ENUM as well.
enum FMT_ENUM : std::uint32_t {
    FMT_UNKNOWN = 0,
    FMT_FLOAT4 = 3,  // four 32-bit floats (vertex and buffer elements)
    FMT_R8G8B8A8 = 21,
    FMT_B5G5R5A1 = 25,
    FMT_A8 = 28,
    FMT_A8B8G8R8 = 32,
    FMT_X8B8G8R8 = 33,
    FMT_R10G10B10A2 = 35,
    FMT_R16G16B16A16 = 36,
    FMT_R8G8B8A8_SRGB = 37,
    FMT_R8G8 = 47,
    FMT_R8G8_TYPELESS = 48,
    FMT_R8G8_UINT = 49,
    FMT_R8 = 50,
    FMT_R8_TYPELESS = 51,
    FMT_R8_UINT = 52,
    FMT_R16_SINT = 60,
    FMT_R16_UINT = 61,
    FMT_R16 = 62,
    FMT_R32_UINT = 68,
    FMT_R32_SINT = 69,
    FMT_D32F = 70,
    FMT_D32F_LOCKABLE = 71,
    FMT_D24S8 = 75,
    FMT_D16 = 80,
    FMT_D32F_S8X24 = 84,
    FMT_R16F = 111,
    FMT_R16G16F = 112,
    FMT_R16G16B16A16F = 113,
    FMT_R32F = 114,
    FMT_R32G32F = 115,
    FMT_R32G32B32A32F = 116,
    FMT_R11G11B10F = 117,
    FMT_DXT1 = fourCC('D', 'X', 'T', '1'),  // BC1
    FMT_DXT3 = fourCC('D', 'X', 'T', '3'),  // BC2
    FMT_DXT5 = fourCC('D', 'X', 'T', '5'),  // BC3
    FMT_DXT7 = fourCC('D', 'X', 'T', '7'),  // BC4
    FMT_DXT9 = fourCC('D', 'X', 'T', '9'),  // BC5
    FMT_BC7 = fourCC('D', 'X', 'T', ';'),   // BC7 images as decoded from files
};
static_assert(sizeof(FMT_ENUM) == 4);
static_assert(FMT_DXT1 == 0x31545844u && FMT_BC7 == 0x3b545844u);

// Multisample mode of the swap chain and of render targets. Sample counts by mode: 1, 2, 4, 8, 16,
// 8, 16; modes 5 and 6 allow the higher quality levels of the driver.
enum MSAA_ENUM : std::uint32_t {
    MSAA_NONE = 0,
    MSAA_2X = 1,
    MSAA_4X = 2,
    MSAA_8X = 3,
    MSAA_16X = 4,
    MSAA_8X_QUALITY = 5,
    MSAA_16X_QUALITY = 6,
};
static_assert(sizeof(MSAA_ENUM) == 4);

// A readable name of a format for reports and messages ("R8G8B8A8", "DXT1", ...); a code without
// a name gives "UNKNOWN". The text is static and safe to use from any thread.
RENDERAPI_HOST_API const char* verbose(FMT_ENUM format);

}  // namespace render
