#pragma once

// The five buffer kinds, for code that reads their fields directly (copies, bindings, draws).

#include "Buffers/DX11Buffer.h"
#include "Buffers/DX11ConstantBuffer.h"
#include "Buffers/DX11IndexBuffer.h"
#include "Buffers/DX11StructuredBuffer.h"
#include "Buffers/DX11VertexBuffer.h"
