/*
 * Checks window, sleep, counter and local-time calls against the test controls that steer them.
 * Sleep scale, hook, statistics and the time override are shared state, so the fixture resets them
 * before and after each test. Within a test the order of control calls matters, since each setting
 * stays until changed or reset.
 */
#include <windows.h>
#include <win32/test_control.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

class WindowsAndTime : public ::testing::Test {
 protected:
  void SetUp() override { win32::test::resetAll(); }
  void TearDown() override { win32::test::resetAll(); }
};

TEST_F(WindowsAndTime, ClientRectFollowsTheWindowsSize) {
  HWND w = win32::test::createWindow(1280, 720);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(IsWindow(w));
  // Starting from -1 proves that the call writes the zeros itself.
  RECT r{-1, -1, -1, -1};
  ASSERT_TRUE(GetClientRect(w, &r));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right - r.left, 1280);
  EXPECT_EQ(r.bottom - r.top, 720);

  ASSERT_TRUE(win32::test::resizeWindow(w, 640, 480));
  ASSERT_TRUE(GetClientRect(w, &r));
  EXPECT_EQ(r.right, 640);
  EXPECT_EQ(r.bottom, 480);

  ASSERT_TRUE(win32::test::destroyWindow(w));
  EXPECT_FALSE(IsWindow(w));
  // Clears the last error so that a stale code can't satisfy the check below.
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(GetClientRect(w, &r));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(GetClientRect(nullptr, &r));
  EXPECT_FALSE(win32::test::resizeWindow(w, 1, 1));
  EXPECT_FALSE(GetClientRect(win32::test::createWindow(1, 1), nullptr));
}

TEST_F(WindowsAndTime, SleepIsCountedAndCanBeSkippedOrHooked) {
  win32::test::setSleepScale(0);
  auto start = std::chrono::steady_clock::now();
  Sleep(200);
  Sleep(1);
  // At scale 0 the requested 201 ms must take under 150 ms, while the statistics still count the
  // full request.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  auto stats = win32::test::sleepStats();
  EXPECT_EQ(stats.calls, 2u);
  EXPECT_EQ(stats.totalMilliseconds, 201u);
  EXPECT_EQ(stats.lastMilliseconds, 1u);

  DWORD hooked = 0;
  // The scale is still 0 here, yet the hook receives the unscaled 30, and the hooked call counts
  // as the third.
  win32::test::setSleepHook([&](DWORD ms) { hooked += ms; });
  Sleep(30);
  EXPECT_EQ(hooked, 30u);
  EXPECT_EQ(win32::test::sleepStats().calls, 3u);

  win32::test::setSleepHook(nullptr);
  win32::test::setSleepScale(1);
  start = std::chrono::steady_clock::now();
  Sleep(5);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
}

TEST_F(WindowsAndTime, CountersMoveForward) {
  LARGE_INTEGER f{}, a{}, b{};
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  EXPECT_EQ(f.QuadPart, 10'000'000);
  ASSERT_TRUE(QueryPerformanceCounter(&a));
  DWORD t0 = GetTickCount();
  Sleep(3);
  ASSERT_TRUE(QueryPerformanceCounter(&b));
  // At 10,000,000 ticks per second, 3 ms is 30,000 ticks.
  EXPECT_GE(b.QuadPart - a.QuadPart, 3 * f.QuadPart / 1000);
  // Allows 2 because whole-millisecond readings can lose part of the 3 ms.
  EXPECT_GE(GetTickCount() - t0, 2u);
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST_F(WindowsAndTime, LocalTimeIsRealOrOverridden) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  EXPECT_GE(now.wYear, 2024);
  EXPECT_GE(now.wMonth, 1);
  EXPECT_LE(now.wMonth, 12);
  // The third field is the day of the week, so 5 is Friday and 8 is the day of the month.
  SYSTEMTIME fixed{2024, 3, 5, 8, 9, 10, 11, 12};
  win32::test::setLocalTimeOverride(fixed);
  SYSTEMTIME got{};
  GetLocalTime(&got);
  EXPECT_EQ(got.wYear, 2024);
  EXPECT_EQ(got.wDay, 8);
  EXPECT_EQ(got.wSecond, 11);
  win32::test::resetAll();
  GetLocalTime(&got);
  EXPECT_NE(got.wYear, 0);
}

}  // namespace
