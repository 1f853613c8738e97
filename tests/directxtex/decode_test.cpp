// Files written by Debian's image tools decode to the format, size, levels and bytes the
// library documents.
#include <gtest/gtest.h>

#include <cstring>

#include "image_fixtures.h"

using namespace DirectX;

namespace {

// Names the loader a case must use; nothing here detects the format from the bytes.
enum class Loader { DDS, WIC, TGA };

// The table fills this struct by position, so reordering or inserting a field shifts the values in
// its rows.
struct DecodeCase {
  const char* file;
  Loader loader;
  DXGI_FORMAT format;
  size_t width, height, mipLevels;
  // Pixels compared with a reference: a raw file (channels per pixel), or for block formats
  // the file's own bytes after the header (blocksAt > 0).
  const char* reference;
  // Channels per pixel in the reference file, needed to widen it to RGBA. It is 0 where there is
  // no reference.
  int channels;
  int maxDiff;      // largest channel difference allowed
  double meanDiff;  // for lossy files: mean difference allowed (maxDiff is then ignored)
  // Offset of the block data in the file; 0 skips the block comparison.
  size_t blocksAt;

  friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.file; }
};

// Uses default flags throughout, so the table records what each loader does when nothing special
// is asked. Metadata is read from the image afterwards, hence the null argument.
HRESULT load(Loader loader, const std::vector<uint8_t>& bytes, ScratchImage& image) {
  switch (loader) {
    case Loader::DDS: return LoadFromDDSMemory(bytes.data(), bytes.size(), DDS_FLAGS_NONE, nullptr, image);
    case Loader::WIC: return LoadFromWICMemory(bytes.data(), bytes.size(), WIC_FLAGS_NONE, nullptr, image);
    case Loader::TGA: return LoadFromTGAMemory(bytes.data(), bytes.size(), TGA_FLAGS_NONE, nullptr, image);
  }
  // Reached only if the value is none of the enumerators.
  return E_FAIL;
}

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, FormatSizeLevelsAndBytes) {
  const DecodeCase& c = GetParam();
  std::vector<uint8_t> bytes = texfix::readFixture(c.file);
  // Stops with the file name when a fixture gives no bytes, before a loader can fail for a less
  // obvious reason.
  ASSERT_FALSE(bytes.empty()) << c.file;
  ScratchImage image;
  ASSERT_EQ(load(c.loader, bytes, image), S_OK) << c.file;
  const TexMetadata& m = image.GetMetadata();
  EXPECT_EQ(m.format, c.format) << c.file;
  EXPECT_EQ(m.width, c.width);
  EXPECT_EQ(m.height, c.height);
  EXPECT_EQ(m.depth, 1u);
  EXPECT_EQ(m.arraySize, 1u);
  EXPECT_EQ(m.mipLevels, c.mipLevels);
  EXPECT_EQ(m.dimension, TEX_DIMENSION_TEXTURE2D);
  // With one array item and a depth of 1, there is exactly one image per level. Fatal, because the
  // loop below looks up each of them.
  ASSERT_EQ(image.GetImageCount(), c.mipLevels);
  for (size_t level = 0; level < c.mipLevels; ++level) {
    const Image* img = image.GetImage(level, 0, 0);
    ASSERT_NE(img, nullptr);
    // The chain of a 32x32 file ends at 32 >> 5 = 1. The lower bound of 1 matters for unequal
    // sides, where the shorter one would shift to zero first.
    EXPECT_EQ(img->width, std::max<size_t>(1, c.width >> level));
    EXPECT_EQ(img->height, std::max<size_t>(1, c.height >> level));
  }
  if (c.blocksAt > 0) {
    // Equal sizes prove that the levels account for every byte after the header, and keep the
    // memcmp in range. For bc1.dds, 64 + 16 + 4 + 1 + 1 + 1 = 87 blocks of 8 bytes make 696, plus
    // 128 gives a file of 824.
    ASSERT_EQ(bytes.size(), c.blocksAt + image.GetPixelsSize()) << c.file;
    EXPECT_EQ(std::memcmp(image.GetPixels(), bytes.data() + c.blocksAt, image.GetPixelsSize()), 0) << c.file;
  }
  if (c.reference != nullptr) {
    std::vector<uint8_t> want = texfix::referenceRGBA(c.reference, c.channels);
    // Both sides are brought to RGBA8 first, so BGRA, 565, grey and 16-bit results can share a few
    // reference files. Only the top level is compared.
    std::vector<uint8_t> got = texfix::toRGBA8(*image.GetImage(0, 0, 0));
    // A positive mean limit selects the lossy comparison. Otherwise the largest difference counts,
    // and a maxDiff of 0 demands identical bytes.
    if (c.meanDiff > 0) {
      EXPECT_LE(texfix::meanDifference(got, want), c.meanDiff) << c.file;
    } else {
      EXPECT_LE(texfix::maxDifference(got, want), c.maxDiff) << c.file;
    }
  }
}

