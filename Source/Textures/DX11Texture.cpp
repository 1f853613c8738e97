#include "Textures/DX11Texture.h"

#include <cstdio>
#include <string>
#include <utility>

#include "Renderer/DX11Renderer.h"
#include "Slots/DX11SlotBinder.h"
#include "Common/Formats.h"
#include "Common/Log.h"
#include "RenderAPI/IRenderAPI.h"
#include "Frame/Statistics.h"
#include "Textures/DX11TextureInternalDummy.h"
#include "Textures/DX11TextureManager.h"
#include "Textures/TextureLoadSignal.h"
#include "ko/tasks.h"

namespace RenderAPI {
namespace {

// Names of clones: "noname_copytexture_<n>", n from 1. Clones are made on the rendering thread.
std::uint32_t cloneCounter = 1;

template <class T>
void releaseAndNull(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

bool isZero(const osg::Vec4i& v) { return v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0; }

}  // namespace

DX11Texture::DX11Texture(const char* name, IDX11TextureInternal* impl, const char* module)
    : ITexture(module), internal(impl) {
    impl->attach(this);
    desc.name = name ? name : "";
}

DX11Texture::DX11Texture(const TextureDesc& textureDesc, IDX11TextureInternal* impl, const char* module)
    : ITexture(module), internal(impl) {
    impl->attach(this);
    desc = textureDesc;
}

DX11Texture::~DX11Texture() {
    // The slot binder remembers the slot this texture holds; it must not reach it later.
    if (boundSlot >= 0 && manager && manager->renderer && manager->renderer->slotBinder) {
        manager->renderer->slotBinder->forgetTexture(this);
    }
    // A load task still works on the texture while the placeholder is installed.
    waitForImplementation();
    getInternal()->waitLoaded();
    uncountMemory();
    releaseViews();
    getInternal()->destroy();
}

const TextureDesc& DX11Texture::defaultDesc() {
    static const TextureDesc kDefault;
    return kDefault;
}

ko::basic_string<char> DX11Texture::messageName() {
    const std::uint32_t state = getState();
    if (state == TEXTURE_STATE_FAILED || state == TEXTURE_STATE_READY) return desc.name;
    char text[64];
    std::snprintf(text, sizeof text, "<texture %p, still loading>", static_cast<void*>(this));
    return text;
}

// ---- ITexture --------------------------------------------------------------------------------

const TextureDesc& DX11Texture::getDesc() {
    return getState() == TEXTURE_STATE_READY ? desc : defaultDesc();
}

// A load publishes its resource and views before it stores its final state, so they are read
// only once the state says the load has ended.
ID3D11Resource* DX11Texture::getNativeResource() {
    const std::uint32_t state = getState();
    return state == TEXTURE_STATE_FAILED || state == TEXTURE_STATE_READY ? resource : nullptr;
}

ID3D11ShaderResourceView* DX11Texture::getNativeView() {
    const std::uint32_t state = getState();
    return state == TEXTURE_STATE_FAILED || state == TEXTURE_STATE_READY ? srv : nullptr;
}

std::uint32_t DX11Texture::getResourceId() {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(getNativeResource()));
}

TextureSize DX11Texture::getSize() { return getInternal()->getSize(); }

bool DX11Texture::lock(void** data, const osg::Vec4i* rect, std::uint32_t slice, std::uint32_t mip,
                       std::uint32_t* rowPitch, std::uint32_t* depthPitch) {
    return getInternal()->lock(data, rect, slice, mip, rowPitch, depthPitch);
}

bool DX11Texture::unlock() { return getInternal()->unlock(); }

bool DX11Texture::copyTo(ITexture* dst, const osg::Vec4i& srcRect, const osg::Vec4i& dstPos) {
    if (!pRenderApi) {
        logMessage(kLogChannel, kLogFailure, "copyTo of texture '%s': no renderer", messageName().c_str());
        return false;
    }
    return pRenderApi->copyTexture(this, 0, isZero(srcRect) ? nullptr : &srcRect, dst, 0,
                                   isZero(dstPos) ? nullptr : &dstPos);
}

TexturePtr DX11Texture::clone(const char* module) {
    if (!manager) {
        logMessage(kLogChannel, kLogFailure, "clone of texture '%s': the texture has no manager",
                   messageName().c_str());
        return {};
    }
    // The copy is made from the description, which a load writes until the texture is ready;
    // the copy itself needs a ready source too.
    if (getState() != TEXTURE_STATE_READY) {
        logMessage(kLogChannel, kLogFailure, "clone of texture '%s': the texture is not ready",
                   messageName().c_str());
        return {};
    }
    const std::uint32_t n = cloneCounter++;
    const std::string name = "noname_copytexture_" + std::to_string(n);
    const TextureDesc copyDesc(name.c_str(), desc.width, desc.height, desc.depth, desc.mipLevels, desc.format, 6,
                               desc.type, 0, render::MSAA_NONE);
    TexturePtr copy = manager->createTexture(copyDesc, module);
    if (!copy) return {};
    if (!copyTo(copy.get(), osg::Vec4i(0, 0, 0, 0), osg::Vec4i(0, 0, 0, 0))) return {};
    return copy;
}

int DX11Texture::getSliceIndex(const char* name) { return getInternal()->getSliceIndex(name); }

ko::basic_string<char> DX11Texture::getSliceName(int index) { return getInternal()->getSliceName(index); }

std::uint32_t DX11Texture::getState() { return getInternal()->getState(); }

bool DX11Texture::getClearValue(osg::Vec4f& out) { return getInternal()->getClearValue(out); }

void DX11Texture::reload() { getInternal()->reload(); }

void DX11Texture::release() {
    if (manager) {
        manager->onTextureReleased(this);
    } else {
        delete this;
    }
}

// ---- own virtual operations ------------------------------------------------------------------

bool DX11Texture::setResource(const TextureDesc& newDesc, ID3D11Resource* newResource,
                              ID3D11ShaderResourceView* newSrv) {
    releaseViews();
    resource = newResource;
    srv = newSrv;
    if (&newDesc != &desc) {
        ko::basic_string<char> name = std::move(desc.name);
        desc = newDesc;
        desc.name = std::move(name);
    }
    return true;
}

void DX11Texture::waitLoaded() {
    waitForImplementation();
    getInternal()->waitLoaded();
}

void DX11Texture::waitForImplementation() {
    TextureLoadSignal::waitUntil([this] { return getInternal() != &DX11TextureInternalDummy::instance; });
}

bool DX11Texture::copyToResource(ID3D11DeviceContext* context, const TextureCopyRegion& region) {
    context->CopySubresourceRegion(region.destination, region.destinationSubresource, region.x, region.y,
                                   region.z, resource, region.sourceSubresource,
                                   region.hasBox ? &region.box : nullptr);
    return true;
}

void DX11Texture::touch() {
    used.store(1, std::memory_order_relaxed);
    // Ready without a resource: an evicted file texture. The state is read first; a load stores
    // it after its resource, so the resource read below is the load's final one.
    if (getState() == TEXTURE_STATE_READY && resource == nullptr) getInternal()->restore();
}

void DX11Texture::setUsed(std::uint32_t value) { used.store(value, std::memory_order_relaxed); }

// ---- non-virtual -----------------------------------------------------------------------------

void DX11Texture::setInternal(IDX11TextureInternal* next) {
    next->attach(this);
    IDX11TextureInternal* previous = internal.exchange(next, std::memory_order_acq_rel);
    if (previous && previous != next) previous->destroy();
    TextureLoadSignal::stepEnded();
}

void DX11Texture::releaseViews() {
    releaseAndNull(resource);
    releaseAndNull(uav);
    releaseAndNull(srv);
    releaseAndNull(stencilSrv);
}

void DX11Texture::countMemory(RenderAux::Statistics* statistics, std::uint64_t bytes) {
    uncountMemory();
    if (!statistics) return;
    statistics->add(render::TEXTURES_MEMORY, static_cast<std::int64_t>(bytes));
    countedBytes_.store(bytes, std::memory_order_release);
    countedIn_.store(statistics, std::memory_order_release);
}

void DX11Texture::uncountMemory() {
    RenderAux::Statistics* statistics = countedIn_.exchange(nullptr, std::memory_order_acq_rel);
    const std::uint64_t bytes = countedBytes_.exchange(0, std::memory_order_acq_rel);
    if (statistics) statistics->subtract(render::TEXTURES_MEMORY, static_cast<std::int64_t>(bytes));
}

// ---- memory estimate ---------------------------------------------------------------------------

std::uint64_t computeTextureMemorySize(const TextureDesc& d, bool* uncompressed) {
    const std::uint64_t area = std::uint64_t(d.width) * d.height;
    std::uint64_t sum = 0;
    std::uint64_t divisor = 4;
    for (std::uint32_t i = 1; i < d.mipLevels; ++i) {
        sum += area / divisor;
        divisor *= 4;
        if (area < divisor) divisor /= 4;
    }
    std::uint64_t samples = getMultisampleCount(d.msaa);
    if (samples == 0) samples = 1;
    const std::uint64_t base = sum + area * samples;

    std::uint64_t bytes = 0;
    switch (static_cast<std::uint32_t>(d.format)) {
        case 21: case 32: case 33: case 35: case 75: case 114: bytes = base * 4; break;
        case 28: case 50: bytes = base; break;
        case 36: case 113: case 115: bytes = base * 8; break;
        case 80: bytes = base * 2; break;
        case 116: bytes = base * 16; break;
        case render::FMT_DXT1: bytes = base / 2; break;
        case render::FMT_DXT5: bytes = base; break;
        default: bytes = 0; break;
    }
    if (uncompressed) *uncompressed = d.format != render::FMT_DXT1 && d.format != render::FMT_DXT5;

    const bool target = (d.flags & (TEXTURE_FLAG_COLOR_TARGET | TEXTURE_FLAG_DEPTH_TARGET |
                                    TEXTURE_FLAG_DEPTH_TARGET_SAMPLED)) != 0;
    if (target && d.msaa != render::MSAA_NONE && (d.flags & TEXTURE_FLAG_RESOLVE_COPY)) bytes += bytes / samples;
    return std::uint64_t(d.depth) * bytes;
}

}  // namespace RenderAPI
