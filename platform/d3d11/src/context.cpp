// ID3D11DeviceContext: bindings, Get*, ClearState, Flush, draws and dispatches.
#include "context.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "control_state.h"
#include "deferred_context.h"
#include "device.h"
#include "query.h"
#include "resource.h"
#include "view.h"

namespace d3d11 {
namespace {

using test::CallKind;

constexpr CallKind kSetShader[test::StageCount] = {CallKind::VSSetShader, CallKind::HSSetShader, CallKind::DSSetShader,
                                                   CallKind::GSSetShader, CallKind::PSSetShader, CallKind::CSSetShader};
constexpr CallKind kSetSrvs[test::StageCount] = {CallKind::VSSetShaderResources, CallKind::HSSetShaderResources,
                                                 CallKind::DSSetShaderResources, CallKind::GSSetShaderResources,
                                                 CallKind::PSSetShaderResources, CallKind::CSSetShaderResources};
constexpr CallKind kSetCbs[test::StageCount] = {CallKind::VSSetConstantBuffers, CallKind::HSSetConstantBuffers,
                                                CallKind::DSSetConstantBuffers, CallKind::GSSetConstantBuffers,
                                                CallKind::PSSetConstantBuffers, CallKind::CSSetConstantBuffers};
constexpr CallKind kSetSamplers[test::StageCount] = {CallKind::VSSetSamplers, CallKind::HSSetSamplers,
                                                     CallKind::DSSetSamplers, CallKind::GSSetSamplers,
                                                     CallKind::PSSetSamplers, CallKind::CSSetSamplers};

// Get* of a slot array: slots [start, start + count) written with one more public reference
// each; slots past the array read back as nullptr.
template <class I, Binding B, std::size_t N>
void copyOutSlots(const Slot<I, B> (&slots)[N], UINT start, UINT count, I** out) {
  if (out == nullptr) return;
  for (UINT i = 0; i < count; ++i) {
    const std::uint64_t slot = std::uint64_t(start) + i;  // wide: a start near 2^32 must not wrap to slot 0
    if (slot < N) slots[slot].copyOut(&out[i]);
    else out[i] = nullptr;
  }
}

bool rangesOverlap(UINT a, UINT aCount, UINT b, UINT bCount) {
  return std::uint64_t(a) < std::uint64_t(b) + bCount && std::uint64_t(b) < std::uint64_t(a) + aCount;
}

// Planes of a depth-stencil resource a view touches; colour resources have one plane, kDepth.
constexpr unsigned kDepthPlane = 1, kStencilPlane = 2, kAllPlanes = kDepthPlane | kStencilPlane;

bool hasStencil(DXGI_FORMAT f) { return f == DXGI_FORMAT_D24_UNORM_S8_UINT || f == DXGI_FORMAT_D32_FLOAT_S8X24_UINT; }

// What a view reads (shader resources) or writes (outputs). A depth-stencil view writes the
// depth plane unless read-only for depth and the stencil plane when its format has one and it
// is not read-only for stencil; a shader resource of a stencil format reads the stencil plane,
// any other one the depth (or colour) plane; render targets and UAVs cover everything.
unsigned planesOf(const ViewCore& v) {
  switch (v.kind) {
    case ViewKind::DepthStencil:
      return ((v.desc.dsv.Flags & D3D11_DSV_READ_ONLY_DEPTH) ? 0u : kDepthPlane) |
             (hasStencil(v.format) && !(v.desc.dsv.Flags & D3D11_DSV_READ_ONLY_STENCIL) ? kStencilPlane : 0u);
    case ViewKind::ShaderResource:
      return v.format == DXGI_FORMAT_X24_TYPELESS_G8_UINT || v.format == DXGI_FORMAT_X32_TYPELESS_G8X24_UINT
                 ? kStencilPlane
                 : kDepthPlane;
    default:
      return kAllPlanes;
  }
}

// Two views touch a common subresource plane. A buffer is one subresource; a 3D texture's
// subresource is a whole mip, whatever W slices a view picks.
bool viewsOverlap(const ViewCore* a, const ViewCore* b) {
  if (a == nullptr || b == nullptr || a->core == nullptr || a->core != b->core) return false;
  const D3D11_RESOURCE_DIMENSION dim = a->core->info.dimension;
  if (dim == D3D11_RESOURCE_DIMENSION_BUFFER) return true;
  if ((planesOf(*a) & planesOf(*b)) == 0) return false;
  if (!rangesOverlap(a->firstMip, a->mipCount, b->firstMip, b->mipCount)) return false;
  if (dim == D3D11_RESOURCE_DIMENSION_TEXTURE3D) return true;
  return rangesOverlap(a->firstSlice, a->sliceCount, b->firstSlice, b->sliceCount);
}

bool isBuffer(const ResourceCore* r) { return r->info.dimension == D3D11_RESOURCE_DIMENSION_BUFFER; }

}  // namespace

// ---- lifetime ----------------------------------------------------------------------------------

ImmediateContext::ImmediateContext(Device& device)
    : device_(&device),
      deviceInterface_(static_cast<ID3D11Device*>(static_cast<ID3D11Device4*>(&device))) {
  // The creation reference becomes the device's internal one; the application's references
  // come from GetImmediateContext.
  internalAddRef();
  publicRelease();
}

ImmediateContext::~ImmediateContext() = default;

ImmediateContext* createImmediateContext(Device& device) { return new (std::nothrow) ImmediateContext(device); }

ULONG STDMETHODCALLTYPE ImmediateContext::AddRef() {
  const ULONG count = publicAddRef();
  if (count == 1) deviceInterface_->AddRef();
  return count;
}

ULONG STDMETHODCALLTYPE ImmediateContext::Release() {
  // The device owns the context internally, so the context outlives this call; the device's
  // last public reference can only go after the context's.
  const ULONG count = publicRelease();
  if (count == 0) deviceInterface_->Release();
  return count;
}

void STDMETHODCALLTYPE ImmediateContext::GetDevice(ID3D11Device** ppDevice) {
  if (ppDevice == nullptr) return;
  deviceInterface_->AddRef();
  *ppDevice = deviceInterface_;
}
HRESULT STDMETHODCALLTYPE ImmediateContext::GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData) {
  return privateData_.get(guid, pDataSize, pData);
}
HRESULT STDMETHODCALLTYPE ImmediateContext::SetPrivateData(REFGUID guid, UINT DataSize, const void* pData) {
  return privateData_.set(guid, DataSize, pData);
}
HRESULT STDMETHODCALLTYPE ImmediateContext::SetPrivateDataInterface(REFGUID guid, const IUnknown* pData) {
  return privateData_.setInterface(guid, pData);
}

