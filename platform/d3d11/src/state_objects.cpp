#include "state_objects.h"

#include "device.h"

namespace d3d11 {

ObjectBase* stateObject(IUnknown*) { return nullptr; }

HRESULT STDMETHODCALLTYPE Device::CreateBlendState(const D3D11_BLEND_DESC*, ID3D11BlendState** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Device::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC*, ID3D11DepthStencilState** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC*, ID3D11RasterizerState** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Device::CreateSamplerState(const D3D11_SAMPLER_DESC*, ID3D11SamplerState** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}

}  // namespace d3d11
