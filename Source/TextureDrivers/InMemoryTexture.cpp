#include "TextureDrivers/InMemoryTexture.h"

#include "Common/Log.h"
#include "Renderer/DX11Renderer.h"
#include "TextureDrivers/ComHeld.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureInternalImpl.h"

namespace RenderAPI {

bool publishInMemoryTexture(DX11Renderer* owner, DX11Texture* texture, const char* name,
                            const InMemoryTextureSpec& spec) {
    ID3D11Device* device = owner ? owner->getDevice() : nullptr;
    ComHeld<ID3D11Texture2D> resource;
    if (!device || FAILED(device->CreateTexture2D(&spec.texture, spec.initialData, &resource.p)) || !resource.p) {
        logMessage(kLogChannel, kLogFailure, "Can't create texture for %s.", name);
        return false;
    }
    ComHeld<ID3D11ShaderResourceView> view;
    if (FAILED(device->CreateShaderResourceView(resource.p, &spec.view, &view.p)) || !view.p) {
        logMessage(kLogChannel, kLogFailure, "Failed to create shader resource view for %s.", name);
        return false;
    }
    texture->setResource(spec.desc, resource.release(), view.release());
    // The destructor takes off exactly what is added here.
    texture->countMemory(&owner->getStatistics(), computeTextureMemorySize(texture->desc, nullptr));
    auto* impl = new DX11TextureInternalImpl(TEXTURE_STATE_READY);
    impl->refusesLock = true;
    // The state is the load's last word: from here on the host may release the texture.
    texture->setInternal(impl);
    return true;
}

}  // namespace RenderAPI
