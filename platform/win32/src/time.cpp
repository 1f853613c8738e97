// Sleeps, tick counts, the performance counter and the local time.
#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>

#include "internal.h"

namespace {

// Provides sleeping, two monotonic clocks and the local time, with test controls over some of
// them. Sleep counts each call, then hands it to the hook if one is set, or else really sleeps for
// the scaled time. GetLocalTime returns the override when there is one and reads the system clock
// otherwise. GetTickCount and the performance counter read the steady clock directly, so scale,
// hook and override do not change them.
std::mutex g_mutex;
double g_scale = 1.0;
std::function<void(DWORD)> g_hook;
win32::test::SleepStats g_stats;
std::optional<SYSTEMTIME> g_localTime;

constexpr LONGLONG kCounterFrequency = 10'000'000;  // 100 ns ticks, as Windows commonly reports

}  // namespace

namespace win32::detail {
void resetTime() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_scale = 1.0;
  g_hook = nullptr;
  g_stats = {};
  g_localTime.reset();
}
}  // namespace win32::detail

namespace win32::test {
void setSleepScale(double scale) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Negative scales become 0, which makes Sleep yield instead of wait.
  g_scale = scale < 0 ? 0 : scale;
}
void setSleepHook(std::function<void(DWORD)> hook) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_hook = std::move(hook);
}
SleepStats sleepStats() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_stats;
}
void setLocalTimeOverride(std::optional<SYSTEMTIME> time) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_localTime = time;
}
}  // namespace win32::test

extern "C" void Sleep(DWORD milliseconds) {
  std::function<void(DWORD)> hook;
  double scale;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Counted before any early return, so hooked, zero and INFINITE sleeps are in the statistics
    // too, with the unscaled time.
    ++g_stats.calls;
    g_stats.totalMilliseconds += milliseconds;
    g_stats.lastMilliseconds = milliseconds;
    // Copied so that the hook runs unlocked. It may then call Sleep or the setters, which take
    // this same non-recursive mutex.
    hook = g_hook;
    scale = g_scale;
  }
  // The hook replaces the wait entirely and receives the requested time, unscaled, even for 0 or
  // INFINITE.
  if (hook) {
    hook(milliseconds);
    return;
  }
  if (milliseconds == 0 || scale == 0) {
    std::this_thread::yield();  // Sleep(0) gives up the rest of the time slice
    return;
  }
  if (milliseconds == INFINITE) {
    // Sleep(INFINITE) never returns on Windows; here it is refused so a test cannot hang.
    std::this_thread::yield();
    return;
  }
  // A 200 ms request at scale 0.25 waits 50 ms.
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(milliseconds * scale));
}

extern "C" DWORD GetTickCount(void) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<DWORD>(ms.count());  // wraps after 49.7 days, as on Windows
}

extern "C" BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // The divisor is 100 ns per tick, so 1,234,567 ns gives 12,345 ticks. It follows
  // kCounterFrequency, keeping the count in step with QueryPerformanceFrequency.
  count->QuadPart = ns.count() / (1'000'000'000 / kCounterFrequency);
  return TRUE;
}

extern "C" BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  frequency->QuadPart = kCounterFrequency;
  return TRUE;
}

extern "C" void GetLocalTime(LPSYSTEMTIME time) {
  if (time == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The override is returned as it was set and does not advance with time.
    if (g_localTime) {
      *time = *g_localTime;
      return;
    }
  }
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&seconds, &tm);
  // std::tm counts years from 1900 and months from 0, while SYSTEMTIME holds the full year and
  // months from 1. Weekdays start at Sunday = 0 in both.
  time->wYear = static_cast<WORD>(tm.tm_year + 1900);
  time->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  time->wDay = static_cast<WORD>(tm.tm_mday);
  time->wHour = static_cast<WORD>(tm.tm_hour);
  time->wMinute = static_cast<WORD>(tm.tm_min);
  time->wSecond = static_cast<WORD>(tm.tm_sec);
  time->wMilliseconds = static_cast<WORD>(ms);
}