UINT ImmediateContext::uavSlotCount() const {
  return device_->state.featureLevel >= D3D_FEATURE_LEVEL_11_1 ? D3D11_1_UAV_SLOT_COUNT : D3D11_PS_CS_UAV_REGISTER_COUNT;
}

HRESULT ImmediateContext::removedResult() const { return device_->removedResult(); }

void ImmediateContext::otherGet() { log_.begin(CallKind::OtherGet); }

// ---- hazards -----------------------------------------------------------------------------------

// Whether an input view would read what an output binding writes. Only a resource that has
// output bindings at all is looked for in the output slots, so the check does not depend on how
// many views are bound.
bool ImmediateContext::boundAsOutput(const ViewCore* in) const {
  if (in == nullptr || in->core == nullptr || in->core->outputBindings == 0) return false;
  const ResourceCore* resource = in->core;
  if (isBuffer(resource)) return true;  // one subresource: any output binding covers it
  for (const auto& rtv : state_.renderTargets)
    if (rtv.resource() == resource && viewsOverlap(in, rtv.view())) return true;
  if (state_.depthStencil.resource() == resource && viewsOverlap(in, state_.depthStencil.view())) return true;
  const UINT uavs = uavSlotCount();
  for (UINT i = 0; i < uavs; ++i) {
    if (state_.omUavs[i].resource() == resource && viewsOverlap(in, state_.omUavs[i].view())) return true;
    if (state_.csUavs[i].resource() == resource && viewsOverlap(in, state_.csUavs[i].view())) return true;
  }
  return false;
}

// Unbinds every input slot of `buffer` (a buffer is one subresource: an output of it covers all
// of its inputs). Stops once the slots its count of input bindings names are all seen.
void ImmediateContext::unbindBufferInputs(const ResourceCore* buffer) {
  if (buffer == nullptr || buffer->inputBindings == 0) return;
  auto unbind = [buffer](auto& slot) {
    if (slot.resource() == buffer) slot.set(nullptr);
    return buffer->inputBindings == 0;
  };
  for (auto& vb : state_.vertexBuffers)
    if (unbind(vb)) return;
  if (unbind(state_.indexBuffer)) return;
  for (auto& stage : state_.stages) {
    for (auto& cb : stage.cbs)
      if (unbind(cb)) return;
    for (UINT i = 0; i < stage.srvHighWater; ++i)
      if (unbind(stage.srvs[i])) return;
  }
}

// Unbinds the inputs an output view writes over. A resource without input bindings costs one
// compare; otherwise only the shader-resource slots of that resource are compared.
void ImmediateContext::unbindInputsOverlapping(const ViewCore* out) {
  if (out == nullptr || out->core == nullptr || out->core->inputBindings == 0) return;
  if (planesOf(*out) == 0) return;  // a depth-stencil view read-only for every plane it has
  const ResourceCore* resource = out->core;
  if (isBuffer(resource)) {
    unbindBufferInputs(resource);
    return;
  }
  std::uint32_t unseen = resource->inputBindings;  // textures bind as inputs through views only
  for (auto& stage : state_.stages)
    for (UINT i = 0; i < stage.srvHighWater && unseen > 0; ++i) {
      auto& slot = stage.srvs[i];
      if (slot.resource() != resource) continue;
      --unseen;
      if (viewsOverlap(out, slot.view())) slot.set(nullptr);
    }
}

// A vertex, index or constant buffer: binds as null while the buffer is bound as an output.
void ImmediateContext::setInputBuffer(InputSlot<ID3D11Buffer>& slot, ID3D11Buffer* buffer) {
  if (buffer == slot.get()) return;
  ObjectBase* object = objectOf(buffer, ObjectKind::Resource);
  if (object && boundResource(object)->outputBindings > 0) object = nullptr;
  slot.set(object ? buffer : nullptr, object);
}

// ---- shader stages -----------------------------------------------------------------------------

void ImmediateContext::setShader(int stage, CallKind kind, IUnknown* shader, ID3D11ClassInstance* const* instances,
                                 UINT count) {
  test::CallRecord* r = log_.begin(kind);
  CallLog::object(r, shader);
  CallLog::objects(r, instances, instances ? count : 0);
  CallLog::value(r, std::uint64_t(count));
  state_.stages[stage].shader.set(shader);
}

void ImmediateContext::getShader(int stage, IUnknown** out, ID3D11ClassInstance** instances, UINT* count) {
  state_.stages[stage].shader.copyOut(out);
  if (count) *count = 0;  // class instances are never bound
  (void)instances;
}

void ImmediateContext::setShaderResources(int stage, CallKind kind, UINT start, UINT count,
                                          ID3D11ShaderResourceView* const* views) {
  test::CallRecord* r = log_.begin(kind);
  CallLog::value(r, std::uint64_t(start));
  CallLog::value(r, std::uint64_t(count));
  CallLog::objects(r, views, count);
  if (start >= D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT || count > D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT - start)
    return;  // out of range: the runtime drops the call
  BoundStage& s = state_.stages[stage];
  for (UINT i = 0; i < count; ++i) {
    ID3D11ShaderResourceView* v = views ? views[i] : nullptr;
    if (usedAfterRelease(v, kind)) v = nullptr;
    auto& slot = s.srvs[start + i];
    if (v == slot.get()) continue;
    ObjectBase* object = objectOf(v, ObjectKind::View);
    // An input whose resource is bound as an output binds as null.
    if (object && boundAsOutput(static_cast<const ViewCore*>(object->corePointer()))) object = nullptr;
    slot.set(object ? v : nullptr, object);
  }
  if (count > 0) s.srvHighWater = std::max(s.srvHighWater, start + count);
}

