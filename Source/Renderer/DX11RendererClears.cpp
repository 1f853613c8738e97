// Clears of the current frame buffer's targets and of unordered-access views, texture copies
// (whole cubes, multisample resolves, mip level by mip level), and render-target lookup by name.

#include <algorithm>
#include <cstring>

#include "FrameBuffers/DX11FrameBuffer.h"
#include "Renderer/DX11Renderer.h"
#include "Common/Formats.h"
#include "Common/Log.h"
#include "Textures/DX11RenderTarget.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureManager.h"
#include "Textures/TextureViews.h"

namespace RenderAPI {
namespace {

// The names come from textures whose load may still be writing them: each is read only once
// its load has ended.
bool refuseCopy(const char* reason, ITexture* src, ITexture* dst) {
    const ko::basic_string<char> from = src ? static_cast<DX11Texture*>(src)->messageName() : "";
    const ko::basic_string<char> to = dst ? static_cast<DX11Texture*>(dst)->messageName() : "";
    logMessage(kLogChannel, kLogFailure, "DX11Renderer::copyTexture() - %s (from '%s' to '%s')", reason,
               from.c_str(), to.c_str());
    return false;
}

std::uint32_t mipExtent(std::uint32_t size, std::uint32_t mip) { return std::max<std::uint32_t>(1, size >> mip); }

// The device copies between formats of one typeless family only.
bool copyCompatible(const ResourceLayout& a, const ResourceLayout& b) {
    return dxgiCopyFamily(a.format) == dxgiCopyFamily(b.format);
}

}  // namespace

// ---- clears ------------------------------------------------------------------------------------

void DX11Renderer::clearFrameBuffer(const osg::Vec4f& colour, float depth, std::uint32_t stencil) {
    clearColor(&colour, 1);
    clearDepth(depth);
    clearStencil(stencil);
}

// The k-th view cleared takes colours[k], or colours[0] once k reaches count; the views of a
// per-slice target take colours[k mod count] and it records the colour of its first view.
void DX11Renderer::clearColor(const osg::Vec4f* colours, int count) {
    if (count < 1 || !colours || frameBufferStack.empty()) return;
    const FrameBufferStackEntry& top = frameBufferStack.back();
    DX11FrameBuffer* frameBuffer = top.frameBuffer;
    int k = 0;
    for (const TexturePtr& colour : frameBuffer->colorBuffers) {
        DX11RenderTarget* target = DX11FrameBuffer::target(colour);
        const TextureDesc& desc = target->desc;
        if (DX11FrameBuffer::isArrayLike(desc.type) && (desc.flags & TEXTURE_FLAG_VIEWS_PER_SLICE)) {
            const osg::Vec4f recorded = colours[k < count ? k : 0];
            const SliceSpan span = DX11FrameBuffer::sliceSpan(*target, target->sliceViews.size(), top.firstSlice,
                                                              frameBuffer->sliceCount, "clearColor");
            for (std::size_t i = span.first; i < span.first + span.count; ++i) {
                context->ClearRenderTargetView(static_cast<ID3D11RenderTargetView*>(target->sliceViews[i]),
                                               colours[k % count].ptr());
                target->getInternal()->setClearValue(recorded);
                ++k;
            }
        } else if (desc.type == TEXTURE_TYPE_2D || desc.type == TEXTURE_TYPE_3D || DX11FrameBuffer::isArrayLike(desc.type)) {
            const osg::Vec4f& value = colours[k < count ? k : 0];
            if (target->rtv) context->ClearRenderTargetView(target->rtv, value.ptr());
            target->getInternal()->setClearValue(value);
            ++k;
        }
    }
}

void DX11Renderer::clearDepth(float depth) {
    if (frameBufferStack.empty()) return;
    const FrameBufferStackEntry& top = frameBufferStack.back();
    if (!top.frameBuffer->depthStencilBuffer) return;
    DX11RenderTarget* target = DX11FrameBuffer::target(top.frameBuffer->depthStencilBuffer);
    if (ID3D11DepthStencilView* view = DX11FrameBuffer::depthView(*target, top.firstSlice, "clearDepth")) {
        context->ClearDepthStencilView(view, D3D11_CLEAR_DEPTH, depth, 0);
    }
    target->getInternal()->setClearValue(osg::Vec4f(depth, 0.0f, 0.0f, 0.0f));
}

void DX11Renderer::clearStencil(std::uint32_t stencil) {
    if (frameBufferStack.empty()) return;
    const FrameBufferStackEntry& top = frameBufferStack.back();
    if (!top.frameBuffer->depthStencilBuffer) return;
    DX11RenderTarget* target = DX11FrameBuffer::target(top.frameBuffer->depthStencilBuffer);
    if (ID3D11DepthStencilView* view = DX11FrameBuffer::depthView(*target, top.firstSlice, "clearDepth")) {
        context->ClearDepthStencilView(view, D3D11_CLEAR_STENCIL, 0.0f, static_cast<UINT8>(stencil & 0xFF));
    }
    // Replaces the depth clear's value: the last clear is what the texture reports.
    target->getInternal()->setClearValue(osg::Vec4f(0.0f, static_cast<float>(stencil), 0.0f, 0.0f));
}

namespace {

DX11Texture* clearableUav(ITexture* texture, ID3D11DeviceContext* context) {
    auto* own = static_cast<DX11Texture*>(texture);
    if (context && own && own->uav) return own;
    logMessage(kLogChannel, kLogFailure, "DX11Renderer::clearUAV() - %s",
               !context ? "no device context"
               : !own   ? "null texture"
                        : "the texture has no unordered-access view");
    return nullptr;
}

}  // namespace

bool DX11Renderer::clearUAV(ITexture* texture, const osg::Vec4ui& values) {
    DX11Texture* own = clearableUav(texture, context);
    if (!own) return false;
    const UINT clear[4] = {values[0], values[1], values[2], values[3]};
    context->ClearUnorderedAccessViewUint(own->uav, clear);
    return true;
}

bool DX11Renderer::clearUAV(ITexture* texture, const osg::Vec4f& values) {
    DX11Texture* own = clearableUav(texture, context);
    if (!own) return false;
    context->ClearUnorderedAccessViewFloat(own->uav, values.ptr());
    own->getInternal()->setClearValue(values);
    return true;
}

// ---- texture copies ------------------------------------------------------------------------------

bool DX11Renderer::copyTexture(ITexture* src, int srcSlice, const osg::Vec4i* srcRect, ITexture* dst, int dstSlice,
                               const osg::Vec4i* dstPos) {
    if (!src || !dst) return refuseCopy("null texture", src, dst);
    if (!context) return refuseCopy("no device context", src, dst);
    // A texture still loading has no description yet, and a failed one shows a shared fallback.
    if (src->getState() != TEXTURE_STATE_READY || dst->getState() != TEXTURE_STATE_READY) {
        return refuseCopy("a texture that is not ready", src, dst);
    }
    auto* from = static_cast<DX11Texture*>(src);
    auto* to = static_cast<DX11Texture*>(dst);
    if (!from->resource || !to->resource) return refuseCopy("a texture without a resource", src, dst);
    const TextureDesc& s = src->getDesc();
    const TextureDesc& d = dst->getDesc();
    // Whether a copy works is decided on the resources, as the device decides it: a cube with
    // per-slice views has the same six slices as a plain one, two host formats may name one
    // Direct3D format or two of one family.
    const ResourceLayout from3d = layoutOf(from->resource);
    const ResourceLayout to3d = layoutOf(to->resource);
    if (!from3d.valid || !to3d.valid) return refuseCopy("a texture without a texture resource", src, dst);
    if (!copyCompatible(from3d, to3d)) return refuseCopy("different formats of no common copy family", src, dst);

    // The device drops whole-resource copies and resolves of unlike resources without a word, so
    // they are refused here.
    const bool sameSize = from3d.width == to3d.width && from3d.height == to3d.height;
    if (s.type == TEXTURE_TYPE_CUBE && d.type == TEXTURE_TYPE_CUBE) {
        if (!sameSize || from3d.volume != to3d.volume || from3d.arraySize != to3d.arraySize ||
            from3d.mipLevels != to3d.mipLevels || from3d.sampleCount != to3d.sampleCount) {
            return refuseCopy("cube textures of different size, slices, mips or samples", src, dst);
        }
        context->CopyResource(to->resource, from->resource);
        statistics.add(render::TEXTURE_COPY_COUNT, 1);
        return true;
    }
    if (s.msaa != render::MSAA_NONE && d.msaa == render::MSAA_NONE) {
        if (srcRect || dstPos) return refuseCopy("a multisample resolve takes no rectangle or position", src, dst);
        if (!sameSize) return refuseCopy("a resolve between different sizes", src, dst);
        if (from3d.sampleCount < 2 || to3d.sampleCount != 1) {
            return refuseCopy("a resolve needs a multisampled source and a single-sample destination", src, dst);
        }
        context->ResolveSubresource(to->resource, 0, from->resource, 0, dxgiFormatFromFmt(s.format, FORMAT_VIEW_PLAIN));
        statistics.add(render::TEXTURE_COPY_COUNT, 1);
        return true;
    }

    // Mip level by mip level.
    if (from3d.sampleCount != to3d.sampleCount) return refuseCopy("different sample counts", src, dst);
    const bool volume = to3d.volume;
    const std::int64_t x = dstPos ? (*dstPos)[0] : 0;
    const std::int64_t y = dstPos ? (*dstPos)[1] : 0;
    const std::int64_t z = volume ? dstSlice : 0;
    if (x < 0 || y < 0) return refuseCopy("a negative destination position", src, dst);
    if (srcSlice < 0 || static_cast<std::uint32_t>(srcSlice) >= from3d.arraySize) {
        return refuseCopy("a source slice the texture does not have", src, dst);
    }
    const std::uint32_t destinationSlices = volume ? to3d.depth : to3d.arraySize;
    if (dstSlice < 0 || static_cast<std::uint32_t>(dstSlice) >= destinationSlices) {
        return refuseCopy("a destination slice the texture does not have", src, dst);
    }
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t width = mipExtent(from3d.width, 0);
    std::int64_t height = mipExtent(from3d.height, 0);
    if (srcRect) {
        left = (*srcRect)[0];
        top = (*srcRect)[1];
        width = (*srcRect)[2];
        height = (*srcRect)[3];
        if (left < 0 || top < 0 || width < 1 || height < 1 || left + width > mipExtent(from3d.width, 0) ||
            top + height > mipExtent(from3d.height, 0)) {
            return refuseCopy("a source rectangle outside the source", src, dst);
        }
    }
    // Level 0 must fit whole: a narrower or shorter destination is refused before anything is copied.
    if (x + width > mipExtent(to3d.width, 0) || y + height > mipExtent(to3d.height, 0)) {
        return refuseCopy("the copy does not fit in the destination", src, dst);
    }

    const std::uint32_t levels = std::min(from3d.mipLevels, to3d.mipLevels);
    for (std::uint32_t m = 0; m < levels; ++m) {
        // The same rectangle and position at every level, cut to what the level has: a level
        // with nothing left ends the copy.
        const std::int64_t sourceWidth = mipExtent(from3d.width, m);
        const std::int64_t sourceHeight = mipExtent(from3d.height, m);
        const std::int64_t right = std::min({srcRect ? left + width : sourceWidth, sourceWidth,
                                             left + (mipExtent(to3d.width, m) - x)});
        const std::int64_t bottom = std::min({srcRect ? top + height : sourceHeight, sourceHeight,
                                              top + (mipExtent(to3d.height, m) - y)});
        if (right <= left || bottom <= top || (volume && z >= mipExtent(to3d.depth, m))) break;
        const bool cut = right - left != (srcRect ? width : sourceWidth) || bottom - top != (srcRect ? height : sourceHeight);

        TextureCopyRegion region;
        region.destination = to->resource;
        region.destinationSubresource = volume ? m : static_cast<std::uint32_t>(dstSlice) * to3d.mipLevels + m;
        region.x = static_cast<std::uint32_t>(x);
        region.y = static_cast<std::uint32_t>(y);
        region.z = static_cast<std::uint32_t>(z);
        region.sourceSubresource = static_cast<std::uint32_t>(srcSlice) * from3d.mipLevels + m;
        region.hasBox = (srcRect || cut) ? 1 : 0;
        region.box = D3D11_BOX{static_cast<UINT>(left), static_cast<UINT>(top), 0, static_cast<UINT>(right),
                               static_cast<UINT>(bottom), 1};
        if (from->copyToResource(context, region)) statistics.add(render::TEXTURE_COPY_COUNT, 1);
    }
    return true;
}

// ---- render-target lookup ------------------------------------------------------------------------

TexturePtr DX11Renderer::getRenderTargetInternal(const char* name) {
    statistics.add(render::NAMED_CALLS_COUNT, 1);
    if (!name) return TexturePtr();
    if (screenFrameBuffer) {
        for (const TexturePtr& colour : screenFrameBuffer->colorBuffers) {
            if (colour && std::strcmp(colour->getDesc().name.c_str(), name) == 0) return colour;
        }
    }
    return textureManager ? textureManager->findTexture(name) : TexturePtr();
}

TexturePtr DX11Renderer::getRenderTarget(const char* name) {
    TexturePtr found = getRenderTargetInternal(name);
    if (!found) logMessage(kLogChannel, kLogFallback, "render target '%s' not found", name ? name : "");
    return found;
}

bool DX11Renderer::isRenderTargetExists(const char* name) { return static_cast<bool>(getRenderTargetInternal(name)); }

}  // namespace RenderAPI
