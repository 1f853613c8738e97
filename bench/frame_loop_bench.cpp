// Cost of one frame of the renderer as the host drives it: beginFrame and endFrame on the
// software device with its call log off, the renderer loaded at run time from the product
// library as the host loads it. The "allocs/frame" counter counts every heap allocation of the
// process (malloc, calloc, realloc; operator new goes through malloc) in steady state, the
// device's own included; a frame that allocates makes the benchmark report an error.
//
// Counting replaces the C allocator's entry points by forwarders, which the sanitizers do too:
// in sanitizer builds the frame is timed but its allocations are not counted.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <d3d11.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <d3d11/test_control.h>
#include <win32/test_control.h>

#include "RenderAPI/IRenderAPI.h"
#include "ko/log.h"
#include "ko/lua_config.h"
#include "heap_allocations.h"
#include "ko/tasks.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FRAME_BENCH_COUNTS_ALLOCATIONS 0
#else
#define FRAME_BENCH_COUNTS_ALLOCATIONS 1
#endif

// Shared with the other benchmarks of the binary through heap_allocations.h.
std::atomic<std::uint64_t> heapAllocations{0};

#if FRAME_BENCH_COUNTS_ALLOCATIONS
// glibc's own allocator under its exported names; the executable's malloc interposes the
// library's for every module of the process.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* pointer, std::size_t size);

extern "C" void* malloc(std::size_t size) noexcept {
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, std::size_t size) noexcept {
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
#endif

namespace {

using CreateRendererFn = RenderAPI::IRenderAPI* (*)();

// The product library with a started renderer on a window, as the demo host runs it.
class LoadedRenderer {
public:
    LoadedRenderer() : logLevel_(ko_get_max_log_level()) {
        ko_set_max_log_level(16);  // start-up and shutdown traces would fill the table
        d3d11::test::resetAll();
        d3d11::test::setCallLogEnabled(false);
        module_ = LoadLibraryA("dx11renderer.dll");
        if (!module_) {
            error_ = "dx11renderer.dll does not load (build the dx11renderer target)";
            return;
        }
        FARPROC entry = GetProcAddress(module_, "createRenderer");
        if (!entry) {
            error_ = "dx11renderer.dll has no createRenderer";
            return;
        }
        renderer_ = reinterpret_cast<CreateRendererFn>(reinterpret_cast<void (*)()>(entry))();
        if (!renderer_) {
            error_ = "createRenderer made no renderer";
            return;
        }
        RenderAPI::pRenderApi = renderer_;
        window_ = win32::test::createWindow(1280, 720);
        Lua::Config config;
        config.loadString("dx11renderer = { coreCount = 2 }");
        if (!renderer_->init(config, reinterpret_cast<std::uintptr_t>(window_), 1280, 720, false, 0, 0,
                             static_cast<render::FMT_ENUM>(75), render::MSAA_NONE, nullptr)) {
            renderer_ = nullptr;  // init ended it
            RenderAPI::pRenderApi = nullptr;
            error_ = "init failed";
        }
    }
    ~LoadedRenderer() {
        if (renderer_) {
            RenderAPI::pRenderApi = nullptr;
            renderer_->shutdown();
        }
        if (window_) win32::test::destroyWindow(window_);
        if (module_) FreeLibrary(module_);
        d3d11::test::resetAll();
        ko_set_max_log_level(logLevel_);
    }
    LoadedRenderer(const LoadedRenderer&) = delete;
    LoadedRenderer& operator=(const LoadedRenderer&) = delete;

    RenderAPI::IRenderAPI* renderer() const { return renderer_; }
    const char* error() const { return error_; }

private:
    int logLevel_;
    HMODULE module_ = nullptr;
    HWND window_ = nullptr;
    RenderAPI::IRenderAPI* renderer_ = nullptr;
    const char* error_ = nullptr;
};

void frame(RenderAPI::IRenderAPI& renderer) {
    renderer.beginFrame();
    benchmark::DoNotOptimize(renderer.endFrame());
}

// One empty frame: the per-frame resets, the tessellation unbind, the end-of-frame record with
// its query, the removal check, the ring's flush and Present.
void BM_BeginEndFrame(benchmark::State& state) {
    const std::uint64_t beforeStartUp = heapAllocations.load(std::memory_order_relaxed);
    LoadedRenderer loaded;
    // Start-up allocates (records, queries, the swap chain): the count shows the counter counts.
    const std::uint64_t startUp = heapAllocations.load(std::memory_order_relaxed) - beforeStartUp;
    if (!loaded.renderer()) {
        state.SkipWithError(loaded.error());
        return;
    }
    RenderAPI::IRenderAPI& renderer = *loaded.renderer();
    // Steady state: the records of earlier frames are retired as their queries finish.
    for (int i = 0; i < 256; ++i) frame(renderer);

    const std::uint64_t before = heapAllocations.load(std::memory_order_relaxed);
    for (auto _ : state) frame(renderer);
    const std::uint64_t made = heapAllocations.load(std::memory_order_relaxed) - before;

    if (FRAME_BENCH_COUNTS_ALLOCATIONS) {
        state.counters["allocs/frame"] =
            benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
        state.counters["allocs/startup"] = benchmark::Counter(static_cast<double>(startUp));
        if (made) state.SkipWithError("a steady-state frame allocated on the heap");
    } else {
        state.SetLabel("allocations not counted in sanitizer builds");
    }
}
BENCHMARK(BM_BeginEndFrame);

// The same frame with the host's main-thread pump after it, as the demo host runs frames.
void BM_FrameWithMainThreadPump(benchmark::State& state) {
    LoadedRenderer loaded;
    if (!loaded.renderer()) {
        state.SkipWithError(loaded.error());
        return;
    }
    RenderAPI::IRenderAPI& renderer = *loaded.renderer();
    for (int i = 0; i < 256; ++i) {
        frame(renderer);
        ko::run_main_thread_tasks();
    }
    const std::uint64_t before = heapAllocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        frame(renderer);
        benchmark::DoNotOptimize(ko::run_main_thread_tasks());
    }
    const std::uint64_t made = heapAllocations.load(std::memory_order_relaxed) - before;
    if (FRAME_BENCH_COUNTS_ALLOCATIONS) {
        state.counters["allocs/frame"] =
            benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
    } else {
        state.SetLabel("allocations not counted in sanitizer builds");
    }
}
BENCHMARK(BM_FrameWithMainThreadPump);

}  // namespace
