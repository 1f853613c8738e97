// Cost of the software device's description checks: CreateShaderResourceView and
// CreateTexture2D with a null out pointer validate only (S_FALSE) and make nothing, so the time
// is the checks' own. Each mix walks a set of descriptions (accepted and refused ones, several
// view dimensions and formats) so that no one branch is all the loop measures. The "x_virtual"
// counter is the time per description divided by an empty virtual call measured in the same
// run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <d3d11.h>

#include "d3d11/test_control.h"
#include "virtual_call_ratio.h"

namespace {

using bench_virtual::reportVirtualRatio;

void check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    std::fprintf(stderr, "%s failed: 0x%08x\n", what, unsigned(hr));
    std::abort();
  }
}

D3D11_TEXTURE2D_DESC texture(UINT w, UINT h, DXGI_FORMAT f, UINT bind, UINT mips = 1, UINT array = 1,
                             UINT samples = 1, UINT misc = 0) {
  D3D11_TEXTURE2D_DESC d{};
  d.Width = w;
  d.Height = h;
  d.MipLevels = mips;
  d.ArraySize = array;
  d.Format = f;
  d.SampleDesc = {samples, 0};
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = bind;
  d.MiscFlags = misc;
  return d;
}

struct Device {
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  Device() {
    d3d11::test::resetAll();
    d3d11::test::setCallLogEnabled(false);
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    check(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &device,
                            nullptr, &context),
          "D3D11CreateDevice");
  }
  ~Device() {
    context->Release();
    device->Release();
    d3d11::test::resetAll();
  }
};

constexpr UINT SRV = D3D11_BIND_SHADER_RESOURCE, RT = D3D11_BIND_RENDER_TARGET, DS = D3D11_BIND_DEPTH_STENCIL,
               UAV = D3D11_BIND_UNORDERED_ACCESS;

void BM_d3d11_ValidateTexture2D(benchmark::State& state) {
  Device d;
  auto cube = texture(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, SRV, 0, 6, 1, D3D11_RESOURCE_MISC_TEXTURECUBE);
  auto mips = texture(256, 256, DXGI_FORMAT_R8G8B8A8_UNORM, SRV | RT, 0, 1, 1, D3D11_RESOURCE_MISC_GENERATE_MIPS);
  auto immutableNoData = texture(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, SRV);
  immutableNoData.Usage = D3D11_USAGE_IMMUTABLE;
  auto staging = texture(64, 64, DXGI_FORMAT_R32_FLOAT, 0);
  staging.Usage = D3D11_USAGE_STAGING;
  staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  const std::vector<D3D11_TEXTURE2D_DESC> descs = {
      texture(1024, 1024, DXGI_FORMAT_R8G8B8A8_UNORM, SRV, 0),
      texture(512, 512, DXGI_FORMAT_BC1_UNORM, SRV, 0),
      texture(1920, 1080, DXGI_FORMAT_R24G8_TYPELESS, SRV | DS),
      texture(1920, 1080, DXGI_FORMAT_R16G16B16A16_FLOAT, SRV | RT, 1, 1, 4),
      texture(256, 256, DXGI_FORMAT_R32_FLOAT, SRV | UAV, 1, 8),
      cube,
      mips,
      staging,
      texture(64, 64, DXGI_FORMAT_D24_UNORM_S8_UINT, SRV | DS),            // refused: depth format sampled
      texture(62, 62, DXGI_FORMAT_BC3_UNORM, SRV),                          // refused: not whole blocks
      texture(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, SRV | RT, 2, 1, 4),       // refused: multisampled mips
      immutableNoData,                                                      // refused: no data
  };
  for (auto _ : state) {
    for (const D3D11_TEXTURE2D_DESC& desc : descs) benchmark::DoNotOptimize(d.device->CreateTexture2D(&desc, nullptr, nullptr));
  }
  reportVirtualRatio(state, double(descs.size()));
}
BENCHMARK(BM_d3d11_ValidateTexture2D);

