#include "dxgi_resource.h"

#include "device.h"

namespace d3d11 {

bool DxgiResource::isSurface() const {
  const ResourceInfo& i = core_.info;
  return i.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D && i.mipLevels == 1 && i.arraySize == 1;
}

void* DxgiResource::find(REFIID riid) {
  if (IsEqualIID(riid, __uuidof(IDXGIResource)) || IsEqualIID(riid, __uuidof(IDXGIDeviceSubObject)) ||
      IsEqualIID(riid, __uuidof(IDXGIObject)))
    return static_cast<IDXGIResource*>(this);
  if (!isSurface()) return nullptr;  // a surface is one 2D subresource
  if (IsEqualIID(riid, __uuidof(IDXGISurface))) return static_cast<IDXGISurface*>(this);
  if (IsEqualIID(riid, __uuidof(IDXGISurface1))) return static_cast<IDXGISurface1*>(this);
  return nullptr;
}

HRESULT STDMETHODCALLTYPE DxgiResource::GetParent(REFIID riid, void** ppParent) { return GetDevice(riid, ppParent); }

HRESULT STDMETHODCALLTYPE DxgiResource::GetDevice(REFIID riid, void** ppDevice) {
  if (ppDevice == nullptr) return E_INVALIDARG;
  *ppDevice = nullptr;
  return core_.device->QueryInterface(riid, ppDevice);
}

HRESULT STDMETHODCALLTYPE DxgiResource::GetSharedHandle(HANDLE* pSharedHandle) {
  if (pSharedHandle == nullptr) return E_INVALIDARG;
  *pSharedHandle = nullptr;
  // Resources are never shared between devices here: no resource has a handle (only one made
  // with D3D11_RESOURCE_MISC_SHARED could have one, and nothing can open it).
  if (core_.info.miscFlags & (D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX)) return E_NOTIMPL;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DxgiResource::GetUsage(DXGI_USAGE* pUsage) {
  if (pUsage == nullptr) return E_INVALIDARG;
  const ResourceInfo& i = core_.info;
  DXGI_USAGE usage = 0;
  if (i.bindFlags & D3D11_BIND_SHADER_RESOURCE) usage |= DXGI_USAGE_SHADER_INPUT;
  if (i.bindFlags & D3D11_BIND_RENDER_TARGET) usage |= DXGI_USAGE_RENDER_TARGET_OUTPUT;
  if (i.bindFlags & D3D11_BIND_UNORDERED_ACCESS) usage |= DXGI_USAGE_UNORDERED_ACCESS;
  if (core_.isBackBuffer) usage |= DXGI_USAGE_BACK_BUFFER;
  if (i.miscFlags & (D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX)) usage |= DXGI_USAGE_SHARED;
  if (i.usage == D3D11_USAGE_DYNAMIC) usage |= DXGI_CPU_ACCESS_DYNAMIC;
  if (i.usage == D3D11_USAGE_STAGING) usage |= DXGI_CPU_ACCESS_READ_WRITE;
  *pUsage = usage;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DxgiResource::SetEvictionPriority(UINT EvictionPriority) {
  owner_.SetEvictionPriority(EvictionPriority);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DxgiResource::GetEvictionPriority(UINT* pEvictionPriority) {
  if (pEvictionPriority == nullptr) return E_INVALIDARG;
  *pEvictionPriority = owner_.GetEvictionPriority();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DxgiResource::GetDesc(DXGI_SURFACE_DESC* pDesc) {
  if (pDesc == nullptr) return E_INVALIDARG;
  pDesc->Width = core_.info.width;
  pDesc->Height = core_.info.height;
  pDesc->Format = core_.info.format;
  pDesc->SampleDesc = core_.info.sample;
  return S_OK;
}

// Through the immediate context, with its usage rules: READ, WRITE or both for staging
// surfaces, WRITE with DISCARD for dynamic ones.
HRESULT STDMETHODCALLTYPE DxgiResource::Map(DXGI_MAPPED_RECT* pLockedRect, UINT MapFlags) {
  if (pLockedRect == nullptr) return E_INVALIDARG;
  *pLockedRect = DXGI_MAPPED_RECT{};
  D3D11_MAP type;
  switch (MapFlags) {
    case DXGI_MAP_READ: type = D3D11_MAP_READ; break;
    case DXGI_MAP_WRITE: type = D3D11_MAP_WRITE; break;
    case DXGI_MAP_READ | DXGI_MAP_WRITE: type = D3D11_MAP_READ_WRITE; break;
    case DXGI_MAP_WRITE | DXGI_MAP_DISCARD: type = D3D11_MAP_WRITE_DISCARD; break;
    default: return E_INVALIDARG;
  }
  ID3D11DeviceContext* context = core_.device->contextInterface();
  if (context == nullptr) return DXGI_ERROR_INVALID_CALL;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (HRESULT hr = context->Map(&owner_, 0, type, 0, &mapped); FAILED(hr)) return hr;
  pLockedRect->Pitch = INT(mapped.RowPitch);
  pLockedRect->pBits = static_cast<BYTE*>(mapped.pData);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DxgiResource::Unmap() {
  if (core_.mapped.empty() || !core_.mapped[0]) return DXGI_ERROR_INVALID_CALL;  // not mapped
  ID3D11DeviceContext* context = core_.device->contextInterface();
  if (context == nullptr) return DXGI_ERROR_INVALID_CALL;
  context->Unmap(&owner_, 0);
  return S_OK;
}

// Only GDI-compatible textures have a device context, and this device has no GDI to give one.
HRESULT STDMETHODCALLTYPE DxgiResource::GetDC(BOOL, HDC* phdc) {
  if (phdc == nullptr) return E_INVALIDARG;
  *phdc = nullptr;
  if (!(core_.info.miscFlags & D3D11_RESOURCE_MISC_GDI_COMPATIBLE)) return DXGI_ERROR_INVALID_CALL;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE DxgiResource::ReleaseDC(RECT*) {
  return DXGI_ERROR_INVALID_CALL;  // no GetDC ever succeeds, so there is nothing to release
}

}  // namespace d3d11
