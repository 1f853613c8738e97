// The timing of a renderer operation against the raw device calls it makes, in one run: both
// roads in alternating timed batches inside each iteration, with their ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "heap_allocations.h"

namespace bench {

// `host(i)` and `raw(i)` (i: the call's index in its batch) run in batches of `batch` calls,
// first once untimed so that the device's bookkeeping reaches its size, then one timed batch of
// each per iteration; `between()` runs untimed after each pair of batches. Reports "host ns" and
// "raw ns" per call and "host/raw"; where allocations are counted, also the host road's heap
// allocations per call as `allocCounter`, and a host road that allocates in steady state fails
// the benchmark with `allocError`.
template <class Host, class Raw, class Between>
void compareRoads(benchmark::State& state, int batch, Host host, Raw raw, Between between, const char* allocCounter,
                  const char* allocError) {
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < batch; ++i) {
        host(i);
        raw(i);
    }
    between();
    Clock::duration hostTime{}, rawTime{};
    std::uint64_t hostAllocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = heapAllocations.load(std::memory_order_relaxed);
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < batch; ++i) host(i);
        const Clock::time_point middle = Clock::now();
        hostAllocations += heapAllocations.load(std::memory_order_relaxed) - before;
        for (int i = 0; i < batch; ++i) raw(i);
        const Clock::time_point end = Clock::now();
        hostTime += middle - start;
        rawTime += end - middle;
        between();
    }
    const double calls = static_cast<double>(state.iterations()) * batch;
    const double hostNs = std::chrono::duration<double, std::nano>(hostTime).count() / calls;
    const double rawNs = std::chrono::duration<double, std::nano>(rawTime).count() / calls;
    state.counters["host ns"] = benchmark::Counter(hostNs);
    state.counters["raw ns"] = benchmark::Counter(rawNs);
    state.counters["host/raw"] = benchmark::Counter(rawNs > 0 ? hostNs / rawNs : 0);
#if BENCH_COUNTS_ALLOCATIONS
    state.counters[allocCounter] = benchmark::Counter(static_cast<double>(hostAllocations) / calls);
    if (hostAllocations) state.SkipWithError(allocError);
#else
    (void)hostAllocations;
    (void)allocCounter;
    (void)allocError;
    state.SetLabel("allocations not counted in sanitizer builds");
#endif
}

}  // namespace bench
