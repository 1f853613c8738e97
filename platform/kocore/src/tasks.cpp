#include "ko/tasks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#include "internal.h"
#include "ko/log.h"
#include "ko/test_control.h"

namespace ko {

struct BarrierAccess {
    static int& holders(SharedGroupBarrier* b) { return b->holders_; }
    static SharedGroupBarrier* make() { return new SharedGroupBarrier; }
    static void destroy(SharedGroupBarrier* b) { delete b; }
};

namespace {

constexpr const char* kChannel = "KOCORE";

struct Task {
    TaskFunction fn;
    BarrierPtr barrier;
    int priority = 0;
    ko::string name;
    std::uint64_t seq = 0;
    bool timerFiring = false;  // run by the host's pump only, not by waits
};

// Order of the pooled queue: higher priority first, then push order.
struct TaskKey {
    int priority = 0;
    std::uint64_t seq = 0;
};
struct KeyOrder {
    bool operator()(const TaskKey& a, const TaskKey& b) const {
        return a.priority != b.priority ? a.priority > b.priority : a.seq < b.seq;
    }
};

// The pooled tasks as a priority queue that can also give up the first task holding a given
// barrier (what a wait runs); both in logarithmic time, so long queues drain in n log n.
class TaskQueue {
public:
    bool empty() const { return tasks_.empty(); }
    std::size_t size() const { return tasks_.size(); }
    void push(Task task) {
        const TaskKey key{task.priority, task.seq};
        if (task.barrier) byBarrier_[task.barrier.get()].insert(key);
        tasks_.emplace(key, std::move(task));
    }
    // The first task in queue order; the queue must not be empty.
    Task popFirst() { return take(tasks_.begin()); }
    // The key of the first task in queue order; the queue must not be empty.
    const TaskKey& firstKey() const { return tasks_.begin()->first; }
    // The first task holding `barrier`, if one is queued.
    std::optional<Task> popFirstOf(const SharedGroupBarrier* barrier) {
        auto b = byBarrier_.find(barrier);
        if (b == byBarrier_.end()) return std::nullopt;
        return take(tasks_.find(*b->second.begin()));
    }
    // Takes every task out, in queue order.
    ko::vector<Task> drain() {
        ko::vector<Task> all;
        all.reserve(tasks_.size());
        for (auto& [key, task] : tasks_) all.push_back(std::move(task));
        tasks_.clear();
        byBarrier_.clear();
        return all;
    }

private:
    using Map = std::map<TaskKey, Task, KeyOrder>;
    Task take(Map::iterator it) {
        Task task = std::move(it->second);
        if (task.barrier) {
            auto b = byBarrier_.find(task.barrier.get());
            b->second.erase(it->first);
            if (b->second.empty()) byBarrier_.erase(b);
        }
        tasks_.erase(it);
        return task;
    }
    Map tasks_;
    std::unordered_map<const SharedGroupBarrier*, std::set<TaskKey, KeyOrder>> byBarrier_;
};

// Where a sleeping worker waits. Woken threads are placed by the system's scheduler, which may put
// several workers woken together on the same processor (where they then run one after another).
// A worker therefore sleeps bound to a processor of its own, picked by its index from the
// processors the thread may use, so that a burst of wakes lands on distinct processors; once awake
// it gets its whole set back and may move as the scheduler likes. Where the system cannot bind a
// thread (or the process may use one processor only) nothing is changed.
class SleepPlacement {
public:
    explicit SleepPlacement(std::size_t index) : index_(index) {}
    void beforeSleep() {
#if defined(__linux__)
        bound_ = false;
        if (disabled_ || pthread_getaffinity_np(pthread_self(), sizeof(allowed_), &allowed_) != 0) return;
        const int count = CPU_COUNT(&allowed_);
        if (count < 2) return;
        // Counted from the highest processor: the low ones are where the system starts most threads.
        int wanted = count - 1 - static_cast<int>(index_ % static_cast<std::size_t>(count));
        cpu_set_t home;
        CPU_ZERO(&home);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed_)) continue;
            if (wanted-- == 0) {
                CPU_SET(cpu, &home);
                break;
            }
        }
        if (pthread_setaffinity_np(pthread_self(), sizeof(home), &home) != 0) {
            disabled_ = true;  // not allowed here: sleep wherever the scheduler likes
            return;
        }
        bound_ = true;
#endif
    }
    void afterWake() {
#if defined(__linux__)
        if (bound_ && pthread_setaffinity_np(pthread_self(), sizeof(allowed_), &allowed_) != 0) disabled_ = true;
        bound_ = false;
#endif
    }

