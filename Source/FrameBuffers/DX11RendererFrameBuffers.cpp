// Frame buffers: the two creators, the frame-buffer stack with its binding and baking, the
// viewport and scissor stacks of the current frame buffer, the rasterizer-variant bits, and
// stream output.

#include <algorithm>
#include <typeinfo>

#include "Buffers/DX11VertexBuffer.h"
#include "FrameBuffers/DX11FrameBuffer.h"
#include "FrameBuffers/DX11FrameBufferManager.h"
#include "Renderer/DX11Renderer.h"
#include "Common/Formats.h"
#include "Common/Log.h"
#include "Frame/TdrCommands.h"
#include "Textures/DX11RenderTarget.h"

namespace RenderAPI {
namespace {

bool sameEntry(const FrameBufferStackEntry& entry, const DX11FrameBuffer* frameBuffer, int firstSlice,
               int sliceCount) {
    return entry.frameBuffer == frameBuffer && entry.firstSlice == firstSlice && entry.sliceCount == sliceCount;
}

// The name a ring record of a push or pop carries: colour target 0's, else the depth target's.
const char* recordName(const DX11FrameBuffer* frameBuffer) {
    if (!frameBuffer->colorBuffers.empty() && frameBuffer->colorBuffers[0]) {
        return frameBuffer->colorBuffers[0]->desc.name.c_str();
    }
    if (frameBuffer->depthStencilBuffer) return frameBuffer->depthStencilBuffer->desc.name.c_str();
    return "";
}

// The colour views of one binding, at most the Direct3D limit; what does not fit is counted.
struct ColourViews {
    ID3D11RenderTargetView* views[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
    UINT count = 0;
    UINT dropped = 0;
    void add(ID3D11RenderTargetView* view) {
        if (count < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT) {
            views[count++] = view;
        } else {
            ++dropped;
        }
    }
};

}  // namespace

// ---- creation --------------------------------------------------------------------------------

IFrameBuffer* DX11Renderer::createFrameBuffer(const ko::vector<TexturePtr>& colours, TexturePtr depth) {
    if (!frameBufferManager) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::createFrameBuffer() called without a frame-buffer manager");
        return nullptr;
    }
    return frameBufferManager->createFrameBuffer(colours, depth);
}

IFrameBuffer* DX11Renderer::createFrameBuffer(TextureDesc* descs, int count, const char* module) {
    if (!frameBufferManager) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::createFrameBuffer() called without a frame-buffer manager");
        return nullptr;
    }
    return frameBufferManager->createFrameBuffer(descs, count, module);
}

// ---- binding and baking ------------------------------------------------------------------------

void DX11Renderer::setFrameBuffer(DX11FrameBuffer* frameBuffer, int firstSlice, int sliceCount) {
    frameBuffer->firstSlice = firstSlice;
    frameBuffer->sliceCount = sliceCount;

    ColourViews colours;
    for (const TexturePtr& colour : frameBuffer->colorBuffers) {
        DX11RenderTarget* target = DX11FrameBuffer::target(colour);
        const TextureDesc& desc = target->desc;
        if (desc.type == TEXTURE_TYPE_2D || desc.type == TEXTURE_TYPE_3D) {
            colours.add(target->rtv);
        } else if (DX11FrameBuffer::isArrayLike(desc.type)) {
            if (desc.flags & TEXTURE_FLAG_VIEWS_PER_SLICE) {
                const SliceSpan span = DX11FrameBuffer::sliceSpan(*target, target->sliceViews.size(), firstSlice,
                                                                  sliceCount, "setFrameBuffer");
                for (std::size_t i = span.first; i < span.first + span.count; ++i) {
                    colours.add(static_cast<ID3D11RenderTargetView*>(target->sliceViews[i]));
                }
            } else {
                colours.add(target->rtv);
            }
        }
    }
    if (colours.dropped) {
        logMessage(kLogChannel, kLogFailure,
                   "setFrameBuffer: %u colour views asked for, %u bound (the most one binding takes)",
                   colours.count + colours.dropped, colours.count);
    }

    ID3D11DepthStencilView* const depthView =
        frameBuffer->depthStencilBuffer
            ? DX11FrameBuffer::depthView(*DX11FrameBuffer::target(frameBuffer->depthStencilBuffer), firstSlice,
                                         "setFrameBuffer")
            : nullptr;

    // No target may stay bound as a shader input while it is written.
    resetSlots(ST_ALL);
    context->OMSetRenderTargets(colours.count, colours.views, depthView);
    if (!frameBuffer->viewports.empty()) context->RSSetViewports(1, &frameBuffer->viewports.back());
    // The scissor bit follows the current frame buffer's stack, so its rectangle comes back with it.
    if (!frameBuffer->scissors.empty()) context->RSSetScissorRects(1, &frameBuffer->scissors.back());
    statistics.add(render::TARGET_SWITCH_COUNT, 1);
}

