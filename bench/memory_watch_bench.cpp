// The video-memory watch in the host's frame loop: a started renderer whose frames bind two of
// 64 file textures, end, advance the core library's clock by a quarter of the watch's interval
// and pump the main thread, as the demo host does. The budget is always short, so every other
// tick evicts the textures not bound since the last one and their next binds load them again.
//
// BM_FrameWithMemoryWatch times batches of frames with the watch on and off in turn in one run
// ("on/off"). BM_MemoryWatchSoak runs 100,000 frames with the watch on and reports how the
// process's resident memory, the device's live objects and the texture statistics moved between
// the first and the last thousand frames: a flat soak shows 0 objects and 0 bytes, and resident
// memory within the allocator's noise.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <d3d11/test_control.h>
#include <videomemory/test_control.h>
#include <win32/test_control.h>

#include "Renderer/DX11Renderer.h"
#include "Renderer/Export.h"
#include "TextureDrivers/ITextureDriver.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureFromFileInternalImpl.h"
#include "Textures/DX11TextureManager.h"
#include "ko/log.h"
#include "ko/lua_config.h"
#include "ko/tasks.h"
#include "ko/test_control.h"

namespace {

constexpr int kTextures = 64;
constexpr int kBoundPerFrame = 2;
constexpr double kWatchInterval = 1.0;
constexpr double kClockPerFrame = kWatchInterval / 4;

// Loads every name it is asked for as a 16 x 16 RGBA texture, counting 4 MB for it.
class SoakDriver final : public RenderAPI::ITextureDriver {
public:
    bool init(RenderAPI::DX11Renderer* renderer) override {
        owner = renderer;
        return true;
    }
    bool load(RenderAPI::DX11Texture* texture, const char* name, const RenderAPI::TextureLoadParams& params) override {
        if (std::string(name).rfind("soak", 0) != 0) return false;
        auto* impl = new RenderAPI::DX11TextureFromFileInternalImpl(this, params);
        texture->setInternal(impl);
        D3D11_TEXTURE2D_DESC d{};
        d.Width = d.Height = 16;
        d.MipLevels = d.ArraySize = 1;
        d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        d.SampleDesc.Count = 1;
        d.Usage = D3D11_USAGE_IMMUTABLE;
        d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        std::vector<std::uint32_t> texels(256, 0xff8040ffu);
        const D3D11_SUBRESOURCE_DATA init{texels.data(), 64, 0};
        ID3D11Texture2D* resource = nullptr;
        ID3D11ShaderResourceView* view = nullptr;
        if (SUCCEEDED(owner->device->CreateTexture2D(&d, &init, &resource))) {
            owner->device->CreateShaderResourceView(resource, nullptr, &view);
            const RenderAPI::TextureDesc desc(name, 16, 16, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0, render::MSAA_NONE);
            texture->setResource(desc, resource, view);
            texture->memoryBytes = kBytes;
            texture->countMemory(&owner->statistics, kBytes);
        }
        ++loads;
        impl->finishLoad(resource != nullptr);
        return true;
    }
    bool exists(const char* name) override { return std::string(name).rfind("soak", 0) == 0; }
    ko::basic_string<char> getVersion(const char*) override { return "1"; }

    static constexpr std::uint64_t kBytes = 4000000;
    RenderAPI::DX11Renderer* owner = nullptr;
    std::uint64_t loads = 0;
};

// A started renderer on a window with the soak textures loaded.
class SoakRenderer {
public:
    SoakRenderer() : logLevel_(ko_get_max_log_level()) {
        ko_set_max_log_level(16);
        d3d11::test::resetAll();
        d3d11::test::setCallLogEnabled(false);
        videomemory::test::reset();
        ko::test::setManualTimers(true);
        window_ = win32::test::createWindow(1280, 720);
        renderer_ = static_cast<RenderAPI::DX11Renderer*>(createRenderer());
        RenderAPI::pRenderApi = renderer_;
        Lua::Config config;
        config.loadString("dx11renderer = { }");
        if (!renderer_->init(config, reinterpret_cast<std::uintptr_t>(window_), 1280, 720, false, 0, 0,
                             static_cast<render::FMT_ENUM>(75), render::MSAA_NONE, nullptr)) {
            renderer_ = nullptr;
            RenderAPI::pRenderApi = nullptr;
            return;
        }
        driver_ = new SoakDriver();
        renderer_->textureManager->driverList.add(driver_);
        for (int i = 0; i < kTextures; ++i) {
            const std::string name = "soak" + std::to_string(i) + ".dds";
            textures_.push_back(renderer_->textureManager->loadTexture(name.c_str(), true, RenderAPI::kDefaultLoadParam,
                                                                       1, "bench"));
        }
        // Always short of memory: every tick that is not skipped evicts.
        videomemory::test::setBudget(0);
    }
    ~SoakRenderer() {
        textures_.clear();
        if (renderer_) {
            RenderAPI::pRenderApi = nullptr;
            renderer_->shutdown();
        }
        if (window_) win32::test::destroyWindow(window_);
        ko::test::setManualTimers(false);
        videomemory::test::reset();
        d3d11::test::resetAll();
        ko_set_max_log_level(logLevel_);
    }
    SoakRenderer(const SoakRenderer&) = delete;
    SoakRenderer& operator=(const SoakRenderer&) = delete;

