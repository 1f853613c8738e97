#include "Common/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "handle_kinds.h"

namespace {

using namespace helpers_test;

constexpr int kThreads = 8;
constexpr int kRounds = 2000;

template <class K>
class HelpersThreadedHandles : public ::testing::Test {};

using ThreadedKinds = ::testing::Types<VertexBufferKind, TextureKind, BlendStateKind, FileBufferKind>;
TYPED_TEST_SUITE(HelpersThreadedHandles, ThreadedKinds, KindNames);

// Every thread copies and drops the handle it was given; the creator lets go while they run, so
// the last reference ends on whichever thread drops it last. The deleter runs exactly once.
TYPED_TEST(HelpersThreadedHandles, CopyAndDropOnManyThreadsRunsTheDeleterOnce) {
    using Handle = typename TypeParam::HandleType;
    for (int trial = 0; trial < 20; ++trial) {
        Events events;
        TextureCache cache;
        Handle creator(TypeParam::make(events, cache));
        std::latch start(kThreads + 1);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([own = creator, &start]() mutable {
                start.arrive_and_wait();
                for (int i = 0; i < kRounds; ++i) {
                    Handle copy = own;
                    Handle other;
                    other = copy;
                }
                own.reset();
            });
        }
        start.arrive_and_wait();
        creator.reset();
        for (std::thread& th : threads) th.join();
        EXPECT_EQ(events.finalReleases, 1);
        EXPECT_EQ(events.deletions, TypeParam::kDeletes ? 1 : 0);
    }
}

// Names on worker threads never land in another thread's text.
TEST(HelpersThreadedHResultText, NamesAndDescriptionsOnWorkerThreads) {
    struct Code {
        HRESULT hr;
        const char* name;
        const char* description;
    };
    const Code codes[] = {
        {E_INVALIDARG, "E_INVALIDARG", "The parameter is incorrect."},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY", "Not enough memory resources are available to complete this operation."},
        {D3D11_ERROR_FILE_NOT_FOUND, "D3D11_ERROR_FILE_NOT_FOUND", "The file was not found."},
        {static_cast<HRESULT>(0x8BADF00D), "Unknown", "n/a"},
    };
    std::atomic<int> failures{0};
    std::vector<const char*> buffers(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kRounds; ++i) {
                const Code& c = codes[(t + i) % 4];
                const char* name = getHResultName(c.hr);
                const std::string description = getHResultDescription(c.hr);
                if (std::string(name) != c.name || description != c.description) failures.fetch_add(1);
                buffers[t] = name;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    for (int t = 1; t < kThreads; ++t) EXPECT_NE(buffers[t], buffers[0]) << "each thread has a buffer of its own";
}

TEST(HelpersThreadedLog, MessagesFromManyThreadsAreWholeAndFormattingIsThreadSafe) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            char buffer[32];
            for (int i = 0; i < kRounds; ++i) {
                const int n = formatToBuffer(buffer, sizeof buffer, "thread %d round %d", t, i);
                if (n < 0 || std::string(buffer).size() != static_cast<std::size_t>(n)) failures.fetch_add(1);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures, 0);
}

}  // namespace