void ImmediateContext::getShaderResources(int stage, UINT start, UINT count, ID3D11ShaderResourceView** views) {
  otherGet();
  copyOutSlots(state_.stages[stage].srvs, start, count, views);
}

void ImmediateContext::setSamplers(int stage, CallKind kind, UINT start, UINT count, ID3D11SamplerState* const* samplers) {
  test::CallRecord* r = log_.begin(kind);
  CallLog::value(r, std::uint64_t(start));
  CallLog::value(r, std::uint64_t(count));
  CallLog::objects(r, samplers, count);
  if (start >= D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT || count > D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT - start) return;
  for (UINT i = 0; i < count; ++i) state_.stages[stage].samplers[start + i].set(samplers ? samplers[i] : nullptr);
}

void ImmediateContext::getSamplers(int stage, UINT start, UINT count, ID3D11SamplerState** samplers) {
  otherGet();
  copyOutSlots(state_.stages[stage].samplers, start, count, samplers);
}

void ImmediateContext::setConstantBuffers(int stage, CallKind kind, UINT start, UINT count, ID3D11Buffer* const* buffers) {
  test::CallRecord* r = log_.begin(kind);
  CallLog::value(r, std::uint64_t(start));
  CallLog::value(r, std::uint64_t(count));
  CallLog::objects(r, buffers, count);
  if (start >= D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT ||
      count > D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT - start)
    return;
  for (UINT i = 0; i < count; ++i) setInputBuffer(state_.stages[stage].cbs[start + i], buffers ? buffers[i] : nullptr);
}

void ImmediateContext::getConstantBuffers(int stage, UINT start, UINT count, ID3D11Buffer** buffers) {
  otherGet();
  copyOutSlots(state_.stages[stage].cbs, start, count, buffers);
}

#define D3D11_CTX_STAGE_BODIES_(S, T)                                                                             \
  void STDMETHODCALLTYPE ImmediateContext::S##SetShaderResources(UINT StartSlot, UINT NumViews,                  \
                                                                 ID3D11ShaderResourceView* const* ppViews) {     \
    setShaderResources(test::S, kSetSrvs[test::S], StartSlot, NumViews, ppViews);                                \
  }                                                                                                              \
  void STDMETHODCALLTYPE ImmediateContext::S##SetShader(T* pShader, ID3D11ClassInstance* const* ppClassInstances, \
                                                        UINT NumClassInstances) {                                \
    setShader(test::S, kSetShader[test::S], pShader, ppClassInstances, NumClassInstances);                        \
  }                                                                                                              \
  void STDMETHODCALLTYPE ImmediateContext::S##SetSamplers(UINT StartSlot, UINT NumSamplers,                      \
                                                          ID3D11SamplerState* const* ppSamplers) {               \
    setSamplers(test::S, kSetSamplers[test::S], StartSlot, NumSamplers, ppSamplers);                             \
  }                                                                                                              \
  void STDMETHODCALLTYPE ImmediateContext::S##SetConstantBuffers(UINT StartSlot, UINT NumBuffers,                \
                                                                 ID3D11Buffer* const* ppBuffers) {               \
    setConstantBuffers(test::S, kSetCbs[test::S], StartSlot, NumBuffers, ppBuffers);                             \
  }                                                                                                              \
  void STDMETHODCALLTYPE ImmediateContext::S##GetShaderResources(UINT StartSlot, UINT NumViews,                  \
                                                                 ID3D11ShaderResourceView** ppViews) {           \
    getShaderResources(test::S, StartSlot, NumViews, ppViews);                                                   \
  }                                                                                                              \
  void STDMETHODCALLTYPE ImmediateContext::S##GetSamplers(UINT StartSlot, UINT NumSamplers,                      \
                                                          ID3D11SamplerState** ppSamplers) {                     \
    getSamplers(test::S, StartSlot, NumSamplers, ppSamplers);                                                    \
  }                                                                                                              \
  void STDMETHODCALLTYPE ImmediateContext::S##GetConstantBuffers(UINT StartSlot, UINT NumBuffers,                \
                                                                 ID3D11Buffer** ppBuffers) {                     \
    getConstantBuffers(test::S, StartSlot, NumBuffers, ppBuffers);                                               \
  }
D3D11_CTX_STAGE_BODIES_(VS, ID3D11VertexShader)
D3D11_CTX_STAGE_BODIES_(HS, ID3D11HullShader)
D3D11_CTX_STAGE_BODIES_(DS, ID3D11DomainShader)
D3D11_CTX_STAGE_BODIES_(GS, ID3D11GeometryShader)
D3D11_CTX_STAGE_BODIES_(PS, ID3D11PixelShader)
D3D11_CTX_STAGE_BODIES_(CS, ID3D11ComputeShader)
#undef D3D11_CTX_STAGE_BODIES_

// The shader getters: the hull and domain ones are logged by name (the product asks only
// whether one is bound), the others as OtherGet.
#define D3D11_CTX_GET_SHADER_(S, T, KIND)                                                                  \
  void STDMETHODCALLTYPE ImmediateContext::S##GetShader(T** ppShader, ID3D11ClassInstance** ppClassInstances, \
                                                        UINT* pNumClassInstances) {                         \
    log_.begin(KIND);                                                                                      \
    IUnknown* shader = nullptr;                                                                            \
    getShader(test::S, &shader, ppClassInstances, pNumClassInstances);                                     \
    if (ppShader) *ppShader = static_cast<T*>(shader);                                                     \
    else if (shader) shader->Release();                                                                    \
  }