    bool ok() const { return renderer_ != nullptr; }

    void frame() {
        renderer_->beginFrame();
        for (int k = 0; k < kBoundPerFrame; ++k) {
            renderer_->bindResource(static_cast<std::uint32_t>(k), textures_[static_cast<std::size_t>(next_++ % kTextures)].get());
        }
        benchmark::DoNotOptimize(renderer_->endFrame());
        ko::test::advanceTimers(kClockPerFrame);
        ko::run_main_thread_tasks();
    }
    void watch(bool on) {
        if (on) {
            renderer_->textureManager->startMemoryWatch(kWatchInterval);
        } else {
            renderer_->textureManager->stopMemoryWatch();
        }
    }

    std::uint64_t loads() const { return driver_->loads; }
    std::int64_t textureBytes() const { return renderer_->statistics.getValue(render::TEXTURES_MEMORY); }
    std::size_t liveObjects() const { return d3d11::test::liveObjects(renderer_->device).size(); }

private:
    int logLevel_;
    HWND window_ = nullptr;
    RenderAPI::DX11Renderer* renderer_ = nullptr;
    SoakDriver* driver_ = nullptr;
    std::vector<RenderAPI::TexturePtr> textures_;
    std::uint64_t next_ = 0;
};

long residentKilobytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * 4;
}

void BM_FrameWithMemoryWatch(benchmark::State& state) {
    SoakRenderer soak;
    if (!soak.ok()) {
        state.SkipWithError("init failed");
        return;
    }
    constexpr int kBatch = 256;
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < 4 * kBatch; ++i) soak.frame();
    Clock::duration onTime{}, offTime{};
    const std::uint64_t loadsBefore = soak.loads();
    const std::uint64_t queriesBefore = videomemory::test::queryCount();
    for (auto _ : state) {
        soak.watch(true);
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBatch; ++i) soak.frame();
        const Clock::time_point middle = Clock::now();
        soak.watch(false);
        for (int i = 0; i < kBatch; ++i) soak.frame();
        offTime += Clock::now() - middle;
        onTime += middle - start;
    }
    const double frames = static_cast<double>(state.iterations()) * kBatch;
    const double onNs = std::chrono::duration<double, std::nano>(onTime).count() / frames;
    const double offNs = std::chrono::duration<double, std::nano>(offTime).count() / frames;
    state.counters["on ns/frame"] = benchmark::Counter(onNs);
    state.counters["off ns/frame"] = benchmark::Counter(offNs);
    state.counters["on/off"] = benchmark::Counter(offNs > 0 ? onNs / offNs : 0);
    state.counters["queries/frame"] =
        benchmark::Counter(static_cast<double>(videomemory::test::queryCount() - queriesBefore) / frames);
    state.counters["reloads/frame"] =
        benchmark::Counter(static_cast<double>(soak.loads() - loadsBefore) / frames);
}
BENCHMARK(BM_FrameWithMemoryWatch)->Unit(benchmark::kMicrosecond);

void BM_MemoryWatchSoak(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    for (auto _ : state) {
        SoakRenderer soak;
        if (!soak.ok()) {
            state.SkipWithError("init failed");
            return;
        }
        soak.watch(true);
        for (int i = 0; i < 1000; ++i) soak.frame();
        const long rssStart = residentKilobytes();
        const std::size_t objectsStart = soak.liveObjects();
        const std::int64_t bytesStart = soak.textureBytes();
        const std::uint64_t loadsStart = soak.loads();
        for (int i = 0; i < frames - 2000; ++i) soak.frame();
        // The last thousand frames: the same point of the eviction cycle as the first.
        for (int i = 0; i < 1000; ++i) soak.frame();
        state.counters["frames"] = benchmark::Counter(frames);
        state.counters["rss growth KB"] = benchmark::Counter(static_cast<double>(residentKilobytes() - rssStart));
        state.counters["device objects growth"] =
            benchmark::Counter(static_cast<double>(soak.liveObjects()) - static_cast<double>(objectsStart));
        state.counters["texture bytes growth"] = benchmark::Counter(static_cast<double>(soak.textureBytes() - bytesStart));
        state.counters["reloads"] = benchmark::Counter(static_cast<double>(soak.loads() - loadsStart));
        soak.watch(false);
    }
}
BENCHMARK(BM_MemoryWatchSoak)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
