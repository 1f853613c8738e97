// Box-filtered mip chains.
#include <gtest/gtest.h>

#include "image_fixtures.h"

using namespace DirectX;

namespace {

// Level 0 of the result must equal the source and the last level must be 1x1. The grey values are
// chosen so that both level 1 averages come out whole, leaving rounding to level 2 alone, where
// 62.5 becomes 63.
TEST(MipMaps, EachLevelAveragesTwoByTwoOfTheOneAbove) {
  ScratchImage base;
  ASSERT_EQ(base.Initialize2D(DXGI_FORMAT_R8_UNORM, 4, 2, 1, 1), S_OK);
  const uint8_t values[8] = {0, 100, 200, 40, 20, 80, 0, 60};
  // The source array is packed four to a row, but the image is addressed through rowPitch because
  // a row may be padded beyond its width.
  for (size_t y = 0; y < 2; ++y)
    for (size_t x = 0; x < 4; ++x) base.GetImages()->pixels[y * base.GetImages()->rowPitch + x] = values[y * 4 + x];
  ScratchImage chain;
  ASSERT_EQ(GenerateMipMaps(*base.GetImages(), TEX_FILTER_DEFAULT, 0, chain), S_OK);
  ASSERT_EQ(chain.GetMetadata().mipLevels, 3u);  // 4x2, 2x1, 1x1
  const Image* l1 = chain.GetImage(1, 0, 0);
  ASSERT_EQ(l1->width, 2u);
  ASSERT_EQ(l1->height, 1u);
  EXPECT_EQ(l1->pixels[0], 50);   // (0 + 100 + 20 + 80) / 4
  EXPECT_EQ(l1->pixels[1], 75);   // (200 + 40 + 0 + 60) / 4
  const Image* l2 = chain.GetImage(2, 0, 0);
  EXPECT_EQ(l2->pixels[0], 63);   // (50 + 75) / 2, rounded
  // Level 0 is the source, unchanged.
  EXPECT_EQ(chain.GetImage(0, 0, 0)->pixels[2], 200);
}

TEST(MipMaps, FullChainLengths) {
  // The count follows the larger side, halved with rounding down until it reaches 1. For 300x200
  // that is 300, 150, 75, 37, 18, 9, 4, 2, 1, so 9 levels; in 512x128 the short side stays at 1
  // while the long one goes on.
  struct Case { size_t w, h, levels; } cases[] = {{256, 256, 9}, {512, 128, 10}, {1, 1, 1}, {300, 200, 9}};
  for (const Case& c : cases) {
    ScratchImage base;
    ASSERT_EQ(base.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM, c.w, c.h, 1, 1), S_OK);
    ScratchImage chain;
    ASSERT_EQ(GenerateMipMaps(*base.GetImages(), TEX_FILTER_DEFAULT, 0, chain), S_OK) << c.w << "x" << c.h;
    EXPECT_EQ(chain.GetMetadata().mipLevels, c.levels) << c.w << "x" << c.h;
    const Image* last = chain.GetImage(c.levels - 1, 0, 0);
    EXPECT_EQ(last->width, 1u);
    EXPECT_EQ(last->height, 1u);
  }
}

TEST(MipMaps, SrgbIsAveragedInLinearLight) {
  ScratchImage base;
  ASSERT_EQ(base.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 2, 1, 1, 1), S_OK);
  uint8_t* p = base.GetImages()->pixels;
  // One transparent black and one opaque white pixel. Averaging the encoded bytes would give about
  // 128 in the colour channels too, so 188 there shows that decoding came first.
  const uint8_t px[8] = {0, 0, 0, 0, 255, 255, 255, 255};
  std::copy(px, px + 8, p);
  ScratchImage chain;
  ASSERT_EQ(GenerateMipMaps(*base.GetImages(), TEX_FILTER_DEFAULT, 2, chain), S_OK);
  const uint8_t* q = chain.GetImage(1, 0, 0)->pixels;
  EXPECT_NEAR(q[0], 188, 1);  // half the light of white, encoded
  EXPECT_EQ(q[3], 128);       // alpha is linear
}

TEST(MipMaps, Refusals) {
  ScratchImage bc;
  ASSERT_EQ(bc.Initialize2D(DXGI_FORMAT_BC1_UNORM, 16, 16, 1, 1), S_OK);
  ScratchImage chain;
  EXPECT_EQ(GenerateMipMaps(*bc.GetImages(), TEX_FILTER_DEFAULT, 0, chain), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  ScratchImage rgba;
  ASSERT_EQ(rgba.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16, 1, 1), S_OK);
  EXPECT_EQ(GenerateMipMaps(*rgba.GetImages(), TEX_FILTER_DEFAULT, 6, chain), E_INVALIDARG);  // 16x16 has 5
  // Copying an Image copies only the description, so format and size stay valid and the null
  // pointer alone causes the refusal. The memory still belongs to rgba.
  Image empty = *rgba.GetImages();
  empty.pixels = nullptr;
  EXPECT_EQ(GenerateMipMaps(empty, TEX_FILTER_DEFAULT, 0, chain), E_POINTER);
  EXPECT_EQ(chain.GetImageCount(), 0u);
}

TEST(MipMaps, EveryItemOfACubeGetsItsChain) {
  ScratchImage cube;
  ASSERT_EQ(cube.InitializeCube(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, 1), S_OK);
  for (size_t face = 0; face < 6; ++face) {
    const Image* img = cube.GetImage(0, face, 0);
    // Each face gets its own constant, 0 to 50. Averaging a constant leaves it unchanged, so the
    // 1x1 level reveals which face it was built from.
    std::fill(img->pixels, img->pixels + img->slicePitch, uint8_t(face * 10));
  }
  ScratchImage chain;
  ASSERT_EQ(GenerateMipMaps(cube.GetImages(), cube.GetImageCount(), cube.GetMetadata(), TEX_FILTER_DEFAULT, 0, chain), S_OK);
  EXPECT_TRUE(chain.GetMetadata().IsCubemap());
  EXPECT_EQ(chain.GetMetadata().mipLevels, 3u);
  for (size_t face = 0; face < 6; ++face) EXPECT_EQ(chain.GetImage(2, face, 0)->pixels[0], face * 10);
}

}  // namespace