private:
    std::size_t index_;
#if defined(__linux__)
    cpu_set_t allowed_{};
    bool bound_ = false;
    bool disabled_ = false;
#endif
};

// One worker thread. A worker with nothing to run sleeps on its own condition until a push hands
// it a task (`handed`, then `woken`). A task pushed while a worker sleeps is handed to that worker:
// a worker that finishes its own task meanwhile takes tasks from the shared queue, which holds
// tasks only while every worker is busy (or in the test control's deterministic mode), and does
// not take the handed task unless it ran a whole task that it started after the hand-off. Only
// then is the woken worker late (the system has not run it for as long as a task takes), and the
// task it was handed is better started by a worker that is running.
struct Worker {
    std::condition_variable wake;
    bool woken = false;          // guarded by Scheduler::mutex
    std::optional<Task> handed;  // guarded by Scheduler::mutex
    std::uint64_t startedAt = 0;  // Scheduler::nextSeq when it took its latest task; guarded too
    std::size_t index = 0;
    std::thread thread;
};

constexpr std::size_t kMaxWorkers = 8;

struct Scheduler {
    std::mutex mutex;
    std::condition_variable stateCv;  // waiters: a barrier dropped, a task came, idle, shutdown
    std::size_t stateWaiters = 0;     // threads in stateCv.wait: no notification without one
    TaskQueue pooled;
    std::deque<Task> mainQueue;
    // Never destroyed (a push may still notify one while the library is unloaded); the threads
    // are joined at unload.
    ko::vector<Worker*> workers;
    ko::vector<Worker*> idle;   // sleeping workers not handed a task, the latest to sleep last
    std::size_t handed = 0;     // tasks handed to woken workers that have not started them yet
    std::uint64_t nextSeq = 0;
    std::size_t running = 0;
    // Read without the lock by this_thread::yield; written under it.
    std::atomic<bool> deterministic{false};
    bool stopping = false;
    bool shutDown = false;
    bool holdWoken = false;  // test control: woken workers wait before they start their task
    std::thread::id mainThread;
};

// Never destroyed (tasks may be pushed during static teardown); the threads are joined by the
// library's shutdown object below.
Scheduler& sched() {
    static Scheduler* s = new Scheduler;
    return *s;
}

// Caller holds the lock. Hands `task` to the sleeping worker that went to sleep last and returns
// that worker (to be notified once the lock is released), or null when no worker sleeps, the pool
// is stopping or the test control keeps tasks queued.
Worker* handToSleeper(Scheduler& s, Task& task) {
    if (s.deterministic.load(std::memory_order_relaxed) || s.stopping || s.idle.empty()) return nullptr;
    Worker* w = s.idle.back();
    s.idle.pop_back();
    w->handed.emplace(std::move(task));
    w->woken = true;
    ++s.handed;
    return w;
}

// Caller holds the lock. Hands queued tasks, in queue order, to sleeping workers.
struct Picked {
    std::array<Worker*, kMaxWorkers> workers{};
    std::size_t count = 0;
};
Picked handQueuedToSleepers(Scheduler& s) {
    Picked picked;
    while (picked.count < kMaxWorkers && !s.pooled.empty() && !s.idle.empty() &&
           !s.deterministic.load(std::memory_order_relaxed) && !s.stopping) {
        Task task = s.pooled.popFirst();
        picked.workers[picked.count++] = handToSleeper(s, task);
    }
    return picked;
}
void notifyPicked(const Picked& picked) {
    for (std::size_t i = 0; i < picked.count; ++i) picked.workers[i]->wake.notify_one();
}

// Caller holds the lock. Takes back the tasks handed to workers that have not started them, in
// push order (for the test control's deterministic mode and for unload); the workers find their
// hands empty when they arrive.
ko::vector<Task> takeBackHanded(Scheduler& s) {
    ko::vector<Task> back;
    for (Worker* w : s.workers) {
        if (!w->handed) continue;
        back.push_back(std::move(*w->handed));
        w->handed.reset();
        --s.handed;
    }
    std::sort(back.begin(), back.end(), [](const Task& a, const Task& b) { return a.seq < b.seq; });
    return back;
}

// Caller holds the lock. The worker, other than `self`, whose handed task `self` may take: one
// handed before `self` took the task it has just run (so its worker is late by a whole task), the
// first such task in queue order; null when there is none.
Worker* lateHanded(const Scheduler& s, const Worker* self) {
    if (s.handed == 0) return nullptr;
    Worker* late = nullptr;
    for (Worker* w : s.workers) {
        if (w == self || !w->handed || w->handed->seq >= self->startedAt) continue;
        if (!late || KeyOrder()(TaskKey{w->handed->priority, w->handed->seq},
                                TaskKey{late->handed->priority, late->handed->seq}))
            late = w;
    }
    return late;
}

