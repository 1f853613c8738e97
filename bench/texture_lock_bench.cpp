// Lock and unlock of a dynamic 256 x 256 texture through the texture object against the raw
// Map(WRITE_DISCARD) and Unmap it makes, on the same software device with its call log off. The
// ratio of the two is taken in the same run; a steady-state lock that allocates on the heap makes
// the benchmark report an error.
#include <benchmark/benchmark.h>

#include <d3d11.h>

#include <chrono>

#include <d3d11/test_control.h>

#include "DX11Renderer.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureManager.h"
#include "heap_allocations.h"
#include "ko/log.h"

namespace {

// A renderer with a device and a texture manager and nothing else started.
class TextureBench {
public:
    TextureBench() : logLevel_(ko_get_max_log_level()) {
        ko_set_max_log_level(4);  // the manager's start-up notes are not what is measured
        d3d11::test::resetAll();
        d3d11::test::setCallLogEnabled(false);
        renderer_ = new RenderAPI::DX11Renderer();
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                     &renderer_->device, nullptr, &renderer_->context))) {
            return;
        }
        manager_ = new RenderAPI::DX11TextureManager(renderer_);
    }
    ~TextureBench() {
        delete manager_;
        renderer_->shutdown();
        d3d11::test::resetAll();
        ko_set_max_log_level(logLevel_);
    }
    TextureBench(const TextureBench&) = delete;
    TextureBench& operator=(const TextureBench&) = delete;

    RenderAPI::DX11TextureManager* manager() const { return manager_; }
    ID3D11DeviceContext* context() const { return renderer_->context; }

private:
    int logLevel_;
    RenderAPI::DX11Renderer* renderer_ = nullptr;
    RenderAPI::DX11TextureManager* manager_ = nullptr;
};

template <class F>
double nanosecondsPerCall(int calls, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) f();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / calls;
}

void BM_DynamicTextureLockUnlock(benchmark::State& state) {
    TextureBench bench;
    if (!bench.manager()) {
        state.SkipWithError("no device");
        return;
    }
    const RenderAPI::TextureDesc desc("dynamic", 256, 256, 1, 1, render::FMT_R8G8B8A8, 2, 1, 0, render::MSAA_NONE);
    RenderAPI::TexturePtr texture = bench.manager()->createTexture(desc, "bench");
    if (!texture) {
        state.SkipWithError("the texture was not created");
        return;
    }
    ID3D11Resource* resource = static_cast<RenderAPI::DX11Texture*>(texture.get())->resource;
    ID3D11DeviceContext* context = bench.context();

    auto lockUnlock = [&] {
        void* data = nullptr;
        std::uint32_t pitch = 0;
        texture->lock(&data, nullptr, 0, 0, &pitch, nullptr);
        benchmark::DoNotOptimize(data);
        texture->unlock();
    };
    auto rawMapUnmap = [&] {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        context->Map(resource, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
        benchmark::DoNotOptimize(mapped.pData);
        context->Unmap(resource, 0);
    };
    for (int i = 0; i < 1000; ++i) lockUnlock();  // steady state

    const std::uint64_t before = heapAllocations.load(std::memory_order_relaxed);
    for (auto _ : state) lockUnlock();
    const std::uint64_t made = heapAllocations.load(std::memory_order_relaxed) - before;

    constexpr int kCalls = 200000;
    const double raw = nanosecondsPerCall(kCalls, rawMapUnmap);
    const double wrapped = nanosecondsPerCall(kCalls, lockUnlock);
    state.counters["raw_ns"] = raw;
    state.counters["lock_ns"] = wrapped;
    state.counters["lock/raw"] = wrapped / raw;
    if (BENCH_COUNTS_ALLOCATIONS) {
        state.counters["allocs/lock"] =
            benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
        if (made) state.SkipWithError("a steady-state lock allocated on the heap");
    } else {
        state.SetLabel("allocations not counted in sanitizer builds");
    }
}
BENCHMARK(BM_DynamicTextureLockUnlock);

}  // namespace
