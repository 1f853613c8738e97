#include "empty.h"
#define COLOR(x) float4(x, x, x, 1)
cbuffer PerFrame : register(b0) { float4x4 view; float3 eye; float time; };
Texture2D tex : register(t0); SamplerState samp;
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
float4 main(VSOut i) : SV_Target { return tex.Sample(samp, i.uv) * COLOR(time); }