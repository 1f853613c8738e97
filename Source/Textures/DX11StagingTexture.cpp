#include "Textures/DX11StagingTexture.h"

#include "Textures/DX11TextureInternalImpl.h"

namespace RenderAPI {

DX11StagingTexture::DX11StagingTexture(const TextureDesc& desc, const D3D11_TEXTURE2D_DESC&, const char* module)
    : DX11Texture(desc, new DX11TextureInternalImpl(TEXTURE_STATE_READY), module) {}

}  // namespace RenderAPI
