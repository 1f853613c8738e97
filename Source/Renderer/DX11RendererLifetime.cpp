// The renderer's life after start-up: shutdown in its fixed order, resize of the swap chain, full
// screen, and the capability answers.

#include <windows.h>

#include <d3d11_4.h>
#include <d3d11sdklayers.h>
#include <dxgi.h>

#include "Buffers/DX11BufferManager.h"
#include "Buffers/DX11StateCache.h"
#include "Shaders/DX11ShaderManager.h"
#include "Textures/DX11TextureManager.h"
#include "FrameBuffers/DX11FrameBuffer.h"
#include "FrameBuffers/DX11FrameBufferManager.h"
#include "Renderer/DX11Renderer.h"
#include "Slots/DX11SlotBinder.h"
#include "DriverAPI/DriverAPI.h"
#include "Common/Log.h"
#include "Renderer/RendererGlobals.h"
#include "Frame/TdrCommands.h"

namespace RenderAPI {

void DX11Renderer::shutdown() {
    logMessage(kLogChannel, kLogTrace, "DX11Renderer::shutdown()");
    releaseResources();
    delete this;
}

void DX11Renderer::releaseResources() {
    // A renderer that never made a device leaves the process-wide device state alone.
    const bool hadDevice = device != nullptr;
    // Unbind everything the pipeline may still hold.
    if (context) {
        resetSlots(ST_ALL);
        context->IASetIndexBuffer(nullptr, DXGI_FORMAT_R16_UINT, 0);
        ID3D11Buffer* const noBuffers[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
        const UINT zeros[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
        context->IASetVertexBuffers(0, D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT, noBuffers, zeros, zeros);
        context->IASetInputLayout(nullptr);
        context->VSSetShader(nullptr, nullptr, 0);
        context->GSSetShader(nullptr, nullptr, 0);
        context->HSSetShader(nullptr, nullptr, 0);
        context->DSSetShader(nullptr, nullptr, 0);
        context->PSSetShader(nullptr, nullptr, 0);
        context->CSSetShader(nullptr, nullptr, 0);
        context->RSSetState(nullptr);
        ID3D11RenderTargetView* const noTargets[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
        context->OMSetRenderTargets(D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, noTargets, nullptr);
        context->OMSetDepthStencilState(nullptr, 0);
        context->OMSetBlendState(nullptr, nullptr, 0);
    }

    // The stack, then the screen frame buffer at its bottom (it deletes itself).
    frameBufferStack.clear();
    if (DX11FrameBuffer* screen = screenFrameBuffer) {
        screenFrameBuffer = nullptr;  // no longer the renderer's own: its release deletes it
        screen->release();
    }

    // The managers, in this order: buffer manager (its shared constant buffers go with it),
    // shader manager with its shaders, texture manager, frame-buffer manager, state cache, slot
    // binder; then the VR hook. A renderer that made no device made none of them.
    delete bufferManager;
    bufferManager = nullptr;
    delete shaderManager;
    shaderManager = nullptr;
    // The host has released its textures; what it still holds is detached, with a message.
    delete textureManager;
    textureManager = nullptr;
    delete frameBufferManager;
    frameBufferManager = nullptr;
    if (stateCache) {
        stateCache->clear();  // states the host still holds let go of it
        delete stateCache;
        stateCache = nullptr;
    }
    delete slotBinder;
    slotBinder = nullptr;
    delete hmd;
    hmd = nullptr;

    if (swapChain) swapChain->SetFullscreenState(FALSE, nullptr);

    if (hadDevice) {
        // The removal event, device4 and the ring's queries go before the live-object report,
        // so that it lists only what is really left on the device, not 20000 ring queries.
        releaseProcessDeviceState();
        ID3D11Debug* debug = nullptr;  // present only with the debug layer
        if (SUCCEEDED(device->QueryInterface(IID_PPV_ARGS(&debug))) && debug) {
            debug->ReportLiveDeviceObjects(D3D11_RLDO_DETAIL);
            debug->Release();
        }
    }

    if (swapChain) {
        swapChain->Release();
        swapChain = nullptr;
    }
    if (context) {
        context->ClearState();
        context->Release();
        context = nullptr;
    }
    if (device) {
        device->Release();
        device = nullptr;
    }

    if (driverApi) {
        driverApi->exit();
        driverApi.reset();
    }
    if (hadDevice) driverApiDevice = nullptr;
    initialised = false;
}

// The removal event, the ring's queries and the device copies are process-wide: left behind,
// a later renderer would poll the old device's event and End() the old device's queries.
void DX11Renderer::releaseProcessDeviceState() {
    if (device4) {
        if (deviceRemovedEvent) device4->UnregisterDeviceRemoved(deviceRemovedCookie);
        device4->Release();
        device4 = nullptr;
    }
    if (deviceRemovedEvent) {
        CloseHandle(deviceRemovedEvent);
        deviceRemovedEvent = nullptr;
    }
    deviceRemovedCookie = 0;
    tdrTimestampsBuffer.reset();
}

bool DX11Renderer::resize(int width, int height, bool) {
    logMessage(kLogChannel, kLogTrace, "resize to resolution %dx%d", width, height);
    if (!context) return false;
    if (!swapChain || width < 0 || height < 0) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::resize() failed - %s",
                   swapChain ? "invalid size" : "no swap chain");
        return false;
    }

    // The back buffer may not stay bound or referenced across ResizeBuffers. The screen frame
    // buffer drops its targets and viewports here, remembering whether it had a depth target, and
    // the texture manager then collects what they leave.
    context->OMSetRenderTargets(0, nullptr, nullptr);
    if (screenFrameBuffer) {
        // After a failed resize the targets are gone already and the earlier answer holds.
        if (!screenFrameBuffer->colorBuffers.empty()) {
            screenDepthOnRebuild_ = static_cast<bool>(screenFrameBuffer->depthStencilBuffer);
        }
        dropScreenTargets();
    }
    if (textureManager) textureManager->collectGarbage();

    const HRESULT hr = swapChain->ResizeBuffers(1, static_cast<UINT>(width), static_cast<UINT>(height),
                                                DXGI_FORMAT_R8G8B8A8_UNORM, 0);
    if (FAILED(hr)) {
        // The swap chain refuses a resize with DXGI_ERROR_INVALID_CALL while buffer references
        // are outstanding; any other answer (out of memory, a removed device) is its own cause.
        if (hr == DXGI_ERROR_INVALID_CALL) {
            logMessage(kLogChannel, kLogFailure,
                       "IDXGISwapChain::ResizeBuffers: Swapchain cannot be resized unless all outstanding buffer "
                       "references have been released.");
        } else {
            logMessage(kLogChannel, kLogFailure, "IDXGISwapChain::ResizeBuffers failed - %s", getHResultName(hr));
        }
        return false;
    }
    if (!initializeScreenFrameBuffer(width, height, screenDepthOnRebuild_)) return false;
    // A screen that had a depth target and cannot get it back is no finished resize: the targets
    // go again (so the next resize still asks for depth) and the host learns of the failure.
    if (screenDepthOnRebuild_ && !screenFrameBuffer->depthStencilBuffer) {
        logMessage(kLogChannel, kLogFailure,
                   "DX11Renderer::resize() failed - the screen depth target could not be made again; the screen has "
                   "no targets until the next resize");
        dropScreenTargets();
        return false;
    }
    // Bind what is on top of the stack again (the screen frame buffer unless the host pushed
    // another one), not the screen frame buffer whatever is pushed.
    if (!frameBufferStack.empty()) {
        const FrameBufferStackEntry& top = frameBufferStack.back();
        setFrameBuffer(top.frameBuffer, top.firstSlice, top.sliceCount);
    }
    return true;
}

// A target someone else still holds outlives the drop: the old back buffer keeps ResizeBuffers
// from working, and an old depth target would come back, of the old size, under its name.
void DX11Renderer::dropScreenTargets() {
    auto drop = [](TexturePtr& target) {
        if (target && target->refCount() > 1) {
            logMessage(kLogChannel, kLogFailure,
                       "DX11Renderer::resize() - '%s' is still held outside the screen frame buffer; release it "
                       "before resizing",
                       target->desc.name.c_str());
        }
        target.reset();
    };
    for (TexturePtr& colour : screenFrameBuffer->colorBuffers) drop(colour);
    screenFrameBuffer->colorBuffers.clear();
    drop(screenFrameBuffer->depthStencilBuffer);
    screenFrameBuffer->viewports.clear();
}

void DX11Renderer::setFullscreen(bool fullscreen) {
    if (swapChain) swapChain->SetFullscreenState(fullscreen ? TRUE : FALSE, nullptr);
}

int DX11Renderer::getVSyncMode() { return vsyncMode; }

// The table needs no device: before init the feature level is not known yet (it is below 11_0),
// so the shader models answer 4 and tessellation 0.
int DX11Renderer::getCapability(render::CAPABILITY_ENUM capability) {
    const bool level11 = featureLevel >= D3D_FEATURE_LEVEL_11_0;
    switch (static_cast<int>(capability)) {
        case render::CAP_INSTANCING:
        case render::CAP_MULTIPLE_RENDER_TARGETS:
            return 1;
        case render::CAP_VERTEX_SHADER_MODEL:
        case render::CAP_PIXEL_SHADER_MODEL:
            return level11 ? 5 : 4;
        case render::CAP_MAX_TEXTURE_SIZE:
            return 4096;
        case render::CAP_TESSELLATION:
            return level11 ? 1 : 0;
        case render::CAP_GPU_QUERY_VALUE:
            return gpuQuery.capabilityValue();
        case render::CAP_GPU_QUERY_FLAG:
            return gpuQuery.capabilityFlag() ? 1 : 0;
        case render::CAP_GPU_COUNT:
            return getCoreCount();
        case render::CAP_COMPUTE_GROUP_SIZE:
            return computeGroupSize;
        case render::CAP_CONCURRENT_CREATES:
            return driverConcurrentCreates ? 1 : 0;
        default:
            return 0;
    }
}

// Only the first mode's multisample field is written (with no array, nothing is); the count is
// not looked at.
int DX11Renderer::enumModes(ModeInfo* modes, int) {
    if (modes) modes[0].msaa = static_cast<std::uint32_t>(msaa);
    return 1;
}

}  // namespace RenderAPI