D3D11_CTX_GET_SHADER_(VS, ID3D11VertexShader, CallKind::OtherGet)
D3D11_CTX_GET_SHADER_(HS, ID3D11HullShader, CallKind::HSGetShader)
D3D11_CTX_GET_SHADER_(DS, ID3D11DomainShader, CallKind::DSGetShader)
D3D11_CTX_GET_SHADER_(GS, ID3D11GeometryShader, CallKind::OtherGet)
D3D11_CTX_GET_SHADER_(PS, ID3D11PixelShader, CallKind::OtherGet)
D3D11_CTX_GET_SHADER_(CS, ID3D11ComputeShader, CallKind::OtherGet)
#undef D3D11_CTX_GET_SHADER_

// ---- input assembler ---------------------------------------------------------------------------

void STDMETHODCALLTYPE ImmediateContext::IASetInputLayout(ID3D11InputLayout* pInputLayout) {
  CallLog::object(log_.begin(CallKind::IASetInputLayout), pInputLayout);
  state_.inputLayout.set(pInputLayout);
}

void STDMETHODCALLTYPE ImmediateContext::IASetVertexBuffers(UINT StartSlot, UINT NumBuffers,
                                                            ID3D11Buffer* const* ppVertexBuffers, const UINT* pStrides,
                                                            const UINT* pOffsets) {
  test::CallRecord* r = log_.begin(CallKind::IASetVertexBuffers);
  CallLog::value(r, std::uint64_t(StartSlot));
  CallLog::value(r, std::uint64_t(NumBuffers));
  CallLog::objects(r, ppVertexBuffers, NumBuffers);
  CallLog::values(r, pStrides, NumBuffers);
  CallLog::values(r, pOffsets, NumBuffers);
  if (StartSlot >= D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT ||
      NumBuffers > D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT - StartSlot)
    return;
  for (UINT i = 0; i < NumBuffers; ++i) {
    setInputBuffer(state_.vertexBuffers[StartSlot + i], ppVertexBuffers ? ppVertexBuffers[i] : nullptr);
    state_.strides[StartSlot + i] = pStrides ? pStrides[i] : 0;
    state_.offsets[StartSlot + i] = pOffsets ? pOffsets[i] : 0;
  }
}

void STDMETHODCALLTYPE ImmediateContext::IASetIndexBuffer(ID3D11Buffer* pIndexBuffer, DXGI_FORMAT Format, UINT Offset) {
  test::CallRecord* r = log_.begin(CallKind::IASetIndexBuffer);
  CallLog::object(r, pIndexBuffer);
  CallLog::value(r, std::uint64_t(Format));
  CallLog::value(r, std::uint64_t(Offset));
  setInputBuffer(state_.indexBuffer, pIndexBuffer);
  state_.indexFormat = Format;
  state_.indexOffset = Offset;
}

void STDMETHODCALLTYPE ImmediateContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) {
  CallLog::value(log_.begin(CallKind::IASetPrimitiveTopology), std::uint64_t(Topology));
  state_.topology = Topology;
}

void STDMETHODCALLTYPE ImmediateContext::IAGetInputLayout(ID3D11InputLayout** ppInputLayout) {
  otherGet();
  state_.inputLayout.copyOut(ppInputLayout);
}

void STDMETHODCALLTYPE ImmediateContext::IAGetVertexBuffers(UINT StartSlot, UINT NumBuffers,
                                                            ID3D11Buffer** ppVertexBuffers, UINT* pStrides,
                                                            UINT* pOffsets) {
  otherGet();
  for (UINT i = 0; i < NumBuffers; ++i) {
    const std::uint64_t slot = std::uint64_t(StartSlot) + i;  // wide: a start near 2^32 must not wrap to slot 0
    const bool valid = slot < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT;
    if (ppVertexBuffers) {
      if (valid) state_.vertexBuffers[slot].copyOut(&ppVertexBuffers[i]);
      else ppVertexBuffers[i] = nullptr;
    }
    if (pStrides) pStrides[i] = valid ? state_.strides[slot] : 0;
    if (pOffsets) pOffsets[i] = valid ? state_.offsets[slot] : 0;
  }
}

void STDMETHODCALLTYPE ImmediateContext::IAGetIndexBuffer(ID3D11Buffer** pIndexBuffer, DXGI_FORMAT* Format, UINT* Offset) {
  otherGet();
  state_.indexBuffer.copyOut(pIndexBuffer);
  if (Format) *Format = state_.indexFormat;
  if (Offset) *Offset = state_.indexOffset;
}

void STDMETHODCALLTYPE ImmediateContext::IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* pTopology) {
  otherGet();
  if (pTopology) *pTopology = state_.topology;
}

// ---- rasterizer --------------------------------------------------------------------------------

void STDMETHODCALLTYPE ImmediateContext::RSSetState(ID3D11RasterizerState* pRasterizerState) {
  CallLog::object(log_.begin(CallKind::RSSetState), pRasterizerState);
  state_.rasterizerState.set(pRasterizerState);
}

void STDMETHODCALLTYPE ImmediateContext::RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports) {
  test::CallRecord* r = log_.begin(CallKind::RSSetViewports);
  CallLog::value(r, std::uint64_t(NumViewports));
  if (r && pViewports) {
    for (UINT i = 0; i < NumViewports && i < D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE; ++i) {
      const D3D11_VIEWPORT& v = pViewports[i];
      for (float f : {v.TopLeftX, v.TopLeftY, v.Width, v.Height, v.MinDepth, v.MaxDepth}) CallLog::value(r, f);
    }
  }
  if (NumViewports > D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE || (NumViewports && !pViewports)) return;
  state_.viewportCount = NumViewports;
  for (UINT i = 0; i < D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE; ++i)
    state_.viewports[i] = i < NumViewports ? pViewports[i] : D3D11_VIEWPORT{};
}

void STDMETHODCALLTYPE ImmediateContext::RSSetScissorRects(UINT NumRects, const D3D11_RECT* pRects) {
  test::CallRecord* r = log_.begin(CallKind::RSSetScissorRects);
  CallLog::value(r, std::uint64_t(NumRects));
  if (r && pRects) {
    for (UINT i = 0; i < NumRects && i < D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE; ++i) {
      const D3D11_RECT& rc = pRects[i];
      for (LONG v : {rc.left, rc.top, rc.right, rc.bottom}) CallLog::value(r, std::uint64_t(std::int64_t(v)));
    }
  }
  if (NumRects > D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE || (NumRects && !pRects)) return;
  state_.scissorCount = NumRects;
  for (UINT i = 0; i < D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE; ++i)
    state_.scissors[i] = i < NumRects ? pRects[i] : D3D11_RECT{};
}

