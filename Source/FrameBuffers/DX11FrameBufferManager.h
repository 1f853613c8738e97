#pragma once

// Makes the frame buffers the host asks for: from texture descriptions (the targets are made by
// the renderer's texture manager) or from render targets the host already holds.

#include <unordered_set>

#include <d3d11.h>

#include "RenderAPI/ITexture.h"
#include "RenderAPI/TextureDesc.h"
#include "ko/string.h"

namespace RenderAPI {

class DX11Renderer;
class DX11FrameBuffer;

class DX11FrameBufferManager {
public:
    DX11FrameBufferManager(DX11Renderer* renderer, ID3D11Device* device, ID3D11DeviceContext* context);
    // Frame buffers still alive are detached, with a message: the host releases them before
    // shutdown, and one released later deletes itself without its manager.
    ~DX11FrameBufferManager();
    DX11FrameBufferManager(const DX11FrameBufferManager&) = delete;
    DX11FrameBufferManager& operator=(const DX11FrameBufferManager&) = delete;

    // One target per description with a colour or depth flag (descriptions with neither are
    // skipped; a later depth description replaces an earlier one), made by the texture manager
    // under `module`. A usage of 0 is set to 1 in the caller's array. The viewport covers the
    // first description's size. Null, with a message, when count is below 1 or a target cannot
    // be made.
    DX11FrameBuffer* createFrameBuffer(TextureDesc* descs, int count, const char* module);
    // Over render targets the host holds: every colour target has the colour flag, the depth
    // target a depth flag, and all have the size of the first. Null, with a message, for an
    // empty handle, a texture that is no render target, a missing flag, a size that differs, or
    // no target at all.
    DX11FrameBuffer* createFrameBuffer(const ko::vector<TexturePtr>& colours, const TexturePtr& depth);

    // ---- fields, in this order ---------------------------------------------------------------------
    DX11Renderer* renderer = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    // Every frame buffer of this manager that is alive (each enters and leaves it itself); not
    // owning.
    std::unordered_set<DX11FrameBuffer*> frameBuffers;
};

}  // namespace RenderAPI
