
cbuffer Frame : register(b3) { float4x4 viewProj; float time = 2.5; };
cbuffer Material { float4 tint = float4(1, 0.5, 0.25, 1); };
float bias = 0.125;
uint stencilMask = 255;
Texture2D textures[4] : register(t2);
Texture2DMS<float4, 4> msaa;
SamplerState linearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = Clamp; BorderColor = float4(0, 0, 0, 1); MaxLOD = 8; };
RasterizerState wire { FillMode = WIREFRAME; CullMode = NONE; DepthBias = -4; SlopeScaledDepthBias = bias; };
BlendState additive { BlendEnable[0] = TRUE; SrcBlend[0] = ONE; DestBlend[0] = ONE; BlendOp[0] = ADD; RenderTargetWriteMask[1] = 0x0F; };
DepthStencilState noDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = TRUE; StencilReadMask = stencilMask; FrontFaceStencilPass = REPLACE; };
string title = "demo";
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VSOut VS(float3 p : POSITION) { VSOut o; o.pos = mul(float4(p, 1), viewProj); o.uv = p.xy; return o; }
float4 PS(VSOut i) : SV_Target { return textures[1].Sample(linearClamp, i.uv) * tint * time; }
VertexShader namedVS = CompileShader(vs_5_0, VS());
technique11 Loose <string UIName = "loose"; int order = 3; float weight = 0.5; bool on = true; float4 colour = {1, 2, 3, 4};> {
  pass P0 <int index = 0;> {
    SetVertexShader(namedVS);
    SetPixelShader(CompileShader(ps_5_0, PS()));
    SetGeometryShader(NULL);
    SetRasterizerState(wire);
    SetBlendState(additive, float4(0.5, 0.5, 0.5, 1), 0xFFFFFFFF);
    SetDepthStencilState(noDepth, 7);
  }
  pass P1 { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(NULL); SetRasterizerState(NULL); }
}
fxgroup First { technique11 A { pass Only { SetVertexShader(namedVS); } } technique11 B { pass Only { } } }
fxgroup Second <string note = "two";> { technique11 C { pass X { SetComputeShader(NULL); } } }