void STDMETHODCALLTYPE ImmediateContext::RSGetState(ID3D11RasterizerState** ppRasterizerState) {
  otherGet();
  state_.rasterizerState.copyOut(ppRasterizerState);
}

// In: the array's size; out: the number bound. A null array asks for the number only.
void STDMETHODCALLTYPE ImmediateContext::RSGetViewports(UINT* pNumViewports, D3D11_VIEWPORT* pViewports) {
  otherGet();
  if (pNumViewports == nullptr) return;
  if (pViewports) {
    const UINT n = std::min<UINT>(*pNumViewports, D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE);
    for (UINT i = 0; i < n; ++i) pViewports[i] = i < state_.viewportCount ? state_.viewports[i] : D3D11_VIEWPORT{};
  }
  *pNumViewports = state_.viewportCount;
}

void STDMETHODCALLTYPE ImmediateContext::RSGetScissorRects(UINT* pNumRects, D3D11_RECT* pRects) {
  otherGet();
  if (pNumRects == nullptr) return;
  if (pRects) {
    const UINT n = std::min<UINT>(*pNumRects, D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE);
    for (UINT i = 0; i < n; ++i) pRects[i] = i < state_.scissorCount ? state_.scissors[i] : D3D11_RECT{};
  }
  *pNumRects = state_.scissorCount;
}

// ---- output merger -----------------------------------------------------------------------------

void ImmediateContext::setRenderTargetsAndDepth(CallKind kind, UINT count, ID3D11RenderTargetView* const* views,
                                                ID3D11DepthStencilView* depth) {
  for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
    ID3D11RenderTargetView* view = i < count && views ? views[i] : nullptr;
    state_.renderTargets[i].set(usedAfterRelease(view, kind) ? nullptr : view);
  }
  state_.depthStencil.set(usedAfterRelease(depth, kind) ? nullptr : depth);
  // Outputs win over inputs: what they cover is unbound from the input slots.
  for (const auto& rtv : state_.renderTargets) unbindInputsOverlapping(rtv.view());
  unbindInputsOverlapping(state_.depthStencil.view());
}

void ImmediateContext::setUavs(CallKind kind, OutputSlot<ID3D11UnorderedAccessView>* slots, UINT start, UINT count,
                               ID3D11UnorderedAccessView* const* views, const UINT* initialCounts) {
  for (UINT i = 0; i < count; ++i) {
    auto& slot = slots[start + i];
    ID3D11UnorderedAccessView* view = views ? views[i] : nullptr;
    slot.set(usedAfterRelease(view, kind) ? nullptr : view);
    const ViewCore* core = slot.view();
    if (core == nullptr || core->core == nullptr) continue;
    // An initial count other than -1 resets the hidden counter of append/counter views.
    if (initialCounts && initialCounts[i] != UINT(-1) &&
        (core->flags & (D3D11_BUFFER_UAV_FLAG_APPEND | D3D11_BUFFER_UAV_FLAG_COUNTER)))
      core->core->uavCounter = initialCounts[i];
    unbindInputsOverlapping(core);
  }
}

void STDMETHODCALLTYPE ImmediateContext::OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView* const* ppRenderTargetViews,
                                                            ID3D11DepthStencilView* pDepthStencilView) {
  test::CallRecord* r = log_.begin(CallKind::OMSetRenderTargets);
  CallLog::value(r, std::uint64_t(NumViews));
  CallLog::objects(r, ppRenderTargetViews, std::min<UINT>(NumViews, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT));
  CallLog::object(r, pDepthStencilView);
  if (NumViews > D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT) return;
  setRenderTargetsAndDepth(CallKind::OMSetRenderTargets, NumViews, ppRenderTargetViews, pDepthStencilView);
  // Render targets and pixel-stage UAVs share the output slots: setting the targets unbinds
  // the UAVs.
  for (auto& uav : state_.omUavs) uav.set(nullptr);
}

void STDMETHODCALLTYPE ImmediateContext::OMSetRenderTargetsAndUnorderedAccessViews(
    UINT NumRTVs, ID3D11RenderTargetView* const* ppRenderTargetViews, ID3D11DepthStencilView* pDepthStencilView,
    UINT UAVStartSlot, UINT NumUAVs, ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
    const UINT* pUAVInitialCounts) {
  const bool keepTargets = NumRTVs == D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL;
  const bool keepUavs = NumUAVs == D3D11_KEEP_UNORDERED_ACCESS_VIEWS;
  test::CallRecord* r = log_.begin(CallKind::OMSetRenderTargetsAndUnorderedAccessViews);
  CallLog::value(r, std::uint64_t(NumRTVs));
  if (!keepTargets) CallLog::objects(r, ppRenderTargetViews, std::min<UINT>(NumRTVs, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT));
  CallLog::object(r, pDepthStencilView);
  CallLog::value(r, std::uint64_t(UAVStartSlot));
  CallLog::value(r, std::uint64_t(NumUAVs));
  if (!keepUavs) {
    CallLog::objects(r, ppUnorderedAccessViews, std::min<UINT>(NumUAVs, D3D11_1_UAV_SLOT_COUNT));
    CallLog::values(r, pUAVInitialCounts, pUAVInitialCounts ? std::min<UINT>(NumUAVs, D3D11_1_UAV_SLOT_COUNT) : 0);
  }
  const UINT uavSlots = uavSlotCount();
  if (!keepTargets && NumRTVs > D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT) return;
  if (!keepUavs) {
    if (UAVStartSlot > uavSlots || NumUAVs > uavSlots - UAVStartSlot) return;
    if (!keepTargets && NumUAVs > 0 && UAVStartSlot < NumRTVs) return;  // UAVs start after the targets
  }
  if (!keepTargets)
    setRenderTargetsAndDepth(CallKind::OMSetRenderTargetsAndUnorderedAccessViews, NumRTVs, ppRenderTargetViews,
                             pDepthStencilView);
  if (!keepUavs) {
    for (UINT i = 0; i < D3D11_1_UAV_SLOT_COUNT; ++i)
      if (i < UAVStartSlot || i >= UAVStartSlot + NumUAVs) state_.omUavs[i].set(nullptr);
    setUavs(CallKind::OMSetRenderTargetsAndUnorderedAccessViews, state_.omUavs, UAVStartSlot, NumUAVs,
            ppUnorderedAccessViews, pUAVInitialCounts);
  }
}

