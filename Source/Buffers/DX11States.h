#pragma once

// The state objects' fields that the renderer core reads directly (state setters, sampler
// binding). The state cache creates the objects and fills these fields.

#include <d3d11.h>

#include "RenderAPI/IStates.h"

namespace RenderAPI {

class DX11StateCache;

class DX11BlendState : public IBlendState {
public:
    const BlendStateDesc& getDesc() override { return desc; }

    DX11StateCache* cache = nullptr;
    BlendStateDesc desc;
    ID3D11BlendState* state = nullptr;  // owned
};

class DX11DepthStencilState : public IDepthStencilState {
public:
    const DepthStencilStateDesc& getDesc() override { return desc; }

    DX11StateCache* cache = nullptr;
    DepthStencilStateDesc desc;
    ID3D11DepthStencilState* state = nullptr;  // owned
};

class DX11SamplerState : public ISamplerState {
public:
    const SamplerStateDesc& getDesc() override { return desc; }

    DX11StateCache* cache = nullptr;
    SamplerStateDesc desc;
    ID3D11SamplerState* state = nullptr;  // owned
};

class DX11RasterizerState : public IRasterizerState {
public:
    const RasterizerStateDesc& getDesc() override { return desc; }

    DX11StateCache* cache = nullptr;
    RasterizerStateDesc desc;
    ID3D11RasterizerState* state = nullptr;  // owned
};

}  // namespace RenderAPI
