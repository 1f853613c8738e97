#include "Common/Formats.h"

#include <gtest/gtest.h>

#include <d3d11.h>
#include <d3d11/test_control.h>

namespace {

// getMultisampleDesc against the software device, whose quality levels the test scripts.
class HelpersMultisampleSoftwareDevice : public ::testing::Test {
protected:
    void SetUp() override {
        d3d11::test::resetAll();
        D3D_FEATURE_LEVEL level{};
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    &device_, &level, &context_),
                  S_OK);
        ASSERT_NE(device_, nullptr);
    }
    void TearDown() override {
        if (context_) context_->Release();
        if (device_) device_->Release();
        d3d11::test::resetAll();
    }

    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
};

TEST_F(HelpersMultisampleSoftwareDevice, ScriptedLevelsGiveCountAndCappedQuality) {
    struct Case {
        render::FMT_ENUM format;
        DXGI_FORMAT dxgi;
        render::MSAA_ENUM mode;
        UINT levels;
        bool result;
        UINT count;
        UINT quality;
    };
    const Case cases[] = {
        {render::FMT_R8G8B8A8, DXGI_FORMAT_R8G8B8A8_UNORM, render::MSAA_4X, 3, true, 4, 2},
        {render::FMT_R8G8B8A8, DXGI_FORMAT_R8G8B8A8_UNORM, render::MSAA_2X, 7, true, 2, 0},
        {render::FMT_R16G16B16A16F, DXGI_FORMAT_R16G16B16A16_FLOAT, render::MSAA_16X_QUALITY, 40, true, 16, 16},
        {render::FMT_D24S8, DXGI_FORMAT_D24_UNORM_S8_UINT, render::MSAA_8X_QUALITY, 6, true, 8, 5},
        {render::FMT_D32F, DXGI_FORMAT_D32_FLOAT, render::MSAA_8X, 0, false, 1, 0},
    };
    for (const Case& c : cases) {
        d3d11::test::setMultisampleQualityLevels(c.dxgi, getMultisampleCount(c.mode), c.levels);
        DXGI_SAMPLE_DESC desc = {99, 99};
        EXPECT_EQ(getMultisampleDesc(device_, c.format, c.mode, &desc), c.result) << c.format << " mode " << c.mode;
        EXPECT_EQ(desc.Count, c.count) << c.format << " mode " << c.mode;
        EXPECT_EQ(desc.Quality, c.quality) << c.format << " mode " << c.mode;
    }
}

TEST_F(HelpersMultisampleSoftwareDevice, DefaultLevelsAndFormatsTheDeviceRefuses) {
    DXGI_SAMPLE_DESC desc = {};
    // Defaults: one level for counts up to 8 on render-target formats, none for 16.
    EXPECT_TRUE(getMultisampleDesc(device_, render::FMT_R8G8B8A8, render::MSAA_8X, &desc));
    EXPECT_EQ(desc.Count, 8u);
    EXPECT_EQ(desc.Quality, 0u);
    EXPECT_FALSE(getMultisampleDesc(device_, render::FMT_R8G8B8A8, render::MSAA_16X, &desc));
    EXPECT_EQ(desc.Count, 1u);
    // A code without a Direct3D format asks for UNKNOWN, which has no levels.
    EXPECT_FALSE(getMultisampleDesc(device_, render::FMT_BC7, render::MSAA_4X, &desc));
    EXPECT_EQ(desc.Count, 1u);
    EXPECT_EQ(desc.Quality, 0u);
}

TEST_F(HelpersMultisampleSoftwareDevice, AFailedQueryIsSingleSampled) {
    d3d11::test::setMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 5);
    d3d11::test::failCall(d3d11::test::CallKind::CheckMultisampleQualityLevels, 1, E_FAIL);
    DXGI_SAMPLE_DESC desc = {};
    EXPECT_FALSE(getMultisampleDesc(device_, render::FMT_R8G8B8A8, render::MSAA_4X, &desc));
    EXPECT_EQ(desc.Count, 1u);
    EXPECT_EQ(desc.Quality, 0u);
    EXPECT_TRUE(getMultisampleDesc(device_, render::FMT_R8G8B8A8, render::MSAA_4X, &desc));
    EXPECT_EQ(desc.Count, 4u);
    EXPECT_EQ(desc.Quality, 4u);
}

}  // namespace
