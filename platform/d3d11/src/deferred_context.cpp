// Deferred contexts (ID3D11DeviceContext of type DEFERRED), command lists and the pipeline state
// ExecuteCommandList saves and restores. See deferred_context.h.
#include "deferred_context.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "device.h"
#include "format_info.h"
#include "resource.h"

namespace d3d11 {
namespace {

constexpr UINT kStages = 6;
constexpr UINT kSrvSlots = D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT;
constexpr UINT kCbSlots = D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;
constexpr UINT kSamplerSlots = D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT;
constexpr UINT kVbSlots = D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT;
constexpr UINT kRtvSlots = D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT;
constexpr UINT kUavSlots = D3D11_PS_CS_UAV_REGISTER_COUNT;
constexpr UINT kSoSlots = D3D11_SO_BUFFER_SLOT_COUNT;
constexpr UINT kViewports = D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE;

template <class I>
std::vector<Held<I>> holdAll(I* const* items, UINT count) {
  std::vector<Held<I>> held;
  held.reserve(count);
  for (UINT i = 0; i < count; ++i) held.emplace_back(items ? items[i] : nullptr);
  return held;
}
template <class I>
std::vector<I*> rawOf(const std::vector<Held<I>>& held) {
  std::vector<I*> raw(held.size());
  for (std::size_t i = 0; i < held.size(); ++i) raw[i] = held[i].p;
  return raw;
}
// A slot range that fits `slots` (the call is dropped otherwise, as the immediate context drops it).
bool inRange(UINT start, UINT count, UINT slots) { return start <= slots && count <= slots - start; }

// Per-stage calls by stage index (VS, HS, DS, GS, PS, CS), for capture and apply.
void setStageShader(ID3D11DeviceContext* c, UINT s, IUnknown* shader) {
  switch (s) {
    case 0: c->VSSetShader(static_cast<ID3D11VertexShader*>(shader), nullptr, 0); break;
    case 1: c->HSSetShader(static_cast<ID3D11HullShader*>(shader), nullptr, 0); break;
    case 2: c->DSSetShader(static_cast<ID3D11DomainShader*>(shader), nullptr, 0); break;
    case 3: c->GSSetShader(static_cast<ID3D11GeometryShader*>(shader), nullptr, 0); break;
    case 4: c->PSSetShader(static_cast<ID3D11PixelShader*>(shader), nullptr, 0); break;
    default: c->CSSetShader(static_cast<ID3D11ComputeShader*>(shader), nullptr, 0); break;
  }
}
IUnknown* getStageShader(ID3D11DeviceContext* c, UINT s) {
  switch (s) {
    case 0: { ID3D11VertexShader* p = nullptr; c->VSGetShader(&p, nullptr, nullptr); return p; }
    case 1: { ID3D11HullShader* p = nullptr; c->HSGetShader(&p, nullptr, nullptr); return p; }
    case 2: { ID3D11DomainShader* p = nullptr; c->DSGetShader(&p, nullptr, nullptr); return p; }
    case 3: { ID3D11GeometryShader* p = nullptr; c->GSGetShader(&p, nullptr, nullptr); return p; }
    case 4: { ID3D11PixelShader* p = nullptr; c->PSGetShader(&p, nullptr, nullptr); return p; }
    default: { ID3D11ComputeShader* p = nullptr; c->CSGetShader(&p, nullptr, nullptr); return p; }
  }
}
// The per-stage binding calls by stage index.
#define STAGE_CALL_(c, s, CALL)   \
  switch (s) {                    \
    case 0: (c)->VS##CALL; break; \
    case 1: (c)->HS##CALL; break; \
    case 2: (c)->DS##CALL; break; \
    case 3: (c)->GS##CALL; break; \
    case 4: (c)->PS##CALL; break; \
    default: (c)->CS##CALL; break; \
  }
void setSrvs(ID3D11DeviceContext* c, UINT s, UINT start, UINT n, ID3D11ShaderResourceView* const* v) {
  STAGE_CALL_(c, s, SetShaderResources(start, n, v))
}
void getSrvs(ID3D11DeviceContext* c, UINT s, ID3D11ShaderResourceView** v) {
  STAGE_CALL_(c, s, GetShaderResources(0, kSrvSlots, v))
}
void setCbs(ID3D11DeviceContext* c, UINT s, UINT start, UINT n, ID3D11Buffer* const* v) {
  STAGE_CALL_(c, s, SetConstantBuffers(start, n, v))
}
void getCbs(ID3D11DeviceContext* c, UINT s, ID3D11Buffer** v) { STAGE_CALL_(c, s, GetConstantBuffers(0, kCbSlots, v)) }
void setSamplers(ID3D11DeviceContext* c, UINT s, UINT start, UINT n, ID3D11SamplerState* const* v) {
  STAGE_CALL_(c, s, SetSamplers(start, n, v))
}
void getSamplers(ID3D11DeviceContext* c, UINT s, ID3D11SamplerState** v) {
  STAGE_CALL_(c, s, GetSamplers(0, kSamplerSlots, v))
}
#undef STAGE_CALL_

template <class I, std::size_t N, class Get>
void captureSlots(Held<I> (&slots)[N], Get&& get) {
  I* raw[N] = {};
  get(raw);
  for (std::size_t i = 0; i < N; ++i) slots[i] = Held<I>::adopt(raw[i]);
}
template <class I, std::size_t N>
std::vector<I*> rawSlots(const Held<I> (&slots)[N]) {
  std::vector<I*> raw(N);
  for (std::size_t i = 0; i < N; ++i) raw[i] = slots[i].p;
  return raw;
}
template <class I, std::size_t N>
void copyOut(const Held<I> (&slots)[N], UINT start, UINT count, I** out) {
  if (out == nullptr) return;
  for (UINT i = 0; i < count; ++i) {
    const std::uint64_t slot = std::uint64_t(start) + i;
    out[i] = slot < N ? slots[slot].p : nullptr;
    if (out[i]) out[i]->AddRef();
  }
}
template <class I>
void copyOut(const Held<I>& held, I** out) {
  if (out == nullptr) return;
  *out = held.p;
  if (held.p) held.p->AddRef();
}

// ---- command lists ------------------------------------------------------------------------------

class CommandList final : public DeviceChild<ID3D11CommandList, ID3D11DeviceChild> {
 public:
  CommandList(Device& device, std::vector<Command> commands) : DeviceChild(device) {
    core_.commands = std::move(commands);
    core_.device = &device;
    setCore(ObjectKind::CommandList, &core_);
  }
  const char* typeName() const override { return "ID3D11CommandList"; }
  UINT STDMETHODCALLTYPE GetContextFlags() override { return 0; }

