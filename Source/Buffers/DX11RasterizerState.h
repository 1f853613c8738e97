#pragma once

#include <d3d11.h>

#include "Buffers/DX11StateObject.h"

namespace RenderAPI {

// A shared rasterizer state: one per distinct RasterizerStateDesc while it lives.
class DX11RasterizerState final
    : public DX11StateObject<IRasterizerState, RasterizerStateDesc, ID3D11RasterizerState> {
public:
    static constexpr const char* kKindName = "rasterizer state";

    using DX11StateObject::DX11StateObject;
    // Leaves the cache's list, then releases the Direct3D state.
    ~DX11RasterizerState() override;

    // The Direct3D description, field for field (byte flags as their byte value).
    static D3D11_RASTERIZER_DESC toDirect3D(const RasterizerStateDesc& desc);
    // Creates `state` on `device` from `desc`.
    HRESULT createOn(ID3D11Device* device);
};

}  // namespace RenderAPI
