// The slot binder: its pools from setup, the host's binds and unbinds of one item on all six
// stages, and texture binds in each load state.

#include <functional>

#include "../renderer/renderer_fixture.h"
#include "fake_driver.h"
#include "slot_fixture.h"

namespace slots_test {
namespace {

using textures_test::FakeDriver;

using RenderAPI::DX11SlotBinder;

TEST_F(SlotTest, SetupLogsThePoolsAndRefusesSizesOutOfRange) {
    DX11SlotBinder& binder = *renderer->slotBinder;
    renderer->setupSlotBinder(16, 2, 3);
    EXPECT_EQ(ko::test::countCapturedLogs(64, "commonPool: 112-128, cbPool: 12-14, samplerPool: 13-16"), 1u);
    struct Sizes {
        int common, constantBuffer, sampler;
    };
    const Sizes refused[] = {{-1, 0, 0}, {129, 0, 0}, {0, -1, 0}, {0, 15, 0}, {0, 0, -1}, {0, 0, 17}};
    for (const Sizes& s : refused) {
        SCOPED_TRACE(testing::Message() << s.common << "," << s.constantBuffer << "," << s.sampler);
        ko::test::clearCapturedLogs();
        renderer->setupSlotBinder(s.common, s.constantBuffer, s.sampler);
        EXPECT_EQ(failures("pool sizes"), 1u);
        EXPECT_EQ(binder.commonPoolFirst, 112u);
        EXPECT_EQ(binder.cbPoolFirst, 12u);
        EXPECT_EQ(binder.samplerPoolFirst, 13u);
    }
    renderer->setupSlotBinder(128, 14, 16);  // the whole range of each kind
    EXPECT_EQ(binder.commonPoolFirst, 0u);
    EXPECT_EQ(binder.cbPoolFirst, 0u);
    EXPECT_EQ(binder.samplerPoolFirst, 0u);
    takeCalls();
    renderer->resetSlots(RenderAPI::ST_ALL);  // every constant buffer reserved: none nulled
    EXPECT_EQ(takeCalls(), std::vector<std::string>{});
}

TEST_F(SlotTest, BindAndUnbindReachAllSixStages) {
    auto six = [](const std::string& kind, const std::string& args) {
        std::vector<std::string> calls;
        for (const char* stage : {"VS", "HS", "DS", "GS", "PS", "CS"}) calls.push_back(stage + kind + "(" + args + ")");
        return calls;
    };
    renderer_test::TestStructuredBuffer structured;
    structured.srv = views[1];
    structured.srv->AddRef();  // the buffer releases its view
    renderer->bindResource(120, static_cast<const RenderAPI::IStructuredBuffer*>(&structured));
    EXPECT_EQ(takeCalls(), six("SetShaderResources", "120,1:B"));
    renderer->unbindResource(120, render::RESOURCE_SHADER_RESOURCE);
    EXPECT_EQ(takeCalls(), six("SetShaderResources", "120,1:-"));
    renderer_test::TestConstantBuffer constant;  // no Direct3D buffer yet: binds null
    renderer->bindResource(13, static_cast<const RenderAPI::IConstantBuffer*>(&constant));
    EXPECT_EQ(takeCalls(), six("SetConstantBuffers", "13,1:-"));
    renderer->unbindResource(13, render::RESOURCE_CONSTANT_BUFFER);
    EXPECT_EQ(takeCalls(), six("SetConstantBuffers", "13,1:-"));
    EXPECT_EQ(failures(""), 0u);
    renderer->unbindResource(15, render::RESOURCE_SAMPLER);
    EXPECT_EQ(takeCalls(), six("SetSamplers", "15,1:-"));

    // Nulls and slots beyond a kind's slots: a message each, nothing bound.
    renderer->bindResource(1, static_cast<const RenderAPI::IStructuredBuffer*>(nullptr));
    renderer->bindResource(1, static_cast<const RenderAPI::IConstantBuffer*>(nullptr));
    renderer->bindResource(1, static_cast<const RenderAPI::ISamplerState*>(nullptr));
    renderer->bindResource(14, static_cast<const RenderAPI::IConstantBuffer*>(&constant));
    renderer->bindResource(128, static_cast<const RenderAPI::IStructuredBuffer*>(&structured));
    renderer->unbindResource(16, render::RESOURCE_SAMPLER);
    renderer->unbindResource(1, static_cast<render::RESOURCE_TYPE_ENUM>(3));
    renderer->bindResource(1, static_cast<RenderAPI::ITexture*>(nullptr));  // does nothing, quietly
    EXPECT_EQ(takeCalls(), std::vector<std::string>{});
    EXPECT_EQ(failures(""), 7u);
}

TEST_F(SlotTest, TexturesBindTheirViewOnceLoaded) {
    auto* driver = new FakeDriver({"ready.dds", "missing_texture.bmp"}, {"broken.dds"});
    manager->driverList.add(driver);
    auto ready = manager->loadTexture("ready.dds", false, RenderAPI::kDefaultLoadParam, 1, "test");
    auto failed = manager->loadTexture("broken.dds", false, RenderAPI::kDefaultLoadParam, 1, "test");
    ko::test::runPooledTasks();
    auto* readyTexture = static_cast<RenderAPI::DX11Texture*>(ready.get());
    auto* failedTexture = static_cast<RenderAPI::DX11Texture*>(failed.get());
    ASSERT_EQ(readyTexture->getState(), 3u);
    ASSERT_EQ(failedTexture->getState(), 2u);
    takeCalls();

    readyTexture->used = 0;
    renderer->bindResource(100, ready.get());
    auto calls = d3d11::test::callLog(context());
    ASSERT_EQ(calls.size(), 6u);
    for (const auto& call : calls) EXPECT_EQ(call.objects, std::vector<const void*>{readyTexture->srv});
    EXPECT_EQ(readyTexture->boundSlot, 100);
    EXPECT_EQ(readyTexture->used.load(), 1u);
    takeCalls();

    // A failed load binds the view it has: the fallback image's, here C (the texture releases it).
    ASSERT_EQ(failedTexture->srv, nullptr);
    failedTexture->srv = views[2];
    views[2]->AddRef();
    renderer->bindResource(101, failed.get());
    EXPECT_EQ(takeCalls()[0], "VSSetShaderResources(101,1:C)");

    // A resolve copy's view is bound in place of the texture's own.
    readyTexture->bindSrv = views[3];
    renderer->bindResource(102, ready.get());
    readyTexture->bindSrv = nullptr;
    EXPECT_EQ(takeCalls()[4], "PSSetShaderResources(102,1:D)");
    EXPECT_EQ(readyTexture->boundSlot, 102);

    // Still queued (the placeholder): the bind waits for the load (here the wait runs the queued
    // task) and binds the loaded view.
    auto queued = manager->loadTexture("missing_texture.bmp", false, RenderAPI::kDefaultLoadParam, 1, "test");
    auto* queuedTexture = static_cast<RenderAPI::DX11Texture*>(queued.get());
    ASSERT_EQ(queuedTexture->getState(), 0u);
    takeCalls();
    renderer->bindResource(103, queued.get());
    EXPECT_EQ(queuedTexture->getState(), 3u);
    calls = d3d11::test::callLog(context());
    ASSERT_EQ(calls.size(), 6u);
    ASSERT_NE(queuedTexture->srv, nullptr);
    EXPECT_EQ(calls[5].objects, std::vector<const void*>{queuedTexture->srv});

    // Evicted (ready, its resource dropped): the bind's touch restores it, and the restored view
    // is bound.
    ASSERT_TRUE(readyTexture->getInternal()->evict());
    readyTexture->uncountMemory();
    readyTexture->memoryBytes = 0;
    readyTexture->releaseViews();
    takeCalls();
    renderer->bindResource(104, ready.get());
    ASSERT_NE(readyTexture->srv, nullptr) << "restored by the bind";
    calls = d3d11::test::callLog(context());
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].objects, std::vector<const void*>{readyTexture->srv});
    EXPECT_EQ(failures(""), 0u);
}

