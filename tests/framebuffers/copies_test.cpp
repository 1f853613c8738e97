// copyTexture: the bytes it moves between mip levels, slices and rectangles, whole cubes and
// resolves, and the copies it refuses with a message before any context call; render-target
// lookup by name.

#include "framebuffer_fixture.h"

#include <functional>

namespace {

using framebuffer_test::CallKind;
using framebuffer_test::FrameBufferTest;
using RenderAPI::TexturePtr;
namespace rapi = RenderAPI;

// A plain texture of the texture manager that the test fills.
class CopyTest : public FrameBufferTest {
protected:
    TexturePtr plain(const char* name, std::uint32_t width, std::uint32_t height, std::uint32_t slices,
                     std::uint32_t mips, std::uint32_t type = rapi::TEXTURE_TYPE_2D_ARRAY,
                     render::FMT_ENUM format = render::FMT_R8G8B8A8) {
        return makeTarget(name, 0, format, type, slices, width, height, mips);
    }
    static ID3D11Resource* resourceOf(const TexturePtr& texture) {
        return static_cast<rapi::DX11Texture*>(texture.get())->resource;
    }
    // Every texel of subresource `sub` (RGBA8, `width` wide) set to {tag, x, y, 0xff}.
    void fill(const TexturePtr& texture, UINT sub, UINT width, UINT height, std::uint8_t tag) {
        std::vector<std::uint8_t> texels(width * height * 4);
        for (UINT y = 0; y < height; ++y) {
            for (UINT x = 0; x < width; ++x) {
                std::uint8_t* t = &texels[(y * width + x) * 4];
                t[0] = tag;
                t[1] = static_cast<std::uint8_t>(x);
                t[2] = static_cast<std::uint8_t>(y);
                t[3] = 0xff;
            }
        }
        context->UpdateSubresource(resourceOf(texture), sub, nullptr, texels.data(), width * 4, 0);
    }
    // The texel at (x, y) of subresource `sub`.
    std::vector<std::uint8_t> texel(const TexturePtr& texture, UINT sub, UINT x, UINT y) {
        const auto bytes = readBack(resourceOf(texture), sub);
        return std::vector<std::uint8_t>(bytes.begin() + y * rowPitch + x * 4, bytes.begin() + y * rowPitch + x * 4 + 4);
    }
    std::size_t copyCalls() const {
        return callsOf(CallKind::CopySubresourceRegion) + callsOf(CallKind::CopyResource) +
               callsOf(CallKind::ResolveSubresource);
    }
    std::int64_t copies() const { return renderer->statistics.getValue(render::TEXTURE_COPY_COUNT); }
};

using Texel = std::vector<std::uint8_t>;

// Between textures of 3 and 5 mip levels, 3 levels are copied, from slice 1 of the source
// (subresources 3 + m) to slice 2 of the destination (subresources 10 + m).
TEST_F(CopyTest, CopiesEveryCommonMipBetweenSlices) {
    const TexturePtr src = plain("copy.src", 16, 8, 2, 3);
    const TexturePtr dst = plain("copy.dst", 16, 8, 3, 5);
    for (UINT m = 0; m < 3; ++m) fill(src, 1 * 3 + m, 16 >> m, 8 >> m, static_cast<std::uint8_t>(0x10 + m));
    const std::int64_t before = copies();
    d3d11::test::clearCallLog(context);
    EXPECT_TRUE(renderer->copyTexture(src.get(), 1, nullptr, dst.get(), 2, nullptr));
    EXPECT_EQ(callsOf(CallKind::CopySubresourceRegion), 3u);
    EXPECT_EQ(copies() - before, 3);
    for (UINT m = 0; m < 3; ++m) {
        EXPECT_EQ(texel(dst, 2 * 5 + m, 1, 1), (Texel{static_cast<std::uint8_t>(0x10 + m), 1, 1, 0xff})) << m;
    }
    EXPECT_EQ(texel(dst, 2 * 5 + 3, 0, 0), (Texel{0, 0, 0, 0})) << "mip 3 has no source";
    EXPECT_EQ(texel(dst, 0, 0, 0), (Texel{0, 0, 0, 0})) << "slice 0 untouched";
}

// A rectangle {x, y, w, h} lands at the position; the texels around it stay.
TEST_F(CopyTest, CopiesARectangleToAPosition) {
    const TexturePtr src = plain("rect.src", 16, 8, 1, 1, rapi::TEXTURE_TYPE_2D);
    const TexturePtr dst = plain("rect.dst", 16, 8, 1, 1, rapi::TEXTURE_TYPE_2D);
    fill(src, 0, 16, 8, 0x33);
    const osg::Vec4i rect(2, 1, 4, 3);
    const osg::Vec4i position(10, 4, 0, 0);
    EXPECT_TRUE(renderer->copyTexture(src.get(), 0, &rect, dst.get(), 0, &position));
    EXPECT_EQ(texel(dst, 0, 10, 4), (Texel{0x33, 2, 1, 0xff}));
    EXPECT_EQ(texel(dst, 0, 13, 6), (Texel{0x33, 5, 3, 0xff}));
    EXPECT_EQ(texel(dst, 0, 14, 4), (Texel{0, 0, 0, 0}));
    EXPECT_EQ(texel(dst, 0, 10, 7), (Texel{0, 0, 0, 0}));
    EXPECT_EQ(texel(dst, 0, 9, 4), (Texel{0, 0, 0, 0}));
}

// Into a volume the destination slice is the depth: slice 4 of a 2D texture goes to z 4 of
// subresource 0.
TEST_F(CopyTest, IntoAVolumeTheSliceIsTheDepth) {
    const TexturePtr src = plain("vol.src", 8, 8, 1, 1, rapi::TEXTURE_TYPE_2D);
    const TexturePtr dst = plain("vol.dst", 8, 8, 8, 1, rapi::TEXTURE_TYPE_3D);
    d3d11::test::clearCallLog(context);
    EXPECT_TRUE(renderer->copyTexture(src.get(), 0, nullptr, dst.get(), 4, nullptr));
    const auto log = d3d11::test::callLog(context);
    ASSERT_EQ(log.size(), 1u);
    ASSERT_EQ(log[0].kind, CallKind::CopySubresourceRegion);
    ASSERT_GE(log[0].values.size(), 5u);
    EXPECT_EQ(log[0].values[0], 0u) << "destination subresource";
    EXPECT_EQ(log[0].values[3], 4u) << "z";
}

// Whole cubes go by CopyResource and a multisampled source into a single-sampled destination by
// a resolve, each counted once.
TEST_F(CopyTest, CubesCopyWholeAndMultisampledSourcesResolve) {
    const TexturePtr cubeA = plain("cube.a", 8, 8, 1, 1, rapi::TEXTURE_TYPE_CUBE);
    const TexturePtr cubeB = plain("cube.b", 8, 8, 1, 1, rapi::TEXTURE_TYPE_CUBE);
    const TexturePtr multi = makeTarget("resolve.src", rapi::TEXTURE_FLAG_COLOR_TARGET, render::FMT_R8G8B8A8,
                                        rapi::TEXTURE_TYPE_2D, 1, 16, 8, 1, render::MSAA_4X);
    const TexturePtr single = makeTarget("resolve.dst", rapi::TEXTURE_FLAG_COLOR_TARGET);
    const osg::Vec4f colour(1, 0, 0, 1);
    ASSERT_TRUE(renderer->pushFrameBuffer(frameBufferOf({multi}), 0, 1));
    renderer->clearColor(&colour, 1);
    ASSERT_TRUE(renderer->popFrameBuffer());
    const std::int64_t before = copies();
    d3d11::test::clearCallLog(context);
    EXPECT_TRUE(renderer->copyTexture(cubeA.get(), 0, nullptr, cubeB.get(), 0, nullptr));
    EXPECT_TRUE(renderer->copyTexture(multi.get(), 0, nullptr, single.get(), 0, nullptr));
    EXPECT_EQ(callsOf(CallKind::CopyResource), 1u);
    EXPECT_EQ(callsOf(CallKind::ResolveSubresource), 1u);
    EXPECT_EQ(copies() - before, 2);
    EXPECT_EQ(texel(single, 0, 3, 3), (Texel{0xff, 0, 0, 0xff}));
}

// Refused with a message and no context call: each copy the device would drop or that reaches
// outside a texture.
TEST_F(CopyTest, MismatchedAndOutOfRangeCopiesAreRefused) {
    const TexturePtr src = plain("r.src", 16, 8, 2, 3);
    const TexturePtr narrow = plain("r.narrow", 8, 8, 2, 3);
    const TexturePtr shorter = plain("r.short", 16, 4, 2, 3);
    const TexturePtr other = plain("r.float", 16, 8, 2, 3, rapi::TEXTURE_TYPE_2D_ARRAY, render::FMT_R32F);
    const TexturePtr cube = plain("r.cube", 8, 8, 1, 1, rapi::TEXTURE_TYPE_CUBE);
    const TexturePtr bigCube = plain("r.cube16", 16, 16, 1, 1, rapi::TEXTURE_TYPE_CUBE);
    const TexturePtr multi = makeTarget("r.msaa", rapi::TEXTURE_FLAG_COLOR_TARGET, render::FMT_R8G8B8A8,
                                        rapi::TEXTURE_TYPE_2D, 1, 16, 8, 1, render::MSAA_4X);
    const TexturePtr single = makeTarget("r.single", rapi::TEXTURE_FLAG_COLOR_TARGET);
    const TexturePtr singleWide = makeTarget("r.single32", rapi::TEXTURE_FLAG_COLOR_TARGET, render::FMT_R8G8B8A8,
                                             rapi::TEXTURE_TYPE_2D, 1, 32, 8);
    const osg::Vec4i rect(0, 0, 4, 4);
    const osg::Vec4i outside(14, 0, 4, 4);
    const osg::Vec4i farPosition(14, 0, 0, 0);
    struct Case {
        const char* what;
        std::function<bool()> copy;
        const char* message;
    };
    auto copy = [&](const TexturePtr& from, int fromSlice, const osg::Vec4i* r, const TexturePtr& to, int toSlice,
                    const osg::Vec4i* at) {
        return [=, this] { return renderer->copyTexture(from.get(), fromSlice, r, to.get(), toSlice, at); };
    };
    const std::vector<Case> cases = {
        {"null source", [&] { return renderer->copyTexture(nullptr, 0, nullptr, src.get(), 0, nullptr); }, "null texture"},
        {"narrower destination", copy(src, 0, nullptr, narrow, 0, nullptr), "does not fit"},
        {"shorter destination", copy(src, 0, nullptr, shorter, 0, nullptr), "does not fit"},
        {"rectangle past the destination", copy(src, 0, &rect, src, 1, &farPosition), "does not fit"},
        {"rectangle outside the source", copy(src, 0, &outside, src, 1, nullptr), "outside the source"},
        {"source slice", copy(src, 2, nullptr, src, 0, nullptr), "source slice"},
        {"destination slice", copy(src, 0, nullptr, src, -1, nullptr), "destination slice"},
        {"formats", copy(src, 0, nullptr, other, 0, nullptr), "different formats"},
        {"cubes of two sizes", copy(cube, 0, nullptr, bigCube, 0, nullptr), "cube textures"},
        {"resolve with a rectangle", copy(multi, 0, &rect, single, 0, nullptr), "takes no rectangle"},
        {"resolve between sizes", copy(multi, 0, nullptr, singleWide, 0, nullptr), "different sizes"},
        {"into a multisampled texture", copy(single, 0, nullptr, multi, 0, nullptr), "sample counts"},
    };
    for (const Case& test : cases) {
        ko::test::clearCapturedLogs();
        d3d11::test::clearCallLog(context);
        const std::int64_t before = copies();
        EXPECT_FALSE(test.copy()) << test.what;
        EXPECT_EQ(logs(8, test.message), 1u) << test.what;
        EXPECT_EQ(copyCalls(), 0u) << test.what;
        EXPECT_EQ(copies(), before) << test.what;
    }
}

// Whether a copy works is decided on the Direct3D resources: their slices, mips, sample counts
// and copy families, not the descriptions' slice fields or host format codes.
TEST_F(CopyTest, CompatibilityIsDecidedOnTheResources) {
    constexpr std::uint32_t kColour = rapi::TEXTURE_FLAG_COLOR_TARGET;
    constexpr std::uint32_t kPerSlice = rapi::TEXTURE_FLAG_VIEWS_PER_SLICE;
    const TexturePtr cubeSlices = makeTarget("p.cube.slices", kColour | kPerSlice, render::FMT_R8G8B8A8,
                                             rapi::TEXTURE_TYPE_CUBE, 6, 8, 8);
    const TexturePtr cube = plain("p.cube", 8, 8, 1, 1, rapi::TEXTURE_TYPE_CUBE);
    const TexturePtr cubeMips = plain("p.cube.mips", 8, 8, 1, 2, rapi::TEXTURE_TYPE_CUBE);
    const TexturePtr unorm = plain("p.unorm", 8, 8, 1, 1, rapi::TEXTURE_TYPE_2D);
    const TexturePtr srgb = plain("p.srgb", 8, 8, 1, 1, rapi::TEXTURE_TYPE_2D, render::FMT_R8G8B8A8_SRGB);
    const TexturePtr float4 = plain("p.float4", 8, 8, 1, 1, rapi::TEXTURE_TYPE_2D, render::FMT_FLOAT4);
    const TexturePtr rgba32f = plain("p.rgba32f", 8, 8, 1, 1, rapi::TEXTURE_TYPE_2D, render::FMT_R32G32B32A32F);
    const TexturePtr r32f = plain("p.r32f", 8, 8, 1, 1, rapi::TEXTURE_TYPE_2D, render::FMT_R32F);
    const TexturePtr r32u = plain("p.r32u", 8, 8, 1, 1, rapi::TEXTURE_TYPE_2D, render::FMT_R32_UINT);
    const TexturePtr r16 = plain("p.r16", 8, 8, 1, 1, rapi::TEXTURE_TYPE_2D, render::FMT_R16);
    const TexturePtr r16f = plain("p.r16f", 8, 8, 1, 1, rapi::TEXTURE_TYPE_2D, render::FMT_R16F);
    const TexturePtr rg16f = plain("p.rg16f", 8, 8, 1, 1, rapi::TEXTURE_TYPE_2D, render::FMT_R16G16F);
    struct Case {
        const char* what;
        TexturePtr from;
        TexturePtr to;
        const char* refusal;  // null: the copy is made
    };
    const std::vector<Case> cases = {
        {"cube with per-slice views into a plain cube", cubeSlices, cube, nullptr},
        {"plain cube into a cube with per-slice views", cube, cubeSlices, nullptr},
        {"UNORM into its sRGB twin", unorm, srgb, nullptr},
        {"sRGB into its UNORM twin", srgb, unorm, nullptr},
        {"two host codes of one Direct3D format", float4, rgba32f, nullptr},
        {"float into unsigned of one family", r32f, r32u, nullptr},
        {"unorm into float of one family", r16, r16f, nullptr},
        {"cubes of different mips", cubeSlices, cubeMips, "cube textures"},
        {"families of one size", unorm, r32f, "different formats"},
        {"two-channel into one-channel", rg16f, r32f, "different formats"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        ASSERT_TRUE(test.from && test.to);
        ko::test::clearCapturedLogs();
        d3d11::test::clearCallLog(context);
        const std::int64_t before = copies();
        const bool copied = renderer->copyTexture(test.from.get(), 0, nullptr, test.to.get(), 0, nullptr);
        EXPECT_EQ(copied, test.refusal == nullptr);
        if (test.refusal) {
            EXPECT_EQ(logs(8, test.refusal), 1u);
            EXPECT_EQ(copyCalls(), 0u);
            EXPECT_EQ(copies(), before);
        } else {
            EXPECT_EQ(logs(8, "copyTexture"), 0u);
            EXPECT_EQ(copies(), before + 1);
        }
    }
    // The bytes arrive: UNORM texels read back unchanged from the sRGB twin.
    fill(unorm, 0, 8, 8, 0x5a);
    ASSERT_TRUE(renderer->copyTexture(unorm.get(), 0, nullptr, srgb.get(), 0, nullptr));
    EXPECT_EQ(texel(srgb, 0, 3, 2), (Texel{0x5a, 3, 2, 0xff}));
}

// Lookup by name: the screen's colour targets first, then the texture manager's registry. Only
// getRenderTarget reports a miss; both count as named calls.
TEST_F(FrameBufferTest, RenderTargetsAreFoundByName) {
    const TexturePtr registered = makeTarget("lookup.target", rapi::TEXTURE_FLAG_COLOR_TARGET);
    const std::int64_t before = renderer->statistics.getValue(render::NAMED_CALLS_COUNT);
    EXPECT_EQ(renderer->getRenderTarget("screenColorBuffer").get(), screen()->colorBuffers[0].get());
    EXPECT_EQ(renderer->getRenderTarget("lookup.target").get(), registered.get());
    EXPECT_TRUE(renderer->isRenderTargetExists("screenDepthBuffer")) << "found in the registry";
    ko::test::clearCapturedLogs();
    EXPECT_FALSE(renderer->isRenderTargetExists("nowhere"));
    EXPECT_EQ(messages(), 0u);
    EXPECT_FALSE(renderer->getRenderTarget("nowhere"));
    EXPECT_FALSE(renderer->getRenderTarget(nullptr));
    EXPECT_EQ(logs(32, "render target 'nowhere' not found"), 1u);
    EXPECT_EQ(renderer->statistics.getValue(render::NAMED_CALLS_COUNT) - before, 6);
}

}  // namespace
