// The VR head-set hook: lets the host's head-set code reach the device and turn the head-set
// runtime's swap textures into frame buffers.
#pragma once

#include <cstdint>

#include "RenderAPI/HostConfig.h"
#include "RenderAPI/IFrameBuffer.h"

namespace RenderAPI {

class IHMDRenderAPI {
public:
    // A head-set runtime call that needs the device: fn(a, device, b, c), its result passed through.
    using DeviceCall = std::int32_t (*)(void* a, ID3D11Device* device, void* b, void* c);

    /* 0 */ virtual ~IHMDRenderAPI() = default;
    /* 1 */ virtual std::int32_t callWithDevice(DeviceCall fn, void* a, void* b, void* c) = 0;
    // Entry i of frameBuffers receives the frame buffer made for texture i (null when that
    // texture's views cannot be made); depthTextures may be null.
    /* 2 */ virtual void createFrameBuffers(int width, int height, int count, ID3D11Texture2D** colourTextures,
                                            ID3D11Texture2D** depthTextures, IFrameBuffer**& frameBuffers) = 0;
};

}  // namespace RenderAPI
