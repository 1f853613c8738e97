// Views through the real API: bind flags, formats, dimensions and ranges the runtime refuses,
// descriptions filled in for NULL, and the rule that a view keeps its resource alive without
// changing the resource's public count.
#include <gtest/gtest.h>

#include <vector>

#include "conformance_device_util.h"

namespace {

using conformance::bufferDesc;
using conformance::Com;
using conformance::DeviceFixture;
using conformance::refs;
using conformance::tex2d;

using ConformanceView = DeviceFixture;

// Textures and buffers are created with chosen bind flags, formats and sizes, and view
// descriptions are then tried against them for the expected HRESULT. Most rules are tables of
// cases run in a loop, whose resource pointers are borrowed from Com holders declared earlier in
// the same test. Successful views are often read back with GetDesc to see what the runtime filled
// in. Other tests follow the public counts of a resource and its views, and the last one binds,
// clears and reads back a buffer through the immediate context.
constexpr UINT SRV = D3D11_BIND_SHADER_RESOURCE, RT = D3D11_BIND_RENDER_TARGET, DS = D3D11_BIND_DEPTH_STENCIL,
               UAV = D3D11_BIND_UNORDERED_ACCESS;

// A mip count of UINT(-1) asks for all levels from the most detailed one to the end, so the
// defaults cover the whole chain without knowing its length.
D3D11_SHADER_RESOURCE_VIEW_DESC srv2d(DXGI_FORMAT f, UINT mostDetailed = 0, UINT mips = UINT(-1)) {
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  d.Format = f;
  d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  d.Texture2D = {mostDetailed, mips};
  return d;
}
// All mips are included, so only the slice range, first to first + size - 1, can be out of bounds.
D3D11_SHADER_RESOURCE_VIEW_DESC srvArray(DXGI_FORMAT f, UINT first, UINT size) {
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  d.Format = f;
  d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
  d.Texture2DArray = {0, UINT(-1), first, size};
  return d;
}
// The mip range is written through the Texture2D member of the union. The 3D and cube members
// start with the same two fields, so it serves them too, and a multisample view has no mip range
// to read. An array dimension needs its slice fields set by the caller afterwards.
D3D11_SHADER_RESOURCE_VIEW_DESC srvDim(DXGI_FORMAT f, D3D11_SRV_DIMENSION dim) {
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  d.Format = f;
  d.ViewDimension = dim;
  d.Texture2D = {0, UINT(-1)};
  return d;
}

TEST_F(ConformanceView, ShaderResourceViewRules) {
  auto plainDesc = tex2d(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, SRV, 0);
  auto arrayDesc = tex2d(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, SRV, 1, 4);
  auto cubeDesc = tex2d(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, SRV, 1, 6);
  cubeDesc.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
  auto depthDesc = tex2d(16, 16, DXGI_FORMAT_R24G8_TYPELESS, SRV | DS);
  auto msDesc = tex2d(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, SRV | RT);
  msDesc.SampleDesc = {4, 0};
  auto rtOnlyDesc = tex2d(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, RT);
  Com<ID3D11Texture2D> plain, array, cube, depth, ms, rtOnly;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&plainDesc, nullptr, plain.put()));
  ASSERT_EQ(S_OK, device->CreateTexture2D(&arrayDesc, nullptr, array.put()));
  ASSERT_EQ(S_OK, device->CreateTexture2D(&cubeDesc, nullptr, cube.put()));
  ASSERT_EQ(S_OK, device->CreateTexture2D(&depthDesc, nullptr, depth.put()));
  ASSERT_EQ(S_OK, device->CreateTexture2D(&msDesc, nullptr, ms.put()));
  ASSERT_EQ(S_OK, device->CreateTexture2D(&rtOnlyDesc, nullptr, rtOnly.put()));

  struct Case {
    const char* what;
    ID3D11Resource* resource;
    D3D11_SHADER_RESOURCE_VIEW_DESC desc;
    HRESULT expected;
  };
  const Case cases[] = {
      {"whole texture", plain.get(), srv2d(DXGI_FORMAT_R8G8B8A8_UNORM), S_OK},
      {"sRGB member of no family", plain.get(), srv2d(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB), E_INVALIDARG},
      {"format of another size", plain.get(), srv2d(DXGI_FORMAT_R16G16B16A16_FLOAT), E_INVALIDARG},
      {"mip range inside", plain.get(), srv2d(DXGI_FORMAT_R8G8B8A8_UNORM, 2, 3), S_OK},
      {"mip range past the end", plain.get(), srv2d(DXGI_FORMAT_R8G8B8A8_UNORM, 5, 3), E_INVALIDARG},
      {"most detailed mip past the end", plain.get(), srv2d(DXGI_FORMAT_R8G8B8A8_UNORM, 7, 1), E_INVALIDARG},
      {"zero mips", plain.get(), srv2d(DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0), E_INVALIDARG},
      {"unknown dimension", plain.get(), srvDim(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_UNKNOWN), E_INVALIDARG},
      {"3D view of a 2D texture", plain.get(), srvDim(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURE3D),
       E_INVALIDARG},
      {"cube view of a 2D texture", plain.get(), srvDim(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURECUBE),
       E_INVALIDARG},
      {"cube view of a cube", cube.get(), srvDim(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURECUBE), S_OK},
      {"array slices inside", array.get(), srvArray(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 3), S_OK},
      {"array slices past the end", array.get(), srvArray(DXGI_FORMAT_R8G8B8A8_UNORM, 2, 3), E_INVALIDARG},
      {"one face of a cube", cube.get(), srvArray(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 1), S_OK},
      {"typed member of a typeless depth family", depth.get(), srv2d(DXGI_FORMAT_R24_UNORM_X8_TYPELESS), S_OK},
      {"depth format as a shader resource", depth.get(), srv2d(DXGI_FORMAT_D24_UNORM_S8_UINT), E_INVALIDARG},
      {"typeless view format", depth.get(), srv2d(DXGI_FORMAT_R24G8_TYPELESS), E_INVALIDARG},
      {"single-sample dimension on multisampled", ms.get(), srv2d(DXGI_FORMAT_R8G8B8A8_UNORM), E_INVALIDARG},
      {"multisample dimension on multisampled", ms.get(),
       srvDim(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURE2DMS), S_OK},
      {"multisample dimension on single-sample", plain.get(),
       srvDim(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURE2DMS), S_OK},
      {"no shader-resource binding", rtOnly.get(), srv2d(DXGI_FORMAT_R8G8B8A8_UNORM), E_INVALIDARG},
  };
  for (const Case& c : cases) {
    if (conformance::rowSkipped(c.what)) continue;
    Com<ID3D11ShaderResourceView> view;
    EXPECT_EQ(c.expected, device->CreateShaderResourceView(c.resource, &c.desc, view.put())) << c.what;
    EXPECT_EQ(SUCCEEDED(c.expected), bool(view)) << c.what;
  }
  Com<ID3D11ShaderResourceView> none;
  EXPECT_EQ(E_INVALIDARG, device->CreateShaderResourceView(nullptr, nullptr, none.put()));
  // A NULL description on a typeless resource has no format to take.
  EXPECT_EQ(E_INVALIDARG, device->CreateShaderResourceView(depth.get(), nullptr, none.put()));
}

