/*
 * Pins down TextureDesc as a value type: its defaults, what its constructor stores, how copies
 * behave and where its fields lie in memory. The tests build a description and compare it through
 * one helper with a row of literal numbers, so a changed enum value shows up just as a wrongly
 * stored field does.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "RenderAPI/TextureDesc.h"

using namespace RenderAPI;

namespace {

// Enum fields are held as plain integers so that a row can be written as literals. The order is
// that of the record's own fields; a row in another order would still compile and compare the
// wrong values.
struct Expected {
    const char* name;
    std::uint32_t width, height, depth, mipLevels, format, srvFormat, uavFormat, usage, type, flags, msaa;
};

void expectDesc(const TextureDesc& d, const Expected& e) {
    EXPECT_EQ(d.name, e.name);
    EXPECT_EQ(d.width, e.width);
    EXPECT_EQ(d.height, e.height);
    EXPECT_EQ(d.depth, e.depth);
    EXPECT_EQ(d.mipLevels, e.mipLevels);
    EXPECT_EQ(static_cast<std::uint32_t>(d.format), e.format);
    EXPECT_EQ(static_cast<std::uint32_t>(d.srvFormat), e.srvFormat);
    EXPECT_EQ(static_cast<std::uint32_t>(d.uavFormat), e.uavFormat);
    EXPECT_EQ(d.usage, e.usage);
    EXPECT_EQ(d.type, e.type);
    EXPECT_EQ(d.flags, e.flags);
    EXPECT_EQ(static_cast<std::uint32_t>(d.msaa), e.msaa);
}

}  // namespace

TEST(TextureDesc, DefaultIsAnEmpty2DTextureOfFormat21WithOneMip) {
    expectDesc(TextureDesc(), {"", 0, 0, 1, 1, 21, 0, 0, 0, 1, 0, 0});
}

TEST(TextureDesc, ValueConstructorTakesEveryArgumentAndNoViewOverrides) {
    const TextureDesc d("screenDepthBuffer", 1280, 720, 1, 1, render::FMT_D24S8, 1, TEXTURE_TYPE_2D,
                        TEXTURE_FLAG_DEPTH_TARGET_SAMPLED, render::MSAA_4X);
    // The two zeros after format 75 are the view formats, which the constructor does not take.
    expectDesc(d, {"screenDepthBuffer", 1280, 720, 1, 1, 75, 0, 0, 1, 1, 4, 2});

    const TextureDesc array("arr", 64, 32, 6, 0, render::FMT_DXT5, 7, TEXTURE_TYPE_2D_ARRAY,
                            TEXTURE_FLAG_COLOR_TARGET | TEXTURE_FLAG_VIEWS_PER_SLICE, render::MSAA_16X_QUALITY);
    // 0x21 is the two flags combined, and a mip count of 0 is stored as given rather than replaced
    // by a computed number.
    expectDesc(array, {"arr", 64, 32, 6, 0, 0x35545844u, 0, 0, 7, 3, 0x21, 6});
}

TEST(TextureDesc, NullOrEmptyNameGivesAnEmptyName) {
    EXPECT_EQ(TextureDesc(nullptr, 1, 1, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0, render::MSAA_NONE).name, "");
    EXPECT_EQ(TextureDesc("", 1, 1, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0, render::MSAA_NONE).name, "");
}

TEST(TextureDesc, CopiesCarryTheNameAndAllElevenFields) {
    // Neighbouring fields get different values, so a copy that shifts or swaps adjacent ones is
    // caught. The view formats are set by hand because the constructor leaves them at 0.
    TextureDesc source("a", 2, 3, 4, 5, render::FMT_R16G16F, 6, 2, 0x10, render::MSAA_8X);
    source.srvFormat = render::FMT_R32F;
    source.uavFormat = render::FMT_R32_UINT;
    const Expected expected = {"a", 2, 3, 4, 5, 112, 114, 68, 6, 2, 0x10, 3};

    const TextureDesc copied(source);
    expectDesc(copied, expected);

    TextureDesc assigned;
    assigned = source;
    expectDesc(assigned, expected);

    TextureDesc& alias = assigned;
    assigned = alias;
    expectDesc(assigned, expected);

    // The copy is independent of its source.
    source.name = "changed";
    // Changing the source after the copy shows that the name is not shared with it.
    source.width = 99;
    expectDesc(copied, expected);
}

TEST(TextureDesc, NameThenElevenContiguous32BitFields) {
    EXPECT_EQ(offsetof(TextureDesc, name), 0u);
    EXPECT_EQ(offsetof(TextureDesc, width), sizeof(ko::basic_string<char>));
    // Offsets are measured from width because the string in front of it may differ in size between
    // builds.
    const std::size_t base = offsetof(TextureDesc, width);
    EXPECT_EQ(offsetof(TextureDesc, height) - base, 4u);
    EXPECT_EQ(offsetof(TextureDesc, depth) - base, 8u);
    EXPECT_EQ(offsetof(TextureDesc, mipLevels) - base, 12u);
    EXPECT_EQ(offsetof(TextureDesc, format) - base, 16u);
    EXPECT_EQ(offsetof(TextureDesc, srvFormat) - base, 20u);
    EXPECT_EQ(offsetof(TextureDesc, uavFormat) - base, 24u);
    EXPECT_EQ(offsetof(TextureDesc, usage) - base, 28u);
    EXPECT_EQ(offsetof(TextureDesc, type) - base, 32u);
    EXPECT_EQ(offsetof(TextureDesc, flags) - base, 36u);
    EXPECT_EQ(offsetof(TextureDesc, msaa) - base, 40u);
    // Only the tail padding of the record's own alignment follows the last field.
    const std::size_t align = alignof(TextureDesc);
    // Rounds the end of msaa, base + 44, up to the alignment. With a 32-byte string and alignment
    // 8 that is (76 + 7) / 8 * 8 = 80, so a field added at the end is caught unless it fits into
    // the padding.
    EXPECT_EQ(sizeof(TextureDesc), (base + 44u + align - 1) / align * align);
}
