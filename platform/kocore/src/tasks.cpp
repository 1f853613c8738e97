#include "ko/tasks.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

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

struct Scheduler {
    std::mutex mutex;
    std::condition_variable workCv;   // workers: a pooled task may be there
    std::condition_variable stateCv;  // waiters: a barrier dropped, a task came, idle, shutdown
    TaskQueue pooled;
    std::deque<Task> mainQueue;
    ko::vector<std::thread> workers;
    std::uint64_t nextSeq = 0;
    std::size_t running = 0;
    bool deterministic = false;
    bool stopping = false;
    bool shutDown = false;
    std::thread::id mainThread;
};

// Never destroyed (tasks may be pushed during static teardown); the threads are joined by the
// library's shutdown object below.
Scheduler& sched() {
    static Scheduler* s = new Scheduler;
    return *s;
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
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            --BarrierAccess::holders(task.barrier.get());
        }
        s.stateCv.notify_all();
        task.barrier.reset();
    }
}

void workerLoop() {
    tl_isWorker = true;
    Scheduler& s = sched();
    std::unique_lock<std::mutex> lock(s.mutex);
    while (true) {
        s.workCv.wait(lock, [&] { return s.stopping || (!s.deterministic && !s.pooled.empty()); });
        if (s.stopping) return;
        Task task = s.pooled.popFirst();
        ++s.running;
        lock.unlock();
        runTask(task);
        lock.lock();
        --s.running;
        if (s.running == 0 && s.pooled.empty()) s.stateCv.notify_all();
    }
}

// Caller holds the lock.
void startWorkers(Scheduler& s) {
    if (!s.workers.empty() || s.shutDown) return;
    unsigned hw = std::thread::hardware_concurrency();
    std::size_t n = std::clamp<std::size_t>(hw > 1 ? hw - 1 : 2, 2, 8);
    for (std::size_t i = 0; i < n; ++i) s.workers.emplace_back(workerLoop);
}

Task makeTask(TaskFunction fn, const BarrierPtr& barrier, int priority, const char* name) {
    Task t;
    t.fn = std::move(fn);
    t.barrier = barrier;
    t.priority = priority;
    t.name = name ? name : "";
    return t;
}

// Stops the pool at library unload. Queued tasks are dropped and let go of their barriers before
// the workers are joined, and waiting workers are woken, so a worker waiting for a task that will
// never run returns from its wait instead of holding up the process's exit. Main-thread tasks are
// dropped too: nothing pumps them any more.
void shutdownPool() {
    Scheduler& s = sched();
    ko::vector<std::thread> workers;
    ko::vector<Task> dropped;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
        s.shutDown = true;
        workers.swap(s.workers);
        dropped = s.pooled.drain();
        for (Task& t : s.mainQueue) dropped.push_back(std::move(t));
        s.mainQueue.clear();
        for (Task& t : dropped)
            if (t.barrier) --BarrierAccess::holders(t.barrier.get());
    }
    s.workCv.notify_all();
    s.stateCv.notify_all();
    for (std::thread& t : workers) t.join();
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
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (task.barrier) ++BarrierAccess::holders(task.barrier.get());
        if (!s.shutDown) {
            task.seq = s.nextSeq++;
            s.pooled.push(std::move(task));
            queued = true;
            if (!s.deterministic) startWorkers(s);
        }
    }
    if (!queued) {  // the pool is gone: run it here
        runTask(task);
        return;
    }
    s.workCv.notify_one();
    s.stateCv.notify_all();
}

namespace {
void pushMain(TaskFunction fn, const BarrierPtr& barrier, const char* name, bool timerFiring) {
    Scheduler& s = sched();
    Task task = makeTask(std::move(fn), barrier, 0, name);
    task.timerFiring = timerFiring;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.shutDown) {
            if (task.barrier) ++BarrierAccess::holders(task.barrier.get());
            task.seq = s.nextSeq++;
            s.mainQueue.push_back(std::move(task));
            task = Task{};
        }
    }
    if (task.fn) {
        // The library is being unloaded and nothing pumps the queue any more: the task does not
        // hold its barrier, so no wait can hang on it.
        ko_logf(kChannel, 16, "main-thread task '%s' dropped (library unloaded)", task.name.c_str());
        return;
    }
    s.stateCv.notify_all();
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
        const bool helping = tl_isWorker && !s.deterministic && !s.stopping && tl_helpDepth < kMaxHelpDepth;
        if (s.deterministic || s.shutDown || helping) {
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
        s.stateCv.wait(lock);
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
    Scheduler& s = sched();
    Task task;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.deterministic && !s.pooled.empty()) task = s.pooled.popFirst();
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
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.deterministic = on;
        if (!on && !s.pooled.empty()) startWorkers(s);
    }
    s.workCv.notify_all();
}

bool deterministicTasks() {
    std::lock_guard<std::mutex> lock(sched().mutex);
    return sched().deterministic;
}

std::size_t runPooledTasks(std::size_t maxTasks) {
    Scheduler& s = sched();
    std::size_t ran = 0;
    while (maxTasks == 0 || ran < maxTasks) {
        Task task;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (!s.deterministic || s.pooled.empty()) break;
            task = s.pooled.popFirst();
        }
        runTask(task);
        ++ran;
    }
    return ran;
}

std::size_t pendingPooledTasks() {
    std::lock_guard<std::mutex> lock(sched().mutex);
    return sched().pooled.size();
}

std::size_t pendingMainThreadTasks() {
    std::lock_guard<std::mutex> lock(sched().mutex);
    return sched().mainQueue.size();
}

std::size_t pumpMainThread(std::size_t maxTasks) { return run_main_thread_tasks(maxTasks); }

void drainPool() {
    Scheduler& s = sched();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.stateCv.wait(lock, [&] { return s.deterministic || s.shutDown || (s.pooled.empty() && s.running == 0); });
}

}  // namespace test
}  // namespace ko
