#pragma once

// The VR head-set hook: gives the host's head-set code the device and turns the head-set
// runtime's swap textures into frame buffers of the renderer, with render targets registered
// with the texture manager under "OculusRT<n>" and "OculusDepth<n>".

#include "RenderAPI/IHMDRenderAPI.h"

namespace RenderAPI {

class DX11Renderer;

// Numbers the head-set targets: 1 more for every swap texture createFrameBuffers processes,
// whether or not its targets could be made; never reset.
extern int hmdTargetCounter;

class DX11HMD final : public IHMDRenderAPI {
public:
    explicit DX11HMD(DX11Renderer* owner) : renderer(owner) {}

    // fn(a, device, b, c), its result passed through.
    std::int32_t callWithDevice(DeviceCall fn, void* a, void* b, void* c) override;
    // For texture i of `count`: a frame buffer with a colour target over colourTextures[i] and,
    // when depthTextures is given, a depth target over depthTextures[i], and the viewport over
    // width x height. Entry i of frameBuffers receives it, or null when a view of that texture
    // cannot be made (the loop goes on with the next one). A count below 1 or a null array of
    // colour textures or of frame buffers does nothing.
    void createFrameBuffers(int width, int height, int count, ID3D11Texture2D** colourTextures,
                            ID3D11Texture2D** depthTextures, IFrameBuffer**& frameBuffers) override;

    DX11Renderer* renderer = nullptr;

private:
    // The frame buffer of one swap texture, or null (with a message) when one of its views
    // cannot be made.
    IFrameBuffer* createFrameBuffer(int index, int width, int height, ID3D11Texture2D* colour, ID3D11Texture2D* depth);
};

}  // namespace RenderAPI
