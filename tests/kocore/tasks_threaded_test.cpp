#include "ko/tasks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ko/test_control.h"
#include "ko/timer.h"

namespace {

using namespace std::chrono_literals;

// Polls `pred` until it holds or `limit` passes. A pool that deadlocked cannot be taken apart
// again, so a test that sees one ends the process instead of hanging in its teardown.
template <class Pred>
void expectEventuallyOrExit(Pred pred, const char* what, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            std::fprintf(stderr, "FAILED: %s did not happen within %lld s (deadlock)\n", what,
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(1);
        }
        std::this_thread::sleep_for(1ms);
    }
}

class KocoreTasks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ko::is_main_thread()); }
    void TearDown() override {
        ko::test::holdWokenWorkers(false);
        ko::test::setDeterministicTasks(false);
        ko::test::drainPool();
        ko::test::pumpMainThread();
        ko::test::setLogCapture(false);
        ko::test::clearCapturedLogs();
    }
};

TEST_F(KocoreTasks, WaitReturnsOnlyAfterEveryHolderEnded) {
    auto barrier = ko::SharedGroupBarrier::create();
    std::atomic<int> done{0};
    std::atomic<bool> offMain{true};
    constexpr int kTasks = 64;
    for (int i = 0; i < kTasks; ++i) {
        ko::push_pooled_task([&, i] {
            if (ko::is_main_thread()) offMain = false;
            if (i % 8 == 0) std::this_thread::sleep_for(2ms);
            done.fetch_add(1);
        }, barrier, 1, "TextureLoad");
    }
    ko::wait_for_barrier(barrier);
    EXPECT_EQ(done.load(), kTasks);
    EXPECT_EQ(barrier->holders(), 0);
    EXPECT_TRUE(offMain.load());
    EXPECT_GE(ko::worker_count(), 2u);
    ko::wait_for_barrier(ko::BarrierPtr());  // an empty handle returns at once
}

TEST_F(KocoreTasks, TaskClosureIsReleasedBeforeTheWaitReturns) {
    auto barrier = ko::SharedGroupBarrier::create();
    auto token = std::make_shared<int>(1);
    ko::push_pooled_task([token] { (void)*token; }, barrier, 1, "x");
    ko::wait_for_barrier(barrier);
    EXPECT_EQ(token.use_count(), 1);
}

// A pooled task hands work to the main thread and both hold the barrier; the main thread waits.
// The wait pumps the main-thread queue, so it ends.
TEST_F(KocoreTasks, MainThreadWaitRunsQueuedMainThreadTasks) {
    auto barrier = ko::SharedGroupBarrier::create();
    std::atomic<bool> uploadedOnMain{false};
    std::atomic<bool> workerSawUpload{false};
    ko::push_pooled_task([&, barrier] {
        auto uploaded = std::make_shared<std::atomic<bool>>(false);
        ko::push_main_thread_task([&, uploaded] {
            uploadedOnMain = ko::is_main_thread();
            *uploaded = true;
        }, barrier, "DX11Texture::loadSliceAsync");
        // The worker waits for the main-thread part, as a slice upload's requester might.
        while (!*uploaded) ko::this_thread::yield();
        workerSawUpload = true;
    }, barrier, 1, "DX11Texture::loadSliceAsync");
    ko::wait_for_barrier(barrier);
    EXPECT_TRUE(uploadedOnMain.load());
    EXPECT_TRUE(workerSawUpload.load());
}

