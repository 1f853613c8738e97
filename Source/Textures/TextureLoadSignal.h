#pragma once

// Waiting for texture loads without spinning. Each step that a waiter may wait for (a load's
// final state stored, an implementation taking the loading placeholder's place) ends with
// TextureLoadSignal::stepEnded(); a waiter gives the task system a few turns
// (ko::this_thread::yield, which may run the queued load itself) and then blocks on one
// process-wide condition until its predicate holds. The end of a step takes the condition's lock
// and wakes the blocked waiters only while one is blocked: a waiter counts itself before it checks
// its predicate under that lock, and a step's end looks at the count after its write, so either
// the waiter sees the write or the step's end sees the waiter (and no step's end goes unseen).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "ko/tasks.h"

namespace RenderAPI {

class TextureLoadSignal {
public:
    // After the write that may end a wait.
    static void stepEnded() noexcept;

    // Returns once done() is true. done() reads atomics only; it is evaluated again after each
    // wake-up. A wait also wakes after a while on its own, so that a missed step ends late
    // rather than never.
    template <class Done>
    static void waitUntil(Done&& done) {
        for (int turn = 0; turn < kTurnsBeforeBlocking; ++turn) {
            if (done()) return;
            ko::this_thread::yield();
        }
        if (done()) return;
        Shared& s = shared();
        s.blockedWaits.fetch_add(1, std::memory_order_relaxed);
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            // Pairs with the step end's read of the count (see stepEnded).
            s.blocked.fetch_add(1, std::memory_order_acq_rel);
            while (!done()) {
                s.changed.wait_for(lock, std::chrono::milliseconds(10));
                s.wakeups.fetch_add(1, std::memory_order_relaxed);
                if (done()) break;
                // The task system may need this thread's turn (a load queued behind the wait).
                lock.unlock();
                ko::this_thread::yield();
                lock.lock();
            }
            s.blocked.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    // Waits that blocked, the times a blocked waiter woke to look again, and the step ends that
    // woke blocked waiters (process-wide).
    static std::uint64_t blockedWaits() { return shared().blockedWaits.load(std::memory_order_relaxed); }
    static std::uint64_t wakeups() { return shared().wakeups.load(std::memory_order_relaxed); }
    static std::uint64_t notifications() { return shared().notifications.load(std::memory_order_relaxed); }

private:
    static constexpr int kTurnsBeforeBlocking = 8;
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::atomic<std::uint32_t> blocked{0};  // waiters in the blocking part now
        std::atomic<std::uint64_t> blockedWaits{0};
        std::atomic<std::uint64_t> wakeups{0};
        std::atomic<std::uint64_t> notifications{0};
    };
    static Shared& shared();
};

}  // namespace RenderAPI