// Without a description the runtime derives dimension, format and range from the resource. GetDesc
// must then return the derived values and not zeros.
TEST_F(ConformanceView, NullDescriptionsCoverTheWholeResource) {
  auto cubeDesc = tex2d(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, SRV | RT, 0, 6);
  cubeDesc.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
  Com<ID3D11Texture2D> cube;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&cubeDesc, nullptr, cube.put()));
  Com<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(S_OK, device->CreateShaderResourceView(cube.get(), nullptr, srv.put()));
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  srv->GetDesc(&d);
  EXPECT_EQ(D3D11_SRV_DIMENSION_TEXTURECUBE, d.ViewDimension);
  EXPECT_EQ(DXGI_FORMAT_R8G8B8A8_UNORM, d.Format);
  EXPECT_EQ(0u, d.TextureCube.MostDetailedMip);
  // A full chain from 16 is 16, 8, 4, 2, 1. The reported count is the real 5 and not the UINT(-1)
  // shorthand.
  EXPECT_EQ(5u, d.TextureCube.MipLevels);

  Com<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(S_OK, device->CreateRenderTargetView(cube.get(), nullptr, rtv.put()));
  D3D11_RENDER_TARGET_VIEW_DESC r{};
  rtv->GetDesc(&r);
  // Render target views have no cube dimension, so the same texture that reads as a cube in a
  // shader appears here as an array of its six faces.
  EXPECT_EQ(D3D11_RTV_DIMENSION_TEXTURE2DARRAY, r.ViewDimension);
  EXPECT_EQ(6u, r.Texture2DArray.ArraySize);

  // The fields in order are width 8, height 8, depth 4 and one mip level, then format, usage,
  // bind, CPU access and misc flags.
  D3D11_TEXTURE3D_DESC vd{8, 8, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, SRV, 0, 0};
  Com<ID3D11Texture3D> volume;
  ASSERT_EQ(S_OK, device->CreateTexture3D(&vd, nullptr, volume.put()));
  Com<ID3D11ShaderResourceView> vsrv;
  ASSERT_EQ(S_OK, device->CreateShaderResourceView(volume.get(), nullptr, vsrv.put()));
  vsrv->GetDesc(&d);
  EXPECT_EQ(D3D11_SRV_DIMENSION_TEXTURE3D, d.ViewDimension);
}

