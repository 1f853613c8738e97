#include "ko/timer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "internal.h"
#include "ko/log.h"
#include "ko/tasks.h"
#include "ko/test_control.h"

namespace ko {
namespace {

constexpr const char* kChannel = "KOCORE";
constexpr double kMinInterval = 0.001;

struct Timer {
    std::uint64_t id = 0;
    double interval = 0;
    std::function<bool()> callback;
    int destination = 0;
    double due = 0;
    bool removed = false;
    bool queued = false;  // a firing is dispatched and has not finished
    int running = 0;
    std::thread::id runner;
    Timer* waitingFor = nullptr;  // the timer whose removal this one's callback is waiting out
};
using TimerPtr = std::shared_ptr<Timer>;

struct TimerState {
    std::mutex mutex;
    std::condition_variable wake;  // the timer thread: schedule changed
    std::condition_variable done;  // remove_timer: a callback finished
    std::map<std::uint64_t, TimerPtr> timers;
    std::uint64_t nextId = 1;
    std::thread thread;
    bool started = false;
    bool stop = false;
    bool manual = false;
    double manualNow = 0;
    std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
};

TimerState& state() {
    static TimerState* s = new TimerState;  // never destroyed; the thread is joined at unload
    return *s;
}

// The timer whose callback runs on this thread (the innermost one when firings nest).
thread_local Timer* tl_current = nullptr;

// True when waiting for `target`'s callback from the callback of `waiter` could never end:
// `target`'s callback (or one it waits for, and so on) is itself waiting for `waiter`. Caller holds
// the lock.
bool waitWouldCycle(const Timer* waiter, const Timer* target) {
    if (!waiter) return false;
    int steps = 0;
    for (const Timer* t = target; t && steps < 1024; t = t->waitingFor, ++steps)
        if (t->waitingFor == waiter) return true;
    return false;
}

// Caller holds the lock.
double now(const TimerState& s) {
    if (s.manual) return s.manualNow;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - s.epoch).count();
}

// One firing of a timer, on whatever thread its destination gives.
void fire(const TimerPtr& t) {
    TimerState& s = state();
    std::function<bool()>* callback = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (t->removed) {
            t->queued = false;
            return;
        }
        ++t->running;
        t->runner = std::this_thread::get_id();
        callback = &t->callback;
    }
    bool keep = false;
    Timer* outer = tl_current;
    tl_current = t.get();
    try {
        keep = (*callback)();
    } catch (const std::exception& e) {
        ko_logf(kChannel, 8, "timer callback threw: %s; timer stopped", e.what());
    } catch (...) {
        ko_logf(kChannel, 8, "timer callback threw; timer stopped");
    }
    tl_current = outer;
    std::function<bool()> dropped;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        --t->running;
        t->queued = false;
        if (t->running == 0) t->runner = std::thread::id();
        if (!keep && !t->removed) {
            t->removed = true;
            s.timers.erase(t->id);
        }
        if (t->removed && t->running == 0) dropped.swap(t->callback);
    }
    s.done.notify_all();
}

// Hands one firing to the timer's destination. Called without the lock.
void dispatch(const TimerPtr& t) {
    switch (t->destination) {
    case TIMER_POOL:
        push_pooled_task([t] { fire(t); }, BarrierPtr(), 1, "timer");
        break;
    case TIMER_MAIN_THREAD:
        detail::pushTimerFiring([t] { fire(t); });
        break;
    default:
        fire(t);
        break;
    }
}

// Timers due at `at` get their next time and are marked queued; caller holds the lock.
ko::vector<TimerPtr> collectDue(TimerState& s, double at) {
    ko::vector<TimerPtr> due;
    for (auto& [id, t] : s.timers) {
        if (t->due > at) continue;
        t->due = at + t->interval;  // a late timer fires once, not once per missed interval
        if (t->queued) continue;    // the last firing has not finished: skip this one
        t->queued = true;
        due.push_back(t);
    }
    std::sort(due.begin(), due.end(), [](const TimerPtr& a, const TimerPtr& b) { return a->id < b->id; });
    return due;
}

