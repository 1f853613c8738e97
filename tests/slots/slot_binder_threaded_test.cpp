// A texture bound while a pool worker is reading it (state 1): the bind waits for the load and
// then binds the loaded view (AddressSanitizer and ThreadSanitizer runs).

#include <chrono>
#include <thread>

#include "fake_driver.h"
#include "slot_fixture.h"

namespace slots_test {
namespace {

using textures_test::FakeDriver;

class SlotThreadedTest : public SlotTest {
protected:
    bool deterministicTasks() const override { return false; }
};

TEST_F(SlotThreadedTest, BindWaitsForALoadFinishingOnAWorker) {
    auto* driver = new FakeDriver({"slow.dds"});
    driver->open = false;  // the load waits at this gate on a worker
    manager->driverList.add(driver);
    auto texture = manager->loadTexture("slow.dds", false, RenderAPI::kDefaultLoadParam, 1, "test");
    auto* raw = static_cast<RenderAPI::DX11Texture*>(texture.get());
    // The worker is reading it (state 1) once its file implementation is installed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (raw->getState() != 1u && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_EQ(raw->getState(), 1u);
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        driver->open = true;
    });
    renderer->bindResource(5, texture.get());
    opener.join();
    ASSERT_EQ(raw->getState(), 3u);
    const auto calls = d3d11::test::callLog(context());
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_NE(raw->srv, nullptr);
    for (const auto& call : calls) EXPECT_EQ(call.objects, std::vector<const void*>{raw->srv});
}

}  // namespace
}  // namespace slots_test
