// The screen frame buffer: built by init over the back buffer with or without its depth target,
// at the bottom of the stack and bound; rebuilt in place by resize, which fails while someone
// still holds the old back buffer; released by shutdown with everything else.

#include "framebuffer_fixture.h"

namespace {

using framebuffer_test::FrameBufferTest;
using framebuffer_test::kScreenHeight;
using framebuffer_test::kScreenWidth;
using RenderAPI::TexturePtr;
namespace rapi = RenderAPI;

ID3D11Texture2D* backBuffer(IDXGISwapChain* swapChain) {
    ID3D11Texture2D* buffer = nullptr;
    EXPECT_EQ(S_OK, swapChain->GetBuffer(0, IID_PPV_ARGS(&buffer)));
    buffer->Release();  // an identity only
    return buffer;
}

TEST_F(FrameBufferTest, InitBindsTheScreenFrameBufferOverTheBackBuffer) {
    ASSERT_NE(screen(), nullptr);
    ASSERT_EQ(renderer->frameBufferStack.size(), 1u);
    EXPECT_EQ(renderer->frameBufferStack[0].frameBuffer, screen());
    ASSERT_EQ(screen()->colorBuffers.size(), 1u);
    rapi::DX11RenderTarget* colour = rt(screen()->colorBuffers[0]);
    EXPECT_EQ(colour->resource, backBuffer(renderer->swapChain));
    EXPECT_EQ(colour->desc.name, "screenColorBuffer");
    ASSERT_TRUE(screen()->depthStencilBuffer);
    const rapi::TextureDesc& depth = screen()->depthStencilBuffer->getDesc();
    EXPECT_EQ(depth.name, "screenDepthBuffer");
    EXPECT_EQ(depth.flags, rapi::TEXTURE_FLAG_DEPTH_TARGET_SAMPLED);
    EXPECT_EQ(depth.format, static_cast<render::FMT_ENUM>(75));
    EXPECT_EQ(renderer->getTargetDims(), osg::Vec2i(kScreenWidth, kScreenHeight));

    const auto pipeline = d3d11::test::currentPipeline(context);
    EXPECT_EQ(pipeline.renderTargets[0], colour->rtv);
    EXPECT_EQ(pipeline.depthStencil, rt(screen()->depthStencilBuffer)->dsv);
    EXPECT_FLOAT_EQ(boundViewport().Width, static_cast<float>(kScreenWidth));
    EXPECT_FLOAT_EQ(boundViewport().Height, static_cast<float>(kScreenHeight));
}

class NoScreenDepthTest : public FrameBufferTest {
protected:
    const char* initConfig() const override { return "avi = true; dx11renderer = { noScreenDepthBuffer = true }"; }
};

// Without the screen depth target, resize keeps it away too.
TEST_F(NoScreenDepthTest, TheKeyLeavesTheScreenWithoutDepth) {
    EXPECT_FALSE(screen()->depthStencilBuffer);
    EXPECT_EQ(d3d11::test::currentPipeline(context).depthStencil, nullptr);
    ASSERT_TRUE(renderer->resize(32, 16, false));
    EXPECT_FALSE(screen()->depthStencilBuffer);
    EXPECT_EQ(renderer->getTargetDims(), osg::Vec2i(32, 16));
}

// A resize while the host holds the screen's colour target fails (the old back buffer cannot
// go), saying so; released, the next resize rebuilds both targets at the new size, depth
// included although the failed one had dropped it already.
TEST_F(FrameBufferTest, ResizeFailsWhileTheBackBufferIsHeldAndWorksAfter) {
    TexturePtr held = renderer->getRenderTarget("screenColorBuffer");
    ASSERT_TRUE(held);
    EXPECT_FALSE(renderer->resize(128, 64, false));
    EXPECT_EQ(logs(8, "'screenColorBuffer' is still held outside the screen frame buffer"), 1u);
    EXPECT_EQ(logs(8, "Swapchain cannot be resized unless all outstanding buffer references have been released."), 1u);
    EXPECT_TRUE(screen()->colorBuffers.empty());
    EXPECT_EQ(renderer->getTargetDims(), osg::Vec2i(0, 0));
    held.reset();

    ASSERT_TRUE(renderer->resize(128, 64, false));
    EXPECT_EQ(swapChainInfo().desc.BufferDesc.Width, 128u);
    EXPECT_EQ(renderer->getTargetDims(), osg::Vec2i(128, 64));
    ASSERT_TRUE(screen()->depthStencilBuffer);
    EXPECT_EQ(screen()->depthStencilBuffer->getDesc().width, 128u);
    EXPECT_EQ(rt(screen()->colorBuffers[0])->resource, backBuffer(renderer->swapChain));
    EXPECT_EQ(renderer->getViewportDims(), osg::Vec2i(128, 64));
    EXPECT_EQ(d3d11::test::currentPipeline(context).renderTargets[0], rt(screen()->colorBuffers[0])->rtv);
}

// A held screen depth target does not stop the resize, but it is reported: its name brings the
// old-size target back.
TEST_F(FrameBufferTest, ResizeReportsAHeldScreenDepthTarget) {
    TexturePtr held = renderer->getRenderTarget("screenDepthBuffer");
    ASSERT_TRUE(held);
    EXPECT_TRUE(renderer->resize(128, 64, false));
    EXPECT_EQ(logs(8, "'screenDepthBuffer' is still held outside the screen frame buffer"), 1u);
}

// With another frame buffer pushed, resize binds that one again, not the screen.
TEST_F(FrameBufferTest, ResizeBindsTheTopOfTheStackAgain) {
    const TexturePtr colour = makeTarget("top.colour", rapi::TEXTURE_FLAG_COLOR_TARGET);
    rapi::DX11FrameBuffer* top = frameBufferOf({colour});
    ASSERT_TRUE(renderer->pushFrameBuffer(top, 0, 1));
    ASSERT_TRUE(renderer->resize(100, 50, false));
    EXPECT_EQ(d3d11::test::currentPipeline(context).renderTargets[0], rt(colour)->rtv);
    ASSERT_TRUE(renderer->popFrameBuffer());
    EXPECT_EQ(d3d11::test::currentPipeline(context).renderTargets[0], rt(screen()->colorBuffers[0])->rtv);
    EXPECT_FLOAT_EQ(boundViewport().Width, 100.0f);
}

// Frame buffers made from descriptions: the targets come from the texture manager, a usage of
// 0 becomes 1 in the caller's descriptions, the viewport and msaa come from the first.
TEST_F(FrameBufferTest, CreationFromDescriptions) {
    rapi::TextureDesc descs[3] = {
        rapi::TextureDesc("desc.colour", 20, 10, 1, 1, render::FMT_R8G8B8A8, 0, rapi::TEXTURE_TYPE_2D,
                          rapi::TEXTURE_FLAG_COLOR_TARGET, render::MSAA_NONE),
        rapi::TextureDesc("desc.skipped", 20, 10, 1, 1, render::FMT_R8G8B8A8, 0, rapi::TEXTURE_TYPE_2D, 0,
                          render::MSAA_NONE),
        rapi::TextureDesc("desc.depth", 20, 10, 1, 1, render::FMT_D24S8, 0, rapi::TEXTURE_TYPE_2D,
                          rapi::TEXTURE_FLAG_DEPTH_TARGET, render::MSAA_NONE),
    };
    rapi::IFrameBuffer* made = renderer->createFrameBuffer(descs, 3, "test");
    ASSERT_NE(made, nullptr);
    frameBuffers.push_back(made);
    EXPECT_EQ(descs[0].usage, 1u);
    EXPECT_EQ(descs[2].usage, 1u);
    EXPECT_EQ(made->getColorBuffersCount(), 1);
    EXPECT_EQ(made->getColorBuffer(0)->getDesc().name, "desc.colour");
    EXPECT_FALSE(made->getColorBuffer(1));
    EXPECT_FALSE(made->getColorBuffer(-1));
    EXPECT_EQ(made->getDepthStencilBuffer()->getDesc().name, "desc.depth");
    EXPECT_EQ(made->getSize(), osg::Vec2i(20, 10));
    EXPECT_FALSE(renderer->isRenderTargetExists("desc.skipped"));

    EXPECT_EQ(renderer->createFrameBuffer(descs, 0, "test"), nullptr);
    rapi::TextureDesc zero("desc.zero", 0, 0, 1, 1, render::FMT_R8G8B8A8, 1, rapi::TEXTURE_TYPE_2D,
                           rapi::TEXTURE_FLAG_COLOR_TARGET, render::MSAA_NONE);
    EXPECT_EQ(renderer->createFrameBuffer(&zero, 1, "test"), nullptr);
    EXPECT_EQ(logs(8, "createFrameBuffer() failed"), 2u);
}

// Frame buffers over held textures are refused, with a message, for an empty handle, a
// missing flag, a size that differs or no target; every target taken is given back.
TEST_F(FrameBufferTest, CreationFromTexturesValidatesItsTargets) {
    const TexturePtr colour = makeTarget("v.colour", rapi::TEXTURE_FLAG_COLOR_TARGET);
    const TexturePtr wide = makeTarget("v.wide", rapi::TEXTURE_FLAG_COLOR_TARGET, render::FMT_R8G8B8A8,
                                       rapi::TEXTURE_TYPE_2D, 1, 32, 8);
    const TexturePtr depth = makeTarget("v.depth", rapi::TEXTURE_FLAG_DEPTH_TARGET, render::FMT_D24S8);
    const TexturePtr wideDepth = makeTarget("v.widedepth", rapi::TEXTURE_FLAG_DEPTH_TARGET, render::FMT_D24S8,
                                            rapi::TEXTURE_TYPE_2D, 1, 32, 8);
    const TexturePtr texture = makeTarget("v.plain", 0);
    struct Case {
        const char* what;
        ko::vector<TexturePtr> colours;
        TexturePtr depth;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, {}, "no colour and no depth target"},
        {"empty handle", {colour, TexturePtr()}, {}, "an empty colour target handle"},
        {"two sizes", {colour, wide}, {}, "colour targets of different sizes"},
        {"depth of another size", {colour}, wideDepth, "a depth target of another size"},
        {"colour without its flag", {texture}, {}, "no render target"},
        {"depth without a depth flag", {}, colour, "a depth target without a depth flag"},
    };
    const std::int32_t colourRefs = colour->refCount();
    for (const Case& test : cases) {
        ko::test::clearCapturedLogs();
        EXPECT_EQ(renderer->createFrameBuffer(test.colours, test.depth), nullptr) << test.what;
        EXPECT_EQ(logs(8, test.message), 1u) << test.what;
        EXPECT_EQ(colour->refCount(), colourRefs + (test.colours.empty() ? 0 : 0)) << test.what;
    }
    rapi::DX11FrameBuffer* made = frameBufferOf({colour}, depth);
    EXPECT_EQ(colour->refCount(), colourRefs + 1);
    EXPECT_EQ(made->getMSAA(), render::MSAA_NONE);
    EXPECT_NE(made->getId(), 0);
    rapi::DX11FrameBuffer* depthOnly = frameBufferOf({}, wideDepth);
    EXPECT_EQ(depthOnly->getSize(), osg::Vec2i(32, 8));
}

}  // namespace
