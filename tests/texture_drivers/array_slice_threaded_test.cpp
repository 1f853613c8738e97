// Pooled texture-array loads and asynchronous slice loads on the pool's worker threads: many at
// once, and the manager ending while they are under way.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "slice_fixture.h"

using namespace RenderAPI;
using drivers_test::ddsImage;
using drivers_test::pngOfSize;
using drivers_test::recordSliceCall;
using drivers_test::SliceCalls;

namespace {

class PooledArrays : public drivers_test::SliceFixture {
protected:
    bool deterministicTasks() const override { return false; }
    // Pumps the main thread until `done` or a generous time has passed.
    template <class Done>
    bool pumpUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            ko::test::pumpMainThread();
            std::this_thread::yield();
        }
        return true;
    }
};

TEST_F(PooledArrays, ManyArraysLoadAtOnceOnTheWorkers) {
    for (int i = 0; i < 8; ++i) writeSlice("s" + std::to_string(i) + ".dds", ddsImage(8, 8, 4, std::uint8_t(i)));
    std::vector<TexturePtr> arrays;
    for (int list = 0; list < 12; ++list) {
        std::string chunk = "array = {";
        for (int k = 0; k < 4; ++k) chunk += " 's" + std::to_string((list + k) % 8) + ".dds',";
        chunk += " }";
        const std::string name = "list" + std::to_string(list) + ".lua";
        writeList(name, chunk);
        arrays.push_back(manager->loadTextureArray(name.c_str(), false, "threads"));
        // The same list again while its load may still run: the same texture.
        EXPECT_EQ(manager->loadTextureArray(name.c_str(), false, "threads").get(), arrays.back().get());
    }
    for (const TexturePtr& t : arrays) {
        ASSERT_TRUE(t);
        dx(t)->waitLoaded();
        EXPECT_EQ(t->getState(), TEXTURE_STATE_READY);
        EXPECT_EQ(t->getDesc().depth, 4u);
        EXPECT_EQ(t->getDesc().mipLevels, 4u);
    }
    EXPECT_EQ(subresource(dx(arrays[3]), 4), filled(256, 4)) << "slice 1 of list 3 is s4.dds";
}

TEST_F(PooledArrays, TheManagerWaitsForArrayLoadsStillRunning) {
    for (int i = 0; i < 4; ++i) writeSlice("s" + std::to_string(i) + ".png", pngOfSize(64, 64, std::uint8_t(i)));
    std::vector<ko::basic_string<char>> names = {"s0.png", "s1.png", "s2.png", "s3.png"};
    for (int i = 0; i < 6; ++i) {
        names.push_back(names[std::size_t(i)]);
        manager->createTextureArray(names, "growing", false, "threads");  // released at once: cached
    }
    deleteManager();  // waits for every load, then collects what nobody holds
}

TEST_F(PooledArrays, SliceLoadsInFlightWhenTheManagerEndsCallBackOnceEach) {
    writeSlice("s.png", pngOfSize(256, 256));
    writeSlice("bad.png", {9, 9, 9});
    TexturePtr array = makeArray(16, 9);
    TexturePtr plain = makeArray(1, 9, TEXTURE_TYPE_2D);
    constexpr int kLoads = 24;
    std::vector<SliceCalls> calls(kLoads);
    for (int i = 0; i < kLoads; ++i) {
        switch (i % 3) {
            case 0: array->loadSliceAsync("s.png", i % 16, &recordSliceCall, &calls[std::size_t(i)]); break;
            case 1: array->loadSliceAsync("bad.png", i % 16, &recordSliceCall, &calls[std::size_t(i)]); break;
            default: plain->loadSliceAsync("s.png", 0, &recordSliceCall, &calls[std::size_t(i)]); break;
        }
    }
    // Some workers are still decoding, some uploads and failures wait for the main thread.
    deleteManager();
    ASSERT_TRUE(pumpUntil([&] {
        for (const SliceCalls& c : calls)
            if (c.count.load() == 0) return false;
        return true;
    }));
    ko::test::drainPool();
    ko::test::pumpMainThread();
    for (int i = 0; i < kLoads; ++i) {
        EXPECT_EQ(calls[std::size_t(i)].count.load(), 1) << i;
        EXPECT_EQ(calls[std::size_t(i)].offMainThread.load(), 0) << i;
        if (i % 3 != 0) {
            EXPECT_EQ(calls[std::size_t(i)].succeeded.load(), 0) << i;
        }
    }
}

}  // namespace
