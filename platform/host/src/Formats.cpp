/*
 * Maps a pixel format value to a readable name by scanning a constant table from the top, with a
 * fixed fallback when no entry matches.
 */
#include "RenderAPI/Formats.h"

namespace render {

namespace {

struct FormatName {
    FMT_ENUM format;
    const char* name;
};

// Entries carry their own format value, so their order need not follow the enum. Should two
// enumerators share a value, the earlier entry's name is returned.
constexpr FormatName kFormatNames[] = {
    {FMT_UNKNOWN, "UNKNOWN"},
    {FMT_FLOAT4, "FLOAT4"},
    {FMT_R8G8B8A8, "R8G8B8A8"},
    {FMT_B5G5R5A1, "B5G5R5A1"},
    {FMT_A8, "A8"},
    {FMT_A8B8G8R8, "A8B8G8R8"},
    {FMT_X8B8G8R8, "X8B8G8R8"},
    {FMT_R10G10B10A2, "R10G10B10A2"},
    {FMT_R16G16B16A16, "R16G16B16A16"},
    {FMT_R8G8B8A8_SRGB, "R8G8B8A8_SRGB"},
    {FMT_R8G8, "R8G8"},
    {FMT_R8G8_TYPELESS, "R8G8_TYPELESS"},
    {FMT_R8G8_UINT, "R8G8_UINT"},
    {FMT_R8, "R8"},
    {FMT_R8_TYPELESS, "R8_TYPELESS"},
    {FMT_R8_UINT, "R8_UINT"},
    {FMT_R16_SINT, "R16_SINT"},
    {FMT_R16_UINT, "R16_UINT"},
    {FMT_R16, "R16"},
    {FMT_R32_UINT, "R32_UINT"},
    {FMT_R32_SINT, "R32_SINT"},
    {FMT_D32F, "D32F"},
    {FMT_D32F_LOCKABLE, "D32F_LOCKABLE"},
    {FMT_D24S8, "D24S8"},
    {FMT_D16, "D16"},
    {FMT_D32F_S8X24, "D32F_S8X24"},
    {FMT_R16F, "R16F"},
    {FMT_R16G16F, "R16G16F"},
    {FMT_R16G16B16A16F, "R16G16B16A16F"},
    {FMT_R32F, "R32F"},
    {FMT_R32G32F, "R32G32F"},
    {FMT_R32G32B32A32F, "R32G32B32A32F"},
    {FMT_R11G11B10F, "R11G11B10F"},
    {FMT_DXT1, "DXT1"},
    {FMT_DXT3, "DXT3"},
    {FMT_DXT5, "DXT5"},
    {FMT_DXT7, "DXT7"},
    {FMT_DXT9, "DXT9"},
    {FMT_BC7, "BC7"},
};

}  // namespace

const char* verbose(FMT_ENUM format) {
    for (const FormatName& entry : kFormatNames) {
        // The result points to a string literal, so it stays valid and must not be freed.
        if (entry.format == format) return entry.name;
    }
    // Same text as the FMT_UNKNOWN entry, so callers cannot tell an unlisted value from that
    // format.
    return "UNKNOWN";
}

}  // namespace render