void STDMETHODCALLTYPE ImmediateContext::OMSetBlendState(ID3D11BlendState* pBlendState, const FLOAT BlendFactor[4],
                                                         UINT SampleMask) {
  static constexpr FLOAT kOnes[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const FLOAT* factor = BlendFactor ? BlendFactor : kOnes;  // NULL means {1, 1, 1, 1}
  test::CallRecord* r = log_.begin(CallKind::OMSetBlendState);
  CallLog::object(r, pBlendState);
  for (int i = 0; i < 4; ++i) CallLog::value(r, factor[i]);
  CallLog::value(r, std::uint64_t(SampleMask));
  state_.blendState.set(pBlendState);
  std::copy(factor, factor + 4, state_.blendFactor);
  state_.sampleMask = SampleMask;
}

void STDMETHODCALLTYPE ImmediateContext::OMSetDepthStencilState(ID3D11DepthStencilState* pDepthStencilState,
                                                                UINT StencilRef) {
  test::CallRecord* r = log_.begin(CallKind::OMSetDepthStencilState);
  CallLog::object(r, pDepthStencilState);
  CallLog::value(r, std::uint64_t(StencilRef));
  state_.depthStencilState.set(pDepthStencilState);
  state_.stencilRef = StencilRef;
}

void STDMETHODCALLTYPE ImmediateContext::OMGetRenderTargets(UINT NumViews, ID3D11RenderTargetView** ppRenderTargetViews,
                                                            ID3D11DepthStencilView** ppDepthStencilView) {
  CallLog::value(log_.begin(CallKind::OMGetRenderTargets), std::uint64_t(NumViews));
  copyOutSlots(state_.renderTargets, 0, NumViews, ppRenderTargetViews);
  state_.depthStencil.copyOut(ppDepthStencilView);
}

void STDMETHODCALLTYPE ImmediateContext::OMGetRenderTargetsAndUnorderedAccessViews(
    UINT NumRTVs, ID3D11RenderTargetView** ppRenderTargetViews, ID3D11DepthStencilView** ppDepthStencilView,
    UINT UAVStartSlot, UINT NumUAVs, ID3D11UnorderedAccessView** ppUnorderedAccessViews) {
  otherGet();
  copyOutSlots(state_.renderTargets, 0, NumRTVs, ppRenderTargetViews);
  state_.depthStencil.copyOut(ppDepthStencilView);
  copyOutSlots(state_.omUavs, UAVStartSlot, NumUAVs, ppUnorderedAccessViews);
}

void STDMETHODCALLTYPE ImmediateContext::OMGetBlendState(ID3D11BlendState** ppBlendState, FLOAT BlendFactor[4],
                                                         UINT* pSampleMask) {
  otherGet();
  state_.blendState.copyOut(ppBlendState);
  if (BlendFactor) std::copy(state_.blendFactor, state_.blendFactor + 4, BlendFactor);
  if (pSampleMask) *pSampleMask = state_.sampleMask;
}

void STDMETHODCALLTYPE ImmediateContext::OMGetDepthStencilState(ID3D11DepthStencilState** ppDepthStencilState,
                                                                UINT* pStencilRef) {
  otherGet();
  state_.depthStencilState.copyOut(ppDepthStencilState);
  if (pStencilRef) *pStencilRef = state_.stencilRef;
}

// ---- stream output, compute UAVs, predication ---------------------------------------------------

void STDMETHODCALLTYPE ImmediateContext::SOSetTargets(UINT NumBuffers, ID3D11Buffer* const* ppSOTargets,
                                                      const UINT* pOffsets) {
  test::CallRecord* r = log_.begin(CallKind::SOSetTargets);
  CallLog::value(r, std::uint64_t(NumBuffers));
  CallLog::objects(r, ppSOTargets, std::min<UINT>(NumBuffers, D3D11_SO_BUFFER_SLOT_COUNT));
  CallLog::values(r, pOffsets, pOffsets ? std::min<UINT>(NumBuffers, D3D11_SO_BUFFER_SLOT_COUNT) : 0);
  if (NumBuffers > D3D11_SO_BUFFER_SLOT_COUNT) return;
  for (UINT i = 0; i < D3D11_SO_BUFFER_SLOT_COUNT; ++i) {
    ID3D11Buffer* b = i < NumBuffers && ppSOTargets ? ppSOTargets[i] : nullptr;
    state_.soTargets[i].set(b);
    state_.soOffsets[i] = i < NumBuffers && pOffsets ? pOffsets[i] : 0;
    unbindBufferInputs(state_.soTargets[i].resource());
  }
}

void STDMETHODCALLTYPE ImmediateContext::SOGetTargets(UINT NumBuffers, ID3D11Buffer** ppSOTargets) {
  otherGet();
  copyOutSlots(state_.soTargets, 0, NumBuffers, ppSOTargets);
}

void STDMETHODCALLTYPE ImmediateContext::CSSetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs,
                                                                   ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
                                                                   const UINT* pUAVInitialCounts) {
  test::CallRecord* r = log_.begin(CallKind::CSSetUnorderedAccessViews);
  CallLog::value(r, std::uint64_t(StartSlot));
  CallLog::value(r, std::uint64_t(NumUAVs));
  CallLog::objects(r, ppUnorderedAccessViews, std::min<UINT>(NumUAVs, D3D11_1_UAV_SLOT_COUNT));
  CallLog::values(r, pUAVInitialCounts, pUAVInitialCounts ? std::min<UINT>(NumUAVs, D3D11_1_UAV_SLOT_COUNT) : 0);
  const UINT slots = uavSlotCount();
  if (StartSlot >= slots || NumUAVs > slots - StartSlot) return;
  setUavs(CallKind::CSSetUnorderedAccessViews, state_.csUavs, StartSlot, NumUAVs, ppUnorderedAccessViews,
          pUAVInitialCounts);
}