void BM_d3d11_ValidateShaderResourceView(benchmark::State& state) {
  Device d;
  struct Case {
    ID3D11Resource* resource;
    D3D11_SHADER_RESOURCE_VIEW_DESC desc;
  };
  std::vector<ID3D11Resource*> held;
  auto make = [&](const D3D11_TEXTURE2D_DESC& desc) {
    ID3D11Texture2D* t = nullptr;
    check(d.device->CreateTexture2D(&desc, nullptr, &t), "CreateTexture2D");
    held.push_back(t);
    return static_cast<ID3D11Resource*>(t);
  };
  ID3D11Resource* plain = make(texture(256, 256, DXGI_FORMAT_R8G8B8A8_TYPELESS, SRV, 0));
  ID3D11Resource* array = make(texture(64, 64, DXGI_FORMAT_R16G16B16A16_FLOAT, SRV, 1, 8));
  ID3D11Resource* cube = make(texture(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, SRV, 0, 12, 1, D3D11_RESOURCE_MISC_TEXTURECUBE));
  ID3D11Resource* depth = make(texture(128, 128, DXGI_FORMAT_R24G8_TYPELESS, SRV | DS));
  ID3D11Resource* ms = make(texture(128, 128, DXGI_FORMAT_R8G8B8A8_UNORM, SRV | RT, 1, 1, 4));
  D3D11_BUFFER_DESC bd{};
  bd.ByteWidth = 4096;
  bd.Usage = D3D11_USAGE_DEFAULT;
  bd.BindFlags = SRV;
  bd.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
  bd.StructureByteStride = 16;
  ID3D11Buffer* buffer = nullptr;
  check(d.device->CreateBuffer(&bd, nullptr, &buffer), "CreateBuffer");
  held.push_back(buffer);

  auto desc = [](DXGI_FORMAT f, D3D11_SRV_DIMENSION dim, UINT a, UINT b, UINT c = 0, UINT e = 0) {
    D3D11_SHADER_RESOURCE_VIEW_DESC v{};
    v.Format = f;
    v.ViewDimension = dim;
    v.Texture2DArray = {a, b, c, e};
    return v;
  };
  const std::vector<Case> cases = {
      {plain, desc(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURE2D, 0, UINT(-1))},
      {plain, desc(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, D3D11_SRV_DIMENSION_TEXTURE2D, 2, 3)},
      {array, desc(DXGI_FORMAT_R16G16B16A16_FLOAT, D3D11_SRV_DIMENSION_TEXTURE2DARRAY, 0, 1, 2, 4)},
      {cube, desc(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURECUBE, 0, UINT(-1))},
      {cube, desc(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURECUBEARRAY, 0, UINT(-1), 0, 2)},
      {depth, desc(DXGI_FORMAT_R24_UNORM_X8_TYPELESS, D3D11_SRV_DIMENSION_TEXTURE2D, 0, 1)},
      {ms, desc(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURE2DMS, 0, 0)},
      {buffer, desc(DXGI_FORMAT_UNKNOWN, D3D11_SRV_DIMENSION_BUFFER, 0, 256)},
      {plain, desc(DXGI_FORMAT_R16G16B16A16_FLOAT, D3D11_SRV_DIMENSION_TEXTURE2D, 0, 1)},  // refused: other family
      {array, desc(DXGI_FORMAT_R16G16B16A16_FLOAT, D3D11_SRV_DIMENSION_TEXTURE2DARRAY, 0, 1, 6, 4)},  // refused
      {ms, desc(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURE2D, 0, 1)},  // refused: multisampled
      {depth, desc(DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_SRV_DIMENSION_TEXTURE2D, 0, 1)},  // refused: depth format
  };
  for (auto _ : state) {
    for (const Case& c : cases)
      benchmark::DoNotOptimize(d.device->CreateShaderResourceView(c.resource, &c.desc, nullptr));
  }
  reportVirtualRatio(state, double(cases.size()));
  for (ID3D11Resource* r : held) r->Release();
}
BENCHMARK(BM_d3d11_ValidateShaderResourceView);

}  // namespace
