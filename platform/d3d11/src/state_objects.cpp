// Blend, depth-stencil, rasterizer and sampler states: the runtime's description checks, its
// normalisation (ignored fields take their defaults, GetDesc returns the result) and its
// de-duplication (a description equal after normalisation returns the live object with one more
// public reference).
#include "state_objects.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "device.h"
#include "validate.h"

namespace d3d11 {
namespace {

// The shared part of every state object: its stored (normalised) description, its cache key,
// leaving the cache and the registry together.
template <class I, class Desc, class... Also>
class StateBase : public DeviceChild<I, Also..., ID3D11DeviceChild>, public StateObjectBase {
 public:
  StateBase(Device& device, const Desc& desc, const char* name)
      : DeviceChild<I, Also..., ID3D11DeviceChild>(device), desc_(desc), name_(name) {
    this->setCore(ObjectKind::State, static_cast<StateObjectBase*>(this));
  }
  const char* typeName() const override { return name_; }

 protected:
  // Leaves the cache and the registry in one step, so no create can find a dying object.
  void destroy() override {
    Device& d = this->device();
    {
      std::lock_guard<std::mutex> lock(d.state.mutex);
      auto it = d.state.stateCache.find(key);
      if (it != d.state.stateCache.end() && it->second == this) d.state.stateCache.erase(it);
      d.state.live.erase(this);
    }
    delete this;
  }

  Desc desc_;

