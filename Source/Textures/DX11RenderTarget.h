#pragma once

// A texture that can be drawn into: a colour target, a depth-stencil target, or both views of the
// swap chain's back buffer. It owns one reference to every view and resource stored in it,
// including the texture's bindSrv. Ready from the start; it never loads, evicts or restores.

#include <vector>

#include <d3d11.h>

#include "Textures/DX11Texture.h"

namespace RenderAPI {

class DX11RenderTarget : public DX11Texture {
public:
    // An in-memory implementation in state 3; every target field empty (creation fills them).
    DX11RenderTarget(const TextureDesc& desc, const char* module);
    // Over an existing resource (the back buffer): adds one reference to each non-null object
    // given; module "MORVANE".
    DX11RenderTarget(const TextureDesc& desc, ID3D11Resource* resource, ID3D11ShaderResourceView* srv,
                     ID3D11RenderTargetView* rtv);
    ~DX11RenderTarget() override;

    void waitLoaded() override {}
    void touch() override {}
    void setUsed(std::uint32_t) override {}

    // ---- fields, in this order ---------------------------------------------------------------------
    ID3D11Texture2D* resolveTexture = nullptr;  // single-sample copy of a multisampled target
    ID3D11RenderTargetView* rtv = nullptr;
    ID3D11DepthStencilView* dsv = nullptr;
    std::vector<ID3D11View*> sliceViews;  // per array slice: render-target or depth-stencil views
    std::vector<ID3D11ShaderResourceView*> sliceSrvs;
    std::vector<ID3D11ShaderResourceView*> mipSrvs;
    std::vector<ID3D11UnorderedAccessView*> mipUavs;
};

}  // namespace RenderAPI
