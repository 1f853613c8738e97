-RWStructuredBuffer<float4> o : register(u0); ByteAddressBuffer b;
static const int N = 4; groupshared float cache[N * 16];
[numthreads(N, 8, 1)] void CS(uint3 id : SV_DispatchThreadID) { o[id.x] = b.Load(id.x); }