// Pooled loads of many files at once on the task pool's workers: every texture ends ready with
// its own image, and the request pool, the file system, the decoders and the device are used
// from several threads together.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "TextureDrivers/TextureDriversCommon.h"
#include "driver_fixture.h"

using namespace RenderAPI;

namespace {

class PooledLoads : public drivers_test::DriverFixture {
protected:
    bool deterministicTasks() const override { return false; }
};

TEST_F(PooledLoads, ThirtyTwoFilesLoadTogether) {
    constexpr int kFiles = 32;
    const char* fixtures[] = {"bc1.dds", "rgba.png", "rgb.jpg", "rgb24.bmp", "rgba32_rle.tga", "cube.dds", "npot.png", "bc5.dds"};
    for (int i = 0; i < kFiles; ++i) {
        const std::string fixture = fixtures[i % 8];
        copyFixture(fixture, "textures/f" + std::to_string(i) + "_" + fixture);
    }
    std::vector<TexturePtr> textures;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i) + "_" + fixtures[i % 8];
        textures.push_back(manager->loadTexture(name.c_str(), false, kDefaultLoadParam, 1, "drivers_test"));
        ASSERT_TRUE(textures.back());
    }
    for (int i = 0; i < kFiles; ++i) {
        dx(textures[i])->waitLoaded();
        EXPECT_EQ(textures[i]->getState(), TEXTURE_STATE_READY) << i;
        EXPECT_NE(dx(textures[i])->srv, nullptr) << i;
        EXPECT_EQ(dx(textures[i])->desc.name, "/textures/f" + std::to_string(i) + "_" + fixtures[i % 8]);
    }
    // A worker publishes the texture's state first and gives its request back to the pool right
    // after, so the last requests may still be on their way back when the waits return.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (textureLoadRequestPool().liveBlocks() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(textureLoadRequestPool().liveBlocks(), 0u) << "every request went back to its pool";
}

}  // namespace
