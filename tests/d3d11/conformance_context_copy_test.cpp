// Copies and updates move bytes exactly: boxes, subresources of mipped arrays, block-compressed
// formats, refusals that leave the destination unchanged. Real API only.
#include "conformance_context_fixture.h"

#include <numeric>

namespace {

using ctxtest::Com;
using ctxtest::ContextTest;
using ctxtest::pattern;

// Adds nothing to the fixture but a suite name. Copies and updates return void, so the tests learn
// whether one happened by comparing bytes read back with bytes computed on the CPU. Source and
// destination usually get different pattern seeds, which makes a stray or missing write visible.
class CopyTest : public ContextTest {};

// Expected bytes of a subresource after writing `src` (rows of srcPitch bytes) into the element
// box [ex0, ex1) x [ey0, ey1) of a tight image of rowBytes x rows.
std::vector<std::uint8_t> patched(std::vector<std::uint8_t> image, UINT rowBytes, UINT bpe, UINT ex0, UINT ey0,
                                  UINT ex1, UINT ey1, const std::uint8_t* src, UINT srcPitch) {
  // Offsets count elements, which are texels for plain formats and 4x4 blocks for compressed ones.
  // With rowBytes 32, bpe 4, ex0 2 and ey0 1, the first row lands at 1 * 32 + 2 * 4 = 40. The
  // source starts at its own byte 0, since its rows are counted from ey0. The image is taken by
  // value, so the caller's bytes stay as they were.
  for (UINT y = ey0; y < ey1; ++y)
    std::memcpy(image.data() + std::size_t(y) * rowBytes + std::size_t(ex0) * bpe, src + std::size_t(y - ey0) * srcPitch,
                std::size_t(ex1 - ex0) * bpe);
  return image;
}

// ---- UpdateSubresource -------------------------------------------------------------------------

TEST_F(CopyTest, UpdateSubresourceOnBuffersHonoursTheByteBox) {
  const auto initial = pattern(64, 3);
  Com<ID3D11Buffer> b = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, initial.data());
  const auto whole = pattern(64, 100);
  // A buffer has no rows or slices, so both pitches can be 0.
  context->UpdateSubresource(b.get(), 0, nullptr, whole.data(), 0, 0);
  EXPECT_EQ(readBuffer(b.get()), whole);

