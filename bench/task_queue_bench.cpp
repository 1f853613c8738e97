// The pooled-task queue: pushing and draining N tasks (spread over three priorities) against
// making the same N calls directly. The queue orders by priority and push order in logarithmic
// time, so the cost per task grows only slowly with N; the "per_task_ns" counter shows it. The
// test control's deterministic mode drains on the calling thread, so no worker timing enters.
#include <benchmark/benchmark.h>

#include <functional>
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

}  // namespace
