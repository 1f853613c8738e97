#include <largeblocks.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "poisoned_memory.h"

namespace {

using largeblocks::kLargePage;

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Sizes no other test here uses, so that each test sees its own mapped sizes in the pool.
constexpr std::size_t kMb = std::size_t(1) << 20;

// A block of a mapped size comes back after its release to the next block of that mapped size,
// whatever its exact size, with its bytes as they were (and not reported as zero); a block of
// another mapped size gets a fresh mapping that reads zero. Small blocks are heap blocks.
TEST(LargeBlocks, AReleasedMappingIsReusedForTheSameMappedSizeOnly) {
  bool zeroed = false;
  auto* first = static_cast<std::uint8_t*>(largeblocks::allocate(10 * kMb + 3, &zeroed));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(zeroed);
  EXPECT_EQ(address(first) % kLargePage, 0u);
  EXPECT_TRUE(first[0] == 0 && first[10 * kMb + 2] == 0);
  std::memset(first, 0xab, 10 * kMb + 3);
  largeblocks::release(first, 10 * kMb + 3);

  auto* other = static_cast<std::uint8_t*>(largeblocks::allocate(13 * kMb, &zeroed));
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first) << "a 14 MB mapping from a 12 MB one";
  EXPECT_TRUE(zeroed);

  auto* again = static_cast<std::uint8_t*>(largeblocks::allocate(12 * kMb, &zeroed));
  EXPECT_EQ(again, first) << "the same 12 MB mapping";
  EXPECT_FALSE(zeroed) << "a reused mapping holds what its last block left";
  EXPECT_EQ(again[5 * kMb], 0xab);
  largeblocks::release(again, 12 * kMb);
  largeblocks::release(other, 13 * kMb);

  for (const std::size_t small : {std::size_t(0), std::size_t(1), std::size_t(100), kLargePage - 1}) {
    void* p = largeblocks::allocate(small, &zeroed);
    ASSERT_NE(p, nullptr) << small;
    EXPECT_EQ(address(p) % 16, 0u) << small;
    EXPECT_FALSE(zeroed) << small;
    largeblocks::release(p, small);
  }
}

// Released mappings beyond the bound are given back, oldest first; the one released last is the
// first handed out again.
TEST(LargeBlocks, KeepsAtMostTheBoundNewestFirst) {
  constexpr std::size_t kSize = 30 * kMb;  // a 30 MB mapping
  const std::size_t count = largeblocks::kKeptBytes / kSize + 3;
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < count; ++i) {
    blocks.push_back(largeblocks::allocate(kSize));
    ASSERT_NE(blocks.back(), nullptr);
  }
  for (void* p : blocks) {
    largeblocks::release(p, kSize);
    EXPECT_LE(largeblocks::keptBytes(), largeblocks::kKeptBytes);
  }
  EXPECT_GE(largeblocks::keptBytes(), largeblocks::kKeptBytes - kSize);
  void* reused = largeblocks::allocate(kSize);
  EXPECT_EQ(reused, blocks.back());
  largeblocks::release(reused, kSize);
  // Larger than the whole bound: never kept.
  const std::size_t before = largeblocks::keptBytes();
  void* huge = largeblocks::allocate(largeblocks::kKeptBytes + 1);
  ASSERT_NE(huge, nullptr);
  largeblocks::release(huge, largeblocks::kKeptBytes + 1);
  EXPECT_EQ(largeblocks::keptBytes(), before);
}

// Under the sanitizer a write one byte past a block (into the rest of its mapping), past a
// reused block that is shorter than the one before it, or into a released block is reported.
TEST(LargeBlocks, WritesPastTheEndOrIntoAReleasedBlockAreReported) {
  SKIP_UNLESS_POISON_CHECKED();
  // Both blocks lie in an 8 MB mapping.
  constexpr std::size_t kLong = 7 * kMb + 5, kShort = 6 * kMb + 1;
  auto* fresh = static_cast<std::uint8_t*>(largeblocks::allocate(kLong));
  poisoned_memory::expectWriteReported(fresh + kLong, "past a fresh mapping's block");
  largeblocks::release(fresh, kLong);
  poisoned_memory::expectWriteReported(fresh, "into a kept mapping");
  auto* reused = static_cast<std::uint8_t*>(largeblocks::allocate(kShort));
  ASSERT_EQ(reused, fresh);
  reused[kShort - 1] = 1;  // its last byte is its own
  poisoned_memory::expectWriteReported(reused + kShort, "past a shorter block in a reused mapping");
  largeblocks::release(reused, kShort);
}

}  // namespace