TEST_F(ConformanceView, RenderTargetAndDepthViewRules) {
  auto colourDesc = tex2d(32, 32, DXGI_FORMAT_R8G8B8A8_TYPELESS, SRV | RT, 2, 3);
  auto depthDesc = tex2d(32, 32, DXGI_FORMAT_R32_TYPELESS, SRV | DS);
  auto d24Desc = tex2d(32, 32, DXGI_FORMAT_D24_UNORM_S8_UINT, DS);
  auto d32Desc = tex2d(32, 32, DXGI_FORMAT_D32_FLOAT, DS);
  Com<ID3D11Texture2D> colour, depth, d24, d32;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&colourDesc, nullptr, colour.put()));
  ASSERT_EQ(S_OK, device->CreateTexture2D(&depthDesc, nullptr, depth.put()));
  ASSERT_EQ(S_OK, device->CreateTexture2D(&d24Desc, nullptr, d24.put()));
  ASSERT_EQ(S_OK, device->CreateTexture2D(&d32Desc, nullptr, d32.put()));

  struct RtvCase {
    const char* what;
    D3D11_RENDER_TARGET_VIEW_DESC desc;
    HRESULT expected;
  };
  auto rtv = [](DXGI_FORMAT f, UINT mip, UINT first, UINT size) {
    D3D11_RENDER_TARGET_VIEW_DESC d{};
    d.Format = f;
    d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
    d.Texture2DArray = {mip, first, size};
    return d;
  };
  const RtvCase rtvCases[] = {
      {"one slice", rtv(DXGI_FORMAT_R8G8B8A8_UNORM, 0, 1, 1), S_OK},
      {"sRGB member", rtv(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 1, 0, 3), S_OK},
      {"mip past the end", rtv(DXGI_FORMAT_R8G8B8A8_UNORM, 2, 0, 1), E_INVALIDARG},
      {"slices past the end", rtv(DXGI_FORMAT_R8G8B8A8_UNORM, 0, 2, 2), E_INVALIDARG},
      {"typeless format", rtv(DXGI_FORMAT_R8G8B8A8_TYPELESS, 0, 0, 1), E_INVALIDARG},
      {"other family", rtv(DXGI_FORMAT_R32_FLOAT, 0, 0, 1), E_INVALIDARG},
  };
  for (const RtvCase& c : rtvCases) {
    if (conformance::rowSkipped(c.what)) continue;
    Com<ID3D11RenderTargetView> view;
    EXPECT_EQ(c.expected, device->CreateRenderTargetView(colour.get(), &c.desc, view.put())) << c.what;
  }
  Com<ID3D11RenderTargetView> noRtv;
  EXPECT_EQ(E_INVALIDARG, device->CreateRenderTargetView(colour.get(), nullptr, noRtv.put()));  // typeless
  EXPECT_EQ(E_INVALIDARG, device->CreateRenderTargetView(depth.get(), nullptr, noRtv.put()));   // no RT binding

  auto dsv = [](DXGI_FORMAT f, UINT flags, D3D11_DSV_DIMENSION dim = D3D11_DSV_DIMENSION_TEXTURE2D) {
    D3D11_DEPTH_STENCIL_VIEW_DESC d{};
    d.Format = f;
    d.ViewDimension = dim;
    d.Flags = flags;
    return d;
  };
  struct DsvCase {
    const char* what;
    ID3D11Resource* resource;
    bool withDesc;
    D3D11_DEPTH_STENCIL_VIEW_DESC desc;
    HRESULT expected;
  };
  const DsvCase dsvCases[] = {
      {"depth member of the family", depth.get(), true, dsv(DXGI_FORMAT_D32_FLOAT, 0), S_OK},
      {"colour format as a depth view", depth.get(), true, dsv(DXGI_FORMAT_R32_FLOAT, 0), E_INVALIDARG},
      {"read-only stencil without stencil", depth.get(), true, dsv(DXGI_FORMAT_D32_FLOAT, D3D11_DSV_READ_ONLY_STENCIL),
       E_INVALIDARG},
      {"read-only depth", depth.get(), true, dsv(DXGI_FORMAT_D32_FLOAT, D3D11_DSV_READ_ONLY_DEPTH), S_OK},
      {"unknown dimension", depth.get(), true, dsv(DXGI_FORMAT_D32_FLOAT, 0, D3D11_DSV_DIMENSION_UNKNOWN), E_INVALIDARG},
      {"whole D24S8 texture", d24.get(), false, {}, S_OK},
      {"whole D32 texture", d32.get(), false, {}, S_OK},
      {"no depth-stencil binding", colour.get(), false, {}, E_INVALIDARG},
  };
  for (const DsvCase& c : dsvCases) {
    if (conformance::rowSkipped(c.what)) continue;
    Com<ID3D11DepthStencilView> view;
    EXPECT_EQ(c.expected, device->CreateDepthStencilView(c.resource, c.withDesc ? &c.desc : nullptr, view.put()))
        << c.what;
  }
}

