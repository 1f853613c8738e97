// Death checks for memory that is poisoned under AddressSanitizer (the bytes a large block's
// mapping holds past its end, and released blocks kept for reuse).
#pragma once
#include <cstdint>

#include <gtest/gtest.h>

namespace poisoned_memory {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kChecked = true;
#else
inline constexpr bool kChecked = false;
#endif
#else
inline constexpr bool kChecked = false;
#endif

// One byte written at `at`, in a child process: the sanitizer must stop it as a write to
// poisoned memory. `what` names the case in a failure.
inline void expectWriteReported(std::uint8_t* at, const char* what) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH({ *static_cast<volatile std::uint8_t*>(at) = 0x5a; }, "use-after-poison") << what;
}

}  // namespace poisoned_memory

// Poisoning exists only in sanitized builds: elsewhere the write would simply land.
#define SKIP_UNLESS_POISON_CHECKED() \
  if (!poisoned_memory::kChecked) GTEST_SKIP() << "needs AddressSanitizer"
