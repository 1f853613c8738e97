// D3DReflect: reflection over a DXBC shader.
#pragma once
#include <d3d11/dxbc.h>
#include <d3dcompiler.h>

namespace d3dcompiler {

HRESULT reflect(const void* data, std::size_t size, REFIID iid, void** out);

}  // namespace d3dcompiler