TEST_F(ConformanceView, BufferViewRules) {
  const UINT STRUCT = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, RAW = D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
  auto sd = bufferDesc(256, SRV | UAV, D3D11_USAGE_DEFAULT, 0, STRUCT, 16);
  auto rd = bufferDesc(256, SRV | UAV, D3D11_USAGE_DEFAULT, 0, RAW);
  auto td = bufferDesc(256, SRV | UAV);
  auto vd = bufferDesc(256, D3D11_BIND_VERTEX_BUFFER);
  Com<ID3D11Buffer> structured, raw, typed, vertexOnly;
  ASSERT_EQ(S_OK, device->CreateBuffer(&vd, nullptr, vertexOnly.put()));
  ASSERT_EQ(S_OK, device->CreateBuffer(&sd, nullptr, structured.put()));
  ASSERT_EQ(S_OK, device->CreateBuffer(&rd, nullptr, raw.put()));
  ASSERT_EQ(S_OK, device->CreateBuffer(&td, nullptr, typed.put()));

  auto srvBuf = [](DXGI_FORMAT f, UINT first, UINT n) {
    D3D11_SHADER_RESOURCE_VIEW_DESC d{};
    d.Format = f;
    d.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    d.Buffer.FirstElement = first;
    d.Buffer.NumElements = n;
    return d;
  };
  auto srvRaw = [](DXGI_FORMAT f, UINT n) {
    D3D11_SHADER_RESOURCE_VIEW_DESC d{};
    d.Format = f;
    d.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
    d.BufferEx = {0, n, D3D11_BUFFEREX_SRV_FLAG_RAW};
    return d;
  };
  auto uavBuf = [](DXGI_FORMAT f, UINT n, UINT flags) {
    D3D11_UNORDERED_ACCESS_VIEW_DESC d{};
    d.Format = f;
    d.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    d.Buffer = {0, n, flags};
    return d;
  };
  struct SrvCase {
    const char* what;
    ID3D11Buffer* buffer;
    D3D11_SHADER_RESOURCE_VIEW_DESC desc;
    HRESULT expected;
  };
  const SrvCase srvCases[] = {
      {"structured", structured.get(), srvBuf(DXGI_FORMAT_UNKNOWN, 0, 16), S_OK},
      {"structured past the end", structured.get(), srvBuf(DXGI_FORMAT_UNKNOWN, 8, 9), E_INVALIDARG},
      {"structured with a format", structured.get(), srvBuf(DXGI_FORMAT_R32_FLOAT, 0, 16), E_INVALIDARG},
      {"typed", typed.get(), srvBuf(DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16), S_OK},
      {"typed past the end", typed.get(), srvBuf(DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 17), E_INVALIDARG},
      {"typed without a format", typed.get(), srvBuf(DXGI_FORMAT_UNKNOWN, 0, 16), E_INVALIDARG},
      {"raw", raw.get(), srvRaw(DXGI_FORMAT_R32_TYPELESS, 64), S_OK},
      {"raw with another format", raw.get(), srvRaw(DXGI_FORMAT_R32_UINT, 64), E_INVALIDARG},
      {"raw on a buffer not made for it", typed.get(), srvRaw(DXGI_FORMAT_R32_TYPELESS, 64), E_INVALIDARG},
      {"no shader-resource binding", vertexOnly.get(), srvBuf(DXGI_FORMAT_R32_FLOAT, 0, 64), E_INVALIDARG},
  };
  for (const SrvCase& c : srvCases) {
    if (conformance::rowSkipped(c.what)) continue;
    Com<ID3D11ShaderResourceView> view;
    EXPECT_EQ(c.expected, device->CreateShaderResourceView(c.buffer, &c.desc, view.put())) << c.what;
  }
  struct UavCase {
    const char* what;
    ID3D11Buffer* buffer;
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc;
    HRESULT expected;
  };
  const UavCase uavCases[] = {
      {"structured", structured.get(), uavBuf(DXGI_FORMAT_UNKNOWN, 16, 0), S_OK},
      {"append", structured.get(), uavBuf(DXGI_FORMAT_UNKNOWN, 16, D3D11_BUFFER_UAV_FLAG_APPEND), S_OK},
      {"append on a typed buffer", typed.get(), uavBuf(DXGI_FORMAT_R32_UINT, 64, D3D11_BUFFER_UAV_FLAG_APPEND),
       E_INVALIDARG},
      {"typed", typed.get(), uavBuf(DXGI_FORMAT_R32_UINT, 64, 0), S_OK},
      {"raw", raw.get(), uavBuf(DXGI_FORMAT_R32_TYPELESS, 64, D3D11_BUFFER_UAV_FLAG_RAW), S_OK},
      {"raw past the end", raw.get(), uavBuf(DXGI_FORMAT_R32_TYPELESS, 65, D3D11_BUFFER_UAV_FLAG_RAW), E_INVALIDARG},
      {"structured with a format", structured.get(), uavBuf(DXGI_FORMAT_R32_UINT, 64, 0), E_INVALIDARG},
      {"typed without a format", typed.get(), uavBuf(DXGI_FORMAT_UNKNOWN, 64, 0), E_INVALIDARG},
      {"append on a raw view", raw.get(),
       uavBuf(DXGI_FORMAT_R32_TYPELESS, 64, D3D11_BUFFER_UAV_FLAG_RAW | D3D11_BUFFER_UAV_FLAG_APPEND), E_INVALIDARG},
      {"raw on a buffer not made for it", typed.get(), uavBuf(DXGI_FORMAT_R32_TYPELESS, 64, D3D11_BUFFER_UAV_FLAG_RAW),
       E_INVALIDARG},
      {"no unordered-access binding", vertexOnly.get(), uavBuf(DXGI_FORMAT_R32_UINT, 64, 0), E_INVALIDARG},
  };
  for (const UavCase& c : uavCases) {
    if (conformance::rowSkipped(c.what)) continue;
    Com<ID3D11UnorderedAccessView> view;
    EXPECT_EQ(c.expected, device->CreateUnorderedAccessView(c.buffer, &c.desc, view.put())) << c.what;
  }
  // A NULL description fits only a structured buffer.
  Com<ID3D11ShaderResourceView> view;
  EXPECT_EQ(S_OK, device->CreateShaderResourceView(structured.get(), nullptr, view.put()));
  EXPECT_EQ(E_INVALIDARG, device->CreateShaderResourceView(typed.get(), nullptr, view.put()));
}

