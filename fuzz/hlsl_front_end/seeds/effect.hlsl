cbuffer B { float a : packoffset(c0.y); float4 b : packoffset(c1); };
technique11 T { pass P { SetPixelShader(CompileShader(ps_5_0, main())); } }
float4 main() : SV_Target { return a + b; }