// Cost of the GPU command ring on the software device with its call log off: one record write,
// the framing of one draw, and the end of a frame. The draw records refer to the shader's texts
// (stable texts) as the draw path writes them; the untimed record write is measured in both
// forms, copying and referring. Each benchmark reports the heap allocations
// of the whole process per iteration in steady state (the "allocs/iter" counter): the device's
// own query bookkeeping counts there too. The untimed ring (no device) must allocate nothing:
// that benchmark fails when it does.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <d3d11.h>

#include "Frame/Statistics.h"
#include "Frame/TdrCommands.h"
#include "d3d11/test_control.h"
#include "software_device.h"

// ---- allocation counter: every operator new of the process goes through here ------------------

namespace {
std::atomic<std::uint64_t> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// A device with its ring of 20000 records, as start-up leaves it.
struct RingOnDevice : bench::SoftwareDevice {
    RingOnDevice() { ring.resize(TdrTimestampsBuffer::kDeviceCapacity, device); }
    ~RingOnDevice() { ring.reset(); }
    TdrTimestampsBuffer ring;
};

// The shader key and technique name of the draws, as stable texts.
constexpr TdrStableText kName{"fx/bench.fx"};
constexpr TdrStableText kTechnique{"Main"};

std::uint64_t reportAllocations(benchmark::State& state, std::uint64_t before) {
    const std::uint64_t made = allocations.load(std::memory_order_relaxed) - before;
    state.counters["allocs/iter"] =
        benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
    return made;
}

// The ring's own work per record without queries: it reuses its records and allocates nothing.
// `Text` is the form of the texts: copied (const char*) or referred to (TdrStableText, as the
// draw path writes its records).
template <class Text>
void untimedRecordWrites(benchmark::State& state, Text name, Text technique) {
    TdrTimestampsBuffer ring;
    ring.resize(TdrTimestampsBuffer::kDeviceCapacity, nullptr);
    int number = 0;
    const std::uint64_t before = allocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        TdrCommand& command = recordTdrCommand(ring, TdrCommandType::DrawIndexed, name,
                                               {tdrValue(36), tdrValue(number++), tdrValue(0)}, technique, 0, true,
                                               nullptr, nullptr);
        benchmark::DoNotOptimize(&command);
        retireFinishedTdrCommands(ring, nullptr);
    }
    if (reportAllocations(state, before)) state.SkipWithError("the ring allocated in steady state");
    ring.reset();
}
void BM_TdrRecordWriteUntimed(benchmark::State& state) { untimedRecordWrites(state, kName.text, kTechnique.text); }
BENCHMARK(BM_TdrRecordWriteUntimed);
void BM_TdrRecordWriteUntimedStable(benchmark::State& state) { untimedRecordWrites(state, kName, kTechnique); }
BENCHMARK(BM_TdrRecordWriteUntimedStable);

// Polls never flush, so queries complete only after a submit: the frame's flush every
// kDrawsPerFrame records, as endFrame does.
constexpr int kDrawsPerFrame = 64;

// One record write (allocate, fill, End) and the retire step after it.
void BM_TdrRecordWrite(benchmark::State& state) {
    RingOnDevice fixture;
    int number = 0;
    for (int i = 0; i < 10 * kDrawsPerFrame; ++i) {  // warm up: reach the steady pending count
        recordTdrCommand(fixture.ring, TdrCommandType::DrawIndexed, kName, {tdrValue(i), tdrValue(0)}, kTechnique, 0,
                         true, fixture.device, fixture.context);
        retireFinishedTdrCommands(fixture.ring, fixture.context);
        if (i % kDrawsPerFrame == 0) flushTdrCommands(fixture.ring, fixture.context);
    }
    const std::uint64_t before = allocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        TdrCommand& command = recordTdrCommand(fixture.ring, TdrCommandType::DrawIndexed, kName,
                                               {tdrValue(36), tdrValue(number), tdrValue(0)}, kTechnique, 0, true,
                                               fixture.device, fixture.context);
        benchmark::DoNotOptimize(&command);
        retireFinishedTdrCommands(fixture.ring, fixture.context);
        if (++number % kDrawsPerFrame == 0) flushTdrCommands(fixture.ring, fixture.context);
    }
    reportAllocations(state, before);
    state.counters["capacity"] = fixture.ring.capacity();
}
BENCHMARK(BM_TdrRecordWrite);

// What one draw costs the ring: removal check, record, check, record, retire.
void BM_TdrDrawFraming(benchmark::State& state) {
    RingOnDevice fixture;
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    int draws = 0;
    const std::uint64_t before = allocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        checkDeviceRemoved(fixture.ring, event);
        recordTdrCommand(fixture.ring, TdrCommandType::DrawIndexed, kName, {tdrValue(36), tdrValue(0), tdrValue(0)},
                         kTechnique, 0, true, fixture.device, fixture.context);
        checkDeviceRemoved(fixture.ring, event);
        recordTdrCommand(fixture.ring, TdrCommandType::DrawIndexed, kName, {tdrValue(36), tdrValue(0), tdrValue(0)},
                         kTechnique, 0, false, fixture.device, fixture.context);
        retireFinishedTdrCommands(fixture.ring, fixture.context);
        if (++draws % kDrawsPerFrame == 0) flushTdrCommands(fixture.ring, fixture.context);
    }
    reportAllocations(state, before);
    state.counters["capacity"] = fixture.ring.capacity();
    CloseHandle(event);
}
BENCHMARK(BM_TdrDrawFraming);

// The ring's share of a frame of 100 draws: the records, the end-of-frame record and the flush.
void BM_TdrFrame(benchmark::State& state) {
    RingOnDevice fixture;
    const std::uint64_t before = allocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        for (int draw = 0; draw < 100; ++draw) {
            recordTdrCommand(fixture.ring, TdrCommandType::Draw, kName, {tdrValue(3), tdrValue(draw)}, kTechnique, 0,
                             true, fixture.device, fixture.context);
            recordTdrCommand(fixture.ring, TdrCommandType::Draw, kName, {tdrValue(3), tdrValue(draw)}, kTechnique, 0,
                             false, fixture.device, fixture.context);
            retireFinishedTdrCommands(fixture.ring, fixture.context);
        }
        recordTdrEndFrame(fixture.ring, fixture.device, fixture.context);
        flushTdrCommands(fixture.ring, fixture.context);
    }
    reportAllocations(state, before);
    state.counters["capacity"] = fixture.ring.capacity();
}
BENCHMARK(BM_TdrFrame);

// One counter update with its grouping (a buffer's memory: four atomic adds).
void BM_StatisticsAdd(benchmark::State& state) {
    RenderAux::Statistics statistics;
    const std::uint64_t before = allocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        statistics.add(render::VERTEX_BUFFERS_MEMORY, 1024);
        statistics.add(render::BATCH_COUNT, 1);
    }
    benchmark::DoNotOptimize(statistics.getValue(render::TOTAL_MEMORY));
    if (reportAllocations(state, before)) state.SkipWithError("statistics allocated");
}
BENCHMARK(BM_StatisticsAdd);

}  // namespace

BENCHMARK_MAIN();
