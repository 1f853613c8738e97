#if defined(FUZZ) && (1 + 2 * 3 == 7)
#include "self.h"
#elif 0
#error no
#else
#line 10 "x.fx"
#endif
#define A(x, ...) x##__VA_ARGS__ #x
A(a, b) float4 main() : SV_Target { return 0; }