  const std::uint8_t part[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // For a buffer, left and right are byte offsets: [12, 20) takes the 8 bytes of `part`. The other
  // two axes must still span 0 to 1, or the box would count as empty.
  const D3D11_BOX box{12, 0, 0, 20, 1, 1};
  context->UpdateSubresource(b.get(), 0, &box, part, 0, 0);
  auto expected = whole;
  std::memcpy(expected.data() + 12, part, 8);
  EXPECT_EQ(readBuffer(b.get()), expected);

  // An empty box is a no-op.
  const D3D11_BOX empty{30, 0, 0, 30, 1, 1};
  // Left equals right at 30, while the other axes are not empty. `expected` still holds the
  // previous boxed write, so even a single changed byte would show.
  context->UpdateSubresource(b.get(), 0, &empty, part, 0, 0);
  EXPECT_EQ(readBuffer(b.get()), expected);
}

TEST_F(CopyTest, UpdateSubresourceIgnoresImmutableAndDynamicTargets) {
  const auto initial = pattern(32, 9);
  const auto update = pattern(32, 77);
  Com<ID3D11Buffer> immutable = makeBuffer(32, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, initial.data());
  // An immutable buffer takes its contents at creation only, so the call is dropped and the
  // initial pattern must survive.
  context->UpdateSubresource(immutable.get(), 0, nullptr, update.data(), 0, 0);
  EXPECT_EQ(readBuffer(immutable.get()), initial);

  Com<ID3D11Buffer> dynamic =
      makeBuffer(32, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, initial.data());
  // A dynamic buffer is written by the CPU through Map, not through UpdateSubresource; this call
  // leaves it alone too.
  context->UpdateSubresource(dynamic.get(), 0, nullptr, update.data(), 0, 0);
  EXPECT_EQ(readBuffer(dynamic.get()), initial);
}

TEST_F(CopyTest, UpdateSubresourceIgnoresDepthStencilAndMultisampledTargets) {
  const auto update = pattern(8 * 8 * 4, 77);
  Com<ID3D11Texture2D> depth = makeTexture(tex2D(8, 8, 1, 1, DXGI_FORMAT_D32_FLOAT, D3D11_USAGE_DEFAULT,
                                                 D3D11_BIND_DEPTH_STENCIL),
                                           false);
  Com<ID3D11DepthStencilView> dsv;
  ASSERT_EQ(device->CreateDepthStencilView(depth.get(), nullptr, dsv.put()), S_OK);
  // The texture is created without initial data, so the clear gives it known contents. It has to
  // come before the first readback, which serves as the reference for the comparison after the
  // update.
  context->ClearDepthStencilView(dsv.get(), D3D11_CLEAR_DEPTH, 0.5f, 0);
  const auto cleared = readTexture(depth.get(), 0);
  context->UpdateSubresource(depth.get(), 0, nullptr, update.data(), 8 * 4, 0);
  EXPECT_EQ(readTexture(depth.get(), 0), cleared);

  Com<ID3D11Texture2D> ms = makeTexture(tex2D(8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                                              D3D11_BIND_RENDER_TARGET, 0, 0, 4),
                                        false);
  Com<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(device->CreateRenderTargetView(ms.get(), nullptr, rtv.put()), S_OK);
  const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  // A single colour in every sample makes the later resolve exact: averaging equal samples gives
  // the same colour back.
  context->ClearRenderTargetView(rtv.get(), colour);
  context->UpdateSubresource(ms.get(), 0, nullptr, update.data(), 8 * 4, 0);
  Com<ID3D11Texture2D> single = makeTexture(tex2D(8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM), false);
  // A multisampled texture cannot be mapped or copied into a single-sampled one, so its contents
  // are checked through a resolve. Any texel taken from `update` would show up as something other
  // than 0, 255, 0, 255.
  context->ResolveSubresource(single.get(), 0, ms.get(), 0, DXGI_FORMAT_R8G8B8A8_UNORM);
  std::vector<std::uint8_t> green;
  for (int i = 0; i < 8 * 8; ++i) green.insert(green.end(), {0, 255, 0, 255});
  EXPECT_EQ(readTexture(single.get(), 0), green);
}

TEST_F(CopyTest, UpdateSubresourceWritesOneSubresourceOfAMippedArrayWithABoxAndAPitch) {
  const auto desc = tex2D(16, 8, 3, 3, DXGI_FORMAT_R8G8B8A8_UNORM);
  Com<ID3D11Texture2D> t = makeTexture(desc);
  // The index is mip + slice * mip count: 1 + 2 * 3 = 7.
  const UINT sub = D3D11CalcSubresource(1, 2, 3);  // mip 1 (8x4) of slice 2
  const UINT srcPitch = 40;                        // wider than the 3 texels written per row
  const auto src = pattern(srcPitch * 2, 200);
  const D3D11_BOX box{2, 1, 0, 5, 3, 1};
  // The box is 3 texels wide and 2 rows high, so each row takes 12 bytes and the remaining 28 of
  // the 40-byte pitch must be skipped. The source pointer refers to the box's first texel, not to
  // the origin of the mip.
  context->UpdateSubresource(t.get(), sub, &box, src.data(), srcPitch, 0);

  // 3 mips times 3 slices. The eight subresources that were not addressed are compared as well, to
  // catch a write with the wrong index.
  for (UINT s = 0; s < 9; ++s) {
    auto expected = initialBytes(desc, s);
    if (s == sub) expected = patched(expected, 8 * 4, 4, 2, 1, 5, 3, src.data(), srcPitch);
    EXPECT_EQ(readTexture(t.get(), s), expected) << "subresource " << s;
  }
}

TEST_F(CopyTest, UpdateSubresourceMovesBlockCompressedDataByBlockRows) {
  // A BC1 block covers 4x4 texels in 8 bytes, so mip 0 is 4 block rows of 32 bytes.
  const auto desc = tex2D(16, 16, 2, 1, DXGI_FORMAT_BC1_UNORM);
  Com<ID3D11Texture2D> t = makeTexture(desc);
  // Texels [4, 12) x [8, 16): two blocks wide, two block rows; the source pitch is one block row.
  const UINT srcPitch = 2 * 8 + 8;
  const auto src = pattern(srcPitch * 2, 50);
  // Box edges are in texels and must lie on the block grid. Divided by 4 they give blocks [1, 3) x
  // [2, 4), the element box passed to `patched` below.
  const D3D11_BOX box{4, 8, 0, 12, 16, 1};
  context->UpdateSubresource(t.get(), 0, &box, src.data(), srcPitch, 0);
  // The first block row lands at 2 * 32 + 1 * 8 = 72 and the second at 104. Each takes 16 bytes,
  // and the second is read from source byte 24, past 8 bytes of padding.
  EXPECT_EQ(readTexture(t.get(), 0), patched(initialBytes(desc, 0), 4 * 8, 8, 1, 2, 3, 4, src.data(), srcPitch));

  // The 8x8 mip 1 without a box: its two block rows, the whole image.
  const auto mip = pattern(2 * 16, 90);
  context->UpdateSubresource(t.get(), 1, nullptr, mip.data(), 16, 0);
  EXPECT_EQ(readTexture(t.get(), 1), mip);
}

TEST_F(CopyTest, UpdateSubresourceOnAVolumeUsesTheDepthPitch) {
  D3D11_TEXTURE3D_DESC d{4, 4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  Com<ID3D11Texture3D> t;
  // No initial data is given, and the check at the end expects zero in the texels outside the box.
  ASSERT_EQ(device->CreateTexture3D(&d, nullptr, t.put()), S_OK);
  const UINT rowPitch = 2 * 4, depthPitch = 3 * rowPitch;  // the third row of each slice is padding
  const auto src = pattern(depthPitch * 2, 11);
  const D3D11_BOX box{1, 1, 2, 3, 3, 4};
  // Two slices of 2x2 texels are written, at z 2 and 3. The second slice starts at source byte 24;
  // an update that assumed tightly packed slices would look for it at 16.
  context->UpdateSubresource(t.get(), 0, &box, src.data(), rowPitch, depthPitch);

  // The CPU cannot map a default texture, so the volume is copied into a staging twin. The size,
  // mip count and format stay the same because CopyResource requires them to match; a staging
  // resource may have no bind flags.
  D3D11_TEXTURE3D_DESC s = d;
  s.Usage = D3D11_USAGE_STAGING;
  s.BindFlags = 0;
  s.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  Com<ID3D11Texture3D> staging;
  ASSERT_EQ(device->CreateTexture3D(&s, nullptr, staging.put()), S_OK);
  context->CopyResource(staging.get(), t.get());
  D3D11_MAPPED_SUBRESOURCE m{};
  ASSERT_EQ(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &m), S_OK);
  const auto* bytes = static_cast<const std::uint8_t*>(m.pData);
  for (UINT z = 0; z < 4; ++z)
    for (UINT y = 0; y < 4; ++y)
      for (UINT x = 0; x < 4; ++x) {
        // The mapped pitches belong to the driver and may exceed the tight 16 and 64 bytes, so
        // they are used instead of computed ones.
        const std::uint8_t* texel = bytes + z * m.DepthPitch + y * m.RowPitch + x * 4;
        const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3 && z >= 2;
        std::uint8_t expected[4] = {0, 0, 0, 0};
        // Box coordinates are turned back into source offsets. Texel (2, 2, 3) comes from 1 * 24 +
        // 1 * 8 + 1 * 4 = byte 36.
        if (inside) std::memcpy(expected, src.data() + (z - 2) * depthPitch + (y - 1) * rowPitch + (x - 1) * 4, 4);
        EXPECT_EQ(std::memcmp(texel, expected, 4), 0) << x << "," << y << "," << z;
      }
  context->Unmap(staging.get(), 0);
}

// ---- CopyResource --------------------------------------------------------------------------------

TEST_F(CopyTest, CopyResourceCopiesEverySubresource) {
  const auto desc = tex2D(8, 8, 4, 2, DXGI_FORMAT_R8G8B8A8_UNORM);
  Com<ID3D11Texture2D> src = makeTexture(desc, true, 5);
  Com<ID3D11Texture2D> dst = makeTexture(desc, false);
  context->CopyResource(dst.get(), src.get());
  // 4 mips times 2 slices give 8 subresources.
  for (UINT s = 0; s < 8; ++s) EXPECT_EQ(readTexture(dst.get(), s), initialBytes(desc, s, 5)) << s;

  // Within a typeless family the bytes move unchanged.
  auto typed = desc;
  typed.Format = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
  Com<ID3D11Texture2D> srgb = makeTexture(typed, false);
  context->CopyResource(srgb.get(), src.get());
  // Subresource 3 is the 1x1 mip of slice 0. Its 4 bytes must match the UNORM source, with no sRGB
  // conversion applied.
  EXPECT_EQ(readTexture(srgb.get(), 3), initialBytes(desc, 3, 5));

  const auto bytes = pattern(48, 21);
  Com<ID3D11Buffer> a = makeBuffer(48, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, bytes.data());
  Com<ID3D11Buffer> b = makeBuffer(48, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0);
  context->CopyResource(b.get(), a.get());
  EXPECT_EQ(readBuffer(b.get()), bytes);
}

TEST_F(CopyTest, CopyResourceRefusesMismatchesSilently) {
  const auto base = tex2D(8, 8, 2, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
  Com<ID3D11Texture2D> src = makeTexture(base, true, 5);
  struct Case {
    const char* what;
    D3D11_TEXTURE2D_DESC desc;
  };
  auto with = [&](auto change) {
    auto d = base;
    change(d);
    return d;
  };
  const Case cases[] = {
      {"width", with([](auto& d) { d.Width = 16; })},
      {"mip count", with([](auto& d) { d.MipLevels = 1; })},
      {"array size", with([](auto& d) { d.ArraySize = 2; })},
      {"format family", with([](auto& d) { d.Format = DXGI_FORMAT_B8G8R8A8_UNORM; })},
  };
  for (const Case& c : cases) {
    if (conformance::rowSkipped(c.what)) continue;
    Com<ID3D11Texture2D> dst = makeTexture(c.desc, true, 40);
    context->CopyResource(dst.get(), src.get());
    EXPECT_EQ(readTexture(dst.get(), 0), initialBytes(c.desc, 0, 40)) << c.what;
  }
  // Buffers of different sizes, and an immutable destination.
  const auto bytes = pattern(32, 8);
  Com<ID3D11Buffer> small = makeBuffer(16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, bytes.data());
  Com<ID3D11Buffer> big = makeBuffer(32, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, bytes.data());
  Com<ID3D11Buffer> other = makeBuffer(32, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
  context->CopyResource(big.get(), small.get());
  EXPECT_EQ(readBuffer(big.get()), bytes);
  Com<ID3D11Buffer> immutable = makeBuffer(32, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, bytes.data());
  context->CopyResource(immutable.get(), other.get());
  EXPECT_EQ(readBuffer(immutable.get()), bytes);
}

// ---- CopySubresourceRegion -----------------------------------------------------------------------

TEST_F(CopyTest, CopySubresourceRegionCopiesBufferRanges) {
  const auto a = pattern(64, 1), b = pattern(64, 120);
  Com<ID3D11Buffer> src = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, a.data());
  Com<ID3D11Buffer> dst = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, b.data());
  const D3D11_BOX box{8, 0, 0, 24, 1, 1};
  // Bytes [8, 24) of the source go to [40, 56). The destination offset is given by x alone, and
  // the size comes from the box.
  context->CopySubresourceRegion(dst.get(), 0, 40, 0, 0, src.get(), 0, &box);
  auto expected = b;
  std::memcpy(expected.data() + 40, a.data() + 8, 16);
  EXPECT_EQ(readBuffer(dst.get()), expected);

  // A range that does not fit the destination is dropped.
  context->CopySubresourceRegion(dst.get(), 0, 56, 0, 0, src.get(), 0, &box);
  // 56 + 16 = 72 passes the end of the 64-byte buffer. The copy is not clipped to the 8 bytes that
  // would fit, so the result of the first copy still stands.
  EXPECT_EQ(readBuffer(dst.get()), expected);
}

TEST_F(CopyTest, CopySubresourceRegionBetweenSubresourcesOfMippedArrays) {
  const auto sdesc = tex2D(16, 16, 4, 3, DXGI_FORMAT_R8G8B8A8_UNORM);
  const auto ddesc = tex2D(8, 8, 2, 2, DXGI_FORMAT_R8G8B8A8_UNORM);
  Com<ID3D11Texture2D> src = makeTexture(sdesc, true, 3);
  Com<ID3D11Texture2D> dst = makeTexture(ddesc, true, 60);
  // Mip 2 (4x4) of slice 1, texels [1, 3) x [0, 4), to mip 0 of slice 1 at (5, 2).
  const UINT ssub = D3D11CalcSubresource(2, 1, 4), dsub = D3D11CalcSubresource(0, 1, 2);
  const D3D11_BOX box{1, 0, 0, 3, 4, 1};
  // The indices are 2 + 1 * 4 = 6 in the source and 0 + 1 * 2 = 2 in the destination, each using
  // its own texture's mip count. The 2x4 box lands at [5, 7) x [2, 6).
  context->CopySubresourceRegion(dst.get(), dsub, 5, 2, 0, src.get(), ssub, &box);
  const auto s = initialBytes(sdesc, ssub, 3);
  for (UINT sub = 0; sub < 4; ++sub) {
    auto expected = initialBytes(ddesc, sub, 60);
    // The source pointer skips texel column 0 of a 4x4 mip whose rows are 16 bytes.
    if (sub == dsub) expected = patched(expected, 8 * 4, 4, 5, 2, 7, 6, s.data() + 1 * 4, 4 * 4);
    EXPECT_EQ(readTexture(dst.get(), sub), expected) << sub;
  }
  // Without a box the whole source subresource goes to the given position.
  context->CopySubresourceRegion(dst.get(), 1, 0, 0, 0, src.get(), D3D11CalcSubresource(2, 0, 4), nullptr);
  // The source mip and destination subresource 1 are both 4x4, so the copy replaces all of the
  // destination's bytes.
  EXPECT_EQ(readTexture(dst.get(), 1), initialBytes(sdesc, D3D11CalcSubresource(2, 0, 4), 3));
}

TEST_F(CopyTest, CopySubresourceRegionMovesWholeBlocksOfCompressedFormats) {
  const auto desc = tex2D(16, 16, 1, 1, DXGI_FORMAT_BC3_UNORM);
  Com<ID3D11Texture2D> src = makeTexture(desc, true, 7);
  Com<ID3D11Texture2D> dst = makeTexture(desc, true, 70);
  const D3D11_BOX box{8, 4, 0, 16, 8, 1};  // blocks (2..3, 1)
  context->CopySubresourceRegion(dst.get(), 0, 0, 12, 0, src.get(), 0, &box);
  const auto s = initialBytes(desc, 0, 7);
  // BC3 has 16 bytes per block and 64 per block row here. The two blocks are read at 64 + 32 = 96
  // and written at 3 * 64 = 192, since y 12 is block row 3.
  EXPECT_EQ(readTexture(dst.get(), 0), patched(initialBytes(desc, 0, 70), 4 * 16, 16, 0, 3, 2, 4,
                                               s.data() + 1 * 64 + 2 * 16, 64));

  // Boxes and positions off the block grid are dropped.
  const auto before = readTexture(dst.get(), 0);
  const D3D11_BOX unaligned{2, 0, 0, 6, 4, 1};
  context->CopySubresourceRegion(dst.get(), 0, 0, 0, 0, src.get(), 0, &unaligned);
  // This box is aligned and would fit, ending at x 10 of 16; only the position 2 is off the grid.
  // One readback covers both calls, as either would have to leave the texture unchanged.
  context->CopySubresourceRegion(dst.get(), 0, 2, 0, 0, src.get(), 0, &box);
  EXPECT_EQ(readTexture(dst.get(), 0), before);
}

TEST_F(CopyTest, CopySubresourceRegionDropsBoxesOutsideTheSource) {
  const auto desc = tex2D(8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
  Com<ID3D11Texture2D> src = makeTexture(desc, true, 2);
  Com<ID3D11Texture2D> dst = makeTexture(desc, true, 90);
  const D3D11_BOX outside{4, 4, 0, 12, 8, 1};
  // The box ends at x 12 in a texture 8 wide. Its valid half, [4, 8), is not copied either: the
  // whole call is dropped.
  context->CopySubresourceRegion(dst.get(), 0, 0, 0, 0, src.get(), 0, &outside);
  EXPECT_EQ(readTexture(dst.get(), 0), initialBytes(desc, 0, 90));
  const D3D11_BOX fits{0, 0, 0, 4, 4, 1};
  // The box lies inside the source, but 6 + 4 = 10 exceeds the destination's 8 in both directions.
  context->CopySubresourceRegion(dst.get(), 0, 6, 6, 0, src.get(), 0, &fits);  // would overrun
  EXPECT_EQ(readTexture(dst.get(), 0), initialBytes(desc, 0, 90));
}

TEST_F(CopyTest, StagingWritesReachDefaultResourcesAndReadBack) {
  const auto desc = tex2D(4, 4, 1, 1, DXGI_FORMAT_R32_FLOAT, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE);
  Com<ID3D11Texture2D> upload = makeTexture(desc, false);
  D3D11_MAPPED_SUBRESOURCE m{};
  ASSERT_EQ(context->Map(upload.get(), 0, D3D11_MAP_WRITE, 0, &m), S_OK);
  for (UINT y = 0; y < 4; ++y)
    for (UINT x = 0; x < 4; ++x) {
      // Multiples of 0.25 up to 3.75 are exact in a float, so the comparison at the end can use
      // equality.
      const float v = float(y * 4 + x) * 0.25f;
      std::memcpy(static_cast<std::uint8_t*>(m.pData) + y * m.RowPitch + x * 4, &v, 4);
    }
  // The texture must be unmapped before the GPU may copy from it.
  context->Unmap(upload.get(), 0);
  Com<ID3D11Texture2D> gpu = makeTexture(tex2D(4, 4, 1, 1, DXGI_FORMAT_R32_FLOAT), false);
  context->CopyResource(gpu.get(), upload.get());
  const auto bytes = readTexture(gpu.get(), 0);
  // Stops the test before the loop reads past a short result: 16 floats need 64 bytes.
  ASSERT_EQ(bytes.size(), 64u);
  for (UINT i = 0; i < 16; ++i) {
    float v;
    std::memcpy(&v, bytes.data() + i * 4, 4);
    EXPECT_EQ(v, float(i) * 0.25f);
  }
}

}  // namespace
