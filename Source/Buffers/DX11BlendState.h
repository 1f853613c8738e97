#pragma once

#include <d3d11.h>

#include "Buffers/DX11StateObject.h"

namespace RenderAPI {

// A shared blend state: one per distinct BlendStateDesc while it lives.
class DX11BlendState final : public DX11StateObject<IBlendState, BlendStateDesc, ID3D11BlendState> {
public:
    static constexpr const char* kKindName = "blend state";

    using DX11StateObject::DX11StateObject;
    // Leaves the cache's list, then releases the Direct3D state.
    ~DX11BlendState() override;

    // The Direct3D description: every target's record in Direct3D order, the write mask cut to
    // its four channel bits.
    static D3D11_BLEND_DESC toDirect3D(const BlendStateDesc& desc);
    // Creates `state` on `device` from `desc`.
    HRESULT createOn(ID3D11Device* device);
};

}  // namespace RenderAPI
