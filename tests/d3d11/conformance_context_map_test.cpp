// Map rules per usage and CPU access, the pitches Map reports, and what reaches the resource.
// Real API only.
#include "conformance_context_fixture.h"

#include <string>

namespace {

using ctxtest::Com;
using ctxtest::ContextTest;
using ctxtest::pattern;

// The tests map resources made by the fixture, check the result code and the mapped pointer or
// pitches, and use readBuffer and readTexture where the bytes must be seen on the GPU side. Each
// successful Map is paired with an Unmap before the resource is mapped again or copied.
class MapTest : public ContextTest {};

struct UsageCase {
  const char* name;
  D3D11_USAGE usage;
  UINT bind;
  UINT cpu;
  // Expected result per map type: READ, WRITE, READ_WRITE, WRITE_DISCARD, WRITE_NO_OVERWRITE.
  HRESULT buffer[5];
  HRESULT texture[5];
};

constexpr HRESULT OK = S_OK, NO = E_INVALIDARG;
// The order is the column order of the expectation arrays in UsageCase; reordering one without the
// other would test the wrong pairs.
constexpr D3D11_MAP kTypes[5] = {D3D11_MAP_READ, D3D11_MAP_WRITE, D3D11_MAP_READ_WRITE, D3D11_MAP_WRITE_DISCARD,
                                 D3D11_MAP_WRITE_NO_OVERWRITE};

// Buffers and textures differ in one cell only: a dynamic buffer takes WRITE_NO_OVERWRITE and a
// dynamic texture does not. A staging resource takes READ_WRITE only when it has both CPU access
// flags.
const UsageCase kUsages[] = {
    {"DEFAULT", D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, {NO, NO, NO, NO, NO}, {NO, NO, NO, NO, NO}},
    {"IMMUTABLE", D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, {NO, NO, NO, NO, NO}, {NO, NO, NO, NO, NO}},
    {"DYNAMIC", D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_WRITE,
     {NO, NO, NO, OK, OK}, {NO, NO, NO, OK, NO}},
    {"STAGING read", D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, {OK, NO, NO, NO, NO}, {OK, NO, NO, NO, NO}},
    {"STAGING write", D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE, {NO, OK, NO, NO, NO}, {NO, OK, NO, NO, NO}},
    {"STAGING read-write", D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE,
     {OK, OK, OK, NO, NO}, {OK, OK, OK, NO, NO}},
};

TEST_F(MapTest, MapTypesFollowUsageAndCpuAccess) {
  const auto bytes = pattern(256, 4);
  for (const UsageCase& u : kUsages) {
    // Buffers bind as vertex buffers (NO_OVERWRITE is a vertex/index buffer map everywhere).
    D3D11_BUFFER_DESC bd{256, u.usage, u.bind ? UINT(D3D11_BIND_VERTEX_BUFFER) : 0u, u.cpu, 0, 0};
    D3D11_SUBRESOURCE_DATA init{bytes.data(), 0, 0};
    Com<ID3D11Buffer> buffer;
    ASSERT_EQ(device->CreateBuffer(&bd, &init, buffer.put()), S_OK) << u.name;
    D3D11_TEXTURE2D_DESC td = tex2D(8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, u.usage, u.bind, u.cpu);
    D3D11_SUBRESOURCE_DATA tinit{bytes.data(), 32, 256};
    Com<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&td, &tinit, texture.put()), S_OK) << u.name;

    for (int t = 0; t < 5; ++t) {
      for (int which = 0; which < 2; ++which) {
        const std::string row =
            std::string(u.name) + (which ? " texture" : " buffer") + " map type " + std::to_string(int(kTypes[t]));
        if (conformance::rowSkipped(row.c_str())) continue;
        ID3D11Resource* r = which == 0 ? static_cast<ID3D11Resource*>(buffer.get()) : texture.get();
        const HRESULT expected = which == 0 ? u.buffer[t] : u.texture[t];
        D3D11_MAPPED_SUBRESOURCE m;
        std::memset(&m, 0xcd, sizeof m);
        const HRESULT hr = context->Map(r, 0, kTypes[t], 0, &m);
        EXPECT_EQ(hr, expected) << u.name << (which ? " texture" : " buffer") << " map type " << kTypes[t];
        if (SUCCEEDED(hr)) {
          EXPECT_NE(m.pData, nullptr);
          context->Unmap(r, 0);
        } else {
          EXPECT_EQ(m.pData, nullptr) << u.name << " map type " << kTypes[t];
        }
      }
    }
  }
}