TEST_F(KocoreTasks, MainThreadTasksRunOnlyWhenPumped) {
    std::atomic<int> ran{0};
    ko::push_main_thread_task([&] { ran++; }, ko::BarrierPtr(), "a");
    ko::push_main_thread_task([&] {
        ran++;
        ko::push_main_thread_task([&] { ran++; }, ko::BarrierPtr(), "pushed while pumping");
    }, ko::BarrierPtr(), "b");
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(ko::test::pendingMainThreadTasks(), 2u);
    // Off the main thread a pump does nothing.
    std::size_t offMain = 99;
    std::thread([&] { offMain = ko::run_main_thread_tasks(); }).join();
    EXPECT_EQ(offMain, 0u);
    EXPECT_EQ(ko::run_main_thread_tasks(), 2u);  // a task pushed meanwhile waits for the next pump
    EXPECT_EQ(ran.load(), 2);
    EXPECT_EQ(ko::run_main_thread_tasks(), 1u);
    EXPECT_EQ(ran.load(), 3);
}

TEST_F(KocoreTasks, WaitFromAnotherThreadWaitsForThePump) {
    auto barrier = ko::SharedGroupBarrier::create();
    std::atomic<bool> waited{false};
    ko::push_main_thread_task([] {}, barrier, "main part");
    std::thread waiter([&] {
        ko::wait_for_barrier(barrier);
        waited = true;
    });
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(waited.load());
    EXPECT_EQ(ko::test::pumpMainThread(), 1u);
    waiter.join();
    EXPECT_TRUE(waited.load());
}

TEST_F(KocoreTasks, DeterministicModeQueuesUntilRun) {
    ko::test::setDeterministicTasks(true);
    std::vector<int> order;
    std::mutex m;
    auto record = [&](int v) {
        std::lock_guard<std::mutex> lock(m);
        order.push_back(v);
    };
    ko::push_pooled_task([&] { record(1); }, ko::BarrierPtr(), 1, "low");
    ko::push_pooled_task([&] { record(2); }, ko::BarrierPtr(), 5, "high");
    ko::push_pooled_task([&] { record(3); }, ko::BarrierPtr(), 1, "low again");
    std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(ko::test::pendingPooledTasks(), 3u);
    EXPECT_EQ(ko::test::runPooledTasks(1), 1u);
    EXPECT_EQ(order, (std::vector<int>{2}));
    EXPECT_EQ(ko::test::runPooledTasks(), 2u);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));
}

TEST_F(KocoreTasks, DeterministicWaitRunsOnlyTheTasksItWaitsFor) {
    ko::test::setDeterministicTasks(true);
    auto mine = ko::SharedGroupBarrier::create();
    auto other = ko::SharedGroupBarrier::create();
    int ranMine = 0, ranOther = 0;
    ko::push_pooled_task([&] { ranOther++; }, other, 1, "other");
    ko::push_pooled_task([&, mine] {
        ranMine++;
        // A task may queue more work under the same barrier; the wait runs it too.
        ko::push_pooled_task([&] { ranMine++; }, mine, 1, "follow-up");
    }, mine, 1, "mine");
    ko::wait_for_barrier(mine);
    EXPECT_EQ(ranMine, 2);
    EXPECT_EQ(ranOther, 0);
    EXPECT_EQ(other->holders(), 1);
    // Leaving deterministic mode hands what is queued to the workers.
    ko::test::setDeterministicTasks(false);
    ko::wait_for_barrier(other);
    EXPECT_EQ(ranOther, 1);
}

