#include "dxgi_resource.h"

#include <windows.h>

#include <cstdio>

#include "device.h"

namespace d3d11 {

bool DxgiResource::isSurface() const {
  const ResourceInfo& i = core_.info;
  return i.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D && i.mipLevels == 1 && i.arraySize == 1;
}

void* DxgiResource::find(REFIID riid) {
  if (IsEqualIID(riid, __uuidof(IDXGIResource)) || IsEqualIID(riid, __uuidof(IDXGIDeviceSubObject)) ||
      IsEqualIID(riid, __uuidof(IDXGIObject)))
    return static_cast<IDXGIResource*>(static_cast<IDXGIResource1*>(this));
  if (IsEqualIID(riid, __uuidof(IDXGIResource1))) return static_cast<IDXGIResource1*>(this);
  if (IsEqualIID(riid, __uuidof(IDXGIKeyedMutex)))
    return (core_.info.miscFlags & D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX) ? static_cast<IDXGIKeyedMutex*>(this)
                                                                          : nullptr;
  if (!isSurface()) return nullptr;  // a surface is one 2D subresource
  if (IsEqualIID(riid, __uuidof(IDXGISurface))) return static_cast<IDXGISurface*>(this);
  if (IsEqualIID(riid, __uuidof(IDXGISurface1))) return static_cast<IDXGISurface1*>(this);
  if (IsEqualIID(riid, __uuidof(IDXGISurface2))) return static_cast<IDXGISurface2*>(this);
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

// GDI-compatible textures (B8G8R8A8 or B8G8R8X8, which creation checks) hand out one device
// context at a time, until ReleaseDC. The DC is the windowing layer's; that layer draws nothing,
// so the texture's bytes are what Direct3D left in them. Counts do not change.
HRESULT STDMETHODCALLTYPE DxgiResource::GetDC(BOOL, HDC* phdc) {
  if (phdc == nullptr) return E_INVALIDARG;
  *phdc = nullptr;
  if (!(core_.info.miscFlags & D3D11_RESOURCE_MISC_GDI_COMPATIBLE)) return DXGI_ERROR_INVALID_CALL;
  std::lock_guard<std::mutex> lock(mutex_);
  if (dc_ != nullptr) return DXGI_ERROR_INVALID_CALL;  // one outstanding DC
  dc_ = ::GetDC(nullptr);
  if (dc_ == nullptr) return E_FAIL;
  *phdc = dc_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DxgiResource::ReleaseDC(RECT*) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (dc_ == nullptr) return DXGI_ERROR_INVALID_CALL;  // no DC was handed out
  ::ReleaseDC(nullptr, dc_);
  dc_ = nullptr;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DxgiResource::GetResource(REFIID riid, void** ppParentResource, UINT* pSubresourceIndex) {
  if (ppParentResource == nullptr) return E_INVALIDARG;
  *ppParentResource = nullptr;
  if (pSubresourceIndex) *pSubresourceIndex = 0;  // a surface of its own is subresource 0
  return owner_.QueryInterface(riid, ppParentResource);
}

// A resource that is one surface is its own surface of subresource 0. Surfaces of the
// subresources of larger textures are not provided (marked stub: says so once).
HRESULT STDMETHODCALLTYPE DxgiResource::CreateSubresourceSurface(UINT index, IDXGISurface2** ppSurface) {
  if (ppSurface == nullptr) return E_INVALIDARG;
  *ppSurface = nullptr;
  if (core_.info.dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D || index >= core_.subresourceCount())
    return E_INVALIDARG;
  if (isSurface()) {
    owner_.AddRef();
    *ppSurface = static_cast<IDXGISurface2*>(this);
    return S_OK;
  }
  static std::once_flag said;
  std::call_once(said, [] {
    std::fprintf(stderr, "d3d11: IDXGIResource1::CreateSubresourceSurface of a texture with more than one "
                         "subresource is not provided by the software device\n");
  });
  return E_NOTIMPL;
}

// Resources are never shared between devices here (nothing opens a shared handle): a resource
// made for NT handles answers E_NOTIMPL (marked stub: says so once), any other E_INVALIDARG.
HRESULT STDMETHODCALLTYPE DxgiResource::CreateSharedHandle(const SECURITY_ATTRIBUTES*, DWORD, LPCWSTR,
                                                           HANDLE* pHandle) {
  if (pHandle == nullptr) return E_INVALIDARG;
  *pHandle = nullptr;
  if (!(core_.info.miscFlags & D3D11_RESOURCE_MISC_SHARED_NTHANDLE)) return E_INVALIDARG;
  static std::once_flag said;
  std::call_once(said, [] {
    std::fprintf(stderr, "d3d11: IDXGIResource1::CreateSharedHandle is not provided by the software device\n");
  });
  return E_NOTIMPL;
}

// The keyed mutex: AcquireSync(key) takes it when it was released with that key, ReleaseSync(key)
// hands it on with a new key. Only this device ever holds the resource (no shared opens), so no
// other device could release the key an AcquireSync waits for: a key that is not the released
// one answers WAIT_TIMEOUT at once instead of waiting, and an AcquireSync while the device holds
// the mutex is refused (it could only wait for itself).
HRESULT STDMETHODCALLTYPE DxgiResource::AcquireSync(UINT64 Key, DWORD) {
  if (core_.device->removedResult() != S_OK) return E_FAIL;
  std::lock_guard<std::mutex> lock(mutex_);
  if (keyHeld_) return DXGI_ERROR_INVALID_CALL;
  if (Key != key_) return HRESULT(WAIT_TIMEOUT);
  keyHeld_ = true;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DxgiResource::ReleaseSync(UINT64 Key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!keyHeld_) return DXGI_ERROR_INVALID_CALL;  // this device does not hold it
  keyHeld_ = false;
  key_ = Key;
  return S_OK;
}

}  // namespace d3d11
