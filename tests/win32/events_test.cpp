#include <windows.h>
#include <win32/test_control.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

class Events : public ::testing::Test {
 protected:
  void SetUp() override { win32::test::resetAll(); }
  void TearDown() override { win32::test::resetAll(); }
};

// Waits until pred holds or a generous deadline passes.
template <class Pred>
bool eventually(Pred pred) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST_F(Events, AutoResetSetByAnotherThreadReleasesExactlyOneOfTwoWaiters) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) released.fetch_add(1);
    });
  }
  std::thread setter([&] { EXPECT_TRUE(SetEvent(event)); });
  setter.join();
  ASSERT_TRUE(eventually([&] { return released.load() == 1; }));
  // The signal was consumed by the one released waiter: the other stays blocked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(released.load(), 1);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

  ASSERT_TRUE(SetEvent(event));
  ASSERT_TRUE(eventually([&] { return released.load() == 2; }));
  for (auto& t : waiters) t.join();
  EXPECT_TRUE(CloseHandle(event));
}

// Polls and blocked waits take an auto-reset event's signal the same way: each signal ends exactly
// one of them, however they interleave.
TEST_F(Events, AutoResetSignalsAreTakenOnceByPollsAndWaitsTogether) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  constexpr int kSignals = 500;
  std::atomic<int> taken{0};
  std::atomic<bool> done{false};
  std::thread poller([&] {
    while (!done.load()) {
      if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0) taken.fetch_add(1);
    }
  });
  std::thread waiter([&] {
    while (!done.load()) {
      if (WaitForSingleObject(event, 1) == WAIT_OBJECT_0) taken.fetch_add(1);
    }
  });
  int lost = 0;
  for (int i = 1; i <= kSignals; ++i) {
    ASSERT_TRUE(SetEvent(event));
    if (!eventually([&] { return taken.load() >= i; })) ++lost;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  done.store(true);
  poller.join();
  waiter.join();
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(taken.load(), kSignals);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST_F(Events, ManualResetReleasesEveryWaiterAndStaysSignalled) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) released.fetch_add(1);
    });
  }
  ASSERT_TRUE(SetEvent(event));
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 3);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST_F(Events, TimedWaitEndsWhenAnotherThreadSignals) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(event);
  });
  EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
  setter.join();
  CloseHandle(event);
}

struct WaitCase {
  const char* name;
  BOOL manual;
  BOOL initial;
  DWORD timeout;
  DWORD first;   // the wait with `timeout`
  DWORD second;  // a following wait with timeout 0
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WaitResults : public Events, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitResults, FirstAndSecondWaitGiveTheExpectedResult) {
  const WaitCase& c = GetParam();
  HANDLE event = CreateEventA(nullptr, c.manual, c.initial, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, c.timeout), c.first);
  EXPECT_EQ(WaitForSingleObject(event, 0), c.second);
  CloseHandle(event);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WaitResults,
    ::testing::Values(WaitCase{"AutoSignalledZero", FALSE, TRUE, 0, WAIT_OBJECT_0, WAIT_TIMEOUT},
                      WaitCase{"AutoUnsignalledZero", FALSE, FALSE, 0, WAIT_TIMEOUT, WAIT_TIMEOUT},
                      WaitCase{"AutoUnsignalledShort", FALSE, FALSE, 5, WAIT_TIMEOUT, WAIT_TIMEOUT},
                      WaitCase{"AutoSignalledInfinite", FALSE, TRUE, INFINITE, WAIT_OBJECT_0, WAIT_TIMEOUT},
                      WaitCase{"ManualSignalledZero", TRUE, TRUE, 0, WAIT_OBJECT_0, WAIT_OBJECT_0},
                      WaitCase{"ManualUnsignalledShort", TRUE, FALSE, 5, WAIT_TIMEOUT, WAIT_TIMEOUT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Events, BadHandlesFailWithInvalidHandle) {
  HANDLE closed = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  const HANDLE bad[] = {nullptr, closed, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x12345678)};
  for (HANDLE h : bad) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetEvent(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ResetEvent(h));
    EXPECT_FALSE(CloseHandle(h));
  }
}

TEST_F(Events, NamedEventsOpenTheSameEvent) {
  HANDLE a = CreateEventA(nullptr, TRUE, FALSE, "removal");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE b = CreateEventA(nullptr, FALSE, FALSE, "removal");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_NE(a, b);
  SetEvent(b);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);  // the first creation's manual reset holds
  CloseHandle(a);
  // The event lives while one handle is open.
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  CloseHandle(b);
  EXPECT_EQ(win32::test::liveObjects().events, 0u);
}

// A poll of the handle a thread polled last skips the table; these steps each follow one, so a
// stale answer from that shortcut shows: a closed handle must fail, a named event made after its
// last handle closed must be a new one, and interleaved handles keep their own states.
TEST_F(Events, PollsAfterTheLastPolledHandleChangesSeeTheChange) {
  HANDLE closed = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_TIMEOUT);  // the auto reset, on the short road too
  ASSERT_TRUE(SetEvent(closed));
  ASSERT_TRUE(CloseHandle(closed));
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  HANDLE first = CreateEventA(nullptr, TRUE, TRUE, "removal");
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(CloseHandle(first));
  HANDLE second = CreateEventA(nullptr, TRUE, FALSE, "removal");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));  // not the closed one, though still polled
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);

  HANDLE set = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(WaitForSingleObject(set, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
  }
  ASSERT_TRUE(SetEvent(second));
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(second));
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);

  win32::test::resetAll();
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_FAILED);
  EXPECT_EQ(win32::test::liveObjects().events, 0u);
}

// A thread polling a handle another thread closes: every poll that starts after the close is
// known to the poller fails, and the event stays alive for polls that overlap the close.
TEST_F(Events, APollAfterAnotherThreadClosedTheHandleFails) {
  for (int round = 0; round < 50; ++round) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    std::atomic<bool> polling{false};
    std::atomic<bool> closed{false};
    std::atomic<int> signals{0};
    DWORD afterClose = WAIT_TIMEOUT;
    std::thread poller([&] {
      for (;;) {
        const bool known = closed.load(std::memory_order_acquire);
        const DWORD result = WaitForSingleObject(event, 0);
        polling.store(true);
        if (result == WAIT_OBJECT_0) signals.fetch_add(1);
        if (known) {
          afterClose = result;
          return;
        }
      }
    });
    ASSERT_TRUE(eventually([&] { return polling.load(); }));
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(eventually([&] { return signals.load() == 1; }));
    ASSERT_TRUE(CloseHandle(event));
    closed.store(true, std::memory_order_release);
    poller.join();
    EXPECT_EQ(afterClose, WAIT_FAILED) << "round " << round;
  }
  EXPECT_EQ(win32::test::liveObjects().events, 0u);
}

TEST_F(Events, ResetAllClosesEveryHandle) {
  HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(win32::test::liveObjects().events, 1u);
  win32::test::resetAll();
  EXPECT_EQ(win32::test::liveObjects().events, 0u);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
}

}  // namespace
