// The built-in colour driver: its table of names, the cube, the statistics and the lock refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextureDrivers/DX11DummyTextureDriver.h"
#include "TextureDrivers/TextureDriverRegistration.h"
#include "builtin_fixture.h"

using namespace RenderAPI;

namespace {

class BuiltIn : public drivers_test::DriverTargetFixture {
protected:
    void SetUp() override {
        DriverTargetFixture::SetUp();
        driver.init(renderer);
    }
    DX11DummyTextureDriver driver;
};

std::vector<std::string> builtInNames() {
    std::vector<std::string> names = {"DummyWhiteTexture", "DummyTransparentWhiteTexture",
                                      "DummyTransparentBlackTexture", "DummyWhiteILSTexture",
                                      "DummyBlackCube_R11G11B10F"};
    for (const char* stem : {"empty", "black"})
        for (const char* suffix : {"", ".dds", ".tga", ".bmp", ".bmp.dds", ".tga.dds", ".png", ".png.dds", ".jpg", ".jpg.dds"})
            names.push_back(std::string(stem) + suffix);
    return names;
}

TEST_F(BuiltIn, EveryNameOfTheTableGivesItsColourAndExistsMatchesLoad) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"DummyWhiteTexture", {255, 255, 255, 255}},
        {"DummyTransparentWhiteTexture", {255, 255, 255, 0}},
        {"DummyTransparentBlackTexture", {0, 0, 0, 0}},
        {"DummyWhiteILSTexture", {252, 252, 252, 255}},
        {"empty.tga.dds", {0, 0, 0, 0}},
        {"black", {0, 0, 0, 0}},
        {"black.jpg.dds", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TexturePtr t = makeTarget(c.name);
        ASSERT_TRUE(driver.load(dx(t), c.name, TextureLoadParams{})) << c.name;
        EXPECT_EQ(t->getState(), TEXTURE_STATE_READY) << c.name;
        EXPECT_EQ(pixels(t), c.bytes) << c.name;
        const TextureDesc& d = t->getDesc();
        EXPECT_EQ(d.name, c.name) << "the texture keeps its own name";
        EXPECT_EQ(d.width, 1u);
        EXPECT_EQ(d.height, 1u);
        EXPECT_EQ(d.format, render::FMT_R8G8B8A8);
        EXPECT_EQ(d.usage, 1u);
        EXPECT_EQ(d.type, TEXTURE_TYPE_2D);
        const D3D11_TEXTURE2D_DESC r = desc2D(t);
        EXPECT_EQ(r.Usage, D3D11_USAGE_IMMUTABLE);
        EXPECT_EQ(r.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
        ASSERT_NE(t->getNativeView(), nullptr);
    }

    // 25 names answer, exact case only; the answer of exists is the answer of load.
    const std::vector<std::string> names = builtInNames();
    EXPECT_EQ(names.size(), 25u);
    EXPECT_EQ(driver.colours.size(), 25u);
    std::vector<std::string> probes = names;
    for (const char* other : {"Empty.dds", "BLACK", "empty.gif", "DummyWhiteTexture ", "", "dummywhitetexture"})
        probes.push_back(other);
    for (const std::string& name : probes) {
        TexturePtr t = makeTarget(name.c_str());
        const bool loads = driver.load(dx(t), name.c_str(), TextureLoadParams{});
        EXPECT_EQ(driver.exists(name.c_str()), loads) << name;
        EXPECT_EQ(loads, std::find(names.begin(), names.end(), name) != names.end()) << name;
        if (!loads) {
            EXPECT_EQ(t->getState(), TEXTURE_STATE_PLACEHOLDER) << "a name not taken leaves the texture alone";
        }
    }
    EXPECT_FALSE(driver.exists(nullptr));
    EXPECT_EQ(ko::test::countCapturedLogs(-1), 0u) << "names not taken give no message";
}

