#include "shader.h"

#include "device.h"

namespace d3d11 {

ShaderCore* shaderCore(IUnknown*) { return nullptr; }
ObjectBase* shaderObject(IUnknown*) { return nullptr; }
InputLayoutCore* inputLayoutCore(ID3D11InputLayout*) { return nullptr; }
HRESULT checkInputLayout(const D3D11_INPUT_ELEMENT_DESC*, UINT, const container::ShaderContainer&) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC*, UINT, const void*, SIZE_T,
                                                    ID3D11InputLayout** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
#define D3D11_SHADER_STUB_(Name, I)                                                                      \
  HRESULT STDMETHODCALLTYPE Device::Create##Name(const void*, SIZE_T, ID3D11ClassLinkage*, I** pp) { \
    if (pp) *pp = nullptr;                                                                               \
    return E_NOTIMPL;                                                                                    \
  }
D3D11_SHADER_STUB_(VertexShader, ID3D11VertexShader)
D3D11_SHADER_STUB_(PixelShader, ID3D11PixelShader)
D3D11_SHADER_STUB_(GeometryShader, ID3D11GeometryShader)
D3D11_SHADER_STUB_(HullShader, ID3D11HullShader)
D3D11_SHADER_STUB_(DomainShader, ID3D11DomainShader)
D3D11_SHADER_STUB_(ComputeShader, ID3D11ComputeShader)
#undef D3D11_SHADER_STUB_
HRESULT STDMETHODCALLTYPE Device::CreateGeometryShaderWithStreamOutput(const void*, SIZE_T,
                                                                       const D3D11_SO_DECLARATION_ENTRY*, UINT,
                                                                       const UINT*, UINT, UINT, ID3D11ClassLinkage*,
                                                                       ID3D11GeometryShader** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Device::CreateClassLinkage(ID3D11ClassLinkage** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}

}  // namespace d3d11
