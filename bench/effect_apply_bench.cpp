// One application of an effect pass (blend, depth-stencil and rasterizer states, a vertex and a
// pixel shader with two constant buffers, a sampler, two shader-resource ranges and a texture
// buffer, and one constant buffer uploaded because a variable changed) against the raw context
// calls it makes, issued directly in the same run, in alternating batches ("host/raw"). Run on
// the software device with its call log off; an application allocates nothing (the benchmark
// fails when it does).
#include <benchmark/benchmark.h>

#include <d3dcompiler.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Effects/d3dx11effect.h"
#include "alternating_roads.h"
#include "heap_allocations.h"
#include "software_device.h"

namespace {

// The registers shape the calls an application makes. The pixel shader reads t0, t1, t3 and t4,
// and the gap at t2 splits them into two ranges, 0 to 1 and 3 to 4. The loose variable bias lands
// in "$Globals", and both shaders read it as well as a member of Frame, so each stage needs both
// constant buffers.
const char* const kEffect = R"(
cbuffer Frame : register(b1) { float4x4 viewProj; float4 tint; };
float bias = 0.5;
Texture2D diffuse : register(t0);
Texture2D detail : register(t1);
Texture2D extra : register(t3);
tbuffer Lights : register(t4) { float4 lightColour[2]; };
SamplerState linearWrap { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; };
RasterizerState solid { CullMode = FRONT; };
BlendState additive { BlendEnable[0] = TRUE; SrcBlend[0] = ONE; DestBlend[0] = ONE; };
DepthStencilState noDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VSOut VS(float3 p : POSITION) { VSOut o; o.pos = mul(float4(p, bias), viewProj); o.uv = p.xy; return o; }
float4 PS(VSOut i) : SV_Target {
  return (diffuse.Sample(linearWrap, i.uv) + detail.Sample(linearWrap, i.uv) + extra.Sample(linearWrap, i.uv)) *
         tint * lightColour[1] * bias;
}
technique11 Draw {
  pass P0 {
    SetVertexShader(CompileShader(vs_5_0, VS()));
    SetPixelShader(CompileShader(ps_5_0, PS()));
    SetRasterizerState(solid);
    SetBlendState(additive, float4(0.5, 0.25, 0.125, 1), 0xFFFFFFFF);
    SetDepthStencilState(noDepth, 7);
  }
}
)";

// Ends the process instead of returning, so a constructor that calls it never leaves a half-built
// object for its destructor to release.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "effect_apply_bench: %s\n", what);
    std::abort();
}

struct EffectOnDevice : bench::SoftwareDevice {
    EffectOnDevice() {
        ID3DBlob* code = nullptr;
        ID3DBlob* errors = nullptr;
        // The entry point is null because an fx_5_0 effect names its shaders inside its passes.
        if (FAILED(D3DCompile(kEffect, std::char_traits<char>::length(kEffect), "bench.fx", nullptr, nullptr, nullptr,
                              "fx_5_0", 0, 0, &code, &errors)))
            fail("the effect does not compile");
        // A successful compile can still return a blob of warnings, so it is released here too.
        if (errors) errors->Release();
        const HRESULT hr =
            D3DX11CreateEffectFromMemory(code->GetBufferPointer(), code->GetBufferSize(), 0, device, &effect, "bench.fx");
        // Released before the result is tested, so one call covers both outcomes; the effect no
        // longer needs the blob.
        code->Release();
        if (FAILED(hr)) fail("the effect was not created");
        // The lookups return an invalid object, not null, for a missing name, so they can be
        // chained and tested once with IsValid below.
        pass = effect->GetTechniqueByName("Draw")->GetPassByIndex(0);
        bias = effect->GetVariableByName("bias")->AsScalar();
        if (!pass->IsValid() || !bias->IsValid()) fail("the pass or its variable is missing");
    }
    // This body runs before the SoftwareDevice base is destroyed, so the effect goes while its
    // device still exists.
    ~EffectOnDevice() { effect->Release(); }

    ID3DX11Effect* effect = nullptr;
    // The pass and the variable belong to the effect: they are not released separately and must
    // not be used after it.
    ID3DX11EffectPass* pass = nullptr;
    ID3DX11EffectScalarVariable* bias = nullptr;
};

