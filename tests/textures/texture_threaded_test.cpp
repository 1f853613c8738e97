// Texture loads on the task pool's workers against readers on the rendering thread: the
// implementation is exchanged before the old one is destroyed, and a collection never deletes a
// texture a load still works on (ASan and TSan runs).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Textures/TextureLoadSignal.h"
#include "ko/test_control.h"
#include "fake_driver.h"
#include "texture_fixture.h"

namespace textures_test {
namespace {

using RenderAPI::DX11Texture;

// Runs the loads on real worker threads, so the tests wait by state, by waitLoaded or by draining
// the pool instead of running tasks themselves.
class TextureThreadedTest : public RendererFixture {
protected:
    bool deterministicTasks() const override { return false; }
};

TEST_F(TextureThreadedTest, LoadsRaceReadersWithoutUseAfterFree) {
    auto* driver = new FakeDriver();
    // The names are filled in before the driver is registered, so no worker reads the set while it
    // changes.
    for (int i = 0; i < 64; ++i) driver->names.insert("t" + std::to_string(i) + ".dds");
    // The fallback image. Without it the absent names would have no view to show at the end.
    driver->names.insert("missing_texture.bmp");
    manager->driverList.add(driver);
    std::vector<RenderAPI::TexturePtr> textures;
    for (int i = 0; i < 64; ++i) {
        // Every eighth name, from absent7.dds to absent63.dds, is unknown to the driver: 8 of the
        // 64 end on the fallback.
        const std::string name = (i % 8 == 7 ? "absent" : "t") + std::to_string(i) + ".dds";
        textures.push_back(manager->loadTexture(name.c_str(), false, RenderAPI::kDefaultLoadParam, 1, "test"));
    }
    // Read every texture as the rendering thread does while the workers load them.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool allDone = false;
    // The time limit turns a load that never ends into a failed assertion instead of a hang.
    while (!allDone && std::chrono::steady_clock::now() < until) {
        allDone = true;
        for (auto& t : textures) {
            const std::uint32_t state = t->getState();
            (void)t->getDesc().width;
            (void)t->getNativeView();
            (void)t->getSize();
            // States 2 (fallback shown) and 3 (own image) are both final, so only a lower state
            // asks for another round.
            if (state < 2) allDone = false;
        }
    }
    ASSERT_TRUE(allDone);
    for (std::size_t i = 0; i < textures.size(); ++i) {
        EXPECT_EQ(i % 8 == 7 ? 2u : 3u, textures[i]->getState()) << i;
        EXPECT_NE(nullptr, textures[i]->getNativeView()) << i;
    }
}

// A wait for a load that a worker holds up blocks: over 200 ms it wakes a few times (its
// condition's timeout) instead of spinning, and it returns once the load ends.
TEST_F(TextureThreadedTest, WaitForABackgroundLoadBlocks) {
    auto* driver = new FakeDriver({"slow.dds"});
    driver->open = false;
    manager->driverList.add(driver);
    auto texture = manager->loadTexture("slow.dds", false, RenderAPI::kDefaultLoadParam, 1, "test");
    auto* loading = static_cast<DX11Texture*>(texture.get());
    const std::uint64_t blockedBefore = RenderAPI::TextureLoadSignal::blockedWaits();
    const std::uint64_t wakeupsBefore = RenderAPI::TextureLoadSignal::wakeups();
    const std::uint64_t notifiedBefore = RenderAPI::TextureLoadSignal::notifications();
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        loading->waitLoaded();
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(returned.load()) << "the load is held up";
    EXPECT_GE(RenderAPI::TextureLoadSignal::blockedWaits() - blockedBefore, 1u);
    const std::uint64_t wakeups = RenderAPI::TextureLoadSignal::wakeups() - wakeupsBefore;
    EXPECT_LE(wakeups, 60u) << "a spinning wait looks again thousands of times";
    driver->open = true;
    waiter.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(3u, texture->getState());
    // The load's end woke the waiter (it did not wait out its condition's timeout).
    EXPECT_GE(RenderAPI::TextureLoadSignal::notifications() - notifiedBefore, 1u);
}

// Loads that nobody waits for end without waking anybody: the condition is touched only while a
// waiter blocks on it.
TEST_F(TextureThreadedTest, LoadsNobodyWaitsForNotifyNobody) {
    auto* driver = new FakeDriver();
    for (int i = 0; i < 16; ++i) driver->names.insert("q" + std::to_string(i) + ".dds");
    manager->driverList.add(driver);
    const std::uint64_t notifiedBefore = RenderAPI::TextureLoadSignal::notifications();
    std::vector<RenderAPI::TexturePtr> textures;
    for (int i = 0; i < 16; ++i)
        textures.push_back(manager->loadTexture(("q" + std::to_string(i) + ".dds").c_str(), false,
                                                RenderAPI::kDefaultLoadParam, 1, "test"));
    ko::test::drainPool();
    for (auto& t : textures) EXPECT_EQ(3u, t->getState());
    EXPECT_EQ(RenderAPI::TextureLoadSignal::notifications(), notifiedBefore);
}

// The host's copy, clone, copyTo and lock against textures in every load state while the workers
// load them: none of them reads the name or the description a load is writing (TSan run), and
// each refuses a texture that is not ready.
TEST_F(TextureThreadedTest, HostCallsOnLoadingTexturesReadNothingTheLoadWrites) {
    auto* driver = new FakeDriver();
    driver->renames = true;
    driver->open = false;
    for (int i = 0; i < 16; ++i) driver->names.insert("l" + std::to_string(i) + ".dds");
    driver->failing.insert("broken.dds");
    manager->driverList.add(driver);
    auto target = manager->createTexture(
        RenderAPI::TextureDesc("copy.target", 4, 4, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0, render::MSAA_NONE), "test");
    ASSERT_TRUE(target);
    std::vector<RenderAPI::TexturePtr> textures;
    for (int i = 0; i < 16; ++i) {
        textures.push_back(manager->loadTexture(("l" + std::to_string(i) + ".dds").c_str(), false,
                                                RenderAPI::kDefaultLoadParam, 1, "test"));
    }
    textures.push_back(manager->loadTexture("broken.dds", false, RenderAPI::kDefaultLoadParam, 1, "test"));
    textures.push_back(manager->loadTexture("absent.dds", false, RenderAPI::kDefaultLoadParam, 1, "test"));
    const osg::Vec4i none(0, 0, 0, 0);
    // With the gate closed no load can end: every call on a texture that is not ready is refused.
    auto callEverything = [&](bool gated) {
        for (auto& t : textures) {
            const bool ready = t->getState() == 3;
            const bool copied = renderer->copyTexture(t.get(), 0, nullptr, target.get(), 0, nullptr);
            RenderAPI::TexturePtr copy = t->clone("test");
            const bool copiedTo = t->copyTo(target.get(), none, none);
            if (gated && !ready) {
                EXPECT_FALSE(copied);
                EXPECT_FALSE(copy);
                EXPECT_FALSE(copiedTo);
            }
            void* data = nullptr;
            std::uint32_t pitch = 0;
            EXPECT_FALSE(t->lock(&data, nullptr, 0, 0, &pitch, nullptr)) << "a file texture is never locked";
        }
    };
    callEverything(true);  // placeholders and gated loads
    driver->open = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool allDone = false;
    while (!allDone && std::chrono::steady_clock::now() < until) {
        callEverything(false);
        allDone = true;
        for (auto& t : textures) allDone = allDone && t->getState() >= 2;
    }
    ASSERT_TRUE(allDone);
    callEverything(true);  // every texture ready or failed
    EXPECT_EQ(textures[0]->getState(), 3u);
    EXPECT_EQ(static_cast<DX11Texture*>(textures[0].get())->messageName(), "/files/l0.dds");
    EXPECT_GT(ko::test::countCapturedLogs(8, "still loading"), 0u);
    manager->collectGarbage();
}

TEST_F(TextureThreadedTest, CollectionLeavesALoadingTextureAlone) {
    auto* driver = new FakeDriver({"slow.dds"});
    // The gate is closed before the driver is registered, so the load can't finish before the
    // first collection.
    driver->open = false;
    manager->driverList.add(driver);
    auto texture = manager->loadTexture("slow.dds", false, RenderAPI::kDefaultLoadParam, 1, "test");
    DX11Texture* raw = static_cast<DX11Texture*>(texture.get());
    texture.reset();  // cached at count 0 while the load waits at the gate
    manager->collectGarbage();
    EXPECT_EQ(1u, manager->registry.textures.size()) << "a loading texture is not collected";
    driver->open = true;
    // The plain pointer is still valid because the collection above had to skip the texture.
    raw->waitLoaded();
    // Draining lets the task itself end too, so that nothing works on the texture when it is
    // collected.
    ko::test::drainPool();
    manager->collectGarbage();
    EXPECT_EQ(0u, manager->registry.textures.size());
}

TEST_F(TextureThreadedTest, WalksSeeAWholeListWhileDriversRegister) {
    const std::size_t builtIn = manager->driverList.size();
    auto* driver = new FakeDriver();
    for (int i = 0; i < 200; ++i) driver->names.insert("n" + std::to_string(i) + ".dds");
    manager->driverList.add(driver);
    std::vector<RenderAPI::TexturePtr> textures;
    for (int i = 0; i < 200; ++i) {
        textures.push_back(manager->loadTexture(("n" + std::to_string(i) + ".dds").c_str(), false,
                                                RenderAPI::kDefaultLoadParam, 1, "test"));
        if (i % 10 == 0) manager->driverList.add(new FakeDriver({"other.dds"}));
    }
    for (auto& t : textures) t->getDesc();
    ko::test::drainPool();
    for (auto& t : textures) EXPECT_EQ(3u, t->getState());
    EXPECT_EQ(builtIn + 21u, manager->driverList.size());
}

TEST_F(TextureThreadedTest, TwoThreadsLoadingOneNameRegisterOneTexture) {
    auto* driver = new FakeDriver();
    for (int i = 0; i < 50; ++i) driver->names.insert("shared" + std::to_string(i) + ".dds");
    manager->driverList.add(driver);
    // Both vectors have their full size before the thread starts, and each thread writes to its
    // own.
    std::vector<RenderAPI::TexturePtr> mine(50), theirs(50);
    std::thread other([&] {
        for (int i = 0; i < 50; ++i) {
            // With i % 2 here and i % 3 on the main thread, all four pairings of immediate and
            // background requests occur: i = 0 is immediate on both, 1 on neither, 2 here only, 3
            // there only.
            theirs[i] = manager->loadTexture(("shared" + std::to_string(i) + ".dds").c_str(), i % 2 == 0,
                                             RenderAPI::kDefaultLoadParam, 1, "other");
        }
    });
    for (int i = 0; i < 50; ++i) {
        mine[i] = manager->loadTexture(("shared" + std::to_string(i) + ".dds").c_str(), i % 3 == 0,
                                       RenderAPI::kDefaultLoadParam, 1, "main");
    }
    other.join();
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(mine[i].get(), theirs[i].get()) << i;
        // Joining the thread ends its requests, not the background loads they queued.
        static_cast<DX11Texture*>(mine[i].get())->waitLoaded();
    }
    ko::test::drainPool();
    EXPECT_EQ(50, driver->loads.load()) << "one load per name";
    EXPECT_EQ(50u, manager->registry.textures.size());
}

}  // namespace
}  // namespace textures_test
