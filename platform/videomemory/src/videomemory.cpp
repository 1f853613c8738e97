// getVideoMemoryUsage: the budget is a setting of the library (tests choose it), the usage is the
// bytes of resource storage the software device holds for the given device, or a figure a test set.
#include <d3d11.h>

#include <atomic>
#include <cstdint>

#include <d3d11/test_control.h>

#include "videomemory/test_control.h"

namespace {

constexpr std::uint64_t kDefaultBudget = std::uint64_t(1) << 30;

std::atomic<std::uint64_t> budgetBytes{kDefaultBudget};
std::atomic<bool> unavailable{false};
// The usage a test set, answered instead of the device's storage while usageSet is true.
std::atomic<bool> usageSet{false};
std::atomic<std::uint64_t> usageBytes{0};
std::atomic<std::uint64_t> queries{0};

}  // namespace

// Negative when there is no answer: no device, no output pointers, or the test control says so.
extern "C" __attribute__((visibility("default"))) std::int32_t getVideoMemoryUsage(ID3D11Device* device,
                                                                                   std::uint64_t* budget,
                                                                                   std::uint64_t* usage) {
    queries.fetch_add(1, std::memory_order_relaxed);
    if (!device || !budget || !usage || unavailable.load(std::memory_order_relaxed)) return -1;
    *budget = budgetBytes.load(std::memory_order_relaxed);
    *usage = usageSet.load(std::memory_order_acquire) ? usageBytes.load(std::memory_order_relaxed)
                                                      : d3d11::test::videoMemoryInUse(device);
    return 0;
}

namespace videomemory::test {

void setBudget(std::uint64_t bytes) { budgetBytes.store(bytes, std::memory_order_relaxed); }
void setUsage(std::uint64_t bytes) {
    usageBytes.store(bytes, std::memory_order_relaxed);
    usageSet.store(true, std::memory_order_release);
}
void useDeviceUsage() { usageSet.store(false, std::memory_order_release); }
void setUnavailable(bool on) { unavailable.store(on, std::memory_order_relaxed); }
std::uint64_t queryCount() { return queries.load(std::memory_order_relaxed); }
void reset() {
    budgetBytes.store(kDefaultBudget, std::memory_order_relaxed);
    unavailable.store(false, std::memory_order_relaxed);
    usageSet.store(false, std::memory_order_release);
    usageBytes.store(0, std::memory_order_relaxed);
    queries.store(0, std::memory_order_relaxed);
}

}  // namespace videomemory::test
