#include "Common/Formats.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "Common/Log.h"

namespace {

using render::FMT_ENUM;

struct FormatRow {
    FMT_ENUM code;
    DXGI_FORMAT views[4];  // indexed by FormatView
    int bytes;
};

constexpr FormatRow same(FMT_ENUM code, DXGI_FORMAT format, int bytes) {
    return {code, {format, format, format, format}, bytes};
}

constexpr DXGI_FORMAT kNone = DXGI_FORMAT_UNKNOWN;

constexpr FormatRow kFormats[] = {
    same(render::FMT_FLOAT4, DXGI_FORMAT_R32G32B32A32_FLOAT, 16),
    same(render::FMT_R8G8B8A8, DXGI_FORMAT_R8G8B8A8_UNORM, 4),
    same(render::FMT_A8, DXGI_FORMAT_A8_UNORM, 1),
    same(render::FMT_R10G10B10A2, DXGI_FORMAT_R10G10B10A2_UNORM, 4),
    same(render::FMT_R16G16B16A16, DXGI_FORMAT_R16G16B16A16_UNORM, 8),
    same(render::FMT_R8G8B8A8_SRGB, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 0),
    same(render::FMT_R8G8, DXGI_FORMAT_R8G8_UNORM, 2),
    same(render::FMT_R8G8_TYPELESS, DXGI_FORMAT_R8G8_TYPELESS, 2),
    same(render::FMT_R8G8_UINT, DXGI_FORMAT_R8G8_UINT, 2),
    same(render::FMT_R8, DXGI_FORMAT_R8_UNORM, 1),
    same(render::FMT_R8_TYPELESS, DXGI_FORMAT_R8_TYPELESS, 1),
    same(render::FMT_R8_UINT, DXGI_FORMAT_R8_UINT, 1),
    same(render::FMT_R16_SINT, DXGI_FORMAT_R16_SINT, 2),
    same(render::FMT_R16_UINT, DXGI_FORMAT_R16_UINT, 2),
    same(render::FMT_R16, DXGI_FORMAT_R16_UNORM, 2),
    same(render::FMT_R32_UINT, DXGI_FORMAT_R32_UINT, 4),
    same(render::FMT_R32_SINT, DXGI_FORMAT_R32_SINT, 4),
    {render::FMT_D32F, {DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, kNone}, 4},
    {render::FMT_D32F_LOCKABLE, {DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, kNone}, 4},
    {render::FMT_D24S8,
     {DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
      DXGI_FORMAT_X24_TYPELESS_G8_UINT},
     4},
    {render::FMT_D16, {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_UNORM, kNone}, 2},
    {render::FMT_D32F_S8X24,
     {DXGI_FORMAT_D32_FLOAT_S8X24_UINT, DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS,
      DXGI_FORMAT_X32_TYPELESS_G8X24_UINT},
     0},
    same(render::FMT_R16F, DXGI_FORMAT_R16_FLOAT, 2),
    {render::FMT_R16G16F, {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16_TYPELESS, DXGI_FORMAT_R16G16_FLOAT, kNone}, 4},
    same(render::FMT_R16G16B16A16F, DXGI_FORMAT_R16G16B16A16_FLOAT, 8),
    same(render::FMT_R32F, DXGI_FORMAT_R32_FLOAT, 4),
    same(render::FMT_R32G32F, DXGI_FORMAT_R32G32_FLOAT, 8),
    same(render::FMT_R32G32B32A32F, DXGI_FORMAT_R32G32B32A32_FLOAT, 16),
    same(render::FMT_R11G11B10F, DXGI_FORMAT_R11G11B10_FLOAT, 0),
    same(render::FMT_DXT1, DXGI_FORMAT_BC1_UNORM, 1),
    same(render::FMT_DXT3, DXGI_FORMAT_BC2_UNORM, 1),
    same(render::FMT_DXT5, DXGI_FORMAT_BC3_UNORM, 1),
    same(render::FMT_DXT7, DXGI_FORMAT_BC4_UNORM, 0),
    same(render::FMT_DXT9, DXGI_FORMAT_BC5_UNORM, 1),
    // BC7 images load as this code, but it has no forward format: creation from it fails.
    same(render::FMT_BC7, kNone, 1),
};

struct ReverseRow {
    DXGI_FORMAT format;
    FMT_ENUM code;
};

constexpr ReverseRow kReverse[] = {
    {DXGI_FORMAT_R16G16B16A16_FLOAT, render::FMT_R16G16B16A16F},
    {DXGI_FORMAT_R16G16B16A16_UNORM, render::FMT_R16G16B16A16},
    {DXGI_FORMAT_R11G11B10_FLOAT, render::FMT_R11G11B10F},
    {DXGI_FORMAT_R8G8B8A8_UNORM, render::FMT_R8G8B8A8},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, render::FMT_R8G8B8A8_SRGB},
    {DXGI_FORMAT_R32_FLOAT, render::FMT_R32F},
    {DXGI_FORMAT_R8G8_TYPELESS, render::FMT_R8G8_TYPELESS},
    {DXGI_FORMAT_R8G8_UINT, render::FMT_R8G8_UINT},
    {DXGI_FORMAT_R16_FLOAT, render::FMT_R16F},
    {DXGI_FORMAT_R16_UNORM, render::FMT_R16},
    {DXGI_FORMAT_R16_UINT, render::FMT_R16_UINT},
    {DXGI_FORMAT_R8_TYPELESS, render::FMT_R8_TYPELESS},
    {DXGI_FORMAT_R8_UNORM, render::FMT_R8},
    {DXGI_FORMAT_R8_UINT, render::FMT_R8_UINT},
    {DXGI_FORMAT_A8_UNORM, render::FMT_A8},
    {DXGI_FORMAT_BC1_UNORM, render::FMT_DXT1},
    {DXGI_FORMAT_BC2_UNORM, render::FMT_DXT3},
    {DXGI_FORMAT_BC3_UNORM, render::FMT_DXT5},
    {DXGI_FORMAT_BC4_UNORM, render::FMT_DXT7},
    {DXGI_FORMAT_BC5_UNORM, render::FMT_DXT9},
    {DXGI_FORMAT_B5G5R5A1_UNORM, render::FMT_B5G5R5A1},
    {DXGI_FORMAT_BC7_UNORM, render::FMT_BC7},
};
static_assert(std::size(kReverse) == 22);