TEST_F(BuiltIn, TheBlackCubeHasSixZeroFacesOfR11G11B10) {
    TexturePtr t = makeTarget("DummyBlackCube_R11G11B10F");
    ASSERT_TRUE(driver.load(dx(t), "DummyBlackCube_R11G11B10F", TextureLoadParams{}));
    const TextureDesc& d = t->getDesc();
    EXPECT_EQ(d.type, TEXTURE_TYPE_CUBE);
    EXPECT_EQ(static_cast<int>(d.format), 117);
    EXPECT_EQ(d.depth, 1u);
    EXPECT_EQ(d.mipLevels, 1u);
    const D3D11_TEXTURE2D_DESC r = desc2D(t);
    EXPECT_EQ(r.ArraySize, 6u);
    EXPECT_EQ(r.Format, DXGI_FORMAT_R11G11B10_FLOAT);
    EXPECT_EQ(r.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE, UINT(D3D11_RESOURCE_MISC_TEXTURECUBE));
    for (UINT face = 0; face < 6; ++face) EXPECT_EQ(pixels(t, face), std::vector<std::uint8_t>(4, 0)) << face;
    D3D11_SHADER_RESOURCE_VIEW_DESC v{};
    t->getNativeView()->GetDesc(&v);
    EXPECT_EQ(v.ViewDimension, D3D11_SRV_DIMENSION_TEXTURECUBE);
    EXPECT_EQ(v.TextureCube.MipLevels, 1u);
}

TEST_F(BuiltIn, MemoryIsCountedOnLoadAndTakenOffWhenTheTextureGoes) {
    const std::int64_t bytes = statistic(render::TEXTURES_MEMORY);
    const std::int64_t count = statistic(render::N_TEXTURES_MEMORY);
    {
        TexturePtr t = makeTarget("DummyWhiteTexture");
        ASSERT_TRUE(driver.load(dx(t), "DummyWhiteTexture", TextureLoadParams{}));
        EXPECT_EQ(statistic(render::TEXTURES_MEMORY), bytes + 4);
        EXPECT_EQ(statistic(render::N_TEXTURES_MEMORY), count + 1);
        EXPECT_EQ(dx(t)->memoryBytes.load(), 0u) << "no file image is counted";
    }
    EXPECT_EQ(statistic(render::TEXTURES_MEMORY), bytes);
    EXPECT_EQ(statistic(render::N_TEXTURES_MEMORY), count);
}

TEST_F(BuiltIn, LockIsRefusedSinceTheResourceIsImmutable) {
    TexturePtr t = makeTarget("DummyWhiteTexture");
    ASSERT_TRUE(driver.load(dx(t), "DummyWhiteTexture", TextureLoadParams{}));
    void* data = reinterpret_cast<void*>(1);
    std::uint32_t pitch = 0;
    const std::uint64_t updates = d3d11::test::totalCalls(d3d11::test::CallKind::UpdateSubresource);
    EXPECT_FALSE(t->lock(&data, nullptr, 0, 0, &pitch, nullptr));
    EXPECT_EQ(data, nullptr);
    EXPECT_FALSE(t->unlock());
    EXPECT_EQ(d3d11::test::totalCalls(d3d11::test::CallKind::UpdateSubresource), updates);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "takes no CPU writes"), 1u);
    EXPECT_EQ(pixels(t), std::vector<std::uint8_t>(4, 255));
}

TEST_F(BuiltIn, ADeviceThatRefusesLeavesTheNameUntakenWithOneMessage) {
    struct Case {
        d3d11::test::CallKind call;
        const char* message;
    } cases[] = {
        {d3d11::test::CallKind::CreateTexture2D, "Can't create texture for DummyWhiteTexture."},
        {d3d11::test::CallKind::CreateShaderResourceView, "Failed to create shader resource view for DummyWhiteTexture."},
    };
    for (const Case& c : cases) {
        ko::test::clearCapturedLogs();
        TexturePtr t = makeTarget("DummyWhiteTexture");
        d3d11::test::failCall(c.call, 1, E_OUTOFMEMORY);
        EXPECT_FALSE(driver.load(dx(t), "DummyWhiteTexture", TextureLoadParams{})) << "the list then falls back";
        EXPECT_EQ(ko::test::countCapturedLogs(8, c.message), 1u) << c.message;
        EXPECT_EQ(ko::test::countCapturedLogs(-1), 1u);
        EXPECT_EQ(t->getState(), TEXTURE_STATE_PLACEHOLDER);
    }
    d3d11::test::clearScriptedFailures();
}

TEST_F(BuiltIn, BothDriversAreRegisteredUnderTheirFactoryNames) {
    for (const char* name : {"DummyTextureDriver", "CursorDriver"}) {
        ITextureDriver* made = createRegisteredTextureDriver(ko::FactoryManager::instance(), name);
        ASSERT_NE(made, nullptr) << name;
        EXPECT_EQ(made->owner, nullptr) << "no owner until init";
        delete made;
    }
}

}  // namespace
