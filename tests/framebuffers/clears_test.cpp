// Clears of the current frame buffer and of unordered-access views: the bytes they write in
// every target format, which colour each view takes, which depth view is cleared, and the clear
// value each target records.

#include "framebuffer_fixture.h"

namespace {

using framebuffer_test::Call;
using framebuffer_test::CallKind;
using framebuffer_test::FrameBufferTest;
using RenderAPI::TexturePtr;
namespace rapi = RenderAPI;

constexpr std::uint32_t kColour = rapi::TEXTURE_FLAG_COLOR_TARGET;
constexpr std::uint32_t kPerSlice = rapi::TEXTURE_FLAG_VIEWS_PER_SLICE;

bool allTexelsAre(const std::vector<std::uint8_t>& bytes, UINT pitch, UINT width, UINT rows, UINT texelBytes,
                  const std::vector<std::uint8_t>& texel) {
    for (UINT y = 0; y < rows; ++y) {
        for (UINT x = 0; x < width; ++x) {
            if (std::memcmp(bytes.data() + y * pitch + x * texelBytes, texel.data(), texelBytes) != 0) return false;
        }
    }
    return true;
}

osg::Vec4f clearValueOf(const TexturePtr& texture) {
    osg::Vec4f value(-1, -1, -1, -1);
    EXPECT_TRUE(texture->getClearValue(value));
    return value;
}

// Every colour format a frame buffer target is made in takes the clear colour in all its texels.
TEST_F(FrameBufferTest, ClearColorWritesEveryColourFormat) {
    struct Case {
        render::FMT_ENUM format;
        UINT texelBytes;
        std::vector<std::uint8_t> texel;  // of the colour (1, 0, 0.5, 1)
    };
    const std::vector<Case> cases = {
        {render::FMT_R8G8B8A8, 4, {0xff, 0x00, 0x80, 0xff}},
        {render::FMT_R8, 1, {0xff}},
        {render::FMT_R32F, 4, {0x00, 0x00, 0x80, 0x3f}},
        {render::FMT_R16G16B16A16F, 8, {0x00, 0x3c, 0x00, 0x00, 0x00, 0x38, 0x00, 0x3c}},
        {render::FMT_R32G32B32A32F, 16, {0, 0, 0x80, 0x3f, 0, 0, 0, 0, 0, 0, 0, 0x3f, 0, 0, 0x80, 0x3f}},
        {render::FMT_R10G10B10A2, 4, {0xff, 0x03, 0x00, 0xe0}},
    };
    const osg::Vec4f colour(1.0f, 0.0f, 0.5f, 1.0f);
    for (const Case& test : cases) {
        const TexturePtr target = makeTarget("clear.target", kColour, test.format);
        rapi::DX11FrameBuffer* frameBuffer = frameBufferOf({target});
        ASSERT_TRUE(renderer->pushFrameBuffer(frameBuffer, 0, 1));
        renderer->clearColor(&colour, 1);
        ASSERT_TRUE(renderer->popFrameBuffer());
        const auto bytes = readBack(rt(target)->resource);
        EXPECT_TRUE(allTexelsAre(bytes, rowPitch, 16, 8, test.texelBytes, test.texel)) << render::verbose(test.format);
        EXPECT_EQ(clearValueOf(target), colour);
        frameBuffers.back()->release();
        frameBuffers.pop_back();
    }
}

// Depth and stencil clears write their plane of every depth format, each recording its value;
// the stencil clear's value is what stays.
TEST_F(FrameBufferTest, ClearDepthAndStencilWriteEveryDepthFormat) {
    struct Case {
        render::FMT_ENUM format;
        std::uint32_t flags;
        std::vector<std::uint8_t> texel;  // depth 0.5, stencil 0x5A where the format has one
    };
    const std::vector<Case> cases = {
        {render::FMT_D24S8, rapi::TEXTURE_FLAG_DEPTH_TARGET, {0x00, 0x00, 0x80, 0x5a}},
        {render::FMT_D24S8, rapi::TEXTURE_FLAG_DEPTH_TARGET_SAMPLED, {0x00, 0x00, 0x80, 0x5a}},
        {render::FMT_D32F, rapi::TEXTURE_FLAG_DEPTH_TARGET_SAMPLED, {0x00, 0x00, 0x00, 0x3f}},
        {render::FMT_D16, rapi::TEXTURE_FLAG_DEPTH_TARGET, {0x00, 0x80}},
    };
    for (const Case& test : cases) {
        const TexturePtr depth = makeTarget("clear.depth", test.flags, test.format);
        rapi::DX11FrameBuffer* frameBuffer = frameBufferOf({}, depth);
        ASSERT_TRUE(renderer->pushFrameBuffer(frameBuffer, 0, 1));
        renderer->clearFrameBuffer(osg::Vec4f(0, 0, 0, 0), 0.5f, 0x15A);  // the stencil's low 8 bits
        ASSERT_TRUE(renderer->popFrameBuffer());
        const auto bytes = readBack(rt(depth)->resource);
        EXPECT_TRUE(allTexelsAre(bytes, rowPitch, 16, 8, static_cast<UINT>(test.texel.size()), test.texel))
            << render::verbose(test.format) << " " << int(bytes[0]) << " " << int(bytes[1]) << " " << int(bytes[2])
            << " " << int(bytes[3]);
        EXPECT_EQ(clearValueOf(depth), osg::Vec4f(0.0f, 346.0f, 0.0f, 0.0f));
        frameBuffers.back()->release();
        frameBuffers.pop_back();
    }
}

// The k-th view cleared takes colours[k], or colours[0] past the count; a 1D target is not
// cleared and does not advance k; the slices of a per-slice target take colours[k mod count]
// and the target records the colour of its first slice.
TEST_F(FrameBufferTest, ClearColorGivesEachViewItsColour) {
    const osg::Vec4f colours[2] = {osg::Vec4f(0.25f, 0, 0, 1), osg::Vec4f(0, 0.5f, 0, 1)};
    const TexturePtr first = makeTarget("c.first", kColour);
    const TexturePtr line = makeTarget("c.line", kColour, render::FMT_R8G8B8A8, rapi::TEXTURE_TYPE_1D);
    const TexturePtr second = makeTarget("c.second", kColour);
    const TexturePtr third = makeTarget("c.third", kColour);
    ASSERT_TRUE(renderer->pushFrameBuffer(frameBufferOf({first, line, second, third}), 0, 1));
    d3d11::test::clearCallLog(context);
    renderer->clearColor(colours, 2);
    EXPECT_EQ(calls({CallKind::ClearRenderTargetView}),
              (std::vector<Call>{{CallKind::ClearRenderTargetView, {rt(first)->rtv}},
                                 {CallKind::ClearRenderTargetView, {rt(second)->rtv}},
                                 {CallKind::ClearRenderTargetView, {rt(third)->rtv}}}));
    EXPECT_EQ(clearValueOf(first), colours[0]);
    EXPECT_EQ(clearValueOf(second), colours[1]);
    EXPECT_EQ(clearValueOf(third), colours[0]);
    ASSERT_TRUE(renderer->popFrameBuffer());

    const TexturePtr layered =
        makeTarget("c.layered", kColour | kPerSlice, render::FMT_R8G8B8A8, rapi::TEXTURE_TYPE_2D_ARRAY, 4);
    ASSERT_TRUE(renderer->pushFrameBuffer(frameBufferOf({layered}), 1, 3));
    d3d11::test::clearCallLog(context);
    renderer->clearColor(colours, 2);
    const auto& views = rt(layered)->sliceViews;
    EXPECT_EQ(calls({CallKind::ClearRenderTargetView}),
              (std::vector<Call>{{CallKind::ClearRenderTargetView, {views[1]}},
                                 {CallKind::ClearRenderTargetView, {views[2]}},
                                 {CallKind::ClearRenderTargetView, {views[3]}}}));
    const std::vector<std::uint8_t> red = {0x40, 0x00, 0x00, 0xff};
    const std::vector<std::uint8_t> green = {0x00, 0x80, 0x00, 0xff};
    const std::vector<std::uint8_t> none = {0x00, 0x00, 0x00, 0x00};
    EXPECT_TRUE(allTexelsAre(readBack(rt(layered)->resource, 0), rowPitch, 16, 8, 4, none)) << "slice 0 is not bound";
    EXPECT_TRUE(allTexelsAre(readBack(rt(layered)->resource, 1), rowPitch, 16, 8, 4, red));
    EXPECT_TRUE(allTexelsAre(readBack(rt(layered)->resource, 2), rowPitch, 16, 8, 4, green));
    EXPECT_TRUE(allTexelsAre(readBack(rt(layered)->resource, 3), rowPitch, 16, 8, 4, red));
    EXPECT_EQ(clearValueOf(layered), colours[0]);
    ASSERT_TRUE(renderer->popFrameBuffer());
}

// A depth target with per-slice views has no whole view: depth and stencil clear the view of
// the first bound slice only.
TEST_F(FrameBufferTest, DepthClearsOfAPerSliceTargetClearTheFirstBoundSlice) {
    const TexturePtr depth = makeTarget("d.layered", rapi::TEXTURE_FLAG_DEPTH_TARGET | kPerSlice, render::FMT_D24S8,
                                        rapi::TEXTURE_TYPE_2D_ARRAY, 4);
    ASSERT_TRUE(renderer->pushFrameBuffer(frameBufferOf({}, depth), 2, 2));
    d3d11::test::clearCallLog(context);
    renderer->clearDepth(1.0f);
    renderer->clearStencil(3);
    const void* slice2 = rt(depth)->sliceViews[2];
    EXPECT_EQ(calls({CallKind::ClearDepthStencilView}),
              (std::vector<Call>{{CallKind::ClearDepthStencilView, {slice2}},
                                 {CallKind::ClearDepthStencilView, {slice2}}}));
    ASSERT_TRUE(renderer->popFrameBuffer());
}

// Unordered-access clears write the texture's UAV in both forms; only the float one records
// its value. A texture without a UAV, or none at all, is refused with a message.
TEST_F(FrameBufferTest, ClearUavWritesFloatAndUintViews) {
    const TexturePtr floats = makeTarget("uav.float", 0, render::FMT_R32F, rapi::TEXTURE_TYPE_2D, 1, 16, 8, 1,
                                         render::MSAA_NONE, 8);
    const TexturePtr uints = makeTarget("uav.uint", 0, render::FMT_R32_UINT, rapi::TEXTURE_TYPE_2D, 1, 16, 8, 1,
                                        render::MSAA_NONE, 8);
    EXPECT_TRUE(renderer->clearUAV(floats.get(), osg::Vec4f(0.5f, 0, 0, 0)));
    EXPECT_TRUE(renderer->clearUAV(uints.get(), osg::Vec4ui(0xA5A5A5A5u, 0, 0, 0)));
    auto* floatTexture = static_cast<rapi::DX11Texture*>(floats.get());
    auto* uintTexture = static_cast<rapi::DX11Texture*>(uints.get());
    EXPECT_TRUE(allTexelsAre(readBack(floatTexture->resource), rowPitch, 16, 8, 4, {0x00, 0x00, 0x00, 0x3f}));
    EXPECT_TRUE(allTexelsAre(readBack(uintTexture->resource), rowPitch, 16, 8, 4, {0xa5, 0xa5, 0xa5, 0xa5}));
    EXPECT_EQ(clearValueOf(floats), osg::Vec4f(0.5f, 0, 0, 0));

    const TexturePtr plain = makeTarget("uav.none", kColour);
    d3d11::test::clearCallLog(context);
    EXPECT_FALSE(renderer->clearUAV(plain.get(), osg::Vec4f(1, 1, 1, 1)));
    EXPECT_FALSE(renderer->clearUAV(nullptr, osg::Vec4ui(1, 1, 1, 1)));
    EXPECT_EQ(logs(8, "has no unordered-access view"), 1u);
    EXPECT_EQ(logs(8, "null texture"), 1u);
    EXPECT_TRUE(d3d11::test::callLog(context).empty());
}

}  // namespace
