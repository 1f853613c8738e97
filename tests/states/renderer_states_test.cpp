// The renderer's state operations on a started renderer: the forwarders hand out the cache's
// shared objects with the references the cache gave, the setters bind those objects' Direct3D
// states, and shutdown clears and frees the cache.

#include <cstdint>

#include <windows.h>

#include <win32/test_control.h>

#include "../renderer/renderer_fixture.h"
#include "ko/lua_config.h"
#include "state_fixture.h"

namespace {

// A renderer from the entry point (shut down after the test) with a window to start on.
class RendererStates : public renderer_test::RendererTest {
protected:
    void SetUp() override {
        d3d11::test::resetAll();
        win32::test::setSleepScale(0);  // the timestamp warm-up
        window = win32::test::createWindow(320, 240);
        ASSERT_NE(window, nullptr);
        RendererTest::SetUp();
    }
    void TearDown() override {
        RendererTest::TearDown();
        EXPECT_TRUE(d3d11::test::liveObjects().empty()) << d3d11::test::liveObjectReport();
        win32::test::destroyWindow(window);
        win32::test::setSleepScale(1);
        d3d11::test::resetAll();
    }
    void start() {
        Lua::Config config;
        ASSERT_TRUE(renderer->init(config, reinterpret_cast<std::uintptr_t>(window), 320, 240, false, 0, 1,
                                   static_cast<render::FMT_ENUM>(75), render::MSAA_NONE, nullptr));
        ASSERT_NE(renderer->stateCache, nullptr);
    }

    HWND window = nullptr;
};

TEST_F(RendererStates, BeforeInitThereIsNoStateCache) {
    RenderAPI::IRenderAPI* api = renderer;
    EXPECT_FALSE(api->createBlendState(RenderAPI::BlendStateDesc()));
    EXPECT_FALSE(api->createDepthStencilState(RenderAPI::DepthStencilStateDesc()));
    EXPECT_FALSE(api->createSamplerState(RenderAPI::SamplerStateDesc()));
    EXPECT_FALSE(api->createRasterizerState(RenderAPI::RasterizerStateDesc()));
    EXPECT_EQ(failures("called without a state cache"), 4u);
}

// Identical descriptions through the host interface: one object, the host holding exactly the
// references the cache gave (one per request).
TEST_F(RendererStates, ForwardersShareTheCachesObjects) {
    start();
    RenderAPI::IRenderAPI* api = renderer;
    RenderAPI::SamplerStateDesc samplerDesc;
    samplerDesc.filter = 3;
    RenderAPI::SamplerStatePtr first = api->createSamplerState(samplerDesc);
    RenderAPI::SamplerStatePtr second = api->createSamplerState(samplerDesc);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first->refCount(), 2);
    EXPECT_EQ(renderer->stateCache->samplerStates.size(), 1u);
    EXPECT_EQ(first->getDesc().filter, 3u);

    RenderAPI::RasterizerStatePtr rasterizer = api->createRasterizerState(RenderAPI::RasterizerStateDesc());
    ASSERT_TRUE(rasterizer);
    EXPECT_EQ(rasterizer->refCount(), 1);
    RenderAPI::RasterizerStateDesc refused;
    refused.cullMode = 0;
    EXPECT_FALSE(api->createRasterizerState(refused));
    EXPECT_EQ(failures("failed to create rasterizer state. Reason: E_INVALIDARG"), 1u);

    first.reset();
    second.reset();
    EXPECT_TRUE(renderer->stateCache->samplerStates.empty());
}

// The setters bind the Direct3D states of the objects the cache made.
TEST_F(RendererStates, SettersBindTheCachesObjects) {
    start();
    RenderAPI::DepthStencilStateDesc depthDesc;
    depthDesc.depthFunc = 4;
    RenderAPI::DepthStencilStatePtr depth = renderer->createDepthStencilState(depthDesc);
    RenderAPI::BlendStateDesc blendDesc;
    blendDesc.renderTarget[0].blendEnable = 1;
    RenderAPI::BlendStatePtr blend = renderer->createBlendState(blendDesc);
    ASSERT_TRUE(depth && blend);

    renderer->setDepthStencilState(depth.get(), 3);
    const float factor[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    renderer->setBlendState(blend.get(), factor, 0x0Fu);
    const d3d11::test::PipelineSnapshot bound = d3d11::test::currentPipeline(renderer->context);
    EXPECT_EQ(bound.depthStencilState,
              static_cast<const void*>(static_cast<RenderAPI::DX11DepthStencilState*>(depth.get())->state));
    EXPECT_EQ(bound.stencilRef, 3u);
    EXPECT_EQ(bound.blendState, static_cast<const void*>(static_cast<RenderAPI::DX11BlendState*>(blend.get())->state));
    EXPECT_EQ(bound.sampleMask, 0x0Fu);
    EXPECT_EQ(depth->refCount(), 1) << "binding takes no reference of the state object";
}

// shutdown clears and frees the cache. A state the host failed to release is logged, no longer
// reaches the freed cache, and can still be released afterwards.
TEST_F(RendererStates, ShutdownClearsTheCacheAndLetsLateStatesGo) {
    start();
    RenderAPI::BlendStatePtr late = renderer->createBlendState(RenderAPI::BlendStateDesc());
    ASSERT_TRUE(late);
    endRenderer();
    EXPECT_EQ(failures("state cache cleared with 1 blend state(s) still held"), 1u);
    EXPECT_EQ(static_cast<RenderAPI::DX11BlendState*>(late.get())->cache, nullptr);
    late.reset();  // releases the last Direct3D object of the device
}

}  // namespace
