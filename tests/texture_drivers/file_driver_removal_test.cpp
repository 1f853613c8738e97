// Device removal while pooled file loads run: the removal check writes its report and ends the
// process with exit code 1, and no load still running on a worker touches memory that the
// process's exit destroys (under ASan such a touch is reported and ends the child with another
// code).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "Frame/TdrCommands.h"
#include "driver_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

using namespace RenderAPI;

namespace {

class RemovalWithPooledLoads : public drivers_test::DriverFixture {
protected:
    bool deterministicTasks() const override { return false; }
};

TEST_F(RemovalWithPooledLoads, ExitsWithOneAndNoWorkerTouchesFreedMemory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test_files::DeathTestWriteDir dir;
    constexpr int kLoads = 12;
    const std::vector<std::uint8_t> png = drivers_test::pngOfSize(2048, 2048, 3);
    for (int i = 0; i < kLoads; ++i) writeFile("textures/big" + std::to_string(i) + ".png", png);
    EXPECT_EXIT(
        {
#if defined(__SANITIZE_ADDRESS__)
            // A sanitizer report must not pass for the removal's own exit code.
            __sanitizer_set_death_callback([] { _exit(66); });
#endif
            ko::test::setLogCapture(false);
            dir.use();
            std::vector<TexturePtr> textures;
            for (int i = 0; i < kLoads; ++i) {
                const std::string name = "big" + std::to_string(i) + ".png";
                textures.push_back(manager->loadTexture(name.c_str(), false, kDefaultLoadParam, 1, "drivers_test"));
            }
            HANDLE removed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
            TdrTimestampsBuffer ring;
            checkDeviceRemoved(ring, removed);
            std::fprintf(stderr, "the removal check returned\n");
            std::exit(5);
        },
        ::testing::ExitedWithCode(1), "TDR!!! queue size:0");
}

}  // namespace
