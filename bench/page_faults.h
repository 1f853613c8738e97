// Page faults of the whole process so far (every thread's; the ones served without reading a
// file): a benchmark reads it before and after what it measures.
#pragma once

#include <sys/resource.h>

namespace bench {

inline double pageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}

}  // namespace bench
