// The library's entry point and the process-wide objects that live from load to unload.

#include <memory>

#include <windows.h>

#include "Renderer/DX11Renderer.h"
#include "DriverAPI/DriverAPI.h"
#include "Common/Log.h"
#include "Renderer/RendererGlobals.h"

ko::basic_string<WCHAR> adapterName;
std::int32_t coreCount = 1;
std::int32_t coreIdx = 0;
HANDLE deviceRemovedEvent = nullptr;
ID3D11Device4* device4 = nullptr;
DWORD deviceRemovedCookie = 0;

// A vendor object still held when the library unloads is deleted with it.
std::unique_ptr<driverAPI::DriverAPI> driverApi;
ID3D11Device* driverApiDevice = nullptr;

extern "C" DX11RENDERER_API RenderAPI::IRenderAPI* createRenderer() {
    // The result is not looked at: a thread already in another apartment still gets a renderer.
    (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Nothing may leave a C entry point as an exception: out of memory gives no renderer.
    try {
        return new RenderAPI::DX11Renderer();
    } catch (...) {
        logMessage(kLogChannel, kLogFailure, "createRenderer() failed - out of memory");
        return nullptr;
    }
}
