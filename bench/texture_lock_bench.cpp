// Lock and unlock of a dynamic 256 x 256 texture through the texture object against the raw
// calls it makes (the resource's GetType and GetDesc, Map(WRITE_DISCARD) and Unmap), on the same
// software device with its call log off. The ratio of the two is taken in the same run; a raw
// road whose context calls differ from the lock's, or a steady-state lock that allocates on the
// heap, makes the benchmark report an error.
#include <benchmark/benchmark.h>

#include <d3d11.h>

#include <d3d11/test_control.h>

#include "Textures/DX11Texture.h"
#include "heap_allocations.h"
#include "same_device_calls.h"
#include "texture_bench_support.h"

namespace {

using texture_bench::TextureBench;
using texture_bench::nanosecondsPerCall;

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
        // What the lock asks of the resource first: its dimension and description.
        D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
        resource->GetType(&dimension);
        D3D11_TEXTURE2D_DESC desc{};
        static_cast<ID3D11Texture2D*>(resource)->GetDesc(&desc);
        benchmark::DoNotOptimize(dimension);
        benchmark::DoNotOptimize(desc);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        context->Map(resource, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
        benchmark::DoNotOptimize(mapped.pData);
        context->Unmap(resource, 0);
    };
    if (const std::string difference = bench::deviceCallDifference(bench.device(), context, lockUnlock, rawMapUnmap);
        !difference.empty()) {
        state.SkipWithError(difference.c_str());
        return;
    }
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
