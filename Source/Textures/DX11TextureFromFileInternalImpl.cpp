#include "Textures/DX11TextureFromFileInternalImpl.h"

#include "Renderer/DX11Renderer.h"
#include "Common/Log.h"
#include "TextureDrivers/ITextureDriver.h"
#include "TextureDrivers/TextureDriverList.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureInternalDummy.h"
#include "Textures/DX11TextureManager.h"
#include "Textures/TextureLoadSignal.h"
#include "ko/tasks.h"

namespace RenderAPI {

DX11TextureFromFileInternalImpl::DX11TextureFromFileInternalImpl(ITextureDriver* loadingDriver,
                                                                 const TextureLoadParams& params)
    : driver(loadingDriver), loadParams(params) {}

void DX11TextureFromFileInternalImpl::attach(DX11Texture* texture) {
    owner = texture;
    if (driver && owner) version = driver->getVersion(owner->desc.name.c_str());
}

void DX11TextureFromFileInternalImpl::waitLoaded() {
    TextureLoadSignal::waitUntil([this] {
        const std::uint32_t s = getState();
        return s == TEXTURE_STATE_FAILED || s == TEXTURE_STATE_READY;
    });
}

void DX11TextureFromFileInternalImpl::finishLoad(bool ok) {
    state.exchange(ok ? TEXTURE_STATE_READY : TEXTURE_STATE_FAILED, std::memory_order_acq_rel);
    TextureLoadSignal::stepEnded();  // touches nothing of this implementation
}

// While the load runs its thread writes the description: a loading texture reports 0 x 0 x 0.
TextureSize DX11TextureFromFileInternalImpl::getSize() {
    if (!owner || getState() == TEXTURE_STATE_LOADING) return TextureSize{};
    return TextureSize{static_cast<std::uint16_t>(owner->desc.width), static_cast<std::uint16_t>(owner->desc.height),
                       static_cast<std::uint16_t>(owner->desc.depth)};
}

bool DX11TextureFromFileInternalImpl::lock(void**, const osg::Vec4i*, std::uint32_t, std::uint32_t, std::uint32_t*,
                                           std::uint32_t*) {
    logMessage(kLogChannel, kLogFailure, "lock of texture '%s' refused: a file texture cannot be locked",
               owner ? owner->messageName().c_str() : "");
    return false;
}

bool DX11TextureFromFileInternalImpl::unlock() { return false; }

void DX11TextureFromFileInternalImpl::restore() {
    DX11Texture* const texture = owner;
    if (!texture) return;
    DX11TextureManager* const manager = texture->manager;
    if (!manager) {
        // The manager (and its driver list) is gone: the texture stays evicted.
        logMessage(kLogChannel, kLogFailure, "restore of texture '%s' refused: the texture has no manager",
                   texture->desc.name.c_str());
        return;
    }
    const TextureLoadParams params = loadParams;
    const ko::basic_string<char> name = texture->desc.name;
    const std::uint32_t kind = texture->desc.type;
    // This implementation is deleted here: from now on only the locals above are used.
    texture->setInternal(&DX11TextureInternalDummy::instance);
    if (texture->loadSync.load(std::memory_order_relaxed)) {
        manager->driverList.load(texture, name, kind, params);
        return;
    }
    ko::push_pooled_task([manager, texture, name, kind, params] { manager->driverList.load(texture, name, kind, params); },
                         manager->getLoadBarrier(), 1, "TextureLoad");
}

bool DX11TextureFromFileInternalImpl::reloadWithParams(const TextureLoadParams& params) {
    waitLoaded();
    if (!owner || !driver) return false;
    DX11Texture* const texture = owner;
    const ko::basic_string<char> newVersion = driver->getVersion(texture->desc.name.c_str());
    bool paramsChanged = false;
    if (!loadParams.isExplicit && (params.skipMips != loadParams.skipMips || params.minSize != loadParams.minSize)) {
        loadParams = params;
        paramsChanged = true;
    }
    if (newVersion == version && !paramsChanged) return false;

    IRenderAPI* renderer = texture->manager ? static_cast<IRenderAPI*>(texture->manager->renderer) : nullptr;
    const std::int32_t slot = texture->boundSlot;
    if (renderer && slot >= 0) renderer->unbindResource(static_cast<std::uint32_t>(slot), render::RESOURCE_SHADER_RESOURCE);
    driver->reload(texture, texture->desc.name);
    if (renderer && slot >= 0) renderer->bindResource(static_cast<std::uint32_t>(slot), texture);
    // A driver that installed another implementation has deleted this one.
    if (texture->getInternal() == this) version = newVersion;
    return true;
}

}  // namespace RenderAPI
