// The effect the binding, variable and application tests share, and helpers over the software
// device's call log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <d3d11.h>

#include <d3d11/test_control.h>

namespace effect_test {

// One pass of each kind the runtime binds: "Draw" sets every state block and a vertex and a
// pixel shader with constant buffers (a named one, "$Globals"), a texture buffer, textures at
// t0, t1 and t3, a sampler and dependent state fields (slope, maxLod); "Compute" binds two
// unordered-access views; "Keep" leaves every stage and state alone.
inline const char* const kRuntimeEffect = R"(
cbuffer Frame : register(b1) { float4x4 viewProj; float4 tint; };
float bias = 0.5;
float slope = 0;
float maxLod = 4;
int counts[3] = {1, 2, 3};
float2 offsets[2];
bool flag;
float3x2 small;
row_major float2x3 smallRows;
Texture2D diffuse : register(t0);
Texture2D detail : register(t1);
Texture2D extra : register(t3);
tbuffer Lights : register(t4) { float4 lightColour[2]; };
RWTexture2D<float4> output : register(u0);
RWStructuredBuffer<float4> extraOut : register(u2);
SamplerState linearWrap { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; MaxLOD = maxLod; };
RasterizerState biased { CullMode = FRONT; SlopeScaledDepthBias = slope; };
BlendState additive { BlendEnable[0] = TRUE; SrcBlend[0] = ONE; DestBlend[0] = ONE; };
DepthStencilState noDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VSOut VS(float3 p : POSITION) {
  VSOut o;
  o.pos = mul(float4(p, bias), viewProj);
  o.uv = p.xy + offsets[1] + counts[2] + small[0] + smallRows[0].xy + flag;
  return o;
}
float4 PS(VSOut i) : SV_Target {
  return (diffuse.Sample(linearWrap, i.uv) + detail.Sample(linearWrap, i.uv) + extra.Sample(linearWrap, i.uv)) *
         tint * lightColour[1] * bias;
}
[numthreads(8, 8, 1)] void CS(uint3 id : SV_DispatchThreadID) { output[id.xy] = tint * bias; extraOut[id.x] = tint; }
technique11 Draw <int order = 1;> {
  pass P0 {
    SetVertexShader(CompileShader(vs_5_0, VS()));
    SetPixelShader(CompileShader(ps_5_0, PS()));
    SetGeometryShader(NULL);
    SetRasterizerState(biased);
    SetBlendState(additive, float4(0.5, 0.25, 0.125, 1), 0xFFFFFFFF);
    SetDepthStencilState(noDepth, 7);
  }
}
technique11 Compute { pass P0 { SetComputeShader(CompileShader(cs_5_0, CS())); } }
technique11 Keep { pass P0 { } }
)";

// Resources a test sets into an effect (null, and a test failure, when the device refuses):
// a square 2D texture of one level, and a DEFAULT buffer (structured when `stride` is not 0).
inline ID3D11Texture2D* makeTexture(ID3D11Device* device, UINT size, DXGI_FORMAT format, UINT bindFlags) {
    D3D11_TEXTURE2D_DESC td{};
    td.Width = td.Height = size;
    td.MipLevels = td.ArraySize = 1;
    td.Format = format;
    td.SampleDesc.Count = 1;
    td.Usage = D3D11_USAGE_DEFAULT;
    td.BindFlags = bindFlags;
    ID3D11Texture2D* texture = nullptr;
    EXPECT_EQ(device->CreateTexture2D(&td, nullptr, &texture), S_OK);
    return texture;
}
inline ID3D11Buffer* makeBuffer(ID3D11Device* device, UINT bytes, UINT bindFlags, UINT stride = 0) {
    D3D11_BUFFER_DESC bd{};
    bd.ByteWidth = bytes;
    bd.Usage = D3D11_USAGE_DEFAULT;
    bd.BindFlags = bindFlags;
    bd.MiscFlags = stride != 0 ? D3D11_RESOURCE_MISC_BUFFER_STRUCTURED : 0;
    bd.StructureByteStride = stride;
    ID3D11Buffer* buffer = nullptr;
    EXPECT_EQ(device->CreateBuffer(&bd, nullptr, &buffer), S_OK);
    return buffer;
}

// Live objects of one interface type ("ID3D11Buffer") on a device.
inline std::size_t liveCount(ID3D11Device* device, const std::string& type) {
    std::size_t n = 0;
    for (const d3d11::test::LiveObject& object : d3d11::test::liveObjects(device))
        if (object.type == type) ++n;
    return n;
}

// The calls of a context's log of one kind, in order.
inline std::vector<d3d11::test::CallRecord> callsOf(ID3D11DeviceContext* context, d3d11::test::CallKind kind) {
    std::vector<d3d11::test::CallRecord> out;
    for (d3d11::test::CallRecord& record : d3d11::test::callLog(context))
        if (record.kind == kind) out.push_back(std::move(record));
    return out;
}

// The object a getter hands out, as an identity: the reference it added is given back at once
// (the effect keeps its own).
template <class T, class Get>
T* identityOf(Get get) {
    T* p = nullptr;
    EXPECT_EQ(get(&p), S_OK);
    if (p != nullptr) p->Release();
    return p;
}

// One call a log must hold: its kind, the objects passed, and its other arguments (compared
// when not empty).
struct ExpectedCall {
    d3d11::test::CallKind kind;
    std::vector<const void*> objects;
    std::vector<std::uint64_t> values;
};

// The calls, in order, are exactly the expected ones.
inline void expectCalls(const std::vector<d3d11::test::CallRecord>& calls, const std::vector<ExpectedCall>& expected) {
    ASSERT_EQ(calls.size(), expected.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "call " << i << " " << d3d11::test::callKindName(expected[i].kind));
        EXPECT_EQ(calls[i].kind, expected[i].kind) << d3d11::test::callKindName(calls[i].kind);
        EXPECT_EQ(calls[i].objects, expected[i].objects);
        if (!expected[i].values.empty()) {
            EXPECT_EQ(calls[i].values, expected[i].values);
        }
    }
}

}  // namespace effect_test
