#include "Textures/DX11TextureManager.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>
#include <vector>

#include "Renderer/DX11Renderer.h"
#include "Slots/DX11SlotBinder.h"
#include "Common/Log.h"
#include "Frame/TdrCommands.h"
#include "TextureDrivers/DX11CursorTextureDriver.h"
#include "TextureDrivers/DX11DefTextureDriver.h"
#include "TextureDrivers/DX11DummyTextureDriver.h"
#include "TextureDrivers/DX11VFSTextureDriver.h"
#include "TextureDrivers/ITextureDriver.h"
#include "TextureDrivers/TextureDriverRegistration.h"
#include "Textures/DX11StagingTexture.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureInternalDummy.h"
#include "Textures/SiblingLibrary.h"

namespace RenderAPI {
namespace {

bool isLoading(DX11Texture* texture) {
    const std::uint32_t state = texture->getState();
    return state == TEXTURE_STATE_PLACEHOLDER || state == TEXTURE_STATE_LOADING;
}

// The memory watch evicts when less than this is left of the budget (or usage has reached it).
constexpr std::uint64_t kMemoryHeadroom = 100000000;
// One eviction pass stops once the unused textures it walked hold this many bytes.
constexpr std::uint64_t kBytesPerEvictionPass = 500000000;

}  // namespace

DX11TextureManager::DX11TextureManager(DX11Renderer* owner)
    : renderer(owner),
      context(owner ? owner->context : nullptr),
      device(owner ? owner->device : nullptr),
      loadBarrier(ko::SharedGroupBarrier::create()),
      driverList(owner),
      renderingThread_(std::this_thread::get_id()) {
    addBuiltInDrivers();
    probeVideoMemoryLibrary();
    registerWorkEndedBeforeRemovalExit(loadBarrier);
}

DX11TextureManager::~DX11TextureManager() {
    // The memory watch's tick takes the lock and walks the registry: it goes first (remove_timer
    // returns once a running tick has ended), then every load task of this manager.
    ko::remove_timer(memoryTimer);
    memoryTimer = ko::no_timer();
    {
        ko::BarrierPtr barrier = loadBarrier;
        ko::wait_for_barrier(barrier);
    }
    unregisterWorkEndedBeforeRemovalExit(loadBarrier);
    // Released textures still cached, and staging textures waiting, end with the manager.
    collect();
    {
        ko::lock_guard guard(registry.mutex);
        std::unordered_set<DX11Texture*> survivors;
        for (auto& entry : registry.textures) survivors.insert(entry.second);
        for (auto& entry : registry.renderTargets) survivors.insert(entry.second);
        for (DX11StagingTexture* staging : registry.stagingTextures) survivors.insert(staging);
        for (DX11Texture* texture : survivors) {
            logMessage(kLogChannel, kLogWarning,
                       "texture '%s' (asked from '%s') is still held at texture manager shutdown; it is detached",
                       texture->desc.name.c_str(), texture->getModuleName());
            // Its bytes come off the renderer's statistics now: the statistics end with the
            // renderer, and a later last release deletes the texture without touching them.
            texture->uncountMemory();
            // Without its manager it cannot tell the slot binder when it goes.
            if (renderer && renderer->slotBinder) renderer->slotBinder->forgetTexture(texture);
            texture->manager = nullptr;
        }
        registry.clear();
    }
    if (memoryLibrary) {
        FreeLibrary(memoryLibrary);
        memoryLibrary = nullptr;
        videoMemoryQuery = nullptr;
    }
}

// The built-in drivers, in the order names are offered to them: the VFS driver, the default
// driver, the built-in colour driver, the cursor driver. They are made directly, not through the
// factory manager; registerTextureDriver adds further ones behind them.
void DX11TextureManager::addBuiltInDrivers() {
    driverList.add(new DX11VFSTextureDriver());
    driverList.add(new DX11DefTextureDriver());
    driverList.add(new DX11DummyTextureDriver());
    driverList.add(new DX11CursorTextureDriver());
}

void DX11TextureManager::probeVideoMemoryLibrary() {
    memoryLibrary = loadSiblingLibrary(kVideoMemoryLibrary);
    if (!memoryLibrary) {
        logMessage(kLogChannel, kLogFailure, "Can't open vevorud_uzo.dll. Do you use Win7?");
        return;
    }
    // FARPROC stands for any function type: the export is called with its own signature.
    videoMemoryQuery = reinterpret_cast<VideoMemoryQuery>(
        reinterpret_cast<void (*)()>(GetProcAddress(memoryLibrary, "getVideoMemoryUsage")));
    if (!videoMemoryQuery) {
        logMessage(kLogChannel, kLogFailure, "Can't get function getVideoMemoryUsage from vevorud_uzo.dll.");
        return;
    }
    std::uint64_t budget = 0;
    std::uint64_t usage = 0;
    if (videoMemoryQuery(device, &budget, &usage) < 0) {
        logMessage(kLogChannel, kLogFailure, "getVideoMemoryUsage doesn't work.");
        videoMemoryQuery = nullptr;
    }
}

// ---- loading by name ----------------------------------------------------------------------------

TexturePtr DX11TextureManager::loadTexture(const char* name, bool immediate, std::uint32_t loadParam,
                                           std::uint32_t kind, const char* module) {
    if (!name || !*name) return {};
    const ko::basic_string<char> key(name);
    std::unique_lock<ko::mutex> guard(registry.mutex);
    if (TexturePtr hit = registry.find(key)) {
        if (immediate && isLoading(static_cast<DX11Texture*>(hit.get()))) {
            // An immediate request waits for a background load under the lock; the texture then
            // restores synchronously after an eviction.
            auto* texture = static_cast<DX11Texture*>(hit.get());
            texture->loadSync.store(1, std::memory_order_relaxed);
            texture->waitLoaded();
        }
        return hit;
    }

    const TextureLoadParams params =
        loadParam == kDefaultLoadParam ? defaultLoadParams : TextureLoadParams::explicitValue(loadParam);
    auto* texture = new DX11Texture(name, &DX11TextureInternalDummy::instance, module);
    TexturePtr handle(texture);
    texture->loadSync.store(immediate ? 1 : 0, std::memory_order_relaxed);
    registry.textures[key] = texture;
    texture->manager = this;
    registry.addFileTexture(texture);

    if (immediate) {
        driverList.load(texture, key, kind, params);
        return handle;
    }
    // Queued after the lock is released, so that the worker it wakes does not meet it held. The
    // texture is registered already and stays while it loads: the task holds it without a
    // reference (a collection leaves loading textures alone, and the manager's destructor waits
    // for the barrier the task holds).
    guard.unlock();
    ko::push_pooled_task([this, texture, key, kind, params] { driverList.load(texture, key, kind, params); },
                         loadBarrier, 1, "TextureLoad");
    return handle;
}

TexturePtr DX11TextureManager::findTexture(const char* name) {
    if (!name || !*name) return {};
    ko::lock_guard guard(registry.mutex);
    return registry.find(ko::basic_string<char>(name));
}

bool DX11TextureManager::textureExists(const char* name) {
    if (!name || !*name) return false;
    ko::lock_guard guard(registry.mutex);
    if (registry.contains(ko::basic_string<char>(name))) return true;
    return driverList.exists(name);
}

// ---- release and collection ---------------------------------------------------------------------

void DX11TextureManager::onTextureReleased(DX11Texture* texture) {
    ko::lock_guard guard(registry.mutex);
    // A lookup under the lock may have handed the texture out again since its count reached 0.
    if (texture->refCount() != 0) return;
    if (registry.textures.holds(texture)) return;
    if (registry.renderTargets.eraseTexture(texture)) {
        registry.removeFileTexture(texture);
        delete texture;
        return;
    }
    if (auto* staging = dynamic_cast<DX11StagingTexture*>(texture); staging && registry.stagingTextures.count(staging))
        return;
    delete texture;
}

void DX11TextureManager::collect() {
    std::unordered_set<DX11Texture*> doomed;
    doomed.reserve(256);
    {
        ko::lock_guard guard(registry.mutex);
        for (auto it = registry.textures.begin(); it != registry.textures.end();) {
            DX11Texture* texture = it->second;
            // A load task still works on a texture that is loading: it waits for a later collection.
            if (texture->refCount() == 0 && !isLoading(texture)) {
                doomed.insert(texture);
                registry.removeFileTexture(texture);
                it = registry.textures.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = registry.stagingTextures.begin(); it != registry.stagingTextures.end();) {
            if ((*it)->refCount() == 0) {
                doomed.insert(*it);
                it = registry.stagingTextures.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (DX11Texture* texture : doomed) delete texture;
}

void DX11TextureManager::collectGarbage() { collect(); }

// ---- drivers, reload, parameters ----------------------------------------------------------------

ITextureDriver* DX11TextureManager::createDriver(ko::FactoryManager& factories, const char* className) {
    return createRegisteredTextureDriver(factories, className);
}

bool DX11TextureManager::registerTextureDriver(const char* className) {
    ko::lock_guard guard(registry.mutex);
    ITextureDriver* driver = createDriver(ko::FactoryManager::instance(), className);
    if (!driver) return false;
    driverList.add(driver);
    return true;
}

void DX11TextureManager::reloadTextures() {
    logMessage(kLogChannel, kLogTrace, "Reloading textures ...");
    ko::lock_guard guard(registry.mutex);
    for (auto& entry : registry.textures) entry.second->getInternal()->reloadWithParams(defaultLoadParams);
}

void DX11TextureManager::setDefaultLoadParams(std::uint32_t skipMips, std::uint32_t minSize) {
    defaultLoadParams.skipMips = skipMips;
    defaultLoadParams.minSize = minSize;
}

// ---- video-memory watch ---------------------------------------------------------------------------

void DX11TextureManager::startMemoryWatch(double interval) {
    // A second start replaces the first timer.
    ko::remove_timer(memoryTimer);
    // Destination 2 is the main thread, which the host pumps on its rendering thread: the tick
    // then never runs beside a bind, a restore or a load by name.
    memoryTimer = ko::add_timer(
        interval,
        [this] {
            onMemoryTimer();
            return true;
        },
        ko::TIMER_MAIN_THREAD);
    if (memoryTimer == ko::no_timer()) {
        logMessage(kLogChannel, kLogFailure,
                   "startMemoryWatch(): the interval %g is not a positive number of seconds; the watch is not running",
                   interval);
    }
}

void DX11TextureManager::stopMemoryWatch() {
    ko::remove_timer(memoryTimer);
    memoryTimer = ko::no_timer();
}

void DX11TextureManager::onMemoryTimer() {
    // Eviction releases views that a bind on the rendering thread reads without the lock: a tick
    // that arrives on any other thread does nothing.
    if (std::this_thread::get_id() != renderingThread_) {
        if (!offThreadTickReported_.exchange(true)) {
            logMessage(kLogChannel, kLogFailure,
                       "the video-memory watch ticked off the rendering thread; pump main-thread tasks on the "
                       "rendering thread (the watch does nothing until then)");
        }
        return;
    }
    if (skipNextMemoryTick.exchange(false)) return;
    ko::lock_guard guard(registry.mutex);
    if (!videoMemoryQuery) return;
    std::uint64_t budget = 0;
    std::uint64_t usage = 0;
    if (videoMemoryQuery(device, &budget, &usage) < 0) return;
    const bool enoughHeadroom = usage < budget && budget - usage >= kMemoryHeadroom;
    if (skipNextMemoryTick.load() || enoughHeadroom) {
        for (DX11Texture* texture : registry.fileTextures) {
            if (texture->used.load(std::memory_order_relaxed) == 1) texture->setUsed(0);
        }
        skipNextMemoryTick.store(false);
        return;
    }
    evictUnusedTextures();
    skipNextMemoryTick.store(true);
}

void DX11TextureManager::evictUnusedTextures() {
    std::vector<DX11Texture*>& candidates = registry.fileTextures;
    std::sort(candidates.begin(), candidates.end(), [](const DX11Texture* a, const DX11Texture* b) {
        return a->lastUsedFrame.load(std::memory_order_relaxed) < b->lastUsedFrame.load(std::memory_order_relaxed);
    });
    registry.reindexFileTextures();
    std::uint64_t counted = 0;
    for (DX11Texture* texture : candidates) {
        const std::uint32_t used = texture->used.load(std::memory_order_relaxed);
        if (used == 0) {
            const std::uint64_t bytes = texture->memoryBytes.load(std::memory_order_acquire);
            counted += bytes;
            // Only a finished load is evicted: a texture still loading (bound or not) would lose
            // the views its load is about to store.
            if (texture->getState() == TEXTURE_STATE_READY && texture->getInternal()->evict()) {
                if (bytes != 0) texture->uncountMemory();
                texture->memoryBytes.store(0, std::memory_order_release);
                texture->releaseViews();
            }
        } else if (used == 1) {
            texture->setUsed(0);
        }
        if (counted >= kBytesPerEvictionPass) break;
    }
}

void DX11TextureManager::onEndFrame(std::uint32_t frame) {
    ko::lock_guard guard(registry.mutex);
    for (DX11Texture* texture : registry.fileTextures) {
        if (texture->used.load(std::memory_order_relaxed) == 1) {
            texture->lastUsedFrame.store(frame, std::memory_order_relaxed);
        }
    }
}

}  // namespace RenderAPI