void timerLoop() {
    TimerState& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!s.stop) {
        if (s.manual || s.timers.empty()) {
            s.wake.wait(lock);
            continue;
        }
        double next = std::numeric_limits<double>::infinity();
        for (auto& [id, t] : s.timers) next = std::min(next, t->due);
        double current = now(s);
        if (next > current) {
            s.wake.wait_for(lock, std::chrono::duration<double>(next - current));
            continue;
        }
        ko::vector<TimerPtr> due = collectDue(s, current);
        lock.unlock();
        for (const TimerPtr& t : due) dispatch(t);
        lock.lock();
    }
}

}  // namespace

timer_id* add_timer(double intervalSeconds, std::function<bool()> callback, int destination) {
    if (!std::isfinite(intervalSeconds) || intervalSeconds <= 0 || !callback ||
        (destination != TIMER_THREAD && destination != TIMER_POOL && destination != TIMER_MAIN_THREAD)) {
        ko_logf(kChannel, 8, "add_timer: bad arguments (interval %g, destination %d)", intervalSeconds, destination);
        return no_timer();
    }
    TimerState& s = state();
    auto t = std::make_shared<Timer>();
    t->interval = std::max(intervalSeconds, kMinInterval);
    t->callback = std::move(callback);
    t->destination = destination;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.stop) return no_timer();
        t->id = s.nextId++;
        t->due = now(s) + t->interval;
        s.timers.emplace(t->id, t);
        if (!s.started) {
            s.started = true;
            s.thread = std::thread(timerLoop);
        }
    }
    s.wake.notify_all();
    return reinterpret_cast<timer_id*>(static_cast<std::uintptr_t>(t->id));
}

void remove_timer(timer_id* id) {
    if (!id || id == no_timer()) return;
    const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(id));
    TimerState& s = state();
    std::function<bool()> dropped;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        auto it = s.timers.find(key);
        if (it == s.timers.end()) return;
        TimerPtr t = it->second;
        t->removed = true;
        s.timers.erase(it);
        // From inside its own callback there is nothing to wait for, nor from the callback of a
        // timer that the running callback is waiting to remove in turn (two timers removing each
        // other): that wait would never end. The callback's closure then goes when it returns.
        if (t->runner != std::this_thread::get_id() && !waitWouldCycle(tl_current, t.get())) {
            if (tl_current) tl_current->waitingFor = t.get();
            s.done.wait(lock, [&] { return t->running == 0 || waitWouldCycle(tl_current, t.get()); });
            if (tl_current) tl_current->waitingFor = nullptr;
        }
        if (t->running == 0) dropped.swap(t->callback);
    }
    s.wake.notify_all();
}

namespace detail {

void shutdownTimers() {
    TimerState& s = state();
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stop = true;
        thread.swap(s.thread);
    }
    s.wake.notify_all();
    if (thread.joinable()) thread.join();
}

}  // namespace detail

namespace test {

void setManualTimers(bool on) {
    TimerState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (on) s.manualNow = 0;
        s.manual = on;
        double base = now(s);
        for (auto& [id, t] : s.timers) t->due = base + t->interval;
    }
    s.wake.notify_all();
}

std::size_t advanceTimers(double seconds) {
    TimerState& s = state();
    ko::vector<TimerPtr> due;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.manual) return 0;
        if (std::isfinite(seconds) && seconds > 0) s.manualNow += seconds;
        due = collectDue(s, s.manualNow);
    }
    for (const TimerPtr& t : due) dispatch(t);
    return due.size();
}

bool fireTimer(timer_id* id) {
    if (!id || id == no_timer()) return false;
    const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(id));
    TimerState& s = state();
    TimerPtr t;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.timers.find(key);
        if (it == s.timers.end()) return false;
        t = it->second;
        t->queued = true;
    }
    fire(t);
    return true;
}

std::size_t activeTimers() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().timers.size();
}

}  // namespace test
}  // namespace ko
