/*
 * Answers the DXGI adapter calls from a test::AdapterConfig, without asking any hardware. Each
 * adapter keeps an internal reference on its factory from constructor to destructor, so GetParent
 * can pass its query straight on. EnumOutputs makes an output object from the matching
 * configuration entry on each successful call, and both description getters go through one
 * template that also converts the UTF-16 name.
 */
#include "dxgi_adapter.h"

#include <cstring>
#include <iterator>

#include "control_state.h"
#include "dxgi_factory.h"
#include "dxgi_output.h"

namespace d3d11 {

void copyUtf16(WCHAR* out, std::size_t capacity, const std::u16string& text) {
  // Without room for the terminator nothing is written.
  if (capacity == 0) return;
  std::size_t n = 0;
  // n + 1 keeps one place for the terminator: with capacity 4, "abcdef" becomes "abc" and a zero.
  for (std::size_t i = 0; i < text.size() && n + 1 < capacity; ++i) {
    char32_t c = text[i];
    // Surrogate pairs become one code point: WCHAR is 32 bits wide here.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate
      // is copied as it is.
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
      ++i;
    }
    out[n++] = WCHAR(c);
  }
  out[n] = 0;
}

Adapter::Adapter(Factory* factory, const test::AdapterConfig& config, UINT index)
    : factory_(factory), config_(config), index_(index) {
  factory_->internalAddRef();
}

Adapter::~Adapter() { factory_->internalRelease(); }

HRESULT STDMETHODCALLTYPE Adapter::GetParent(REFIID riid, void** ppParent) {
  if (ppParent == nullptr) return E_INVALIDARG;
  return factory_->queryUnscripted(riid, ppParent);
}

HRESULT STDMETHODCALLTYPE Adapter::EnumOutputs(UINT output, IDXGIOutput** ppOutput) {
  if (ppOutput) *ppOutput = nullptr;
  // Comes after the output is cleared and before the argument checks, so a scripted failure leaves
  // null behind and wins over E_INVALIDARG.
  if (HRESULT hr = scriptedResult(test::CallKind::EnumOutputs); FAILED(hr)) return hr;
  if (ppOutput == nullptr) return E_INVALIDARG;
  // Ends the caller's enumeration loop: with 2 outputs, index 2 lands here.
  if (output >= config_.outputs.size()) return DXGI_ERROR_NOT_FOUND;
  *ppOutput = makeDxgi<Output>(this, config_.outputs[output], output);
  return S_OK;
}

namespace {

// The fields DXGI_ADAPTER_DESC and DXGI_ADAPTER_DESC1 share, from the adapter's configuration.
template <class Desc>
void fillAdapterDesc(Desc& d, const test::AdapterConfig& config) {
  // Clears what is not set below, such as Flags in DXGI_ADAPTER_DESC1 and the rest of Description
  // after its terminator.
  std::memset(&d, 0, sizeof(d));
  copyUtf16(d.Description, std::size(d.Description), config.description);
  d.VendorId = config.vendorId;
  d.DeviceId = config.deviceId;
  d.SubSysId = config.subSysId;
  d.Revision = config.revision;
  d.DedicatedVideoMemory = config.dedicatedVideoMemory;
  d.DedicatedSystemMemory = config.dedicatedSystemMemory;
  d.SharedSystemMemory = config.sharedSystemMemory;
  d.AdapterLuid = config.luid;
}

}  // namespace

HRESULT STDMETHODCALLTYPE Adapter::GetDesc(DXGI_ADAPTER_DESC* pDesc) {
  if (pDesc == nullptr) return E_INVALIDARG;
  fillAdapterDesc(*pDesc, config_);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Adapter::GetDesc1(DXGI_ADAPTER_DESC1* pDesc) {
  if (pDesc == nullptr) return E_INVALIDARG;
  fillAdapterDesc(*pDesc, config_);
  // Set here because DXGI_ADAPTER_DESC has no Flags field for the template to fill.
  pDesc->Flags = config_.flags;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Adapter::CheckInterfaceSupport(REFGUID, LARGE_INTEGER*) {
  // Only the Direct3D 10 device interfaces are asked about this way; none is provided here.
  return DXGI_ERROR_UNSUPPORTED;
}

}  // namespace d3d11
