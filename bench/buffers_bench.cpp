// Cost of the host's per-draw constant-buffer road against the raw device calls it makes, on
// the software device with its call log off: the buffer's update (UpdateSubresource of a
// default buffer) or map/unmap (Map with discard of a dynamic one) and the binding of its
// Direct3D buffer with VSSetConstantBuffers, as the draw path binds it. Each benchmark times
// both roads in the same run, in alternating batches, and reports their ratio ("host/raw") and
// the heap allocations of the whole process per host update in steady state ("allocs/update");
// an update that allocates makes the benchmark report an error.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <d3d11.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include <d3d11/test_control.h>
#include <win32/test_control.h>

#include "Buffers/DX11ConstantBuffer.h"
#include "DX11Renderer.h"
#include "heap_allocations.h"
#include "ko/log.h"
#include "ko/lua_config.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBatch = 256;  // updates per timed batch of each road
constexpr UINT kSize = 256;  // bytes of the constant buffer: a typical per-draw block

// A renderer started on a window of the Windows subset, its buffer manager made by init.
class StartedRenderer {
public:
    StartedRenderer() : logLevel_(ko_get_max_log_level()) {
        ko_set_max_log_level(8);  // start-up traces and the notes on pieces not built would fill the table
        d3d11::test::resetAll();
        d3d11::test::setCallLogEnabled(false);
        window_ = win32::test::createWindow(640, 480);
        renderer_ = static_cast<RenderAPI::DX11Renderer*>(createRenderer());
        RenderAPI::pRenderApi = renderer_;
        Lua::Config config;
        config.loadString("");
        if (!renderer_->init(config, reinterpret_cast<std::uintptr_t>(window_), 640, 480, false, 0, 0,
                             static_cast<render::FMT_ENUM>(75), render::MSAA_NONE, nullptr)) {
            renderer_ = nullptr;  // init ended it
            RenderAPI::pRenderApi = nullptr;
        }
    }
    ~StartedRenderer() {
        if (renderer_) {
            RenderAPI::pRenderApi = nullptr;
            renderer_->shutdown();
        }
        if (window_) win32::test::destroyWindow(window_);
        d3d11::test::resetAll();
        ko_set_max_log_level(logLevel_);
    }
    StartedRenderer(const StartedRenderer&) = delete;
    StartedRenderer& operator=(const StartedRenderer&) = delete;

    RenderAPI::DX11Renderer* renderer() const { return renderer_; }

private:
    int logLevel_;
    HWND window_ = nullptr;
    RenderAPI::DX11Renderer* renderer_ = nullptr;
};

// Runs `host` and `raw` in alternating batches inside each iteration and reports both per-update
// times, their ratio and the host road's allocations per update.
template <class Host, class Raw>
void compareRoads(benchmark::State& state, Host host, Raw raw) {
    for (int i = 0; i < kBatch; ++i) {  // warm-up: the device's bookkeeping reaches its size
        host(i);
        raw(i);
    }
    Clock::duration hostTime{}, rawTime{};
    std::uint64_t hostAllocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = heapAllocations.load(std::memory_order_relaxed);
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBatch; ++i) host(i);
        const Clock::time_point middle = Clock::now();
        hostAllocations += heapAllocations.load(std::memory_order_relaxed) - before;
        for (int i = 0; i < kBatch; ++i) raw(i);
        const Clock::time_point end = Clock::now();
        hostTime += middle - start;
        rawTime += end - middle;
    }
    const double updates = static_cast<double>(state.iterations()) * kBatch;
    const double hostNs = std::chrono::duration<double, std::nano>(hostTime).count() / updates;
    const double rawNs = std::chrono::duration<double, std::nano>(rawTime).count() / updates;
    state.counters["host ns"] = benchmark::Counter(hostNs);
    state.counters["raw ns"] = benchmark::Counter(rawNs);
    state.counters["host/raw"] = benchmark::Counter(rawNs > 0 ? hostNs / rawNs : 0);
#if BENCH_COUNTS_ALLOCATIONS
    state.counters["allocs/update"] = benchmark::Counter(static_cast<double>(hostAllocations) / updates);
    if (hostAllocations) state.SkipWithError("a steady-state constant-buffer update allocated on the heap");
#else
    (void)hostAllocations;
    state.SetLabel("allocations not counted in sanitizer builds");
#endif
}

struct Constants {
    float values[kSize / sizeof(float)];
};

