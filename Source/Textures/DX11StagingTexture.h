#pragma once

// The object made for a 2D description of usage 7: a texture made in memory over a default-usage
// resource, kept in the texture manager's staging set until a garbage collection after its last
// release.

#include <d3d11.h>

#include "Textures/DX11Texture.h"

namespace RenderAPI {

class DX11StagingTexture : public DX11Texture {
public:
    // `d3dDesc` describes the resource creation made; nothing the object does needs it.
    DX11StagingTexture(const TextureDesc& desc, const D3D11_TEXTURE2D_DESC& d3dDesc, const char* module);

    void touch() override {}
    void setUsed(std::uint32_t) override {}
};

}  // namespace RenderAPI
