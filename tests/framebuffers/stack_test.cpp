// The frame-buffer stack on the software device's call log: what each push and pop binds, the
// nesting and slice-range rules, baking, the viewport and scissor stacks, the rasterizer-variant
// bits, stream output and the refusals.

#include "framebuffer_fixture.h"

#include <functional>

#include "Buffers/DX11VertexBuffer.h"
#include "FrameBuffers/DX11FrameBufferManager.h"
#include "Frame/TdrCommands.h"

namespace {

using framebuffer_test::Call;
using framebuffer_test::CallKind;
using framebuffer_test::FrameBufferTest;
using RenderAPI::TexturePtr;
namespace rapi = RenderAPI;

constexpr std::uint32_t kColour = rapi::TEXTURE_FLAG_COLOR_TARGET;
constexpr std::uint32_t kDepth = rapi::TEXTURE_FLAG_DEPTH_TARGET;
constexpr std::uint32_t kPerSlice = rapi::TEXTURE_FLAG_VIEWS_PER_SLICE;

class StackTest : public FrameBufferTest {
protected:
    void SetUp() override {
        FrameBufferTest::SetUp();
        colour = makeTarget("A.colour", kColour);
        depth = makeTarget("A.depth", kDepth, render::FMT_D24S8);
        a = frameBufferOf({colour}, depth);
        screenColour = rt(screen()->colorBuffers[0])->rtv;
        screenDepth = rt(screen()->depthStencilBuffer)->dsv;
        d3d11::test::clearCallLog(context);
    }
    void TearDown() override {
        colour.reset();
        depth.reset();
        FrameBufferTest::TearDown();
    }

    Call bindA() const { return bind({rt(colour)->rtv}, rt(depth)->dsv); }
    Call bindScreen() const { return bind({screenColour}, screenDepth); }

