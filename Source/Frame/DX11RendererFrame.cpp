// The frame loop: beginFrame, endFrame and flush, and the GPU count of alternate-frame rendering.

#include <windows.h>

#include <d3d11.h>
#include <dxgi.h>

#include "Renderer/DX11Renderer.h"
#include "Textures/DX11TextureManager.h"
#include "DriverAPI/DriverAPI.h"
#include "Common/Log.h"
#include "Renderer/RendererGlobals.h"
#include "Frame/TdrCommands.h"

namespace RenderAPI {

void DX11Renderer::beginFrame() {
    if (driverApi) {
        driverApi->beginFrame();
    } else {
        coreIdx = (coreIdx + 1) % (coreCount > 0 ? coreCount : 1);
    }
    gpuQuery.beginFrame();
    statistics.resetFrameCounters();
}

bool DX11Renderer::endFrame() {
    if (!context || !swapChain) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::endFrame() called without a device");
        return false;
    }
    resetSlots(ST_ALL);
    context->HSSetShader(nullptr, nullptr, 0);
    context->DSSetShader(nullptr, nullptr, 0);
    gpuQuery.endFrame();

    recordTdrEndFrame(tdrTimestampsBuffer, device, context);
    checkDeviceRemoved(tdrTimestampsBuffer, deviceRemovedEvent);  // does not return after a removal
    flushTdrCommands(tdrTimestampsBuffer, context);

    const HRESULT hr = swapChain->Present(static_cast<UINT>(vsyncMode), 0);
    if (hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET) {
        logMessage(kLogChannel, kLogFailure, "DX device %s. Reason: 0x%08X\n",
                   hr == DXGI_ERROR_DEVICE_REMOVED ? "removed" : "lost",
                   static_cast<unsigned>(device->GetDeviceRemovedReason()));
    }

    ++frameCounter;
    // The texture manager's end-of-frame work, with the low 32 bits of frameCounter.
    if (textureManager) textureManager->onEndFrame(static_cast<std::uint32_t>(frameCounter));

    // Success codes such as DXGI_STATUS_OCCLUDED mean the frame was not shown.
    return hr == S_OK;
}

void DX11Renderer::flush() {
    if (context) context->Flush();
}

int DX11Renderer::getCoreIdx() const { return driverApi ? driverApi->getCoreIdx() : coreIdx; }

int DX11Renderer::getCoreCount() const { return driverApi ? driverApi->getCoreCount() : coreCount; }

void DX11Renderer::interframeResourceSync(bool sync) {
    if (driverApi) driverApi->interframeResourceSync(sync);
}

}  // namespace RenderAPI
