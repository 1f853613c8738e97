#pragma once

// The renderer's texture manager: the registry of textures by name, loading by name through the
// texture drivers (at once, or on pooled "TextureLoad" tasks), the cache of released textures and
// its collection, driver registration, reload, and creation from descriptions.

#include <atomic>
#include <cstdint>
#include <thread>

#include <d3d11.h>
#include <windows.h>

#include "RenderAPI/ITexture.h"
#include "TextureDrivers/TextureDriverList.h"
#include "TextureDrivers/TextureLoadParams.h"
#include "Textures/TextureRegistry.h"
#include "ko/factory.h"
#include "ko/tasks.h"
#include "ko/timer.h"

namespace RenderAPI {

class DX11Renderer;
class DX11Texture;
class ITextureDriver;
struct TextureArrayLoadRequest;

// getVideoMemoryUsage of the video-memory library: negative when it has no answer.
using VideoMemoryQuery = std::int32_t (*)(ID3D11Device* device, std::uint64_t* budget, std::uint64_t* usage);

class DX11TextureManager final : public ITextureManager {
public:
    static constexpr const char kVideoMemoryLibrary[] = "vevorud_uzo.dll";

    explicit DX11TextureManager(DX11Renderer* renderer);
    ~DX11TextureManager() override;
    DX11TextureManager(const DX11TextureManager&) = delete;
    DX11TextureManager& operator=(const DX11TextureManager&) = delete;

    // ---- ITextureManager, in slot order -------------------------------------------------------------
    bool registerTextureDriver(const char* className) override;
    TexturePtr createTexture(const TextureDesc& desc, const char* module) override;
    TexturePtr loadTexture(const char* name, bool immediate, std::uint32_t loadParam, std::uint32_t kind,
                           const char* module) override;
    TexturePtr loadTextureArray(const char* listFile, bool immediate, const char* module) override;
    TexturePtr createTextureArray(const ko::vector<ko::basic_string<char>>& names, const char* arrayName,
                                  bool immediate, const char* module) override;
    bool saveTexture(TexturePtr texture, const char* path, int format) override;
    bool textureExists(const char* name) override;
    void startMemoryWatch(double interval) override;
    void stopMemoryWatch() override;
    void reloadTextures() override;
    void setDefaultLoadParams(std::uint32_t skipMips, std::uint32_t minSize) override;
    void collectGarbage() override;

    // ---- non-virtual ------------------------------------------------------------------------------
    // The texture section of the renderer's resource report: every texture of the texture table
    // once, grouped by format (largest first) with its names, then the sums per module and usage.
    ko::basic_string<char> buildResourcesReport();
    // The renderer's lookup of render targets by name.
    TexturePtr findTexture(const char* name);
    // The last reference of a texture of this manager went: a registered texture stays cached, a
    // render target is deleted, a staging texture waits for collection, anything else is deleted.
    void onTextureReleased(DX11Texture* texture);
    // The renderer's end-of-frame hook: every file texture used since the last tick of the memory
    // watch gets `frame` as its last-used frame.
    void onEndFrame(std::uint32_t frame);
    // One tick of the memory watch: asks the video-memory library for the budget and usage, and
    // when less than 100,000,000 bytes are left evicts unused file textures, least recently used
    // first. Runs on the rendering thread only (the timer's destination).
    void onMemoryTimer();

    TexturePtr createTexture1D(const TextureDesc& desc, const char* module);
    TexturePtr createTexture2D(const TextureDesc& desc, const char* module);
    TexturePtr createTexture3D(const TextureDesc& desc, const char* module);
    // Wraps an existing resource (the swap chain's back buffer) as a render target.
    TexturePtr createRenderTargetFromResource(const TextureDesc& desc, ID3D11Resource* resource);

    // Reads every slice of the request through the drivers, decodes and assembles them, creates
    // the array texture, ends its state (3 ready or 2 failed) and gives the request back. Runs
    // under the lock for an immediate array or a reload, on a pooled task without it otherwise.
    void runArrayLoad(TextureArrayLoadRequest* request);

    // A new reference to the barrier that every load task of this manager holds.
    ko::BarrierPtr getLoadBarrier() const { return loadBarrier; }
    // The driver of a factory registered as a texture driver under `className`, or null.
    static ITextureDriver* createDriver(ko::FactoryManager& factories, const char* className);

    // ---- fields, in this order ---------------------------------------------------------------------
    TextureRegistry registry;
    DX11Renderer* renderer = nullptr;
    ID3D11DeviceContext* context = nullptr;
    ID3D11Device* device = nullptr;
    ko::BarrierPtr loadBarrier;
    TextureDriverList driverList;
    TextureLoadParams defaultLoadParams;
    ko::timer_id* memoryTimer = ko::no_timer();
    HMODULE memoryLibrary = nullptr;
    VideoMemoryQuery videoMemoryQuery = nullptr;

    // Process-wide: set by an eviction pass, so that the next tick only clears it and the usage
    // the pass freed is measured one interval later.
    static inline std::atomic<bool> skipNextMemoryTick{false};

private:
    void addBuiltInDrivers();
    void probeVideoMemoryLibrary();
    // One eviction pass of the memory watch, under the lock.
    void evictUnusedTextures();
    // Deletes, outside the lock, every texture of the texture table and the staging set that is
    // at count 0 and not loading.
    void collect();
    // Creation shares these steps between the paths: the registered object of that name, or an
    // empty handle with a message when its kind (render target or not) differs from the request.
    TexturePtr findForCreation(const TextureDesc& desc);
    // Registers and counts a finished texture; returns it with the caller's reference.
    TexturePtr finishCreation(DX11Texture* texture, TexturePtr handle);

    std::thread::id renderingThread_;  // the thread that made the manager
    std::atomic<bool> offThreadTickReported_{false};
};

}  // namespace RenderAPI