// Busy-waits (a texture waiting for its load task) spin on ko::this_thread::yield: in
// deterministic mode the spinning thread runs the queued tasks itself, nested waits included;
// with workers it never runs one.
TEST_F(KocoreTasks, YieldRunsQueuedTasksOnlyInDeterministicMode) {
    ko::test::setDeterministicTasks(true);
    std::atomic<int> inner{0};
    std::atomic<int> outer{0};
    std::thread::id innerThread;
    // The first task waits for one queued behind it, as a load may wait for another.
    ko::push_pooled_task(
        [&] {
            while (inner.load() == 0) ko::this_thread::yield();
            outer = 1;
        },
        ko::BarrierPtr(), 1, "outer");
    ko::push_pooled_task(
        [&] {
            innerThread = std::this_thread::get_id();
            inner = 1;
        },
        ko::BarrierPtr(), 1, "inner");
    int spins = 0;
    while (outer.load() == 0 && spins < 1000) {
        ko::this_thread::yield();
        ++spins;
    }
    EXPECT_EQ(outer.load(), 1);
    EXPECT_EQ(inner.load(), 1);
    EXPECT_EQ(innerThread, std::this_thread::get_id());
    EXPECT_EQ(ko::test::pendingPooledTasks(), 0u);
    // Nothing queued: yield just returns.
    ko::this_thread::yield();

    ko::test::setDeterministicTasks(false);
    std::atomic<bool> done{false};
    std::thread::id workerThread;
    ko::push_pooled_task(
        [&] {
            workerThread = std::this_thread::get_id();
            done = true;
        },
        ko::BarrierPtr(), 1, "worker");
    while (!done.load()) ko::this_thread::yield();
    EXPECT_NE(workerThread, std::this_thread::get_id());
}

TEST_F(KocoreTasks, ThrowingTaskIsLoggedAndReleasesItsBarrier) {
    ko::test::setLogCapture(true, false);
    auto barrier = ko::SharedGroupBarrier::create();
    ko::push_pooled_task([] { throw std::runtime_error("boom"); }, barrier, 1, "Thrower");
    ko::push_main_thread_task([] { throw 42; }, barrier, "MainThrower");
    ko::wait_for_barrier(barrier);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "task 'Thrower' threw: boom"), 1u);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "task 'MainThrower' threw"), 1u);
}

TEST_F(KocoreTasks, BarrierLivesWhileATaskHoldsIt) {
    std::atomic<bool> release{false};
    ko::SharedGroupBarrier* raw = nullptr;
    {
        auto barrier = ko::SharedGroupBarrier::create();
        raw = barrier.get();
        ko::push_pooled_task([&] {
            while (!release) ko::this_thread::yield();
        }, barrier, 1, "holder");
        EXPECT_EQ(raw->refCount(), 2);  // the handle here and the task's
    }
    EXPECT_EQ(raw->refCount(), 1);
    release = true;
    ko::test::drainPool();
}

// Many producers push tasks under one barrier while the main thread waits and pumps.
TEST_F(KocoreTasks, StressProducersAndMainThreadWork) {
    auto barrier = ko::SharedGroupBarrier::create();
    std::atomic<int> pooled{0}, main{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&, barrier] {
            for (int i = 0; i < 100; ++i) {
                ko::push_pooled_task([&, barrier] {
                    pooled++;
                    ko::push_main_thread_task([&] { main++; }, barrier, "m");
                }, barrier, i % 3, "p");
            }
        });
    }
    for (auto& t : producers) t.join();
    ko::wait_for_barrier(barrier);
    EXPECT_EQ(pooled.load(), 400);
    EXPECT_EQ(main.load(), 400);
}

// Tasks that wait for tasks they pushed, more of them at once than there are workers: a deep
// chain (each level waits for the next) and a wide fan (every parent waits for its own child).
// A waiting worker runs queued tasks meanwhile, so both end.
TEST_F(KocoreTasks, NestedWaitsBeyondTheWorkerCountComplete) {
    constexpr int kMore = 20;  // more than the pool's largest size (8 workers)
    struct Shape {
        const char* name;
        int depth;    // levels of each chain
        int chains;   // chains started at once
    };
    const Shape shapes[] = {{"deep chain", kMore, 1}, {"wide fan", 2, kMore}, {"fan of chains", 4, kMore}};
    for (const Shape& shape : shapes) {
        std::atomic<int> finished{0};
        std::function<void(int)> level = [&](int remaining) {
            if (remaining > 1) {
                auto child = ko::SharedGroupBarrier::create();
                ko::push_pooled_task([&, remaining] { level(remaining - 1); }, child, 1, "nested");
                ko::wait_for_barrier(child);
            }
            finished++;
        };
        auto all = ko::SharedGroupBarrier::create();
        for (int c = 0; c < shape.chains; ++c)
            ko::push_pooled_task([&, depth = shape.depth] { level(depth); }, all, 1, "chain");
        expectEventuallyOrExit([&] { return all->holders() == 0; }, shape.name);
        EXPECT_EQ(finished.load(), shape.depth * shape.chains) << shape.name;
    }
}