// The context calls one application makes, with objects of the same kinds, issued directly.
struct RawCalls : bench::SoftwareDevice {
    RawCalls() {
        D3D11_BLEND_DESC bd{};
        bd.RenderTarget[0] = {TRUE, D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD,
                              D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
        // DepthEnable and DepthWriteMask stay zero, which is FALSE and ZERO as in the effect's
        // noDepth.
        D3D11_DEPTH_STENCIL_DESC dd{};
        dd.DepthFunc = D3D11_COMPARISON_LESS;
        dd.FrontFace = dd.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                      D3D11_COMPARISON_ALWAYS};
        D3D11_RASTERIZER_DESC rd{};
        rd.FillMode = D3D11_FILL_SOLID;
        rd.CullMode = D3D11_CULL_FRONT;
        rd.DepthClipEnable = TRUE;
        D3D11_SAMPLER_DESC sd{};
        sd.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
        sd.AddressU = sd.AddressV = D3D11_TEXTURE_ADDRESS_WRAP;
        sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        sd.MaxLOD = D3D11_FLOAT32_MAX;
        D3D11_BUFFER_DESC cb{};
        // Frame's size: a float4x4 of 64 bytes and a float4 of 16 make 80.
        cb.ByteWidth = 80;
        cb.Usage = D3D11_USAGE_DEFAULT;
        cb.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        if (FAILED(device->CreateBlendState(&bd, &blend)) || FAILED(device->CreateDepthStencilState(&dd, &depth)) ||
            FAILED(device->CreateRasterizerState(&rd, &rasterizer)) || FAILED(device->CreateSamplerState(&sd, &sampler)) ||
            FAILED(device->CreateBuffer(&cb, nullptr, &buffers[1])))
            fail("the raw objects were not created");
        // The same description is reused with only the size changed: four floats, 16 bytes, the
        // smallest size a constant buffer may have. Index 0 is "$Globals" and index 1 is Frame,
        // matching their slots.
        cb.ByteWidth = sizeof(bytes);  // "$Globals": one register
        if (FAILED(device->CreateBuffer(&cb, nullptr, &buffers[0])))
            fail("the raw objects were not created");
    }
    ~RawCalls() {
        for (IUnknown* o : std::initializer_list<IUnknown*>{blend, depth, rasterizer, sampler, buffers[0], buffers[1]})
            o->Release();
    }
    void issue() {
        const FLOAT factor[4] = {0.5f, 0.25f, 0.125f, 1.0f};
        // Null views stand in for the textures, as the benchmark gives the effect none either.
        ID3D11ShaderResourceView* views[2] = {};
        context->OMSetBlendState(blend, factor, 0xffffffff);
        context->OMSetDepthStencilState(depth, 7);
        context->RSSetState(rasterizer);
        // A null box updates the whole buffer; "$Globals" alone is uploaded, because only bias
        // changes between applications.
        context->UpdateSubresource(buffers[0], 0, nullptr, bytes, 16, 16);
        context->VSSetConstantBuffers(0, 2, buffers);
        // No shader objects are created on this road, so the shader calls pass null.
        context->VSSetShader(nullptr, nullptr, 0);
        context->PSSetConstantBuffers(0, 2, buffers);
        context->PSSetSamplers(0, 1, &sampler);
        context->PSSetShaderResources(0, 2, views);
        // Starts at slot 3, leaving t2 untouched, to match the effect's second range.
        context->PSSetShaderResources(3, 2, views);
        context->PSSetShader(nullptr, nullptr, 0);
    }

    ID3D11BlendState* blend = nullptr;
    ID3D11DepthStencilState* depth = nullptr;
    ID3D11RasterizerState* rasterizer = nullptr;
    ID3D11SamplerState* sampler = nullptr;
    ID3D11Buffer* buffers[2] = {};
    float bytes[4] = {};
};

void BM_EffectPassApply(benchmark::State& state) {
    EffectOnDevice on;
    RawCalls raw;
    float value = 0.0f;
    on.bias->SetFloat(value += 1.0f);
    on.pass->Apply(0, on.context, 0);  // the first application uploads every buffer
    bench::compareRoads(
        state, 100,
        [&](int) {
            on.bias->SetFloat(value += 1.0f);
            on.pass->Apply(0, on.context, 0);
        },
        [&](int) { raw.issue(); }, [] {}, "allocs/apply", "an application allocated");
}
BENCHMARK(BM_EffectPassApply);

}  // namespace
