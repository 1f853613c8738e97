#include "Buffers/DX11DepthStencilState.h"

#include "Buffers/DX11StateCache.h"

namespace RenderAPI {

namespace {

// The host's face record keeps the function first; Direct3D's keeps it last.
D3D11_DEPTH_STENCILOP_DESC toDirect3D(const StencilFaceDesc& face) {
    D3D11_DEPTH_STENCILOP_DESC out = {};
    out.StencilFailOp = static_cast<D3D11_STENCIL_OP>(face.stencilFailOp);
    out.StencilDepthFailOp = static_cast<D3D11_STENCIL_OP>(face.stencilDepthFailOp);
    out.StencilPassOp = static_cast<D3D11_STENCIL_OP>(face.stencilPassOp);
    out.StencilFunc = static_cast<D3D11_COMPARISON_FUNC>(face.stencilFunc);
    return out;
}

}  // namespace

DX11DepthStencilState::~DX11DepthStencilState() {
    if (cache) cache->forget(this);
    if (state) state->Release();
}

D3D11_DEPTH_STENCIL_DESC DX11DepthStencilState::toDirect3D(const DepthStencilStateDesc& desc) {
    D3D11_DEPTH_STENCIL_DESC out = {};
    out.DepthEnable = desc.depthEnable;
    out.DepthWriteMask = desc.depthWriteEnable ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    out.DepthFunc = static_cast<D3D11_COMPARISON_FUNC>(desc.depthFunc);
    out.StencilEnable = (desc.frontFace.stencilEnable || desc.backFace.stencilEnable) ? TRUE : FALSE;
    out.StencilReadMask = desc.stencilReadMask;
    out.StencilWriteMask = desc.stencilWriteMask;
    out.FrontFace = RenderAPI::toDirect3D(desc.frontFace);
    out.BackFace = desc.backFace.stencilEnable ? RenderAPI::toDirect3D(desc.backFace) : out.FrontFace;
    return out;
}

HRESULT DX11DepthStencilState::createOn(ID3D11Device* device) {
    const D3D11_DEPTH_STENCIL_DESC native = toDirect3D(desc);
    return device->CreateDepthStencilState(&native, &state);
}

}  // namespace RenderAPI
