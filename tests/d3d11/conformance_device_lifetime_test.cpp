// Device children and their device through the real API: every child the application holds
// counts publicly on its device (creating one raises the device's count, releasing it lowers
// it), the immediate context included, while a binding keeps a released child alive without
// counting; the device's last Release comes only after its children's.
#include <gtest/gtest.h>

#include <functional>

#include "conformance_device_util.h"

namespace {

using conformance::bufferDesc;
using conformance::Com;
using conformance::DeviceFixture;
using conformance::refs;
using conformance::tex2d;

using ConformanceLifetime = DeviceFixture;

TEST_F(ConformanceLifetime, EveryChildCountsOnItsDeviceWhileHeld) {
  auto td = tex2d(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
  Com<ID3D11Texture2D> texture;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&td, nullptr, texture.put()));
  ID3D11Device* d = device.get();
  struct Case {
    const char* what;
    std::function<HRESULT(IUnknown**)> make;
  };
  const Case cases[] = {
      {"buffer",
       [d](IUnknown** out) {
         const auto bd = bufferDesc(64, D3D11_BIND_VERTEX_BUFFER);
         return d->CreateBuffer(&bd, nullptr, reinterpret_cast<ID3D11Buffer**>(out));
       }},
      {"texture",
       [d, td](IUnknown** out) { return d->CreateTexture2D(&td, nullptr, reinterpret_cast<ID3D11Texture2D**>(out)); }},
      {"shader-resource view",
       [d, &texture](IUnknown** out) {
         return d->CreateShaderResourceView(texture.get(), nullptr, reinterpret_cast<ID3D11ShaderResourceView**>(out));
       }},
      {"render-target view",
       [d, &texture](IUnknown** out) {
         return d->CreateRenderTargetView(texture.get(), nullptr, reinterpret_cast<ID3D11RenderTargetView**>(out));
       }},
      {"sampler",
       [d](IUnknown** out) {
         D3D11_SAMPLER_DESC sd{};
         sd.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
         sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
         sd.MaxLOD = D3D11_FLOAT32_MAX;
         return d->CreateSamplerState(&sd, reinterpret_cast<ID3D11SamplerState**>(out));
       }},
      {"rasterizer state",
       [d](IUnknown** out) {
         D3D11_RASTERIZER_DESC rd{};
         rd.FillMode = D3D11_FILL_WIREFRAME;
         rd.CullMode = D3D11_CULL_FRONT;
         return d->CreateRasterizerState(&rd, reinterpret_cast<ID3D11RasterizerState**>(out));
       }},
      {"query",
       [d](IUnknown** out) {
         const D3D11_QUERY_DESC qd{D3D11_QUERY_EVENT, 0};
         return d->CreateQuery(&qd, reinterpret_cast<ID3D11Query**>(out));
       }},
  };
  for (const Case& c : cases) {
    if (conformance::rowSkipped(c.what)) continue;
    const ULONG before = refs(device.get());
    IUnknown* child = nullptr;
    ASSERT_EQ(S_OK, c.make(&child)) << c.what;
    ASSERT_NE(nullptr, child) << c.what;
    EXPECT_EQ(before + 1, refs(device.get())) << c.what;
    child->Release();
    EXPECT_EQ(before, refs(device.get())) << c.what;
  }
}

TEST_F(ConformanceLifetime, ABoundChildReleasedByTheApplicationNoLongerCounts) {
  const ULONG before = refs(device.get());
  const auto bd = bufferDesc(64, D3D11_BIND_VERTEX_BUFFER);
  ID3D11Buffer* buffer = nullptr;
  ASSERT_EQ(S_OK, device->CreateBuffer(&bd, nullptr, &buffer));
  const UINT stride = 16, offset = 0;
  context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  EXPECT_EQ(0u, buffer->Release());  // the binding is not a public reference
  EXPECT_EQ(before, refs(device.get()));
  // Getting it back from the binding counts again.
  Com<ID3D11Buffer> back;
  UINT gotStride = 0, gotOffset = 0;
  context->IAGetVertexBuffers(0, 1, back.put(), &gotStride, &gotOffset);
  ASSERT_TRUE(back);
  EXPECT_EQ(before + 1, refs(device.get()));
  back.reset();
  context->ClearState();
  EXPECT_EQ(before, refs(device.get()));
}

TEST(ConformanceLifetimeOrder, TheDevicesLastReleaseComesAfterItsChildren) {
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  ID3D11Device* device = nullptr;
  ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                    &device, nullptr, nullptr));
  EXPECT_EQ(1u, refs(device));
  ID3D11DeviceContext* context = nullptr;
  device->GetImmediateContext(&context);
  ASSERT_NE(nullptr, context);
  EXPECT_EQ(2u, refs(device));  // the application's and the context's
  const auto bd = bufferDesc(64, D3D11_BIND_CONSTANT_BUFFER);
  ID3D11Buffer* buffer = nullptr;
  ASSERT_EQ(S_OK, device->CreateBuffer(&bd, nullptr, &buffer));
  EXPECT_EQ(3u, refs(device));
  EXPECT_EQ(2u, device->Release());  // held by the buffer and the context
  Com<ID3D11Device> fromChild;
  buffer->GetDevice(fromChild.put());
  EXPECT_EQ(device, fromChild.get());
  fromChild.reset();
  EXPECT_EQ(0u, context->Release());
  EXPECT_EQ(1u, refs(device));  // the buffer's
  EXPECT_EQ(0u, buffer->Release());
}

}  // namespace
