#include "Common/Formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "ko/test_control.h"

namespace {

using render::FMT_ENUM;
constexpr DXGI_FORMAT U = DXGI_FORMAT_UNKNOWN;

constexpr FMT_ENUM code(std::uint32_t value) { return static_cast<FMT_ENUM>(value); }
constexpr FMT_ENUM fourCC(const char (&s)[5]) { return code(render::fourCC(s[0], s[1], s[2], s[3])); }

struct ForwardRow {
    FMT_ENUM code;
    DXGI_FORMAT views[4];  // plain, typeless, depth read, stencil read
    int bytes;
};

constexpr ForwardRow all(std::uint32_t c, DXGI_FORMAT f, int bytes) { return {code(c), {f, f, f, f}, bytes}; }

// Every row of the host-code table, written out by number.
const ForwardRow kForward[] = {
    all(3, DXGI_FORMAT_R32G32B32A32_FLOAT, 16),
    all(21, DXGI_FORMAT_R8G8B8A8_UNORM, 4),
    all(28, DXGI_FORMAT_A8_UNORM, 1),
    all(35, DXGI_FORMAT_R10G10B10A2_UNORM, 4),
    all(36, DXGI_FORMAT_R16G16B16A16_UNORM, 8),
    all(37, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 0),
    all(47, DXGI_FORMAT_R8G8_UNORM, 2),
    all(48, DXGI_FORMAT_R8G8_TYPELESS, 2),
    all(49, DXGI_FORMAT_R8G8_UINT, 2),
    all(50, DXGI_FORMAT_R8_UNORM, 1),
    all(51, DXGI_FORMAT_R8_TYPELESS, 1),
    all(52, DXGI_FORMAT_R8_UINT, 1),
    all(60, DXGI_FORMAT_R16_SINT, 2),
    all(61, DXGI_FORMAT_R16_UINT, 2),
    all(62, DXGI_FORMAT_R16_UNORM, 2),
    all(68, DXGI_FORMAT_R32_UINT, 4),
    all(69, DXGI_FORMAT_R32_SINT, 4),
    {code(70), {DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, U}, 4},
    {code(71), {DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, U}, 4},
    {code(75),
     {DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
      DXGI_FORMAT_X24_TYPELESS_G8_UINT},
     4},
    {code(80), {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_UNORM, U}, 2},
    {code(84),
     {DXGI_FORMAT_D32_FLOAT_S8X24_UINT, DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS,
      DXGI_FORMAT_X32_TYPELESS_G8X24_UINT},
     0},
    all(111, DXGI_FORMAT_R16_FLOAT, 2),
    {code(112), {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16_TYPELESS, DXGI_FORMAT_R16G16_FLOAT, U}, 4},
    all(113, DXGI_FORMAT_R16G16B16A16_FLOAT, 8),
    all(114, DXGI_FORMAT_R32_FLOAT, 4),
    all(115, DXGI_FORMAT_R32G32_FLOAT, 8),
    all(116, DXGI_FORMAT_R32G32B32A32_FLOAT, 16),
    all(117, DXGI_FORMAT_R11G11B10_FLOAT, 0),
    all(0x31545844, DXGI_FORMAT_BC1_UNORM, 1),  // 'DXT1'
    all(fourCC("DXT3"), DXGI_FORMAT_BC2_UNORM, 1),
    all(fourCC("DXT5"), DXGI_FORMAT_BC3_UNORM, 1),
    all(fourCC("DXT7"), DXGI_FORMAT_BC4_UNORM, 0),
    all(fourCC("DXT9"), DXGI_FORMAT_BC5_UNORM, 1),
    all(0x3b545844, U, 1),  // 'DXT;'
};

struct ReverseRow {
    DXGI_FORMAT format;
    FMT_ENUM code;
};

const ReverseRow kReverse[] = {
    {DXGI_FORMAT_R16G16B16A16_FLOAT, code(113)}, {DXGI_FORMAT_R16G16B16A16_UNORM, code(36)},
    {DXGI_FORMAT_R11G11B10_FLOAT, code(117)},    {DXGI_FORMAT_R8G8B8A8_UNORM, code(21)},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, code(37)}, {DXGI_FORMAT_R32_FLOAT, code(114)},
    {DXGI_FORMAT_R8G8_TYPELESS, code(48)},       {DXGI_FORMAT_R8G8_UINT, code(49)},
    {DXGI_FORMAT_R16_FLOAT, code(111)},          {DXGI_FORMAT_R16_UNORM, code(62)},
    {DXGI_FORMAT_R16_UINT, code(61)},            {DXGI_FORMAT_R8_TYPELESS, code(51)},
    {DXGI_FORMAT_R8_UNORM, code(50)},            {DXGI_FORMAT_R8_UINT, code(52)},
    {DXGI_FORMAT_A8_UNORM, code(28)},            {DXGI_FORMAT_BC1_UNORM, fourCC("DXT1")},
    {DXGI_FORMAT_BC2_UNORM, fourCC("DXT3")},     {DXGI_FORMAT_BC3_UNORM, fourCC("DXT5")},
    {DXGI_FORMAT_BC4_UNORM, fourCC("DXT7")},     {DXGI_FORMAT_BC5_UNORM, fourCC("DXT9")},
    {DXGI_FORMAT_B5G5R5A1_UNORM, code(25)},      {DXGI_FORMAT_BC7_UNORM, fourCC("DXT;")},
};

const FormatView kViews[] = {FORMAT_VIEW_PLAIN, FORMAT_VIEW_TYPELESS, FORMAT_VIEW_DEPTH, FORMAT_VIEW_STENCIL};

