#pragma once

// A frame buffer: the colour targets and the depth-stencil target that draws write to, with the
// viewport and scissor stacks that belong to it and the slice range of its last binding. The
// renderer binds it (DX11Renderer::setFrameBuffer) and bakes it when it stops being current.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include <d3d11.h>

#include "RenderAPI/IFrameBuffer.h"
#include "RenderAPI/ITexture.h"

namespace RenderAPI {

class DX11FrameBufferManager;
class DX11RenderTarget;

// The part of a target's per-slice views that a slice range selects: `count` views from
// `first`. A range that reaches past the views the target has is cut to them.
struct SliceSpan {
    std::size_t first = 0;
    std::size_t count = 0;
};

class DX11FrameBuffer final : public IFrameBuffer {
public:
    // Empty stacks, no targets, slice range {0, 1}; counted among the owner's live frame buffers.
    explicit DX11FrameBuffer(DX11FrameBufferManager* owner);
    // Releases the depth target and every colour target.
    ~DX11FrameBuffer() override;
    DX11FrameBuffer(const DX11FrameBuffer&) = delete;
    DX11FrameBuffer& operator=(const DX11FrameBuffer&) = delete;

    // ---- IFrameBuffer, in slot order --------------------------------------------------------------
    // Deletes the frame buffer. One still on the renderer's stack is taken off it first (with a
    // message: the host must pop it before). The renderer's screen frame buffer is refused with a
    // message: it belongs to the renderer, which deletes it at shutdown.
    void release() override;
    // The size of colour target 0, else of the depth target, else (0, 0).
    osg::Vec2i getSize() override;
    int getId() override;
    int getColorBuffersCount() override;
    TexturePtr getColorBuffer(int index) override;
    TexturePtr getDepthStencilBuffer() override;
    render::MSAA_ENUM getMSAA() override;
    void getSliceRange(int* first, int* count) override;

    // The views of `target`'s per-slice list `available` long that the range (first, count)
    // selects: count views from first, or every view when count is below 1. A range reaching
    // past the list is cut to it, with a message naming `what`.
    static SliceSpan sliceSpan(const DX11RenderTarget& target, std::size_t available, int first, int count,
                               const char* what);
    // The render target of a colour entry or of the depth entry (creation admits only those).
    static DX11RenderTarget* target(const TexturePtr& texture);
    // The view that binds and clears the depth target `depth` from slice `firstSlice`: that
    // slice's view of a target with per-slice views (null, with a message naming `what`, when it
    // has none), else the view of the whole target.
    static ID3D11DepthStencilView* depthView(const DX11RenderTarget& depth, int firstSlice, const char* what);
    // The viewport over the whole of a `width` x `height` target, depths 0 to 1.
    static D3D11_VIEWPORT wholeViewport(std::uint32_t width, std::uint32_t height);
    // A 2D array or a cube: the target kinds with one view per slice when they ask for it.
    static bool isArrayLike(std::uint32_t type) { return type == TEXTURE_TYPE_2D_ARRAY || type == TEXTURE_TYPE_CUBE; }

    // ---- fields, in this order (the renderer reads and writes them directly) -----------------------
    DX11FrameBufferManager* owner = nullptr;
    std::vector<TexturePtr> colorBuffers;
    TexturePtr depthStencilBuffer;
    std::uint32_t msaa = 0;  // render::MSAA_ENUM of the targets
    std::deque<D3D11_VIEWPORT> viewports;
    std::deque<D3D11_RECT> scissors;
    std::int32_t firstSlice = 0;
    std::int32_t sliceCount = 1;  // below 1: every slice
};

}  // namespace RenderAPI
