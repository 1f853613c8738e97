// Render targets and staging textures: what they hold, what their destruction releases (the
// fixture checks the device's live objects against their start), and that the memory watch's
// marks never reach them.
#include <gtest/gtest.h>

#include "Textures/DX11RenderTarget.h"
#include "Textures/DX11StagingTexture.h"
#include "texture_fixture.h"

namespace textures_test {
namespace {

using RenderAPI::DX11RenderTarget;
using RenderAPI::TextureDesc;

class RenderTargetTest : public RendererFixture {};

TEST_F(RenderTargetTest, DestructionReleasesEveryViewOnce) {
    struct Case {
        const char* what;
        TextureDesc desc;
        std::size_t sliceViews, sliceSrvs, mipSrvs, mipUavs;
        bool resolve;
    };
    const Case cases[] = {
        {"MSAA colour target with resolve copy",
         TextureDesc("msaa", 32, 32, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0x9, render::MSAA_4X), 0, 0, 0, 0, true},
        {"2D array colour target with views per slice",
         TextureDesc("slices", 16, 16, 4, 1, render::FMT_R8G8B8A8, 0, 3, 0x21, render::MSAA_NONE), 4, 4, 0, 0, false},
        {"2D array colour target with views per mip",
         TextureDesc("mips", 16, 16, 2, 0, render::FMT_R8G8B8A8, 0, 3, 0x41, render::MSAA_NONE), 0, 0, 5, 5, false},
        {"sampled depth target per slice",
         TextureDesc("depth", 16, 16, 3, 1, render::FMT_D24S8, 0, 3, 0x24, render::MSAA_NONE), 3, 3, 0, 0, false},
    };
    for (const Case& c : cases) {
        auto texture = manager->createTexture(c.desc, "test");
        ASSERT_TRUE(texture) << c.what;
        auto* target = dynamic_cast<DX11RenderTarget*>(texture.get());
        ASSERT_NE(nullptr, target) << c.what;
        EXPECT_EQ(c.sliceViews, target->sliceViews.size()) << c.what;
        EXPECT_EQ(c.sliceSrvs, target->sliceSrvs.size()) << c.what;
        EXPECT_EQ(c.mipSrvs, target->mipSrvs.size()) << c.what;
        EXPECT_EQ(c.mipUavs, target->mipUavs.size()) << c.what;
        EXPECT_EQ(c.resolve, target->resolveTexture != nullptr) << c.what;
        EXPECT_EQ(c.resolve, target->bindSrv != nullptr) << c.what;
        texture.reset();
        EXPECT_FALSE(manager->findTexture(c.desc.name.c_str())) << c.what << ": the name is free at once";
        EXPECT_EQ(baselineObjects, d3d11::test::liveObjects(device()).size()) << c.what;
    }
}

TEST_F(RenderTargetTest, TargetOverAnExistingResourceAddsOneReferenceEach) {
    const D3D11_TEXTURE2D_DESC d = rgbaTextureDesc(8, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
    Com<ID3D11Texture2D> back;
    ASSERT_EQ(S_OK, device()->CreateTexture2D(&d, nullptr, back.put()));
    Com<ID3D11RenderTargetView> rtv;
    ASSERT_EQ(S_OK, device()->CreateRenderTargetView(back.get(), nullptr, rtv.put()));
    const ULONG backRefs = d3d11::test::refCount(back.get());
    const ULONG rtvRefs = d3d11::test::refCount(rtv.get());
    {
        DX11RenderTarget target(TextureDesc("screen", 8, 8, 1, 1, render::FMT_R8G8B8A8, 0, 1, 1, render::MSAA_NONE),
                                back.get(), nullptr, rtv.get());
        EXPECT_EQ(backRefs + 1, d3d11::test::refCount(back.get()));
        EXPECT_EQ(rtvRefs + 1, d3d11::test::refCount(rtv.get()));
        EXPECT_EQ(nullptr, target.srv) << "a null view stays null";
        EXPECT_STREQ("MORVANE", target.getModuleName());
        target.touch();
        target.setUsed(1);
        EXPECT_EQ(0u, target.used.load()) << "the memory watch never considers a render target";
        target.waitLoaded();
    }
    EXPECT_EQ(backRefs, d3d11::test::refCount(back.get()));
    EXPECT_EQ(rtvRefs, d3d11::test::refCount(rtv.get()));

    auto screen = manager->createRenderTargetFromResource(
        TextureDesc("screenColorBuffer", 8, 8, 1, 1, render::FMT_R8G8B8A8, 0, 1, 1, render::MSAA_NONE), back.get());
    ASSERT_TRUE(screen);
    EXPECT_EQ(backRefs + 1, d3d11::test::refCount(back.get())) << "its own reference; the views hold theirs inside the device";
    EXPECT_EQ(screen.get(), manager->createRenderTargetFromResource(screen->getDesc(), back.get()).get());
}

TEST_F(RenderTargetTest, StagingTexturesWaitForTheCollection) {
    const TextureDesc desc("upload", 16, 16, 1, 1, render::FMT_R8G8B8A8, 7, 1, 0, render::MSAA_NONE);
    auto first = manager->createTexture(desc, "test");
    auto second = manager->createTexture(TextureDesc("upload2", 16, 16, 1, 1, render::FMT_R8G8B8A8, 7, 1, 0,
                                                     render::MSAA_NONE), "test");
    ASSERT_NE(nullptr, dynamic_cast<RenderAPI::DX11StagingTexture*>(first.get()));
    first.reset();
    second.reset();
    EXPECT_EQ(2u, manager->registry.stagingTextures.size()) << "released staging textures stay";
    manager->collectGarbage();
    EXPECT_EQ(0u, manager->registry.stagingTextures.size());
    EXPECT_EQ(0u, manager->registry.textures.size());
    EXPECT_EQ(baselineObjects, d3d11::test::liveObjects(device()).size());
}

}  // namespace
}  // namespace textures_test