// Caller holds the lock: nothing queued, handed or running.
bool poolIsIdle(const Scheduler& s) { return s.pooled.empty() && s.handed == 0 && s.running == 0; }

// Caller holds the lock: stateCv.wait that counts itself as a waiter.
void waitForState(Scheduler& s, std::unique_lock<std::mutex>& lock) {
    ++s.stateWaiters;
    s.stateCv.wait(lock);
    --s.stateWaiters;
}

// A worker that waits on a barrier runs queued tasks meanwhile (else more nested waits than
// workers would deadlock the pool). Each such task nests on the waiter's stack; past this depth
// the waiter only sleeps.
constexpr int kMaxHelpDepth = 64;
thread_local bool tl_isWorker = false;
thread_local int tl_helpDepth = 0;

// Runs a task, drops its closure, then lets go of its barrier.
void runTask(Task& task) {
    try {
        if (task.fn) task.fn();
    } catch (const std::exception& e) {
        ko_logf(kChannel, 8, "task '%s' threw: %s", task.name.c_str(), e.what());
    } catch (...) {
        ko_logf(kChannel, 8, "task '%s' threw", task.name.c_str());
    }
    task.fn = nullptr;
    if (task.barrier) {
        Scheduler& s = sched();
        bool notify;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            --BarrierAccess::holders(task.barrier.get());
            notify = s.stateWaiters != 0;
        }
        if (notify) s.stateCv.notify_all();
        task.barrier.reset();
    }
}

void workerLoop(Worker* self) {
    tl_isWorker = true;
    Scheduler& s = sched();
    SleepPlacement placement(self->index);
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!s.stopping) {
        std::optional<Task> task;
        if (self->handed) {
            task.emplace(std::move(*self->handed));
            self->handed.reset();
            --s.handed;
        } else if (!s.deterministic.load(std::memory_order_relaxed)) {
            // The queue in its order, and a late worker's task where that comes first.
            Worker* late = lateHanded(s, self);
            if (late && (s.pooled.empty() || KeyOrder()(TaskKey{late->handed->priority, late->handed->seq},
                                                        s.pooled.firstKey()))) {
                task.emplace(std::move(*late->handed));
                late->handed.reset();  // the late worker finds its hand empty and sleeps again
                --s.handed;
            } else if (!s.pooled.empty()) {
                task.emplace(s.pooled.popFirst());
            }
        }
        if (task) {
            self->startedAt = s.nextSeq;
            ++s.running;
            lock.unlock();
            runTask(*task);
            task.reset();  // the closure goes before the lock is taken again
            lock.lock();
            --s.running;
            if (poolIsIdle(s) && s.stateWaiters) {
                lock.unlock();
                s.stateCv.notify_all();
                lock.lock();
            }
            continue;
        }
        // Nothing to run: sleep until a push hands this worker a task (or the library is unloaded).
        self->woken = false;
        s.idle.push_back(self);
        lock.unlock();
        placement.beforeSleep();
        lock.lock();
        self->wake.wait(lock, [&] { return (self->woken && !s.holdWoken) || s.stopping; });
        self->woken = false;
        lock.unlock();
        placement.afterWake();
        lock.lock();
    }
}

// Caller holds the lock.
void startWorkers(Scheduler& s) {
    if (!s.workers.empty() || s.shutDown) return;
    unsigned hw = std::thread::hardware_concurrency();
    std::size_t n = std::clamp<std::size_t>(hw > 1 ? hw - 1 : 2, 2, kMaxWorkers);
    s.idle.reserve(n);  // a worker going to sleep allocates nothing
    for (std::size_t i = 0; i < n; ++i) {
        auto* w = new Worker;
        w->index = i;
        s.workers.push_back(w);
        w->thread = std::thread(workerLoop, w);
    }
}

Task makeTask(TaskFunction fn, const BarrierPtr& barrier, int priority, const char* name) {
    Task t;
    t.fn = std::move(fn);
    t.barrier = barrier;
    t.priority = priority;
    t.name = name ? name : "";
    return t;
}