    TexturePtr colour;
    TexturePtr depth;
    rapi::DX11FrameBuffer* a = nullptr;
    const void* screenColour = nullptr;
    const void* screenDepth = nullptr;
};

// Each push and pop of a pair writes one ring record (a timestamp End); only a change of the
// top entry binds: targets, then the frame buffer's top viewport.
TEST_F(StackTest, PushAndPopBindOnlyWhenTheTopChanges) {
    struct Step {
        const char* what;
        bool push;  // else pop
        int first;
        int count;
        std::vector<Call> binds;
    };
    const std::vector<Step> steps = {
        {"push A", true, 0, 1, {bindA(), viewport()}},
        {"push A again, same range", true, 0, 1, {}},
        {"first pop: the entry below is A with the same range", false, 0, 0, {}},
        {"second pop: the screen comes back", false, 0, 0, {bindScreen(), viewport()}},
    };
    const std::int32_t ringBefore = tdrTimestampsBuffer.count();
    const std::int64_t switchesBefore = renderer->statistics.getValue(render::TARGET_SWITCH_COUNT);
    int records = 0;
    for (const Step& step : steps) {
        d3d11::test::clearCallLog(context);
        EXPECT_TRUE(step.push ? renderer->pushFrameBuffer(a, step.first, step.count) : renderer->popFrameBuffer());
        ++records;
        EXPECT_EQ(bindingCalls(), step.binds) << step.what;
        EXPECT_EQ(callsOf(CallKind::End), 1u) << step.what << ": one ring record";
    }
    EXPECT_EQ(tdrTimestampsBuffer.count() - ringBefore, records);
    const TdrCommand& push = tdrTimestampsBuffer.pending(ringBefore);
    EXPECT_EQ(push.type, TdrCommandType::PushFrameBuffer);
    EXPECT_STREQ(push.name, "A.colour");
    EXPECT_EQ(tdrTimestampsBuffer.pending(ringBefore + 3).type, TdrCommandType::PopFrameBuffer);
    EXPECT_EQ(renderer->statistics.getValue(render::TARGET_SWITCH_COUNT) - switchesBefore, 2);
    EXPECT_EQ(renderer->getCurrentFrameBuffer(), screen());
}

// Binding a frame buffer first unbinds every tracked shader input (and the unordered-access
// views and unreserved constant buffers with them), so a target last read as a texture is no
// longer bound as one when it is written; a frame buffer not bound again resets nothing.
TEST_F(StackTest, BindingAFrameBufferUnbindsTheTrackedShaderInputsFirst) {
    ID3D11ShaderResourceView* const read[] = {nullptr, rt(colour)->srv};
    renderer->setShaderResources(rapi::ST_PIXEL, &ID3D11DeviceContext::PSSetShaderResources, 0, 2, read);
    renderer->setShaderResources(rapi::ST_VERTEX, &ID3D11DeviceContext::VSSetShaderResources, 0, 1, read + 1);
    d3d11::test::clearCallLog(context);
    EXPECT_TRUE(renderer->pushFrameBuffer(a, 0, 1));
    const std::vector<Call> expected = {
        Call{CallKind::VSSetShaderResources, {nullptr}},
        Call{CallKind::PSSetShaderResources, {nullptr}},  // from slot 1: slot 0 held null already
        bindA(),
    };
    EXPECT_EQ(calls({CallKind::VSSetShaderResources, CallKind::PSSetShaderResources, CallKind::OMSetRenderTargets}),
              expected);
    EXPECT_EQ(callsOf(CallKind::PSSetConstantBuffers), 1u);
    EXPECT_EQ(renderer->getShaderResourcesCount(rapi::ST_PIXEL), 2u) << "the reset keeps the counts";

    d3d11::test::clearCallLog(context);
    EXPECT_TRUE(renderer->pushFrameBuffer(a, 0, 1));  // the same top: nothing bound, nothing reset
    EXPECT_EQ(callsOf(CallKind::PSSetConstantBuffers), 0u);
    renderer->popFrameBuffer();
    renderer->popFrameBuffer();
}

// A frame buffer of 2D-array targets with per-slice views binds the slice views of the range
// of every colour target and the depth slice view of the range's first slice.
TEST_F(StackTest, SliceRangesBindTheirSliceViews) {
    const TexturePtr arrayColour = makeTarget("array.colour", kColour | kPerSlice, render::FMT_R8G8B8A8,
                                              rapi::TEXTURE_TYPE_2D_ARRAY, 6);
    const TexturePtr arrayColour2 = makeTarget("array.colour2", kColour | kPerSlice, render::FMT_R8G8B8A8,
                                               rapi::TEXTURE_TYPE_2D_ARRAY, 6);
    const TexturePtr arrayDepth =
        makeTarget("array.depth", kDepth | kPerSlice, render::FMT_D24S8, rapi::TEXTURE_TYPE_2D_ARRAY, 6);
    rapi::DX11FrameBuffer* layered = frameBufferOf({arrayColour, arrayColour2}, arrayDepth);
    const auto& c = rt(arrayColour)->sliceViews;
    const auto& c2 = rt(arrayColour2)->sliceViews;
    const auto& d = rt(arrayDepth)->sliceViews;
    struct Case {
        int first;
        int count;
        Call binding;
    };
    const std::vector<Case> cases = {
        {2, 3, bind({c[2], c[3], c[4], c2[2], c2[3], c2[4]}, d[2])},
        {0, 0, bind({c[0], c[1], c[2], c[3], c[4], c[5], c2[0], c2[1]}, d[0])},  // every slice, cut to 8 views
        {5, 1, bind({c[5], c2[5]}, d[5])},
        {4, 4, bind({c[4], c[5], c2[4], c2[5]}, d[4])},  // cut to the views there are
    };
    for (const Case& test : cases) {
        ko::test::clearCapturedLogs();
        d3d11::test::clearCallLog(context);
        ASSERT_TRUE(renderer->pushFrameBuffer(layered, test.first, test.count));
        EXPECT_EQ(calls({CallKind::OMSetRenderTargets}), std::vector<Call>{test.binding})
            << test.first << ", " << test.count;
        int first = -1;
        int count = -1;
        layered->getSliceRange(&first, &count);
        EXPECT_EQ(first, test.first);
        EXPECT_EQ(count, test.count);
        ASSERT_TRUE(renderer->popFrameBuffer());
    }
}

// Leaving a frame buffer resolves its multisampled targets that have a resolve copy and makes
// the mips of per-slice targets slice by slice; other targets have their mips marked stale.
TEST_F(StackTest, PopBakesTheFrameBufferItLeaves) {
    const TexturePtr msaaColour = makeTarget("msaa", kColour | rapi::TEXTURE_FLAG_RESOLVE_COPY, render::FMT_R8G8B8A8,
                                             rapi::TEXTURE_TYPE_2D, 1, 16, 8, 1, render::MSAA_4X);
    const TexturePtr mipped = makeTarget("mipped", kColour | kPerSlice | rapi::TEXTURE_FLAG_GENERATE_MIPS,
                                         render::FMT_R8G8B8A8, rapi::TEXTURE_TYPE_2D_ARRAY, 4, 16, 8, 0);
    rapi::DX11FrameBuffer* multi = frameBufferOf({msaaColour});
    rapi::DX11FrameBuffer* layered = frameBufferOf({mipped});

    const std::int64_t resolvesBefore = renderer->statistics.getValue(render::RESOLVE_SUBRESOURCE);
    ASSERT_TRUE(renderer->pushFrameBuffer(multi, 0, 1));
    d3d11::test::clearCallLog(context);
    ASSERT_TRUE(renderer->popFrameBuffer());
    EXPECT_EQ(bindingCalls(), (std::vector<Call>{bindScreen(), viewport(),
                                                 Call{CallKind::ResolveSubresource,
                                                      {rt(msaaColour)->resolveTexture, rt(msaaColour)->resource}}}));
    EXPECT_EQ(renderer->statistics.getValue(render::RESOLVE_SUBRESOURCE) - resolvesBefore, 1);

    ASSERT_TRUE(renderer->pushFrameBuffer(layered, 1, 2));
    d3d11::test::clearCallLog(context);
    ASSERT_TRUE(renderer->popFrameBuffer());
    const auto& srvs = rt(mipped)->sliceSrvs;
    EXPECT_EQ(calls({CallKind::GenerateMips}),
              (std::vector<Call>{{CallKind::GenerateMips, {srvs[1]}}, {CallKind::GenerateMips, {srvs[2]}}}));

    // A plain target has its mips marked stale instead: no call.
    ASSERT_TRUE(renderer->pushFrameBuffer(a, 0, 1));
    d3d11::test::clearCallLog(context);
    ASSERT_TRUE(renderer->popFrameBuffer());
    EXPECT_EQ(bindingCalls(), (std::vector<Call>{bindScreen(), viewport()}));
}

// Pushing A with (0, 1) and then (1, 1): the pop binds A with slice 0 again first, and the bake
// that follows uses the range now recorded, (0, 1).
TEST_F(StackTest, PopBackToTheSameFrameBufferBakesWithTheRangeJustBound) {
    const TexturePtr mipped = makeTarget("mipped", kColour | kPerSlice | rapi::TEXTURE_FLAG_GENERATE_MIPS,
                                         render::FMT_R8G8B8A8, rapi::TEXTURE_TYPE_2D_ARRAY, 2, 16, 8, 0);
    rapi::DX11FrameBuffer* layered = frameBufferOf({mipped});
    const auto& views = rt(mipped)->sliceViews;
    ASSERT_TRUE(renderer->pushFrameBuffer(layered, 0, 1));
    ASSERT_TRUE(renderer->pushFrameBuffer(layered, 1, 1));
    d3d11::test::clearCallLog(context);
    ASSERT_TRUE(renderer->popFrameBuffer());
    EXPECT_EQ(bindingCalls(), (std::vector<Call>{bind({views[0]}, nullptr), viewport(),
                                                 Call{CallKind::GenerateMips, {rt(mipped)->sliceSrvs[0]}}}));
    ASSERT_TRUE(renderer->popFrameBuffer());
}

// Viewports and scissor rectangles belong to the frame buffer current when they are pushed and
// come back with it; the scissor bit follows the current frame buffer's stack.
TEST_F(StackTest, ViewportsScissorsAndVariantBitsFollowTheirFrameBuffer) {
    renderer->pushViewport(10, 5, 100, 50, 0.25f, 0.75f);
    renderer->screenFrameBuffer->viewports.back().Width = 100.7f;
    renderer->screenFrameBuffer->viewports.back().Height = 50.2f;
    renderer->screenFrameBuffer->viewports.back().TopLeftX = 10.9f;
    renderer->screenFrameBuffer->viewports.back().TopLeftY = 5.5f;
    EXPECT_EQ(renderer->getViewportDims(), osg::Vec2i(100, 50));
    EXPECT_EQ(renderer->getViewportPos(), osg::Vec2i(10, 5));

    renderer->pushScissor(1, 2, 3, 4);
    renderer->forceWireFrame(true);
    EXPECT_EQ(renderer->drawApplyFlags, 3u);
    ASSERT_TRUE(renderer->pushFrameBuffer(a, 0, 1));
    EXPECT_EQ(renderer->drawApplyFlags, 1u) << "A has no scissor rectangle";
    EXPECT_EQ(renderer->getViewportDims(), osg::Vec2i(16, 8));
    renderer->pushScissor(0, 0, 8, 8);
    renderer->popScissor();
    EXPECT_EQ(d3d11::test::currentPipeline(context).scissorCount, 0u) << "the last rectangle popped clears them";

    d3d11::test::clearCallLog(context);
    ASSERT_TRUE(renderer->popFrameBuffer());
    const auto pipeline = d3d11::test::currentPipeline(context);
    ASSERT_EQ(pipeline.scissorCount, 1u) << "the screen's rectangle is set again with it";
    EXPECT_EQ(pipeline.scissors[0].right, 4);
    EXPECT_EQ(pipeline.scissors[0].bottom, 6);
    EXPECT_FLOAT_EQ(boundViewport().Width, 100.7f);
    EXPECT_EQ(renderer->drawApplyFlags, 3u);

    renderer->forceFlipPrimitiveWinding(true);
    EXPECT_EQ(renderer->drawApplyFlags, 7u);
    renderer->popScissor();
    renderer->forceWireFrame(false);
    EXPECT_EQ(renderer->drawApplyFlags, 4u);
    renderer->popViewport();
    EXPECT_FLOAT_EQ(boundViewport().Width, static_cast<float>(framebuffer_test::kScreenWidth));
}

// Misuse is refused with a message and changes nothing: popping the screen frame buffer, a
// pop with nothing pushed, a null or foreign frame buffer (another manager's or one the host
// made), popping the frame buffer's own viewport or a scissor rectangle that was never pushed.
TEST_F(StackTest, MisuseIsRefusedWithAMessage) {
    rapi::DX11FrameBufferManager otherManager(renderer, renderer->device, renderer->context);
    rapi::DX11FrameBuffer foreign(&otherManager);
    // A frame buffer of the host's own making, not a renderer's.
    struct HostFrameBuffer final : rapi::IFrameBuffer {
        void release() override {}
        osg::Vec2i getSize() override { return osg::Vec2i(1, 1); }
        int getId() override { return 0; }
        void getSliceRange(int* firstSlice, int* sliceCount) override { *firstSlice = 0, *sliceCount = 1; }
    } hostMade;
    struct Case {
        const char* what;
        std::function<bool()> call;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"pop of the bottom", [&] { return renderer->popFrameBuffer(); }, "nothing is pushed to pop"},
        {"null push", [&] { return renderer->pushFrameBuffer(nullptr, 0, 1); }, "null frame buffer"},
        {"foreign push", [&] { return renderer->pushFrameBuffer(&foreign, 0, 1); }, "not one of this renderer"},
        {"host-made push", [&] { return renderer->pushFrameBuffer(&hostMade, 0, 1); }, "not one of this renderer"},
        {"own viewport", [&] { renderer->popViewport(); return false; }, "no pushed viewport to pop"},
        {"no scissor", [&] { renderer->popScissor(); return false; }, "no scissor rectangle to pop"},
    };
    for (const Case& test : cases) {
        ko::test::clearCapturedLogs();
        d3d11::test::clearCallLog(context);
        EXPECT_FALSE(test.call()) << test.what;
        EXPECT_EQ(logs(8, test.message), 1u) << test.what;
        EXPECT_TRUE(d3d11::test::callLog(context).empty()) << test.what;
        EXPECT_EQ(renderer->frameBufferStack.size(), 1u) << test.what;
    }
}