void DX11Renderer::bakeFrameBuffer(DX11FrameBuffer* frameBuffer) {
    for (const TexturePtr& colour : frameBuffer->colorBuffers) {
        DX11RenderTarget* target = DX11FrameBuffer::target(colour);
        const TextureDesc& desc = target->desc;
        if (desc.msaa != render::MSAA_NONE && (desc.flags & TEXTURE_FLAG_RESOLVE_COPY) && target->resolveTexture) {
            context->ResolveSubresource(target->resolveTexture, 0, target->resource, 0,
                                        dxgiFormatFromFmt(desc.format, FORMAT_VIEW_PLAIN));
            statistics.add(render::RESOLVE_SUBRESOURCE, 1);
        }
        if ((desc.flags & TEXTURE_FLAG_GENERATE_MIPS) && (desc.flags & TEXTURE_FLAG_VIEWS_PER_SLICE)) {
            const SliceSpan span = DX11FrameBuffer::sliceSpan(*target, target->sliceSrvs.size(),
                                                              frameBuffer->firstSlice, frameBuffer->sliceCount,
                                                              "bakeFrameBuffer");
            for (std::size_t i = span.first; i < span.first + span.count; ++i) {
                context->GenerateMips(target->sliceSrvs[i]);
            }
        } else {
            // Regenerated at the texture's next bind.
            target->getInternal()->invalidateMips();
        }
    }
}

// ---- the stack ---------------------------------------------------------------------------------

DX11FrameBuffer* DX11Renderer::ownFrameBuffer(IFrameBuffer* frameBuffer, const char* operation) {
    // DX11FrameBuffer is final: an object of that exact type is one, so the type compare stands in
    // for a dynamic_cast (a walk of the class hierarchy at every push).
    auto* own = frameBuffer && typeid(*frameBuffer) == typeid(DX11FrameBuffer)
                    ? static_cast<DX11FrameBuffer*>(frameBuffer)
                    : nullptr;
    if (own && frameBufferManager && own->owner == frameBufferManager) return own;
    logMessage(kLogChannel, kLogFailure, "DX11Renderer::%s() - %s", operation,
               frameBuffer ? "the frame buffer is not one of this renderer" : "null frame buffer");
    return nullptr;
}

void DX11Renderer::updateDrawApplyFlags() {
    const bool scissor = !frameBufferStack.empty() && !frameBufferStack.back().frameBuffer->scissors.empty();
    drawApplyFlags = (forceWireFrameFlag ? RASTER_VARIANT_WIREFRAME : 0u) | (scissor ? RASTER_VARIANT_SCISSOR : 0u) |
                     (forceFlipWindingFlag ? RASTER_VARIANT_FLIP_WINDING : 0u);
}