TEST_F(MapTest, MapRefusesBadSubresourcesAndFlags) {
  Com<ID3D11Texture2D> t = makeTexture(
      tex2D(8, 8, 2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ), false);
  D3D11_MAPPED_SUBRESOURCE m{};
  // Two mips in one slice make subresources 0 and 1, so 2 is the first index out of range.
  EXPECT_EQ(context->Map(t.get(), 2, D3D11_MAP_READ, 0, &m), E_INVALIDARG);
  EXPECT_EQ(m.pData, nullptr);
  // DO_NOT_WAIT is the one flag Map defines, and 0x1 is not its bit.
  EXPECT_EQ(context->Map(t.get(), 0, D3D11_MAP_READ, 0x1, &m), E_INVALIDARG);
  // The texture has not been used by any GPU work, so DO_NOT_WAIT has nothing to wait for and the
  // call must not answer that the resource is still in use.
  EXPECT_EQ(context->Map(t.get(), 1, D3D11_MAP_READ, D3D11_MAP_FLAG_DO_NOT_WAIT, &m), S_OK);
  context->Unmap(t.get(), 1);
}

TEST_F(MapTest, MappedTexturesReportTheirPitches) {
  Com<ID3D11Texture2D> t = makeTexture(
      tex2D(12, 6, 2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ), false);
  D3D11_MAPPED_SUBRESOURCE m{};
  ASSERT_EQ(context->Map(t.get(), 1, D3D11_MAP_READ, 0, &m), S_OK);  // mip 1: 6x3
  // Only lower bounds are checked here and below, since a driver may pad rows and slices for
  // alignment.
  EXPECT_GE(m.RowPitch, 6u * 4u);
  EXPECT_GE(m.DepthPitch, m.RowPitch * 3u);
  context->Unmap(t.get(), 1);

  Com<ID3D11Texture2D> bc = makeTexture(
      tex2D(16, 8, 1, 1, DXGI_FORMAT_BC1_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ), false);
  // In BC1 a row means a row of 4x4 blocks of 8 bytes: 16x8 texels are 4 blocks across and 2 down,
  // so at least 32 bytes per row.
  ASSERT_EQ(context->Map(bc.get(), 0, D3D11_MAP_READ, 0, &m), S_OK);
  EXPECT_GE(m.RowPitch, 4u * 8u);         // one row of four blocks
  EXPECT_GE(m.DepthPitch, m.RowPitch * 2u);  // two block rows
  context->Unmap(bc.get(), 0);

  // For a volume DepthPitch is the step from one slice to the next: texels of 8 bytes give rows of
  // at least 32 bytes, and four rows a slice of at least 128.
  D3D11_TEXTURE3D_DESC d{4, 4, 3, 1, DXGI_FORMAT_R16G16B16A16_FLOAT, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
  Com<ID3D11Texture3D> volume;
  ASSERT_EQ(device->CreateTexture3D(&d, nullptr, volume.put()), S_OK);
  ASSERT_EQ(context->Map(volume.get(), 0, D3D11_MAP_READ, 0, &m), S_OK);
  EXPECT_GE(m.RowPitch, 4u * 8u);
  EXPECT_GE(m.DepthPitch, m.RowPitch * 4u);
  context->Unmap(volume.get(), 0);
}

TEST_F(MapTest, WriteDiscardOnDynamicResourcesReachesTheGpuCopy) {
  Com<ID3D11Buffer> cb = makeBuffer(64, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE);
  const auto bytes = pattern(64, 33);
  D3D11_MAPPED_SUBRESOURCE m{};
  ASSERT_EQ(context->Map(cb.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
  // After WRITE_DISCARD the old contents are undefined, so all 64 bytes are written before the
  // whole buffer is compared.
  std::memcpy(m.pData, bytes.data(), 64);
  context->Unmap(cb.get(), 0);
  EXPECT_EQ(readBuffer(cb.get()), bytes);

  // A dynamic vertex buffer appended to with NO_OVERWRITE keeps what was written before.
  Com<ID3D11Buffer> vb = makeBuffer(64, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE);
  // Discard once and fill only the first half; bytes 32 to 63 are undefined until the second map
  // writes them.
  ASSERT_EQ(context->Map(vb.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
  std::memcpy(m.pData, bytes.data(), 32);
  context->Unmap(vb.get(), 0);
  // NO_OVERWRITE promises not to touch bytes the GPU may still be using, so only the second half
  // is written. The comparison below fails if this map handed out fresh memory without the first
  // half.
  ASSERT_EQ(context->Map(vb.get(), 0, D3D11_MAP_WRITE_NO_OVERWRITE, 0, &m), S_OK);
  std::memcpy(static_cast<std::uint8_t*>(m.pData) + 32, bytes.data() + 32, 32);
  context->Unmap(vb.get(), 0);
  EXPECT_EQ(readBuffer(vb.get()), bytes);

  // A dynamic texture written row by row through the reported pitch.
  Com<ID3D11Texture2D> t =
      makeTexture(tex2D(5, 3, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE,
                        D3D11_CPU_ACCESS_WRITE),
                  false);
  const auto image = pattern(5 * 4 * 3, 17);
  ASSERT_EQ(context->Map(t.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
  // A tight row is 5 * 4 = 20 bytes, and the mapped pitch may be larger. The source steps by 20
  // and the target by RowPitch; one 60-byte copy would put rows 1 and 2 in the wrong place on a
  // padded texture.
  for (UINT y = 0; y < 3; ++y)
    std::memcpy(static_cast<std::uint8_t*>(m.pData) + y * m.RowPitch, image.data() + y * 20, 20);
  context->Unmap(t.get(), 0);
  EXPECT_EQ(readTexture(t.get(), 0), image);
}

// WRITE_NO_OVERWRITE on a dynamic constant buffer or on a dynamic buffer with a shader-resource
// binding is accepted exactly when the device's D3D11_OPTIONS say so; vertex and index buffers
// always take it, textures never.
TEST_F(MapTest, NoOverwriteFollowsTheReportedOptions) {
  D3D11_FEATURE_DATA_D3D11_OPTIONS options{};
  ASSERT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS, &options, sizeof options), S_OK);
  struct Case {
    const char* what;
    UINT bind, misc, stride;
    bool allowed;
  };
  const Case cases[] = {
      {"vertex buffer", D3D11_BIND_VERTEX_BUFFER, 0, 0, true},
      {"index buffer", D3D11_BIND_INDEX_BUFFER, 0, 0, true},
      {"constant buffer", D3D11_BIND_CONSTANT_BUFFER, 0, 0, bool(options.MapNoOverwriteOnDynamicConstantBuffer)},
      {"shader-resource buffer", D3D11_BIND_SHADER_RESOURCE, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 16,
       bool(options.MapNoOverwriteOnDynamicBufferSRV)},
      {"vertex and shader-resource buffer", D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_SHADER_RESOURCE, 0, 0,
       bool(options.MapNoOverwriteOnDynamicBufferSRV)},
  };
  for (const Case& c : cases) {
    if (conformance::rowSkipped(c.what)) continue;
    SCOPED_TRACE(c.what);
    Com<ID3D11Buffer> b = makeBuffer(64, D3D11_USAGE_DYNAMIC, c.bind, D3D11_CPU_ACCESS_WRITE, nullptr, c.misc, c.stride);
    ASSERT_TRUE(b);
    D3D11_MAPPED_SUBRESOURCE m{};
    EXPECT_EQ(context->Map(b.get(), 0, D3D11_MAP_WRITE_NO_OVERWRITE, 0, &m), c.allowed ? S_OK : E_INVALIDARG);
    EXPECT_EQ(m.pData != nullptr, c.allowed);
    if (m.pData) context->Unmap(b.get(), 0);
  }
  Com<ID3D11Texture2D> t = makeTexture(
      tex2D(4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_WRITE),
      false);
  D3D11_MAPPED_SUBRESOURCE m{};
  EXPECT_EQ(context->Map(t.get(), 0, D3D11_MAP_WRITE_NO_OVERWRITE, 0, &m), E_INVALIDARG);
}

TEST_F(MapTest, StagingReadWriteSeesItsOwnBytes) {
  const auto bytes = pattern(32, 61);
  Com<ID3D11Buffer> b = makeBuffer(32, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE,
                                   bytes.data());
  D3D11_MAPPED_SUBRESOURCE m{};
  ASSERT_EQ(context->Map(b.get(), 0, D3D11_MAP_READ_WRITE, 0, &m), S_OK);
  EXPECT_EQ(std::memcmp(m.pData, bytes.data(), 32), 0);
  // Byte 5 of the pattern is 61 + 5 * 7 = 96 (0x60), so reading 0xee later can only come from this
  // write.
  static_cast<std::uint8_t*>(m.pData)[5] = 0xee;
  context->Unmap(b.get(), 0);
  // Mapped a second time so that the value is read back through the resource and not through the
  // old pointer, which is invalid after Unmap.
  ASSERT_EQ(context->Map(b.get(), 0, D3D11_MAP_READ, 0, &m), S_OK);
  EXPECT_EQ(static_cast<const std::uint8_t*>(m.pData)[5], 0xee);
  context->Unmap(b.get(), 0);
}

}  // namespace
