// Shader-resource, render-target, depth-stencil and unordered-access views: the runtime's
// checks (bind flags, formats, dimensions, ranges), NULL descriptions filled in as the runtime
// fills them, and the view objects. A view keeps its resource alive through an internal
// reference: the resource's public count does not change.
#include "view.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "control_state.h"
#include "device.h"
#include "format_info.h"
#include "validate.h"

namespace d3d11 {
namespace {

// The all-ones count that callers pass as -1. The range helpers below replace it with the real
// number of remaining levels or slices.
constexpr UINT kAll = UINT(-1);

// Holds the view's core inside the view object itself, so the address registered with setCore
// stays valid for the object's lifetime.
class ViewHolder {
 public:
  virtual ~ViewHolder() = default;
  ViewCore core{};
};

// A view of interface I whose description (type D) is the core's desc.*member.
template <class I, class D, D ViewCore::Descs::*member>
class ViewImpl : public DeviceChild<I, ID3D11View, ID3D11DeviceChild>, public ViewHolder {
 public:
  using Desc = D;
  ViewImpl(Device& device, const ViewCore& c) : DeviceChild<I, ID3D11View, ID3D11DeviceChild>(device) {
    // The argument belongs to the caller and may be a local, so it is copied first and the address
    // of the member, not of the argument, is registered.
    core = c;
    this->setCore(ObjectKind::View, &core);
  }
  // Static so that createView can store the checked description in a core before the view object
  // exists; GetDesc later reads it from the same place.
  static Desc& descOf(ViewCore& c) { return c.desc.*member; }
  void STDMETHODCALLTYPE GetResource(ID3D11Resource** ppResource) override {
    if (ppResource == nullptr) return;
    // The caller must release this reference. It is separate from the internal one that keeps the
    // resource alive for the view.
    core.resourceInterface->AddRef();  // a getter adds a public reference
    *ppResource = core.resourceInterface;
  }
  void STDMETHODCALLTYPE GetDesc(Desc* pDesc) override {
    if (pDesc) *pDesc = descOf(core);
  }

