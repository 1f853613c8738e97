// Build settings shared by every host header: the export macro of the host library and the
// declarations of the foreign types the interfaces hand on by pointer only.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#  if defined(RENDERAPI_HOST_BUILD)
#    define RENDERAPI_HOST_API __declspec(dllexport)
#  else
#    define RENDERAPI_HOST_API __declspec(dllimport)
#  endif
#else
#  define RENDERAPI_HOST_API __attribute__((visibility("default")))
#endif

// Direct3D objects appear in the interfaces only as pointers, so the interface stays free of the
// Direct3D headers; the tags match the system headers' declarations (COM interfaces are structs).
struct ID3D11Device;
struct ID3D11Resource;
struct ID3D11ShaderResourceView;
struct ID3D11Texture2D;

// The core library's Lua configuration object, passed to IRenderAPI::init by reference.
namespace Lua {
class Config;
}