 private:
  const char* name_;
};

template <class I, class Desc>
class StateImpl final : public StateBase<I, Desc> {
 public:
  using StateBase<I, Desc>::StateBase;
  void STDMETHODCALLTYPE GetDesc(Desc* pDesc) override {
    if (pDesc) *pDesc = this->desc_;
  }
};

using BlendState = StateImpl<ID3D11BlendState, D3D11_BLEND_DESC>;
using DepthStencilState = StateImpl<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>;
using SamplerState = StateImpl<ID3D11SamplerState, D3D11_SAMPLER_DESC>;

// Rasterizer states are ID3D11RasterizerState1 objects (an 11.1 device makes them all so): the
// stored description is the 11.1 one, GetDesc answers its 11.0 fields.
static_assert(offsetof(D3D11_RASTERIZER_DESC1, AntialiasedLineEnable) == offsetof(D3D11_RASTERIZER_DESC, AntialiasedLineEnable) &&
              offsetof(D3D11_RASTERIZER_DESC1, ForcedSampleCount) == sizeof(D3D11_RASTERIZER_DESC));
class RasterizerState final : public StateBase<ID3D11RasterizerState1, D3D11_RASTERIZER_DESC1, ID3D11RasterizerState> {
 public:
  using StateBase::StateBase;
  void STDMETHODCALLTYPE GetDesc(D3D11_RASTERIZER_DESC* pDesc) override {
    if (pDesc == nullptr) return;
    std::memcpy(pDesc, &desc_, sizeof *pDesc);  // the 11.0 fields lead the 11.1 description
  }
  void STDMETHODCALLTYPE GetDesc1(D3D11_RASTERIZER_DESC1* pDesc) override {
    if (pDesc) *pDesc = desc_;
  }
};

// Builds a cache key from fields.
class Key {
 public:
  explicit Key(char tag) { bytes_.push_back(tag); }
  // Copies the field's bytes (never loads it: ignored fields may hold any value).
  template <class T>
  Key& add(const T& field) {
    bytes_.append(reinterpret_cast<const char*>(&field), sizeof(T));
    return *this;
  }
  std::string str() && { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// ---- normalisation ------------------------------------------------------------------------------
// The description is stored, keyed and returned by GetDesc as the runtime normalises it: what
// it ignores takes its default, so descriptions that differ only there share one object.
//   blend: without independent blending targets 1-7 are copies of target 0; a target that
//          does not blend has the default factors and operations;
//   depth-stencil: depth settings with depth off, stencil settings with stencil off;
//   sampler: the anisotropy of a filter that is not anisotropic (0), the comparison of a
//          filter that does not compare (NEVER), and a border colour no address mode uses (0).

bool isComparisonFilter(UINT f) {
  return ((f >> D3D11_FILTER_REDUCTION_TYPE_SHIFT) & D3D11_FILTER_REDUCTION_TYPE_MASK) ==
         D3D11_FILTER_REDUCTION_TYPE_COMPARISON;
}

D3D11_BLEND_DESC normalised(const D3D11_BLEND_DESC& given) {
  D3D11_BLEND_DESC d = given;
  if (!d.IndependentBlendEnable)
    for (int i = 1; i < 8; ++i) d.RenderTarget[i] = d.RenderTarget[0];
  for (auto& rt : d.RenderTarget) {
    if (rt.BlendEnable) continue;
    rt.SrcBlend = rt.SrcBlendAlpha = D3D11_BLEND_ONE;
    rt.DestBlend = rt.DestBlendAlpha = D3D11_BLEND_ZERO;
    rt.BlendOp = rt.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  }
  return d;
}

D3D11_DEPTH_STENCIL_DESC normalised(const D3D11_DEPTH_STENCIL_DESC& given) {
  D3D11_DEPTH_STENCIL_DESC d = given;
  if (!d.DepthEnable) {
    d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    d.DepthFunc = D3D11_COMPARISON_LESS;
  }
  if (!d.StencilEnable) {
    d.StencilReadMask = D3D11_DEFAULT_STENCIL_READ_MASK;
    d.StencilWriteMask = D3D11_DEFAULT_STENCIL_WRITE_MASK;
    d.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
    d.BackFace = d.FrontFace;
  }
  return d;
}

D3D11_RASTERIZER_DESC1 normalised(const D3D11_RASTERIZER_DESC1& given) { return given; }

D3D11_SAMPLER_DESC normalised(const D3D11_SAMPLER_DESC& given) {
  D3D11_SAMPLER_DESC d = given;
  const UINT filter = enumValue(d.Filter);
  if (!(filter & D3D11_ANISOTROPIC_FILTERING_BIT)) d.MaxAnisotropy = 0;
  if (!isComparisonFilter(filter)) d.ComparisonFunc = D3D11_COMPARISON_NEVER;
  const bool border = enumValue(d.AddressU) == D3D11_TEXTURE_ADDRESS_BORDER ||
                      enumValue(d.AddressV) == D3D11_TEXTURE_ADDRESS_BORDER ||
                      enumValue(d.AddressW) == D3D11_TEXTURE_ADDRESS_BORDER;
  if (!border)
    for (FLOAT& c : d.BorderColor) c = 0.0f;
  return d;
}

// ---- keys ------------------------------------------------------------------------------------------
// Of normalised descriptions, field by field (padding never distinguishes two descriptions;
// BOOLs count as true or false).

std::string blendKey(const D3D11_BLEND_DESC& d) {
  Key k('B');
  k.add(d.AlphaToCoverageEnable ? TRUE : FALSE).add(d.IndependentBlendEnable ? TRUE : FALSE);
  for (const auto& rt : d.RenderTarget)
    k.add(rt.BlendEnable ? TRUE : FALSE).add(rt.RenderTargetWriteMask).add(rt.SrcBlend).add(rt.DestBlend)
        .add(rt.BlendOp).add(rt.SrcBlendAlpha).add(rt.DestBlendAlpha).add(rt.BlendOpAlpha);
  return std::move(k).str();
}

void addStencilOp(Key& k, const D3D11_DEPTH_STENCILOP_DESC& op) {
  k.add(op.StencilFailOp).add(op.StencilDepthFailOp).add(op.StencilPassOp).add(op.StencilFunc);
}

std::string depthStencilKey(const D3D11_DEPTH_STENCIL_DESC& d) {
  Key k('D');
  k.add(d.DepthEnable ? TRUE : FALSE).add(d.DepthWriteMask).add(d.DepthFunc).add(d.StencilEnable ? TRUE : FALSE)
      .add(d.StencilReadMask).add(d.StencilWriteMask);
  addStencilOp(k, d.FrontFace);
  addStencilOp(k, d.BackFace);
  return std::move(k).str();
}

std::string rasterizerKey(const D3D11_RASTERIZER_DESC1& d) {
  Key k('R');
  k.add(d.FillMode).add(d.CullMode).add(d.FrontCounterClockwise ? TRUE : FALSE).add(d.DepthBias).add(d.DepthBiasClamp)
      .add(d.SlopeScaledDepthBias).add(d.DepthClipEnable ? TRUE : FALSE).add(d.ScissorEnable ? TRUE : FALSE)
      .add(d.MultisampleEnable ? TRUE : FALSE).add(d.AntialiasedLineEnable ? TRUE : FALSE).add(d.ForcedSampleCount);
  return std::move(k).str();
}

std::string samplerKey(const D3D11_SAMPLER_DESC& d) {
  Key k('S');
  k.add(d.Filter).add(d.AddressU).add(d.AddressV).add(d.AddressW).add(d.MipLODBias).add(d.MaxAnisotropy)
      .add(d.ComparisonFunc);
  for (FLOAT c : d.BorderColor) k.add(c);
  k.add(d.MinLOD).add(d.MaxLOD);
  return std::move(k).str();
}

// ---- checks ------------------------------------------------------------------------------------------

bool validBlend(UINT b) { return (b >= D3D11_BLEND_ZERO && b <= D3D11_BLEND_SRC_ALPHA_SAT) || (b >= D3D11_BLEND_BLEND_FACTOR && b <= D3D11_BLEND_INV_SRC1_ALPHA); }
bool colourBlend(UINT b) {
  return b == D3D11_BLEND_SRC_COLOR || b == D3D11_BLEND_INV_SRC_COLOR || b == D3D11_BLEND_DEST_COLOR ||
         b == D3D11_BLEND_INV_DEST_COLOR || b == D3D11_BLEND_SRC1_COLOR || b == D3D11_BLEND_INV_SRC1_COLOR;
}
bool validBlendOp(UINT op) { return op >= D3D11_BLEND_OP_ADD && op <= D3D11_BLEND_OP_MAX; }
bool validComparison(UINT f) { return f >= D3D11_COMPARISON_NEVER && f <= D3D11_COMPARISON_ALWAYS; }
bool validStencilOp(UINT op) { return op >= D3D11_STENCIL_OP_KEEP && op <= D3D11_STENCIL_OP_DECR; }
bool validAddress(UINT m) {
  return m >= D3D11_TEXTURE_ADDRESS_WRAP && m <= D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
}

HRESULT checkBlend(const D3D11_BLEND_DESC& d) {
  const int used = d.IndependentBlendEnable ? 8 : 1;  // without independent blending only target 0 counts
  for (int i = 0; i < used; ++i) {
    const auto& rt = d.RenderTarget[i];
    if (rt.RenderTargetWriteMask > D3D11_COLOR_WRITE_ENABLE_ALL) return E_INVALIDARG;
    if (!rt.BlendEnable) continue;
    if (!validBlend(enumValue(rt.SrcBlend)) || !validBlend(enumValue(rt.DestBlend)) ||
        !validBlend(enumValue(rt.SrcBlendAlpha)) || !validBlend(enumValue(rt.DestBlendAlpha)))
      return E_INVALIDARG;
    // The alpha factors take alpha values only.
    if (colourBlend(enumValue(rt.SrcBlendAlpha)) || colourBlend(enumValue(rt.DestBlendAlpha))) return E_INVALIDARG;
    if (!validBlendOp(enumValue(rt.BlendOp)) || !validBlendOp(enumValue(rt.BlendOpAlpha))) return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT checkDepthStencil(const D3D11_DEPTH_STENCIL_DESC& d) {
  // Disabled depth or stencil settings are not looked at.
  if (d.DepthEnable) {
    if (enumValue(d.DepthWriteMask) > D3D11_DEPTH_WRITE_MASK_ALL) return E_INVALIDARG;
    if (!validComparison(enumValue(d.DepthFunc))) return E_INVALIDARG;
  }
  if (!d.StencilEnable) return S_OK;
  for (const auto* op : {&d.FrontFace, &d.BackFace}) {
    if (!validStencilOp(enumValue(op->StencilFailOp)) || !validStencilOp(enumValue(op->StencilDepthFailOp)) ||
        !validStencilOp(enumValue(op->StencilPassOp)) || !validComparison(enumValue(op->StencilFunc)))
      return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT checkRasterizer(const D3D11_RASTERIZER_DESC1& d) {
  const UINT fill = enumValue(d.FillMode), cull = enumValue(d.CullMode);
  if (fill != D3D11_FILL_WIREFRAME && fill != D3D11_FILL_SOLID) return E_INVALIDARG;
  if (cull < D3D11_CULL_NONE || cull > D3D11_CULL_BACK) return E_INVALIDARG;
  // A forced sample count is 0 (not forced), 1, 2, 4, 8 or 16.
  const UINT n = d.ForcedSampleCount;
  if (n != 0 && n != 1 && n != 2 && n != 4 && n != 8 && n != 16) return E_INVALIDARG;
  return S_OK;
}

bool validFilter(UINT v) {
  if (v & ~0x1d5u) return false;
  if (v & D3D11_ANISOTROPIC_FILTERING_BIT) return (v & 0x15u) == 0x15u;  // anisotropic: all linear bits set
  return true;
}
HRESULT checkSampler(const D3D11_SAMPLER_DESC& d) {
  const UINT filter = enumValue(d.Filter);
  if (!validFilter(filter)) return E_INVALIDARG;
  if (!validAddress(enumValue(d.AddressU)) || !validAddress(enumValue(d.AddressV)) ||
      !validAddress(enumValue(d.AddressW)))
    return E_INVALIDARG;
  if (d.MaxAnisotropy > D3D11_MAX_MAXANISOTROPY) return E_INVALIDARG;
  if (isComparisonFilter(filter) && !validComparison(enumValue(d.ComparisonFunc))) return E_INVALIDARG;
  if (std::isnan(d.MipLODBias) || std::isnan(d.MinLOD) || std::isnan(d.MaxLOD)) return E_INVALIDARG;
  if (d.MaxLOD < d.MinLOD) return E_INVALIDARG;  // an empty level range
  if (d.MipLODBias < D3D11_MIP_LOD_BIAS_MIN || d.MipLODBias > D3D11_MIP_LOD_BIAS_MAX) return E_INVALIDARG;
  for (FLOAT c : d.BorderColor)
    if (std::isnan(c)) return E_INVALIDARG;
  return S_OK;
}

// The common create: scripted failure and removal, description check, cache lookup, new object.
template <class Impl, class I, class Desc>
HRESULT createState(Device& device, test::CallKind kind, const Desc* desc, I** out, HRESULT (*check)(const Desc&),
                    std::string (*keyOf)(const Desc&), const char* name) {
  if (out) *out = nullptr;
  if (HRESULT hr = beginCreate(device, kind); FAILED(hr)) return hr;
  if (desc == nullptr) return E_INVALIDARG;
  if (HRESULT hr = check(*desc); FAILED(hr)) return hr;
  if (out == nullptr) return S_FALSE;
  const Desc stored = normalised(*desc);
  std::string key = keyOf(stored);
  std::lock_guard<std::mutex> lock(device.state.mutex);
  auto it = device.state.stateCache.find(key);
  if (it != device.state.stateCache.end()) {
    auto* existing = dynamic_cast<Impl*>(it->second);
    // Identical descriptions share one object, unless it is already on its way out.
    if (existing && existing->tryAddRef()) {
      *out = existing;
      return S_OK;
    }
  }
  Impl* state = nullptr;
  try {
    state = new Impl(device, stored, name);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  state->key = std::move(key);
  device.state.stateCache[state->key] = state;
  device.state.live.insert(state);
  *out = state;
  return S_OK;
}

}  // namespace

ObjectBase* stateObject(IUnknown* state) { return objectOf(state, ObjectKind::State); }

HRESULT STDMETHODCALLTYPE Device::CreateBlendState(const D3D11_BLEND_DESC* pBlendStateDesc,
                                                   ID3D11BlendState** ppBlendState) {
  return createState<BlendState>(*this, test::CallKind::CreateBlendState, pBlendStateDesc, ppBlendState, checkBlend,
                                 blendKey, "ID3D11BlendState");
}

HRESULT STDMETHODCALLTYPE Device::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* pDepthStencilDesc,
                                                          ID3D11DepthStencilState** ppDepthStencilState) {
  return createState<DepthStencilState>(*this, test::CallKind::CreateDepthStencilState, pDepthStencilDesc,
                                        ppDepthStencilState, checkDepthStencil, depthStencilKey,
                                        "ID3D11DepthStencilState");
}

HRESULT STDMETHODCALLTYPE Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC* pRasterizerDesc,
                                                        ID3D11RasterizerState** ppRasterizerState) {
  if (ppRasterizerState) *ppRasterizerState = nullptr;
  // The 11.1 description with no forced sample count; the fields are copied as bytes (an
  // enumeration field may hold any value, which the check refuses).
  D3D11_RASTERIZER_DESC1 desc1{};
  if (pRasterizerDesc) std::memcpy(&desc1, pRasterizerDesc, sizeof *pRasterizerDesc);
  ID3D11RasterizerState1* state = nullptr;
  const HRESULT hr = createState<RasterizerState>(*this, test::CallKind::CreateRasterizerState,
                                                  pRasterizerDesc ? &desc1 : nullptr,
                                                  ppRasterizerState ? &state : nullptr, checkRasterizer,
                                                  rasterizerKey, "ID3D11RasterizerState");
  if (ppRasterizerState) *ppRasterizerState = state;
  return hr;
}

HRESULT STDMETHODCALLTYPE Device::CreateRasterizerState1(const D3D11_RASTERIZER_DESC1* pRasterizerDesc,
                                                         ID3D11RasterizerState1** ppRasterizerState) {
  return createState<RasterizerState>(*this, test::CallKind::CreateRasterizerState, pRasterizerDesc,
                                      ppRasterizerState, checkRasterizer, rasterizerKey, "ID3D11RasterizerState");
}

HRESULT STDMETHODCALLTYPE Device::CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc,
                                                     ID3D11SamplerState** ppSamplerState) {
  return createState<SamplerState>(*this, test::CallKind::CreateSamplerState, pSamplerDesc, ppSamplerState,
                                   checkSampler, samplerKey, "ID3D11SamplerState");
}

}  // namespace d3d11
