#pragma once

// The four pipeline state classes. The renderer core reads their `state` field directly (state
// setters, sampler binding); the state cache creates the objects and fills their fields.

#include "Buffers/DX11BlendState.h"
#include "Buffers/DX11DepthStencilState.h"
#include "Buffers/DX11RasterizerState.h"
#include "Buffers/DX11SamplerState.h"
