// The test controls for what hardware leaves undefined: padded row pitches for texture maps,
// a poison fill for WRITE_DISCARD, and the call log keeping the bytes of uploads.
#include "conformance_context_fixture.h"

#include <d3d11/test_control.h>

namespace {

using ctxtest::Com;
using ctxtest::ContextTest;
using ctxtest::pattern;
namespace test = d3d11::test;

class MapControlTest : public ContextTest {
 protected:
  void SetUp() override {
    test::resetAll();
    ContextTest::SetUp();
  }
  void TearDown() override {
    ContextTest::TearDown();
    test::resetAll();
  }
  Com<ID3D11Texture2D> dynamicTexture(UINT w, UINT h) {
    return makeTexture(tex2D(w, h, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE,
                             D3D11_CPU_ACCESS_WRITE),
                       false);
  }
};

// With 256-byte rows, writing through RowPitch reaches the texture and writing tight rows (lock
// code that ignores the pitch) does not; reads of staging textures come through the same pitch,
// and buffers keep RowPitch = ByteWidth.
TEST_F(MapControlTest, PaddedRowPitchCatchesLockCodeThatIgnoresIt) {
  test::setMapRowPitchAlignment(256);
  Com<ID3D11Texture2D> t = dynamicTexture(5, 3);
  const auto image = pattern(5 * 4 * 3, 17);
  D3D11_MAPPED_SUBRESOURCE m{};
  ASSERT_EQ(context->Map(t.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
  EXPECT_EQ(m.RowPitch, 256u);
  EXPECT_EQ(m.DepthPitch, 256u * 3);
  for (UINT y = 0; y < 3; ++y) std::memcpy(static_cast<std::uint8_t*>(m.pData) + y * m.RowPitch, image.data() + y * 20, 20);
  context->Unmap(t.get(), 0);
  EXPECT_EQ(readTexture(t.get(), 0), image);

  const auto other = pattern(5 * 4 * 3, 99);
  ASSERT_EQ(context->Map(t.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
  std::memcpy(m.pData, other.data(), other.size());  // tight rows, ignoring RowPitch
  context->Unmap(t.get(), 0);
  const auto got = readTexture(t.get(), 0);
  EXPECT_EQ(std::memcmp(got.data(), other.data(), 20), 0) << "the first row lands";
  EXPECT_NE(got, other) << "the others do not";

  const auto desc = tex2D(5, 3, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_STAGING, 0,
                          D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE);
  Com<ID3D11Texture2D> staging = makeTexture(desc);
  const auto initial = initialBytes(desc, 0);
  ASSERT_EQ(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &m), S_OK);
  ASSERT_EQ(m.RowPitch, 256u);
  for (UINT y = 0; y < 3; ++y)
    EXPECT_EQ(std::memcmp(static_cast<const std::uint8_t*>(m.pData) + y * 256, initial.data() + y * 20, 20), 0) << y;
  static_cast<std::uint8_t*>(m.pData)[0] ^= 0xff;  // a read map writes nothing back
  context->Unmap(staging.get(), 0);
  ASSERT_EQ(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &m), S_OK);
  EXPECT_EQ(static_cast<const std::uint8_t*>(m.pData)[0], initial[0]);
  context->Unmap(staging.get(), 0);

  Com<ID3D11Buffer> b = makeBuffer(40, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE);
  ASSERT_EQ(context->Map(b.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
  EXPECT_EQ(m.RowPitch, 40u);
  context->Unmap(b.get(), 0);
}

// WRITE_DISCARD with the poison on hands out the pattern (buffers, tight and padded textures);
// NO_OVERWRITE keeps what is there; with the poison off DISCARD keeps the old bytes.
TEST_F(MapControlTest, DiscardPoisonFillsWhatDiscardHandsOut) {
  Com<ID3D11Buffer> b = makeBuffer(32, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE);
  Com<ID3D11Texture2D> t = dynamicTexture(4, 2);
  const auto fill = [&](ID3D11Resource* r, std::size_t bytes, std::uint8_t value) {
    D3D11_MAPPED_SUBRESOURCE m{};
    ASSERT_EQ(context->Map(r, 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
    std::memset(m.pData, value, bytes);
    context->Unmap(r, 0);
  };
  const auto firstBytes = [&](ID3D11Resource* r, D3D11_MAP type, std::size_t bytes) {
    D3D11_MAPPED_SUBRESOURCE m{};
    EXPECT_EQ(context->Map(r, 0, type, 0, &m), S_OK);
    std::vector<std::uint8_t> out(bytes);
    if (m.pData) std::memcpy(out.data(), m.pData, bytes);
    context->Unmap(r, 0);
    return out;
  };
  for (UINT alignment : {0u, 256u}) {
    SCOPED_TRACE(alignment);
    test::setMapRowPitchAlignment(alignment);
    test::setDiscardPoison(false);
    fill(b.get(), 32, 0x11);
    fill(t.get(), 16, 0x22);
    EXPECT_EQ(firstBytes(b.get(), D3D11_MAP_WRITE_DISCARD, 32), std::vector<std::uint8_t>(32, 0x11)) << "old bytes";
    EXPECT_EQ(firstBytes(t.get(), D3D11_MAP_WRITE_DISCARD, 16), std::vector<std::uint8_t>(16, 0x22));
    test::setDiscardPoison(true, 0xcd);
    EXPECT_EQ(firstBytes(b.get(), D3D11_MAP_WRITE_DISCARD, 32), std::vector<std::uint8_t>(32, 0xcd));
    EXPECT_EQ(firstBytes(t.get(), D3D11_MAP_WRITE_DISCARD, 16), std::vector<std::uint8_t>(16, 0xcd));
    fill(b.get(), 32, 0x33);
    EXPECT_EQ(firstBytes(b.get(), D3D11_MAP_WRITE_NO_OVERWRITE, 32), std::vector<std::uint8_t>(32, 0x33));
  }
}

// The log keeps the rows UpdateSubresource wrote (tight, from a padded source) and the
// subresource after a write map's Unmap; read maps and an off switch keep nothing.
TEST_F(MapControlTest, TheCallLogKeepsTheBytesOfUploads) {
  test::setCallLogKeepsData(true);
  Com<ID3D11Texture2D> t = makeTexture(tex2D(4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM), false);
  std::vector<std::uint8_t> source(2 * 64, 0);
  for (UINT y = 0; y < 2; ++y)
    for (UINT i = 0; i < 8; ++i) source[y * 64 + i] = std::uint8_t(10 * y + i);
  const D3D11_BOX box{1, 1, 0, 3, 3, 1};
  test::clearCallLog(context.get());
  context->UpdateSubresource(t.get(), 0, &box, source.data(), 64, 0);
  Com<ID3D11Buffer> b = makeBuffer(16, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE);
  D3D11_MAPPED_SUBRESOURCE m{};
  ASSERT_EQ(context->Map(b.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
  std::memset(m.pData, 0x5a, 16);
  context->Unmap(b.get(), 0);
  auto log = test::callLog(context.get());
  ASSERT_EQ(log.size(), 3u);
  std::vector<std::uint8_t> rows;
  for (UINT y = 0; y < 2; ++y) rows.insert(rows.end(), source.begin() + y * 64, source.begin() + y * 64 + 8);
  EXPECT_EQ(log[0].data, rows);
  EXPECT_TRUE(log[1].data.empty()) << "Map keeps nothing";
  EXPECT_EQ(log[2].data, std::vector<std::uint8_t>(16, 0x5a));

  test::setCallLogKeepsData(false);
  test::clearCallLog(context.get());
  context->UpdateSubresource(t.get(), 0, &box, source.data(), 64, 0);
  log = test::callLog(context.get());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].data.empty());
}

}  // namespace
