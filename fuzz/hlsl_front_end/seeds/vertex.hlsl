struct VSIn { float3 p : POSITION; uint id : SV_VertexID; };
float4x4 world; row_major float3x4 bones[8];
float4 VS(VSIn v) : SV_Position { return mul(float4(v.p, 1), world) + bones[v.id][0].x; }