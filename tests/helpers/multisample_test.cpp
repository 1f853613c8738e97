#include "Common/Formats.h"

#include <gtest/gtest.h>

#include "ko/test_control.h"
#include "scripted_device.h"

namespace {

using helpers_test::ScriptedMultisampleDevice;

struct MsaaCase {
    render::MSAA_ENUM mode;
    UINT levels;  // what the device reports at the mode's sample count
    bool result;
    UINT count;
    UINT quality;
};

const MsaaCase kCases[] = {
    {render::MSAA_NONE, 1, true, 1, 0},
    {render::MSAA_NONE, 8, true, 1, 0},
    {render::MSAA_2X, 5, true, 2, 0},
    {render::MSAA_4X, 3, true, 4, 2},
    {render::MSAA_4X, 5, true, 4, 4},
    {render::MSAA_4X, 32, true, 4, 4},
    {render::MSAA_8X, 1, true, 8, 0},
    {render::MSAA_8X, 32, true, 8, 8},
    {render::MSAA_16X, 17, true, 16, 16},
    {render::MSAA_16X, 100, true, 16, 16},
    {render::MSAA_8X_QUALITY, 4, true, 8, 3},
    {render::MSAA_8X_QUALITY, 32, true, 8, 8},
    {render::MSAA_16X_QUALITY, 10, true, 16, 9},
    {render::MSAA_16X_QUALITY, 33, true, 16, 16},
    {render::MSAA_2X, 0, false, 1, 0},
    {render::MSAA_16X_QUALITY, 0, false, 1, 0},
};

TEST(HelpersMultisampleDesc, CountAndQualityFromTheScriptedLevels) {
    for (const MsaaCase& c : kCases) {
        ScriptedMultisampleDevice device;
        const UINT count = getMultisampleCount(c.mode);
        device.setLevels(DXGI_FORMAT_R8G8B8A8_UNORM, count, c.levels);
        DXGI_SAMPLE_DESC desc = {77, 77};
        EXPECT_EQ(getMultisampleDesc(&device, render::FMT_R8G8B8A8, c.mode, &desc), c.result)
            << "mode " << c.mode << " levels " << c.levels;
        EXPECT_EQ(desc.Count, c.count) << "mode " << c.mode << " levels " << c.levels;
        EXPECT_EQ(desc.Quality, c.quality) << "mode " << c.mode << " levels " << c.levels;
        ASSERT_EQ(device.queries().size(), 1u);
        EXPECT_EQ(device.queries()[0].second, count);
    }
}

TEST(HelpersMultisampleDesc, SampleCountsAndQualityCapsByMode) {
    const UINT counts[] = {1, 2, 4, 8, 16, 8, 16};
    const UINT caps[] = {0, 0, 4, 8, 16, 8, 16};
    for (UINT mode = 0; mode < 7; ++mode) {
        EXPECT_EQ(getMultisampleCount(static_cast<render::MSAA_ENUM>(mode)), counts[mode]) << mode;
        EXPECT_EQ(getMultisampleMaxQuality(static_cast<render::MSAA_ENUM>(mode)), caps[mode]) << mode;
    }
}

TEST(HelpersMultisampleDesc, AsksForThePlainViewOfTheFormat) {
    ScriptedMultisampleDevice device;
    device.setLevels(DXGI_FORMAT_D24_UNORM_S8_UINT, 4, 2);
    DXGI_SAMPLE_DESC desc = {};
    EXPECT_TRUE(getMultisampleDesc(&device, render::FMT_D24S8, render::MSAA_4X, &desc));
    EXPECT_EQ(desc.Count, 4u);
    EXPECT_EQ(desc.Quality, 1u);
    ASSERT_EQ(device.queries().size(), 1u);
    EXPECT_EQ(device.queries()[0].first, DXGI_FORMAT_D24_UNORM_S8_UINT);
}

TEST(HelpersMultisampleDesc, TheCallsOwnResultIsNotLookedAt) {
    ScriptedMultisampleDevice device;
    device.setLevels(DXGI_FORMAT_R16G16B16A16_FLOAT, 8, 4);
    device.setResult(E_FAIL);
    DXGI_SAMPLE_DESC desc = {};
    EXPECT_TRUE(getMultisampleDesc(&device, render::FMT_R16G16B16A16F, render::MSAA_8X, &desc));
    EXPECT_EQ(desc.Count, 8u);
    EXPECT_EQ(desc.Quality, 3u);
}

TEST(HelpersMultisampleDesc, FormatWithoutADirect3DFormatIsSingleSampled) {
    ScriptedMultisampleDevice device;
    DXGI_SAMPLE_DESC desc = {9, 9};
    EXPECT_FALSE(getMultisampleDesc(&device, render::FMT_BC7, render::MSAA_4X, &desc));
    EXPECT_EQ(desc.Count, 1u);
    EXPECT_EQ(desc.Quality, 0u);
    ASSERT_EQ(device.queries().size(), 1u);
    EXPECT_EQ(device.queries()[0].first, DXGI_FORMAT_UNKNOWN);
}

TEST(HelpersMultisampleDesc, MisuseIsRefusedWithAMessage) {
    ko::test::clearCapturedLogs();
    ko::test::setLogCapture(true, false);
    ScriptedMultisampleDevice device;
    device.setLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 16, 8);

    DXGI_SAMPLE_DESC desc = {9, 9};
    EXPECT_FALSE(getMultisampleDesc(&device, render::FMT_R8G8B8A8, static_cast<render::MSAA_ENUM>(7), &desc));
    EXPECT_EQ(desc.Count, 1u);
    EXPECT_EQ(desc.Quality, 0u);
    EXPECT_FALSE(getMultisampleDesc(&device, render::FMT_R8G8B8A8, static_cast<render::MSAA_ENUM>(0xFFFFFFFF), &desc));
    EXPECT_TRUE(device.queries().empty());

    desc = {9, 9};
    EXPECT_FALSE(getMultisampleDesc(nullptr, render::FMT_R8G8B8A8, render::MSAA_16X, &desc));
    EXPECT_EQ(desc.Count, 1u);
    EXPECT_EQ(desc.Quality, 0u);
    EXPECT_FALSE(getMultisampleDesc(&device, render::FMT_R8G8B8A8, render::MSAA_16X, nullptr));
    EXPECT_TRUE(device.queries().empty());

    EXPECT_EQ(ko::test::countCapturedLogs(8, "getMultisampleDesc"), 4u);
    EXPECT_EQ(getMultisampleCount(static_cast<render::MSAA_ENUM>(7)), 0u);
    ko::test::setLogCapture(false);
    ko::test::clearCapturedLogs();
}

}  // namespace
