#include <largeblocks.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Threads allocating and releasing blocks of a few mapped sizes at once (so that kept mappings
// pass between them all the time) never get a block another thread holds: each fills its block
// with its own byte and finds it unchanged before the release.
TEST(LargeBlocksThreaded, ABlockIsNeverHandedToTwoThreads) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 150;
  std::vector<std::thread> threads;
  std::vector<int> faults(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &faults] {
      for (int round = 0; round < kRounds; ++round) {
        const std::size_t size = (std::size_t(2) << 20) * std::size_t(1 + (round + t) % 3) + std::size_t(t);
        auto* p = static_cast<std::uint8_t*>(largeblocks::allocate(size));
        if (p == nullptr) {
          ++faults[t];
          continue;
        }
        const auto mark = std::uint8_t(t + 1);
        // The first and last byte of every page: enough to see another thread's writes.
        for (std::size_t i = 0; i < size; i += 4096) p[i] = mark;
        p[size - 1] = mark;
        std::this_thread::yield();
        for (std::size_t i = 0; i < size; i += 4096) faults[t] += p[i] != mark;
        faults[t] += p[size - 1] != mark;
        largeblocks::release(p, size);
      }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
  EXPECT_LE(largeblocks::keptBytes(), largeblocks::kKeptBytes);
}

}  // namespace
