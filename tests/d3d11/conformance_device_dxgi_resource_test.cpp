// Resources through their DXGI interfaces, with the real API only: every resource answers
// IDXGIResource (usage, eviction priority, no shared handle unless asked for), 2D textures of one
// subresource also IDXGISurface and IDXGISurface1, all on the resource's own identity and count.
#include <gtest/gtest.h>

#include <cstring>

#include "conformance_device_util.h"

namespace {

using conformance::bufferDesc;
using conformance::Com;
using conformance::refs;
using conformance::tex2d;

using ConformanceDxgiResource = conformance::DeviceFixture;

// Takes the interface id from the holder's type, so the id and the pointer type cannot disagree.
// On success the holder owns the reference that QueryInterface added.
template <class I>
HRESULT query(IUnknown* object, Com<I>& out) {
  return object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(out.put()));
}

TEST_F(ConformanceDxgiResource, WhichResourcesAreSurfaces) {
  const UINT SRV = D3D11_BIND_SHADER_RESOURCE;
  auto plainDesc = tex2d(8, 8);
  auto mippedDesc = tex2d(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, SRV, 2);
  auto arrayDesc = tex2d(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, SRV, 1, 2);
  Com<ID3D11Texture2D> plain, mipped, array;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&plainDesc, nullptr, plain.put()));
  ASSERT_EQ(S_OK, device->CreateTexture2D(&mippedDesc, nullptr, mipped.put()));
  ASSERT_EQ(S_OK, device->CreateTexture2D(&arrayDesc, nullptr, array.put()));
  const auto bd = bufferDesc(64, D3D11_BIND_VERTEX_BUFFER);
  Com<ID3D11Buffer> buffer;
  ASSERT_EQ(S_OK, device->CreateBuffer(&bd, nullptr, buffer.put()));
  D3D11_TEXTURE3D_DESC vd{4, 4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, SRV, 0, 0};
  Com<ID3D11Texture3D> volume;
  ASSERT_EQ(S_OK, device->CreateTexture3D(&vd, nullptr, volume.put()));
  struct Case {
    const char* what;
    IUnknown* resource;
    bool surface;
  };
  const Case cases[] = {
      {"2D texture of one subresource", plain.get(), true},
      {"mipped 2D texture", mipped.get(), false},
      {"2D array", array.get(), false},
      {"buffer", buffer.get(), false},
      {"volume", volume.get(), false},
  };
  for (const Case& c : cases) {
    if (conformance::rowSkipped(c.what)) continue;
    Com<IDXGIResource> resource;
    EXPECT_EQ(S_OK, query(c.resource, resource)) << c.what;
    Com<IDXGISurface> surface;
    Com<IDXGISurface1> surface1;
    const HRESULT expected = c.surface ? S_OK : E_NOINTERFACE;
    EXPECT_EQ(expected, query(c.resource, surface)) << c.what;
    EXPECT_EQ(expected, query(c.resource, surface1)) << c.what;
    EXPECT_EQ(c.surface, bool(surface)) << c.what;
  }
}

TEST_F(ConformanceDxgiResource, OneIdentityOneCount) {
  auto desc = tex2d(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
  Com<ID3D11Texture2D> texture;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&desc, nullptr, texture.put()));
  Com<IDXGIResource> resource;
  ASSERT_EQ(S_OK, query(texture.get(), resource));
  // One reference from the texture holder and one from the DXGI holder, counted together. A
  // separate DXGI object with its own count would show 1 here.
  EXPECT_EQ(2u, refs(texture.get()));
  Com<IUnknown> a, b;
  ASSERT_EQ(S_OK, query(texture.get(), a));
  // COM compares objects by their IUnknown pointer, which has to be the same through whichever
  // interface it is asked for.
  ASSERT_EQ(S_OK, query(resource.get(), b));
  EXPECT_EQ(a.get(), b.get());
  Com<ID3D11Texture2D> back;
  ASSERT_EQ(S_OK, query(resource.get(), back));
  EXPECT_EQ(texture.get(), back.get());
  // Five holders share the object at this point; dropping four of them must bring the count back
  // to exactly 1.
  a.reset();
  b.reset();
  back.reset();
  resource.reset();
  EXPECT_EQ(1u, refs(texture.get()));

  // Private data is the resource's, whichever interface stores it.
  ASSERT_EQ(S_OK, query(texture.get(), resource));
  const GUID key = {0x0badf00d, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  const UINT value = 7;
  ASSERT_EQ(S_OK, texture->SetPrivateData(key, sizeof(value), &value));
  // The size goes in as the capacity of the buffer and comes back as the number of bytes stored.
  UINT got = 0, size = sizeof(got);
  EXPECT_EQ(S_OK, resource->GetPrivateData(key, &size, &got));
  EXPECT_EQ(value, got);

  // The device, through DXGI.
  Com<ID3D11Device> owner;
  ASSERT_EQ(S_OK, resource->GetDevice(__uuidof(ID3D11Device), reinterpret_cast<void**>(owner.put())));
  EXPECT_EQ(device.get(), owner.get());
}