// Stops the pool at library unload. Queued tasks (and those handed to a worker that has not
// started them) are dropped and let go of their barriers before the workers are joined, and
// waiting workers are woken, so a worker waiting for a task that will never run returns from its
// wait instead of holding up the process's exit. Main-thread tasks are dropped too: nothing pumps
// them any more.
void shutdownPool() {
    Scheduler& s = sched();
    ko::vector<Worker*> workers;
    ko::vector<Task> dropped;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
        s.shutDown = true;
        workers = s.workers;
        dropped = takeBackHanded(s);
        for (Task& t : s.pooled.drain()) dropped.push_back(std::move(t));
        for (Task& t : s.mainQueue) dropped.push_back(std::move(t));
        s.mainQueue.clear();
        for (Task& t : dropped)
            if (t.barrier) --BarrierAccess::holders(t.barrier.get());
    }
    for (Worker* w : workers) w->wake.notify_one();
    s.stateCv.notify_all();
    for (Worker* w : workers) w->thread.join();
    if (!dropped.empty()) ko_logf(kChannel, 16, "%zu queued tasks never ran (library unloaded)", dropped.size());
}

// Joins the timer thread and the workers when the library is unloaded.
struct LibraryShutdown {
    LibraryShutdown() { sched().mainThread = std::this_thread::get_id(); }
    ~LibraryShutdown() {
        detail::shutdownTimers();
        shutdownPool();
    }
} g_shutdown;

}  // namespace

namespace detail {
void destroyBarrier(SharedGroupBarrier* barrier) { BarrierAccess::destroy(barrier); }
}  // namespace detail

BarrierPtr SharedGroupBarrier::create() { return BarrierPtr(BarrierAccess::make()); }

int SharedGroupBarrier::holders() const {
    std::lock_guard<std::mutex> lock(sched().mutex);
    return holders_;
}

void push_pooled_task(TaskFunction fn, const BarrierPtr& barrier, int priority, const char* name) {
    Scheduler& s = sched();
    Task task = makeTask(std::move(fn), barrier, priority, name);
    bool queued = false;
    bool notifyState = false;
    Worker* handedTo = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (task.barrier) ++BarrierAccess::holders(task.barrier.get());
        if (!s.shutDown) {
            task.seq = s.nextSeq++;
            queued = true;
            if (!s.deterministic.load(std::memory_order_relaxed)) startWorkers(s);
            // A sleeping worker takes the task itself; only when every worker is busy does it queue.
            handedTo = handToSleeper(s, task);
            if (!handedTo) s.pooled.push(std::move(task));
            notifyState = s.stateWaiters != 0;
        }
    }
    if (!queued) {  // the pool is gone: run it here
        runTask(task);
        return;
    }
    if (handedTo) handedTo->wake.notify_one();
    if (notifyState) s.stateCv.notify_all();
}

namespace {
void pushMain(TaskFunction fn, const BarrierPtr& barrier, const char* name, bool timerFiring) {
    Scheduler& s = sched();
    Task task = makeTask(std::move(fn), barrier, 0, name);
    task.timerFiring = timerFiring;
    bool notifyState = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.shutDown) {
            if (task.barrier) ++BarrierAccess::holders(task.barrier.get());
            task.seq = s.nextSeq++;
            s.mainQueue.push_back(std::move(task));
            task = Task{};
            notifyState = s.stateWaiters != 0;
        }
    }
    if (task.fn) {
        // The library is being unloaded and nothing pumps the queue any more: the task does not
        // hold its barrier, so no wait can hang on it.
        ko_logf(kChannel, 16, "main-thread task '%s' dropped (library unloaded)", task.name.c_str());
        return;
    }
    if (notifyState) s.stateCv.notify_all();
}
}  // namespace

void push_main_thread_task(TaskFunction fn, const BarrierPtr& barrier, const char* name) {
    pushMain(std::move(fn), barrier, name, false);
}

namespace detail {
void pushTimerFiring(TaskFunction fn) { pushMain(std::move(fn), BarrierPtr(), "timer", true); }
}  // namespace detail

