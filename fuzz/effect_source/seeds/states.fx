float k; RasterizerState r { FillMode = SOLID; DepthBiasClamp = k; };
BlendState b { BlendEnable[3] = TRUE; SrcBlendAlpha[3] = INV_SRC_ALPHA; };
fxgroup G <int n = 1;> { technique11 A { pass P <string s = "x";> { SetBlendState(b, float4(1, 1, 1, 1), 0xff); SetRasterizerState(r); } } }