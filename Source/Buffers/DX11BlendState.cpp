/*
 * Turns a blend description of the render API into a Direct3D blend state and ties that state's
 * lifetime to the shared cache entry.
 */
#include "Buffers/DX11BlendState.h"

#include "Buffers/DX11StateCache.h"

namespace RenderAPI {

DX11BlendState::~DX11BlendState() {
    // The cache must drop its entry first, or a lookup could hand out an object that is being
    // destroyed.
    if (cache) cache->forget(this);
    if (state) state->Release();
}

D3D11_BLEND_DESC DX11BlendState::toDirect3D(const BlendStateDesc& desc) {
    D3D11_BLEND_DESC out = {};
    out.AlphaToCoverageEnable = desc.alphaToCoverage;
    out.IndependentBlendEnable = desc.independentBlend;
    for (int i = 0; i < 8; ++i) {
        const RenderTargetBlendDesc& from = desc.renderTarget[i];
        D3D11_RENDER_TARGET_BLEND_DESC& to = out.RenderTarget[i];
        to.BlendEnable = from.blendEnable;
        // The enum values are cast, not translated, so the API's blend enums must keep Direct3D's
        // numbering.
        to.BlendOp = static_cast<D3D11_BLEND_OP>(from.blendOp);
        to.SrcBlend = static_cast<D3D11_BLEND>(from.srcBlend);
        to.DestBlend = static_cast<D3D11_BLEND>(from.destBlend);
        to.BlendOpAlpha = static_cast<D3D11_BLEND_OP>(from.blendOpAlpha);
        to.SrcBlendAlpha = static_cast<D3D11_BLEND>(from.srcBlendAlpha);
        to.DestBlendAlpha = static_cast<D3D11_BLEND>(from.destBlendAlpha);
        // Bits above the four channels are dropped: 0xFF becomes 0x0F.
        to.RenderTargetWriteMask = static_cast<UINT8>(from.writeMask & 0x0F);
    }
    return out;
}

HRESULT DX11BlendState::createOn(ID3D11Device* device) {
    const D3D11_BLEND_DESC native = toDirect3D(desc);
    return device->CreateBlendState(&native, &state);
}

}  // namespace RenderAPI
