#pragma once

// The parameters a texture load passes to the drivers.

#include <cstdint>

namespace RenderAPI {

struct TextureLoadParams {
    std::uint32_t skipMips = 0;  // top mip levels to drop when a file texture is created
    std::uint32_t minSize = 2;   // smallest width and height a kept top level must have
    bool isExplicit = false;     // the host gave the values; a reload with new defaults keeps them

    // What a load with the explicit parameter value v uses.
    static TextureLoadParams explicitValue(std::uint32_t v) { return TextureLoadParams{v, 1, true}; }

    bool operator==(const TextureLoadParams&) const = default;
};

// The parameter value of loadTexture that selects the manager's defaults.
inline constexpr std::uint32_t kDefaultLoadParam = 0xFFFFFFFFu;

}  // namespace RenderAPI