 private:
  CommandListCore core_;
};

// ---- the deferred context -----------------------------------------------------------------------

class DeferredContext final : public DeviceChild<ID3D11DeviceContext, ID3D11DeviceChild> {
 public:
  explicit DeferredContext(Device& device) : DeviceChild(device), state_(std::make_unique<PipelineState>()) {}
  const char* typeName() const override { return "ID3D11DeviceContext"; }

#define DEFERRED_STAGE_METHODS_(S, T, N)                                                                         \
  void STDMETHODCALLTYPE S##SetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views)    \
      override {                                                                                                 \
    setSrvs(N, start, count, views);                                                                             \
  }                                                                                                              \
  void STDMETHODCALLTYPE S##SetShader(T* shader, ID3D11ClassInstance* const*, UINT) override {                  \
    state_->stages[N].shader = Held<IUnknown>(shader);                                                           \
    record([s = Held<T>(shader)](ID3D11DeviceContext* c) { c->S##SetShader(s.p, nullptr, 0); });                \
  }                                                                                                              \
  void STDMETHODCALLTYPE S##SetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override {   \
    setSamplers(N, start, count, samplers);                                                                      \
  }                                                                                                              \
  void STDMETHODCALLTYPE S##SetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {   \
    setCbs(N, start, count, buffers);                                                                            \
  }                                                                                                              \
  void STDMETHODCALLTYPE S##GetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView** views)          \
      override {                                                                                                 \
    copyOut(state_->stages[N].srvs, start, count, views);                                                       \
  }                                                                                                              \
  void STDMETHODCALLTYPE S##GetShader(T** shader, ID3D11ClassInstance**, UINT* instances) override {            \
    if (instances) *instances = 0;                                                                               \
    if (shader == nullptr) return;                                                                               \
    *shader = static_cast<T*>(state_->stages[N].shader.p);                                                       \
    if (*shader) (*shader)->AddRef();                                                                            \
  }                                                                                                              \
  void STDMETHODCALLTYPE S##GetSamplers(UINT start, UINT count, ID3D11SamplerState** samplers) override {         \
    copyOut(state_->stages[N].samplers, start, count, samplers);                                                 \
  }                                                                                                              \
  void STDMETHODCALLTYPE S##GetConstantBuffers(UINT start, UINT count, ID3D11Buffer** buffers) override {         \
    copyOut(state_->stages[N].cbs, start, count, buffers);                                                       \
  }
  DEFERRED_STAGE_METHODS_(VS, ID3D11VertexShader, 0)
  DEFERRED_STAGE_METHODS_(HS, ID3D11HullShader, 1)
  DEFERRED_STAGE_METHODS_(DS, ID3D11DomainShader, 2)
  DEFERRED_STAGE_METHODS_(GS, ID3D11GeometryShader, 3)
  DEFERRED_STAGE_METHODS_(PS, ID3D11PixelShader, 4)
  DEFERRED_STAGE_METHODS_(CS, ID3D11ComputeShader, 5)
