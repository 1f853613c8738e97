#pragma once

#include <d3d11.h>

#include "Buffers/DX11StateObject.h"

namespace RenderAPI {

// A shared depth-stencil state: one per distinct DepthStencilStateDesc while it lives.
class DX11DepthStencilState final
    : public DX11StateObject<IDepthStencilState, DepthStencilStateDesc, ID3D11DepthStencilState> {
public:
    static constexpr const char* kKindName = "depth-stencil state";

    using DX11StateObject::DX11StateObject;
    // Leaves the cache's list, then releases the Direct3D state.
    ~DX11DepthStencilState() override;

    // The Direct3D description: stencil on when either face enables it, the back face a copy of
    // the front face unless the back face enables stencil itself, depth writes all or nothing.
    static D3D11_DEPTH_STENCIL_DESC toDirect3D(const DepthStencilStateDesc& desc);
    // Creates `state` on `device` from `desc`.
    HRESULT createOn(ID3D11Device* device);
};

}  // namespace RenderAPI