// The host's constant buffer of the renderer's manager and a raw Direct3D buffer of the same
// description, each bound to vertex-shader slot 0 the way the draw path binds it.
class ConstantBufferRoads {
    StartedRenderer started_;  // first: it ends after the handle and the raw buffer are let go

public:
    explicit ConstantBufferRoads(int flags) {
        RenderAPI::DX11Renderer* renderer = started_.renderer();
        if (!renderer) return;
        context = renderer->context;
        host = renderer->createConstantBuffer(kSize, flags, "bench", nullptr);
        hostBuffer_ = static_cast<RenderAPI::DX11ConstantBuffer*>(host.get())->buffer;
        if (!hostBuffer_) return;
        D3D11_BUFFER_DESC desc{};
        hostBuffer_->GetDesc(&desc);
        renderer->device->CreateBuffer(&desc, nullptr, &raw_);
    }
    ~ConstantBufferRoads() {
        if (context) {
            ID3D11Buffer* none = nullptr;
            context->VSSetConstantBuffers(0, 1, &none);
        }
        if (raw_) raw_->Release();
    }
    ConstantBufferRoads(const ConstantBufferRoads&) = delete;
    ConstantBufferRoads& operator=(const ConstantBufferRoads&) = delete;

    bool ready() const { return raw_ != nullptr; }
    void bindHost() { context->VSSetConstantBuffers(0, 1, &hostBuffer_); }
    void updateRaw(const Constants& constants) { context->UpdateSubresource(raw_, 0, nullptr, &constants, 0, 0); }
    void mapRaw(const Constants& constants) {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        if (SUCCEEDED(context->Map(raw_, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
            std::memcpy(mapped.pData, &constants, kSize);
            context->Unmap(raw_, 0);
        }
    }
    void bindRaw() { context->VSSetConstantBuffers(0, 1, &raw_); }

    ID3D11DeviceContext* context = nullptr;
    RenderAPI::ConstantBufferPtr host;

private:
    ID3D11Buffer* hostBuffer_ = nullptr;
    ID3D11Buffer* raw_ = nullptr;
};

// A default constant buffer: update with the buffer's size (UpdateSubresource), then bind.
void BM_ConstantBufferUpdateAndBind(benchmark::State& state) {
    ConstantBufferRoads roads(0);
    if (!roads.ready()) return state.SkipWithError("no renderer or constant buffer");
    Constants constants{};
    compareRoads(
        state,
        [&](int i) {
            constants.values[0] = static_cast<float>(i);
            roads.host->update(&constants, kSize);
            roads.bindHost();
        },
        [&](int i) {
            constants.values[0] = static_cast<float>(i);
            roads.updateRaw(constants);
            roads.bindRaw();
        });
}
BENCHMARK(BM_ConstantBufferUpdateAndBind);

// A dynamic constant buffer written through map and unmap, then bound.
void BM_DynamicConstantBufferMapAndBind(benchmark::State& state) {
    ConstantBufferRoads roads(RenderAPI::BF_CPU_WRITE);
    if (!roads.ready()) return state.SkipWithError("no renderer or constant buffer");
    Constants constants{};
    compareRoads(
        state,
        [&](int i) {
            constants.values[0] = static_cast<float>(i);
            if (void* mapped = roads.host->map()) {
                std::memcpy(mapped, &constants, kSize);
                roads.host->unmap();
            }
            roads.bindHost();
        },
        [&](int i) {
            constants.values[0] = static_cast<float>(i);
            roads.mapRaw(constants);
            roads.bindRaw();
        });
}
BENCHMARK(BM_DynamicConstantBufferMapAndBind);

// The same dynamic buffer through update, which maps it with discard itself.
void BM_DynamicConstantBufferUpdateAndBind(benchmark::State& state) {
    ConstantBufferRoads roads(RenderAPI::BF_CPU_WRITE);
    if (!roads.ready()) return state.SkipWithError("no renderer or constant buffer");
    Constants constants{};
    compareRoads(
        state,
        [&](int i) {
            constants.values[0] = static_cast<float>(i);
            roads.host->update(&constants, kSize);
            roads.bindHost();
        },
        [&](int i) {
            constants.values[0] = static_cast<float>(i);
            roads.mapRaw(constants);
            roads.bindRaw();
        });
}
BENCHMARK(BM_DynamicConstantBufferUpdateAndBind);

}  // namespace
