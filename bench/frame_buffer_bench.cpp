// A push/pop pair of a frame buffer with one colour and one depth target over the screen frame
// buffer, against the raw Direct3D calls it makes (OMSetRenderTargets and RSSetViewports for the
// frame buffer, then for the screen), both roads in the same run in alternating batches, with
// their ratio ("host/raw"). The renderer's road also writes two ring records (a timestamp End
// each) and marks the frame buffer's mips stale. Between batches, untimed, a frame retires the
// ring's records; the pushes and pops themselves must not allocate (the benchmark fails when
// they do). On the software device with its call log off.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <d3d11.h>

#include <chrono>
#include <cstdint>

#include <d3d11/test_control.h>
#include <win32/test_control.h>

#include "DX11FrameBuffer.h"
#include "DX11Renderer.h"
#include "Textures/DX11RenderTarget.h"
#include "heap_allocations.h"
#include "ko/log.h"
#include "ko/lua_config.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBatch = 256;  // push/pop pairs per timed batch of each road
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A renderer started on a window of the Windows subset, with a frame buffer of one colour and
// one depth target of the screen's size.
class PushedFrameBuffer {
public:
    PushedFrameBuffer() : logLevel_(ko_get_max_log_level()) {
        ko_set_max_log_level(8);  // start-up traces and the notes on pieces not built would fill the table
        d3d11::test::resetAll();
        d3d11::test::setCallLogEnabled(false);
        // Every ring query is done at once, so that each frame retires all the records of a batch.
        d3d11::test::setQueryCompletion(d3d11::test::QueryCompletion::AfterPolls, 0);
        window_ = win32::test::createWindow(kWidth, kHeight);
        renderer_ = static_cast<RenderAPI::DX11Renderer*>(createRenderer());
        RenderAPI::pRenderApi = renderer_;
        Lua::Config config;
        config.loadString("avi = true");
        if (!renderer_->init(config, reinterpret_cast<std::uintptr_t>(window_), kWidth, kHeight, false, 0, 0,
                             static_cast<render::FMT_ENUM>(75), render::MSAA_NONE, nullptr)) {
            renderer_ = nullptr;  // init ended it
            RenderAPI::pRenderApi = nullptr;
            return;
        }
        RenderAPI::TextureDesc descs[2] = {
            RenderAPI::TextureDesc("bench.colour", kWidth, kHeight, 1, 1, render::FMT_R8G8B8A8, 1,
                                   RenderAPI::TEXTURE_TYPE_2D, RenderAPI::TEXTURE_FLAG_COLOR_TARGET, render::MSAA_NONE),
            RenderAPI::TextureDesc("bench.depth", kWidth, kHeight, 1, 1, render::FMT_D24S8, 1,
                                   RenderAPI::TEXTURE_TYPE_2D, RenderAPI::TEXTURE_FLAG_DEPTH_TARGET, render::MSAA_NONE),
        };
        frameBuffer_ = static_cast<RenderAPI::DX11FrameBuffer*>(renderer_->createFrameBuffer(descs, 2, "bench"));
    }
    ~PushedFrameBuffer() {
        if (frameBuffer_) frameBuffer_->release();
        if (renderer_) {
            RenderAPI::pRenderApi = nullptr;
            renderer_->shutdown();
        }
        if (window_) win32::test::destroyWindow(window_);
        d3d11::test::resetAll();
        ko_set_max_log_level(logLevel_);
    }
    PushedFrameBuffer(const PushedFrameBuffer&) = delete;
    PushedFrameBuffer& operator=(const PushedFrameBuffer&) = delete;

    RenderAPI::DX11Renderer* renderer() const { return renderer_; }
    RenderAPI::DX11FrameBuffer* frameBuffer() const { return frameBuffer_; }

private:
    int logLevel_;
    HWND window_ = nullptr;
    RenderAPI::DX11Renderer* renderer_ = nullptr;
    RenderAPI::DX11FrameBuffer* frameBuffer_ = nullptr;
};

RenderAPI::DX11RenderTarget* target(const RenderAPI::TexturePtr& texture) {
    return static_cast<RenderAPI::DX11RenderTarget*>(texture.get());
}

void BM_FrameBufferPushPop(benchmark::State& state) {
    PushedFrameBuffer on;
    RenderAPI::DX11Renderer* renderer = on.renderer();
    RenderAPI::DX11FrameBuffer* frameBuffer = on.frameBuffer();
    if (!renderer || !frameBuffer) {
        state.SkipWithError("the renderer did not start or made no frame buffer");
        return;
    }
    RenderAPI::DX11FrameBuffer* screen = renderer->screenFrameBuffer;
    ID3D11DeviceContext* context = renderer->context;
    ID3D11RenderTargetView* const colour[1] = {target(frameBuffer->colorBuffers[0])->rtv};
    ID3D11DepthStencilView* const depth = target(frameBuffer->depthStencilBuffer)->dsv;
    ID3D11RenderTargetView* const screenColour[1] = {target(screen->colorBuffers[0])->rtv};
    ID3D11DepthStencilView* const screenDepth = target(screen->depthStencilBuffer)->dsv;
    const D3D11_VIEWPORT viewport = frameBuffer->viewports.back();
    const D3D11_VIEWPORT screenViewport = screen->viewports.back();

    auto host = [&] {
        renderer->pushFrameBuffer(frameBuffer, 0, 1);
        renderer->popFrameBuffer();
    };
    auto raw = [&] {
        context->OMSetRenderTargets(1, colour, depth);
        context->RSSetViewports(1, &viewport);
        context->OMSetRenderTargets(1, screenColour, screenDepth);
        context->RSSetViewports(1, &screenViewport);
    };
    auto retire = [&] {
        renderer->beginFrame();
        renderer->endFrame();
    };
    for (int i = 0; i < kBatch; ++i) {  // warm-up: the stacks and the device's bookkeeping reach their size
        host();
        raw();
    }
    retire();

    Clock::duration hostTime{}, rawTime{};
    std::uint64_t hostAllocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = heapAllocations.load(std::memory_order_relaxed);
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBatch; ++i) host();
        const Clock::time_point middle = Clock::now();
        hostAllocations += heapAllocations.load(std::memory_order_relaxed) - before;
        for (int i = 0; i < kBatch; ++i) raw();
        const Clock::time_point end = Clock::now();
        hostTime += middle - start;
        rawTime += end - middle;
        retire();
    }
    const double pairs = static_cast<double>(state.iterations()) * kBatch;
    const double hostNs = std::chrono::duration<double, std::nano>(hostTime).count() / pairs;
    const double rawNs = std::chrono::duration<double, std::nano>(rawTime).count() / pairs;
    state.counters["host ns"] = benchmark::Counter(hostNs);
    state.counters["raw ns"] = benchmark::Counter(rawNs);
    state.counters["host/raw"] = benchmark::Counter(rawNs > 0 ? hostNs / rawNs : 0);
#if BENCH_COUNTS_ALLOCATIONS
    state.counters["allocs/push"] = benchmark::Counter(static_cast<double>(hostAllocations) / pairs);
    if (hostAllocations) state.SkipWithError("a steady-state push/pop pair allocated on the heap");
#else
    (void)hostAllocations;
    state.SetLabel("allocations not counted in sanitizer builds");
#endif
}
BENCHMARK(BM_FrameBufferPushPop);

}  // namespace
