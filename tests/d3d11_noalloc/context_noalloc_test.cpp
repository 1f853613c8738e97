// With the call log off, a frame's worth of context calls makes no heap allocation. The global
// operator new of this executable counts allocations made on the counting thread while a
// scope is open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include <d3d11.h>
#include <d3d11/test_control.h>

namespace {
thread_local bool tCounting = false;
thread_local std::size_t tAllocations = 0;

void* allocate(std::size_t n) {
  if (tCounting) ++tAllocations;
  void* p = std::malloc(n ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (tCounting) ++tAllocations;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  if (tCounting) ++tAllocations;
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

namespace test = d3d11::test;

// Counts the allocations of the calling thread while alive.
class Counting {
 public:
  Counting() {
    tAllocations = 0;
    tCounting = true;
  }
  ~Counting() { tCounting = false; }
  std::size_t count() const { return tAllocations; }
};

template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
  T** put() { return &p; }
  T* get() const { return p; }
  T* operator->() const { return p; }
};

class NoAllocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::resetAll();
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                device.put(), nullptr, context.put()),
              S_OK);
    D3D11_BUFFER_DESC vbd{4096, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    ASSERT_EQ(device->CreateBuffer(&vbd, nullptr, vb.put()), S_OK);
    D3D11_BUFFER_DESC ibd{1024, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
    ASSERT_EQ(device->CreateBuffer(&ibd, nullptr, ib.put()), S_OK);
    D3D11_BUFFER_DESC cbd{256, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    ASSERT_EQ(device->CreateBuffer(&cbd, nullptr, cb.put()), S_OK);
    D3D11_BUFFER_DESC sbd{1024, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
    ASSERT_EQ(device->CreateBuffer(&sbd, nullptr, staging.put()), S_OK);
    D3D11_TEXTURE2D_DESC td{};
    td.Width = td.Height = 64;
    td.MipLevels = 0;
    td.ArraySize = 1;
    td.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    td.SampleDesc = {1, 0};
    td.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    td.MiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS;
    ASSERT_EQ(device->CreateTexture2D(&td, nullptr, colour.put()), S_OK);
    ASSERT_EQ(device->CreateTexture2D(&td, nullptr, other.put()), S_OK);
    ASSERT_EQ(device->CreateRenderTargetView(colour.get(), nullptr, rtv.put()), S_OK);
    ASSERT_EQ(device->CreateShaderResourceView(other.get(), nullptr, srv.put()), S_OK);
    D3D11_TEXTURE2D_DESC dd = td;
    dd.MipLevels = 1;
    dd.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    dd.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    dd.MiscFlags = 0;
    ASSERT_EQ(device->CreateTexture2D(&dd, nullptr, depth.put()), S_OK);
    ASSERT_EQ(device->CreateDepthStencilView(depth.get(), nullptr, dsv.put()), S_OK);
    D3D11_SAMPLER_DESC sd{};
    sd.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sd.ComparisonFunc = D3D11_COMPARISON_NEVER;
    sd.MaxAnisotropy = 1;
    sd.MaxLOD = D3D11_FLOAT32_MAX;
    ASSERT_EQ(device->CreateSamplerState(&sd, sampler.put()), S_OK);
    D3D11_BLEND_DESC bd{};
    bd.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    bd.RenderTarget[0].SrcBlend = bd.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
    bd.RenderTarget[0].DestBlend = bd.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
    bd.RenderTarget[0].BlendOp = bd.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    ASSERT_EQ(device->CreateBlendState(&bd, blend.put()), S_OK);
    test::setCallLogEnabled(false);
  }
  void TearDown() override {
    test::setCallLogEnabled(true);
    if (context.get()) context->ClearState();
  }

  // One frame of the calls a renderer makes.
  void frame() {
    ID3D11Buffer* vbs[1] = {vb.get()};
    const UINT stride = 32, offset = 0;
    D3D11_MAPPED_SUBRESOURCE m{};
    if (context->Map(vb.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m) == S_OK) {
      std::memset(m.pData, 1, 64);
      context->Unmap(vb.get(), 0);
    }
    static const std::uint8_t constants[256] = {};
    context->UpdateSubresource(cb.get(), 0, nullptr, constants, 0, 0);
    context->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    context->IASetIndexBuffer(ib.get(), DXGI_FORMAT_R16_UINT, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    ID3D11Buffer* cbs[1] = {cb.get()};
    context->VSSetConstantBuffers(0, 1, cbs);
    context->PSSetConstantBuffers(0, 1, cbs);
    ID3D11ShaderResourceView* srvs[1] = {srv.get()};
    context->PSSetShaderResources(0, 1, srvs);
    ID3D11SamplerState* samplers[1] = {sampler.get()};
    context->PSSetSamplers(0, 1, samplers);
    ID3D11RenderTargetView* rtvs[1] = {rtv.get()};
    context->OMSetRenderTargets(1, rtvs, dsv.get());
    const FLOAT clear[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    context->ClearRenderTargetView(rtv.get(), clear);
    context->ClearDepthStencilView(dsv.get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    const D3D11_VIEWPORT vp{0, 0, 64, 64, 0, 1};
    context->RSSetViewports(1, &vp);
    context->RSSetScissorRects(0, nullptr);
    context->OMSetBlendState(blend.get(), nullptr, 0xffffffff);
    context->OMSetDepthStencilState(nullptr, 0);
    context->RSSetState(nullptr);
    context->DrawIndexed(36, 0, 0);
    context->DrawInstanced(4, 10, 0, 0);
    context->Dispatch(8, 8, 1);
    ID3D11RenderTargetView* saved = nullptr;
    ID3D11DepthStencilView* savedDepth = nullptr;
    context->OMGetRenderTargets(1, &saved, &savedDepth);
    if (saved) saved->Release();
    if (savedDepth) savedDepth->Release();
    context->OMSetRenderTargets(0, nullptr, nullptr);
    context->GenerateMips(srv.get());
    context->CopyResource(staging.get(), ib.get());
    const D3D11_BOX box{0, 0, 0, 16, 1, 1};
    context->CopySubresourceRegion(ib.get(), 0, 32, 0, 0, ib.get(), 0, &box);
    context->Flush();
  }

  Ref<ID3D11Device> device;
  Ref<ID3D11DeviceContext> context;
  Ref<ID3D11Buffer> vb, ib, cb, staging;
  Ref<ID3D11Texture2D> colour, other, depth;
  Ref<ID3D11RenderTargetView> rtv;
  Ref<ID3D11ShaderResourceView> srv;
  Ref<ID3D11DepthStencilView> dsv;
  Ref<ID3D11SamplerState> sampler;
  Ref<ID3D11BlendState> blend;
};

TEST_F(NoAllocTest, FrameOfContextCallsAllocatesNothingWithTheLogOff) {
  frame();  // warm-up
  std::size_t allocations = 0;
  {
    Counting counting;
    for (int i = 0; i < 100; ++i) frame();
    allocations = counting.count();
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(test::callCount(context.get(), test::CallKind::DrawIndexed), 101u);
}

TEST_F(NoAllocTest, QueryPollingAllocatesNothingWithTheLogOff) {
  Ref<ID3D11Query> event, stamp;
  D3D11_QUERY_DESC ed{D3D11_QUERY_EVENT, 0}, sd{D3D11_QUERY_TIMESTAMP, 0};
  ASSERT_EQ(device->CreateQuery(&ed, event.put()), S_OK);
  ASSERT_EQ(device->CreateQuery(&sd, stamp.put()), S_OK);
  auto round = [&] {
    context->End(stamp.get());
    context->End(event.get());
    BOOL done = FALSE;
    UINT64 ticks = 0;
    while (context->GetData(event.get(), &done, sizeof done, 0) == S_FALSE) {
    }
    while (context->GetData(stamp.get(), &ticks, sizeof ticks, D3D11_ASYNC_GETDATA_DONOTFLUSH) == S_FALSE) {
    }
  };
  for (int i = 0; i < 200; ++i) round();  // warm-up past any growth of the pending list
  std::size_t allocations = 0;
  {
    Counting counting;
    for (int i = 0; i < 1000; ++i) round();
    allocations = counting.count();
  }
  EXPECT_EQ(allocations, 0u);
}

TEST_F(NoAllocTest, TheCounterSeesAllocationsHereAndInTheDevice) {
  {
    Counting counting;
    void* p = ::operator new(16);  // a direct call, never elided
    ::operator delete(p);
    EXPECT_EQ(counting.count(), 1u);
  }
  // With the log on, the device's records are allocated through this operator new.
  test::setCallLogEnabled(true);
  Counting counting;
  frame();
  EXPECT_GT(counting.count(), 0u);
}

}  // namespace