// The texture has mips 0 and 1, so slice 1 is the last valid one and slice 2 the first refused.
// Without a description the view takes the texture's own typed format.
TEST_F(ConformanceView, TextureUnorderedAccessRules) {
  auto desc = tex2d(16, 16, DXGI_FORMAT_R32_FLOAT, UAV | SRV, 2);
  Com<ID3D11Texture2D> texture;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&desc, nullptr, texture.put()));
  D3D11_UNORDERED_ACCESS_VIEW_DESC d{};
  d.Format = DXGI_FORMAT_R32_FLOAT;
  d.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
  d.Texture2D.MipSlice = 1;
  Com<ID3D11UnorderedAccessView> view;
  EXPECT_EQ(S_OK, device->CreateUnorderedAccessView(texture.get(), &d, view.put()));
  d.Texture2D.MipSlice = 2;
  EXPECT_EQ(E_INVALIDARG, device->CreateUnorderedAccessView(texture.get(), &d, view.put()));
  d.ViewDimension = D3D11_UAV_DIMENSION_UNKNOWN;
  EXPECT_EQ(E_INVALIDARG, device->CreateUnorderedAccessView(texture.get(), &d, view.put()));
  EXPECT_EQ(S_OK, device->CreateUnorderedAccessView(texture.get(), nullptr, view.put()));
}

// A multisample view dimension is accepted on a single-sample texture; a single-sample view
// dimension on a multisampled one is refused. Every kind of view refuses a NULL resource.
TEST_F(ConformanceView, SampleCountsOfViewsAndMissingResources) {
  auto colourDesc = tex2d(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, SRV | RT);
  auto colourMsDesc = colourDesc;
  colourMsDesc.SampleDesc = {4, 0};
  auto depthDesc = tex2d(16, 16, DXGI_FORMAT_D32_FLOAT, DS);
  auto depthMsDesc = depthDesc;
  depthMsDesc.SampleDesc = {4, 0};
  Com<ID3D11Texture2D> colour, colourMs, depth, depthMs;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&colourDesc, nullptr, colour.put()));
  ASSERT_EQ(S_OK, device->CreateTexture2D(&colourMsDesc, nullptr, colourMs.put()));
  ASSERT_EQ(S_OK, device->CreateTexture2D(&depthDesc, nullptr, depth.put()));
  ASSERT_EQ(S_OK, device->CreateTexture2D(&depthMsDesc, nullptr, depthMs.put()));

  auto rtv = [](D3D11_RTV_DIMENSION dim) {
    D3D11_RENDER_TARGET_VIEW_DESC d{};
    d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.ViewDimension = dim;
    if (dim == D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY) d.Texture2DMSArray = {0, 1};
    return d;
  };
  auto dsv = [](D3D11_DSV_DIMENSION dim) {
    D3D11_DEPTH_STENCIL_VIEW_DESC d{};
    d.Format = DXGI_FORMAT_D32_FLOAT;
    d.ViewDimension = dim;
    if (dim == D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY) d.Texture2DMSArray = {0, 1};
    return d;
  };
  struct RtvCase {
    const char* what;
    ID3D11Resource* resource;
    D3D11_RENDER_TARGET_VIEW_DESC desc;
    HRESULT expected;
  };
  const RtvCase rtvCases[] = {
      {"multisample on single-sample", colour.get(), rtv(D3D11_RTV_DIMENSION_TEXTURE2DMS), S_OK},
      {"multisample array on single-sample", colour.get(), rtv(D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY), S_OK},
      {"multisample on multisampled", colourMs.get(), rtv(D3D11_RTV_DIMENSION_TEXTURE2DMS), S_OK},
      {"single-sample on multisampled", colourMs.get(), rtv(D3D11_RTV_DIMENSION_TEXTURE2D), E_INVALIDARG},
      {"unknown dimension", colour.get(), rtv(D3D11_RTV_DIMENSION_UNKNOWN), E_INVALIDARG},
      {"no resource", nullptr, rtv(D3D11_RTV_DIMENSION_TEXTURE2D), E_INVALIDARG},
  };
  for (const RtvCase& c : rtvCases) {
    if (conformance::rowSkipped(c.what)) continue;
    Com<ID3D11RenderTargetView> view;
    EXPECT_EQ(c.expected, device->CreateRenderTargetView(c.resource, &c.desc, view.put())) << c.what;
    EXPECT_EQ(SUCCEEDED(c.expected), bool(view)) << c.what;
  }
  struct DsvCase {
    const char* what;
    ID3D11Resource* resource;
    D3D11_DEPTH_STENCIL_VIEW_DESC desc;
    HRESULT expected;
  };
  const DsvCase dsvCases[] = {
      {"multisample on single-sample", depth.get(), dsv(D3D11_DSV_DIMENSION_TEXTURE2DMS), S_OK},
      {"multisample array on single-sample", depth.get(), dsv(D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY), S_OK},
      {"multisample on multisampled", depthMs.get(), dsv(D3D11_DSV_DIMENSION_TEXTURE2DMS), S_OK},
      {"single-sample on multisampled", depthMs.get(), dsv(D3D11_DSV_DIMENSION_TEXTURE2D), E_INVALIDARG},
      {"one-dimensional view of a 2D texture", depth.get(), dsv(D3D11_DSV_DIMENSION_TEXTURE1D), E_INVALIDARG},
      {"no resource", nullptr, dsv(D3D11_DSV_DIMENSION_TEXTURE2D), E_INVALIDARG},
  };
  for (const DsvCase& c : dsvCases) {
    if (conformance::rowSkipped(c.what)) continue;
    Com<ID3D11DepthStencilView> view;
    EXPECT_EQ(c.expected, device->CreateDepthStencilView(c.resource, &c.desc, view.put())) << c.what;
    EXPECT_EQ(SUCCEEDED(c.expected), bool(view)) << c.what;
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC msArray = srvDim(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY);
  msArray.Texture2DMSArray = {0, 1};
  Com<ID3D11ShaderResourceView> srv;
  EXPECT_EQ(S_OK, device->CreateShaderResourceView(colour.get(), &msArray, srv.put()));
  D3D11_UNORDERED_ACCESS_VIEW_DESC ud{};
  ud.Format = DXGI_FORMAT_R32_UINT;
  ud.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
  Com<ID3D11UnorderedAccessView> uav;
  if (!conformance::rowSkipped("no resource")) {
    EXPECT_EQ(E_INVALIDARG, device->CreateUnorderedAccessView(nullptr, &ud, uav.put()));
    EXPECT_FALSE(uav);
  }
  ud.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  EXPECT_EQ(E_INVALIDARG, device->CreateUnorderedAccessView(colour.get(), &ud, uav.put()));  // no UAV binding
}

