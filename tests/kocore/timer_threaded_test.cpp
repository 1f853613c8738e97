#include "ko/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "ko/tasks.h"
#include "ko/test_control.h"

namespace {

using namespace std::chrono_literals;

class KocoreTimer : public ::testing::Test {
protected:
    void TearDown() override {
        ko::test::setManualTimers(false);
        ko::test::drainPool();
        ko::test::pumpMainThread();
        ko::test::setLogCapture(false);
        ko::test::clearCapturedLogs();
    }

    template <class Pred>
    static bool eventually(Pred pred, std::chrono::milliseconds limit = 5000ms) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (pred()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return pred();
    }
};

TEST_F(KocoreTimer, RealTimerFiresRepeatedlyUntilRemoved) {
    std::atomic<int> fired{0};
    ko::timer_id* id = ko::add_timer(0.002, [&] {
        fired++;
        return true;
    }, ko::TIMER_THREAD);
    ASSERT_NE(id, ko::no_timer());
    EXPECT_TRUE(eventually([&] { return fired.load() >= 3; }));
    ko::remove_timer(id);
    int after = fired.load();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(fired.load(), after);
    EXPECT_EQ(ko::test::activeTimers(), 0u);
}

TEST_F(KocoreTimer, MainThreadDestinationFiresOnlyWhenPumped) {
    std::atomic<int> fired{0};
    std::atomic<bool> onMain{false};
    ko::timer_id* id = ko::add_timer(0.001, [&] {
        onMain = ko::is_main_thread();
        fired++;
        return true;
    }, ko::TIMER_MAIN_THREAD);
    // The timer thread queues a firing for the main thread; on a loaded machine it may take a
    // while to get there, so wait for it rather than assume a fixed time is enough.
    ASSERT_TRUE(eventually([] { return ko::test::pendingMainThreadTasks() >= 1u; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(fired.load(), 0);
    // However long the main thread was away, one firing is pending, not one per interval.
    EXPECT_EQ(ko::test::pendingMainThreadTasks(), 1u);
    EXPECT_EQ(ko::run_main_thread_tasks(), 1u);
    EXPECT_EQ(fired.load(), 1);
    EXPECT_TRUE(onMain.load());
    ko::remove_timer(id);
    std::this_thread::sleep_for(5ms);
    ko::run_main_thread_tasks();
    EXPECT_LE(fired.load(), 2);  // a firing dispatched before the removal finds the timer gone
    int settled = fired.load();
    std::this_thread::sleep_for(10ms);
    ko::run_main_thread_tasks();
    EXPECT_EQ(fired.load(), settled);
}

// remove_timer called while the callback runs on another thread returns only after it ended.
TEST_F(KocoreTimer, RemoveWaitsForARunningCallback) {
    for (int destination : {ko::TIMER_THREAD, ko::TIMER_POOL}) {
        std::atomic<bool> inside{false}, finished{false}, release{false};
        ko::timer_id* id = ko::add_timer(0.001, [&] {
            inside = true;
            while (!release) std::this_thread::yield();
            std::this_thread::sleep_for(5ms);
            finished = true;
            return true;
        }, destination);
        ASSERT_TRUE(eventually([&] { return inside.load(); }));
        std::thread releaser([&] {
            std::this_thread::sleep_for(10ms);
            release = true;
        });
        ko::remove_timer(id);
        EXPECT_TRUE(finished.load()) << "destination " << destination;
        releaser.join();
        ko::remove_timer(id);  // removed already: ignored
    }
}

TEST_F(KocoreTimer, RemoveFromItsOwnCallbackDoesNotDeadlock) {
    ko::test::setManualTimers(true);
    ko::timer_id* id = nullptr;
    int fired = 0;
    id = ko::add_timer(1.0, [&] {
        fired++;
        ko::remove_timer(id);
        return true;
    }, ko::TIMER_MAIN_THREAD);
    EXPECT_EQ(ko::test::advanceTimers(1.0), 1u);
    EXPECT_EQ(ko::run_main_thread_tasks(), 1u);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(ko::test::activeTimers(), 0u);
    EXPECT_EQ(ko::test::advanceTimers(5.0), 0u);
}

// Timers in a ring, each removing the next one from its callback while all callbacks run at
// once (two timers removing each other, three in a circle). A removal waits for a running
// callback only when that callback is not itself waiting, directly or around the ring, for the
// one that removes: every callback returns and every timer is gone.
TEST_F(KocoreTimer, TimersRemovingEachOtherFromTheirCallbacksDoNotDeadlock) {
    for (const int ringSize : {2, 3}) {
        ko::test::setManualTimers(true);
        std::vector<std::atomic<ko::timer_id*>> ids(ringSize);
        std::atomic<int> entered{0}, returned{0};
        for (int i = 0; i < ringSize; ++i) {
            ids[i] = ko::add_timer(1.0, [&, i] {
                // Wait until every callback of the ring runs, so each removal meets a running one.
                entered++;
                const auto end = std::chrono::steady_clock::now() + 5s;
                while (entered.load() < ringSize && std::chrono::steady_clock::now() < end) std::this_thread::yield();
                ko::remove_timer(ids[(i + 1) % ringSize].load());
                returned++;
                return true;
            }, ko::TIMER_POOL);
        }
        EXPECT_EQ(ko::test::advanceTimers(1.0), std::size_t(ringSize));
        if (!eventually([&] { return returned.load() == ringSize; }, 20000ms)) {
            std::fprintf(stderr, "FAILED: a ring of %d timers removing each other deadlocked\n", ringSize);
            std::fflush(stderr);
            std::_Exit(1);
        }
        EXPECT_EQ(entered.load(), ringSize);
        EXPECT_EQ(ko::test::activeTimers(), 0u);
        ko::test::drainPool();
    }
}

TEST_F(KocoreTimer, ManualClockAndCallbackResult) {
    ko::test::setManualTimers(true);
    int keep = 0, once = 0;
    ko::timer_id* a = ko::add_timer(2.0, [&] {
        keep++;
        return true;
    }, ko::TIMER_MAIN_THREAD);
    ko::timer_id* b = ko::add_timer(1.0, [&] {
        once++;
        return false;  // stop after this firing
    }, ko::TIMER_THREAD);
    EXPECT_EQ(ko::test::advanceTimers(0.5), 0u);
    EXPECT_EQ(ko::test::advanceTimers(0.5), 1u);  // b, on this thread
    EXPECT_EQ(once, 1);
    EXPECT_EQ(ko::test::advanceTimers(1.0), 1u);  // a, queued for the main thread
    EXPECT_EQ(keep, 0);
    ko::run_main_thread_tasks();
    EXPECT_EQ(keep, 1);
    EXPECT_EQ(ko::test::advanceTimers(10.0), 1u);  // late: one firing
    ko::run_main_thread_tasks();
    EXPECT_EQ(keep, 2);
    EXPECT_EQ(once, 1);
    EXPECT_TRUE(ko::test::fireTimer(a));
    EXPECT_EQ(keep, 3);
    EXPECT_FALSE(ko::test::fireTimer(b));
    ko::remove_timer(b);
    ko::remove_timer(a);
    ko::remove_timer(a);
}

// A wait for a barrier on the main thread runs main-thread tasks but leaves timer firings to the pump.
TEST_F(KocoreTimer, MainThreadWaitLeavesTimerFiringsForThePump) {
    ko::test::setManualTimers(true);
    int fired = 0, taskRan = 0;
    ko::timer_id* id = ko::add_timer(1.0, [&] {
        fired++;
        return true;
    }, ko::TIMER_MAIN_THREAD);
    EXPECT_EQ(ko::test::advanceTimers(1.0), 1u);
    auto barrier = ko::SharedGroupBarrier::create();
    ko::push_main_thread_task([&] { taskRan++; }, barrier, "upload");
    ko::wait_for_barrier(barrier);
    EXPECT_EQ(taskRan, 1);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(ko::run_main_thread_tasks(), 1u);
    EXPECT_EQ(fired, 1);
    ko::remove_timer(id);
}

TEST_F(KocoreTimer, BadArgumentsAndIgnoredIds) {
    ko::test::setLogCapture(true, false);
    EXPECT_EQ(ko::add_timer(0, [] { return true; }, 2), ko::no_timer());
    EXPECT_EQ(ko::add_timer(-1, [] { return true; }, 2), ko::no_timer());
    EXPECT_EQ(ko::add_timer(std::nan(""), [] { return true; }, 2), ko::no_timer());
    EXPECT_EQ(ko::add_timer(1, nullptr, 2), ko::no_timer());
    EXPECT_EQ(ko::add_timer(1, [] { return true; }, 7), ko::no_timer());
    EXPECT_EQ(ko::test::countCapturedLogs(8, "add_timer"), 5u);
    ko::remove_timer(ko::no_timer());
    ko::remove_timer(nullptr);
    ko::remove_timer(reinterpret_cast<ko::timer_id*>(0x12345678));
}

}  // namespace