// Sample counts and highest quality levels by multisample mode 0 to 6.
constexpr unsigned kSampleCounts[] = {1, 2, 4, 8, 16, 8, 16};
constexpr unsigned kMaxQuality[] = {0, 0, 4, 8, 16, 8, 16};
constexpr std::size_t kModeCount = std::size(kSampleCounts);
static_assert(std::size(kMaxQuality) == kModeCount);

const FormatRow* findFormat(FMT_ENUM code) {
    for (const FormatRow& row : kFormats)
        if (row.code == code) return &row;
    return nullptr;
}

}  // namespace

DXGI_FORMAT dxgiFormatFromFmt(render::FMT_ENUM format, FormatView view) {
    const int index = static_cast<int>(view);
    if (index < 0 || index > FORMAT_VIEW_STENCIL) {
        logMessage(kLogChannel, kLogFailure, "dxgiFormatFromFmt: invalid view kind %d for format %u", index,
                   static_cast<unsigned>(format));
        return DXGI_FORMAT_UNKNOWN;
    }
    const FormatRow* row = findFormat(format);
    return row ? row->views[index] : DXGI_FORMAT_UNKNOWN;
}

render::FMT_ENUM fmtFromDxgiFormat(DXGI_FORMAT format) {
    for (const ReverseRow& row : kReverse)
        if (row.format == format) return row.code;
    return render::FMT_UNKNOWN;
}

int getFormatSize(render::FMT_ENUM format) {
    const FormatRow* row = findFormat(format);
    return row ? row->bytes : 0;
}

unsigned getMultisampleCount(render::MSAA_ENUM mode) {
    return mode < kModeCount ? kSampleCounts[mode] : 0;
}

unsigned getMultisampleMaxQuality(render::MSAA_ENUM mode) {
    return mode < kModeCount ? kMaxQuality[mode] : 0;
}

