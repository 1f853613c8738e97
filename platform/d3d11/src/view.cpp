#include "view.h"

#include "device.h"

namespace d3d11 {

ViewCore* viewCore(ID3D11View*) { return nullptr; }
ObjectBase* viewObject(ID3D11View*) { return nullptr; }

HRESULT STDMETHODCALLTYPE Device::CreateShaderResourceView(ID3D11Resource*, const D3D11_SHADER_RESOURCE_VIEW_DESC*,
                                                           ID3D11ShaderResourceView** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Device::CreateUnorderedAccessView(ID3D11Resource*, const D3D11_UNORDERED_ACCESS_VIEW_DESC*,
                                                            ID3D11UnorderedAccessView** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Device::CreateRenderTargetView(ID3D11Resource*, const D3D11_RENDER_TARGET_VIEW_DESC*,
                                                         ID3D11RenderTargetView** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Device::CreateDepthStencilView(ID3D11Resource*, const D3D11_DEPTH_STENCIL_VIEW_DESC*,
                                                         ID3D11DepthStencilView** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}

}  // namespace d3d11
