// Cost of the software device's hot context calls with its call log off, each against an empty
// virtual call measured in the same run: the "x_virtual" counter is the call's time divided by
// the empty call's. A renderer's benchmark compares itself with the raw device calls it makes,
// so these calls must cost what a driver call costs (a few times an empty call), or the
// device's own overhead hides the renderer's.
//
// The byte operations (clears, resolve, mip generation) report "x_memcpy": their time divided by
// a memcpy of the bytes they write, measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <d3d11.h>

#include "d3d11/dxbc.h"
#include "d3d11/test_control.h"
#include "virtual_call_ratio.h"

namespace {

using bench_virtual::Callee;
using bench_virtual::emptyCallSeconds;
using bench_virtual::makeCallee;
using bench_virtual::reportVirtualRatio;

// Seconds of one memcpy of `bytes`: the best of five.
double memcpySeconds(std::size_t bytes) {
  std::vector<std::uint8_t> from(bytes, 1), to(bytes, 0);
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

// Time per iteration / time of a memcpy of `bytes` ("x_memcpy"), and when `read` is given, / time
// of a memcpy of the `read` bytes the operation reads ("x_memcpy_read").
void reportMemcpyRatio(benchmark::State& state, std::size_t bytes, std::size_t read = 0) {
  state.counters["x_memcpy"] = benchmark::Counter(double(state.iterations()) * memcpySeconds(bytes),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (read != 0)
    state.counters["x_memcpy_read"] = benchmark::Counter(double(state.iterations()) * memcpySeconds(read),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// ---- a device with one object of each kind -----------------------------------------------------

template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p) p->Release();
  }
  T** put() { return &p; }
  T* get() const { return p; }
  T* operator->() const { return p; }
};

void check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    std::fprintf(stderr, "%s failed: 0x%08x\n", what, unsigned(hr));
    std::abort();
  }
}

std::vector<std::uint8_t> bytecode(d3d11::dxbc::ProgramType type, bool withPosition = false) {
  d3d11::dxbc::Shader c;
  c.programType = type;
  if (withPosition) {
    d3d11::dxbc::SignatureElement e;
    e.semanticName = "POSITION";
    e.componentType = D3D_REGISTER_COMPONENT_FLOAT32;
    e.mask = e.readWriteMask = 0xf;
    c.inputs.push_back(e);
  }
  return d3d11::dxbc::write(c);
}

D3D11_TEXTURE2D_DESC texture(UINT w, UINT h, DXGI_FORMAT f, UINT bind, UINT mips = 1, UINT samples = 1,
                             UINT misc = 0) {
  D3D11_TEXTURE2D_DESC d{};
  d.Width = w;
  d.Height = h;
  d.MipLevels = mips;
  d.ArraySize = 1;
  d.Format = f;
  d.SampleDesc = {samples, 0};
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = bind;
  d.MiscFlags = misc;
  return d;
}

