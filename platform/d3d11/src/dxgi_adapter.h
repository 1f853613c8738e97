// IDXGIAdapter1: one scripted adapter of a factory (description, ids, memory, outputs).
#pragma once
#include <d3d11/test_control.h>

#include "dxgi_object.h"

namespace d3d11 {

class Factory;

class Adapter final : public DxgiObject<IDXGIAdapter1, IDXGIAdapter, IDXGIObject> {
 public:
  Adapter(Factory* factory, const test::AdapterConfig& config, UINT index);
  ~Adapter() override;
  const char* typeName() const override { return "IDXGIAdapter1"; }
  const test::AdapterConfig& config() const { return config_; }
  Factory* factory() const { return factory_; }

  HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;
  HRESULT STDMETHODCALLTYPE EnumOutputs(UINT Output, IDXGIOutput** ppOutput) override;
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* pDesc) override;
  HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID InterfaceName, LARGE_INTEGER* pUMDVersion) override;
  HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* pDesc) override;

 private:
  Factory* factory_;  // held with an internal reference: an adapter keeps its factory alive
  test::AdapterConfig config_;
  UINT index_;
};

// Copies UTF-16 text into a fixed WCHAR array (truncated, always terminated).
void copyUtf16(WCHAR* out, std::size_t capacity, const std::u16string& text);

}  // namespace d3d11
