#include "Buffers/DX11SamplerState.h"

#include <algorithm>

#include "Buffers/DX11StateCache.h"

namespace RenderAPI {

namespace {

// The host's filter codes: 0 anisotropic (linear when the anisotropy is 1), 1 linear, 2 linear
// with point mips, 3 point; any other code is point filtering, never a comparison.
D3D11_FILTER filterOf(std::uint32_t filter, bool comparison, UINT anisotropy) {
    switch (filter) {
        case 0:
            if (anisotropy == 1) {
                return comparison ? D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR : D3D11_FILTER_MIN_MAG_MIP_LINEAR;
            }
            return comparison ? D3D11_FILTER_COMPARISON_ANISOTROPIC : D3D11_FILTER_ANISOTROPIC;
        case 1:
            return comparison ? D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR : D3D11_FILTER_MIN_MAG_MIP_LINEAR;
        case 2:
            return comparison ? D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT : D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT;
        case 3:
            return comparison ? D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT : D3D11_FILTER_MIN_MAG_MIP_POINT;
        default:
            return D3D11_FILTER_MIN_MAG_MIP_POINT;
    }
}

}  // namespace

DX11SamplerState::~DX11SamplerState() {
    if (cache) cache->forget(this);
    if (state) state->Release();
}

D3D11_SAMPLER_DESC DX11SamplerState::toDirect3D(const SamplerStateDesc& desc) {
    D3D11_SAMPLER_DESC out = {};
    out.MaxAnisotropy = std::clamp<std::uint32_t>(desc.maxAnisotropy, 1, D3D11_MAX_MAXANISOTROPY);
    out.Filter = filterOf(desc.filter, desc.comparisonFunc != static_cast<std::uint32_t>(D3D11_COMPARISON_NEVER), out.MaxAnisotropy);
    out.AddressU = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(desc.addressU);
    out.AddressV = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(desc.addressV);
    out.AddressW = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(desc.addressW);
    out.MipLODBias = desc.mipLodBias;
    out.ComparisonFunc = static_cast<D3D11_COMPARISON_FUNC>(desc.comparisonFunc);
    for (int i = 0; i < 4; ++i) out.BorderColor[i] = desc.borderColor[i];
    out.MinLOD = desc.minLod;
    out.MaxLOD = desc.maxLod;
    return out;
}

HRESULT DX11SamplerState::createOn(ID3D11Device* device) {
    const D3D11_SAMPLER_DESC native = toDirect3D(desc);
    return device->CreateSamplerState(&native, &state);
}

}  // namespace RenderAPI
