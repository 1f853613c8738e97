// Heap allocations of the whole process so far, counted by the allocator forwarders of
// frame_loop_bench.cpp (not counted in sanitizer builds, where the sanitizer owns malloc).
#pragma once

#include <atomic>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BENCH_COUNTS_ALLOCATIONS 0
#else
#define BENCH_COUNTS_ALLOCATIONS 1
#endif

extern std::atomic<std::uint64_t> heapAllocations;
