#pragma once

// What the built-in colour driver and the cursor driver share: a 2D texture made in memory from
// pixels of their own, with one view, handed to a DX11Texture as a ready texture that counts its
// bytes and refuses CPU locks (its resource is immutable or dynamic, which a lock cannot update).

#include <d3d11.h>

#include "RenderAPI/TextureDesc.h"

namespace RenderAPI {

class DX11Renderer;
class DX11Texture;

struct InMemoryTextureSpec {
    D3D11_TEXTURE2D_DESC texture{};
    const D3D11_SUBRESOURCE_DATA* initialData = nullptr;  // one entry per subresource
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    TextureDesc desc;  // what the texture reports; its name is not used
};

// Creates the texture and its view on the owner's device; on failure logs "Can't create texture
// for %s." or "Failed to create shader resource view for %s." (name) and answers false with the
// texture untouched. On success the texture receives resource, view and description, its bytes
// are counted in TEXTURES_MEMORY, and last a ready implementation is published: a thread that
// sees the ready state finds everything else in place.
bool publishInMemoryTexture(DX11Renderer* owner, DX11Texture* texture, const char* name,
                            const InMemoryTextureSpec& spec);

}  // namespace RenderAPI
