// Names and descriptions of HRESULTs: the DirectX error tables.
#pragma once
#include <windows.h>

#ifndef DXERR_API
#define DXERR_API __attribute__((visibility("default")))
#endif

extern "C" {
// The symbolic name of a code ("E_INVALIDARG", "DXGI_ERROR_DEVICE_REMOVED"); "Unknown" for a
// code the tables do not hold. The text is static and lives as long as the library.
DXERR_API const WCHAR* WINAPI DXGetErrorStringW(HRESULT hr);
DXERR_API const CHAR* WINAPI DXGetErrorStringA(HRESULT hr);

// Copies the description of a code into desc (count characters with the terminating zero,
// cut to fit); "n/a" for a code the tables do not hold. Nothing is written when count is 0.
DXERR_API void WINAPI DXGetErrorDescriptionW(HRESULT hr, WCHAR* desc, DWORD count);
DXERR_API void WINAPI DXGetErrorDescriptionA(HRESULT hr, CHAR* desc, DWORD count);
}

#ifdef UNICODE
#define DXGetErrorString DXGetErrorStringW
#define DXGetErrorDescription DXGetErrorDescriptionW
#else
#define DXGetErrorString DXGetErrorStringA
#define DXGetErrorDescription DXGetErrorDescriptionA
#endif