#undef DEFERRED_STAGE_METHODS_

  // Draws and dispatches
  void STDMETHODCALLTYPE DrawIndexed(UINT a, UINT b, INT c) override {
    record([=](ID3D11DeviceContext* x) { x->DrawIndexed(a, b, c); });
  }
  void STDMETHODCALLTYPE Draw(UINT a, UINT b) override {
    record([=](ID3D11DeviceContext* x) { x->Draw(a, b); });
  }
  void STDMETHODCALLTYPE DrawIndexedInstanced(UINT a, UINT b, UINT c, INT d, UINT e) override {
    record([=](ID3D11DeviceContext* x) { x->DrawIndexedInstanced(a, b, c, d, e); });
  }
  void STDMETHODCALLTYPE DrawInstanced(UINT a, UINT b, UINT c, UINT d) override {
    record([=](ID3D11DeviceContext* x) { x->DrawInstanced(a, b, c, d); });
  }
  void STDMETHODCALLTYPE DrawAuto() override {
    record([](ID3D11DeviceContext* x) { x->DrawAuto(); });
  }
  void STDMETHODCALLTYPE DrawIndexedInstancedIndirect(ID3D11Buffer* args, UINT offset) override {
    record([b = Held<ID3D11Buffer>(args), offset](ID3D11DeviceContext* x) {
      x->DrawIndexedInstancedIndirect(b.p, offset);
    });
  }
  void STDMETHODCALLTYPE DrawInstancedIndirect(ID3D11Buffer* args, UINT offset) override {
    record([b = Held<ID3D11Buffer>(args), offset](ID3D11DeviceContext* x) { x->DrawInstancedIndirect(b.p, offset); });
  }
  void STDMETHODCALLTYPE Dispatch(UINT a, UINT b, UINT c) override {
    record([=](ID3D11DeviceContext* x) { x->Dispatch(a, b, c); });
  }
  void STDMETHODCALLTYPE DispatchIndirect(ID3D11Buffer* args, UINT offset) override {
    record([b = Held<ID3D11Buffer>(args), offset](ID3D11DeviceContext* x) { x->DispatchIndirect(b.p, offset); });
  }

  // Map on a deferred context: WRITE_DISCARD of a DYNAMIC resource only (NO_OVERWRITE needs the
  // 11.1 options this device reports FALSE). The bytes go into memory of the context's own, laid
  // out with the resource's pitches; Unmap records a command that maps the resource with
  // WRITE_DISCARD where the list runs and copies them in.
  HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                D3D11_MAPPED_SUBRESOURCE* mapped) override {
    if (mapped) *mapped = D3D11_MAPPED_SUBRESOURCE{};
    ResourceCore* core = resource ? resourceCore(resource) : nullptr;
    if (core == nullptr || mapped == nullptr || core->device != &device()) return E_INVALIDARG;
    if (subresource >= core->subresourceCount() || (flags & ~UINT(D3D11_MAP_FLAG_DO_NOT_WAIT)) != 0) return E_INVALIDARG;
    if (type != D3D11_MAP_WRITE_DISCARD || core->info.usage != D3D11_USAGE_DYNAMIC ||
        !(core->info.cpuAccessFlags & D3D11_CPU_ACCESS_WRITE))
      return E_INVALIDARG;
    for (const PendingMap& m : maps_)
      if (m.core == core && m.subresource == subresource) return E_INVALIDARG;  // already mapped here
    PendingMap m;
    m.core = core;
    m.resource = Held<ID3D11Resource>(resource);
    m.subresource = subresource;
    if (core->info.dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
      m.rowPitch = m.depthPitch = core->info.width;
      m.bytes = std::make_shared<std::vector<std::uint8_t>>(core->info.width);
    } else {
      const format::SubresourceLayout& l = core->layouts[subresource];
      m.rowPitch = l.rowPitch;
      m.depthPitch = UINT(l.depthPitch);
      m.bytes = std::make_shared<std::vector<std::uint8_t>>(std::size_t(l.depthPitch) * l.depth);
    }
    mapped->pData = m.bytes->data();
    mapped->RowPitch = m.rowPitch;
    mapped->DepthPitch = m.depthPitch;
    maps_.push_back(std::move(m));
    return S_OK;
  }
  void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT subresource) override {
    ResourceCore* core = resource ? resourceCore(resource) : nullptr;
    auto it = std::find_if(maps_.begin(), maps_.end(),
                           [&](const PendingMap& m) { return m.core == core && m.subresource == subresource; });
    if (core == nullptr || it == maps_.end()) return;  // not mapped on this context
    PendingMap m = std::move(*it);
    maps_.erase(it);
    record([m = std::move(m)](ID3D11DeviceContext* x) {
      D3D11_MAPPED_SUBRESOURCE target{};
      if (FAILED(x->Map(m.resource.p, m.subresource, D3D11_MAP_WRITE_DISCARD, 0, &target))) return;
      const std::size_t slices = m.depthPitch ? m.bytes->size() / m.depthPitch : 0;
      const std::size_t rows = m.rowPitch ? m.depthPitch / m.rowPitch : 0;
      for (std::size_t z = 0; z < slices; ++z)
        for (std::size_t y = 0; y < rows; ++y)
          std::memcpy(static_cast<std::uint8_t*>(target.pData) + z * target.DepthPitch + y * target.RowPitch,
                      m.bytes->data() + z * m.depthPitch + y * m.rowPitch, m.rowPitch);
      x->Unmap(m.resource.p, m.subresource);
    });
  }

  // Input assembler
  void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* layout) override {
    state_->inputLayout = Held<ID3D11InputLayout>(layout);
    record([l = Held<ID3D11InputLayout>(layout)](ID3D11DeviceContext* x) { x->IASetInputLayout(l.p); });
  }
  void STDMETHODCALLTYPE IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                            const UINT* offsets) override {
    if (!inRange(start, count, kVbSlots)) return;
    std::vector<UINT> s(count), o(count);
    for (UINT i = 0; i < count; ++i) {
      s[i] = strides ? strides[i] : 0;
      o[i] = offsets ? offsets[i] : 0;
      state_->vertexBuffers[start + i] = Held<ID3D11Buffer>(buffers ? buffers[i] : nullptr);
      state_->strides[start + i] = s[i];
      state_->offsets[start + i] = o[i];
    }
    record([start, held = holdAll(buffers, count), s, o](ID3D11DeviceContext* x) {
      const auto raw = rawOf(held);
      x->IASetVertexBuffers(start, UINT(raw.size()), raw.data(), s.data(), o.data());
    });
  }
  void STDMETHODCALLTYPE IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override {
    state_->indexBuffer = Held<ID3D11Buffer>(buffer);
    state_->indexFormat = format;
    state_->indexOffset = offset;
    record([b = Held<ID3D11Buffer>(buffer), format, offset](ID3D11DeviceContext* x) {
      x->IASetIndexBuffer(b.p, format, offset);
    });
  }
  void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override {
    state_->topology = topology;
    record([topology](ID3D11DeviceContext* x) { x->IASetPrimitiveTopology(topology); });
  }
  void STDMETHODCALLTYPE IAGetInputLayout(ID3D11InputLayout** layout) override { copyOut(state_->inputLayout, layout); }
  void STDMETHODCALLTYPE IAGetVertexBuffers(UINT start, UINT count, ID3D11Buffer** buffers, UINT* strides,
                                            UINT* offsets) override {
    copyOut(state_->vertexBuffers, start, count, buffers);
    for (UINT i = 0; i < count; ++i) {
      const std::uint64_t slot = std::uint64_t(start) + i;
      if (strides) strides[i] = slot < kVbSlots ? state_->strides[slot] : 0;
      if (offsets) offsets[i] = slot < kVbSlots ? state_->offsets[slot] : 0;
    }
  }
  void STDMETHODCALLTYPE IAGetIndexBuffer(ID3D11Buffer** buffer, DXGI_FORMAT* format, UINT* offset) override {
    copyOut(state_->indexBuffer, buffer);
    if (format) *format = state_->indexFormat;
    if (offset) *offset = state_->indexOffset;
  }
  void STDMETHODCALLTYPE IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* topology) override {
    if (topology) *topology = state_->topology;
  }

  // Queries: recorded; their data is read on the immediate context only.
  void STDMETHODCALLTYPE Begin(ID3D11Asynchronous* async) override {
    record([q = Held<ID3D11Asynchronous>(async)](ID3D11DeviceContext* x) { x->Begin(q.p); });
  }
  void STDMETHODCALLTYPE End(ID3D11Asynchronous* async) override {
    record([q = Held<ID3D11Asynchronous>(async)](ID3D11DeviceContext* x) { x->End(q.p); });
  }
  HRESULT STDMETHODCALLTYPE GetData(ID3D11Asynchronous*, void*, UINT, UINT) override { return DXGI_ERROR_INVALID_CALL; }
  void STDMETHODCALLTYPE SetPredication(ID3D11Predicate* predicate, BOOL value) override {
    state_->predicate = Held<ID3D11Predicate>(predicate);
    state_->predicateValue = value;
    record([p = Held<ID3D11Predicate>(predicate), value](ID3D11DeviceContext* x) { x->SetPredication(p.p, value); });
  }
  void STDMETHODCALLTYPE GetPredication(ID3D11Predicate** predicate, BOOL* value) override {
    copyOut(state_->predicate, predicate);
    if (value) *value = state_->predicateValue;
  }

  // Output merger
  void STDMETHODCALLTYPE OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                            ID3D11DepthStencilView* depth) override {
    if (count > kRtvSlots) return;
    for (UINT i = 0; i < kRtvSlots; ++i)
      state_->renderTargets[i] = Held<ID3D11RenderTargetView>(views && i < count ? views[i] : nullptr);
    state_->depthStencil = Held<ID3D11DepthStencilView>(depth);
    for (auto& uav : state_->omUavs) uav = Held<ID3D11UnorderedAccessView>();
    record([held = holdAll(views, count), d = Held<ID3D11DepthStencilView>(depth)](ID3D11DeviceContext* x) {
      const auto raw = rawOf(held);
      x->OMSetRenderTargets(UINT(raw.size()), raw.data(), d.p);
    });
  }
  void STDMETHODCALLTYPE OMSetRenderTargetsAndUnorderedAccessViews(UINT rtvCount, ID3D11RenderTargetView* const* rtvs,
                                                                   ID3D11DepthStencilView* depth, UINT uavStart,
                                                                   UINT uavCount,
                                                                   ID3D11UnorderedAccessView* const* uavs,
                                                                   const UINT* initialCounts) override {
    const bool keepTargets = rtvCount == D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL;
    const bool keepUavs = uavCount == D3D11_KEEP_UNORDERED_ACCESS_VIEWS;
    if (!keepTargets) {
      if (rtvCount > kRtvSlots) return;
      for (UINT i = 0; i < kRtvSlots; ++i)
        state_->renderTargets[i] = Held<ID3D11RenderTargetView>(rtvs && i < rtvCount ? rtvs[i] : nullptr);
      state_->depthStencil = Held<ID3D11DepthStencilView>(depth);
    }
    if (!keepUavs) {
      if (!inRange(uavStart, uavCount, kUavSlots)) return;
      for (UINT i = 0; i < kUavSlots; ++i)
        state_->omUavs[i] = Held<ID3D11UnorderedAccessView>(
            uavs && i >= uavStart && i < uavStart + uavCount ? uavs[i - uavStart] : nullptr);
    }
    std::vector<UINT> counts;
    if (initialCounts && !keepUavs) counts.assign(initialCounts, initialCounts + uavCount);
    record([rtvCount, held = keepTargets ? std::vector<Held<ID3D11RenderTargetView>>() : holdAll(rtvs, rtvCount),
            d = Held<ID3D11DepthStencilView>(depth), uavStart, uavCount,
            heldUavs = keepUavs ? std::vector<Held<ID3D11UnorderedAccessView>>() : holdAll(uavs, uavCount),
            counts](ID3D11DeviceContext* x) {
      const auto raw = rawOf(held);
      const auto rawUavs = rawOf(heldUavs);
      x->OMSetRenderTargetsAndUnorderedAccessViews(rtvCount, raw.empty() ? nullptr : raw.data(), d.p, uavStart,
                                                   uavCount, rawUavs.empty() ? nullptr : rawUavs.data(),
                                                   counts.empty() ? nullptr : counts.data());
    });
  }
  void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState* blend, const FLOAT factor[4], UINT mask) override {
    state_->blendState = Held<ID3D11BlendState>(blend);
    const FLOAT f[4] = {factor ? factor[0] : 1.0f, factor ? factor[1] : 1.0f, factor ? factor[2] : 1.0f,
                        factor ? factor[3] : 1.0f};
    std::memcpy(state_->blendFactor, f, sizeof f);
    state_->sampleMask = mask;
    record([b = Held<ID3D11BlendState>(blend), f0 = f[0], f1 = f[1], f2 = f[2], f3 = f[3],
            mask](ID3D11DeviceContext* x) {
      const FLOAT fs[4] = {f0, f1, f2, f3};
      x->OMSetBlendState(b.p, fs, mask);
    });
  }
  void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT ref) override {
    state_->depthStencilState = Held<ID3D11DepthStencilState>(state);
    state_->stencilRef = ref;
    record([s = Held<ID3D11DepthStencilState>(state), ref](ID3D11DeviceContext* x) {
      x->OMSetDepthStencilState(s.p, ref);
    });
  }
  void STDMETHODCALLTYPE OMGetRenderTargets(UINT count, ID3D11RenderTargetView** views,
                                            ID3D11DepthStencilView** depth) override {
    copyOut(state_->renderTargets, 0, count, views);
    copyOut(state_->depthStencil, depth);
  }
  void STDMETHODCALLTYPE OMGetRenderTargetsAndUnorderedAccessViews(UINT rtvCount, ID3D11RenderTargetView** rtvs,
                                                                   ID3D11DepthStencilView** depth, UINT uavStart,
                                                                   UINT uavCount,
                                                                   ID3D11UnorderedAccessView** uavs) override {
    copyOut(state_->renderTargets, 0, rtvCount, rtvs);
    copyOut(state_->depthStencil, depth);
    copyOut(state_->omUavs, uavStart, uavCount, uavs);
  }
  void STDMETHODCALLTYPE OMGetBlendState(ID3D11BlendState** blend, FLOAT factor[4], UINT* mask) override {
    copyOut(state_->blendState, blend);
    if (factor) std::memcpy(factor, state_->blendFactor, sizeof state_->blendFactor);
    if (mask) *mask = state_->sampleMask;
  }
  void STDMETHODCALLTYPE OMGetDepthStencilState(ID3D11DepthStencilState** state, UINT* ref) override {
    copyOut(state_->depthStencilState, state);
    if (ref) *ref = state_->stencilRef;
  }

  // Stream output
  void STDMETHODCALLTYPE SOSetTargets(UINT count, ID3D11Buffer* const* targets, const UINT* offsets) override {
    if (count > kSoSlots) return;
    for (UINT i = 0; i < kSoSlots; ++i) state_->soTargets[i] = Held<ID3D11Buffer>(targets && i < count ? targets[i] : nullptr);
    std::vector<UINT> o(count);
    for (UINT i = 0; i < count; ++i) o[i] = offsets ? offsets[i] : 0;
    record([held = holdAll(targets, count), o](ID3D11DeviceContext* x) {
      const auto raw = rawOf(held);
      x->SOSetTargets(UINT(raw.size()), raw.data(), o.data());
    });
  }
  void STDMETHODCALLTYPE SOGetTargets(UINT count, ID3D11Buffer** targets) override {
    copyOut(state_->soTargets, 0, count, targets);
  }

  // Rasterizer
  void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* state) override {
    state_->rasterizerState = Held<ID3D11RasterizerState>(state);
    record([s = Held<ID3D11RasterizerState>(state)](ID3D11DeviceContext* x) { x->RSSetState(s.p); });
  }
  void STDMETHODCALLTYPE RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override {
    if (count > kViewports || (count != 0 && viewports == nullptr)) return;
    state_->viewportCount = count;
    std::copy(viewports, viewports + count, state_->viewports);
    record([v = std::vector<D3D11_VIEWPORT>(viewports, viewports + count)](ID3D11DeviceContext* x) {
      x->RSSetViewports(UINT(v.size()), v.data());
    });
  }
  void STDMETHODCALLTYPE RSSetScissorRects(UINT count, const D3D11_RECT* rects) override {
    if (count > kViewports || (count != 0 && rects == nullptr)) return;
    state_->scissorCount = count;
    std::copy(rects, rects + count, state_->scissors);
    record([r = std::vector<D3D11_RECT>(rects, rects + count)](ID3D11DeviceContext* x) {
      x->RSSetScissorRects(UINT(r.size()), r.data());
    });
  }
  void STDMETHODCALLTYPE RSGetState(ID3D11RasterizerState** state) override { copyOut(state_->rasterizerState, state); }
  void STDMETHODCALLTYPE RSGetViewports(UINT* count, D3D11_VIEWPORT* viewports) override {
    if (count == nullptr) return;
    if (viewports) std::copy(state_->viewports, state_->viewports + std::min(*count, state_->viewportCount), viewports);
    *count = state_->viewportCount;
  }
  void STDMETHODCALLTYPE RSGetScissorRects(UINT* count, D3D11_RECT* rects) override {
    if (count == nullptr) return;
    if (rects) std::copy(state_->scissors, state_->scissors + std::min(*count, state_->scissorCount), rects);
    *count = state_->scissorCount;
  }

  // Compute UAVs
  void STDMETHODCALLTYPE CSSetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView* const* views,
                                                   const UINT* initialCounts) override {
    if (!inRange(start, count, kUavSlots)) return;
    for (UINT i = 0; i < count; ++i)
      state_->csUavs[start + i] = Held<ID3D11UnorderedAccessView>(views ? views[i] : nullptr);
    std::vector<UINT> counts;
    if (initialCounts) counts.assign(initialCounts, initialCounts + count);
    record([start, held = holdAll(views, count), counts](ID3D11DeviceContext* x) {
      const auto raw = rawOf(held);
      x->CSSetUnorderedAccessViews(start, UINT(raw.size()), raw.data(), counts.empty() ? nullptr : counts.data());
    });
  }
  void STDMETHODCALLTYPE CSGetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView** views) override {
    copyOut(state_->csUavs, start, count, views);
  }

  // Copies and updates
  void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* dst, UINT dstSub, UINT x0, UINT y0, UINT z0,
                                               ID3D11Resource* src, UINT srcSub, const D3D11_BOX* box) override {
    const bool hasBox = box != nullptr;
    const D3D11_BOX b = box ? *box : D3D11_BOX{};
    record([d = Held<ID3D11Resource>(dst), s = Held<ID3D11Resource>(src), dstSub, x0, y0, z0, srcSub, hasBox,
            b](ID3D11DeviceContext* x) { x->CopySubresourceRegion(d.p, dstSub, x0, y0, z0, s.p, srcSub, hasBox ? &b : nullptr); });
  }
  void STDMETHODCALLTYPE CopyResource(ID3D11Resource* dst, ID3D11Resource* src) override {
    record([d = Held<ID3D11Resource>(dst), s = Held<ID3D11Resource>(src)](ID3D11DeviceContext* x) {
      x->CopyResource(d.p, s.p);
    });
  }
  // The source bytes are copied when recorded (the caller's memory may be gone when the list runs).
  void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* dst, UINT dstSub, const D3D11_BOX* box, const void* data,
                                           UINT rowPitch, UINT depthPitch) override {
    ResourceCore* core = dst ? resourceCore(dst) : nullptr;
    if (core == nullptr || data == nullptr || dstSub >= core->subresourceCount()) return;
    // The extent the call reads: the box (or the whole subresource) in element rows and slices.
    std::size_t bytes = 0;
    if (core->info.dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
      bytes = box ? (box->right > box->left ? box->right - box->left : 0) : core->info.width;
    } else {
      const format::SubresourceLayout& l = core->layouts[dstSub];
      const UINT width = box ? (box->right > box->left ? box->right - box->left : 0) : l.width;
      const UINT height = box ? (box->bottom > box->top ? box->bottom - box->top : 0) : l.height;
      const UINT depth = box ? (box->back > box->front ? box->back - box->front : 0) : l.depth;
      const std::size_t rows = format::rowCount(core->info.format, height);
      const std::size_t row = format::rowPitch(core->info.format, width);
      if (width == 0 || height == 0 || depth == 0) return;
      bytes = std::size_t(depth - 1) * depthPitch + (rows - 1) * std::size_t(rowPitch) + row;
    }
    const auto* p = static_cast<const std::uint8_t*>(data);
    const bool hasBox = box != nullptr;
    const D3D11_BOX b = box ? *box : D3D11_BOX{};
    record([d = Held<ID3D11Resource>(dst), dstSub, hasBox, b, copy = std::vector<std::uint8_t>(p, p + bytes), rowPitch,
            depthPitch](ID3D11DeviceContext* x) {
      x->UpdateSubresource(d.p, dstSub, hasBox ? &b : nullptr, copy.data(), rowPitch, depthPitch);
    });
  }
  void STDMETHODCALLTYPE CopyStructureCount(ID3D11Buffer* dst, UINT offset, ID3D11UnorderedAccessView* src) override {
    record([d = Held<ID3D11Buffer>(dst), offset, s = Held<ID3D11UnorderedAccessView>(src)](ID3D11DeviceContext* x) {
      x->CopyStructureCount(d.p, offset, s.p);
    });
  }
  void STDMETHODCALLTYPE ResolveSubresource(ID3D11Resource* dst, UINT dstSub, ID3D11Resource* src, UINT srcSub,
                                            DXGI_FORMAT format) override {
    record([d = Held<ID3D11Resource>(dst), dstSub, s = Held<ID3D11Resource>(src), srcSub, format](ID3D11DeviceContext* x) {
      x->ResolveSubresource(d.p, dstSub, s.p, srcSub, format);
    });
  }

  // Clears
  void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT colour[4]) override {
    if (colour == nullptr) return;
    record([v = Held<ID3D11RenderTargetView>(view), c0 = colour[0], c1 = colour[1], c2 = colour[2],
            c3 = colour[3]](ID3D11DeviceContext* x) {
      const FLOAT c[4] = {c0, c1, c2, c3};
      x->ClearRenderTargetView(v.p, c);
    });
  }
  void STDMETHODCALLTYPE ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView* view, const UINT values[4]) override {
    if (values == nullptr) return;
    record([v = Held<ID3D11UnorderedAccessView>(view), a = values[0], b = values[1], c = values[2],
            d = values[3]](ID3D11DeviceContext* x) {
      const UINT vs[4] = {a, b, c, d};
      x->ClearUnorderedAccessViewUint(v.p, vs);
    });
  }
  void STDMETHODCALLTYPE ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView* view, const FLOAT values[4]) override {
    if (values == nullptr) return;
    record([v = Held<ID3D11UnorderedAccessView>(view), a = values[0], b = values[1], c = values[2],
            d = values[3]](ID3D11DeviceContext* x) {
      const FLOAT vs[4] = {a, b, c, d};
      x->ClearUnorderedAccessViewFloat(v.p, vs);
    });
  }
  void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                               UINT8 stencil) override {
    record([v = Held<ID3D11DepthStencilView>(view), flags, depth, stencil](ID3D11DeviceContext* x) {
      x->ClearDepthStencilView(v.p, flags, depth, stencil);
    });
  }

  // Mips and LOD
  void STDMETHODCALLTYPE GenerateMips(ID3D11ShaderResourceView* view) override {
    record([v = Held<ID3D11ShaderResourceView>(view)](ID3D11DeviceContext* x) { x->GenerateMips(v.p); });
  }
  void STDMETHODCALLTYPE SetResourceMinLOD(ID3D11Resource* resource, FLOAT lod) override {
    record([r = Held<ID3D11Resource>(resource), lod](ID3D11DeviceContext* x) { x->SetResourceMinLOD(r.p, lod); });
  }
  FLOAT STDMETHODCALLTYPE GetResourceMinLOD(ID3D11Resource* resource) override {
    ResourceCore* core = resource ? resourceCore(resource) : nullptr;
    return core ? core->minLod : 0.0f;
  }

  // Command lists: a list recorded elsewhere runs inside this one.
  void STDMETHODCALLTYPE ExecuteCommandList(ID3D11CommandList* list, BOOL restore) override {
    if (commandListCore(list) == nullptr) return;
    record([l = Held<ID3D11CommandList>(list), restore](ID3D11DeviceContext* x) { x->ExecuteCommandList(l.p, restore); });
  }
  HRESULT STDMETHODCALLTYPE FinishCommandList(BOOL restoreDeferredState, ID3D11CommandList** out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (HRESULT hr = device().removedResult(); FAILED(hr)) return hr;
    std::vector<Command> commands = std::move(commands_);
    commands_.clear();
    maps_.clear();  // maps still open are not part of the list
    if (restoreDeferredState) {
      // The next list starts where this context stands: its first command binds that state.
      auto saved = std::make_shared<PipelineState>(*state_);
      commands_.push_back([saved](ID3D11DeviceContext* x) { saved->apply(x); });
    } else {
      state_ = std::make_unique<PipelineState>();
    }
    return createChild<CommandList>(device(), out, std::move(commands));
  }

  void STDMETHODCALLTYPE ClearState() override {
    state_ = std::make_unique<PipelineState>();
    record([](ID3D11DeviceContext* x) { x->ClearState(); });
  }
  void STDMETHODCALLTYPE Flush() override {}  // a deferred context submits nothing
  D3D11_DEVICE_CONTEXT_TYPE STDMETHODCALLTYPE GetType() override { return D3D11_DEVICE_CONTEXT_DEFERRED; }
  UINT STDMETHODCALLTYPE GetContextFlags() override { return 0; }

 private:
  struct PendingMap {
    ResourceCore* core = nullptr;
    Held<ID3D11Resource> resource;
    UINT subresource = 0;
    UINT rowPitch = 0, depthPitch = 0;
    std::shared_ptr<std::vector<std::uint8_t>> bytes;
  };

  void record(Command command) { commands_.push_back(std::move(command)); }

  // A stage's slot range: the copy the Get* calls read, and the command.
  template <class I, std::size_t N>
  void setStageSlots(Held<I> (&slots)[N], UINT stage, UINT start, UINT count, I* const* items,
                     void (*call)(ID3D11DeviceContext*, UINT, UINT, UINT, I* const*)) {
    if (!inRange(start, count, UINT(N))) return;
    for (UINT i = 0; i < count; ++i) slots[start + i] = Held<I>(items ? items[i] : nullptr);
    record([call, stage, start, held = holdAll(items, count)](ID3D11DeviceContext* x) {
      const auto raw = rawOf(held);
      call(x, stage, start, UINT(raw.size()), raw.data());
    });
  }
  void setSrvs(UINT stage, UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
    setStageSlots(state_->stages[stage].srvs, stage, start, count, views, d3d11::setSrvs);
  }
  void setCbs(UINT stage, UINT start, UINT count, ID3D11Buffer* const* buffers) {
    setStageSlots(state_->stages[stage].cbs, stage, start, count, buffers, d3d11::setCbs);
  }
  void setSamplers(UINT stage, UINT start, UINT count, ID3D11SamplerState* const* samplers) {
    setStageSlots(state_->stages[stage].samplers, stage, start, count, samplers, d3d11::setSamplers);
  }

  std::unique_ptr<PipelineState> state_;
  std::vector<Command> commands_;
  std::vector<PendingMap> maps_;
};

}  // namespace

