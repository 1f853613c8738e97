// Shaders keep their bytecode and what it declares (signatures, resources, constant buffers);
// input layouts keep their elements.
#pragma once
#include <string>
#include <vector>

#include <d3d11.h>
#include <d3d11/dxbc.h>

#include "object.h"

namespace d3d11 {

struct ShaderCore {
  dxbc::Shader shader;
  std::vector<std::uint8_t> bytecode;  // as handed in
};

struct InputLayoutCore {
  std::vector<D3D11_INPUT_ELEMENT_DESC> elements;  // semantic names copied into `names`
  std::vector<std::string> names;
};

// Device side provides (shader.cpp).
ShaderCore* shaderCore(IUnknown* shader);
ObjectBase* shaderObject(IUnknown* shader);
InputLayoutCore* inputLayoutCore(ID3D11InputLayout* layout);
// The runtime's input-layout check: every non-system-value input of the signature has an
// element with the same semantic (name case-insensitive, index). An element whose format feeds
// another component type than the input's is accepted; *warning (when given) then says so, for
// the debug layer.
HRESULT checkInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                         const std::vector<dxbc::SignatureElement>& inputs, std::string* warning = nullptr);

}  // namespace d3d11