// A frame buffer released while pushed is taken off the stack with a message, and the entry
// below is bound again.
TEST_F(StackTest, ReleasingAPushedFrameBufferTakesItOffTheStack) {
    ASSERT_TRUE(renderer->pushFrameBuffer(a, 0, 1));
    ASSERT_TRUE(renderer->pushFrameBuffer(a, 0, 1));
    d3d11::test::clearCallLog(context);
    frameBuffers.clear();
    a->release();
    EXPECT_EQ(logs(8, "released while on the frame-buffer stack (2 entries)"), 1u);
    EXPECT_EQ(renderer->frameBufferStack.size(), 1u);
    EXPECT_EQ(bindingCalls(), (std::vector<Call>{bindScreen(), viewport()}));
}

// The screen frame buffer belongs to the renderer: a host that releases it is refused with a
// message, the renderer keeps binding it and finding its targets, and shutdown deletes it once.
TEST_F(StackTest, TheScreenFrameBufferIsNotReleasedByTheHost) {
    rapi::IFrameBuffer* current = renderer->getCurrentFrameBuffer();
    ASSERT_EQ(current, screen());
    current->release();
    EXPECT_EQ(logs(8, "the screen frame buffer belongs to the renderer"), 1u);
    EXPECT_EQ(renderer->screenFrameBuffer, current);
    ASSERT_EQ(renderer->frameBufferStack.size(), 1u);
    EXPECT_TRUE(renderer->isRenderTargetExists("screenColorBuffer"));
    ASSERT_TRUE(renderer->pushFrameBuffer(a, 0, 1));
    d3d11::test::clearCallLog(context);
    ASSERT_TRUE(renderer->popFrameBuffer());
    EXPECT_EQ(bindingCalls(), (std::vector<Call>{bindScreen(), viewport()}));
}