// ---- saving and restoring a context's pipeline ----------------------------------------------------

void PipelineState::capture(ID3D11DeviceContext* c) {
  for (UINT s = 0; s < kStages; ++s) {
    Stage& st = stages[s];
    st.shader = Held<IUnknown>::adopt(getStageShader(c, s));
    captureSlots(st.srvs, [&](ID3D11ShaderResourceView** out) { getSrvs(c, s, out); });
    captureSlots(st.cbs, [&](ID3D11Buffer** out) { getCbs(c, s, out); });
    captureSlots(st.samplers, [&](ID3D11SamplerState** out) { getSamplers(c, s, out); });
  }
  ID3D11InputLayout* layout = nullptr;
  c->IAGetInputLayout(&layout);
  inputLayout = Held<ID3D11InputLayout>::adopt(layout);
  captureSlots(vertexBuffers, [&](ID3D11Buffer** out) { c->IAGetVertexBuffers(0, kVbSlots, out, strides, offsets); });
  ID3D11Buffer* index = nullptr;
  c->IAGetIndexBuffer(&index, &indexFormat, &indexOffset);
  indexBuffer = Held<ID3D11Buffer>::adopt(index);
  c->IAGetPrimitiveTopology(&topology);
  ID3D11RasterizerState* rs = nullptr;
  c->RSGetState(&rs);
  rasterizerState = Held<ID3D11RasterizerState>::adopt(rs);
  viewportCount = kViewports;
  c->RSGetViewports(&viewportCount, viewports);
  scissorCount = kViewports;
  c->RSGetScissorRects(&scissorCount, scissors);
  ID3D11DepthStencilView* dsv = nullptr;
  ID3D11RenderTargetView* rtvs[kRtvSlots] = {};
  ID3D11UnorderedAccessView* uavs[kUavSlots] = {};
  c->OMGetRenderTargetsAndUnorderedAccessViews(kRtvSlots, rtvs, &dsv, 0, kUavSlots, uavs);
  for (UINT i = 0; i < kRtvSlots; ++i) renderTargets[i] = Held<ID3D11RenderTargetView>::adopt(rtvs[i]);
  for (UINT i = 0; i < kUavSlots; ++i) omUavs[i] = Held<ID3D11UnorderedAccessView>::adopt(uavs[i]);
  depthStencil = Held<ID3D11DepthStencilView>::adopt(dsv);
  ID3D11BlendState* blend = nullptr;
  c->OMGetBlendState(&blend, blendFactor, &sampleMask);
  blendState = Held<ID3D11BlendState>::adopt(blend);
  ID3D11DepthStencilState* ds = nullptr;
  c->OMGetDepthStencilState(&ds, &stencilRef);
  depthStencilState = Held<ID3D11DepthStencilState>::adopt(ds);
  captureSlots(csUavs, [&](ID3D11UnorderedAccessView** out) { c->CSGetUnorderedAccessViews(0, kUavSlots, out); });
  captureSlots(soTargets, [&](ID3D11Buffer** out) { c->SOGetTargets(kSoSlots, out); });
  ID3D11Predicate* p = nullptr;
  c->GetPredication(&p, &predicateValue);
  predicate = Held<ID3D11Predicate>::adopt(p);
}