// A resource has a public count that the application sees, and views keep it alive in a way that
// count does not show. The test follows the count through creation, GetResource, the last public
// release and a new GetResource after it.
TEST_F(ConformanceView, AViewKeepsItsResourceAliveWithoutAPublicReference) {
  auto desc = tex2d(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, SRV | RT);
  Com<ID3D11Texture2D> texture;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&desc, nullptr, texture.put()));
  Com<ID3D11ShaderResourceView> srv;
  Com<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(S_OK, device->CreateShaderResourceView(texture.get(), nullptr, srv.put()));
  ASSERT_EQ(S_OK, device->CreateRenderTargetView(texture.get(), nullptr, rtv.put()));
  EXPECT_EQ(1u, refs(texture.get()));  // views hold no public reference
  EXPECT_EQ(1u, refs(srv.get()));

  // GetResource adds one public reference and gives the same resource.
  Com<ID3D11Resource> back;
  srv->GetResource(back.put());
  Com<ID3D11Resource> original;
  // The texture is asked for its ID3D11Resource interface so that two pointers of the same
  // interface type are compared.
  ASSERT_EQ(S_OK, texture->QueryInterface(__uuidof(ID3D11Resource), reinterpret_cast<void**>(original.put())));
  EXPECT_EQ(original.get(), back.get());
  // The three are texture, back and original. They share one count although they were obtained
  // through different interfaces.
  EXPECT_EQ(3u, refs(texture.get()));
  back.reset();
  original.reset();

  // The application's last reference goes; the view still reaches the resource.
  ID3D11Texture2D* raw = texture.detach();
  EXPECT_EQ(0u, raw->Release());
  // The count was 0, but srv and rtv are still held, so the texture exists. GetResource raises the
  // public count from 0 to 1 again, as the last check confirms.
  srv->GetResource(back.put());
  ASSERT_TRUE(back);
  D3D11_RESOURCE_DIMENSION dim{};
  back->GetType(&dim);
  EXPECT_EQ(D3D11_RESOURCE_DIMENSION_TEXTURE2D, dim);
  EXPECT_EQ(1u, refs(back.get()));
}

}  // namespace

