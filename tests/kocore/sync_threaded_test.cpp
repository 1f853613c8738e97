/*
 * Checks a mutex that its holder may lock again and a pool that hands out aligned blocks of one
 * size. In the threaded tests the workers report through shared variables that the main thread
 * reads after joining them. The test of bad frees counts log messages instead, so it turns capture
 * on first and switches it off and clears it at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "ko/block_pool.h"
#include "ko/mutex.h"
#include "ko/test_control.h"

namespace {

TEST(KocoreMutex, HolderLocksAgain) {
    ko::mutex m;
    m.lock();
    m.lock();  // a plain mutex would deadlock here
    EXPECT_TRUE(m.try_lock());
    // Starts true so that the expected false can only come from the other thread's attempt.
    bool otherGot = true;
    std::thread([&] { otherGot = m.try_lock(); }).join();
    EXPECT_FALSE(otherGot);
    // The successful try_lock also added a level, so three unlocks are needed before another
    // thread can get in.
    m.unlock();
    m.unlock();
    m.unlock();
    std::thread([&] {
        otherGot = m.try_lock();
        if (otherGot) m.unlock();
    }).join();
    EXPECT_TRUE(otherGot);
}

TEST(KocoreMutex, ExcludesOtherThreadsAcrossNestedSections) {
    ko::mutex m;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ko::lock_guard outer(m);
                ko::lock_guard inner(m);
                // A plain long: if the inner lock did not nest, or threads overlapped, increments
                // could be lost and the total would miss 4 * 2000.
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 8000);
}

TEST(KocoreBlockPool, AlignedDistinctBlocksFromManyThreads) {
    struct Request {
        double image[5];
        int owner;
    };
    // Up to 4 * 700 = 2800 blocks can be live at once, more than the 1024 given here.
    ko::BlockPool pool(sizeof(Request), 1024, "Source/TextureDrivers/TextureDriversCommon", 16);
    std::vector<std::thread> threads;
    std::atomic<bool> bad{false};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<Request*> mine;
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < 700; ++i) {
                    auto* r = static_cast<Request*>(pool.alloc());
                    if (!r || reinterpret_cast<std::uintptr_t>(r) % 16 != 0) bad = true;
                    r->owner = t;
                    mine.push_back(r);
                }
                // Tags are checked only after all 700 blocks are held, giving other threads time
                // to overwrite a block handed out twice.
                for (Request* r : mine) {
                    if (r->owner != t) bad = true;  // somebody else was handed the same block
                    pool.free(r);
                }
                mine.clear();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(bad.load());
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

TEST(KocoreBlockPool, RefusesForeignAndDoubleFrees) {
    ko::test::setLogCapture(true, false);
    ko::BlockPool pool(24, 4, "test", 16);
    void* a = pool.alloc();
    void* b = pool.alloc();
    EXPECT_NE(a, b);
    pool.free(a);
    pool.free(a);  // twice
    int local = 0;
    pool.free(&local);  // not from the pool
    pool.free(static_cast<char*>(b) + 1);  // inside a block
    pool.free(nullptr);
    // The three are the second free of a, the local variable and the address inside b; freeing
    // null is not logged.
    EXPECT_EQ(ko::test::countCapturedLogs(8, "refused to free"), 3u);
    EXPECT_EQ(pool.liveBlocks(), 1u);
    // The free list is intact: a reuses, and more blocks than one chunk holds work.
    std::set<void*> seen{b};
    // insert reports false for a repeated address, which would appear if the double free had put a
    // on the free list twice.
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(seen.insert(pool.alloc()).second);
    EXPECT_EQ(pool.liveBlocks(), 10u);
    ko::test::setLogCapture(false);
    ko::test::clearCapturedLogs();
}

}  // namespace
