// The video-memory watch on the rendering thread while texture loads and restores run on the
// task pool's workers: evictions, binds that restore, end-of-frame stamps and new loads
// interleave (ASan and TSan runs). Every bound texture comes back with its view and its bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Slots/DX11SlotBinder.h"
#include "fake_driver.h"
#include "texture_fixture.h"

namespace textures_test {
namespace {

using RenderAPI::DX11Texture;
using RenderAPI::DX11TextureManager;
using RenderAPI::kDefaultLoadParam;
using RenderAPI::TexturePtr;

class MemoryWatchThreadedTest : public RendererFixture {
protected:
    bool deterministicTasks() const override { return false; }
};

TEST_F(MemoryWatchThreadedTest, EvictionAndRestoreWithLoadsRunning) {
    DX11TextureManager::skipNextMemoryTick = false;
    renderer->slotBinder = new RenderAPI::DX11SlotBinder(device(), context());
    auto* driver = new FakeDriver({RenderAPI::TextureDriverList::kMissingTextureName});
    constexpr int kTextures = 48;
    for (int i = 0; i < kTextures; ++i) {
        const std::string name = "t" + std::to_string(i) + ".dds";
        driver->names.insert(name);
        driver->bytesByName[name] = 100000000;  // five make one pass
    }
    manager->driverList.add(driver);
    // Too little headroom throughout: every other tick is a pass.
    videomemory::test::setBudget(1000);
    videomemory::test::setUsage(1000);

    std::vector<TexturePtr> textures;
    const std::int64_t baseBytes = statistic(render::TEXTURES_MEMORY);
    for (std::uint32_t frame = 1; frame <= 240; ++frame) {
        // New loads keep arriving on the workers while earlier ones are evicted and restored.
        if (textures.size() < kTextures && frame % 4 == 1) {
            for (int k = 0; k < 4 && textures.size() < kTextures; ++k) {
                const std::string name = "t" + std::to_string(textures.size()) + ".dds";
                textures.push_back(manager->loadTexture(name.c_str(), false, kDefaultLoadParam, 1, "test"));
            }
        }
        // Bind a few: a bind waits for the load, or restores an evicted texture and waits.
        for (std::size_t k = 0; k < 3 && !textures.empty(); ++k) {
            auto* texture = static_cast<DX11Texture*>(textures[(frame * 7 + k * 13) % textures.size()].get());
            renderer->slotBinder->bindTexture(static_cast<std::uint32_t>(k), texture);
            EXPECT_NE(nullptr, texture->getNativeView()) << texture->desc.name;
        }
        manager->onEndFrame(frame);
        manager->onMemoryTimer();
    }
    for (std::uint32_t k = 0; k < 3; ++k) renderer->slotBinder->unbindShaderResource(k);

    // Every texture bound once more comes back whole.
    std::int64_t resident = 0;
    for (auto& handle : textures) {
        auto* texture = static_cast<DX11Texture*>(handle.get());
        renderer->slotBinder->bindTexture(0, texture);
        EXPECT_EQ(3u, texture->getState());
        EXPECT_NE(nullptr, texture->getNativeView()) << texture->desc.name;
        EXPECT_EQ(100000000u, texture->memoryBytes.load());
        resident += static_cast<std::int64_t>(texture->memoryBytes.load());
    }
    renderer->slotBinder->unbindShaderResource(0);
    EXPECT_EQ(baseBytes + resident, statistic(render::TEXTURES_MEMORY));
    EXPECT_GT(driver->loads.load(), kTextures + 1) << "textures were evicted and restored";
    ko::test::drainPool();
    textures.clear();
    DX11TextureManager::skipNextMemoryTick = false;
}

}  // namespace
}  // namespace textures_test
