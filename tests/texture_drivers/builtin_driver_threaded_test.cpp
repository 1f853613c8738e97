// The built-in colour and cursor drivers on several threads at once: a thread that sees a texture
// ready finds its resource, view and description in place.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <win32/test_control.h>

#include "TextureDrivers/DX11CursorTextureDriver.h"
#include "TextureDrivers/DX11DummyTextureDriver.h"
#include "builtin_fixture.h"

using namespace RenderAPI;

namespace {

class BuiltInThreads : public drivers_test::DriverTargetFixture {
protected:
    bool deterministicTasks() const override { return false; }
};

TEST_F(BuiltInThreads, AReadyTextureIsSeenWithItsResourceAndView) {
    DX11DummyTextureDriver dummy;
    DX11CursorTextureDriver cursors;
    dummy.init(renderer);
    cursors.init(renderer);
    ITextureDriver* drivers[] = {&dummy, &cursors};
    const char* names[] = {"DummyWhiteILSTexture", "cursor NULL 32512"};
    for (int round = 0; round < 40; ++round) {
        const int which = round % 2;
        TexturePtr t = makeTarget(names[which], true);
        DX11Texture* texture = dx(t);
        std::thread loader([&] { EXPECT_TRUE(drivers[which]->load(texture, names[which], TextureLoadParams{})); });
        // The reader polls as a binding would: the state first, then what the load published.
        while (texture->getState() != TEXTURE_STATE_READY) std::this_thread::yield();
        EXPECT_NE(texture->getNativeView(), nullptr) << names[which];
        EXPECT_NE(texture->getNativeResource(), nullptr) << names[which];
        EXPECT_NE(texture->getDesc().width, 0u) << names[which];
        loader.join();
    }
}

TEST_F(BuiltInThreads, ConcurrentLoadsOfBothDriversAllFinish) {
    DX11DummyTextureDriver dummy;
    DX11CursorTextureDriver cursors;
    dummy.init(renderer);
    cursors.init(renderer);
    constexpr int kThreads = 6;
    constexpr int kLoads = 20;
    std::vector<TexturePtr> targets;
    for (int i = 0; i < kThreads * kLoads; ++i) targets.push_back(makeTarget("t", true));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
        threads.emplace_back([&, k] {
            for (int i = 0; i < kLoads; ++i) {
                DX11Texture* texture = dx(targets[std::size_t(k * kLoads + i)]);
                const bool ok = (i % 2) ? cursors.load(texture, "cursor NULL 32514", TextureLoadParams{})
                                        : dummy.load(texture, "black.png", TextureLoadParams{});
                if (ok && texture->getState() == TEXTURE_STATE_READY) ready.fetch_add(1);
                EXPECT_TRUE(dummy.exists("empty") && cursors.exists("cursor NULL 1"));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(ready.load(), kThreads * kLoads);
    targets.clear();
    EXPECT_EQ(win32::test::liveObjects().deviceContexts, 0u);
    EXPECT_EQ(win32::test::liveObjects().bitmaps, 0u);
}

}  // namespace