bool DX11Renderer::pushFrameBuffer(IFrameBuffer* frameBuffer, int firstSlice, int sliceCount) {
    DX11FrameBuffer* own = ownFrameBuffer(frameBuffer, "pushFrameBuffer");
    if (!own) return false;
    if (frameBufferStack.empty() || !sameEntry(frameBufferStack.back(), own, firstSlice, sliceCount)) {
        setFrameBuffer(own, firstSlice, sliceCount);
    }
    // Recorded without a removal check: binding calls cannot report one.
    recordTdrCommand(tdrTimestampsBuffer, TdrCommandType::PushFrameBuffer, recordName(own), {}, "", 0, false, device,
                     context);
    frameBufferStack.push_back(FrameBufferStackEntry{own, firstSlice, sliceCount});
    updateDrawApplyFlags();
    return true;
}

bool DX11Renderer::popFrameBuffer() {
    // The bottom entry, the screen frame buffer, stays for the renderer's life.
    if (frameBufferStack.size() < 2) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::popFrameBuffer() - nothing is pushed to pop");
        return false;
    }
    const FrameBufferStackEntry removed = frameBufferStack.back();
    recordTdrCommand(tdrTimestampsBuffer, TdrCommandType::PopFrameBuffer, recordName(removed.frameBuffer), {}, "", 0,
                     false, device, context);
    frameBufferStack.pop_back();
    const FrameBufferStackEntry& top = frameBufferStack.back();
    if (!sameEntry(top, removed.frameBuffer, removed.firstSlice, removed.sliceCount)) {
        setFrameBuffer(top.frameBuffer, top.firstSlice, top.sliceCount);
        // When the frame buffer below is the same one with another range, the bake uses the range
        // just bound, not the one drawn into; hosts rely on this order.
        bakeFrameBuffer(removed.frameBuffer);
    }
    updateDrawApplyFlags();
    return true;
}

void DX11Renderer::forgetFrameBuffer(DX11FrameBuffer* frameBuffer) {
    const std::size_t before = frameBufferStack.size();
    const bool wasCurrent = before != 0 && frameBufferStack.back().frameBuffer == frameBuffer;
    std::erase_if(frameBufferStack,
                  [frameBuffer](const FrameBufferStackEntry& entry) { return entry.frameBuffer == frameBuffer; });
    if (frameBufferStack.size() == before) return;
    logMessage(kLogChannel, kLogFailure,
               "a frame buffer was released while on the frame-buffer stack (%zu entries): they are taken off it",
               before - frameBufferStack.size());
    if (wasCurrent && !frameBufferStack.empty()) {
        const FrameBufferStackEntry& top = frameBufferStack.back();
        setFrameBuffer(top.frameBuffer, top.firstSlice, top.sliceCount);
    }
    updateDrawApplyFlags();
}

IFrameBuffer* DX11Renderer::getCurrentFrameBuffer() {
    return frameBufferStack.empty() ? nullptr : frameBufferStack.back().frameBuffer;
}

TexturePtr DX11Renderer::getCurrentColorBuffer(int index) {
    if (frameBufferStack.empty()) return TexturePtr();
    return frameBufferStack.back().frameBuffer->getColorBuffer(index);
}

TexturePtr DX11Renderer::getCurrentDepthStencilBuffer() {
    if (frameBufferStack.empty()) return TexturePtr();
    return frameBufferStack.back().frameBuffer->depthStencilBuffer;
}

osg::Vec2i DX11Renderer::getTargetDims() {
    if (frameBufferStack.empty()) return osg::Vec2i(0, 0);
    return frameBufferStack.back().frameBuffer->getSize();
}

// Both read the top viewport, truncated toward zero; (0, 0) without one.
osg::Vec2i DX11Renderer::getViewportDims() {
    if (frameBufferStack.empty() || frameBufferStack.back().frameBuffer->viewports.empty()) return osg::Vec2i(0, 0);
    const D3D11_VIEWPORT& viewport = frameBufferStack.back().frameBuffer->viewports.back();
    return osg::Vec2i(static_cast<int>(viewport.Width), static_cast<int>(viewport.Height));
}

