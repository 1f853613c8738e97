// D3D11CreateDevice and D3D11CreateDeviceAndSwapChain.
#include <d3d11.h>

#include "control_state.h"
#include "device.h"
#include "dxgi_adapter.h"
#include "dxgi_factory.h"

namespace d3d11 {
namespace {

constexpr D3D_FEATURE_LEVEL kDefaultLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,
                                                D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};

bool isKnownLevel(D3D_FEATURE_LEVEL level) {
  switch (level) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
    case D3D_FEATURE_LEVEL_9_3:
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1:
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1:
    case D3D_FEATURE_LEVEL_12_0:
    case D3D_FEATURE_LEVEL_12_1:
    case D3D_FEATURE_LEVEL_12_2:
      return true;
    default:
      return false;
  }
}

bool driverTypeSupported(D3D_DRIVER_TYPE type) {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  auto it = c.driverTypes.find(type);
  if (it != c.driverTypes.end()) return it->second;
  return type == D3D_DRIVER_TYPE_HARDWARE || type == D3D_DRIVER_TYPE_NULL || type == D3D_DRIVER_TYPE_REFERENCE ||
         type == D3D_DRIVER_TYPE_WARP || type == D3D_DRIVER_TYPE_UNKNOWN;
}

// The adapter a device made without one uses: the first adapter of a new factory. The factory
// stays alive through the adapter, and the adapter through the device.
HRESULT implicitAdapter(Adapter** out) {
  *out = nullptr;
  Factory* factory = makeDxgi<Factory>();
  IDXGIAdapter1* adapter = nullptr;
  HRESULT hr = factory->EnumAdapters1(0, &adapter);
  factory->Release();
  if (FAILED(hr)) return hr;
  *out = static_cast<Adapter*>(adapter);
  return S_OK;
}

}  // namespace

HRESULT createDevice(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType, HMODULE Software, UINT Flags,
                     const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels, UINT SDKVersion,
                     ID3D11Device** ppDevice, D3D_FEATURE_LEVEL* pFeatureLevel,
                     ID3D11DeviceContext** ppImmediateContext) {
  if (ppDevice) *ppDevice = nullptr;
  if (ppImmediateContext) *ppImmediateContext = nullptr;
  if (pFeatureLevel) *pFeatureLevel = D3D_FEATURE_LEVEL(0);
  if (HRESULT hr = scriptedResult(test::CallKind::D3D11CreateDevice); FAILED(hr)) return hr;

  // An explicit adapter goes with D3D_DRIVER_TYPE_UNKNOWN, and only with it.
  if ((pAdapter != nullptr) != (DriverType == D3D_DRIVER_TYPE_UNKNOWN)) return E_INVALIDARG;
  if (DriverType == D3D_DRIVER_TYPE_SOFTWARE && Software == nullptr) return E_INVALIDARG;
  if (DriverType != D3D_DRIVER_TYPE_SOFTWARE && Software != nullptr) return E_INVALIDARG;
  if (SDKVersion != D3D11_SDK_VERSION) return E_INVALIDARG;
  if (pFeatureLevels == nullptr && FeatureLevels != 0) return E_INVALIDARG;
  const D3D_FEATURE_LEVEL* levels = pFeatureLevels ? pFeatureLevels : kDefaultLevels;
  const UINT levelCount = pFeatureLevels ? FeatureLevels : UINT(sizeof(kDefaultLevels) / sizeof(kDefaultLevels[0]));
  for (UINT i = 0; i < levelCount; ++i)
    if (!isKnownLevel(levels[i])) return E_INVALIDARG;

  Adapter* adapter = nullptr;
  if (pAdapter != nullptr) {
    adapter = dynamic_cast<Adapter*>(pAdapter);
    if (adapter == nullptr) return E_INVALIDARG;  // not an adapter of this module
  }
  if (!driverTypeSupported(DriverType)) return DXGI_ERROR_UNSUPPORTED;

  D3D_FEATURE_LEVEL maxLevel;
  {
    ControlState& c = control();
    std::lock_guard<std::mutex> lock(c.mutex);
    maxLevel = c.maxFeatureLevel;
  }
  D3D_FEATURE_LEVEL chosen = D3D_FEATURE_LEVEL(0);
  for (UINT i = 0; i < levelCount; ++i) {
    if (levels[i] <= maxLevel) {
      chosen = levels[i];
      break;
    }
  }
  if (chosen == D3D_FEATURE_LEVEL(0)) return DXGI_ERROR_UNSUPPORTED;  // no requested level is reachable

  if (ppDevice == nullptr && ppImmediateContext == nullptr) {
    if (pFeatureLevel) *pFeatureLevel = chosen;
    return S_FALSE;  // parameters checked, nothing made
  }

  bool ownAdapter = false;
  if (adapter == nullptr) {
    if (HRESULT hr = implicitAdapter(&adapter); FAILED(hr)) {
      if (DriverType == D3D_DRIVER_TYPE_HARDWARE) return DXGI_ERROR_UNSUPPORTED;  // no hardware adapter
      adapter = nullptr;
    } else {
      ownAdapter = true;
    }
  }
  Device* device = new Device(adapter, DriverType, Flags, chosen);
  if (ownAdapter) adapter->Release();  // the device holds it now
  if (!device->init()) {
    device->Release();
    return E_FAIL;
  }
  if (pFeatureLevel) *pFeatureLevel = chosen;
  if (ppImmediateContext) device->GetImmediateContext(ppImmediateContext);
  if (ppDevice)
    *ppDevice = static_cast<ID3D11Device*>(static_cast<ID3D11Device4*>(device));
  else
    device->Release();  // the context keeps the device alive
  return S_OK;
}

}  // namespace d3d11

