#pragma once

// View descriptions made from texture descriptions, for creation from descriptions only. Each
// returns the new view (one reference for the caller) or null when the device refuses it; a
// combination without a view dimension asks the device for D3D11_*_DIMENSION_UNKNOWN, which it
// refuses. And what a texture resource itself says it is, for the checks of locks and copies.

#include <cstdint>

#include <d3d11.h>

#include "Common/Formats.h"
#include "RenderAPI/TextureDesc.h"

namespace RenderAPI {

inline constexpr std::uint32_t kAllMips = 0xFFFFFFFFu;

// firstMip kAllMips: from mip 0; mipCount kAllMips: every mip from firstMip (all of them when the
// description asks for the full chain). srvFormat, when set, replaces the format.
ID3D11ShaderResourceView* createTextureSRV(ID3D11Device* device, const TextureDesc& desc, ID3D11Resource* resource,
                                           std::uint32_t firstMip, std::uint32_t mipCount, FormatView kind);
// Mip 0 of the whole texture; uavFormat, when set, replaces the format.
ID3D11UnorderedAccessView* createTextureUAV(ID3D11Device* device, const TextureDesc& desc, ID3D11Resource* resource);
// Mip 0 of the whole texture, the plain view of the format.
ID3D11DepthStencilView* createTextureDSV(ID3D11Device* device, const TextureDesc& desc, ID3D11Resource* resource);

// What a texture resource is, read from the resource itself: a description may ask for the full
// mip chain with 0, a cube has 6 slices whatever its depth says, a sampled depth target has a
// typeless format. Not valid for a null resource or one that is no texture.
struct ResourceLayout {
    bool valid = false;
    bool volume = false;
    std::uint32_t width = 0, height = 0, depth = 1;
    std::uint32_t mipLevels = 1, arraySize = 1;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    std::uint32_t sampleCount = 1;
};
ResourceLayout layoutOf(ID3D11Resource* resource);

}  // namespace RenderAPI