namespace {

using conformance::Com;
using conformance::tex2d;
using ConformanceViewFormat = conformance::DeviceFixture;

// A description whose format is UNKNOWN takes the resource's format, for every kind of view; a
// typeless resource has none to give.
TEST_F(ConformanceViewFormat, UnknownFormatTakesTheResourcesFormat) {
  const UINT SRV = D3D11_BIND_SHADER_RESOURCE, RT = D3D11_BIND_RENDER_TARGET, UAV = D3D11_BIND_UNORDERED_ACCESS;
  // Zero mips on a 16-texel texture gives five levels, and the six slices with the cube flag form
  // one cube. The mip and face numbers used below lie inside those limits.
  auto colourDesc = tex2d(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, SRV | RT | UAV, 0, 6);
  colourDesc.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
  auto typelessDesc = tex2d(16, 16, DXGI_FORMAT_R8G8B8A8_TYPELESS, SRV | RT | UAV);
  auto depthDesc = tex2d(16, 16, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL, 1, 2);
  Com<ID3D11Texture2D> colour, typeless, depth;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&colourDesc, nullptr, colour.put()));
  ASSERT_EQ(S_OK, device->CreateTexture2D(&typelessDesc, nullptr, typeless.put()));
  ASSERT_EQ(S_OK, device->CreateTexture2D(&depthDesc, nullptr, depth.put()));

  // One mip of the colour cube as a shader resource.
  D3D11_SHADER_RESOURCE_VIEW_DESC sd{};
  sd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
  // Most detailed mip 2 with a count of 1. Reading the 2 back shows that filling in the format
  // leaves the given range alone.
  sd.TextureCube = {2, 1};
  Com<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(S_OK, device->CreateShaderResourceView(colour.get(), &sd, srv.put()));
  srv->GetDesc(&sd);
  EXPECT_EQ(DXGI_FORMAT_R8G8B8A8_UNORM, sd.Format);
  EXPECT_EQ(2u, sd.TextureCube.MostDetailedMip);
  // One face as a render target.
  D3D11_RENDER_TARGET_VIEW_DESC rd{};
  rd.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
  // Mip 1, first slice 3, one slice: the fourth face at 8 by 8 texels.
  rd.Texture2DArray = {1, 3, 1};
  Com<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(S_OK, device->CreateRenderTargetView(colour.get(), &rd, rtv.put()));
  rtv->GetDesc(&rd);
  EXPECT_EQ(DXGI_FORMAT_R8G8B8A8_UNORM, rd.Format);
  // One mip for unordered access.
  D3D11_UNORDERED_ACCESS_VIEW_DESC ud{};
  ud.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2DARRAY;
  ud.Texture2DArray = {1, 0, 6};
  Com<ID3D11UnorderedAccessView> uav;
  ASSERT_EQ(S_OK, device->CreateUnorderedAccessView(colour.get(), &ud, uav.put()));
  uav->GetDesc(&ud);
  EXPECT_EQ(DXGI_FORMAT_R8G8B8A8_UNORM, ud.Format);
  // One slice of the depth array.
  D3D11_DEPTH_STENCIL_VIEW_DESC dd{};
  dd.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DARRAY;
  // Mip 0, first slice 1, one slice: the second and last slice of the depth array.
  dd.Texture2DArray = {0, 1, 1};
  Com<ID3D11DepthStencilView> dsv;
  ASSERT_EQ(S_OK, device->CreateDepthStencilView(depth.get(), &dd, dsv.put()));
  dsv->GetDesc(&dd);
  EXPECT_EQ(DXGI_FORMAT_D24_UNORM_S8_UINT, dd.Format);

  // The typeless resource: every kind refuses.
  sd = {};
  sd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  sd.Texture2D = {0, 1};
  EXPECT_EQ(E_INVALIDARG, device->CreateShaderResourceView(typeless.get(), &sd, srv.put()));
  // Clearing is needed because GetDesc wrote R8G8B8A8_UNORM into the description. With that format
  // left in place the typeless texture would have a usable typed format to take.
  rd = {};
  rd.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  EXPECT_EQ(E_INVALIDARG, device->CreateRenderTargetView(typeless.get(), &rd, rtv.put()));
  ud = {};
  ud.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
  EXPECT_EQ(E_INVALIDARG, device->CreateUnorderedAccessView(typeless.get(), &ud, uav.put()));
}

// A cube array whose size is not a multiple of six: views see the whole cubes it holds.
TEST_F(ConformanceViewFormat, CubeArraysSeeTheirWholeCubes) {
  auto desc = tex2d(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, 1, 15);
  desc.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
  Com<ID3D11Texture2D> cubes;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&desc, nullptr, cubes.put()));
  Com<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(S_OK, device->CreateShaderResourceView(cubes.get(), nullptr, srv.put()));
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  srv->GetDesc(&d);
  EXPECT_EQ(D3D11_SRV_DIMENSION_TEXTURECUBEARRAY, d.ViewDimension);
  EXPECT_EQ(2u, d.TextureCubeArray.NumCubes);
  struct Case {
    const char* what;
    UINT firstFace, cubes;
    HRESULT expected;
  };
  const Case cases[] = {
      {"two cubes from face 3", 3, 2, S_OK},
      {"three cubes from face 0", 0, 3, E_INVALIDARG},
      {"one cube from face 9", 9, 1, S_OK},
      {"one cube from face 10", 10, 1, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    if (conformance::rowSkipped(c.what)) continue;
    D3D11_SHADER_RESOURCE_VIEW_DESC cd{};
    cd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    cd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBEARRAY;
    cd.TextureCubeArray = {0, 1, c.firstFace, c.cubes};
    EXPECT_EQ(c.expected, device->CreateShaderResourceView(cubes.get(), &cd, srv.put())) << c.what;
  }
}