// Every push finds a worker while one sleeps: bursts of as many tasks as there are workers, each
// holding its worker until the whole burst runs at once (or 20 s pass), after single tasks, pauses
// that send the workers to sleep, or a task still running as the burst comes (so part of the burst
// is handed to sleepers and part queues for the worker that ends). A push that failed to wake a
// sleeper, or handed a task to a worker already handed one, would leave a task unstarted, and the
// burst would never gather.
TEST_F(KocoreTasks, EveryBurstTaskFindsAWorkerAtOnce) {
    ko::push_pooled_task([] {}, ko::BarrierPtr(), 1, "start");  // the pool starts with its first task
    expectEventuallyOrExit([] { return ko::test::pendingPooledTasks() == 0; }, "the first task");
    const int workers = static_cast<int>(ko::worker_count());
    ASSERT_GE(workers, 2);
    struct Round {
        int singlesBefore;  // single tasks, each waited for, before the burst
        std::chrono::milliseconds pause;  // then a pause (the workers go to sleep)
        std::chrono::microseconds busyBefore;  // then a task of about this long, pushed just before the burst
    };
    const Round rounds[] = {{0, 0ms, 0us}, {1, 0ms, 0us}, {4, 2ms, 0us}, {0, 5ms, 0us},
                            {3, 1ms, 0us}, {0, 1ms, 20us}, {1, 0ms, 200us}};
    for (int repeat = 0; repeat < 20; ++repeat) {
        for (const Round& round : rounds) {
            for (int i = 0; i < round.singlesBefore; ++i) {
                auto one = ko::SharedGroupBarrier::create();
                ko::push_pooled_task([] {}, one, 1, "single");
                expectEventuallyOrExit([&] { return one->holders() == 0; }, "a single task");
            }
            std::this_thread::sleep_for(round.pause);
            if (round.busyBefore.count() > 0) {
                ko::push_pooled_task([work = round.busyBefore] {
                    const auto end = std::chrono::steady_clock::now() + work;
                    while (std::chrono::steady_clock::now() < end) {
                    }
                }, ko::BarrierPtr(), 1, "busy");
            }
            std::atomic<int> started{0};
            auto burst = ko::SharedGroupBarrier::create();
            for (int i = 0; i < workers; ++i) {
                ko::push_pooled_task([&started, workers] {
                    started.fetch_add(1);
                    const auto end = std::chrono::steady_clock::now() + 20s;
                    while (started.load() < workers && std::chrono::steady_clock::now() < end)
                        std::this_thread::sleep_for(50us);
                }, burst, 1, "burst");
            }
            expectEventuallyOrExit([&] { return started.load() == workers; }, "a burst of one task per worker");
            expectEventuallyOrExit([&] { return burst->holders() == 0; }, "the end of a burst");
            ko::test::drainPool();
        }
    }
}

