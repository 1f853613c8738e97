#include "FrameBuffers/DX11FrameBuffer.h"

#include <algorithm>
#include <cstdint>

#include "FrameBuffers/DX11FrameBufferManager.h"
#include "Renderer/DX11Renderer.h"
#include "Common/Log.h"
#include "Textures/DX11RenderTarget.h"

namespace RenderAPI {

DX11FrameBuffer::DX11FrameBuffer(DX11FrameBufferManager* frameBufferOwner) : owner(frameBufferOwner) {
    if (owner) owner->frameBuffers.insert(this);
}

DX11FrameBuffer::~DX11FrameBuffer() {
    if (owner) owner->frameBuffers.erase(this);
    viewports.clear();
    scissors.clear();
    depthStencilBuffer.reset();
    colorBuffers.clear();
}

void DX11FrameBuffer::release() {
    DX11Renderer* renderer = owner ? owner->renderer : nullptr;
    if (renderer && renderer->screenFrameBuffer == this) {
        logMessage(kLogChannel, kLogFailure,
                   "DX11FrameBuffer::release() - the screen frame buffer belongs to the renderer; not released");
        return;
    }
    if (renderer) renderer->forgetFrameBuffer(this);
    delete this;
}

osg::Vec2i DX11FrameBuffer::getSize() {
    ITexture* sized = nullptr;
    if (!colorBuffers.empty() && colorBuffers[0]) {
        sized = colorBuffers[0].get();
    } else if (depthStencilBuffer) {
        sized = depthStencilBuffer.get();
    }
    if (!sized) return osg::Vec2i(0, 0);
    const TextureSize size = sized->getSize();
    return osg::Vec2i(size.width, size.height);
}

int DX11FrameBuffer::getId() {
    return static_cast<int>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this)));
}

int DX11FrameBuffer::getColorBuffersCount() { return static_cast<int>(colorBuffers.size()); }

TexturePtr DX11FrameBuffer::getColorBuffer(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= colorBuffers.size()) return TexturePtr();
    return colorBuffers[static_cast<std::size_t>(index)];
}

TexturePtr DX11FrameBuffer::getDepthStencilBuffer() { return depthStencilBuffer; }

render::MSAA_ENUM DX11FrameBuffer::getMSAA() { return static_cast<render::MSAA_ENUM>(msaa); }

void DX11FrameBuffer::getSliceRange(int* first, int* count) {
    if (first) *first = firstSlice;
    if (count) *count = sliceCount;
}

SliceSpan DX11FrameBuffer::sliceSpan(const DX11RenderTarget& target, std::size_t available, int first, int count,
                                     const char* what) {
    const std::size_t begin = first < 0 ? available : static_cast<std::size_t>(first);
    const std::size_t wanted = count < 1 ? available : static_cast<std::size_t>(count);
    if (begin <= available && wanted <= available - begin) return SliceSpan{begin, wanted};
    logMessage(kLogChannel, kLogFailure, "%s: slices %d..%d of '%s' asked for, it has %zu per-slice views", what,
               first, count < 1 ? static_cast<int>(available) - 1 : first + count - 1, target.desc.name.c_str(),
               available);
    const std::size_t clippedBegin = std::min(begin, available);
    return SliceSpan{clippedBegin, std::min(wanted, available - clippedBegin)};
}

DX11RenderTarget* DX11FrameBuffer::target(const TexturePtr& texture) {
    return static_cast<DX11RenderTarget*>(texture.get());
}

ID3D11DepthStencilView* DX11FrameBuffer::depthView(const DX11RenderTarget& depth, int firstSlice, const char* what) {
    if (!(depth.desc.flags & TEXTURE_FLAG_VIEWS_PER_SLICE)) return depth.dsv;
    const SliceSpan span = sliceSpan(depth, depth.sliceViews.size(), firstSlice, 1, what);
    return span.count ? static_cast<ID3D11DepthStencilView*>(depth.sliceViews[span.first]) : nullptr;
}

D3D11_VIEWPORT DX11FrameBuffer::wholeViewport(std::uint32_t width, std::uint32_t height) {
    D3D11_VIEWPORT viewport{};
    viewport.TopLeftX = 0.0f;
    viewport.TopLeftY = 0.0f;
    viewport.Width = static_cast<float>(width);
    viewport.Height = static_cast<float>(height);
    viewport.MinDepth = 0.0f;
    viewport.MaxDepth = 1.0f;
    return viewport;
}

}  // namespace RenderAPI