void STDMETHODCALLTYPE ImmediateContext::CSGetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs,
                                                                   ID3D11UnorderedAccessView** ppUnorderedAccessViews) {
  otherGet();
  copyOutSlots(state_.csUavs, StartSlot, NumUAVs, ppUnorderedAccessViews);
}

void STDMETHODCALLTYPE ImmediateContext::SetPredication(ID3D11Predicate* pPredicate, BOOL PredicateValue) {
  test::CallRecord* r = log_.begin(CallKind::SetPredication);
  CallLog::object(r, pPredicate);
  CallLog::value(r, std::uint64_t(PredicateValue));
  state_.predicate.set(pPredicate);
  state_.predicateValue = PredicateValue;
}

void STDMETHODCALLTYPE ImmediateContext::GetPredication(ID3D11Predicate** ppPredicate, BOOL* pPredicateValue) {
  otherGet();
  state_.predicate.copyOut(ppPredicate);
  if (pPredicateValue) *pPredicateValue = state_.predicateValue;
}

// ---- draws and dispatches ----------------------------------------------------------------------

// The arguments of an indirect call, read from its buffer: the buffer must be made with
// D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS and hold `count` UINTs at a 4-byte-aligned offset, else
// the runtime drops the call (false).
bool ImmediateContext::readIndirectArgs(ID3D11Buffer* buffer, UINT offset, unsigned count, UINT* args) const {
  const ResourceCore* core = coreOf<ResourceCore>(buffer, ObjectKind::Resource);
  if (core == nullptr || core->info.dimension != D3D11_RESOURCE_DIMENSION_BUFFER) return false;
  if (!(core->info.miscFlags & D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS) || offset % 4 != 0) return false;
  if (std::uint64_t(offset) + std::uint64_t(count) * 4 > core->bytes.size()) return false;
  std::memcpy(args, core->bytes.data() + offset, std::size_t(count) * 4);
  return true;
}

void ImmediateContext::recordDraw(CallKind kind, const UINT* args, unsigned argCount, ID3D11Buffer* argsBuffer,
                                  UINT argsOffset) {
  const bool indirect = kind == CallKind::DrawInstancedIndirect || kind == CallKind::DrawIndexedInstancedIndirect ||
                        kind == CallKind::DispatchIndirect;
  test::CallRecord* r = log_.begin(kind);
  if (indirect) {
    CallLog::object(r, argsBuffer);
    CallLog::value(r, std::uint64_t(argsOffset));
  } else {
    CallLog::values(r, args, argCount);
  }
  // Indirect calls take their arguments from the buffer (DrawInstancedIndirect 4,
  // DrawIndexedInstancedIndirect 5, DispatchIndirect 3); a call the runtime drops draws nothing
  // and leaves no draw record (the call itself is logged).
  UINT read[5] = {};
  if (indirect) {
    argCount = kind == CallKind::DrawInstancedIndirect ? 4 : kind == CallKind::DrawIndexedInstancedIndirect ? 5 : 3;
    if (!readIndirectArgs(argsBuffer, argsOffset, argCount, read)) return;
    args = read;
  }
  const bool dispatch = kind == CallKind::Dispatch || kind == CallKind::DispatchIndirect;
  if (dispatch) {
    for (unsigned i = 0; i < 3; ++i)
      if (args[i] > D3D11_CS_DISPATCH_MAX_THREAD_GROUPS_PER_DIMENSION) return;  // over the limit: dropped
  } else {
    ++drawsIssued_;
  }
  if (r == nullptr) return;
  test::DrawRecord& d = log_.beginDraw(kind);
  for (unsigned i = 0; i < argCount && i < 5; ++i) d.args[i] = args[i];
  d.argsBuffer = argsBuffer;
  d.argsOffset = argsOffset;
  // Draws with no binding change in between share one snapshot (it is kilobytes).
  if (drawPipeline_ == nullptr || log_.bindingsChanged()) {
    auto pipeline = std::make_shared<test::PipelineSnapshot>();
    snapshot(*pipeline);
    drawPipeline_ = std::move(pipeline);
    log_.bindingsRecorded();
  }
  d.pipeline = drawPipeline_;
}

