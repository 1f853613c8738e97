float4 PS() : SV_Target { return 1; }
technique11 T { pass P { SetPixelShader(CompileShader(ps_5_0, PS())); SetVertexShader(NULL); } }