osg::Vec2i DX11Renderer::getViewportPos() {
    if (frameBufferStack.empty() || frameBufferStack.back().frameBuffer->viewports.empty()) return osg::Vec2i(0, 0);
    const D3D11_VIEWPORT& viewport = frameBufferStack.back().frameBuffer->viewports.back();
    return osg::Vec2i(static_cast<int>(viewport.TopLeftX), static_cast<int>(viewport.TopLeftY));
}

// ---- viewports and scissors of the current frame buffer -------------------------------------------

void DX11Renderer::pushViewport(int x, int y, int width, int height, float minZ, float maxZ) {
    if (frameBufferStack.empty()) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::pushViewport() - no frame buffer is current");
        return;
    }
    D3D11_VIEWPORT viewport{};
    viewport.TopLeftX = static_cast<float>(x);
    viewport.TopLeftY = static_cast<float>(y);
    viewport.Width = static_cast<float>(width);
    viewport.Height = static_cast<float>(height);
    viewport.MinDepth = minZ;
    viewport.MaxDepth = maxZ;
    DX11FrameBuffer* current = frameBufferStack.back().frameBuffer;
    current->viewports.push_back(viewport);
    context->RSSetViewports(1, &current->viewports.back());
}

// The frame buffer's own viewport, made with it, is never popped.
void DX11Renderer::popViewport() {
    if (frameBufferStack.empty() || frameBufferStack.back().frameBuffer->viewports.size() < 2) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::popViewport() - no pushed viewport to pop");
        return;
    }
    DX11FrameBuffer* current = frameBufferStack.back().frameBuffer;
    current->viewports.pop_back();
    context->RSSetViewports(1, &current->viewports.back());
}

void DX11Renderer::pushScissor(int x, int y, int width, int height) {
    if (frameBufferStack.empty()) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::pushScissor() - no frame buffer is current");
        return;
    }
    D3D11_RECT rect{};
    rect.left = x;
    rect.top = y;
    rect.right = x + width;
    rect.bottom = y + height;
    DX11FrameBuffer* current = frameBufferStack.back().frameBuffer;
    current->scissors.push_back(rect);
    context->RSSetScissorRects(1, &current->scissors.back());
    updateDrawApplyFlags();
}

void DX11Renderer::popScissor() {
    if (frameBufferStack.empty() || frameBufferStack.back().frameBuffer->scissors.empty()) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::popScissor() - no scissor rectangle to pop");
        return;
    }
    DX11FrameBuffer* current = frameBufferStack.back().frameBuffer;
    current->scissors.pop_back();
    if (current->scissors.empty()) {
        context->RSSetScissorRects(0, nullptr);
    } else {
        context->RSSetScissorRects(1, &current->scissors.back());
    }
    updateDrawApplyFlags();
}

void DX11Renderer::forceWireFrame(bool on) {
    forceWireFrameFlag = on;
    updateDrawApplyFlags();
}

void DX11Renderer::forceFlipPrimitiveWinding(bool on) {
    forceFlipWindingFlag = on;
    updateDrawApplyFlags();
}

// ---- stream output -------------------------------------------------------------------------------

bool DX11Renderer::pushStreamOutput(IVertexBuffer* buffer) {
    if (!context || !buffer) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::pushStreamOutput() - %s",
                   context ? "null vertex buffer" : "no device context");
        return false;
    }
    ID3D11Buffer* target = static_cast<DX11VertexBuffer*>(buffer)->buffer;
    const UINT offset = 0;
    context->SOSetTargets(1, &target, &offset);
    return true;
}

// No stack: the one target goes, whatever was pushed.
bool DX11Renderer::popStreamOutput() {
    if (!context) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::popStreamOutput() - no device context");
        return false;
    }
    ID3D11Buffer* none = nullptr;
    const UINT offset = 0;
    context->SOSetTargets(1, &none, &offset);
    return true;
}

}  // namespace RenderAPI