void PipelineState::apply(ID3D11DeviceContext* c) const {
  for (UINT s = 0; s < kStages; ++s) {
    const Stage& st = stages[s];
    setStageShader(c, s, st.shader.p);
    setSrvs(c, s, 0, kSrvSlots, rawSlots(st.srvs).data());
    setCbs(c, s, 0, kCbSlots, rawSlots(st.cbs).data());
    setSamplers(c, s, 0, kSamplerSlots, rawSlots(st.samplers).data());
  }
  c->IASetInputLayout(inputLayout.p);
  c->IASetVertexBuffers(0, kVbSlots, rawSlots(vertexBuffers).data(), strides, offsets);
  c->IASetIndexBuffer(indexBuffer.p, indexFormat, indexOffset);
  c->IASetPrimitiveTopology(topology);
  c->RSSetState(rasterizerState.p);
  c->RSSetViewports(viewportCount, viewports);
  c->RSSetScissorRects(scissorCount, scissors);
  // Render targets and output-merger UAVs share slots: the targets up to the last bound one,
  // the UAVs after them.
  UINT rtvCount = 0;
  for (UINT i = 0; i < kRtvSlots; ++i)
    if (renderTargets[i].p) rtvCount = i + 1;
  const auto rtvs = rawSlots(renderTargets);
  const auto uavs = rawSlots(omUavs);
  const UINT uavStart = std::min(rtvCount, kUavSlots);
  c->OMSetRenderTargetsAndUnorderedAccessViews(rtvCount, rtvs.data(), depthStencil.p, uavStart, kUavSlots - uavStart,
                                               uavs.data() + uavStart, nullptr);
  c->OMSetBlendState(blendState.p, blendFactor, sampleMask);
  c->OMSetDepthStencilState(depthStencilState.p, stencilRef);
  c->CSSetUnorderedAccessViews(0, kUavSlots, rawSlots(csUavs).data(), nullptr);
  const UINT appendOffsets[kSoSlots] = {UINT(-1), UINT(-1), UINT(-1), UINT(-1)};  // continue where they were
  c->SOSetTargets(kSoSlots, rawSlots(soTargets).data(), appendOffsets);
  c->SetPredication(predicate.p, predicateValue);
}

CommandListCore* commandListCore(ID3D11CommandList* list) {
  return coreOf<CommandListCore>(list, ObjectKind::CommandList);
}

HRESULT createDeferredContext(Device& device, ID3D11DeviceContext** out) {
  return createChild<DeferredContext>(device, out);
}

}  // namespace d3d11
