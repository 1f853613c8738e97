// A state-cache hit against the number of live states of the kind (1, 64, 4096): the lookup
// hashes the description once, so the cost stays flat as states accumulate. Run on the software
// device with its call log off; a hit makes no Direct3D call and no allocation (the benchmark
// fails when it allocates). For scale, the walk through the list of creation order that a lookup
// without the index would make.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Buffers/DX11StateCache.h"
#include "heap_allocations.h"
#include "software_device.h"

namespace {

struct CacheOnDevice : bench::SoftwareDevice {
    CacheOnDevice() : cache(nullptr, device, context) {}
    RenderAPI::DX11StateCache cache;
};

RenderAPI::SamplerStateDesc samplerVariant(int i) {
    RenderAPI::SamplerStateDesc desc;
    desc.mipLodBias = static_cast<float>(i - 2048) / 256.0f;
    return desc;
}

RenderAPI::BlendStateDesc blendVariant(int i) {
    RenderAPI::BlendStateDesc desc;
    desc.renderTarget[0].writeMask = static_cast<std::uint8_t>(i % 16);
    desc.renderTarget[1].writeMask = static_cast<std::uint8_t>(i / 16 % 16);
    desc.renderTarget[2].writeMask = static_cast<std::uint8_t>(i / 256 % 16);
    return desc;
}

// `live` states are held; the request asks for the last one made (the worst place in the list of
// creation order for a walk through it).
template <class Desc, class Make, class Create>
void stateCacheHit(benchmark::State& state, Make variant, Create create) {
    CacheOnDevice on;
    const int live = static_cast<int>(state.range(0));
    std::vector<Desc> descs;
    for (int i = 0; i < live; ++i) descs.push_back(variant(i));
    std::vector<decltype(create(on.cache, descs[0]))> held;
    for (const Desc& desc : descs) held.push_back(create(on.cache, desc));
    const Desc asked = descs.back();
    // A thousand hits counted apart from the timed loop (whose own start and end allocate).
    constexpr int kCountedHits = 1000;
    const std::uint64_t before = heapAllocations.load(std::memory_order_relaxed);
    for (int i = 0; i < kCountedHits; ++i) {
        auto hit = create(on.cache, asked);
        benchmark::DoNotOptimize(hit.get());
    }
    const std::uint64_t made = heapAllocations.load(std::memory_order_relaxed) - before;
    for (auto _ : state) {
        auto hit = create(on.cache, asked);
        benchmark::DoNotOptimize(hit.get());
    }
    state.counters["live"] = live;
#if BENCH_COUNTS_ALLOCATIONS
    state.counters["allocs/hit"] = static_cast<double>(made) / kCountedHits;
    if (made) state.SkipWithError("a cache hit allocated");
#else
    (void)made;
#endif
}

void BM_StateCacheHit_Sampler(benchmark::State& state) {
    stateCacheHit<RenderAPI::SamplerStateDesc>(state, samplerVariant, [](RenderAPI::DX11StateCache& cache,
                                                                          const RenderAPI::SamplerStateDesc& desc) {
        return cache.createSamplerState(desc);
    });
}
BENCHMARK(BM_StateCacheHit_Sampler)->Arg(1)->Arg(64)->Arg(4096);

void BM_StateCacheHit_Blend(benchmark::State& state) {
    stateCacheHit<RenderAPI::BlendStateDesc>(state, blendVariant, [](RenderAPI::DX11StateCache& cache,
                                                                      const RenderAPI::BlendStateDesc& desc) {
        return cache.createBlendState(desc);
    });
}
BENCHMARK(BM_StateCacheHit_Blend)->Arg(1)->Arg(64)->Arg(4096);

void BM_StateListWalk_Blend(benchmark::State& state) {
    CacheOnDevice on;
    const int live = static_cast<int>(state.range(0));
    std::vector<RenderAPI::DX11StateCache::Handle<RenderAPI::DX11BlendState>> held;
    for (int i = 0; i < live; ++i) held.push_back(on.cache.createBlendState(blendVariant(i)));
    const RenderAPI::BlendStateDesc asked = blendVariant(live - 1);
    for (auto _ : state) {
        RenderAPI::DX11BlendState* found = nullptr;
        for (RenderAPI::DX11BlendState* candidate : on.cache.blendStates) {
            if (std::memcmp(static_cast<const void*>(&candidate->desc), static_cast<const void*>(&asked),
                            sizeof(asked)) == 0) {
                found = candidate;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["live"] = live;
}
BENCHMARK(BM_StateListWalk_Blend)->Arg(1)->Arg(64)->Arg(4096);

}  // namespace
