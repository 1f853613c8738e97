// The empty virtual call the software device's benchmarks measure themselves against: the
// "x_virtual" counter is a call's time divided by one empty virtual call through a pointer the
// compiler cannot see through, measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace bench_virtual {

struct Callee {
  virtual ~Callee() = default;
  virtual void call() = 0;
};
struct EmptyCallee final : Callee {
  __attribute__((noinline)) void call() override { benchmark::ClobberMemory(); }
};
struct OtherCallee final : Callee {
  __attribute__((noinline)) void call() override {}
};

// One empty virtual call through a pointer the compiler cannot see through.
inline __attribute__((noinline)) Callee* makeCallee(bool other) {
  static EmptyCallee empty;
  static OtherCallee unused;
  return other ? static_cast<Callee*>(&unused) : &empty;
}

inline double emptyCallSeconds() {
  static const double seconds = [] {
    Callee* callee = makeCallee(std::getenv("D3D11_BENCH_NEVER_SET") != nullptr);
    double best = 1.0;
    constexpr int kCalls = 5'000'000;
    for (int round = 0; round < 5; ++round) {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kCalls; ++i) {
        benchmark::DoNotOptimize(callee);
        callee->call();
      }
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      best = std::min(best, took.count() / kCalls);
    }
    return best;
  }();
  return seconds;
}

// Time per iteration / time of one empty virtual call.
inline void reportVirtualRatio(benchmark::State& state, double callsPerIteration = 1.0) {
  state.counters["x_virtual"] = benchmark::Counter(double(state.iterations()) * callsPerIteration * emptyCallSeconds(),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace bench_virtual
