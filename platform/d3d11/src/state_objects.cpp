// Blend, depth-stencil, rasterizer and sampler states: the runtime's description checks and
// its de-duplication (an identical description returns the live object with one more public
// reference). Keys are built field by field so padding never distinguishes two descriptions.
#include "state_objects.h"

#include <cmath>
#include <cstring>
#include <new>

#include "device.h"
#include "validate.h"

namespace d3d11 {
namespace {

template <class I, class Desc>
class StateImpl : public DeviceChild<I, ID3D11DeviceChild>, public StateObjectBase {
 public:
  StateImpl(Device& device, const Desc& desc, const char* name)
      : DeviceChild<I, ID3D11DeviceChild>(device), desc_(desc), name_(name) {}
  const char* typeName() const override { return name_; }
  void STDMETHODCALLTYPE GetDesc(Desc* pDesc) override {
    if (pDesc) *pDesc = desc_;
  }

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

 private:
  Desc desc_;
  const char* name_;
};

using BlendState = StateImpl<ID3D11BlendState, D3D11_BLEND_DESC>;
using DepthStencilState = StateImpl<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>;
using RasterizerState = StateImpl<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>;
using SamplerState = StateImpl<ID3D11SamplerState, D3D11_SAMPLER_DESC>;

// ---- keys ------------------------------------------------------------------------------------------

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

// Keys leave out what the runtime ignores, so descriptions differing only there share one
// object: targets 1-7 without independent blending, factors of targets that do not blend, depth
// settings with depth off, stencil settings with stencil off, the anisotropy of a filter that
// is not anisotropic, the comparison of a filter that does not compare, and a border colour no
// address mode uses.
std::string blendKey(const D3D11_BLEND_DESC& d) {
  Key k('B');
  const BOOL independent = d.IndependentBlendEnable ? TRUE : FALSE;
  k.add(d.AlphaToCoverageEnable ? TRUE : FALSE).add(independent);
  const UINT zero = 0;
  for (int i = 0; i < 8; ++i) {
    const auto& rt = d.RenderTarget[independent ? i : 0];
    const BOOL blend = rt.BlendEnable ? TRUE : FALSE;
    k.add(blend).add(rt.RenderTargetWriteMask);
    if (blend)
      k.add(rt.SrcBlend).add(rt.DestBlend).add(rt.BlendOp).add(rt.SrcBlendAlpha).add(rt.DestBlendAlpha).add(rt.BlendOpAlpha);
    else
      k.add(zero).add(zero).add(zero).add(zero).add(zero).add(zero);
  }
  return std::move(k).str();
}

void addStencilOp(Key& k, const D3D11_DEPTH_STENCILOP_DESC& op) {
  k.add(op.StencilFailOp).add(op.StencilDepthFailOp).add(op.StencilPassOp).add(op.StencilFunc);
}

std::string depthStencilKey(const D3D11_DEPTH_STENCIL_DESC& d) {
  Key k('D');
  const UINT zero = 0;
  const UINT8 noMask = 0;
  k.add(d.DepthEnable ? TRUE : FALSE);
  if (d.DepthEnable)
    k.add(d.DepthWriteMask).add(d.DepthFunc);
  else
    k.add(zero).add(zero);
  k.add(d.StencilEnable ? TRUE : FALSE);
  if (d.StencilEnable) {
    k.add(d.StencilReadMask).add(d.StencilWriteMask);
    addStencilOp(k, d.FrontFace);
    addStencilOp(k, d.BackFace);
  } else {
    k.add(noMask).add(noMask);
    for (int i = 0; i < 8; ++i) k.add(zero);
  }
  return std::move(k).str();
}

std::string rasterizerKey(const D3D11_RASTERIZER_DESC& d) {
  Key k('R');
  k.add(d.FillMode).add(d.CullMode).add(d.FrontCounterClockwise ? TRUE : FALSE).add(d.DepthBias).add(d.DepthBiasClamp)
      .add(d.SlopeScaledDepthBias).add(d.DepthClipEnable ? TRUE : FALSE).add(d.ScissorEnable ? TRUE : FALSE)
      .add(d.MultisampleEnable ? TRUE : FALSE).add(d.AntialiasedLineEnable ? TRUE : FALSE);
  return std::move(k).str();
}

UINT filterValue(const D3D11_SAMPLER_DESC& d);

std::string samplerKey(const D3D11_SAMPLER_DESC& d) {
  Key k('S');
  const UINT filter = filterValue(d);
  const UINT zero = 0;
  const FLOAT none = 0.0f;
  k.add(d.Filter).add(d.AddressU).add(d.AddressV).add(d.AddressW).add(d.MipLODBias);
  if (filter & D3D11_ANISOTROPIC_FILTERING_BIT)
    k.add(d.MaxAnisotropy);
  else
    k.add(zero);
  if (((filter >> D3D11_FILTER_REDUCTION_TYPE_SHIFT) & D3D11_FILTER_REDUCTION_TYPE_MASK) ==
      D3D11_FILTER_REDUCTION_TYPE_COMPARISON)
    k.add(d.ComparisonFunc);
  else
    k.add(zero);
  std::uint32_t modes[3];
  std::memcpy(&modes[0], &d.AddressU, 4);
  std::memcpy(&modes[1], &d.AddressV, 4);
  std::memcpy(&modes[2], &d.AddressW, 4);
  const bool border = modes[0] == D3D11_TEXTURE_ADDRESS_BORDER || modes[1] == D3D11_TEXTURE_ADDRESS_BORDER ||
                      modes[2] == D3D11_TEXTURE_ADDRESS_BORDER;
  for (FLOAT c : d.BorderColor) k.add(border ? c : none);
  k.add(d.MinLOD).add(d.MaxLOD);
  return std::move(k).str();
}

UINT filterValue(const D3D11_SAMPLER_DESC& d) {
  UINT v;
  std::memcpy(&v, &d.Filter, sizeof v);
  return v;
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

HRESULT checkRasterizer(const D3D11_RASTERIZER_DESC& d) {
  const UINT fill = enumValue(d.FillMode), cull = enumValue(d.CullMode);
  if (fill != D3D11_FILL_WIREFRAME && fill != D3D11_FILL_SOLID) return E_INVALIDARG;
  if (cull < D3D11_CULL_NONE || cull > D3D11_CULL_BACK) return E_INVALIDARG;
  return S_OK;
}

bool validFilter(UINT v) {
  if (v & ~0x1d5u) return false;
  if (v & D3D11_ANISOTROPIC_FILTERING_BIT) return (v & 0x15u) == 0x15u;  // anisotropic: all linear bits set
  return true;
}
bool isComparisonFilter(UINT f) {
  return ((f >> D3D11_FILTER_REDUCTION_TYPE_SHIFT) & D3D11_FILTER_REDUCTION_TYPE_MASK) ==
         D3D11_FILTER_REDUCTION_TYPE_COMPARISON;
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
  std::string key = keyOf(*desc);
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
    state = new Impl(device, *desc, name);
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

ObjectBase* stateObject(IUnknown* state) {
  if (state == nullptr) return nullptr;
  if (dynamic_cast<StateObjectBase*>(state) == nullptr) return nullptr;
  return dynamic_cast<ObjectBase*>(state);
}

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
  return createState<RasterizerState>(*this, test::CallKind::CreateRasterizerState, pRasterizerDesc,
                                      ppRasterizerState, checkRasterizer, rasterizerKey, "ID3D11RasterizerState");
}

HRESULT STDMETHODCALLTYPE Device::CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc,
                                                     ID3D11SamplerState** ppSamplerState) {
  return createState<SamplerState>(*this, test::CallKind::CreateSamplerState, pSamplerDesc, ppSamplerState,
                                   checkSampler, samplerKey, "ID3D11SamplerState");
}

}  // namespace d3d11
