// Pooled tasks, main-thread tasks and group barriers.
//
// Pooled tasks run on the library's worker threads. A task pushed while a worker sleeps is handed
// to that worker, which starts it as soon as it runs (a worker that ends its own task meanwhile
// does not take it, unless it has run a whole task that it started after the hand-off while the
// woken worker still did not come); tasks pushed while every worker is busy queue, and the
// workers take them higher priority first, in push order within a priority. Main-thread tasks run on the main thread (the thread that loaded the library, unless
// the host names another with set_main_thread) when the host pumps them with
// run_main_thread_tasks, once per frame or so. A task pushed with a barrier holds it from the push
// until it has ended; wait_for_barrier returns when no task holds the barrier any more. Waiting on
// the main thread keeps pumping main-thread tasks, so a wait for tasks that need the main thread
// cannot deadlock. A task that throws is logged and counts as ended.
#pragma once

#include <cstddef>
#include <functional>

#include "ko/ptr.h"

namespace ko {

class SharedGroupBarrier;
namespace detail {
void destroyBarrier(SharedGroupBarrier* barrier);
}

class SharedGroupBarrier : public SharedLite {
public:
    struct Deleter {
        void operator()(SharedGroupBarrier* b) const { detail::destroyBarrier(b); }
    };
    static Ptr<SharedGroupBarrier, Deleter> create();

    // Tasks holding the barrier at this moment.
    int holders() const;

private:
    SharedGroupBarrier() = default;
    ~SharedGroupBarrier() = default;
    friend void detail::destroyBarrier(SharedGroupBarrier*);
    friend struct BarrierAccess;
    int holders_ = 0;  // guarded by the scheduler's lock
};

using BarrierPtr = Ptr<SharedGroupBarrier, SharedGroupBarrier::Deleter>;
using TaskFunction = std::function<void()>;

// Queues `fn` for a worker thread. `barrier` may be empty. `name` (may be null) labels messages.
void push_pooled_task(TaskFunction fn, const BarrierPtr& barrier, int priority = 1, const char* name = nullptr);
// Queues `fn` for the main thread.
void push_main_thread_task(TaskFunction fn, const BarrierPtr& barrier, const char* name = nullptr);

// Returns when no task holds the barrier (at once for an empty handle). On the main thread it runs
// main-thread tasks while it waits (not timer firings: those wait for the host's pump).
void wait_for_barrier(SharedGroupBarrier* barrier);
inline void wait_for_barrier(const BarrierPtr& barrier) { wait_for_barrier(barrier.get()); }

// Host side: runs the main-thread tasks queued now (at most `maxTasks`, 0 for all) on the calling
// thread, which must be the main thread; returns how many ran (0 off the main thread). Due timers
// of destination TIMER_MAIN_THREAD fire here too.
std::size_t run_main_thread_tasks(std::size_t maxTasks = 0);
// Makes the calling thread the main thread.
void set_main_thread();
bool is_main_thread();
// Number of worker threads.
std::size_t worker_count();

namespace this_thread {
// Gives up the processor. In the test control's deterministic mode it runs the next queued pooled
// task on the calling thread instead, so a busy-wait for a task's result ends there as it would
// with workers.
void yield();
}

}  // namespace ko
