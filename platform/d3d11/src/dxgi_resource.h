// The DXGI face of a resource: IDXGIResource and IDXGIResource1 on every resource,
// IDXGISurface, IDXGISurface1 and IDXGISurface2 on 2D textures of one subresource, and
// IDXGIKeyedMutex on resources made with D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX. It is part of
// the resource object (one identity): its IUnknown is the resource's, and private data is the
// resource's own store.
#pragma once
#include <d3d11.h>
#include <dxgi.h>
#include <dxgi1_2.h>

#include <cstdint>
#include <mutex>

#include "resource.h"

namespace d3d11 {

class DxgiResource final : public IDXGISurface2, public IDXGIResource1, public IDXGIKeyedMutex {
 public:
  DxgiResource(ID3D11Resource& owner, ResourceCore& core) : owner_(owner), core_(core) {}

  // The interface the owner's QueryInterface answers for `riid`, or nullptr.
  void* find(REFIID riid);

  // IUnknown (the resource's)
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override { return owner_.QueryInterface(riid, ppv); }
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(); }

  // IDXGIObject
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID Name, UINT DataSize, const void* pData) override {
    return owner_.SetPrivateData(Name, DataSize, pData);
  }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID Name, const IUnknown* pUnknown) override {
    return owner_.SetPrivateDataInterface(Name, pUnknown);
  }
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID Name, UINT* pDataSize, void* pData) override {
    return owner_.GetPrivateData(Name, pDataSize, pData);
  }
  HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;
  // IDXGIDeviceSubObject
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** ppDevice) override;
  // IDXGIResource
  HRESULT STDMETHODCALLTYPE GetSharedHandle(HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE GetUsage(DXGI_USAGE* pUsage) override;
  HRESULT STDMETHODCALLTYPE SetEvictionPriority(UINT EvictionPriority) override;
  HRESULT STDMETHODCALLTYPE GetEvictionPriority(UINT* pEvictionPriority) override;
  // IDXGISurface
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SURFACE_DESC* pDesc) override;
  HRESULT STDMETHODCALLTYPE Map(DXGI_MAPPED_RECT* pLockedRect, UINT MapFlags) override;
  HRESULT STDMETHODCALLTYPE Unmap() override;
  // IDXGISurface1
  HRESULT STDMETHODCALLTYPE GetDC(BOOL Discard, HDC* phdc) override;
  HRESULT STDMETHODCALLTYPE ReleaseDC(RECT* pDirtyRect) override;
  // IDXGISurface2
  HRESULT STDMETHODCALLTYPE GetResource(REFIID riid, void** ppParentResource, UINT* pSubresourceIndex) override;
  // IDXGIResource1
  HRESULT STDMETHODCALLTYPE CreateSubresourceSurface(UINT index, IDXGISurface2** ppSurface) override;
  HRESULT STDMETHODCALLTYPE CreateSharedHandle(const SECURITY_ATTRIBUTES* pAttributes, DWORD dwAccess, LPCWSTR lpName,
                                               HANDLE* pHandle) override;
  // IDXGIKeyedMutex
  HRESULT STDMETHODCALLTYPE AcquireSync(UINT64 Key, DWORD dwMilliseconds) override;
  HRESULT STDMETHODCALLTYPE ReleaseSync(UINT64 Key) override;

 private:
  bool isSurface() const;

  ID3D11Resource& owner_;
  ResourceCore& core_;
  // The device context GetDC handed out (until ReleaseDC), and the keyed mutex: held or
  // released with `key` (released with key 0 when made).
  std::mutex mutex_;
  HDC dc_ = nullptr;
  bool keyHeld_ = false;
  std::uint64_t key_ = 0;
};

}  // namespace d3d11
