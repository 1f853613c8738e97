// The pooled-task queue: pushing and draining N tasks (spread over three priorities) against
// making the same N calls directly. The queue orders by priority and push order in logarithmic
// time, so the cost per task grows only slowly with N; the "per_task_ns" counter shows it. The
// test control's deterministic mode drains on the calling thread, so no worker timing enters.
//
// Bursts on the workers: eight pooled tasks of about a millisecond of work each, pushed at once
// after rounds of single tasks (as a host's loads come: now one, then several), against one such
// task. The "x throughput" counter is the eight's throughput over the one's; "threads" counts
// the distinct workers a burst ran on (eight when every task found a worker at once).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "ko/tasks.h"
#include "ko/test_control.h"

namespace {

void BM_TaskQueuePushAndDrain(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    ko::test::setDeterministicTasks(true);
    long long sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) ko::push_pooled_task([&sum, i] { sum += i; }, ko::BarrierPtr(), i % 3, "bench");
        ko::test::runPooledTasks();
    }
    benchmark::DoNotOptimize(sum);
    ko::test::setDeterministicTasks(false);
    state.counters["per_task_ns"] =
        benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TaskQueuePushAndDrain)->Arg(1000)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);

// The same closures called in a loop: the floor the queue is compared with.
void BM_TaskQueueDirectCalls(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    long long sum = 0;
    std::vector<std::function<void()>> calls;
    for (auto _ : state) {
        calls.clear();
        for (int i = 0; i < n; ++i) calls.emplace_back([&sum, i] { sum += i; });
        for (auto& call : calls) call();
    }
    benchmark::DoNotOptimize(sum);
    state.counters["per_task_ns"] =
        benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TaskQueueDirectCalls)->Arg(1000)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);

// About `micros` of work on the calling thread (no sleep: a load keeps its core busy).
void busyFor(std::chrono::microseconds micros) {
    const auto end = std::chrono::steady_clock::now() + micros;
    while (std::chrono::steady_clock::now() < end) {
    }
}

struct Burst {
    std::mutex mutex;
    std::set<std::thread::id> threads;
};

// Seconds from the first push until `count` tasks of `work` each have ended.
double runBurst(int count, std::chrono::microseconds work, Burst& burst) {
    ko::BarrierPtr barrier = ko::SharedGroupBarrier::create();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        ko::push_pooled_task(
            [&burst, work] {
                busyFor(work);
                std::lock_guard<std::mutex> lock(burst.mutex);
                burst.threads.insert(std::this_thread::get_id());
            },
            barrier, 1, "burst");
    }
    ko::wait_for_barrier(barrier);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TaskBurstOfEight(benchmark::State& state) {
    const std::chrono::microseconds work(state.range(0));
    constexpr int kOnes = 4;  // rounds of one task before each burst
    Burst warm;
    for (int i = 0; i < 4; ++i) runBurst(8, work, warm);
    double eight = 0, one = 0, threads = 0;
    for (auto _ : state) {
        Burst single;
        for (int i = 0; i < kOnes; ++i) one += runBurst(1, work, single);
        Burst burst;
        eight += runBurst(8, work, burst);
        threads += static_cast<double>(burst.threads.size());
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["one_us"] = one / (rounds * kOnes) * 1e6;
    state.counters["eight_us"] = eight / rounds * 1e6;
    state.counters["x throughput"] = 8 * (one / kOnes) / eight;
    state.counters["threads"] = threads / rounds;
    state.counters["workers"] = static_cast<double>(ko::worker_count());
}
BENCHMARK(BM_TaskBurstOfEight)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
