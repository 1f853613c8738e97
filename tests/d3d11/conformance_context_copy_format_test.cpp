// Which copies move bytes between formats and dimensions, and which the runtime drops: a
// block-compressed format with the uncompressed format of its block size, the shared-exponent
// format with the 32-bit single-channel ones, 1D slices into 2D rows; updates of staging
// resources, region copies of depth-stencil resources and copies into a mapped destination.
#include <gtest/gtest.h>

#include "conformance_context_fixture.h"

namespace {

using ctxtest::Com;
using ctxtest::ContextTest;
using ctxtest::pattern;

class CopyFormatTest : public ContextTest {
 protected:
  // CopyResource between textures of formats a and b, both ways, square of the given sizes.
  struct Case {
    const char* what;
    DXGI_FORMAT a;
    UINT aSize;
    DXGI_FORMAT b;
    UINT bSize;
    bool moves;  // the bytes move; otherwise the destination keeps its own
  };
  template <std::size_t N>
  void checkCopies(const Case (&cases)[N]) {
    for (const Case& c : cases) {
      if (conformance::rowSkipped(c.what)) continue;
      for (bool forward : {true, false}) {
        const auto srcDesc = forward ? tex2D(c.aSize, c.aSize, 1, 1, c.a) : tex2D(c.bSize, c.bSize, 1, 1, c.b);
        const auto dstDesc = forward ? tex2D(c.bSize, c.bSize, 1, 1, c.b) : tex2D(c.aSize, c.aSize, 1, 1, c.a);
        Com<ID3D11Texture2D> src = makeTexture(srcDesc, true, 3);
        Com<ID3D11Texture2D> dst = makeTexture(dstDesc, true, 90);
        ASSERT_TRUE(src && dst) << c.what;
        context->CopyResource(dst.get(), src.get());
        const auto expected = c.moves ? initialBytes(srcDesc, 0, 3) : initialBytes(dstDesc, 0, 90);
        EXPECT_EQ(readTexture(dst.get(), 0), expected) << c.what << (forward ? "" : " (backwards)");
      }
    }
  }
};

// CopyResource between formats of other families: the bytes move when the pair is compatible,
// and the destination keeps its own otherwise. The uncompressed side has a texel per block.
TEST_F(CopyFormatTest, CopyResourceBetweenCompatibleFamilies) {
  const Case cases[] = {
      {"BC1 and R16G16B16A16", DXGI_FORMAT_BC1_UNORM, 16, DXGI_FORMAT_R16G16B16A16_UNORM, 4, true},
      {"BC4 and R32G32", DXGI_FORMAT_BC4_UNORM, 16, DXGI_FORMAT_R32G32_UINT, 4, true},
      {"BC3 and R32G32B32A32", DXGI_FORMAT_BC3_UNORM, 16, DXGI_FORMAT_R32G32B32A32_UINT, 4, true},
      {"BC5 and R32G32B32A32", DXGI_FORMAT_BC5_UNORM, 16, DXGI_FORMAT_R32G32B32A32_FLOAT, 4, true},
      {"BC7 and R32G32B32A32", DXGI_FORMAT_BC7_UNORM, 16, DXGI_FORMAT_R32G32B32A32_UINT, 4, true},
      {"shared exponent and R32", DXGI_FORMAT_R9G9B9E5_SHAREDEXP, 8, DXGI_FORMAT_R32_FLOAT, 8, true},
      {"BC1 and R32G32B32A32 (another block size)", DXGI_FORMAT_BC1_UNORM, 16, DXGI_FORMAT_R32G32B32A32_UINT, 2,
       false},
      {"R16G16B16A16 and R32G32 (both uncompressed)", DXGI_FORMAT_R16G16B16A16_UNORM, 4, DXGI_FORMAT_R32G32_UINT, 4,
       false},
      {"shared exponent and R8G8B8A8", DXGI_FORMAT_R9G9B9E5_SHAREDEXP, 8, DXGI_FORMAT_R8G8B8A8_UNORM, 8, false},
  };
  checkCopies(cases);
}

// R32G8X24 has the size of a BC1 or BC4 block, yet its bytes never copy into those formats.
TEST_F(CopyFormatTest, R32G8X24NeverCopiesWithBlockFormats) {
  const Case cases[] = {
      {"BC1 and R32G8X24", DXGI_FORMAT_BC1_UNORM, 16, DXGI_FORMAT_R32G8X24_TYPELESS, 4, false},
      {"BC4 and R32G8X24", DXGI_FORMAT_BC4_UNORM, 16, DXGI_FORMAT_R32G8X24_TYPELESS, 4, false},
  };
  checkCopies(cases);
}

TEST_F(CopyFormatTest, CopySubresourceRegionMovesBlocksIntoTexels) {
  // Blocks (1..2, 2..3) of a 16x16 BC3 texture into texels (0..1, 1..2) of a 4x4 R32G32B32A32.
  const auto srcDesc = tex2D(16, 16, 1, 1, DXGI_FORMAT_BC3_UNORM);
  const auto dstDesc = tex2D(4, 4, 1, 1, DXGI_FORMAT_R32G32B32A32_UINT);
  Com<ID3D11Texture2D> src = makeTexture(srcDesc, true, 7);
  Com<ID3D11Texture2D> dst = makeTexture(dstDesc, true, 60);
  const D3D11_BOX box{4, 8, 0, 12, 16, 1};
  context->CopySubresourceRegion(dst.get(), 0, 0, 1, 0, src.get(), 0, &box);
  auto expected = initialBytes(dstDesc, 0, 60);
  const auto from = initialBytes(srcDesc, 0, 7);
  for (UINT row = 0; row < 2; ++row)
    std::memcpy(expected.data() + (1 + row) * 64, from.data() + (2 + row) * 64 + 16, 32);
  EXPECT_EQ(readTexture(dst.get(), 0), expected);
}

TEST_F(CopyFormatTest, OneDimensionalSlicesCopyIntoRows) {
  const auto bytes = pattern(8 * 4, 5);
  D3D11_TEXTURE1D_DESC ld{8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  const D3D11_SUBRESOURCE_DATA init{bytes.data(), 0, 0};
  Com<ID3D11Texture1D> line;
  ASSERT_EQ(S_OK, device->CreateTexture1D(&ld, &init, line.put()));
  const auto planeDesc = tex2D(8, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
  Com<ID3D11Texture2D> plane = makeTexture(planeDesc, true, 40);
  const D3D11_BOX box{2, 0, 0, 6, 1, 1};
  context->CopySubresourceRegion(plane.get(), 0, 3, 2, 0, line.get(), 0, &box);
  auto expected = initialBytes(planeDesc, 0, 40);
  std::memcpy(expected.data() + 2 * 32 + 3 * 4, bytes.data() + 2 * 4, 4 * 4);
  EXPECT_EQ(readTexture(plane.get(), 0), expected);
  // Formats of another family are dropped.
  const auto otherDesc = tex2D(8, 4, 1, 1, DXGI_FORMAT_R32_FLOAT);
  Com<ID3D11Texture2D> other = makeTexture(otherDesc, true, 41);
  context->CopySubresourceRegion(other.get(), 0, 0, 0, 0, line.get(), 0, &box);
  EXPECT_EQ(readTexture(other.get(), 0), initialBytes(otherDesc, 0, 41));
}

TEST_F(CopyFormatTest, DroppedCopies) {
  // UpdateSubresource into a staging texture.
  const auto stagingDesc =
      tex2D(4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE);
  Com<ID3D11Texture2D> staging = makeTexture(stagingDesc, true, 11);
  const auto update = pattern(4 * 4 * 4, 99);
  context->UpdateSubresource(staging.get(), 0, nullptr, update.data(), 16, 0);
  D3D11_MAPPED_SUBRESOURCE m{};
  ASSERT_EQ(S_OK, context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &m));
  const auto before = initialBytes(stagingDesc, 0, 11);
  for (UINT y = 0; y < 4; ++y)
    EXPECT_EQ(0, std::memcmp(static_cast<const std::uint8_t*>(m.pData) + y * m.RowPitch, before.data() + y * 16, 16))
        << y;

  // CopyResource into a mapped destination (the mapping above).
  Com<ID3D11Texture2D> source = makeTexture(stagingDesc, true, 12);
  context->CopyResource(staging.get(), source.get());
  for (UINT y = 0; y < 4; ++y)
    EXPECT_EQ(0, std::memcmp(static_cast<const std::uint8_t*>(m.pData) + y * m.RowPitch, before.data() + y * 16, 16))
        << y;
  context->Unmap(staging.get(), 0);
  context->CopyResource(staging.get(), source.get());  // unmapped: it goes through
  EXPECT_EQ(readTexture(staging.get(), 0), initialBytes(stagingDesc, 0, 12));
}

// A region copy of a depth-stencil resource: only whole, without a box.
TEST_F(CopyFormatTest, DepthStencilRegionCopiesAreWholeOnly) {
  const auto depthDesc = tex2D(8, 8, 1, 1, DXGI_FORMAT_R32_TYPELESS, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL);
  Com<ID3D11Texture2D> depthSrc = makeTexture(depthDesc, true, 20);
  Com<ID3D11Texture2D> depthDst = makeTexture(depthDesc, true, 21);
  const D3D11_BOX whole{0, 0, 0, 8, 8, 1};
  context->CopySubresourceRegion(depthDst.get(), 0, 0, 0, 0, depthSrc.get(), 0, &whole);
  EXPECT_EQ(readTexture(depthDst.get(), 0), initialBytes(depthDesc, 0, 21));
  context->CopySubresourceRegion(depthDst.get(), 0, 0, 0, 0, depthSrc.get(), 0, nullptr);
  EXPECT_EQ(readTexture(depthDst.get(), 0), initialBytes(depthDesc, 0, 20));
}

}  // namespace