// Frame buffers the host still holds at shutdown are detached with a message: releasing one
// afterwards deletes it and its targets without reaching the freed managers.
TEST_F(StackTest, AFrameBufferReleasedAfterShutdownIsDetached) {
    rapi::TextureDesc descs[] = {
        rapi::TextureDesc("late.colour", 16, 8, 1, 1, render::FMT_R8G8B8A8, 1, rapi::TEXTURE_TYPE_2D, kColour,
                          render::MSAA_NONE),
        rapi::TextureDesc("late.depth", 16, 8, 1, 1, render::FMT_D24S8, 1, rapi::TEXTURE_TYPE_2D, kDepth,
                          render::MSAA_NONE)};
    rapi::IFrameBuffer* late = renderer->createFrameBuffer(descs, 2, "test");
    ASSERT_NE(late, nullptr);
    colour.reset();
    depth.reset();
    for (rapi::IFrameBuffer* frameBuffer : frameBuffers) frameBuffer->release();
    frameBuffers.clear();
    ko::test::clearCapturedLogs();
    endRenderer();
    EXPECT_EQ(logs(8, "is still held at frame-buffer manager shutdown; it is detached"), 1u);
    late->release();
    expectNoDeviceStateLeft();
}

// Stream output sets one target at offset 0, and the pop always clears it.
TEST_F(StackTest, StreamOutputSetsAndClearsOneTarget) {
    render::ELEMENTTYPE_ENUM elements[] = {render::ET_FLOAT1};
    const rapi::VertexBufferPtr buffer =
        renderer->createVertexBuffer(4, elements, 1, render::BU_STREAM_OUTPUT, "test", nullptr);
    ASSERT_TRUE(buffer);
    ASSERT_TRUE(renderer->pushStreamOutput(buffer.get()));
    EXPECT_EQ(d3d11::test::currentPipeline(context).streamOutTargets[0],
              static_cast<rapi::DX11VertexBuffer*>(buffer.get())->buffer);
    ASSERT_TRUE(renderer->popStreamOutput());
    EXPECT_EQ(d3d11::test::currentPipeline(context).streamOutTargets[0], nullptr);
    EXPECT_FALSE(renderer->pushStreamOutput(nullptr));
}

}  // namespace
