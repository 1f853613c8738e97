// DDS layouts the Debian tools cannot write (DX10 arrays, 1D, volumes), built here byte by byte
// from the documented header, and round trips through the writer.
#include <gtest/gtest.h>

#include <cstring>

#include "image_fixtures.h"
#include "poisoned_memory.h"

using namespace DirectX;

namespace {

using Bytes = std::vector<uint8_t>;

// The defaults describe a 4x4 RGBA8 2D texture with one level and a DX10 header, 64 bytes of
// pixels. Tests change only the fields their layout needs.
struct DdsSpec {
  uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000;
  uint32_t width = 4, height = 4, depth = 0, mips = 1;
  uint32_t pfFlags = 0x4, fourCC = 0x30315844, bits = 0, masks[4] = {0, 0, 0, 0};
  uint32_t caps2 = 0;
  bool dx10 = true;
  uint32_t format = DXGI_FORMAT_R8G8B8A8_UNORM, dimension = 3, misc = 0, arraySize = 1;
};

// A file with the format's headers and `payload` after them.
Bytes ddsFile(const DdsSpec& s, const Bytes& payload) {
  // The magic and legacy header take 128 bytes and the DX10 extension 20 more, so pixels start at
  // 128 or 148. Zero filling covers the fields not written below, including the last one of the
  // extension.
  Bytes b(128 + (s.dx10 ? 20 : 0), 0);
  // Copies in the machine's own byte order, which matches the file's on a little-endian host.
  // Offsets count from the start of the file, magic included.
  auto put = [&](size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
  put(0, 0x20534444);
  put(4, 124);
  // The bits for mips and depth are derived from the counts, so a test that sets mips or depth
  // need not touch flags as well.
  put(8, s.flags | (s.mips > 1 ? 0x20000 : 0) | (s.depth ? 0x800000 : 0));
  // The header stores height before width.
  put(12, s.height);
  put(16, s.width);
  put(24, s.depth);
  put(28, s.mips);
  put(76, 32);
  put(80, s.pfFlags);
  put(84, s.fourCC);
  put(88, s.bits);
  for (int i = 0; i < 4; ++i) put(92 + 4 * i, s.masks[i]);
  put(108, 0x1000);
  put(112, s.caps2);
  if (s.dx10) {
    put(128, s.format);
    put(132, s.dimension);
    put(136, s.misc);
    put(140, s.arraySize);
  }
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// Payload where every byte of image k is k + 1 (images in file order).
Bytes numberedPayload(const std::vector<size_t>& imageBytes) {
  Bytes p;
  // Numbering starts at 1 so that a zeroed, never written image cannot pass for image 0. Sizes
  // {64, 16} give 64 bytes of 1, then 16 bytes of 2.
  for (size_t k = 0; k < imageBytes.size(); ++k) p.insert(p.end(), imageBytes[k], uint8_t(k + 1));
  return p;
}

// Checks a single slice, slicePitch bytes long. The asserts leave only this helper, so the calling
// test goes on to its next check.
void expectFilled(const Image* img, uint8_t value) {
  ASSERT_NE(img, nullptr);
  for (size_t i = 0; i < img->slicePitch; ++i) ASSERT_EQ(img->pixels[i], value) << "byte " << i;
}

TEST(DdsLayout, Dx10ArrayHoldsItemsEachWithItsMips) {
  DdsSpec s;
  s.mips = 2;
  s.arraySize = 3;
  // Item-major: item 0 level 0 (4x4x4 bytes), item 0 level 1 (2x2x4), item 1 ...
  Bytes file = ddsFile(s, numberedPayload({64, 16, 64, 16, 64, 16}));
  ScratchImage image;
  ASSERT_EQ(LoadFromDDSMemory(file.data(), file.size(), DDS_FLAGS_NONE, nullptr, image), S_OK);
  EXPECT_EQ(image.GetMetadata().arraySize, 3u);
  EXPECT_EQ(image.GetMetadata().mipLevels, 2u);
  EXPECT_FALSE(image.GetMetadata().IsCubemap());
  // Expected value is the file position plus one: item 1 level 0 is the third image, so 1 * 2 + 0
  // + 1 = 3. A reader that took all items of a level first would find other bytes here.
  for (size_t item = 0; item < 3; ++item)
    for (size_t level = 0; level < 2; ++level) expectFilled(image.GetImage(level, item, 0), uint8_t(item * 2 + level + 1));
}

TEST(DdsLayout, Dx10CubeArrayCountsSixFacesPerCube) {
  DdsSpec s;
  s.misc = 0x4;
  // The file counts cubes while the loaded metadata counts faces, so 2 here becomes 12 there. The
  // payload accordingly has twelve faces of 4 * 4 * 4 = 64 bytes.
  s.arraySize = 2;
  Bytes file = ddsFile(s, numberedPayload(std::vector<size_t>(12, 64)));
  ScratchImage image;
  ASSERT_EQ(LoadFromDDSMemory(file.data(), file.size(), DDS_FLAGS_NONE, nullptr, image), S_OK);
  EXPECT_TRUE(image.GetMetadata().IsCubemap());
  EXPECT_EQ(image.GetMetadata().arraySize, 12u);
  // The last face of the second cube: index 1 * 6 + 5 = 11, filled with 12.
  expectFilled(image.GetImage(0, 11, 0), 12);
}

// A large image's pixels lie in a mapping rounded up to 2 MB: under the sanitizer a write one
// byte past them, or into them once the image is released, is reported.
TEST(DdsLayout, WritesPastALargeImageOrIntoItsReleasedPixelsAreReported) {
  SKIP_UNLESS_POISON_CHECKED();
  DdsSpec s;
  s.width = 1000;
  s.height = 700;  // 2.8 MB of pixels in a 4 MB mapping
  const Bytes file = ddsFile(s, Bytes(size_t(s.width) * s.height * 4, 7));
  ScratchImage image;
  ASSERT_EQ(LoadFromDDSMemory(file.data(), file.size(), DDS_FLAGS_NONE, nullptr, image), S_OK);
  uint8_t* pixels = image.GetPixels();
  const size_t size = image.GetPixelsSize();
  pixels[size - 1] = 1;  // the last byte is the image's own
  poisoned_memory::expectWriteReported(pixels + size, "one past the pixels");
  image.Release();
  poisoned_memory::expectWriteReported(pixels, "into released pixels");
}

TEST(DdsLayout, Dx10OneDimensional) {
  DdsSpec s;
  s.width = 8;
  s.height = 1;
  // In this header field 2 stands for 1D and the default 3 for 2D. The payload is one row of 8
  // pixels, 32 bytes.
  s.dimension = 2;
  Bytes file = ddsFile(s, numberedPayload({32}));
  ScratchImage image;
  ASSERT_EQ(LoadFromDDSMemory(file.data(), file.size(), DDS_FLAGS_NONE, nullptr, image), S_OK);
  EXPECT_EQ(image.GetMetadata().dimension, TEX_DIMENSION_TEXTURE1D);
  EXPECT_EQ(image.GetMetadata().width, 8u);
  EXPECT_EQ(image.GetMetadata().height, 1u);
}

TEST(DdsLayout, LegacyVolumeStoresEachLevelsSlices) {
  DdsSpec s;
  // Without the extension the file names no DXGI format, so the reader has to work it out from the
  // bit count and masks.
  s.dx10 = false;
  s.pfFlags = 0x40 | 0x1;  // RGB with alpha: A8B8G8R8
  // Must be cleared, as the default is the marker that announces a DX10 header.
  s.fourCC = 0;
  s.bits = 32;
  // Red sits in the lowest byte, so the bytes in the file run R, G, B, A, which is the order of
  // R8G8B8A8.
  s.masks[0] = 0xff;
  s.masks[1] = 0xff00;
  s.masks[2] = 0xff0000;
  s.masks[3] = 0xff000000;
  s.depth = 4;
  s.mips = 3;
  s.caps2 = 0x200000;
  // Level 0: four 4x4 slices, level 1: two 2x2, level 2: one 1x1.
  Bytes file = ddsFile(s, numberedPayload({64, 64, 64, 64, 16, 16, 4}));
  ScratchImage image;
  ASSERT_EQ(LoadFromDDSMemory(file.data(), file.size(), DDS_FLAGS_NONE, nullptr, image), S_OK);
  const TexMetadata& m = image.GetMetadata();
  EXPECT_EQ(m.dimension, TEX_DIMENSION_TEXTURE3D);
  EXPECT_EQ(m.depth, 4u);
  EXPECT_EQ(m.format, DXGI_FORMAT_R8G8B8A8_UNORM);
  // Each slice is an image of its own, and depth halves per level: 4 + 2 + 1 = 7.
  ASSERT_EQ(image.GetImageCount(), 7u);
  // Level 0 slice 3 is the fourth image in the file, level 1 slice 1 the sixth, and level 2 the
  // seventh.
  expectFilled(image.GetImage(0, 0, 3), 4);
  expectFilled(image.GetImage(1, 0, 1), 6);
  expectFilled(image.GetImage(2, 0, 0), 7);
  // Level 1 has only slices 0 and 1. Asking for slice 2 must give null, not run on into the image
  // of level 2.
  EXPECT_EQ(image.GetImage(1, 0, 2), nullptr);
}

TEST(DdsLayout, LegacyExpansionCanBeRefused) {
  Bytes file = texfix::readFixture("rgb24.dds");
  ScratchImage image;
  // DXGI has no format with three 8-bit channels, so 24-bit pixels can only be loaded by widening
  // them to 32 bits. The flag forbids that; without it, the decode table loads this same fixture
  // as RGBA8.
  EXPECT_EQ(LoadFromDDSMemory(file.data(), file.size(), DDS_FLAGS_NO_LEGACY_EXPANSION, nullptr, image),
            HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
}

// Round trips: what the writer stores, the reader gives back, with the header kind that keeps
// the file readable by tools that only know the legacy header where the layout allows it.
struct RoundTrip {
  const char* name;
  std::function<HRESULT(ScratchImage&)> make;
  // Whether the written file should carry the DX10 marker, and so the longer header.
  bool expectDx10;

  friend void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }
};

class DdsRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(DdsRoundTrip, ReaderGivesBackWhatWriterStored) {
  ScratchImage source;
  ASSERT_EQ(GetParam().make(source), S_OK);
  for (size_t i = 0; i < source.GetPixelsSize(); ++i) source.GetPixels()[i] = uint8_t(i * 7 + 3);
  Blob blob;
  ASSERT_EQ(SaveToDDSMemory(source.GetImages(), source.GetImageCount(), source.GetMetadata(), DDS_FLAGS_NONE, blob), S_OK);
  const auto* bytes = static_cast<const uint8_t*>(blob.GetBufferPointer());
  // Read at offset 84, where ddsFile puts the same field, to learn which header the writer chose.
  uint32_t fourCC;
  std::memcpy(&fourCC, bytes + 84, 4);
  EXPECT_EQ(fourCC == 0x30315844, GetParam().expectDx10);

  ScratchImage back;
  ASSERT_EQ(LoadFromDDSMemory(blob.GetBufferPointer(), blob.GetBufferSize(), DDS_FLAGS_NONE, nullptr, back), S_OK);
  const TexMetadata& a = source.GetMetadata();
  const TexMetadata& b = back.GetMetadata();
  EXPECT_EQ(b.width, a.width);
  EXPECT_EQ(b.height, a.height);
  EXPECT_EQ(b.depth, a.depth);
  EXPECT_EQ(b.arraySize, a.arraySize);
  EXPECT_EQ(b.mipLevels, a.mipLevels);
  EXPECT_EQ(b.format, a.format);
  EXPECT_EQ(b.dimension, a.dimension);
  EXPECT_EQ(b.IsCubemap(), a.IsCubemap());
  // Layouts that differ can still have equal byte counts, so the metadata is compared as well.
  // This size check keeps the memcmp in range.
  ASSERT_EQ(back.GetPixelsSize(), source.GetPixelsSize());
  EXPECT_EQ(std::memcmp(back.GetPixels(), source.GetPixels(), source.GetPixelsSize()), 0);
}

// BC7, sRGB, arrays and 1D textures expect the DX10 header; cubes and volumes still fit the legacy
// one. The 5x3 case has rows of 20 bytes, with a width and height that are not powers of two.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DdsRoundTrip,
    ::testing::Values(
        RoundTrip{"rgba8_mips", [](ScratchImage& s) { return s.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM, 16, 8, 1, 0); }, false},
        RoundTrip{"bgra8", [](ScratchImage& s) { return s.Initialize2D(DXGI_FORMAT_B8G8R8A8_UNORM, 5, 3, 1, 1); }, false},
        RoundTrip{"bc1_mips", [](ScratchImage& s) { return s.Initialize2D(DXGI_FORMAT_BC1_UNORM, 32, 32, 1, 0); }, false},
        RoundTrip{"bc7", [](ScratchImage& s) { return s.Initialize2D(DXGI_FORMAT_BC7_UNORM, 8, 8, 1, 1); }, true},
        RoundTrip{"srgb", [](ScratchImage& s) { return s.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 4, 4, 1, 1); }, true},
        RoundTrip{"cube", [](ScratchImage& s) { return s.InitializeCube(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 1, 2); }, false},
        RoundTrip{"array", [](ScratchImage& s) { return s.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 3, 2); }, true},
        RoundTrip{"volume", [](ScratchImage& s) { return s.Initialize3D(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 4, 4, 0); }, false},
        RoundTrip{"one_d", [](ScratchImage& s) { return s.Initialize1D(DXGI_FORMAT_R16_FLOAT, 32, 2, 0); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DdsWrite, ImagesThatDoNotMatchTheMetadataAreRefused) {
  ScratchImage image;
  ASSERT_EQ(image.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 1, 2), S_OK);
  TexMetadata m = image.GetMetadata();
  Blob blob;
  m.mipLevels = 3;  // one level more than there are images
  EXPECT_EQ(SaveToDDSMemory(image.GetImages(), image.GetImageCount(), m, DDS_FLAGS_NONE, blob), E_INVALIDARG);
  // Starts again from the true metadata so that only the format is wrong this time. The count now
  // matches, and the error differs: E_FAIL instead of E_INVALIDARG.
  m = image.GetMetadata();
  m.format = DXGI_FORMAT_B8G8R8A8_UNORM;
  EXPECT_EQ(SaveToDDSMemory(image.GetImages(), image.GetImageCount(), m, DDS_FLAGS_NONE, blob), E_FAIL);
  // Neither refused call may leave a partly written buffer in the blob.
  EXPECT_EQ(blob.GetBufferPointer(), nullptr);
}

}  // namespace