// A task pushed while a worker sleeps runs on a worker that was asleep, not on a busy one that
// happens to end first: a worker that ends its task takes only what queued while every worker was
// busy. Here one worker ends its task right after the push, before the woken worker runs (held
// there by the test control, or just slower to be scheduled), and the task must not land on it.
TEST_F(KocoreTasks, ATaskPushedWhileAWorkerSleepsGoesToASleeper) {
    ko::push_pooled_task([] {}, ko::BarrierPtr(), 1, "start");
    ko::test::drainPool();
    ASSERT_GE(ko::worker_count(), 2u);
    struct Case {
        bool holdWoken;
        int rounds;
    };
    for (const Case c : {Case{true, 5}, Case{false, 40}}) {
        int onTheBusyWorker = 0, startedWhileHeld = 0;
        for (int round = 0; round < c.rounds; ++round) {
            std::atomic<bool> release{false}, busyStarted{false}, taskStarted{false};
            std::thread::id busyThread, taskThread;
            auto busy = ko::SharedGroupBarrier::create();
            auto pushed = ko::SharedGroupBarrier::create();
            ko::push_pooled_task([&] {
                busyThread = std::this_thread::get_id();
                busyStarted = true;
                while (!release.load()) {
                }
            }, busy, 1, "busy");
            expectEventuallyOrExit([&] { return busyStarted.load(); }, "the busy task");
            expectEventuallyOrExit([] { return ko::test::sleepingWorkers() + 1 == ko::worker_count(); },
                                   "every other worker asleep");
            ko::test::holdWokenWorkers(c.holdWoken);
            ko::push_pooled_task([&] {
                taskThread = std::this_thread::get_id();
                taskStarted = true;
            }, pushed, 1, "pushed");
            release = true;
            if (c.holdWoken) {
                expectEventuallyOrExit([&] { return busy->holders() == 0; }, "the end of the busy task");
                std::this_thread::sleep_for(2ms);  // time for the worker that ended to take the task
                if (taskStarted.load()) ++startedWhileHeld;
                EXPECT_EQ(ko::test::pendingPooledTasks(), taskStarted.load() ? 0u : 1u);
                ko::test::holdWokenWorkers(false);
            }
            ko::wait_for_barrier(pushed);
            ko::wait_for_barrier(busy);
            if (taskThread == busyThread) ++onTheBusyWorker;
        }
        EXPECT_EQ(onTheBusyWorker, 0) << "of " << c.rounds << " rounds, hold " << c.holdWoken;
        EXPECT_EQ(startedWhileHeld, 0) << "of " << c.rounds << " rounds";
    }
}

// A handed task whose worker does not come is not left waiting for it once a running worker has
// run a whole task that it started after the hand-off: that worker takes it. Here every worker but
// one is busy, the last sleeper is handed a task and held, and a task queued behind it runs on a
// worker that ends its busy task; that worker then takes the held worker's task.
TEST_F(KocoreTasks, AHandedTaskWhoseWorkerIsLateByAWholeTaskIsTakenByARunningWorker) {
    ko::push_pooled_task([] {}, ko::BarrierPtr(), 1, "start");
    ko::test::drainPool();
    const std::size_t workers = ko::worker_count();
    ASSERT_GE(workers, 2u);
    expectEventuallyOrExit([&] { return ko::test::sleepingWorkers() == workers; }, "every worker asleep");
    std::atomic<bool> release{false};
    std::atomic<std::size_t> busyStarted{0};
    auto barrier = ko::SharedGroupBarrier::create();
    for (std::size_t i = 0; i + 1 < workers; ++i) {
        ko::push_pooled_task([&] {
            busyStarted.fetch_add(1);
            while (!release.load()) {
            }
        }, barrier, 1, "busy");
    }
    expectEventuallyOrExit([&] { return busyStarted.load() + 1 == workers && ko::test::sleepingWorkers() == 1; },
                           "every worker but one busy");
    ko::test::holdWokenWorkers(true);
    std::atomic<bool> lateStarted{false};
    std::thread::id lateThread, queuedThread;
    ko::push_pooled_task([&] {
        lateThread = std::this_thread::get_id();
        lateStarted = true;
    }, barrier, 1, "handed to the held worker");
    ko::push_pooled_task([&] { queuedThread = std::this_thread::get_id(); }, barrier, 1, "queued");
    EXPECT_EQ(ko::test::pendingPooledTasks(), 2u);
    release = true;
    expectEventuallyOrExit([&] { return lateStarted.load(); }, "the held worker's task, taken by a running worker");
    ko::test::holdWokenWorkers(false);
    ko::wait_for_barrier(barrier);
    EXPECT_EQ(lateThread, queuedThread);
}