bool getMultisampleDesc(ID3D11Device* device, render::FMT_ENUM format, render::MSAA_ENUM mode,
                        DXGI_SAMPLE_DESC* out) {
    if (!out) {
        logMessage(kLogChannel, kLogFailure, "getMultisampleDesc: no output description");
        return false;
    }
    out->Count = 1;
    out->Quality = 0;
    if (!device) {
        logMessage(kLogChannel, kLogFailure, "getMultisampleDesc: no device");
        return false;
    }
    if (static_cast<std::size_t>(mode) >= kModeCount) {
        logMessage(kLogChannel, kLogFailure, "getMultisampleDesc: invalid MSAA mode %u", static_cast<unsigned>(mode));
        return false;
    }
    const UINT count = kSampleCounts[mode];
    UINT levels = 0;
    // The call's result is not looked at: a refused format or count leaves the level count at 0.
    device->CheckMultisampleQualityLevels(dxgiFormatFromFmt(format, FORMAT_VIEW_PLAIN), count, &levels);
    if (levels == 0) return false;
    out->Count = count;
    out->Quality = std::min<UINT>(levels - 1, kMaxQuality[mode]);
    return true;
}

namespace {

// The typeless families of DXGI: each runs over consecutive values from its typeless format.
struct CopyFamily {
    DXGI_FORMAT first;
    DXGI_FORMAT last;
};
constexpr CopyFamily kCopyFamilies[] = {
    {DXGI_FORMAT_R32G32B32A32_TYPELESS, DXGI_FORMAT_R32G32B32A32_SINT},
    {DXGI_FORMAT_R32G32B32_TYPELESS, DXGI_FORMAT_R32G32B32_SINT},
    {DXGI_FORMAT_R16G16B16A16_TYPELESS, DXGI_FORMAT_R16G16B16A16_SINT},
    {DXGI_FORMAT_R32G32_TYPELESS, DXGI_FORMAT_R32G32_SINT},
    {DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_X32_TYPELESS_G8X24_UINT},
    {DXGI_FORMAT_R10G10B10A2_TYPELESS, DXGI_FORMAT_R10G10B10A2_UINT},
    {DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_R8G8B8A8_SINT},
    {DXGI_FORMAT_R16G16_TYPELESS, DXGI_FORMAT_R16G16_SINT},
    {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_SINT},
    {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_X24_TYPELESS_G8_UINT},
    {DXGI_FORMAT_R8G8_TYPELESS, DXGI_FORMAT_R8G8_SINT},
    {DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_SINT},
    {DXGI_FORMAT_R8_TYPELESS, DXGI_FORMAT_R8_SINT},
    {DXGI_FORMAT_BC1_TYPELESS, DXGI_FORMAT_BC1_UNORM_SRGB},
    {DXGI_FORMAT_BC2_TYPELESS, DXGI_FORMAT_BC2_UNORM_SRGB},
    {DXGI_FORMAT_BC3_TYPELESS, DXGI_FORMAT_BC3_UNORM_SRGB},
    {DXGI_FORMAT_BC4_TYPELESS, DXGI_FORMAT_BC4_SNORM},
    {DXGI_FORMAT_BC5_TYPELESS, DXGI_FORMAT_BC5_SNORM},
    {DXGI_FORMAT_B8G8R8A8_TYPELESS, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB},
    {DXGI_FORMAT_B8G8R8X8_TYPELESS, DXGI_FORMAT_B8G8R8X8_UNORM_SRGB},
    {DXGI_FORMAT_BC6H_TYPELESS, DXGI_FORMAT_BC6H_SF16},
    {DXGI_FORMAT_BC7_TYPELESS, DXGI_FORMAT_BC7_UNORM_SRGB},
};

}  // namespace

DXGI_FORMAT dxgiCopyFamily(DXGI_FORMAT format) {
    // The two BGRA formats stand before their typeless formats in DXGI's numbering.
    if (format == DXGI_FORMAT_B8G8R8A8_UNORM) return DXGI_FORMAT_B8G8R8A8_TYPELESS;
    if (format == DXGI_FORMAT_B8G8R8X8_UNORM) return DXGI_FORMAT_B8G8R8X8_TYPELESS;
    for (const CopyFamily& family : kCopyFamilies) {
        if (format >= family.first && format <= family.last) return family.first;
    }
    return format;
}