 protected:
  // With the view-use control on, the destroyed view's memory stays reserved under the pointer
  // the application held, so that a later binding of that pointer is recognised (and reported)
  // instead of reading freed memory.
  void destroy() override {
    if (!control().retireReleasedViews.load(std::memory_order_relaxed)) {
      DeviceChild<I, ID3D11View, ID3D11DeviceChild>::destroy();
      return;
    }
    const void* identity = static_cast<I*>(this);
    void* block = dynamic_cast<void*>(this);
    unregisterObject(this->device(), this);
    this->~ViewImpl();
    retireView(identity, block);
  }
};

// The four concrete views differ only in their interface, the description member they select and
// the name they report. createView uses the inherited Desc type and descOf to handle them alike.
class ShaderResourceView final
    : public ViewImpl<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC, &ViewCore::Descs::srv> {
 public:
  using ViewImpl::ViewImpl;
  const char* typeName() const override { return "ID3D11ShaderResourceView"; }
};
class RenderTargetView final
    : public ViewImpl<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC, &ViewCore::Descs::rtv> {
 public:
  using ViewImpl::ViewImpl;
  const char* typeName() const override { return "ID3D11RenderTargetView"; }
};
class DepthStencilView final
    : public ViewImpl<ID3D11DepthStencilView, D3D11_DEPTH_STENCIL_VIEW_DESC, &ViewCore::Descs::dsv> {
 public:
  using ViewImpl::ViewImpl;
  const char* typeName() const override { return "ID3D11DepthStencilView"; }
};
class UnorderedAccessView final
    : public ViewImpl<ID3D11UnorderedAccessView, D3D11_UNORDERED_ACCESS_VIEW_DESC, &ViewCore::Descs::uav> {
 public:
  using ViewImpl::ViewImpl;
  const char* typeName() const override { return "ID3D11UnorderedAccessView"; }
};

bool isBuffer(const ResourceInfo& r) { return r.dimension == D3D11_RESOURCE_DIMENSION_BUFFER; }
bool is1D(const ResourceInfo& r) { return r.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE1D; }
bool is2D(const ResourceInfo& r) { return r.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D; }
bool isMultisampled(const ResourceInfo& r) { return r.sample.Count > 1; }
bool isCube(const ResourceInfo& r) { return (r.miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0; }
bool isStructured(const ResourceInfo& r) { return (r.miscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) != 0; }

// A mip range [first, first + count) with count -1 meaning "to the last level"; resolves count.
bool mipRange(const ResourceInfo& r, UINT first, UINT& count) {
  // This comes first so that the subtractions below cannot wrap. With 10 levels and first 3, -1
  // becomes 7, an explicit 7 passes and 8 is refused. Comparing with the remainder also avoids
  // overflow in first + count.
  if (first >= r.mipLevels) return false;
  if (count == kAll) count = r.mipLevels - first;
  return count != 0 && count <= r.mipLevels - first;
}
// Render-target, depth and unordered-access views cover a single level, so they need only this
// index test rather than a range.
bool mipSlice(const ResourceInfo& r, UINT mip) { return mip < r.mipLevels; }
// An array range [first, first + count) inside the resource; count -1 means "to the last slice".
bool sliceRange(const ResourceInfo& r, UINT first, UINT& count) {
  // Works like mipRange: with 6 slices and first 4, a count of 2 passes, 3 is refused and -1
  // becomes 2.
  if (first >= r.arraySize) return false;
  if (count == kAll) count = r.arraySize - first;
  return count != 0 && count <= r.arraySize - first;
}
// W slices of a 3D mip; count -1 means "to the last".
bool wRange(const ResourceInfo& r, UINT mip, UINT first, UINT& count) {
  // Depth shrinks with each level, so the limit depends on the mip: a volume 16 deep has 4 slices
  // at mip 2. Callers check the mip with mipSlice first, and short-circuiting keeps an invalid one
  // from getting here.
  const UINT depth = format::mipDimension(r.depth, mip);
  if (first >= depth) return false;
  if (count == kAll) count = depth - first;
  return count != 0 && count <= depth - first;
}

// Buffer element range in bytes, checked against the buffer.
bool elementRange(const ResourceInfo& r, UINT first, UINT count, UINT elementBytes) {
  // A count of -1 has no special meaning for buffers; it is treated as a very large number.
  if (count == 0 || elementBytes == 0) return false;
  // Widened to 64 bits before adding, so a huge first element cannot wrap around into the buffer.
  // In a 64-byte buffer of 4-byte elements, first 12 with count 4 ends at 64 and passes; count 5
  // ends at 68 and fails. For buffers, width holds the size in bytes.
  const std::uint64_t end = (std::uint64_t(first) + count) * elementBytes;
  return end <= r.width;
}

// ---- the rules of each view dimension ----------------------------------------------------------
//
// A view description names a dimension and keeps that dimension's ranges in a union of UINT
// fields. Each dimension is one row of its view kind's table: the resource it needs, whether the
// texture must be a cube or single-sampled, and where its mip and slice ranges sit in the union
// (as UINT indices) and how they read. One check reads a row for every view kind.

// The resource a dimension needs (the values are D3D11_RESOURCE_DIMENSION's); Nothing: no such
// dimension (UNKNOWN, or a value outside the enumeration).
enum class Needs : std::uint8_t { Nothing = 0, Buffer = 1, Texture1D = 2, Texture2D = 3, Texture3D = 4 };
static_assert(UINT(Needs::Texture3D) == D3D11_RESOURCE_DIMENSION_TEXTURE3D);
// Mips: None - mip 0 only (multisampled views); Range - the most detailed mip and a count (-1:
// to the last level); Slice - one mip.
enum class Mips : std::uint8_t { None, Range, Slice };
// Slices: None - slice 0; Range - first and count (-1: to the last); Cube - the six faces;
// Cubes - first face and a count of cubes (-1: every whole cube after it); WRange - W slices of
// the view's mip, first and count (-1: to the last); WholeDepth - every W slice of the most
// detailed mip.
enum class Slices : std::uint8_t { None, Range, Cube, Cubes, WRange, WholeDepth };

struct DimensionRule {
  Needs needs;
  bool singleSample;  // refused on a multisampled texture
  bool cube;          // the texture must be a cube
  Mips mips;
  std::uint8_t mipAt;
  Slices slices;
  std::uint8_t sliceAt;
};

constexpr DimensionRule kNoDimension{Needs::Nothing, false, false, Mips::None, 0, Slices::None, 0};
// Buffer dimensions keep FirstElement and NumElements in the first two fields, flags in the third.
constexpr DimensionRule kBufferDimension{Needs::Buffer, false, false, Mips::None, 0, Slices::None, 0};

// Shader-resource views, by D3D11_SRV_DIMENSION. Multisample dimensions are accepted on
// single-sample textures too.
constexpr DimensionRule kSrvRules[] = {
    kNoDimension,                                                                        // UNKNOWN
    kBufferDimension,                                                                    // BUFFER
    {Needs::Texture1D, false, false, Mips::Range, 0, Slices::None, 0},                   // TEXTURE1D
    {Needs::Texture1D, false, false, Mips::Range, 0, Slices::Range, 2},                  // TEXTURE1DARRAY
    {Needs::Texture2D, true, false, Mips::Range, 0, Slices::None, 0},                    // TEXTURE2D
    {Needs::Texture2D, true, false, Mips::Range, 0, Slices::Range, 2},                   // TEXTURE2DARRAY
    {Needs::Texture2D, false, false, Mips::None, 0, Slices::None, 0},                    // TEXTURE2DMS
    {Needs::Texture2D, false, false, Mips::None, 0, Slices::Range, 0},                   // TEXTURE2DMSARRAY
    {Needs::Texture3D, false, false, Mips::Range, 0, Slices::WholeDepth, 0},             // TEXTURE3D
    {Needs::Texture2D, true, true, Mips::Range, 0, Slices::Cube, 0},                     // TEXTURECUBE
    {Needs::Texture2D, true, true, Mips::Range, 0, Slices::Cubes, 2},                    // TEXTURECUBEARRAY
    kBufferDimension,                                                                    // BUFFEREX
};
static_assert(std::size(kSrvRules) == D3D11_SRV_DIMENSION_BUFFEREX + 1);

// Render-target views, by D3D11_RTV_DIMENSION.
constexpr DimensionRule kRtvRules[] = {
    kNoDimension,                                                                        // UNKNOWN
    kBufferDimension,                                                                    // BUFFER
    {Needs::Texture1D, false, false, Mips::Slice, 0, Slices::None, 0},                   // TEXTURE1D
    {Needs::Texture1D, false, false, Mips::Slice, 0, Slices::Range, 1},                  // TEXTURE1DARRAY
    {Needs::Texture2D, true, false, Mips::Slice, 0, Slices::None, 0},                    // TEXTURE2D
    {Needs::Texture2D, true, false, Mips::Slice, 0, Slices::Range, 1},                   // TEXTURE2DARRAY
    {Needs::Texture2D, false, false, Mips::None, 0, Slices::None, 0},                    // TEXTURE2DMS
    {Needs::Texture2D, false, false, Mips::None, 0, Slices::Range, 0},                   // TEXTURE2DMSARRAY
    {Needs::Texture3D, false, false, Mips::Slice, 0, Slices::WRange, 1},                 // TEXTURE3D
};
static_assert(std::size(kRtvRules) == D3D11_RTV_DIMENSION_TEXTURE3D + 1);

// Depth-stencil views, by D3D11_DSV_DIMENSION (no buffers, no 3D textures).
constexpr DimensionRule kDsvRules[] = {
    kNoDimension,                                                                        // UNKNOWN
    {Needs::Texture1D, false, false, Mips::Slice, 0, Slices::None, 0},                   // TEXTURE1D
    {Needs::Texture1D, false, false, Mips::Slice, 0, Slices::Range, 1},                  // TEXTURE1DARRAY
    {Needs::Texture2D, true, false, Mips::Slice, 0, Slices::None, 0},                    // TEXTURE2D
    {Needs::Texture2D, true, false, Mips::Slice, 0, Slices::Range, 1},                   // TEXTURE2DARRAY
    {Needs::Texture2D, false, false, Mips::None, 0, Slices::None, 0},                    // TEXTURE2DMS
    {Needs::Texture2D, false, false, Mips::None, 0, Slices::Range, 0},                   // TEXTURE2DMSARRAY
};
static_assert(std::size(kDsvRules) == D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY + 1);

// Unordered-access views, by D3D11_UAV_DIMENSION: no multisampled textures at all.
constexpr DimensionRule kUavRules[] = {
    kNoDimension,                                                                        // UNKNOWN
    kBufferDimension,                                                                    // BUFFER
    {Needs::Texture1D, true, false, Mips::Slice, 0, Slices::None, 0},                    // TEXTURE1D
    {Needs::Texture1D, true, false, Mips::Slice, 0, Slices::Range, 1},                   // TEXTURE1DARRAY
    {Needs::Texture2D, true, false, Mips::Slice, 0, Slices::None, 0},                    // TEXTURE2D
    {Needs::Texture2D, true, false, Mips::Slice, 0, Slices::Range, 1},                   // TEXTURE2DARRAY
    kNoDimension,                                                                        // (6: none)
    kNoDimension,                                                                        // (7: none)
    {Needs::Texture3D, true, false, Mips::Slice, 0, Slices::WRange, 1},                  // TEXTURE3D
};
static_assert(std::size(kUavRules) == D3D11_UAV_DIMENSION_TEXTURE3D + 1);

template <std::size_t N, class Desc>
const DimensionRule& ruleOf(const DimensionRule (&table)[N], const Desc& d) {
  const UINT dim = enumValue(d.ViewDimension);
  return dim < N ? table[dim] : kNoDimension;
}

D3D_FEATURE_LEVEL levelOf(const ViewCore& v) { return v.core->device->state.featureLevel; }

// Texture view formats: a typed member of the resource's family that supports `use` at the
// device's feature level.
bool textureViewFormat(const ResourceInfo& r, DXGI_FORMAT view, std::uint32_t use, D3D_FEATURE_LEVEL level) {
  if (format::isTypeless(view)) return false;  // a view always has a typed format
  if (!format::viewFormatCompatible(r.format, view)) return false;
  return (format::supportAt(view, level) & use) != 0;
}

// The description's union as UINTs (every member is made of UINT fields), and back.
template <class Desc>
constexpr std::size_t kUnionAt = offsetof(Desc, Texture2D);
template <class Desc>
constexpr std::size_t kUnionBytes = std::min<std::size_t>(sizeof(Desc) - kUnionAt<Desc>, 4 * sizeof(UINT));

// A texture view of `rule`'s dimension: the resource, the format, then the ranges (counts of -1
// are resolved in the description).
template <class Desc>
HRESULT checkTextureView(const DimensionRule& rule, const ResourceInfo& r, Desc& d, std::uint32_t use, ViewCore& v) {
  if (UINT(rule.needs) != UINT(r.dimension) || rule.needs == Needs::Buffer) return E_INVALIDARG;
  if (rule.singleSample && r.sample.Count > 1) return E_INVALIDARG;
  if (rule.cube && !isCube(r)) return E_INVALIDARG;
  if (!textureViewFormat(r, d.Format, use, levelOf(v))) return E_INVALIDARG;
  UINT u[4] = {};
  std::memcpy(u, reinterpret_cast<const char*>(&d) + kUnionAt<Desc>, kUnionBytes<Desc>);
  switch (rule.mips) {
    case Mips::None:
      v.firstMip = 0;
      v.mipCount = 1;
      break;
    case Mips::Range:
      if (!mipRange(r, u[rule.mipAt], u[rule.mipAt + 1])) return E_INVALIDARG;
      v.firstMip = u[rule.mipAt];
      v.mipCount = u[rule.mipAt + 1];
      break;
    case Mips::Slice:
      if (!mipSlice(r, u[rule.mipAt])) return E_INVALIDARG;
      v.firstMip = u[rule.mipAt];
      v.mipCount = 1;
      break;
  }
  UINT& first = u[rule.sliceAt];
  UINT& count = u[rule.sliceAt + 1];
  switch (rule.slices) {
    case Slices::None:
      v.firstSlice = 0;
      v.sliceCount = 1;
      break;
    case Slices::Range:
      if (!sliceRange(r, first, count)) return E_INVALIDARG;
      v.firstSlice = first;
      v.sliceCount = count;
      break;
    case Slices::Cube:
      v.firstSlice = 0;
      v.sliceCount = 6;
      break;
    case Slices::Cubes:
      if (first >= r.arraySize) return E_INVALIDARG;
      if (count == kAll) count = (r.arraySize - first) / 6;
      if (count == 0 || std::uint64_t(first) + std::uint64_t(count) * 6 > r.arraySize) return E_INVALIDARG;
      v.firstSlice = first;
      v.sliceCount = count * 6;
      break;
    case Slices::WRange:
      if (!wRange(r, v.firstMip, first, count)) return E_INVALIDARG;
      v.firstSlice = first;
      v.sliceCount = count;
      break;
    case Slices::WholeDepth:
      v.firstSlice = 0;
      v.sliceCount = format::mipDimension(r.depth, v.firstMip);
      break;
  }
  std::memcpy(reinterpret_cast<char*>(&d) + kUnionAt<Desc>, u, kUnionBytes<Desc>);
  return S_OK;
}

// ---- the rules of buffer elements ---------------------------------------------------------------
//
// A buffer view reads typed elements, the buffer's structures or raw 32-bit words; each kind is
// one row: the format the description names, the flag the buffer must have been made with, and
// whether the view may carry an append or counter flag (the hidden counter is structured only).

enum class Elements : std::uint8_t { Typed, Structured, Raw };
struct ElementRule {
  DXGI_FORMAT format;  // Structured: UNKNOWN; Raw: R32_TYPELESS; Typed: (any typed format with the use bit)
  UINT needsMisc;      // the buffer's misc flag this kind needs (0: none)
  bool counters;       // D3D11_BUFFER_UAV_FLAG_APPEND / COUNTER allowed
};
constexpr ElementRule kElementRules[] = {
    {DXGI_FORMAT_UNKNOWN, 0, false},                                                 // Typed
    {DXGI_FORMAT_UNKNOWN, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, true},              // Structured
    {DXGI_FORMAT_R32_TYPELESS, D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS, false},   // Raw
};

Elements elementsOf(const ResourceInfo& r, bool raw) {
  if (raw) return Elements::Raw;
  return isStructured(r) ? Elements::Structured : Elements::Typed;
}

// A buffer view: the element kind's rule, then the element range (FirstElement, NumElements).
HRESULT checkBufferView(const ResourceInfo& r, DXGI_FORMAT f, Elements kind, std::uint32_t use, UINT first,
                        UINT count, UINT counterFlags, ViewCore& v) {
  if (!isBuffer(r)) return E_INVALIDARG;
  const ElementRule& rule = kElementRules[std::size_t(kind)];
  if (rule.needsMisc != 0 && !(r.miscFlags & rule.needsMisc)) return E_INVALIDARG;
  if (counterFlags != 0 && !rule.counters) return E_INVALIDARG;
  UINT elementBytes = 0;
  switch (kind) {
    case Elements::Typed:
      if (f == DXGI_FORMAT_UNKNOWN || !format::isKnown(f) || format::isTypeless(f)) return E_INVALIDARG;
      if (!(format::supportAt(f, levelOf(v)) & use)) return E_INVALIDARG;
      elementBytes = format::bytesPerElement(f);
      break;
    case Elements::Structured:
      if (f != rule.format) return E_INVALIDARG;  // structured views take the stride
      elementBytes = r.structureByteStride;
      break;
    case Elements::Raw:
      if (f != rule.format) return E_INVALIDARG;
      elementBytes = 4;
      break;
  }
  if (!elementRange(r, first, count, elementBytes)) return E_INVALIDARG;
  v.firstElement = first;
  v.elementCount = count;
  v.mipCount = 1;
  return S_OK;
}

// The shared front of every view create: scripted failure, removal, the resource, the bind flag.
HRESULT beginView(Device& device, test::CallKind kind, ID3D11Resource* resource, UINT bind, ResourceCore** core,
                  ObjectBase** object) {
  if (HRESULT hr = beginCreate(device, kind); FAILED(hr)) return hr;
  if (resource == nullptr) return E_INVALIDARG;
  *object = resourceObject(resource);  // one lookup: the core comes from the object
  if (*object == nullptr) return E_INVALIDARG;  // not a resource of this module
  *core = static_cast<ResourceCore*>((*object)->corePointer());
  if ((*core)->device != &device) return E_INVALIDARG;              // made by another device
  if (((*core)->info.bindFlags & bind) == 0) return E_INVALIDARG;    // the resource cannot be bound that way
  return S_OK;
}

template <class T, class I>
HRESULT finishView(Device& device, ViewCore& core, ID3D11Resource* resource, ObjectBase* object, I** out) {
  // A null output pointer is a request to test the arguments: S_FALSE says the view could have
  // been created.
  if (out == nullptr) return S_FALSE;  // validation only
  // Ownership is attached only here, so a refused or validation-only call leaves the resource's
  // references unchanged.
  core.resource.reset(object);
  // A plain pointer without a reference of its own; it stays valid because the view holds the
  // resource object above.
  core.resourceInterface = resource;
  return createChild<T>(device, out, core);
}

// ---- shader resource views ------------------------------------------------------------------------

HRESULT defaultSrv(const ResourceInfo& r, D3D11_SHADER_RESOURCE_VIEW_DESC& d) {
  // Clearing first means the fields not set below, such as the first element or mip, are zero.
  d = {};
  if (isBuffer(r)) {
    if (!isStructured(r)) return E_INVALIDARG;  // a typed or raw view needs a description
    d.Format = DXGI_FORMAT_UNKNOWN;
    d.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    d.Buffer.FirstElement = 0;
    // One element per structure: 96 bytes with a stride of 12 give 8. The stride cannot be zero,
    // since validateBuffer refuses structured buffers without one.
    d.Buffer.NumElements = r.width / r.structureByteStride;
    return S_OK;
  }
  d.Format = format::defaultViewFormat(r.format);
  if (d.Format == DXGI_FORMAT_UNKNOWN) return E_INVALIDARG;  // typeless resources need a format
  if (is1D(r)) {
    if (r.arraySize > 1) {
      d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE1DARRAY;
      // The values are, in order, the first mip, mip count, first slice and slice count.
      d.Texture1DArray = {0, r.mipLevels, 0, r.arraySize};
    } else {
      d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE1D;
      d.Texture1D = {0, r.mipLevels};
    }
  } else if (is2D(r)) {
    // Multisampling is tested before the cube flag; validateTexture does not let one texture have
    // both.
    if (isMultisampled(r)) {
      if (r.arraySize > 1) {
        d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY;
        d.Texture2DMSArray = {0, r.arraySize};
      } else {
        d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMS;
      }
    } else if (isCube(r)) {
      // Exactly six slices make a single cube. Larger arrays become cube arrays with the remainder
      // dropped: 12 or 13 slices give 2 cubes, and 7 give an array of one.
      if (r.arraySize > 6) {
        d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBEARRAY;
        d.TextureCubeArray = {0, r.mipLevels, 0, r.arraySize / 6};
      } else {
        d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
        d.TextureCube = {0, r.mipLevels};
      }
    } else if (r.arraySize > 1) {
      d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
      d.Texture2DArray = {0, r.mipLevels, 0, r.arraySize};
    } else {
      d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
      d.Texture2D = {0, r.mipLevels};
    }
  } else {
    // Buffers, 1D and 2D textures are handled above, leaving volumes.
    d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
    d.Texture3D = {0, r.mipLevels};
  }
  return S_OK;
}

HRESULT checkSrv(const ResourceInfo& r, D3D11_SHADER_RESOURCE_VIEW_DESC& d, ViewCore& v) {
  v.kind = ViewKind::ShaderResource;
  v.format = d.Format;
  const DimensionRule& rule = ruleOf(kSrvRules, d);
  if (rule.needs == Needs::Buffer) {
    const UINT flags = d.ViewDimension == D3D11_SRV_DIMENSION_BUFFEREX ? d.BufferEx.Flags : 0;
    if (flags & ~UINT(D3D11_BUFFEREX_SRV_FLAG_RAW)) return E_INVALIDARG;
    v.flags = flags;
    return checkBufferView(r, d.Format, elementsOf(r, flags & D3D11_BUFFEREX_SRV_FLAG_RAW), D3D11_FORMAT_SUPPORT_BUFFER,
                           d.Buffer.FirstElement, d.Buffer.NumElements, 0, v);
  }
  return checkTextureView(rule, r, d, D3D11_FORMAT_SUPPORT_SHADER_LOAD | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE, v);
}

// ---- render target views --------------------------------------------------------------------------

HRESULT defaultRtv(const ResourceInfo& r, D3D11_RENDER_TARGET_VIEW_DESC& d) {
  // Zeroed fields select mip 0, so branches that set only the dimension describe the top level.
  d = {};
  // Unlike shader-resource and unordered-access views, structured buffers get no default either:
  // rendering to a buffer needs a typed format.
  if (isBuffer(r)) return E_INVALIDARG;
  d.Format = format::defaultViewFormat(r.format);
  if (d.Format == DXGI_FORMAT_UNKNOWN) return E_INVALIDARG;
  if (is1D(r)) {
    if (r.arraySize > 1) {
      d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE1DARRAY;
      // The values are the mip, the first slice and the slice count: a default view covers all
      // slices, but of the top level only.
      d.Texture1DArray = {0, 0, r.arraySize};
    } else {
      d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE1D;
    }
  } else if (is2D(r)) {
    if (isMultisampled(r)) {
      if (r.arraySize > 1) {
        d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY;
        d.Texture2DMSArray = {0, r.arraySize};
      } else {
        d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
      }
    } else if (r.arraySize > 1) {
      d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
      d.Texture2DArray = {0, 0, r.arraySize};
    } else {
      d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    }
  } else {
    d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE3D;
    // The whole depth of mip 0, where no depth has been halved yet.
    d.Texture3D = {0, 0, r.depth};
  }
  return S_OK;
}

HRESULT checkRtv(const ResourceInfo& r, D3D11_RENDER_TARGET_VIEW_DESC& d, ViewCore& v) {
  v.kind = ViewKind::RenderTarget;
  v.format = d.Format;
  const DimensionRule& rule = ruleOf(kRtvRules, d);
  // A buffer render target: typed elements of a render-target format.
  if (rule.needs == Needs::Buffer)
    return checkBufferView(r, d.Format, Elements::Typed, D3D11_FORMAT_SUPPORT_RENDER_TARGET, d.Buffer.FirstElement,
                           d.Buffer.NumElements, 0, v);
  return checkTextureView(rule, r, d, D3D11_FORMAT_SUPPORT_RENDER_TARGET, v);
}

// ---- depth stencil views --------------------------------------------------------------------------

HRESULT defaultDsv(const ResourceInfo& r, D3D11_DEPTH_STENCIL_VIEW_DESC& d) {
  // The flags are cleared as well, so a default view is writable in both depth and stencil.
  d = {};
  d.Format = format::defaultViewFormat(r.format);
  // Reached by typeless depth textures, whose caller must say which member to use.
  if (d.Format == DXGI_FORMAT_UNKNOWN) return E_INVALIDARG;
  if (is1D(r)) {
    if (r.arraySize > 1) {
      d.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE1DARRAY;
      d.Texture1DArray = {0, 0, r.arraySize};
    } else {
      d.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE1D;
    }
  } else if (is2D(r)) {
    if (isMultisampled(r)) {
      if (r.arraySize > 1) {
        d.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY;
        d.Texture2DMSArray = {0, r.arraySize};
      } else {
        d.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMS;
      }
    } else if (r.arraySize > 1) {
      d.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DARRAY;
      d.Texture2DArray = {0, 0, r.arraySize};
    } else {
      d.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    }
  } else {
    // Volumes cannot hold depth, and buffers have no depth view, so neither has a default.
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT checkDsv(const ResourceInfo& r, D3D11_DEPTH_STENCIL_VIEW_DESC& d, ViewCore& v) {
  v.kind = ViewKind::DepthStencil;
  v.format = d.Format;
  v.flags = d.Flags;
  if (d.Flags & ~UINT(D3D11_DSV_READ_ONLY_DEPTH | D3D11_DSV_READ_ONLY_STENCIL)) return E_INVALIDARG;
  if ((d.Flags & D3D11_DSV_READ_ONLY_STENCIL) && !format::hasStencil(d.Format)) return E_INVALIDARG;
  return checkTextureView(ruleOf(kDsvRules, d), r, d, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL, v);
}

// ---- unordered access views -----------------------------------------------------------------------

HRESULT defaultUav(const ResourceInfo& r, D3D11_UNORDERED_ACCESS_VIEW_DESC& d) {
  d = {};
  if (isBuffer(r)) {
    // Plain and raw buffers give no hint of the intended element, so only structured ones have a
    // default.
    if (!isStructured(r)) return E_INVALIDARG;
    d.Format = DXGI_FORMAT_UNKNOWN;
    d.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    // The values are the first element, the element count and no flags, so a default view has no
    // append or counter behaviour.
    d.Buffer = {0, r.width / r.structureByteStride, 0};
    return S_OK;
  }
  d.Format = format::defaultViewFormat(r.format);
  if (d.Format == DXGI_FORMAT_UNKNOWN) return E_INVALIDARG;
  if (is1D(r)) {
    if (r.arraySize > 1) {
      d.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE1DARRAY;
      d.Texture1DArray = {0, 0, r.arraySize};
    } else {
      d.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE1D;
    }
  } else if (is2D(r)) {
    // Sample count plays no part in this choice; checkUav refuses a multisampled texture
    // afterwards.
    if (r.arraySize > 1) {
      d.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2DARRAY;
      d.Texture2DArray = {0, 0, r.arraySize};
    } else {
      d.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
    }
  } else {
    d.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE3D;
    d.Texture3D = {0, 0, r.depth};
  }
  return S_OK;
}

HRESULT checkUav(const ResourceInfo& r, D3D11_UNORDERED_ACCESS_VIEW_DESC& d, ViewCore& v) {
  v.kind = ViewKind::UnorderedAccess;
  v.format = d.Format;
  const DimensionRule& rule = ruleOf(kUavRules, d);
  if (rule.needs == Needs::Buffer) {
    constexpr UINT kCounters = D3D11_BUFFER_UAV_FLAG_APPEND | D3D11_BUFFER_UAV_FLAG_COUNTER;
    const UINT flags = d.Buffer.Flags;
    if (flags & ~UINT(D3D11_BUFFER_UAV_FLAG_RAW | kCounters)) return E_INVALIDARG;
    if ((flags & kCounters) == kCounters) return E_INVALIDARG;  // one counter kind at most
    v.flags = flags;
    return checkBufferView(r, d.Format, elementsOf(r, flags & D3D11_BUFFER_UAV_FLAG_RAW),
                           D3D11_FORMAT_SUPPORT_TYPED_UNORDERED_ACCESS_VIEW, d.Buffer.FirstElement, d.Buffer.NumElements,
                           flags & kCounters, v);
  }
  return checkTextureView(rule, r, d, D3D11_FORMAT_SUPPORT_TYPED_UNORDERED_ACCESS_VIEW, v);
}

// Every view create: the shared front, the description (given, or the resource's default),
// its check, then the object. The stored description has -1 counts resolved by the check.
template <class View, HRESULT (*makeDefault)(const ResourceInfo&, typename View::Desc&),
          HRESULT (*check)(const ResourceInfo&, typename View::Desc&, ViewCore&), class I>
HRESULT createView(Device& device, test::CallKind kind, UINT bind, ID3D11Resource* resource,
                   const typename View::Desc* given, I** out) {
  // Cleared first, so a failure at any later step leaves the caller with null rather than an old
  // pointer.
  if (out) *out = nullptr;
  ResourceCore* core = nullptr;
  ObjectBase* object = nullptr;
  if (HRESULT hr = beginView(device, kind, resource, bind, &core, &object); FAILED(hr)) return hr;
  typename View::Desc desc{};
  if (given) {
    // Works on a copy: the format and the -1 counts may be filled in, and the caller's description
    // must stay as it was.
    desc = *given;
    // A texture view without a format takes the resource's (none for a typeless resource, which
    // the check refuses). Buffer views keep UNKNOWN: it selects the structure stride.
    if (desc.Format == DXGI_FORMAT_UNKNOWN && !isBuffer(core->info))
      desc.Format = format::defaultViewFormat(core->info.format);
  } else if (HRESULT hr = makeDefault(core->info, desc); FAILED(hr)) {
    // Without a description, a resource that has no obvious default, such as a typeless texture,
    // is refused here.
    return hr;
  }
  ViewCore view{};
  // A plain pointer for now; finishView adds the reference that keeps it valid once the view is to
  // be created.
  view.core = core;
  // Defaults go through the same check as given descriptions, which also fills in the core's
  // ranges.
  if (HRESULT hr = check(core->info, desc, view); FAILED(hr)) return hr;
  // Must follow the check, which rewrites -1 counts; copying earlier would make GetDesc return the
  // unresolved values.
  View::descOf(view) = desc;
  return finishView<View>(device, view, resource, object, out);
}

}  // namespace

// Gives other code the resolved ranges of a view. The kind matches the one ViewImpl registers, so
// the core type fits.
ViewCore* viewCore(ID3D11View* view) { return coreOf<ViewCore>(view, ObjectKind::View); }

// Gives access to the reference counts of the view itself, not those of its resource.
ObjectBase* viewObject(ID3D11View* view) { return objectOf(view, ObjectKind::View); }

HRESULT STDMETHODCALLTYPE Device::CreateShaderResourceView(ID3D11Resource* pResource,
                                                           const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                                           ID3D11ShaderResourceView** ppSRView) {
  // The template arguments pair the view class with its default and check functions; the bind flag
  // is what the resource must have been created with.
  return createView<ShaderResourceView, defaultSrv, checkSrv>(*this, test::CallKind::CreateShaderResourceView,
                                                              D3D11_BIND_SHADER_RESOURCE, pResource, pDesc, ppSRView);
}

HRESULT STDMETHODCALLTYPE Device::CreateRenderTargetView(ID3D11Resource* pResource,
                                                         const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                                         ID3D11RenderTargetView** ppRTView) {
  // Swap-chain buffers reach this too, and qualify only if their usage included render-target
  // output.
  return createView<RenderTargetView, defaultRtv, checkRtv>(*this, test::CallKind::CreateRenderTargetView,
                                                            D3D11_BIND_RENDER_TARGET, pResource, pDesc, ppRTView);
}

HRESULT STDMETHODCALLTYPE Device::CreateDepthStencilView(ID3D11Resource* pResource,
                                                         const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                                         ID3D11DepthStencilView** ppDepthStencilView) {
  // The depth bind flag is required even for a read-only view, since the flags in the description
  // are examined later.
  return createView<DepthStencilView, defaultDsv, checkDsv>(*this, test::CallKind::CreateDepthStencilView,
                                                            D3D11_BIND_DEPTH_STENCIL, pResource, pDesc,
                                                            ppDepthStencilView);
}

HRESULT STDMETHODCALLTYPE Device::CreateUnorderedAccessView(ID3D11Resource* pResource,
                                                            const D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc,
                                                            ID3D11UnorderedAccessView** ppUAView) {
  // A structured buffer may omit the description here, as for shader-resource views, but still
  // needs the unordered-access bind flag.
  return createView<UnorderedAccessView, defaultUav, checkUav>(*this, test::CallKind::CreateUnorderedAccessView,
                                                               D3D11_BIND_UNORDERED_ACCESS, pResource, pDesc, ppUAView);
}

}  // namespace d3d11
