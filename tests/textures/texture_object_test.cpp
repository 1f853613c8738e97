// The texture object: its memory estimate, what getDesc and getNativeView show in each load
// state, the exact statistics of destruction on every road, clone and touch.
#include <gtest/gtest.h>

#include <cstring>

#include "Textures/DX11TextureFromFileInternalImpl.h"
#include "Textures/DX11TextureInternalDummy.h"
#include "Textures/DX11TextureInternalImpl.h"
#include "fake_driver.h"
#include "texture_fixture.h"

namespace textures_test {
namespace {

using RenderAPI::DX11Texture;
using RenderAPI::TextureDesc;

TEST(TextureMemorySize, EstimateTable) {
    struct Case {
        const char* what;
        TextureDesc desc;
        std::uint64_t bytes;
        bool uncompressed;
    };
    const Case cases[] = {
        {"256^2 RGBA, 9 mips", TextureDesc("a", 256, 256, 1, 9, render::FMT_R8G8B8A8, 0, 1, 0, render::MSAA_NONE),
         349524, true},
        {"256^2 DXT1, 9 mips", TextureDesc("a", 256, 256, 1, 9, render::FMT_DXT1, 0, 1, 0, render::MSAA_NONE), 43690,
         false},
        {"256^2 DXT5, 1 mip", TextureDesc("a", 256, 256, 1, 1, render::FMT_DXT5, 0, 1, 0, render::MSAA_NONE), 65536,
         false},
        {"full chain asked: top level only",
         TextureDesc("a", 64, 64, 1, 0, render::FMT_R8G8B8A8, 0, 1, 0, render::MSAA_NONE), 16384, true},
        {"MSAA 4x target with resolve copy",
         TextureDesc("t", 100, 100, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0x9, render::MSAA_4X), 200000, true},
        {"MSAA 4x target without resolve copy",
         TextureDesc("t", 100, 100, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0x1, render::MSAA_4X), 160000, true},
        {"resolve flag without MSAA", TextureDesc("t", 100, 100, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0x9, render::MSAA_NONE),
         40000, true},
        {"array of 6 slices, R32G32F", TextureDesc("a", 16, 16, 6, 1, render::FMT_R32G32F, 0, 3, 0, render::MSAA_NONE),
         6 * 16 * 16 * 8, true},
        {"volume 32^3 of D16", TextureDesc("v", 32, 32, 32, 1, render::FMT_D16, 0, 2, 0, render::MSAA_NONE),
         32 * 32 * 32 * 2, true},
        {"unlisted format", TextureDesc("a", 64, 64, 1, 1, render::FMT_R11G11B10F, 0, 1, 0, render::MSAA_NONE), 0, true},
        {"past 2^32: 16384^2 x 64 slices of RGBA32F",
         TextureDesc("a", 16384, 16384, 64, 1, render::FMT_R32G32B32A32F, 0, 3, 0, render::MSAA_NONE),
         std::uint64_t(16384) * 16384 * 16 * 64, true},
        {"default description", TextureDesc(), 0, true},
    };
    for (const Case& c : cases) {
        bool uncompressed = !c.uncompressed;
        EXPECT_EQ(c.bytes, RenderAPI::computeTextureMemorySize(c.desc, &uncompressed)) << c.what;
        EXPECT_EQ(c.uncompressed, uncompressed) << c.what;
    }
}

class TextureObjectTest : public RendererFixture {
protected:
    // A 4 x 4 texture with its view, ready to be handed to a texture (references for the caller).
    void makeImage(ID3D11Resource** resource, ID3D11ShaderResourceView** view) {
        const D3D11_TEXTURE2D_DESC d = rgbaTextureDesc(4, D3D11_BIND_SHADER_RESOURCE);
        ID3D11Texture2D* texture = nullptr;
        ASSERT_EQ(S_OK, device()->CreateTexture2D(&d, nullptr, &texture));
        ASSERT_EQ(S_OK, device()->CreateShaderResourceView(texture, nullptr, view));
        *resource = texture;
    }
};

TEST_F(TextureObjectTest, DescAndViewAreGatedByLoadState) {
    struct Case {
        std::uint32_t state;
        bool ownDesc;
        bool view;
    };
    const Case cases[] = {{0, false, false}, {1, false, false}, {2, false, true}, {3, true, true}};
    FakeDriver driver;
    for (const Case& c : cases) {
        RenderAPI::IDX11TextureInternal* impl = nullptr;
        if (c.state == 0) impl = &RenderAPI::DX11TextureInternalDummy::instance;
        if (c.state == 1) impl = new RenderAPI::DX11TextureFromFileInternalImpl(&driver, {});
        if (c.state >= 2) impl = new RenderAPI::DX11TextureInternalImpl(c.state);
        auto* texture = new DX11Texture(TextureDesc("own", 4, 4, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0, render::MSAA_NONE),
                                        impl, "test");
        RenderAPI::TexturePtr handle(texture);
        ID3D11Resource* resource = nullptr;
        ID3D11ShaderResourceView* view = nullptr;
        makeImage(&resource, &view);
        texture->setResource(texture->desc, resource, view);
        EXPECT_EQ(c.state, texture->getState());
        EXPECT_EQ(c.ownDesc ? 4u : 0u, texture->getDesc().width) << "state " << c.state;
        EXPECT_EQ(c.ownDesc ? "own" : "", texture->getDesc().name) << "state " << c.state;
        EXPECT_EQ(c.view ? view : nullptr, texture->getNativeView()) << "state " << c.state;
        // The destructor waits while a load works on the texture: end the load first.
        if (c.state == 0) texture->setInternal(new RenderAPI::DX11TextureInternalImpl(3));
        if (c.state == 1) static_cast<RenderAPI::DX11TextureFromFileInternalImpl*>(texture->getInternal())->finishLoad(true);
    }
}

TEST_F(TextureObjectTest, PlaceholderShowsNothingAndRefusesLock) {
    auto* texture = new DX11Texture("loading", &RenderAPI::DX11TextureInternalDummy::instance, "test");
    RenderAPI::TexturePtr handle(texture);
    const RenderAPI::TextureSize size = texture->getSize();
    EXPECT_EQ(0, size.width + size.height + size.depth);
    void* data = reinterpret_cast<void*>(1);
    EXPECT_FALSE(texture->lock(&data, nullptr, 0, 0, nullptr, nullptr));
    osg::Vec4f clear;
    EXPECT_FALSE(texture->getClearValue(clear));
    texture->setInternal(new RenderAPI::DX11TextureInternalImpl(3));
    EXPECT_TRUE(texture->getClearValue(clear));
    EXPECT_EQ(osg::Vec4f(0, 0, 0, 0), clear);
}

// Every road by which a texture ends takes off exactly what was added (TearDown checks the
// counters against their start): created and deleted, created and collected, a failed creation,
// a texture showing a fallback, an evicted file texture, and a fallback with an image.
TEST_F(TextureObjectTest, DestructionStatisticsReturnToStartOnEveryRoad) {
    auto* driver = new FakeDriver({"file.dds", "missing_texture.bmp"});
    manager->driverList.add(driver);
    const std::int64_t withFallback = statistic(render::N_TEXTURES_MEMORY);
    EXPECT_EQ(baselineCount + 1, withFallback) << "the fallback's image is counted once";

    {  // a render target, deleted at its last release
        auto target = manager->createTexture(
            TextureDesc("rt", 16, 16, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0x1, render::MSAA_NONE), "test");
        ASSERT_TRUE(target);
        EXPECT_EQ(withFallback + 1, statistic(render::N_TEXTURES_MEMORY));
        EXPECT_EQ(baselineBytes + 64 + 1024, statistic(render::TEXTURES_MEMORY));
    }
    {  // a plain texture, deleted by the collection
        auto texture = manager->createTexture(
            TextureDesc("plain", 8, 8, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0, render::MSAA_NONE), "test");
        ASSERT_TRUE(texture);
    }
    manager->collectGarbage();
    {  // a failed creation: the half-built texture had a resource but was never counted
        d3d11::test::failCall(d3d11::test::CallKind::CreateShaderResourceView, 1, E_OUTOFMEMORY);
        auto texture = manager->createTexture(
            TextureDesc("half", 8, 8, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0, render::MSAA_NONE), "test");
        EXPECT_FALSE(texture);
    }
    {  // a name no driver takes shows the fallback's image without being counted
        auto texture = manager->loadTexture("nowhere.dds", true, RenderAPI::kDefaultLoadParam, 1, "test");
        EXPECT_EQ(2u, texture->getState());
    }
    {  // a file texture, evicted: eviction takes off its bytes, destruction nothing more
        auto texture = manager->loadTexture("file.dds", true, RenderAPI::kDefaultLoadParam, 1, "test");
        auto* file = static_cast<DX11Texture*>(texture.get());
        EXPECT_EQ(withFallback + 1, statistic(render::N_TEXTURES_MEMORY));
        ASSERT_TRUE(file->getInternal()->evict());
        file->uncountMemory();
        file->memoryBytes = 0;
        file->releaseViews();
        EXPECT_EQ(withFallback, statistic(render::N_TEXTURES_MEMORY));
    }
    manager->collectGarbage();
    EXPECT_EQ(withFallback, statistic(render::N_TEXTURES_MEMORY));
    EXPECT_EQ(baselineBytes + 64, statistic(render::TEXTURES_MEMORY));
}

TEST_F(TextureObjectTest, SetResourceKeepsTheNameAndReleasesTheOldObjectsOnce) {
    auto* texture = new DX11Texture("kept.dds", new RenderAPI::DX11TextureInternalImpl(3), "test");
    RenderAPI::TexturePtr handle(texture);
    ID3D11Resource* first = nullptr;
    ID3D11ShaderResourceView* firstView = nullptr;
    makeImage(&first, &firstView);
    first->AddRef();
    texture->setResource(TextureDesc("other", 4, 4, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0, render::MSAA_NONE), first,
                         firstView);
    EXPECT_EQ("kept.dds", texture->desc.name);
    EXPECT_EQ(4u, texture->desc.width);
    ID3D11Resource* second = nullptr;
    ID3D11ShaderResourceView* secondView = nullptr;
    makeImage(&second, &secondView);
    texture->setResource(texture->desc, second, secondView);
    // The view no longer holds the first texture: only the test's extra reference is left.
    EXPECT_EQ(1u, d3d11::test::refCount(first));
    first->Release();
}

// The copy goes through the renderer's copyTexture; when it fails the copy is dropped again
// (TearDown checks that no device object and no statistic is left behind).
TEST_F(TextureObjectTest, CloneThatCannotCopyLeavesNothingAndNeedsAManager) {
    auto source = manager->createTexture(
        TextureDesc("source", 8, 8, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0, render::MSAA_NONE), "test");
    ASSERT_TRUE(source);
    if (!renderer->copyTexture(source.get(), 0, nullptr, source.get(), 0, nullptr)) {
        EXPECT_FALSE(source->clone("test"));
    }
    manager->collectGarbage();
    DX11Texture orphan("orphan", new RenderAPI::DX11TextureInternalImpl(3), "test");
    EXPECT_FALSE(orphan.clone("test"));
    EXPECT_EQ(1u, ko::test::countCapturedLogs(8, "has no manager"));
}

// A clone is a staging texture of the source's size, mips and format under the next clone name,
// holding the source's bytes.
TEST_F(TextureObjectTest, CloneCopiesTheSourceIntoANewStagingTexture) {
    auto source = manager->createTexture(
        TextureDesc("clone.source", 8, 4, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0, render::MSAA_NONE), "test");
    ASSERT_TRUE(source);
    std::vector<std::uint32_t> texels(32);
    for (std::uint32_t i = 0; i < texels.size(); ++i) texels[i] = 0x01020300u + i;
    auto* from = static_cast<DX11Texture*>(source.get());
    context()->UpdateSubresource(from->resource, 0, nullptr, texels.data(), 8 * 4, 0);
    const std::int64_t copies = statistic(render::TEXTURE_COPY_COUNT);

    RenderAPI::TexturePtr copy = source->clone("cloner");
    ASSERT_TRUE(copy);
    auto* to = static_cast<DX11Texture*>(copy.get());
    EXPECT_EQ(to->desc.name.rfind("noname_copytexture_", 0), 0u) << to->desc.name;
    EXPECT_EQ(to->desc.width, 8u);
    EXPECT_EQ(to->desc.height, 4u);
    EXPECT_EQ(to->desc.format, render::FMT_R8G8B8A8);
    EXPECT_EQ(to->desc.usage, 6u);
    EXPECT_STREQ(to->getModuleName(), "cloner");
    EXPECT_EQ(statistic(render::TEXTURE_COPY_COUNT), copies + 1);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(S_OK, context()->Map(to->resource, 0, D3D11_MAP_READ, 0, &mapped));
    for (std::uint32_t y = 0; y < 4; ++y) {
        EXPECT_EQ(0, std::memcmp(static_cast<const std::uint8_t*>(mapped.pData) + y * mapped.RowPitch,
                                 texels.data() + y * 8, 8 * 4))
            << "row " << y;
    }
    context()->Unmap(to->resource, 0);
    RenderAPI::TexturePtr second = source->clone("cloner");
    ASSERT_TRUE(second);
    EXPECT_NE(static_cast<DX11Texture*>(second.get())->desc.name, to->desc.name) << "each clone has a name of its own";
}

TEST_F(TextureObjectTest, TouchRestoresOnlyAReadyTextureWithoutResource) {
    auto* driver = new FakeDriver({"file.dds"});
    manager->driverList.add(driver);
    auto texture = manager->loadTexture("file.dds", true, RenderAPI::kDefaultLoadParam, 1, "test");
    auto* file = static_cast<DX11Texture*>(texture.get());
    ASSERT_EQ(1, driver->loads.load());
    file->touch();
    EXPECT_EQ(1u, file->used.load());
    EXPECT_EQ(1, driver->loads.load()) << "a texture with its resource is only marked used";
    file->uncountMemory();
    file->memoryBytes = 0;
    file->releaseViews();
    file->touch();
    EXPECT_EQ(2, driver->loads.load()) << "an evicted texture is restored";
    EXPECT_EQ(3u, file->getState());
    EXPECT_NE(nullptr, file->getNativeView());
}

}  // namespace
}  // namespace textures_test