extern "C" {

D3D11_API HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType, HMODULE Software,
                                           UINT Flags, const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels,
                                           UINT SDKVersion, ID3D11Device** ppDevice, D3D_FEATURE_LEVEL* pFeatureLevel,
                                           ID3D11DeviceContext** ppImmediateContext) {
  return d3d11::createDevice(pAdapter, DriverType, Software, Flags, pFeatureLevels, FeatureLevels, SDKVersion,
                             ppDevice, pFeatureLevel, ppImmediateContext);
}

D3D11_API HRESULT WINAPI D3D11CreateDeviceAndSwapChain(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType,
                                                       HMODULE Software, UINT Flags,
                                                       const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels,
                                                       UINT SDKVersion, const DXGI_SWAP_CHAIN_DESC* pSwapChainDesc,
                                                       IDXGISwapChain** ppSwapChain, ID3D11Device** ppDevice,
                                                       D3D_FEATURE_LEVEL* pFeatureLevel,
                                                       ID3D11DeviceContext** ppImmediateContext) {
  // Every out pointer is null unless the call succeeds.
  if (ppSwapChain) *ppSwapChain = nullptr;
  if (ppDevice) *ppDevice = nullptr;
  if (ppImmediateContext) *ppImmediateContext = nullptr;
  if (pFeatureLevel) *pFeatureLevel = D3D_FEATURE_LEVEL(0);
  if (ppSwapChain != nullptr && pSwapChainDesc == nullptr) return E_INVALIDARG;
  if (ppDevice == nullptr && ppImmediateContext == nullptr) {
    // No device asked for (a swap chain alone has nothing to belong to): the parameters are
    // checked and S_FALSE answers with the level the device would have, as D3D11CreateDevice does.
    return d3d11::createDevice(pAdapter, DriverType, Software, Flags, pFeatureLevels, FeatureLevels, SDKVersion,
                               nullptr, pFeatureLevel, nullptr);
  }
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  HRESULT hr = d3d11::createDevice(pAdapter, DriverType, Software, Flags, pFeatureLevels, FeatureLevels, SDKVersion,
                                   &device, pFeatureLevel, &context);
  if (FAILED(hr)) return hr;
  if (ppSwapChain != nullptr) {
    auto* impl = static_cast<d3d11::Device*>(static_cast<ID3D11Device4*>(device));
    DXGI_SWAP_CHAIN_DESC desc = *pSwapChainDesc;
    IDXGIFactory1* factory = nullptr;
    hr = impl->adapter() ? impl->adapter()->GetParent(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory))
                         : E_FAIL;
    if (SUCCEEDED(hr)) hr = factory->CreateSwapChain(device, &desc, ppSwapChain);
    if (factory) factory->Release();
    if (FAILED(hr)) {
      if (context) context->Release();
      device->Release();
      return hr;
    }
  }
  if (ppImmediateContext)
    *ppImmediateContext = context;
  else if (context)
    context->Release();
  if (ppDevice)
    *ppDevice = device;
  else
    device->Release();
  return S_OK;
}

}  // extern "C"
