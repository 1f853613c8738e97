// Test controls of the video-memory library. Only tests and the demo include this header; the
// renderer reaches the library only through LoadLibraryA("vevorud_uzo.dll") and GetProcAddress.
#pragma once

#include <cstdint>

#define VIDEOMEMORY_TEST_API __attribute__((visibility("default")))

namespace videomemory::test {

// The budget getVideoMemoryUsage answers (default: 1 GiB, the software adapter's dedicated memory).
VIDEOMEMORY_TEST_API void setBudget(std::uint64_t bytes);
// The usage getVideoMemoryUsage answers from now on, instead of the device's resource storage.
VIDEOMEMORY_TEST_API void setUsage(std::uint64_t bytes);
// Back to answering the bytes of resource storage the software device holds (the default).
VIDEOMEMORY_TEST_API void useDeviceUsage();
// While set, getVideoMemoryUsage has no answer (a negative result) and writes nothing.
VIDEOMEMORY_TEST_API void setUnavailable(bool unavailable);
// Number of getVideoMemoryUsage calls so far.
VIDEOMEMORY_TEST_API std::uint64_t queryCount();
// Restores the defaults and zeroes the count.
VIDEOMEMORY_TEST_API void reset();

}  // namespace videomemory::test
