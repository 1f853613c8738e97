#include "Renderer/DX11HMD.h"

#include <cstdio>

#include "Common/Log.h"
#include "FrameBuffers/DX11FrameBuffer.h"
#include "FrameBuffers/DX11FrameBufferManager.h"
#include "Renderer/DX11Renderer.h"
#include "Textures/DX11RenderTarget.h"
#include "Textures/DX11TextureManager.h"

namespace RenderAPI {

int hmdTargetCounter = 0;

namespace {

constexpr render::FMT_ENUM kHeadSetFormat = static_cast<render::FMT_ENUM>(21);

// A head-set target over `texture` (one reference added), known to the texture manager.
TexturePtr makeTarget(const char* name, int width, int height, ID3D11Texture2D* texture, DX11TextureManager* manager) {
    const TextureDesc desc(name, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 1, 1,
                           kHeadSetFormat, 0, TEXTURE_TYPE_2D, TEXTURE_FLAG_COLOR_TARGET, render::MSAA_NONE);
    auto* target = new DX11RenderTarget(desc, "MORVANE");
    texture->AddRef();
    target->resource = texture;
    target->manager = manager;
    return TexturePtr(target);
}

void registerTarget(DX11TextureManager* manager, const TexturePtr& target) {
    ko::lock_guard guard(manager->registry.mutex);
    manager->registry.add(static_cast<DX11Texture*>(target.get()));
}

}  // namespace

std::int32_t DX11HMD::callWithDevice(DeviceCall fn, void* a, void* b, void* c) {
    if (!fn) {
        logMessage(kLogChannel, kLogFailure, "DX11HMD::callWithDevice(): no function to call");
        return -1;
    }
    return fn(a, renderer ? renderer->device : nullptr, b, c);
}

void DX11HMD::createFrameBuffers(int width, int height, int count, ID3D11Texture2D** colourTextures,
                                 ID3D11Texture2D** depthTextures, IFrameBuffer**& frameBuffers) {
    if (count <= 0) return;
    if (!colourTextures || !frameBuffers) {
        logMessage(kLogChannel, kLogFailure,
                   "DX11HMD::createFrameBuffers(): %d swap textures but no %s array; nothing is made", count,
                   colourTextures ? "frame-buffer" : "colour-texture");
        return;
    }
    if (!renderer || !renderer->device || !renderer->frameBufferManager || !renderer->textureManager) {
        logMessage(kLogChannel, kLogFailure, "DX11HMD::createFrameBuffers() called before the renderer started");
        return;
    }
    for (int i = 0; i < count; ++i) {
        frameBuffers[i] = createFrameBuffer(i, width, height, colourTextures[i], depthTextures ? depthTextures[i] : nullptr);
        ++hmdTargetCounter;
    }
}

IFrameBuffer* DX11HMD::createFrameBuffer(int index, int width, int height, ID3D11Texture2D* colour,
                                         ID3D11Texture2D* depth) {
    if (!colour) {
        logMessage(kLogChannel, kLogFailure, "failed to create Oculus render target view %d for swap textures set",
                   index);
        return nullptr;
    }
    DX11TextureManager* const manager = renderer->textureManager;
    ID3D11Device* const device = renderer->device;
    // Room for any counter value: names stay distinct however many targets were made.
    char name[32];
    std::snprintf(name, sizeof(name), "OculusRT%d", hmdTargetCounter);
    auto* fb = new DX11FrameBuffer(renderer->frameBufferManager);
    TexturePtr target = makeTarget(name, width, height, colour, manager);
    auto* colourTarget = static_cast<DX11RenderTarget*>(target.get());

    D3D11_RENDER_TARGET_VIEW_DESC rtvDesc = {};
    rtvDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    rtvDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    rtvDesc.Texture2D.MipSlice = 0;
    if (FAILED(device->CreateRenderTargetView(colour, &rtvDesc, &colourTarget->rtv))) {
        colourTarget->rtv = nullptr;
        logMessage(kLogChannel, kLogFailure, "failed to create Oculus render target view %d for swap textures set",
                   index);
        delete fb;
        return nullptr;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC srvDesc = {};
    srvDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    srvDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    srvDesc.Texture2D.MostDetailedMip = 0;
    srvDesc.Texture2D.MipLevels = 1;
    if (FAILED(device->CreateShaderResourceView(colour, &srvDesc, &colourTarget->srv))) {
        colourTarget->srv = nullptr;
        logMessage(kLogChannel, kLogFailure,
                   "failed to create Oculus shader resource view %d for swap textures set", index);
        delete fb;
        return nullptr;
    }
    registerTarget(manager, target);
    fb->colorBuffers.push_back(std::move(target));

    if (depth) {
        std::snprintf(name, sizeof(name), "OculusDepth%d", hmdTargetCounter);
        TexturePtr depthTarget = makeTarget(name, width, height, depth, manager);
        auto* depthRenderTarget = static_cast<DX11RenderTarget*>(depthTarget.get());
        D3D11_DEPTH_STENCIL_VIEW_DESC dsvDesc = {};
        dsvDesc.Format = DXGI_FORMAT_D32_FLOAT;
        dsvDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
        dsvDesc.Flags = 0;
        dsvDesc.Texture2D.MipSlice = 0;
        if (FAILED(device->CreateDepthStencilView(depth, &dsvDesc, &depthRenderTarget->dsv))) {
            depthRenderTarget->dsv = nullptr;
            logMessage(kLogChannel, kLogFailure,
                       "failed to create Oculus depth-stencil view %d for swap textures set", index);
            depthTarget.reset();
            delete fb;  // with the colour target it holds
            return nullptr;
        }
        registerTarget(manager, depthTarget);
        fb->depthStencilBuffer = std::move(depthTarget);
    }
    fb->viewports.push_back(DX11FrameBuffer::wholeViewport(static_cast<std::uint32_t>(width),
                                                           static_cast<std::uint32_t>(height)));
    return fb;
}

}  // namespace RenderAPI