// Every task runs exactly once while several threads push (from outside and from inside tasks, at
// three priorities) and the test control switches deterministic mode on and off meanwhile, which
// takes tasks handed to workers back into the queue and hands queued ones out again.
TEST_F(KocoreTasks, TasksRunExactlyOnceUnderConcurrentPushesAndModeSwitches) {
    constexpr int kPushers = 4;
    constexpr int kPerPusher = 1500;  // each also pushes a follow-up from inside its task
    constexpr int kTasks = kPushers * kPerPusher * 2;
    std::vector<std::atomic<int>> runs(kTasks);
    auto barrier = ko::SharedGroupBarrier::create();
    std::atomic<bool> pushing{true};
    std::thread toggler([&] {
        while (pushing.load()) {
            ko::test::setDeterministicTasks(true);
            ko::test::runPooledTasks(3);
            ko::test::setDeterministicTasks(false);
            std::this_thread::sleep_for(100us);
        }
    });
    std::vector<std::thread> pushers;
    for (int p = 0; p < kPushers; ++p) {
        pushers.emplace_back([&, p, barrier] {
            for (int i = 0; i < kPerPusher; ++i) {
                const int id = (p * kPerPusher + i) * 2;
                ko::push_pooled_task([&runs, id, barrier] {
                    runs[id].fetch_add(1);
                    ko::push_pooled_task([&runs, id] { runs[id + 1].fetch_add(1); }, barrier, id % 3, "follow-up");
                }, barrier, i % 3, "pushed");
                if (i % 64 == 0) std::this_thread::sleep_for(50us);  // lets the workers go to sleep now and then
            }
        });
    }
    for (auto& t : pushers) t.join();
    pushing = false;
    toggler.join();
    ko::test::setDeterministicTasks(false);
    expectEventuallyOrExit([&] { return barrier->holders() == 0; }, "every task of the stress");
    int never = 0, twice = 0;
    for (auto& r : runs) {
        never += r.load() == 0;
        twice += r.load() > 1;
    }
    EXPECT_EQ(never, 0);
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(ko::test::pendingPooledTasks(), 0u);
}

#if defined(__linux__)
// A worker sleeps bound to one processor, and gets the thread's whole set back when it wakes: the
// tasks it runs may use every processor the process may.
TEST_F(KocoreTasks, AWokenWorkerRunsOnEveryAllowedProcessor) {
    cpu_set_t process;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(process), &process), 0);
    for (int round = 0; round < 20; ++round) {
        std::this_thread::sleep_for(1ms);  // the workers go to sleep
        std::atomic<int> allowed{-1};
        std::atomic<bool> same{false};
        auto barrier = ko::SharedGroupBarrier::create();
        ko::push_pooled_task([&] {
            cpu_set_t mine;
            if (pthread_getaffinity_np(pthread_self(), sizeof(mine), &mine) != 0) return;
            allowed = CPU_COUNT(&mine);
            same = CPU_EQUAL(&mine, &process);
        }, barrier, 1, "where");
        ko::wait_for_barrier(barrier);
        EXPECT_EQ(allowed.load(), CPU_COUNT(&process)) << "round " << round;
        EXPECT_TRUE(same.load()) << "round " << round;
    }
}
#endif

// Tasks come out highest priority first and in push order within one, however many are queued.
TEST_F(KocoreTasks, LongQueueDrainsInPriorityOrder) {
    ko::test::setDeterministicTasks(true);
    std::vector<int> order;
    constexpr int kTasks = 20000;
    for (int i = 0; i < kTasks; ++i) {
        const int priority = i % 3;
        ko::push_pooled_task([&order, i] { order.push_back(i); }, ko::BarrierPtr(), priority, "q");
    }
    EXPECT_EQ(ko::test::runPooledTasks(), std::size_t(kTasks));
    ASSERT_EQ(order.size(), std::size_t(kTasks));
    for (std::size_t k = 1; k < order.size(); ++k) {
        const int a = order[k - 1], b = order[k];
        const bool inOrder = a % 3 > b % 3 || (a % 3 == b % 3 && a < b);
        ASSERT_TRUE(inOrder) << "task " << a << " ran before " << b;
    }
}