TEST_F(ConformanceDxgiResource, UsageEvictionPriorityAndSharedHandle) {
  auto desc = tex2d(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
  Com<ID3D11Texture2D> texture;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&desc, nullptr, texture.put()));
  Com<IDXGIResource> resource;
  ASSERT_EQ(S_OK, query(texture.get(), resource));
  DXGI_USAGE usage = 0;
  ASSERT_EQ(S_OK, resource->GetUsage(&usage));
  // The usage mirrors the bind flags: shader resource and render target were asked for, while
  // unordered access was not, and the texture does not come from a swap chain.
  EXPECT_TRUE(usage & DXGI_USAGE_SHADER_INPUT);
  EXPECT_TRUE(usage & DXGI_USAGE_RENDER_TARGET_OUTPUT);
  EXPECT_FALSE(usage & DXGI_USAGE_UNORDERED_ACCESS);
  EXPECT_FALSE(usage & DXGI_USAGE_BACK_BUFFER);

  UINT priority = 0;
  ASSERT_EQ(S_OK, resource->GetEvictionPriority(&priority));
  EXPECT_EQ(UINT(DXGI_RESOURCE_PRIORITY_NORMAL), priority);
  // Set through DXGI and read through Direct3D, then the other way round, which shows that both
  // interfaces work on one stored priority.
  ASSERT_EQ(S_OK, resource->SetEvictionPriority(DXGI_RESOURCE_PRIORITY_HIGH));
  EXPECT_EQ(UINT(DXGI_RESOURCE_PRIORITY_HIGH), texture->GetEvictionPriority());
  texture->SetEvictionPriority(DXGI_RESOURCE_PRIORITY_LOW);
  ASSERT_EQ(S_OK, resource->GetEvictionPriority(&priority));
  EXPECT_EQ(UINT(DXGI_RESOURCE_PRIORITY_LOW), priority);

  // A resource not made for sharing has no handle.
  HANDLE handle = reinterpret_cast<HANDLE>(std::uintptr_t(1));
  // The handle starts as a non-null dummy, so null afterwards means the call wrote it. The call
  // succeeds even though there is nothing to share.
  EXPECT_EQ(S_OK, resource->GetSharedHandle(&handle));
  EXPECT_EQ(nullptr, handle);
}

TEST_F(ConformanceDxgiResource, SurfacesDescribeAndMapThemselves) {
  // No bind flags, because a staging texture may not have any.
  auto desc = tex2d(4, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 0);
  desc.Usage = D3D11_USAGE_STAGING;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
  Com<ID3D11Texture2D> texture;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&desc, nullptr, texture.put()));
  Com<IDXGISurface1> surface;
  ASSERT_EQ(S_OK, query(texture.get(), surface));
  DXGI_SURFACE_DESC sd{};
  ASSERT_EQ(S_OK, surface->GetDesc(&sd));
  EXPECT_EQ(4u, sd.Width);
  EXPECT_EQ(2u, sd.Height);
  EXPECT_EQ(DXGI_FORMAT_R8G8B8A8_UNORM, sd.Format);
  EXPECT_EQ(1u, sd.SampleDesc.Count);

  // Written through the surface, read through the context.
  DXGI_MAPPED_RECT rect{};
  ASSERT_EQ(S_OK, surface->Map(&rect, DXGI_MAP_WRITE));
  ASSERT_NE(nullptr, rect.pBits);
  // Four texels of 4 bytes make 16 bytes a row; the pitch may be larger, so the loop below steps
  // by the pitch and fills only 16 bytes.
  ASSERT_GE(rect.Pitch, 16);
  for (int y = 0; y < 2; ++y) std::memset(rect.pBits + y * rect.Pitch, 0x40 + y, 16);
  // The surface and the context map the same subresource, so this map has to end before the
  // context may map it.
  ASSERT_EQ(S_OK, surface->Unmap());
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(S_OK, context->Map(texture.get(), 0, D3D11_MAP_READ, 0, &mapped));
  // The fourth byte of row 1, filled with 0x40 + 1 = 0x41. Row 0 holds 0x40, so a mixed-up row
  // would be noticed.
  EXPECT_EQ(0x41, static_cast<const BYTE*>(mapped.pData)[mapped.RowPitch + 3]);
  context->Unmap(texture.get(), 0);

  DXGI_MAPPED_RECT none{};
  EXPECT_EQ(E_INVALIDARG, surface->Map(&none, 0));  // no access asked for
  EXPECT_EQ(nullptr, none.pBits);

  // A GPU-only surface cannot be mapped, and a texture not made GDI-compatible has no DC.
  auto gpuDesc = tex2d(4, 4);
  Com<ID3D11Texture2D> gpu;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&gpuDesc, nullptr, gpu.put()));
  Com<IDXGISurface1> gpuSurface;
  ASSERT_EQ(S_OK, query(gpu.get(), gpuSurface));
  // Only failure is required here and for GetDC, not a particular error code.
  EXPECT_TRUE(FAILED(gpuSurface->Map(&rect, DXGI_MAP_READ)));
  HDC dc = nullptr;
  EXPECT_TRUE(FAILED(gpuSurface->GetDC(FALSE, &dc)));
}

}  // namespace
