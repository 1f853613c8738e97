// Description of a texture or render target.
#pragma once

#include <cstdint>

#include "RenderAPI/Formats.h"
#include "ko/string.h"

namespace RenderAPI {

// Flag bits of TextureDesc::flags. A description with any of the first three is a render target.
enum TextureFlags : std::uint32_t {
    TEXTURE_FLAG_COLOR_TARGET = 0x1,
    TEXTURE_FLAG_DEPTH_TARGET = 0x2,
    TEXTURE_FLAG_DEPTH_TARGET_SAMPLED = 0x4,
    TEXTURE_FLAG_RESOLVE_COPY = 0x8,
    TEXTURE_FLAG_GENERATE_MIPS = 0x10,
    TEXTURE_FLAG_VIEWS_PER_SLICE = 0x20,
    TEXTURE_FLAG_VIEWS_PER_MIP = 0x40,
};

// Values of TextureDesc::type.
enum TextureType : std::uint32_t {
    TEXTURE_TYPE_1D = 0,
    TEXTURE_TYPE_2D = 1,
    TEXTURE_TYPE_3D = 2,
    TEXTURE_TYPE_2D_ARRAY = 3,
    TEXTURE_TYPE_CUBE = 4,
};

// The host passes arrays of these records, so field order and widths are fixed: the name, then
// eleven 32-bit fields.
struct TextureDesc {
    ko::basic_string<char> name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 1;      // volume depth, array slices, or per-slice views of a cube
    std::uint32_t mipLevels = 1;  // 0 asks for the full chain
    render::FMT_ENUM format = render::FMT_R8G8B8A8;
    render::FMT_ENUM srvFormat = render::FMT_UNKNOWN;  // 0: derived from format
    render::FMT_ENUM uavFormat = render::FMT_UNKNOWN;  // 0: derived from format
    std::uint32_t usage = 0;                             // 0-8
    std::uint32_t type = TEXTURE_TYPE_2D;                // TextureType
    std::uint32_t flags = 0;                             // TextureFlags
    render::MSAA_ENUM msaa = render::MSAA_NONE;

    // "" name, 0 x 0, depth 1, one mip, format 21, no view overrides, usage 0, type 2D, no flags,
    // no multisampling.
    TextureDesc() = default;

    // The view-format overrides start at 0. A null name is taken as "".
    TextureDesc(const char* textureName, std::uint32_t w, std::uint32_t h, std::uint32_t d, std::uint32_t mips,
                render::FMT_ENUM pixelFormat, std::uint32_t textureUsage, std::uint32_t textureType,
                std::uint32_t textureFlags, render::MSAA_ENUM samples)
        : name(textureName ? textureName : ""), width(w), height(h), depth(d), mipLevels(mips), format(pixelFormat),
          usage(textureUsage), type(textureType), flags(textureFlags), msaa(samples) {}

    TextureDesc(const TextureDesc&) = default;
    TextureDesc& operator=(const TextureDesc&) = default;
    TextureDesc(TextureDesc&&) noexcept = default;
    TextureDesc& operator=(TextureDesc&&) noexcept = default;
};

}  // namespace RenderAPI
