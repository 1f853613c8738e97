// Start-up and shutdown of the renderer: device, swap chain, managers and screen frame buffer.
// Device creation is not built yet: init refuses, and shutdown releases what exists.

#include "DX11Renderer.h"
#include "Log.h"

namespace RenderAPI {

bool DX11Renderer::init(Lua::Config&, std::uint64_t, int, int, bool, int, int, render::FMT_ENUM, render::MSAA_ENUM,
                        const char*) {
    if (initialised) return true;
    logMessage(kLogChannel, kLogFailure, "DX11Renderer::init() failed - device creation is not available");
    return false;
}

void DX11Renderer::shutdown() {
    releaseResources();
    delete this;
}

void DX11Renderer::releaseResources() {
    if (context) context->ClearState();
    if (swapChain) {
        swapChain->SetFullscreenState(FALSE, nullptr);
        swapChain->Release();
        swapChain = nullptr;
    }
    if (context) {
        context->Release();
        context = nullptr;
    }
    if (device) {
        device->Release();
        device = nullptr;
    }
    initialised = false;
}

void DX11Renderer::setFullscreen(bool) {}
int DX11Renderer::getVSyncMode() { return vsyncMode; }
int DX11Renderer::getCapability(render::CAPABILITY_ENUM) { return 0; }
int DX11Renderer::enumModes(ModeInfo*, int) { return 0; }
bool DX11Renderer::resize(int, int, bool) { return false; }

HRESULT DX11Renderer::initDevice(D3D_DRIVER_TYPE, int, int, bool, int, int, HWND, render::MSAA_ENUM, bool) {
    return E_NOTIMPL;
}

HRESULT DX11Renderer::initDevice2(int, int, bool, int, int, int, HWND, render::MSAA_ENUM, bool) {
    return E_NOTIMPL;
}

IDXGIFactory* DX11Renderer::getDeviceFactory(ID3D11Device*) { return nullptr; }
bool DX11Renderer::initializeScreenFrameBuffer(int, int, bool) { return false; }
void DX11Renderer::turnOffSpecificWarnings() {}

}  // namespace RenderAPI