void wait_for_barrier(SharedGroupBarrier* barrier) {
    if (!barrier) return;
    Scheduler& s = sched();
    const bool onMain = std::this_thread::get_id() == s.mainThread;
    std::unique_lock<std::mutex> lock(s.mutex);
    auto runUnlocked = [&](Task task) {
        lock.unlock();
        ++tl_helpDepth;
        runTask(task);
        --tl_helpDepth;
        task = Task{};  // the closure goes before the lock is taken again
        lock.lock();
    };
    while (BarrierAccess::holders(barrier) > 0) {
        if (onMain) {
            // Main-thread tasks run, timer firings wait for the host's pump (a timer callback should
            // not reenter an object that is waiting for its own tasks).
            auto it = std::find_if(s.mainQueue.begin(), s.mainQueue.end(), [](const Task& t) { return !t.timerFiring; });
            if (it != s.mainQueue.end()) {
                Task task = std::move(*it);
                s.mainQueue.erase(it);
                runUnlocked(std::move(task));
                continue;
            }
        }
        const bool deterministic = s.deterministic.load(std::memory_order_relaxed);
        const bool helping = tl_isWorker && !deterministic && !s.stopping && tl_helpDepth < kMaxHelpDepth;
        if (deterministic || s.shutDown || helping) {
            // The tasks that hold the barrier first; a worker then takes any queued task, which
            // keeps the pool moving while its own thread is blocked here.
            if (std::optional<Task> task = s.pooled.popFirstOf(barrier)) {
                runUnlocked(std::move(*task));
                continue;
            }
            if (helping && !s.pooled.empty()) {
                runUnlocked(s.pooled.popFirst());
                continue;
            }
        }
        waitForState(s, lock);
    }
}

std::size_t run_main_thread_tasks(std::size_t maxTasks) {
    Scheduler& s = sched();
    if (std::this_thread::get_id() != s.mainThread) return 0;
    std::size_t budget;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        budget = s.mainQueue.size();  // tasks pushed while these run wait for the next pump
    }
    if (maxTasks) budget = std::min(budget, maxTasks);
    std::size_t ran = 0;
    while (ran < budget) {
        Task task;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.mainQueue.empty()) break;
            task = std::move(s.mainQueue.front());
            s.mainQueue.pop_front();
        }
        runTask(task);
        ++ran;
    }
    return ran;
}

void set_main_thread() {
    std::lock_guard<std::mutex> lock(sched().mutex);
    sched().mainThread = std::this_thread::get_id();
}

bool is_main_thread() { return std::this_thread::get_id() == sched().mainThread; }

std::size_t worker_count() {
    std::lock_guard<std::mutex> lock(sched().mutex);
    return sched().workers.size();
}

void this_thread::yield() {
    // In deterministic mode nothing else would ever run the task a busy-wait is waiting for, so
    // the waiting thread runs the next queued one itself.
    // Outside deterministic mode the scheduler's lock is not taken: waiters that yield in a loop
    // must not contend with the workers for it.
    Scheduler& s = sched();
    Task task;
    if (s.deterministic.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.deterministic.load(std::memory_order_relaxed) && !s.pooled.empty()) task = s.pooled.popFirst();
    }
    if (task.fn || task.barrier) {
        runTask(task);
        return;
    }
    std::this_thread::yield();
}

namespace test {

void setDeterministicTasks(bool on) {
    Scheduler& s = sched();
    Picked picked;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.deterministic.store(on, std::memory_order_relaxed);
        if (on) {
            // Tasks handed to workers that have not started them queue again, for the test to run.
            for (Task& t : takeBackHanded(s)) s.pooled.push(std::move(t));
        } else {
            if (!s.pooled.empty()) startWorkers(s);
            picked = handQueuedToSleepers(s);  // the queued tasks go to the workers
        }
    }
    notifyPicked(picked);
}

void holdWokenWorkers(bool on) {
    Scheduler& s = sched();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.holdWoken = on;
    if (!on)
        for (Worker* w : s.workers) w->wake.notify_one();
}

std::size_t sleepingWorkers() {
    std::lock_guard<std::mutex> lock(sched().mutex);
    return sched().idle.size();
}

bool deterministicTasks() { return sched().deterministic.load(std::memory_order_relaxed); }

std::size_t runPooledTasks(std::size_t maxTasks) {
    Scheduler& s = sched();
    std::size_t ran = 0;
    while (maxTasks == 0 || ran < maxTasks) {
        Task task;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (!s.deterministic.load(std::memory_order_relaxed) || s.pooled.empty()) break;
            task = s.pooled.popFirst();
        }
        runTask(task);
        ++ran;
    }
    return ran;
}

std::size_t pendingPooledTasks() {
    std::lock_guard<std::mutex> lock(sched().mutex);
    return sched().pooled.size() + sched().handed;
}

std::size_t pendingMainThreadTasks() {
    std::lock_guard<std::mutex> lock(sched().mutex);
    return sched().mainQueue.size();
}

std::size_t pumpMainThread(std::size_t maxTasks) { return run_main_thread_tasks(maxTasks); }

void drainPool() {
    Scheduler& s = sched();
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!(s.deterministic.load(std::memory_order_relaxed) || s.shutDown || poolIsIdle(s)))
        waitForState(s, lock);
}

}  // namespace test
}  // namespace ko