// The process ends while workers run, tasks are queued and timers are live: the library joins its
// threads at unload and the process exits cleanly.
std::atomic<int> g_busy{0};

TEST(KocoreTasksExit, CleanExitWithBusyPoolAndTimers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ko::test::setLogCapture(true, false);
            for (int i = 0; i < 200; ++i) {
                ko::push_pooled_task([] {
                    std::this_thread::sleep_for(1ms);
                    g_busy++;
                }, ko::BarrierPtr(), 1, "busy");
            }
            ko::add_timer(0.001, [] { return true; }, ko::TIMER_THREAD);
            ko::add_timer(0.001, [] { return true; }, ko::TIMER_POOL);
            ko::add_timer(0.001, [] { return true; }, ko::TIMER_MAIN_THREAD);
            std::this_thread::sleep_for(10ms);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The process ends while a worker waits for a barrier that only queued tasks hold, tasks that
// will never run now (main-thread tasks nobody pumps any more). Unloading drops
// them and lets go of their barriers before it joins the workers, so the exit completes; the
// alarm ends a child that hangs instead.
TEST(KocoreTasksExit, ExitWithAWorkerWaitingOnDroppedTasks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
#if !defined(_WIN32)
            ::alarm(30);
#endif
            ko::test::setLogCapture(true, false);
            std::atomic<int> waiting{0};
            for (int i = 0; i < 3; ++i) {
                ko::push_pooled_task([&waiting] {
                    auto uploads = ko::SharedGroupBarrier::create();
                    ko::push_main_thread_task([] {}, uploads, "upload");
                    waiting++;
                    ko::wait_for_barrier(uploads);
                }, ko::BarrierPtr(), 1, "waiter");
            }
            while (waiting.load() < 3) std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(10ms);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The process ends with tasks handed to woken workers that have not started them (held by the
// test control) and more queued behind them. Unloading drops every task not started (its closure
// destroyed, its barrier let go) and joins the workers; none runs and none is lost. The child
// reports the count as the last closure goes.
struct ExitTally {
    std::atomic<int> ran{0}, dropped{0}, twice{0}, gone{0};
};
ExitTally g_exitTally;
constexpr int kExitTasks = 40;

// Destroyed with the closure that holds it: counts its task as dropped when it never ran.
struct ExitMarker {
    std::atomic<int> runs{0};
    ~ExitMarker() {
        const int r = runs.load();
        if (r == 0) g_exitTally.dropped++;
        if (r > 1) g_exitTally.twice++;
        if (g_exitTally.gone.fetch_add(1) + 1 == kExitTasks)
            std::fprintf(stderr, "tally: ran %d dropped %d twice %d\n", g_exitTally.ran.load(),
                         g_exitTally.dropped.load(), g_exitTally.twice.load());
    }
};

TEST(KocoreTasksExit, ExitWithHandedAndQueuedTasksDropsThemAll) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
#if !defined(_WIN32)
            ::alarm(30);
#endif
            ko::push_pooled_task([] {}, ko::BarrierPtr(), 1, "start");
            while (ko::test::sleepingWorkers() < ko::worker_count()) std::this_thread::sleep_for(1ms);
            ko::test::holdWokenWorkers(true);
            auto barrier = ko::SharedGroupBarrier::create();
            for (int i = 0; i < kExitTasks; ++i) {
                auto marker = std::make_shared<ExitMarker>();
                ko::push_pooled_task([marker] {
                    if (marker->runs.fetch_add(1) == 0) g_exitTally.ran++;
                }, barrier, 1, "exit");
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "tally: ran 0 dropped 40 twice 0");
}
}  // namespace
