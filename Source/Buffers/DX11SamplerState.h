#pragma once

#include <d3d11.h>

#include "Buffers/DX11StateObject.h"

namespace RenderAPI {

// A shared sampler state: one per distinct SamplerStateDesc while it lives.
class DX11SamplerState final : public DX11StateObject<ISamplerState, SamplerStateDesc, ID3D11SamplerState> {
public:
    static constexpr const char* kKindName = "sampler state";

    using DX11StateObject::DX11StateObject;
    // Leaves the cache's list, then releases the Direct3D state.
    ~DX11SamplerState() override;

    // The Direct3D description: the host's filter code through the filter table (the comparison
    // filters unless the comparison function is NEVER), the anisotropy clamped to 1..16.
    static D3D11_SAMPLER_DESC toDirect3D(const SamplerStateDesc& desc);
    // Creates `state` on `device` from `desc`.
    HRESULT createOn(ID3D11Device* device);
};

}  // namespace RenderAPI