constexpr auto RGBA8 = DXGI_FORMAT_R8G8B8A8_UNORM;

// Block-compressed rows compare raw blocks and need no reference. JPEG rows allow a mean
// difference of 4.0. The rgb565.bmp row allows 8 per channel, as five bits leave steps of about
// 255 / 31 = 8.2. npot.png has neither reference nor blocks, so only its format, size and levels
// are checked.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, DecodeTable,
    ::testing::Values(
        DecodeCase{"bc1.dds", Loader::DDS, DXGI_FORMAT_BC1_UNORM, 32, 32, 6, nullptr, 0, 0, 0, 128},
        DecodeCase{"bc1_nomips.dds", Loader::DDS, DXGI_FORMAT_BC1_UNORM, 32, 32, 1, nullptr, 0, 0, 0, 128},
        DecodeCase{"bc3.dds", Loader::DDS, DXGI_FORMAT_BC3_UNORM, 32, 32, 6, nullptr, 0, 0, 0, 128},
        DecodeCase{"bc3_nomips.dds", Loader::DDS, DXGI_FORMAT_BC3_UNORM, 32, 32, 1, nullptr, 0, 0, 0, 128},
        DecodeCase{"bc4.dds", Loader::DDS, DXGI_FORMAT_BC4_UNORM, 32, 32, 6, nullptr, 0, 0, 0, 128},
        DecodeCase{"bc5.dds", Loader::DDS, DXGI_FORMAT_BC5_UNORM, 32, 32, 6, nullptr, 0, 0, 0, 128},
        DecodeCase{"rgb24.dds", Loader::DDS, RGBA8, 32, 32, 1, "src_rgb.rgb", 3, 0, 0, 0},
        DecodeCase{"bgra.dds", Loader::DDS, DXGI_FORMAT_B8G8R8A8_UNORM, 32, 32, 1, "src_rgba.rgba", 4, 0, 0, 0},
        DecodeCase{"rgb.png", Loader::WIC, RGBA8, 32, 32, 1, "src_rgb.rgb", 3, 0, 0, 0},
        DecodeCase{"rgba.png", Loader::WIC, RGBA8, 32, 32, 1, "src_rgba.rgba", 4, 0, 0, 0},
        DecodeCase{"rgba_srgb.png", Loader::WIC, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 32, 32, 1, "src_rgba.rgba", 4, 0, 0, 0},
        DecodeCase{"interlaced.png", Loader::WIC, RGBA8, 32, 32, 1, "src_rgb.rgb", 3, 0, 0, 0},
        DecodeCase{"grey.png", Loader::WIC, DXGI_FORMAT_R8_UNORM, 32, 32, 1, "src_grey.raw", 1, 0, 0, 0},
        DecodeCase{"grey16.png", Loader::WIC, DXGI_FORMAT_R16_UNORM, 32, 32, 1, "src_grey.raw", 1, 1, 0, 0},
        DecodeCase{"palette.png", Loader::WIC, RGBA8, 32, 32, 1, "src_q16.rgb", 3, 0, 0, 0},
        DecodeCase{"rgba16.png", Loader::WIC, DXGI_FORMAT_R16G16B16A16_UNORM, 32, 32, 1, "src_rgba.rgba", 4, 0, 0, 0},
        DecodeCase{"npot.png", Loader::WIC, RGBA8, 30, 20, 1, nullptr, 0, 0, 0, 0},
        DecodeCase{"rgb.jpg", Loader::WIC, RGBA8, 32, 32, 1, "src_rgb.rgb", 3, 0, 4.0, 0},
        DecodeCase{"grey.jpg", Loader::WIC, DXGI_FORMAT_R8_UNORM, 32, 32, 1, "src_grey.raw", 1, 0, 4.0, 0},
        DecodeCase{"rgb24.bmp", Loader::WIC, RGBA8, 32, 32, 1, "src_rgb.rgb", 3, 0, 0, 0},
        DecodeCase{"rgba32.bmp", Loader::WIC, DXGI_FORMAT_B8G8R8A8_UNORM, 32, 32, 1, "src_rgba.rgba", 4, 0, 0, 0},
        DecodeCase{"pal4.bmp", Loader::WIC, RGBA8, 32, 32, 1, "src_q16.rgb", 3, 0, 0, 0},
        DecodeCase{"rgb565.bmp", Loader::WIC, DXGI_FORMAT_B5G6R5_UNORM, 32, 32, 1, "src_rgb.rgb", 3, 8, 0, 0},
        DecodeCase{"rgb24.tga", Loader::TGA, RGBA8, 32, 32, 1, "src_rgb.rgb", 3, 0, 0, 0},
        DecodeCase{"rgba32.tga", Loader::TGA, RGBA8, 32, 32, 1, "src_rgba.rgba", 4, 0, 0, 0},
        DecodeCase{"rgb24_rle.tga", Loader::TGA, RGBA8, 32, 32, 1, "src_rgb.rgb", 3, 0, 0, 0},
        DecodeCase{"rgba32_rle.tga", Loader::TGA, RGBA8, 32, 32, 1, "src_rgba.rgba", 4, 0, 0, 0},
        DecodeCase{"rgb24_topleft.tga", Loader::TGA, RGBA8, 32, 32, 1, "src_rgb.rgb", 3, 0, 0, 0},
        DecodeCase{"grey8.tga", Loader::TGA, DXGI_FORMAT_R8_UNORM, 32, 32, 1, "src_grey.raw", 1, 1, 0, 0},
        DecodeCase{"palette.tga", Loader::TGA, RGBA8, 32, 32, 1, "src_q16.rgb", 3, 0, 0, 0}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) {
      // The extension stays in the name because rgb24 exists as .dds, .bmp and .tga, and test
      // names must be unique.
      std::string name = info.param.file;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(DecodeCube, SixFacesInOrderEachWithItsColour) {
  std::vector<uint8_t> bytes = texfix::readFixture("cube.dds");
  ScratchImage image;
  ASSERT_EQ(LoadFromDDSMemory(bytes.data(), bytes.size(), DDS_FLAGS_NONE, nullptr, image), S_OK);
  const TexMetadata& m = image.GetMetadata();
  EXPECT_TRUE(m.IsCubemap());
  EXPECT_EQ(m.arraySize, 6u);
  EXPECT_EQ(m.width, 16u);
  EXPECT_EQ(m.height, 16u);
  // Six faces with one level each; fatal because the loop dereferences the image of each face.
  ASSERT_EQ(image.GetImageCount(), 6u);
  for (size_t face = 0; face < 6; ++face) {
    std::vector<uint8_t> px = texfix::toRGBA8(*image.GetImage(0, face, 0));
    ASSERT_FALSE(px.empty()) << "format " << m.format;
    // The faces were filled with rgb(40k, 255 - 40k, 20k).
    EXPECT_EQ(px[0], 40 * face) << face;
    // Face 5 should read 200, 55, 100. Since 40 * face is at most 200, the unsigned subtraction
    // cannot wrap. Only the first pixel of each face is looked at, which is enough to catch faces
    // in the wrong order.
    EXPECT_EQ(px[1], 255 - 40 * face) << face;
    EXPECT_EQ(px[2], 20 * face) << face;
  }
}

TEST(DecodeOrder, EachLoaderRefusesTheOthersFormats) {
  // What decodeImage relies on: a DDS is refused by the codecs, a PNG by the DDS reader.
  std::vector<uint8_t> dds = texfix::readFixture("bc1.dds");
  std::vector<uint8_t> png = texfix::readFixture("rgb.png");
  ScratchImage image;
  // The two refusals have different codes: the codecs report that no component matches, while the
  // DDS reader simply fails.
  EXPECT_EQ(LoadFromWICMemory(dds.data(), dds.size(), WIC_FLAGS_NONE, nullptr, image), WINCODEC_ERR_COMPONENTNOTFOUND);
  EXPECT_EQ(LoadFromDDSMemory(png.data(), png.size(), DDS_FLAGS_NONE, nullptr, image), E_FAIL);
  // Both calls were given this same object, so neither failure may leave images in it.
  EXPECT_EQ(image.GetImageCount(), 0u);
}

TEST(DecodeFlags, SrgbChunkCanBeIgnoredAndGreyForcedToRgb) {
  std::vector<uint8_t> srgb = texfix::readFixture("rgba_srgb.png");
  std::vector<uint8_t> grey = texfix::readFixture("grey.png");
  TexMetadata m{};
  // Reads the metadata without producing an image. The decode table expects the sRGB format for
  // this same file under default flags, so the change comes from the flag.
  ASSERT_EQ(GetMetadataFromWICMemory(srgb.data(), srgb.size(), WIC_FLAGS_IGNORE_SRGB, m), S_OK);
  EXPECT_EQ(m.format, DXGI_FORMAT_R8G8B8A8_UNORM);
  // By default this file is R8_UNORM, as its row in the decode table shows.
  ASSERT_EQ(GetMetadataFromWICMemory(grey.data(), grey.size(), WIC_FLAGS_FORCE_RGB, m), S_OK);
  EXPECT_EQ(m.format, DXGI_FORMAT_R8G8B8A8_UNORM);
  ScratchImage image;
  ASSERT_EQ(LoadFromWICMemory(grey.data(), grey.size(), WIC_FLAGS_FORCE_RGB, nullptr, image), S_OK);
  // Forcing RGB may only repeat the grey value across the channels, so the result has to equal the
  // widened one-channel reference exactly.
  EXPECT_EQ(texfix::maxDifference(texfix::toRGBA8(*image.GetImages()), texfix::referenceRGBA("src_grey.raw", 1)), 0);
}

}  // namespace
