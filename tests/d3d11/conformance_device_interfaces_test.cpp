// Interfaces a resource or state answers beyond its own: IDXGIResource1 on every resource,
// IDXGIKeyedMutex on keyed-mutex resources, GDI device contexts of GDI-compatible surfaces, and
// ID3D11RasterizerState1 through ID3D11Device1. Real API only.
#include <gtest/gtest.h>

#include <dxgi1_2.h>

#include "conformance_device_util.h"

namespace {

using conformance::bufferDesc;
using conformance::Com;
using conformance::DeviceFixture;
using conformance::refs;
using conformance::tex2d;

using ConformanceInterfaces = DeviceFixture;

constexpr UINT SRV = D3D11_BIND_SHADER_RESOURCE, RT = D3D11_BIND_RENDER_TARGET;

template <class I, class From>
Com<I> query(From* from, HRESULT* hr = nullptr) {
  Com<I> out;
  const HRESULT got = from->QueryInterface(__uuidof(I), reinterpret_cast<void**>(out.put()));
  if (hr) *hr = got;
  return out;
}

D3D11_TEXTURE2D_DESC withMisc(D3D11_TEXTURE2D_DESC d, UINT misc) {
  d.MiscFlags = misc;
  return d;
}

TEST_F(ConformanceInterfaces, EveryResourceIsAnIdxgiResource1) {
  Com<ID3D11Buffer> buffer;
  const auto bd = bufferDesc(64, D3D11_BIND_VERTEX_BUFFER);
  ASSERT_EQ(S_OK, device->CreateBuffer(&bd, nullptr, buffer.put()));
  Com<ID3D11Texture2D> plane, mipped;
  const auto pd = tex2d(16, 16);
  const auto md = tex2d(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, SRV, 0);
  ASSERT_EQ(S_OK, device->CreateTexture2D(&pd, nullptr, plane.put()));
  ASSERT_EQ(S_OK, device->CreateTexture2D(&md, nullptr, mipped.put()));
  for (ID3D11Resource* r : {static_cast<ID3D11Resource*>(buffer.get()), static_cast<ID3D11Resource*>(plane.get()),
                            static_cast<ID3D11Resource*>(mipped.get())}) {
    HRESULT hr = E_FAIL;
    Com<IDXGIResource1> dxgi = query<IDXGIResource1>(r, &hr);
    EXPECT_EQ(S_OK, hr);
    ASSERT_TRUE(dxgi);
    // The same object: its IDXGIResource is the one the resource answers.
    Com<IDXGIResource> plain = query<IDXGIResource>(r);
    Com<IUnknown> a = query<IUnknown>(dxgi.get()), b = query<IUnknown>(plain.get());
    EXPECT_EQ(a.get(), b.get());
  }
  // A surface's IDXGISurface2 leads back to its texture, subresource 0.
  HRESULT hr = E_FAIL;
  Com<IDXGISurface2> surface = query<IDXGISurface2>(plane.get(), &hr);
  ASSERT_EQ(S_OK, hr);
  Com<ID3D11Texture2D> back;
  UINT index = 99;
  EXPECT_EQ(S_OK, surface->GetResource(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(back.put()), &index));
  EXPECT_EQ(plane.get(), back.get());
  EXPECT_EQ(0u, index);
  // A texture of several subresources is no surface.
  query<IDXGISurface2>(mipped.get(), &hr);
  EXPECT_EQ(E_NOINTERFACE, hr);
}

TEST_F(ConformanceInterfaces, KeyedMutexOnlyWithTheKeyedMutexFlag) {
  Com<ID3D11Texture2D> keyed, plain;
  const auto kd = withMisc(tex2d(16, 16, DXGI_FORMAT_B8G8R8A8_UNORM, SRV | RT), D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX);
  const auto pd = tex2d(16, 16, DXGI_FORMAT_B8G8R8A8_UNORM, SRV | RT);
  ASSERT_EQ(S_OK, device->CreateTexture2D(&kd, nullptr, keyed.put()));
  ASSERT_EQ(S_OK, device->CreateTexture2D(&pd, nullptr, plain.put()));
  HRESULT hr = S_OK;
  Com<IDXGIKeyedMutex> none = query<IDXGIKeyedMutex>(plain.get(), &hr);
  EXPECT_EQ(E_NOINTERFACE, hr);
  EXPECT_FALSE(none);
  Com<IDXGIKeyedMutex> mutex = query<IDXGIKeyedMutex>(keyed.get(), &hr);
  ASSERT_EQ(S_OK, hr);
  ASSERT_TRUE(mutex);
  // A new resource's mutex is released with key 0; a release hands it on with another key.
  EXPECT_EQ(S_OK, mutex->AcquireSync(0, 0));
  EXPECT_EQ(S_OK, mutex->ReleaseSync(1));
  EXPECT_EQ(HRESULT(WAIT_TIMEOUT), mutex->AcquireSync(0, 0));
  EXPECT_EQ(S_OK, mutex->AcquireSync(1, 0));
  EXPECT_EQ(S_OK, mutex->ReleaseSync(0));
}

TEST_F(ConformanceInterfaces, GdiCompatibleSurfacesHandOutOneDeviceContext) {
  const UINT GDI = D3D11_RESOURCE_MISC_GDI_COMPATIBLE;
  struct Case {
    const char* what;
    D3D11_TEXTURE2D_DESC desc;
    HRESULT create;  // CreateTexture2D
    HRESULT getDC;   // GetDC when created
  };
  const Case cases[] = {
      {"B8G8R8A8", withMisc(tex2d(16, 16, DXGI_FORMAT_B8G8R8A8_UNORM, SRV | RT), GDI), S_OK, S_OK},
      {"B8G8R8A8 sRGB", withMisc(tex2d(16, 16, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, SRV | RT), GDI), S_OK, S_OK},
      {"B8G8R8X8", withMisc(tex2d(16, 16, DXGI_FORMAT_B8G8R8X8_UNORM, SRV | RT), GDI), S_OK, S_OK},
      {"not GDI-compatible", tex2d(16, 16, DXGI_FORMAT_B8G8R8A8_UNORM, SRV | RT), S_OK, DXGI_ERROR_INVALID_CALL},
      {"GDI-compatible R8G8B8A8", withMisc(tex2d(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, SRV | RT), GDI), E_INVALIDARG, S_OK},
      {"GDI-compatible without render target", withMisc(tex2d(16, 16, DXGI_FORMAT_B8G8R8A8_UNORM, SRV), GDI),
       E_INVALIDARG, S_OK},
      {"GDI-compatible with mips", withMisc(tex2d(16, 16, DXGI_FORMAT_B8G8R8A8_UNORM, SRV | RT, 2), GDI), E_INVALIDARG,
       S_OK},
  };
  for (const Case& c : cases) {
    if (conformance::rowSkipped(c.what)) continue;
    SCOPED_TRACE(c.what);
    Com<ID3D11Texture2D> texture;
    ASSERT_EQ(c.create, device->CreateTexture2D(&c.desc, nullptr, texture.put()));
    if (!texture) continue;
    Com<IDXGISurface1> surface = query<IDXGISurface1>(texture.get());
    ASSERT_TRUE(surface);
    const ULONG deviceRefs = refs(device.get()), textureRefs = refs(texture.get());
    HDC dc = reinterpret_cast<HDC>(std::uintptr_t(0x10));
    EXPECT_EQ(c.getDC, surface->GetDC(FALSE, &dc));
    if (FAILED(c.getDC)) {
      EXPECT_EQ(nullptr, dc);
      EXPECT_EQ(DXGI_ERROR_INVALID_CALL, surface->ReleaseDC(nullptr));
      continue;
    }
    EXPECT_NE(nullptr, dc);
    // One DC at a time.
    HDC second = nullptr;
    EXPECT_EQ(DXGI_ERROR_INVALID_CALL, surface->GetDC(TRUE, &second));
    EXPECT_EQ(S_OK, surface->ReleaseDC(nullptr));
    EXPECT_EQ(DXGI_ERROR_INVALID_CALL, surface->ReleaseDC(nullptr));  // nothing left to release
    // The counts are back where they were.
    EXPECT_EQ(deviceRefs, refs(device.get()));
    EXPECT_EQ(textureRefs, refs(texture.get()));
  }
}

TEST_F(ConformanceInterfaces, RasterizerState1ThroughDevice1) {
  HRESULT hr = E_FAIL;
  Com<ID3D11Device1> device1 = query<ID3D11Device1>(device.get(), &hr);
  ASSERT_EQ(S_OK, hr);
  D3D11_RASTERIZER_DESC1 desc{D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE, 4};
  Com<ID3D11RasterizerState1> forced, again;
  ASSERT_EQ(S_OK, device1->CreateRasterizerState1(&desc, forced.put()));
  ASSERT_EQ(S_OK, device1->CreateRasterizerState1(&desc, again.put()));
  EXPECT_EQ(forced.get(), again.get());  // equal descriptions share one object
  D3D11_RASTERIZER_DESC1 got{};
  forced->GetDesc1(&got);
  EXPECT_EQ(4u, got.ForcedSampleCount);
  EXPECT_EQ(D3D11_CULL_BACK, got.CullMode);
  EXPECT_EQ(S_FALSE, device1->CreateRasterizerState1(&desc, nullptr));
  desc.ForcedSampleCount = 3;  // 0, 1, 2, 4, 8 or 16
  Com<ID3D11RasterizerState1> refused;
  EXPECT_EQ(E_INVALIDARG, device1->CreateRasterizerState1(&desc, refused.put()));
  EXPECT_FALSE(refused);
  // A state made through ID3D11Device answers ID3D11RasterizerState1 with no forced count.
  const D3D11_RASTERIZER_DESC plainDesc{D3D11_FILL_WIREFRAME, D3D11_CULL_NONE, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};
  Com<ID3D11RasterizerState> plain;
  ASSERT_EQ(S_OK, device->CreateRasterizerState(&plainDesc, plain.put()));
  Com<ID3D11RasterizerState1> plain1 = query<ID3D11RasterizerState1>(plain.get(), &hr);
  ASSERT_EQ(S_OK, hr);
  plain1->GetDesc1(&got);
  EXPECT_EQ(0u, got.ForcedSampleCount);
  EXPECT_EQ(D3D11_FILL_WIREFRAME, got.FillMode);
  D3D11_RASTERIZER_DESC back{};
  plain->GetDesc(&back);
  EXPECT_EQ(D3D11_CULL_NONE, back.CullMode);
}

}  // namespace
