#include "Buffers/DX11RasterizerState.h"

#include "Buffers/DX11StateCache.h"

namespace RenderAPI {

DX11RasterizerState::~DX11RasterizerState() {
    if (cache) cache->forget(this);
    if (state) state->Release();
}

D3D11_RASTERIZER_DESC DX11RasterizerState::toDirect3D(const RasterizerStateDesc& desc) {
    D3D11_RASTERIZER_DESC out = {};
    out.FillMode = static_cast<D3D11_FILL_MODE>(desc.fillMode);
    out.CullMode = static_cast<D3D11_CULL_MODE>(desc.cullMode);
    out.FrontCounterClockwise = desc.frontCounterClockwise;
    out.DepthBias = desc.depthBias;
    out.DepthBiasClamp = desc.depthBiasClamp;
    out.SlopeScaledDepthBias = desc.slopeScaledDepthBias;
    out.DepthClipEnable = desc.depthClipEnable;
    out.ScissorEnable = desc.scissorEnable;
    out.MultisampleEnable = desc.multisampleEnable;
    out.AntialiasedLineEnable = desc.antialiasedLineEnable;
    return out;
}

HRESULT DX11RasterizerState::createOn(ID3D11Device* device) {
    const D3D11_RASTERIZER_DESC native = toDirect3D(desc);
    return device->CreateRasterizerState(&native, &state);
}

}  // namespace RenderAPI
