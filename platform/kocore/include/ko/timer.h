// Repeating timers.
//
// A timer fires every `interval` seconds (at least 1 ms) until its callback returns false or it
// is removed. Where its callback runs is its destination: TIMER_THREAD on the library's timer
// thread, TIMER_POOL as a pooled task, TIMER_MAIN_THREAD on the main thread when the host pumps
// main-thread tasks (ko::run_main_thread_tasks). A timer that falls behind fires once, not once per
// missed interval; one firing at a time per timer.
#pragma once

#include <cstdint>
#include <functional>

namespace ko {

// Opaque: a timer_id* names a timer and is never dereferenced.
struct timer_id;

enum TimerDestination : int {
    TIMER_THREAD = 0,
    TIMER_POOL = 1,
    TIMER_MAIN_THREAD = 2,
};

// The all-ones id: no timer.
inline timer_id* no_timer() noexcept { return reinterpret_cast<timer_id*>(~std::uintptr_t(0)); }

// Returns the new timer's id; no_timer() for a bad interval (not a positive finite number), an
// empty callback or an unknown destination.
timer_id* add_timer(double intervalSeconds, std::function<bool()> callback, int destination);
// Stops the timer. Returns only when no callback of that timer is running (unless called from
// that callback itself). Ignores no_timer(), null and ids already removed.
void remove_timer(timer_id* id);

}  // namespace ko