// A texture's boundSlot names a slot that still holds it: whatever takes the slot later (another
// texture, a structured buffer's view, an unbind) leaves it at -1, so that a reload rebinds only
// where the texture still is. Destroyed textures leave the binder's record (AddressSanitizer).
TEST_F(SlotTest, BoundSlotFollowsWhatHoldsTheSlot) {
    auto* driver = new FakeDriver({"a.dds", "b.dds", "c.dds"});
    manager->driverList.add(driver);
    auto a = manager->loadTexture("a.dds", true, RenderAPI::kDefaultLoadParam, 1, "test");
    auto b = manager->loadTexture("b.dds", true, RenderAPI::kDefaultLoadParam, 1, "test");
    auto* texA = static_cast<RenderAPI::DX11Texture*>(a.get());
    auto* texB = static_cast<RenderAPI::DX11Texture*>(b.get());
    renderer_test::TestStructuredBuffer structured;
    structured.srv = views[1];
    structured.srv->AddRef();

    struct Step {
        const char* what;
        std::function<void()> run;
        std::int32_t slotA, slotB;
    };
    const Step steps[] = {
        {"A at 100", [&] { renderer->bindResource(100, a.get()); }, 100, -1},
        {"B takes 100 from A", [&] { renderer->bindResource(100, b.get()); }, -1, 100},
        {"A at 101", [&] { renderer->bindResource(101, a.get()); }, 101, 100},
        {"A again at 101", [&] { renderer->bindResource(101, a.get()); }, 101, 100},
        {"A moves to 102; 101 is no longer its own", [&] { renderer->bindResource(102, a.get()); }, 102, 100},
        {"B at 101 leaves A at 102", [&] { renderer->bindResource(101, b.get()); }, 102, 101},
        {"a structured buffer takes 101",
         [&] { renderer->bindResource(101, static_cast<const RenderAPI::IStructuredBuffer*>(&structured)); }, 102,
         -1},
        {"an unbind of 102", [&] { renderer->unbindResource(102, render::RESOURCE_SHADER_RESOURCE); }, -1, -1},
        {"a refused slot changes nothing", [&] { renderer->bindResource(128, a.get()); }, -1, -1},
        {"B at 100 again", [&] { renderer->bindResource(100, b.get()); }, -1, 100},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        EXPECT_EQ(texA->boundSlot, step.slotA);
        EXPECT_EQ(texB->boundSlot, step.slotB);
    }

    // A, once displaced, reloads without touching the slot B holds; B unbinds and rebinds its own.
    renderer->bindResource(103, a.get());
    renderer->bindResource(103, b.get());
    driver->setStamp("2");
    takeCalls();
    a->reload();
    EXPECT_EQ(takeCalls(), std::vector<std::string>{});
    b->reload();
    const auto calls = takeCalls();
    ASSERT_EQ(calls.size(), 12u);
    EXPECT_EQ(calls[0], "VSSetShaderResources(103,1:-)");
    EXPECT_EQ(calls[6].substr(0, 24), "VSSetShaderResources(103");
    EXPECT_EQ(texB->boundSlot, 103);

    // B goes while it holds 103; C binding there afterwards must not reach it.
    b.reset();
    manager->collectGarbage();  // a released texture ends at the next collection
    auto c = manager->loadTexture("c.dds", true, RenderAPI::kDefaultLoadParam, 1, "test");
    renderer->bindResource(103, c.get());
    EXPECT_EQ(static_cast<RenderAPI::DX11Texture*>(c.get())->boundSlot, 103);
    EXPECT_EQ(failures(""), 1u);  // the refused slot 128
}

}  // namespace
}  // namespace slots_test