// Buffers may be render targets, through a view of typed elements.
TEST_F(ConformanceViewFormat, RenderTargetViewsOfBuffers) {
  const auto bd = conformance::bufferDesc(256, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
  Com<ID3D11Buffer> buffer;
  ASSERT_EQ(S_OK, device->CreateBuffer(&bd, nullptr, buffer.put()));
  struct Case {
    const char* what;
    DXGI_FORMAT format;
    UINT first, count;
    HRESULT expected;
  };
  const Case cases[] = {
      {"whole buffer", DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, S_OK},
      {"a range", DXGI_FORMAT_R8G8B8A8_UNORM, 8, 16, S_OK},
      {"past the end", DXGI_FORMAT_R32G32B32A32_FLOAT, 8, 9, E_INVALIDARG},
      {"no format", DXGI_FORMAT_UNKNOWN, 0, 16, E_INVALIDARG},
      {"typeless format", DXGI_FORMAT_R32_TYPELESS, 0, 16, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    if (conformance::rowSkipped(c.what)) continue;
    D3D11_RENDER_TARGET_VIEW_DESC d{};
    d.Format = c.format;
    d.ViewDimension = D3D11_RTV_DIMENSION_BUFFER;
    d.Buffer.FirstElement = c.first;
    d.Buffer.NumElements = c.count;
    Com<ID3D11RenderTargetView> rtv;
    EXPECT_EQ(c.expected, device->CreateRenderTargetView(buffer.get(), &d, rtv.put())) << c.what;
    EXPECT_EQ(SUCCEEDED(c.expected), bool(rtv)) << c.what;
  }
  // A buffer render target has no default view, and a texture no buffer view.
  Com<ID3D11RenderTargetView> rtv;
  EXPECT_EQ(E_INVALIDARG, device->CreateRenderTargetView(buffer.get(), nullptr, rtv.put()));
  auto td = tex2d(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  Com<ID3D11Texture2D> texture;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&td, nullptr, texture.put()));
  D3D11_RENDER_TARGET_VIEW_DESC d{};
  d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  d.ViewDimension = D3D11_RTV_DIMENSION_BUFFER;
  d.Buffer.NumElements = 4;
  EXPECT_EQ(E_INVALIDARG, device->CreateRenderTargetView(texture.get(), &d, rtv.put()));
}

// Bound and cleared, a buffer render target takes the colour.
TEST_F(ConformanceViewFormat, ABufferRenderTargetIsCleared) {
  const auto bd = conformance::bufferDesc(256, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
  Com<ID3D11Buffer> buffer;
  ASSERT_EQ(S_OK, device->CreateBuffer(&bd, nullptr, buffer.put()));
  Com<ID3D11RenderTargetView> rtv;
  D3D11_RENDER_TARGET_VIEW_DESC whole{};
  whole.Format = DXGI_FORMAT_R32_FLOAT;
  whole.ViewDimension = D3D11_RTV_DIMENSION_BUFFER;
  // 64 floats of 4 bytes cover all 256 bytes, so the clear is expected to reach the last element
  // too.
  whole.Buffer.NumElements = 64;
  ASSERT_EQ(S_OK, device->CreateRenderTargetView(buffer.get(), &whole, rtv.put()));
  ID3D11RenderTargetView* targets[] = {rtv.get()};
  context->OMSetRenderTargets(1, targets, nullptr);
  Com<ID3D11RenderTargetView> bound;
  // OMGetRenderTargets adds a reference to the view it returns, and the Com holder releases it at
  // the end of the test.
  context->OMGetRenderTargets(1, bound.put(), nullptr);
  EXPECT_EQ(rtv.get(), bound.get());
  // The view has a single red channel, so only the first component is stored.
  const FLOAT colour[4] = {0.5f, 0, 0, 0};
  context->ClearRenderTargetView(rtv.get(), colour);
  // CopyResource needs equal sizes, hence 256 again. A staging buffer takes no bind flags and must
  // ask for CPU read access to be mapped.
  const auto sd = conformance::bufferDesc(256, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
  Com<ID3D11Buffer> staging;
  ASSERT_EQ(S_OK, device->CreateBuffer(&sd, nullptr, staging.put()));
  context->CopyResource(staging.get(), buffer.get());
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // With no flags given, Map waits until the GPU has finished the copy, so the values read below
  // are the cleared ones.
  ASSERT_EQ(S_OK, context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped));
  const auto* values = static_cast<const float*>(mapped.pData);
  EXPECT_EQ(0.5f, values[0]);
  // Checking the first and the last element shows that the clear covered the view from end to end.
  // Both reads must come before Unmap, after which the pointer is no longer valid.
  EXPECT_EQ(0.5f, values[63]);
  context->Unmap(staging.get(), 0);
}

}  // namespace
