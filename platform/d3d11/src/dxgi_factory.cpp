#include "dxgi_factory.h"

#include <windows.h>

#include "control_state.h"
#include "device.h"
#include "dxgi_adapter.h"
#include "swap_chain.h"

namespace d3d11 {

Factory::Factory() {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  adapters_ = c.adapters;
}

test::WindowAssociation Factory::association() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return association_;
}

HRESULT STDMETHODCALLTYPE Factory::GetParent(REFIID, void** ppParent) {
  if (ppParent == nullptr) return E_INVALIDARG;
  *ppParent = nullptr;
  return E_NOINTERFACE;  // a factory has no parent
}

HRESULT Factory::makeAdapter(UINT index, IDXGIAdapter1** out) {
  if (index >= adapters_.size()) return DXGI_ERROR_NOT_FOUND;
  *out = makeDxgi<Adapter>(this, adapters_[index], index);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Factory::EnumAdapters(UINT index, IDXGIAdapter** ppAdapter) {
  if (ppAdapter) *ppAdapter = nullptr;
  if (HRESULT hr = scriptedResult(test::CallKind::EnumAdapters); FAILED(hr)) return hr;
  if (ppAdapter == nullptr) return E_INVALIDARG;
  IDXGIAdapter1* adapter = nullptr;
  HRESULT hr = makeAdapter(index, &adapter);
  *ppAdapter = adapter;
  return hr;
}

HRESULT STDMETHODCALLTYPE Factory::EnumAdapters1(UINT index, IDXGIAdapter1** ppAdapter) {
  if (ppAdapter) *ppAdapter = nullptr;
  if (HRESULT hr = scriptedResult(test::CallKind::EnumAdapters1); FAILED(hr)) return hr;
  if (ppAdapter == nullptr) return E_INVALIDARG;
  return makeAdapter(index, ppAdapter);
}

HRESULT STDMETHODCALLTYPE Factory::MakeWindowAssociation(HWND WindowHandle, UINT Flags) {
  if (HRESULT hr = scriptedResult(test::CallKind::MakeWindowAssociation); FAILED(hr)) return hr;
  if ((Flags & ~UINT(DXGI_MWA_VALID)) != 0) return DXGI_ERROR_INVALID_CALL;
  if (WindowHandle != nullptr && !IsWindow(WindowHandle)) return DXGI_ERROR_INVALID_CALL;
  std::lock_guard<std::mutex> lock(mutex_);
  association_.window = WindowHandle;
  association_.flags = Flags;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Factory::GetWindowAssociation(HWND* pWindowHandle) {
  if (pWindowHandle == nullptr) return DXGI_ERROR_INVALID_CALL;
  std::lock_guard<std::mutex> lock(mutex_);
  *pWindowHandle = association_.window;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Factory::CreateSwapChain(IUnknown* pDevice, DXGI_SWAP_CHAIN_DESC* pDesc,
                                                   IDXGISwapChain** ppSwapChain) {
  if (ppSwapChain) *ppSwapChain = nullptr;
  if (HRESULT hr = scriptedResult(test::CallKind::CreateSwapChain); FAILED(hr)) return hr;
  if (pDevice == nullptr || pDesc == nullptr || ppSwapChain == nullptr) return DXGI_ERROR_INVALID_CALL;
  Device* device = dynamic_cast<Device*>(pDevice);
  if (device == nullptr) return DXGI_ERROR_INVALID_CALL;  // not a device of this module
  if (HRESULT hr = device->removedResult(); FAILED(hr)) return hr;
  DXGI_SWAP_CHAIN_DESC desc = *pDesc;
  if (HRESULT hr = validateSwapChainDesc(*device, desc); FAILED(hr)) return hr;
  SwapChain* chain = makeDxgi<SwapChain>(*device, this, desc);
  if (HRESULT hr = chain->createBuffers(); FAILED(hr)) {
    chain->Release();
    return hr;
  }
  *ppSwapChain = chain;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Factory::CreateSoftwareAdapter(HMODULE Module, IDXGIAdapter** ppAdapter) {
  if (ppAdapter) *ppAdapter = nullptr;
  if (Module == nullptr || ppAdapter == nullptr) return DXGI_ERROR_INVALID_CALL;
  return DXGI_ERROR_UNSUPPORTED;  // no software rasteriser modules are loadable here
}

BOOL STDMETHODCALLTYPE Factory::IsCurrent() { return TRUE; }

HRESULT createFactory(test::CallKind kind, REFIID riid, void** ppFactory) {
  if (ppFactory) *ppFactory = nullptr;
  if (HRESULT hr = scriptedResult(kind); FAILED(hr)) return hr;
  if (ppFactory == nullptr) return E_INVALIDARG;
  Factory* factory = makeDxgi<Factory>();
  HRESULT hr = factory->queryUnscripted(riid, ppFactory);
  factory->Release();
  return hr;
}

}  // namespace d3d11

extern "C" {
D3D11_API HRESULT WINAPI CreateDXGIFactory(REFIID riid, void** ppFactory) {
  return d3d11::createFactory(d3d11::test::CallKind::CreateDXGIFactory, riid, ppFactory);
}
D3D11_API HRESULT WINAPI CreateDXGIFactory1(REFIID riid, void** ppFactory) {
  return d3d11::createFactory(d3d11::test::CallKind::CreateDXGIFactory1, riid, ppFactory);
}
}
