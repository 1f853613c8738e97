// IDXGIFactory1: enumerates the adapters scripted when it was made, makes swap chains over
// windows of the Windows subset and records the window association.
#pragma once
#include <mutex>
#include <vector>

#include <d3d11/test_control.h>

#include "dxgi_object.h"

namespace d3d11 {

class Factory final : public DxgiObject<IDXGIFactory1, IDXGIFactory, IDXGIObject> {
 public:
  Factory();  // takes the adapter list the controls hold now
  const char* typeName() const override { return "IDXGIFactory1"; }
  test::WindowAssociation association() const;

  // IDXGIObject
  HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;
  // IDXGIFactory
  HRESULT STDMETHODCALLTYPE EnumAdapters(UINT Adapter, IDXGIAdapter** ppAdapter) override;
  HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND WindowHandle, UINT Flags) override;
  HRESULT STDMETHODCALLTYPE GetWindowAssociation(HWND* pWindowHandle) override;
  HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown* pDevice, DXGI_SWAP_CHAIN_DESC* pDesc,
                                            IDXGISwapChain** ppSwapChain) override;
  HRESULT STDMETHODCALLTYPE CreateSoftwareAdapter(HMODULE Module, IDXGIAdapter** ppAdapter) override;
  // IDXGIFactory1
  HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT Adapter, IDXGIAdapter1** ppAdapter) override;
  BOOL STDMETHODCALLTYPE IsCurrent() override;

 private:
  HRESULT makeAdapter(UINT index, IDXGIAdapter1** out);

  std::vector<test::AdapterConfig> adapters_;
  mutable std::mutex mutex_;
  test::WindowAssociation association_;
};

// CreateDXGIFactory/CreateDXGIFactory1 and the implicit factory of a device made without an
// adapter: a new factory, answered for `riid`.
HRESULT createFactory(test::CallKind kind, REFIID riid, void** ppFactory);

}  // namespace d3d11
