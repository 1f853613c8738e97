/*
 * Exercises ko::Ptr, a handle to objects that carry their own reference count, through
 * construction, copy, move, raw assignment, detach, conversion and use from several threads. The
 * test types report to two global counters from a destructor or a deleter, so a test can see that
 * an object died without touching its memory. The fixture zeroes both counters before each test,
 * and the concurrent test zeroes its counter again in each round.
 */
#include "ko/ptr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Atomic because the last handle, and with it the deleter, may go away on a worker thread.
std::atomic<int> g_destroyed{0};
std::atomic<int> g_released{0};

struct Counted : ko::Shared {
    ~Counted() override { g_destroyed.fetch_add(1); }
};

// An interface with its own deleter, as textures and buffers have.
struct Releasable : ko::Shared {
    struct Deleter {
        void operator()(Releasable* p) const { p->release(); }
    };
    // Ends in delete this, so the object must come from new and must not be touched after the
    // call.
    void release() {
        g_released.fetch_add(1);
        delete this;
    }
};
struct DerivedReleasable : Releasable {};

struct Lite : ko::SharedLite {
    struct Deleter {
        void operator()(Lite* p) const {
            g_released.fetch_add(1);
            delete p;
        }
    };
};

class KocorePtr : public ::testing::Test {
protected:
    void SetUp() override {
        g_destroyed = 0;
        g_released = 0;
    }
};

TEST_F(KocorePtr, NewObjectStartsAtZeroAndFirstHandleAddsOne) {
    auto* raw = new Counted;
    EXPECT_EQ(raw->refCount(), 0);
    {
        ko::Ptr<Counted> a(raw);
        EXPECT_EQ(raw->refCount(), 1);
        ko::Ptr<Counted> b = a;
        EXPECT_EQ(raw->refCount(), 2);
        // A move passes the reference on: the count stays at 2 and b is left empty.
        ko::Ptr<Counted> c(std::move(b));
        EXPECT_EQ(raw->refCount(), 2);
        EXPECT_FALSE(b);
        c.reset();
        EXPECT_EQ(raw->refCount(), 1);
        EXPECT_EQ(g_destroyed, 0);
    }
    // raw dangles once a is gone, so the end is read from the global counter.
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(KocorePtr, DefaultDeleterIsTheTypesOwnDeleterWhenItHasOne) {
    static_assert(std::is_same_v<ko::Ptr<Releasable>, ko::Ptr<Releasable, Releasable::Deleter>>);
    static_assert(std::is_same_v<ko::Ptr<Counted>, ko::Ptr<Counted, ko::DefaultDeleter>>);
    // The count lives in the object and the deleter takes no space, so a handle is as small as a
    // raw pointer.
    static_assert(sizeof(ko::Ptr<Counted>) == sizeof(void*));
    { ko::Ptr<Releasable> p(new Releasable); }
    EXPECT_EQ(g_released, 1);
}

TEST_F(KocorePtr, EmptyHandlesCountNothing) {
    ko::Ptr<Counted> empty;
    ko::Ptr<Counted> copy = empty;
    copy.reset();
    empty = nullptr;
    EXPECT_FALSE(copy);
    EXPECT_EQ(g_destroyed, 0);
}

TEST_F(KocorePtr, RawAssignmentAddsNewThenReleasesOld) {
    auto* first = new Releasable;
    auto* second = new Releasable;
    // This second owner makes the expected count 2 once h also points at second.
    ko::Ptr<Releasable> keepSecond(second);
    ko::Ptr<Releasable> h(first);
    h = second;
    EXPECT_EQ(g_released, 1);  // first went
    EXPECT_EQ(second->refCount(), 2);
    // Assigning the object already held neither releases nor deletes it.
    h = second;
    EXPECT_EQ(second->refCount(), 2);
    h = h.get();
    EXPECT_EQ(second->refCount(), 2);
    ko::Ptr<Releasable>& alias = h;
    h = alias;
    EXPECT_EQ(second->refCount(), 2);
    EXPECT_EQ(g_released, 1);
}

TEST_F(KocorePtr, ConversionToInterfaceHandleSharesTheCount) {
    ko::Ptr<DerivedReleasable> concrete(new DerivedReleasable);
    ko::Ptr<Releasable, Releasable::Deleter> iface = concrete;
    EXPECT_EQ(concrete->refCount(), 2);
    EXPECT_TRUE(iface == concrete);
    // Takes the count from 2 to 1, so no deleter runs yet; the interface handle makes the last
    // drop.
    concrete.reset();
    EXPECT_EQ(g_released, 0);
    iface.reset();
    EXPECT_EQ(g_released, 1);
}

TEST_F(KocorePtr, DetachKeepsTheReference) {
    ko::Ptr<Counted> p(new Counted);
    Counted* raw = p.detach();
    EXPECT_EQ(raw->refCount(), 1);
    ko::Ptr<Counted> back;
    back = raw;                            // adds one
    EXPECT_EQ(raw->refCount(), 2);
    // The count goes from 2 to 1 here, so the reset that follows is the drop that destroys the
    // object.
    raw->releaseRef();                     // drop the detached reference by hand
    back.reset();
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(KocorePtr, SharedLiteWithOwnDeleter) {
    ko::Ptr<Lite> a(new Lite);
    ko::Ptr<Lite> b = a;
    a.reset();
    EXPECT_EQ(g_released, 0);
    b.reset();
    EXPECT_EQ(g_released, 1);
}

TEST_F(KocorePtr, CopyingAnObjectDoesNotCopyItsCount) {
    ko::Ptr<Counted> a(new Counted);
    // This copy lives on the stack with a count of 0. Putting it in a handle would end in a delete
    // of stack memory.
    Counted copy(*a);
    EXPECT_EQ(copy.refCount(), 0);
}

// Many threads copy and drop handles to one object; exactly one deleter runs, after the last drop.
TEST_F(KocorePtr, ConcurrentCopiesRunTheDeleterOnce) {
    for (int round = 0; round < 20; ++round) {
        g_released = 0;
        std::vector<std::thread> threads;
        {
            ko::Ptr<Releasable> shared(new Releasable);
            for (int t = 0; t < 8; ++t) {
                // The capture is copied before the thread starts, so each thread owns a reference
                // and shared may leave scope while they still run.
                threads.emplace_back([copy = shared]() mutable {
                    for (int i = 0; i < 1000; ++i) {
                        ko::Ptr<Releasable> local = copy;
                        ko::Ptr<Releasable> other;
                        // Builds a second owner from a bare pointer, which works because local
                        // keeps the object alive meanwhile.
                        other = local.get();
                    }
                });
            }
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(g_released, 1);
    }
}

}  // namespace
