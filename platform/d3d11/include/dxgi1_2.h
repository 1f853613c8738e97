// DXGI 1.2 interfaces the software device answers: IDXGIResource1 on every resource and
// IDXGISurface2 on 2D textures of one subresource.
#pragma once
#include <windows.h>

#include <dxgi.h>

struct IDXGISurface2 : public IDXGISurface1 {
  STDMETHOD(GetResource)(REFIID riid, void** ppParentResource, UINT* pSubresourceIndex) PURE;
};

struct IDXGIResource1 : public IDXGIResource {
  STDMETHOD(CreateSubresourceSurface)(UINT index, IDXGISurface2** ppSurface) PURE;
  STDMETHOD(CreateSharedHandle)(const SECURITY_ATTRIBUTES* pAttributes, DWORD dwAccess, LPCWSTR lpName,
                                HANDLE* pHandle) PURE;
};

__CRT_UUID_DECL(IDXGISurface2, 0xaba496dd, 0xb617, 0x4cb8, 0xa8, 0x66, 0xbc, 0x44, 0xd7, 0xeb, 0x1f, 0xa2)
DEFINE_GUID(IID_IDXGISurface2, 0xaba496dd, 0xb617, 0x4cb8, 0xa8, 0x66, 0xbc, 0x44, 0xd7, 0xeb, 0x1f, 0xa2);
__CRT_UUID_DECL(IDXGIResource1, 0x30961379, 0x4609, 0x4a41, 0x99, 0x8e, 0x54, 0xfe, 0x56, 0x7e, 0xe0, 0xc1)
DEFINE_GUID(IID_IDXGIResource1, 0x30961379, 0x4609, 0x4a41, 0x99, 0x8e, 0x54, 0xfe, 0x56, 0x7e, 0xe0, 0xc1);
