#include "FrameBuffers/DX11FrameBufferManager.h"

#include <memory>

#include "FrameBuffers/DX11FrameBuffer.h"
#include "Renderer/DX11Renderer.h"
#include "Common/Log.h"
#include "Textures/DX11RenderTarget.h"

namespace RenderAPI {
namespace {

constexpr std::uint32_t kDepthFlags = TEXTURE_FLAG_DEPTH_TARGET | TEXTURE_FLAG_DEPTH_TARGET_SAMPLED;

// A frame buffer under construction: deleted (releasing every target it took) unless handed out.
using Building = std::unique_ptr<DX11FrameBuffer>;

DX11FrameBuffer* refuse(const char* reason, const char* name) {
    logMessage(kLogChannel, kLogFailure, "createFrameBuffer() failed - %s%s%s%s", reason, name ? " ('" : "",
               name ? name : "", name ? "')" : "");
    return nullptr;
}

// Why `texture` cannot be a frame buffer's colour or depth target, or null when it can. The
// binding and the clears read the target views of a render target of this library: a colour
// target needs the colour flag, a depth target a depth flag and a depth-stencil view (of the
// whole texture, or one per slice).
const char* unusableTarget(const TexturePtr& texture, bool colour) {
    const auto* target = dynamic_cast<const DX11RenderTarget*>(texture.get());
    const std::uint32_t flags = texture->getDesc().flags;
    if (colour) {
        if (!target) return "a colour target that is no render target";
        if (!(flags & TEXTURE_FLAG_COLOR_TARGET)) return "a colour target without the colour flag";
        return nullptr;
    }
    if (!target) return "a depth target that is no render target";
    if (!(flags & kDepthFlags)) return "a depth target without a depth flag";
    if (!target->dsv && target->sliceViews.empty()) return "a depth target without a depth-stencil view";
    return nullptr;
}

}  // namespace

DX11FrameBufferManager::DX11FrameBufferManager(DX11Renderer* ownerRenderer, ID3D11Device* ownerDevice,
                                               ID3D11DeviceContext* ownerContext)
    : renderer(ownerRenderer), device(ownerDevice), context(ownerContext) {}

DX11FrameBufferManager::~DX11FrameBufferManager() {
    for (DX11FrameBuffer* frameBuffer : frameBuffers) {
        logMessage(kLogChannel, kLogFailure,
                   "frame buffer %p is still held at frame-buffer manager shutdown; it is detached",
                   static_cast<void*>(frameBuffer));
        frameBuffer->owner = nullptr;
    }
    frameBuffers.clear();
}

DX11FrameBuffer* DX11FrameBufferManager::createFrameBuffer(TextureDesc* descs, int count, const char* module) {
    Building frameBuffer(new DX11FrameBuffer(this));
    if (count < 1) return refuse("no texture description", nullptr);
    if (!descs) return refuse("null texture descriptions", nullptr);
    if (!renderer) return refuse("no renderer", nullptr);
    frameBuffer->msaa = static_cast<std::uint32_t>(descs[0].msaa);
    ITextureManager& textures = renderer->getTextureManager();
    for (int i = 0; i < count; ++i) {
        TextureDesc& desc = descs[i];
        if (desc.usage == 0) desc.usage = 1;
        const bool colour = (desc.flags & TEXTURE_FLAG_COLOR_TARGET) != 0;
        if (!colour && !(desc.flags & kDepthFlags)) continue;
        TexturePtr made = textures.createTexture(desc, module);
        if (!made) return refuse("the texture manager made no target", desc.name.c_str());
        if (const char* reason = unusableTarget(made, colour)) return refuse(reason, desc.name.c_str());
        if (colour) {
            frameBuffer->colorBuffers.push_back(std::move(made));
        } else {
            frameBuffer->depthStencilBuffer = std::move(made);
        }
    }
    frameBuffer->viewports.push_back(DX11FrameBuffer::wholeViewport(descs[0].width, descs[0].height));
    return frameBuffer.release();
}

DX11FrameBuffer* DX11FrameBufferManager::createFrameBuffer(const ko::vector<TexturePtr>& colours,
                                                           const TexturePtr& depth) {
    Building frameBuffer(new DX11FrameBuffer(this));
    if (colours.empty() && !depth) return refuse("no colour and no depth target", nullptr);
    TextureDesc reference;
    if (!colours.empty() && colours[0]) frameBuffer->msaa = static_cast<std::uint32_t>(colours[0]->getDesc().msaa);
    for (const TexturePtr& colour : colours) {
        if (!colour) return refuse("an empty colour target handle", nullptr);
        const TextureDesc& desc = colour->getDesc();
        if (const char* reason = unusableTarget(colour, true)) return refuse(reason, desc.name.c_str());
        if (frameBuffer->colorBuffers.empty()) {
            reference = desc;
        } else if (desc.width != reference.width || desc.height != reference.height) {
            return refuse("colour targets of different sizes", desc.name.c_str());
        }
        frameBuffer->colorBuffers.push_back(colour);
    }
    if (depth) {
        const TextureDesc& desc = depth->getDesc();
        frameBuffer->msaa = static_cast<std::uint32_t>(desc.msaa);
        if (const char* reason = unusableTarget(depth, false)) return refuse(reason, desc.name.c_str());
        if (frameBuffer->colorBuffers.empty()) {
            reference = desc;
        } else if (desc.width != reference.width || desc.height != reference.height) {
            return refuse("a depth target of another size than the colour targets", desc.name.c_str());
        }
        frameBuffer->depthStencilBuffer = depth;
    }
    frameBuffer->viewports.push_back(DX11FrameBuffer::wholeViewport(reference.width, reference.height));
    return frameBuffer.release();
}

}  // namespace RenderAPI