struct Device {
  Device() {
    d3d11::test::resetAll();
    d3d11::test::setCallLogEnabled(false);
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    check(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION, device.put(),
                            nullptr, context.put()),
          "D3D11CreateDevice");
    D3D11_BUFFER_DESC bd{4096, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
    check(device->CreateBuffer(&bd, nullptr, vertexBuffer.put()), "CreateBuffer (vertex)");
    check(device->CreateBuffer(&bd, nullptr, indexBuffer.put()), "CreateBuffer (index)");
    D3D11_BUFFER_DESC cbd{256, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    check(device->CreateBuffer(&cbd, nullptr, constantBuffer.put()), "CreateBuffer (constant)");
    D3D11_BUFFER_DESC abd{64, D3D11_USAGE_DEFAULT, 0, 0, D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS, 0};
    check(device->CreateBuffer(&abd, nullptr, argsBuffer.put()), "CreateBuffer (indirect arguments)");

    const auto sampled = texture(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    check(device->CreateTexture2D(&sampled, nullptr, sampledTexture.put()), "CreateTexture2D (sampled)");
    check(device->CreateShaderResourceView(sampledTexture.get(), nullptr, srv.put()), "CreateShaderResourceView");
    for (auto& view : manySrvs) {
      Ref<ID3D11Texture2D> t;
      check(device->CreateTexture2D(&sampled, nullptr, t.put()), "CreateTexture2D (many)");
      check(device->CreateShaderResourceView(t.get(), nullptr, view.put()), "CreateShaderResourceView (many)");
    }
    const auto target = texture(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM,
                                D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS);
    check(device->CreateTexture2D(&target, nullptr, targetTexture.put()), "CreateTexture2D (target)");
    check(device->CreateRenderTargetView(targetTexture.get(), nullptr, rtv.put()), "CreateRenderTargetView");
    check(device->CreateUnorderedAccessView(targetTexture.get(), nullptr, uav.put()), "CreateUnorderedAccessView");
    const auto depth = texture(64, 64, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL);
    check(device->CreateTexture2D(&depth, nullptr, depthTexture.put()), "CreateTexture2D (depth)");
    check(device->CreateDepthStencilView(depthTexture.get(), nullptr, dsv.put()), "CreateDepthStencilView");

    D3D11_SAMPLER_DESC sd{};
    sd.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sd.MaxAnisotropy = 1;
    sd.ComparisonFunc = D3D11_COMPARISON_NEVER;
    sd.MaxLOD = D3D11_FLOAT32_MAX;
    check(device->CreateSamplerState(&sd, sampler.put()), "CreateSamplerState");
    D3D11_RASTERIZER_DESC rd{};
    rd.FillMode = D3D11_FILL_SOLID;
    rd.CullMode = D3D11_CULL_BACK;
    rd.DepthClipEnable = TRUE;
    check(device->CreateRasterizerState(&rd, rasterizer.put()), "CreateRasterizerState");
    D3D11_BLEND_DESC bld{};
    bld.RenderTarget[0].SrcBlend = bld.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
    bld.RenderTarget[0].DestBlend = bld.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
    bld.RenderTarget[0].BlendOp = bld.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    bld.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    check(device->CreateBlendState(&bld, blend.put()), "CreateBlendState");
    D3D11_DEPTH_STENCIL_DESC dsd{};
    dsd.DepthEnable = TRUE;
    dsd.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    dsd.DepthFunc = D3D11_COMPARISON_LESS;
    dsd.FrontFace = dsd.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                    D3D11_COMPARISON_ALWAYS};
    check(device->CreateDepthStencilState(&dsd, depthState.put()), "CreateDepthStencilState");

    using d3d11::dxbc::ProgramType;
    const auto vsCode = bytecode(ProgramType::Vertex, true), psCode = bytecode(ProgramType::Pixel),
               csCode = bytecode(ProgramType::Compute);
    check(device->CreateVertexShader(vsCode.data(), vsCode.size(), nullptr, vs.put()), "CreateVertexShader");
    check(device->CreatePixelShader(psCode.data(), psCode.size(), nullptr, ps.put()), "CreatePixelShader");
    check(device->CreateComputeShader(csCode.data(), csCode.size(), nullptr, cs.put()), "CreateComputeShader");
    const D3D11_INPUT_ELEMENT_DESC element{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0,
                                           D3D11_INPUT_PER_VERTEX_DATA, 0};
    check(device->CreateInputLayout(&element, 1, vsCode.data(), vsCode.size(), layout.put()), "CreateInputLayout");

    D3D11_QUERY_DESC qd{D3D11_QUERY_EVENT, 0};
    check(device->CreateQuery(&qd, event.put()), "CreateQuery (event)");
    qd.Query = D3D11_QUERY_TIMESTAMP;
    check(device->CreateQuery(&qd, timestamp.put()), "CreateQuery (timestamp)");
  }
  ~Device() {
    context->ClearState();
    d3d11::test::resetAll();
  }

  Ref<ID3D11Device> device;
  Ref<ID3D11DeviceContext> context;
  Ref<ID3D11Buffer> vertexBuffer, indexBuffer, constantBuffer, argsBuffer;
  Ref<ID3D11Texture2D> sampledTexture, targetTexture, depthTexture;
  Ref<ID3D11ShaderResourceView> srv;
  Ref<ID3D11ShaderResourceView> manySrvs[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT];
  Ref<ID3D11RenderTargetView> rtv;
  Ref<ID3D11UnorderedAccessView> uav;
  Ref<ID3D11DepthStencilView> dsv;
  Ref<ID3D11SamplerState> sampler;
  Ref<ID3D11RasterizerState> rasterizer;
  Ref<ID3D11BlendState> blend;
  Ref<ID3D11DepthStencilState> depthState;
  Ref<ID3D11VertexShader> vs;
  Ref<ID3D11PixelShader> ps;
  Ref<ID3D11ComputeShader> cs;
  Ref<ID3D11InputLayout> layout;
  Ref<ID3D11Query> event, timestamp;
};

// ---- the baseline ------------------------------------------------------------------------------

void BM_d3d11_EmptyVirtualCall(benchmark::State& state) {
  Callee* callee = makeCallee(std::getenv("D3D11_BENCH_NEVER_SET") != nullptr);
  for (auto _ : state) {
    benchmark::DoNotOptimize(callee);
    callee->call();
  }
  reportVirtualRatio(state);
}
BENCHMARK(BM_d3d11_EmptyVirtualCall);

// ---- Set* of one object, alternating between the object and null so every call binds ----------

#define D3D11_BENCH_CALL_(NAME, ...)                  \
  void BM_d3d11_##NAME(benchmark::State& state) {    \
    Device d;                                         \
    ID3D11DeviceContext* c = d.context.get();         \
    bool on = false;                                  \
    for (auto _ : state) {                            \
      on = !on;                                       \
      __VA_ARGS__;                                    \
    }                                                 \
    reportVirtualRatio(state);                        \
  }                                                   \
  BENCHMARK(BM_d3d11_##NAME)

D3D11_BENCH_CALL_(PSSetShaderResources, {
  ID3D11ShaderResourceView* v = on ? d.srv.get() : nullptr;
  c->PSSetShaderResources(0, 1, &v);
});
D3D11_BENCH_CALL_(PSSetConstantBuffers, {
  ID3D11Buffer* b = on ? d.constantBuffer.get() : nullptr;
  c->PSSetConstantBuffers(0, 1, &b);
});
D3D11_BENCH_CALL_(PSSetSamplers, {
  ID3D11SamplerState* s = on ? d.sampler.get() : nullptr;
  c->PSSetSamplers(0, 1, &s);
});
D3D11_BENCH_CALL_(VSSetShader, c->VSSetShader(on ? d.vs.get() : nullptr, nullptr, 0));
D3D11_BENCH_CALL_(PSSetShader, c->PSSetShader(on ? d.ps.get() : nullptr, nullptr, 0));
D3D11_BENCH_CALL_(CSSetShader, c->CSSetShader(on ? d.cs.get() : nullptr, nullptr, 0));
D3D11_BENCH_CALL_(CSSetUnorderedAccessViews, {
  ID3D11UnorderedAccessView* v = on ? d.uav.get() : nullptr;
  c->CSSetUnorderedAccessViews(0, 1, &v, nullptr);
});
D3D11_BENCH_CALL_(IASetInputLayout, c->IASetInputLayout(on ? d.layout.get() : nullptr));
D3D11_BENCH_CALL_(IASetVertexBuffers, {
  ID3D11Buffer* b = on ? d.vertexBuffer.get() : nullptr;
  const UINT stride = 16, offset = 0;
  c->IASetVertexBuffers(0, 1, &b, &stride, &offset);
});
D3D11_BENCH_CALL_(IASetIndexBuffer, c->IASetIndexBuffer(on ? d.indexBuffer.get() : nullptr, DXGI_FORMAT_R16_UINT, 0));
D3D11_BENCH_CALL_(IASetPrimitiveTopology,
                  c->IASetPrimitiveTopology(on ? D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST
                                               : D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP));
D3D11_BENCH_CALL_(RSSetState, c->RSSetState(on ? d.rasterizer.get() : nullptr));
D3D11_BENCH_CALL_(RSSetViewports, {
  const D3D11_VIEWPORT vp{0, 0, on ? 64.0f : 32.0f, 64, 0, 1};
  c->RSSetViewports(1, &vp);
});
D3D11_BENCH_CALL_(OMSetBlendState, c->OMSetBlendState(on ? d.blend.get() : nullptr, nullptr, 0xffffffffu));
D3D11_BENCH_CALL_(OMSetDepthStencilState, c->OMSetDepthStencilState(on ? d.depthState.get() : nullptr, 0));
D3D11_BENCH_CALL_(SetPredication, c->SetPredication(nullptr, on ? TRUE : FALSE));

// ---- draws and dispatches with a pipeline bound -------------------------------------------------

struct BoundDevice : Device {
  BoundDevice() {
    ID3D11DeviceContext* c = context.get();
    c->IASetInputLayout(layout.get());
    ID3D11Buffer* vb = vertexBuffer.get();
    const UINT stride = 16, offset = 0;
    c->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    c->IASetIndexBuffer(indexBuffer.get(), DXGI_FORMAT_R16_UINT, 0);
    c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    c->VSSetShader(vs.get(), nullptr, 0);
    c->PSSetShader(ps.get(), nullptr, 0);
    ID3D11ShaderResourceView* v = srv.get();
    c->PSSetShaderResources(0, 1, &v);
    ID3D11Buffer* cb = constantBuffer.get();
    c->VSSetConstantBuffers(0, 1, &cb);
    ID3D11SamplerState* s = sampler.get();
    c->PSSetSamplers(0, 1, &s);
    ID3D11RenderTargetView* target = rtv.get();
    c->OMSetRenderTargets(1, &target, dsv.get());
    c->CSSetShader(cs.get(), nullptr, 0);
  }
};

#define D3D11_BENCH_DRAW_(NAME, ...)               \
  void BM_d3d11_##NAME(benchmark::State& state) { \
    BoundDevice d;                                 \
    ID3D11DeviceContext* c = d.context.get();      \
    for (auto _ : state) {                         \
      __VA_ARGS__;                                 \
    }                                              \
    reportVirtualRatio(state);                     \
  }                                                \
  BENCHMARK(BM_d3d11_##NAME)

D3D11_BENCH_DRAW_(Draw, c->Draw(3, 0));
D3D11_BENCH_DRAW_(DrawIndexed, c->DrawIndexed(3, 0, 0));
D3D11_BENCH_DRAW_(DrawIndexedInstanced, c->DrawIndexedInstanced(3, 2, 0, 0, 0));
D3D11_BENCH_DRAW_(DrawInstancedIndirect, c->DrawInstancedIndirect(d.argsBuffer.get(), 0));
D3D11_BENCH_DRAW_(Dispatch, c->Dispatch(4, 4, 1));
D3D11_BENCH_DRAW_(DispatchIndirect, c->DispatchIndirect(d.argsBuffer.get(), 0));

// ---- queries -----------------------------------------------------------------------------------

// End of one of the device's queries.
void endQuery(benchmark::State& state, Ref<ID3D11Query> Device::*query) {
  Device d;
  ID3D11DeviceContext* c = d.context.get();
  ID3D11Query* q = (d.*query).get();
  for (auto _ : state) c->End(q);
  reportVirtualRatio(state);
}

void BM_d3d11_QueryEnd(benchmark::State& state) { endQuery(state, &Device::event); }
BENCHMARK(BM_d3d11_QueryEnd);

void BM_d3d11_TimestampEnd(benchmark::State& state) { endQuery(state, &Device::timestamp); }
BENCHMARK(BM_d3d11_TimestampEnd);

// GetData on a query already done (what a renderer polls each frame for last frames' queries).
void BM_d3d11_QueryGetData(benchmark::State& state) {
  Device d;
  ID3D11DeviceContext* c = d.context.get();
  c->End(d.timestamp.get());
  UINT64 ticks = 0;
  while (c->GetData(d.timestamp.get(), &ticks, sizeof ticks, 0) != S_OK) {
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(c->GetData(d.timestamp.get(), &ticks, sizeof ticks, D3D11_ASYNC_GETDATA_DONOTFLUSH));
  }
  reportVirtualRatio(state);
}
BENCHMARK(BM_d3d11_QueryGetData);

// ---- output binding with many shader resources bound -----------------------------------------

// OMSetRenderTargets (one target and a depth view) with range(0) shader resources bound in each
// of the six stages; its cost must not grow with them.
void BM_d3d11_OMSetRenderTargets(benchmark::State& state) {
  Device d;
  ID3D11DeviceContext* c = d.context.get();
  const UINT bound = UINT(state.range(0));
  std::vector<ID3D11ShaderResourceView*> views;
  for (UINT i = 0; i < bound; ++i) views.push_back(d.manySrvs[i].get());
  if (bound > 0) {
    c->VSSetShaderResources(0, bound, views.data());
    c->HSSetShaderResources(0, bound, views.data());
    c->DSSetShaderResources(0, bound, views.data());
    c->GSSetShaderResources(0, bound, views.data());
    c->PSSetShaderResources(0, bound, views.data());
    c->CSSetShaderResources(0, bound, views.data());
  }
  ID3D11RenderTargetView* target = d.rtv.get();
  bool on = false;
  for (auto _ : state) {
    on = !on;
    c->OMSetRenderTargets(1, on ? &target : nullptr, on ? d.dsv.get() : nullptr);
  }
  reportVirtualRatio(state);
}
BENCHMARK(BM_d3d11_OMSetRenderTargets)->Arg(0)->Arg(16)->Arg(128);

// A shader resource bound while render targets are bound (the hazard check of an input).
void BM_d3d11_PSSetShaderResourcesWithTargets(benchmark::State& state) {
  Device d;
  ID3D11DeviceContext* c = d.context.get();
  ID3D11RenderTargetView* target = d.rtv.get();
  c->OMSetRenderTargets(1, &target, d.dsv.get());
  bool on = false;
  for (auto _ : state) {
    on = !on;
    ID3D11ShaderResourceView* v = on ? d.srv.get() : nullptr;
    c->PSSetShaderResources(0, 1, &v);
  }
  reportVirtualRatio(state);
}
BENCHMARK(BM_d3d11_PSSetShaderResourcesWithTargets);

// ---- byte operations against memcpy of the bytes they write ----------------------------------

void BM_d3d11_ClearRenderTargetView1080p(benchmark::State& state) {
  Device d;
  const auto desc = texture(1920, 1080, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  Ref<ID3D11Texture2D> t;
  Ref<ID3D11RenderTargetView> v;
  check(d.device->CreateTexture2D(&desc, nullptr, t.put()), "CreateTexture2D");
  check(d.device->CreateRenderTargetView(t.get(), nullptr, v.put()), "CreateRenderTargetView");
  const FLOAT colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (auto _ : state) d.context->ClearRenderTargetView(v.get(), colour);
  reportMemcpyRatio(state, std::size_t(1920) * 1080 * 4);
}
BENCHMARK(BM_d3d11_ClearRenderTargetView1080p)->Unit(benchmark::kMicrosecond);

void BM_d3d11_ClearDepthStencilView1080p(benchmark::State& state) {
  Device d;
  const auto desc = texture(1920, 1080, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL);
  Ref<ID3D11Texture2D> t;
  Ref<ID3D11DepthStencilView> v;
  check(d.device->CreateTexture2D(&desc, nullptr, t.put()), "CreateTexture2D");
  check(d.device->CreateDepthStencilView(t.get(), nullptr, v.put()), "CreateDepthStencilView");
  const UINT flags = UINT(state.range(0));
  for (auto _ : state) d.context->ClearDepthStencilView(v.get(), flags, 1.0f, 0);
  reportMemcpyRatio(state, std::size_t(1920) * 1080 * 4);
}
// Both planes, then depth only (the stencil bytes are kept).
BENCHMARK(BM_d3d11_ClearDepthStencilView1080p)
    ->Arg(D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL)
    ->Arg(D3D11_CLEAR_DEPTH)
    ->Unit(benchmark::kMicrosecond);

void BM_d3d11_ResolveSubresource1080p4x(benchmark::State& state) {
  Device d;
  const auto msDesc = texture(1920, 1080, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET, 1, 4);
  const auto desc = texture(1920, 1080, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  Ref<ID3D11Texture2D> ms, single;
  check(d.device->CreateTexture2D(&msDesc, nullptr, ms.put()), "CreateTexture2D (multisampled)");
  check(d.device->CreateTexture2D(&desc, nullptr, single.put()), "CreateTexture2D");
  for (auto _ : state) d.context->ResolveSubresource(single.get(), 0, ms.get(), 0, DXGI_FORMAT_R8G8B8A8_UNORM);
  reportMemcpyRatio(state, std::size_t(1920) * 1080 * 4, std::size_t(1920) * 1080 * 4 * 4);
}
BENCHMARK(BM_d3d11_ResolveSubresource1080p4x)->Unit(benchmark::kMillisecond);

// A full mip chain of a 2048x2048 texture from its top level: range(0) 0 = UNORM, 1 = sRGB.
void BM_d3d11_GenerateMips2048(benchmark::State& state) {
  Device d;
  const DXGI_FORMAT format = state.range(0) ? DXGI_FORMAT_R8G8B8A8_UNORM_SRGB : DXGI_FORMAT_R8G8B8A8_UNORM;
  const auto desc = texture(2048, 2048, format, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 1,
                            D3D11_RESOURCE_MISC_GENERATE_MIPS);
  Ref<ID3D11Texture2D> t;
  Ref<ID3D11ShaderResourceView> v;
  check(d.device->CreateTexture2D(&desc, nullptr, t.put()), "CreateTexture2D");
  check(d.device->CreateShaderResourceView(t.get(), nullptr, v.put()), "CreateShaderResourceView");
  // A varied top level (a gradient with noise), so the conversions see every kind of value.
  std::vector<std::uint8_t> top(std::size_t(2048) * 2048 * 4);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < top.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    top[i] = std::uint8_t((i / 4 % 2048) / 8 + ((seed >> 16) & 31));
  }
  d.context->UpdateSubresource(t.get(), 0, nullptr, top.data(), 2048 * 4, 0);
  std::size_t written = 0, read = 0;
  for (UINT size = 1024; size > 0; size /= 2) {
    written += std::size_t(size) * size * 4;
    read += std::size_t(size) * size * 16;
  }
  for (auto _ : state) d.context->GenerateMips(v.get());
  reportMemcpyRatio(state, written, read);
}
BENCHMARK(BM_d3d11_GenerateMips2048)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