TEST(HelpersFormatTables, EveryForwardRowForEveryViewAndItsSize) {
    for (const ForwardRow& row : kForward) {
        for (FormatView view : kViews)
            EXPECT_EQ(dxgiFormatFromFmt(row.code, view), row.views[view]) << "code " << row.code << " view " << view;
        EXPECT_EQ(getFormatSize(row.code), row.bytes) << "code " << row.code;
    }
}

TEST(HelpersFormatTables, CodesWithoutARowGiveUnknownAndSizeZero) {
    const std::uint32_t missing[] = {0,  1,  2,  20, 22, 25, 32, 33, 46, 53, 63,         72,        74,
                                     76, 81, 83, 85, 110, 118, 255, 0x32545844 /*'DXT2'*/, 0xFFFFFFFFu};
    for (std::uint32_t value : missing) {
        for (FormatView view : kViews) EXPECT_EQ(dxgiFormatFromFmt(code(value), view), U) << value;
        EXPECT_EQ(getFormatSize(code(value)), 0) << value;
    }
}

TEST(HelpersFormatTables, EdgeCasesOfTheViewKinds) {
    EXPECT_EQ(dxgiFormatFromFmt(render::FMT_D24S8, FORMAT_VIEW_STENCIL), DXGI_FORMAT_X24_TYPELESS_G8_UINT);
    EXPECT_EQ(dxgiFormatFromFmt(render::FMT_D16, FORMAT_VIEW_STENCIL), U);
    EXPECT_EQ(dxgiFormatFromFmt(render::FMT_D32F, FORMAT_VIEW_STENCIL), U);
    EXPECT_EQ(dxgiFormatFromFmt(render::FMT_R16G16F, FORMAT_VIEW_DEPTH), DXGI_FORMAT_R16G16_FLOAT);
    EXPECT_EQ(dxgiFormatFromFmt(render::FMT_R8G8B8A8, FORMAT_VIEW_DEPTH), DXGI_FORMAT_R8G8B8A8_UNORM);
    // Only the depth formats and 112 depend on the view kind.
    const std::set<std::uint32_t> viewDependent = {70, 71, 75, 80, 84, 112};
    for (const ForwardRow& row : kForward) {
        const bool varies = row.views[1] != row.views[0] || row.views[2] != row.views[0] || row.views[3] != row.views[0];
        EXPECT_EQ(varies, viewDependent.count(row.code) == 1) << row.code;
    }
}

TEST(HelpersFormatTables, ViewKindsOutsideTheRangeGiveUnknownWithAMessage) {
    ko::test::clearCapturedLogs();
    ko::test::setLogCapture(true, false);
    EXPECT_EQ(dxgiFormatFromFmt(render::FMT_R8G8B8A8, static_cast<FormatView>(4)), U);
    EXPECT_EQ(dxgiFormatFromFmt(render::FMT_D24S8, static_cast<FormatView>(-1)), U);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "invalid view kind"), 2u);
    ko::test::setLogCapture(false);
    ko::test::clearCapturedLogs();
}

TEST(HelpersFormatTables, SizesOfTheListedEdgeCodes) {
    EXPECT_EQ(getFormatSize(render::FMT_DXT7), 0);
    EXPECT_EQ(getFormatSize(render::FMT_B5G5R5A1), 0);
    EXPECT_EQ(getFormatSize(render::FMT_R8G8B8A8_SRGB), 0);
    EXPECT_EQ(getFormatSize(render::FMT_D32F_S8X24), 0);
    EXPECT_EQ(getFormatSize(render::FMT_R11G11B10F), 0);
    EXPECT_EQ(getFormatSize(render::FMT_BC7), 1);
}

TEST(HelpersFormatTables, EveryReverseRowAndNothingElse) {
    std::set<int> mapped;
    for (const ReverseRow& row : kReverse) {
        EXPECT_EQ(fmtFromDxgiFormat(row.format), row.code) << "format " << row.format;
        mapped.insert(row.format);
    }
    EXPECT_EQ(mapped.size(), 22u);
    for (int f = 0; f <= 200; ++f) {
        if (mapped.count(f)) continue;
        EXPECT_EQ(fmtFromDxgiFormat(static_cast<DXGI_FORMAT>(f)), render::FMT_UNKNOWN) << "format " << f;
    }
    EXPECT_EQ(fmtFromDxgiFormat(static_cast<DXGI_FORMAT>(0xFFFFFFFF)), render::FMT_UNKNOWN);
}

TEST(HelpersFormatTables, RoundTripsFromDirect3D) {
    for (const ReverseRow& row : kReverse) {
        const DXGI_FORMAT back = dxgiFormatFromFmt(row.code, FORMAT_VIEW_PLAIN);
        if (row.format == DXGI_FORMAT_BC7_UNORM || row.format == DXGI_FORMAT_B5G5R5A1_UNORM) {
            // A BC7 image loads as 'DXT;', and 25 has no forward format: both fail their creation.
            EXPECT_EQ(back, U) << row.format;
        } else {
            EXPECT_EQ(back, row.format) << row.format;
        }
    }
}

TEST(HelpersFormatTables, RoundTripsFromHostCodes) {
    // Codes whose plain format has no way back load as 0.
    const std::set<std::uint32_t> noWayBack = {3, 35, 47, 60, 68, 69, 70, 71, 75, 80, 84, 112, 115, 116, 0x3b545844};
    for (const ForwardRow& row : kForward) {
        const FMT_ENUM back = fmtFromDxgiFormat(dxgiFormatFromFmt(row.code, FORMAT_VIEW_PLAIN));
        EXPECT_EQ(back, noWayBack.count(row.code) ? render::FMT_UNKNOWN : row.code) << row.code;
    }
}

}  // namespace
