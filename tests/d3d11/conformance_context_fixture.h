// Shared pieces of the context conformance tests: a device fixture and staging read-back (the
// COM holder comes from the device helpers). Real API only, so the tests also run against a
// real Direct3D 11.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <d3d11.h>

#include "conformance_device_util.h"

namespace ctxtest {

using conformance::Com;
using conformance::refs;

// Bytes per element (texel, or 4x4 block) of the formats these tests use.
inline UINT elementBytes(DXGI_FORMAT f) {
  switch (f) {
    case DXGI_FORMAT_R8_UNORM: return 1;
    case DXGI_FORMAT_R16_UINT:
    case DXGI_FORMAT_R8G8_UNORM: return 2;
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_R8G8B8A8_UINT:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_R32_UINT:
    case DXGI_FORMAT_R32_TYPELESS:
    case DXGI_FORMAT_D32_FLOAT:
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
    case DXGI_FORMAT_R24G8_TYPELESS:
    case DXGI_FORMAT_R10G10B10A2_UNORM:
    case DXGI_FORMAT_R11G11B10_FLOAT:
    case DXGI_FORMAT_R9G9B9E5_SHAREDEXP:
    case DXGI_FORMAT_R16G16_FLOAT: return 4;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R16G16B16A16_UNORM:
    case DXGI_FORMAT_R32G32_UINT:
    case DXGI_FORMAT_R32G8X24_TYPELESS:
    case DXGI_FORMAT_BC1_UNORM:
    case DXGI_FORMAT_BC1_TYPELESS:
    case DXGI_FORMAT_BC4_UNORM: return 8;
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
    case DXGI_FORMAT_R32G32B32A32_UINT:
    case DXGI_FORMAT_BC2_UNORM:
    case DXGI_FORMAT_BC3_UNORM:
    case DXGI_FORMAT_BC5_UNORM:
    case DXGI_FORMAT_BC7_UNORM: return 16;
    // A format not listed above yields 0, so tightRowBytes is 0 as well and the texture helpers
    // build and read empty vectors, which compare equal without testing anything. Add a format
    // here before a test uses it.
    default: return 0;
  }
}
// Must agree with elementBytes: a block format listed there but not here would be measured per
// texel. An 8x8 BC1 mip would then count as 8 rows of 64 bytes, not 2 rows of 16.
inline bool blockCompressed(DXGI_FORMAT f) {
  return f == DXGI_FORMAT_BC1_UNORM || f == DXGI_FORMAT_BC1_TYPELESS || f == DXGI_FORMAT_BC2_UNORM ||
         f == DXGI_FORMAT_BC3_UNORM || f == DXGI_FORMAT_BC4_UNORM || f == DXGI_FORMAT_BC5_UNORM ||
         f == DXGI_FORMAT_BC7_UNORM;
}
// Tight bytes of one element row and the number of element rows of a mip.
inline UINT tightRowBytes(DXGI_FORMAT f, UINT width) {
  // Partial blocks count as whole ones: width 5 in BC1 is (5 + 3) / 4 = 2 blocks, 16 bytes, while
  // in R8G8B8A8 it is 20 bytes.
  return blockCompressed(f) ? ((width + 3) / 4) * elementBytes(f) : width * elementBytes(f);
}
inline UINT elementRows(DXGI_FORMAT f, UINT height) { return blockCompressed(f) ? (height + 3) / 4 : height; }
// Each mip halves the size, rounding down, and stops at 1: size 12 gives 6 at mip 1 and 1 at mip
// 4, where the shift alone would give 0.
inline UINT mipSize(UINT size, UINT mip) { return (size >> mip) ? (size >> mip) : 1u; }

// A pattern that differs for every byte of every subresource.
inline std::vector<std::uint8_t> pattern(std::size_t bytes, std::uint8_t seed) {
  std::vector<std::uint8_t> v(bytes);
  // Steps of 7 give 256 distinct values before they repeat, since 7 is odd. The second term shifts
  // each further block of 256 by 13, so with seed 1 byte 0 is 1 but byte 256 is 14, and data
  // displaced by 256 bytes is noticed.
  for (std::size_t i = 0; i < bytes; ++i) v[i] = std::uint8_t(seed + i * 7 + (i >> 8) * 13);
  return v;
}

// Gives each test its own device and immediate context. The helpers check with EXPECT, which marks
// the test as failed but carries on, so a test that cannot continue without a resource has to
// assert on it itself.
class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                   device.put(), nullptr, context.put());
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(device);
    ASSERT_TRUE(context);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, hence the check. Clearing the state
    // drops the references that bindings hold on a test's resources.
    if (context) context->ClearState();
  }

  Com<ID3D11Buffer> makeBuffer(UINT size, D3D11_USAGE usage, UINT bind, UINT cpu, const void* data = nullptr,
                               UINT misc = 0, UINT stride = 0) {
    D3D11_BUFFER_DESC d{size, usage, bind, cpu, misc, stride};
    D3D11_SUBRESOURCE_DATA init{data, 0, 0};
    Com<ID3D11Buffer> b;
    // Without data the init pointer itself has to be null; a description whose memory pointer is
    // null is not the same as no initial data.
    EXPECT_EQ(device->CreateBuffer(&d, data ? &init : nullptr, b.put()), S_OK);
    return b;
  }

  static D3D11_TEXTURE2D_DESC tex2D(UINT w, UINT h, UINT mips, UINT array, DXGI_FORMAT f,
                                    D3D11_USAGE usage = D3D11_USAGE_DEFAULT, UINT bind = D3D11_BIND_SHADER_RESOURCE,
                                    UINT cpu = 0, UINT misc = 0, UINT samples = 1) {
    // The argument order differs from conformance::tex2d, which takes the format and bind flags
    // before the mip and array counts.
    D3D11_TEXTURE2D_DESC d = conformance::tex2d(w, h, f, bind, mips, array);
    d.SampleDesc.Count = samples;
    d.Usage = usage;
    d.CPUAccessFlags = cpu;
    d.MiscFlags = misc;
    return d;
  }

  // Initial data for every subresource of a 2D texture, each with its own pattern.
  Com<ID3D11Texture2D> makeTexture(const D3D11_TEXTURE2D_DESC& d, bool filled = true, std::uint8_t seed = 1) {
    // Owns the bytes that init points to, so it has to live until CreateTexture2D returns. Growing
    // the outer vector moves the inner ones without moving their heap data, so pointers already
    // taken stay valid.
    std::vector<std::vector<std::uint8_t>> store;
    std::vector<D3D11_SUBRESOURCE_DATA> init;
    if (filled) {
      // Slices outside and mips inside is the Direct3D subresource order, index = slice *
      // MipLevels + mip. MipLevels has to be the real count, not 0 for a full chain.
      for (UINT s = 0; s < d.ArraySize; ++s)
        for (UINT m = 0; m < d.MipLevels; ++m) {
          const UINT row = tightRowBytes(d.Format, mipSize(d.Width, m));
          const UINT rows = elementRows(d.Format, mipSize(d.Height, m));
          // The seed moves by 31 per subresource: with two mips, slice 1 mip 1 is subresource 3
          // and starts at 1 + 93 = 94. initialBytes repeats this formula, so change both together.
          store.push_back(pattern(std::size_t(row) * rows, std::uint8_t(seed + 31 * (s * d.MipLevels + m))));
          init.push_back({store.back().data(), row, row * rows});
        }
    }
    Com<ID3D11Texture2D> t;
    EXPECT_EQ(device->CreateTexture2D(&d, filled ? init.data() : nullptr, t.put()), S_OK);
    return t;
  }

  // The expected initial bytes of subresource `sub` of a texture made by makeTexture.
  static std::vector<std::uint8_t> initialBytes(const D3D11_TEXTURE2D_DESC& d, UINT sub, std::uint8_t seed = 1) {
    // Undoes the index formula: with two mips, subresource 3 is mip 1. Pass the same seed as to
    // makeTexture.
    const UINT m = sub % d.MipLevels;
    const UINT row = tightRowBytes(d.Format, mipSize(d.Width, m));
    const UINT rows = elementRows(d.Format, mipSize(d.Height, m));
    return pattern(std::size_t(row) * rows, std::uint8_t(seed + 31 * sub));
  }

  // Bytes of a buffer through a staging copy.
  std::vector<std::uint8_t> readBuffer(ID3D11Buffer* b) {
    D3D11_BUFFER_DESC d;
    b->GetDesc(&d);
    Com<ID3D11Buffer> staging = makeBuffer(d.ByteWidth, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
    context->CopyResource(staging.get(), b);
    D3D11_MAPPED_SUBRESOURCE m{};
    // Without the do-not-wait flag Map blocks until the copy has finished, so no explicit flush or
    // query is needed.
    EXPECT_EQ(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &m), S_OK);
    std::vector<std::uint8_t> out(d.ByteWidth);
    if (m.pData) std::memcpy(out.data(), m.pData, d.ByteWidth);
    context->Unmap(staging.get(), 0);
    return out;
  }

  // Tight bytes of one subresource of a 2D texture through a staging copy.
  std::vector<std::uint8_t> readTexture(ID3D11Texture2D* t, UINT sub) {
    D3D11_TEXTURE2D_DESC d;
    t->GetDesc(&d);
    // Size, mips, array size and format stay as they are because CopyResource needs matching
    // resources; only what a staging texture may not have is changed.
    D3D11_TEXTURE2D_DESC s = d;
    s.Usage = D3D11_USAGE_STAGING;
    s.BindFlags = 0;
    s.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    // Keeps the cube flag alone; flags such as mip generation depend on bind flags that a staging
    // texture cannot have.
    s.MiscFlags &= D3D11_RESOURCE_MISC_TEXTURECUBE;
    Com<ID3D11Texture2D> staging;
    EXPECT_EQ(device->CreateTexture2D(&s, nullptr, staging.put()), S_OK);
    if (!staging) return {};
    context->CopyResource(staging.get(), t);
    const UINT mip = sub % d.MipLevels;
    const UINT row = tightRowBytes(d.Format, mipSize(d.Width, mip));
    const UINT rows = elementRows(d.Format, mipSize(d.Height, mip));
    std::vector<std::uint8_t> out(std::size_t(row) * rows);
    D3D11_MAPPED_SUBRESOURCE m{};
    EXPECT_EQ(context->Map(staging.get(), sub, D3D11_MAP_READ, 0, &m), S_OK);
    // The mapped rows may be padded, so each is copied from its RowPitch offset to a tight one.
    // That makes the result comparable with initialBytes whatever pitch the driver picks.
    if (m.pData)
      for (UINT y = 0; y < rows; ++y)
        std::memcpy(out.data() + std::size_t(y) * row, static_cast<const std::uint8_t*>(m.pData) + std::size_t(y) * m.RowPitch,
                    row);
    context->Unmap(staging.get(), sub);
    return out;
  }

  // Members are destroyed in reverse order, so the context goes before the device.
  Com<ID3D11Device> device;
  Com<ID3D11DeviceContext> context;
};

}  // namespace ctxtest