void STDMETHODCALLTYPE ImmediateContext::Draw(UINT VertexCount, UINT StartVertexLocation) {
  const UINT args[] = {VertexCount, StartVertexLocation};
  recordDraw(CallKind::Draw, args, 2, nullptr, 0);
}
void STDMETHODCALLTYPE ImmediateContext::DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation) {
  const UINT args[] = {IndexCount, StartIndexLocation, UINT(BaseVertexLocation)};
  recordDraw(CallKind::DrawIndexed, args, 3, nullptr, 0);
}
void STDMETHODCALLTYPE ImmediateContext::DrawInstanced(UINT VertexCountPerInstance, UINT InstanceCount,
                                                       UINT StartVertexLocation, UINT StartInstanceLocation) {
  const UINT args[] = {VertexCountPerInstance, InstanceCount, StartVertexLocation, StartInstanceLocation};
  recordDraw(CallKind::DrawInstanced, args, 4, nullptr, 0);
}
void STDMETHODCALLTYPE ImmediateContext::DrawIndexedInstanced(UINT IndexCountPerInstance, UINT InstanceCount,
                                                              UINT StartIndexLocation, INT BaseVertexLocation,
                                                              UINT StartInstanceLocation) {
  const UINT args[] = {IndexCountPerInstance, InstanceCount, StartIndexLocation, UINT(BaseVertexLocation),
                       StartInstanceLocation};
  recordDraw(CallKind::DrawIndexedInstanced, args, 5, nullptr, 0);
}
void STDMETHODCALLTYPE ImmediateContext::DrawAuto() { recordDraw(CallKind::DrawAuto, nullptr, 0, nullptr, 0); }
void STDMETHODCALLTYPE ImmediateContext::DrawInstancedIndirect(ID3D11Buffer* pBufferForArgs, UINT AlignedByteOffsetForArgs) {
  recordDraw(CallKind::DrawInstancedIndirect, nullptr, 0, pBufferForArgs, AlignedByteOffsetForArgs);
}
void STDMETHODCALLTYPE ImmediateContext::DrawIndexedInstancedIndirect(ID3D11Buffer* pBufferForArgs,
                                                                      UINT AlignedByteOffsetForArgs) {
  recordDraw(CallKind::DrawIndexedInstancedIndirect, nullptr, 0, pBufferForArgs, AlignedByteOffsetForArgs);
}
void STDMETHODCALLTYPE ImmediateContext::Dispatch(UINT ThreadGroupCountX, UINT ThreadGroupCountY, UINT ThreadGroupCountZ) {
  const UINT args[] = {ThreadGroupCountX, ThreadGroupCountY, ThreadGroupCountZ};
  recordDraw(CallKind::Dispatch, args, 3, nullptr, 0);
}
void STDMETHODCALLTYPE ImmediateContext::DispatchIndirect(ID3D11Buffer* pBufferForArgs, UINT AlignedByteOffsetForArgs) {
  recordDraw(CallKind::DispatchIndirect, nullptr, 0, pBufferForArgs, AlignedByteOffsetForArgs);
}

void ImmediateContext::snapshot(test::PipelineSnapshot& p) const {
  for (int s = 0; s < test::StageCount; ++s) {
    const BoundStage& in = state_.stages[s];
    test::StageSnapshot& out = p.stages[s];
    out.shader = in.shader.get();
    for (UINT i = 0; i < D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT; ++i) out.shaderResources[i] = in.srvs[i].get();
    for (UINT i = 0; i < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT; ++i) out.constantBuffers[i] = in.cbs[i].get();
    for (UINT i = 0; i < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT; ++i) out.samplers[i] = in.samplers[i].get();
  }
  p.inputLayout = state_.inputLayout.get();
  for (UINT i = 0; i < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++i) {
    p.vertexBuffers[i] = state_.vertexBuffers[i].get();
    p.strides[i] = state_.strides[i];
    p.offsets[i] = state_.offsets[i];
  }
  p.indexBuffer = state_.indexBuffer.get();
  p.indexFormat = state_.indexFormat;
  p.indexOffset = state_.indexOffset;
  p.topology = state_.topology;
  p.rasterizerState = state_.rasterizerState.get();
  p.viewportCount = state_.viewportCount;
  std::copy(std::begin(state_.viewports), std::end(state_.viewports), p.viewports);
  p.scissorCount = state_.scissorCount;
  std::copy(std::begin(state_.scissors), std::end(state_.scissors), p.scissors);
  for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) p.renderTargets[i] = state_.renderTargets[i].get();
  p.depthStencil = state_.depthStencil.get();
  for (UINT i = 0; i < D3D11_1_UAV_SLOT_COUNT; ++i) {
    p.unorderedAccessViews[i] = state_.omUavs[i].get();
    p.computeUnorderedAccessViews[i] = state_.csUavs[i].get();
  }
  p.blendState = state_.blendState.get();
  std::copy(state_.blendFactor, state_.blendFactor + 4, p.blendFactor);
  p.sampleMask = state_.sampleMask;
  p.depthStencilState = state_.depthStencilState.get();
  p.stencilRef = state_.stencilRef;
  for (UINT i = 0; i < D3D11_SO_BUFFER_SLOT_COUNT; ++i) p.streamOutTargets[i] = state_.soTargets[i].get();
}

// ---- state, flush, misc ------------------------------------------------------------------------

void ImmediateContext::clearState() {
  // Assigning a fresh state releases every internal reference (bound objects may die here).
  static_assert(sizeof(BoundState) < 64 * 1024, "BoundState is reset through a temporary");
  state_ = BoundState{};
  log_.noteBindingsChanged();
}

void STDMETHODCALLTYPE ImmediateContext::ClearState() {
  log_.begin(CallKind::ClearState);
  clearState();
}

void STDMETHODCALLTYPE ImmediateContext::Flush() {
  log_.begin(CallKind::Flush);
  ++flushes_;
  queriesFlushed();  // submitted work lets pending queries complete
}

void STDMETHODCALLTYPE ImmediateContext::ExecuteCommandList(ID3D11CommandList* pCommandList, BOOL RestoreContextState) {
  test::CallRecord* r = log_.begin(CallKind::ExecuteCommandList);
  CallLog::object(r, pCommandList);
  CallLog::value(r, std::uint64_t(RestoreContextState));
  const CommandListCore* list = commandListCore(pCommandList);
  if (list == nullptr || list->device != device_) return;
  // A list runs from the default state; after it the state is cleared, or what was bound before
  // comes back.
  std::unique_ptr<PipelineState> saved;
  if (RestoreContextState) {
    saved = std::make_unique<PipelineState>();
    saved->capture(this);
  }
  clearState();
  for (const Command& command : list->commands) command(this);
  clearState();
  if (saved) saved->apply(this);
}

HRESULT STDMETHODCALLTYPE ImmediateContext::FinishCommandList(BOOL, ID3D11CommandList** ppCommandList) {
  otherGet();
  if (ppCommandList) *ppCommandList = nullptr;
  return DXGI_ERROR_INVALID_CALL;  // only deferred contexts record command lists
}

D3D11_DEVICE_CONTEXT_TYPE STDMETHODCALLTYPE ImmediateContext::GetType() { return D3D11_DEVICE_CONTEXT_IMMEDIATE; }
UINT STDMETHODCALLTYPE ImmediateContext::GetContextFlags() { return 0; }

}  // namespace d3d11
