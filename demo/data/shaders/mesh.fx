// The demo's textured, lit mesh: positions, normals and texture coordinates in one vertex
// stream, the logo as its texture, one directional light. The host owns every resource:
//  - PerFrame is the host's constant buffer, updated once a frame (an effect never uploads a
//    constant buffer whose name has no leading '$');
//  - the logo is set on `logo` through the shader's texture parameter;
//  - linearWrap sits in the renderer's sampler pool (the top sampler slot, s15, with
//    dx11renderer.samplerPoolSize = 1), which the host fills with its own sampler state for
//    every stage at once; the effect leaves that slot alone.
#include "lighting.fxh"

cbuffer PerFrame : register(b0) {
    row_major float4x4 worldViewProjection;
    row_major float4x4 world;
    float4 towardsLight;  // xyz: unit vector towards the light
    float4 lightColour;
    float4 ambient;
};

Texture2D logo : register(t0);
SamplerState linearWrap : register(s15);

struct VertexIn {
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

struct VertexOut {
    float4 position : SV_Position;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

VertexOut MeshVS(VertexIn v) {
    VertexOut o;
    o.position = mul(float4(v.position, 1), worldViewProjection);
    o.normal = mul(float4(v.normal, 0), world).xyz;
    o.uv = v.uv;
    return o;
}

float4 MeshPS(VertexOut p) : SV_Target {
    float3 light = lambert(p.normal, towardsLight.xyz, lightColour.rgb, ambient.rgb);
    float4 texel = logo.Sample(linearWrap, p.uv);
    return float4(texel.rgb * light, texel.a);
}

RasterizerState CullBack { CullMode = BACK; FillMode = SOLID; DepthClipEnable = TRUE; };
DepthStencilState DepthTest { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS_EQUAL; };
BlendState Opaque { BlendEnable[0] = FALSE; RenderTargetWriteMask[0] = 0x0F; };

technique11 TexturedLit {
    pass P0 {
        SetRasterizerState(CullBack);
        SetDepthStencilState(DepthTest, 0);
        SetBlendState(Opaque, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetVertexShader(CompileShader(vs_5_0, MeshVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, MeshPS()));
    }
}
