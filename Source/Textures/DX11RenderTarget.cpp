#include "Textures/DX11RenderTarget.h"

#include "Textures/DX11TextureInternalImpl.h"

namespace RenderAPI {
namespace {

template <class T>
void releaseAll(std::vector<T*>& views) {
    for (T* view : views) {
        if (view) view->Release();
    }
    views.clear();
    views.shrink_to_fit();
}

template <class T>
T* withReference(T* object) {
    if (object) object->AddRef();
    return object;
}

}  // namespace

DX11RenderTarget::DX11RenderTarget(const TextureDesc& desc, const char* module)
    : DX11Texture(desc, new DX11TextureInternalImpl(TEXTURE_STATE_READY), module) {}

DX11RenderTarget::DX11RenderTarget(const TextureDesc& desc, ID3D11Resource* backResource,
                                   ID3D11ShaderResourceView* view, ID3D11RenderTargetView* targetView)
    : DX11Texture(desc, new DX11TextureInternalImpl(TEXTURE_STATE_READY), "MORVANE") {
    rtv = withReference(targetView);
    resource = withReference(backResource);
    srv = withReference(view);
}

DX11RenderTarget::~DX11RenderTarget() {
    if (rtv) rtv->Release();
    if (dsv) dsv->Release();
    if (resolveTexture) resolveTexture->Release();
    if (bindSrv) bindSrv->Release();
    rtv = nullptr;
    dsv = nullptr;
    resolveTexture = nullptr;
    bindSrv = nullptr;
    releaseAll(sliceViews);
    releaseAll(sliceSrvs);
    releaseAll(mipSrvs);
    releaseAll(mipUavs);
}

}  // namespace RenderAPI
