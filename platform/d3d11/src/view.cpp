// Shader-resource, render-target, depth-stencil and unordered-access views: the runtime's
// checks (bind flags, formats, dimensions, ranges), NULL descriptions filled in as the runtime
// fills them, and the view objects. A view keeps its resource alive through an internal
// reference: the resource's public count does not change.
#include "view.h"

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
bool is3D(const ResourceInfo& r) { return r.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D; }
// A count of 1 is an ordinary texture, which may use both the plain and the multisample view
// dimensions in the checks below.
bool isMultisampled(const ResourceInfo& r) { return r.sample.Count > 1; }
// Tests the creation flag only. A texture made with it can still be viewed as a plain 2D array of
// faces.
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

// Texture view formats: a member of the resource's family that supports `use`.
bool textureViewFormat(const ResourceInfo& r, DXGI_FORMAT view, std::uint32_t use) {
  if (format::isTypeless(view)) return false;  // a view always has a typed format
  if (!format::viewFormatCompatible(r.format, view)) return false;
  // One of the requested bits is enough. Shader-resource views pass both load and sample, so a
  // format that can only be loaded is still viewable.
  return (format::support(view) & use) != 0;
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

// The shared front of every view create: scripted failure, removal, the resource, the bind flag.
HRESULT beginView(Device& device, test::CallKind kind, ID3D11Resource* resource, UINT bind, ResourceCore** core,
                  ObjectBase** object) {
  // A scripted failure or a removed device is reported ahead of any argument error.
  if (HRESULT hr = beginCreate(device, kind); FAILED(hr)) return hr;
  if (resource == nullptr) return E_INVALIDARG;
  *core = resourceCore(resource);
  *object = resourceObject(resource);
  if (*core == nullptr || *object == nullptr) return E_INVALIDARG;  // not a resource of this module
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

// Checks the description against the resource and translates it into the core's common mip, slice
// or element fields. The description is modifiable because counts of -1 are replaced by real ones,
// which createView then stores. Core fields that a dimension does not use keep the values the
// caller initialised.
HRESULT checkSrv(const ResourceInfo& r, D3D11_SHADER_RESOURCE_VIEW_DESC& d, ViewCore& v) {
  constexpr std::uint32_t kRead = D3D11_FORMAT_SUPPORT_SHADER_LOAD | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE;
  v.kind = ViewKind::ShaderResource;
  v.format = d.Format;
  // Read as an integer because callers may store any value. Buffer dimensions are settled in this
  // first switch; texture dimensions share a format check before the second.
  switch (enumValue(d.ViewDimension)) {
    case D3D11_SRV_DIMENSION_BUFFER:
    case D3D11_SRV_DIMENSION_BUFFEREX: {
      if (!isBuffer(r)) return E_INVALIDARG;
      // The two buffer forms describe the same range, but only the extended one has flags, so a
      // raw view has to use it.
      const bool ex = d.ViewDimension == D3D11_SRV_DIMENSION_BUFFEREX;
      const UINT first = ex ? d.BufferEx.FirstElement : d.Buffer.FirstElement;
      const UINT count = ex ? d.BufferEx.NumElements : d.Buffer.NumElements;
      const UINT flags = ex ? d.BufferEx.Flags : 0;
      if (ex && (flags & ~UINT(D3D11_BUFFEREX_SRV_FLAG_RAW))) return E_INVALIDARG;
      UINT elementBytes = 0;
      if (flags & D3D11_BUFFEREX_SRV_FLAG_RAW) {
        // Raw views read 32-bit words of a buffer made for them.
        if (d.Format != DXGI_FORMAT_R32_TYPELESS) return E_INVALIDARG;
        if (!(r.miscFlags & D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS)) return E_INVALIDARG;
        elementBytes = 4;
      } else if (isStructured(r)) {
        if (d.Format != DXGI_FORMAT_UNKNOWN) return E_INVALIDARG;  // structured views take the stride
        // The element size decides how far the range reaches: 4 bytes for raw, the stride for
        // structured, the format's size for typed.
        elementBytes = r.structureByteStride;
      } else {
        // A typed view must name a concrete format, as a plain buffer has neither a format nor a
        // stride to fall back on.
        if (d.Format == DXGI_FORMAT_UNKNOWN || !format::isKnown(d.Format) || format::isTypeless(d.Format))
          return E_INVALIDARG;
        if (!(format::support(d.Format) & D3D11_FORMAT_SUPPORT_BUFFER)) return E_INVALIDARG;
        elementBytes = format::bytesPerElement(d.Format);
      }
      if (!elementRange(r, first, count, elementBytes)) return E_INVALIDARG;
      v.firstElement = first;
      v.elementCount = count;
      v.flags = flags;
      v.mipCount = 1;
      return S_OK;
    }
    default:
      break;
  }
  // Buffer dimensions have already returned, so a buffer here was described with a texture
  // dimension or an unknown one.
  if (isBuffer(r)) return E_INVALIDARG;
  if (!textureViewFormat(r, d.Format, kRead)) return E_INVALIDARG;
  switch (enumValue(d.ViewDimension)) {
    case D3D11_SRV_DIMENSION_TEXTURE1D:
      // The dimension is tested first, so the range helper runs only on a matching texture. It
      // also replaces a mip count of -1, which is why the core is filled in afterwards.
      if (!is1D(r) || !mipRange(r, d.Texture1D.MostDetailedMip, d.Texture1D.MipLevels)) return E_INVALIDARG;
      v.firstMip = d.Texture1D.MostDetailedMip;
      v.mipCount = d.Texture1D.MipLevels;
      return S_OK;
    case D3D11_SRV_DIMENSION_TEXTURE1DARRAY:
      if (!is1D(r) || !mipRange(r, d.Texture1DArray.MostDetailedMip, d.Texture1DArray.MipLevels) ||
          !sliceRange(r, d.Texture1DArray.FirstArraySlice, d.Texture1DArray.ArraySize))
        return E_INVALIDARG;
      v.firstMip = d.Texture1DArray.MostDetailedMip;
      v.mipCount = d.Texture1DArray.MipLevels;
      v.firstSlice = d.Texture1DArray.FirstArraySlice;
      v.sliceCount = d.Texture1DArray.ArraySize;
      return S_OK;
    case D3D11_SRV_DIMENSION_TEXTURE2D:
      if (!is2D(r) || isMultisampled(r) || !mipRange(r, d.Texture2D.MostDetailedMip, d.Texture2D.MipLevels))
        return E_INVALIDARG;
      v.firstMip = d.Texture2D.MostDetailedMip;
      v.mipCount = d.Texture2D.MipLevels;
      return S_OK;
    case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
      // The cube flag is not tested, so the faces of a cube texture can be viewed as ordinary
      // array slices.
      if (!is2D(r) || isMultisampled(r) || !mipRange(r, d.Texture2DArray.MostDetailedMip, d.Texture2DArray.MipLevels) ||
          !sliceRange(r, d.Texture2DArray.FirstArraySlice, d.Texture2DArray.ArraySize))
        return E_INVALIDARG;
      v.firstMip = d.Texture2DArray.MostDetailedMip;
      v.mipCount = d.Texture2DArray.MipLevels;
      v.firstSlice = d.Texture2DArray.FirstArraySlice;
      v.sliceCount = d.Texture2DArray.ArraySize;
      return S_OK;
    case D3D11_SRV_DIMENSION_TEXTURE2DMS:
      // Multisample view dimensions are accepted on single-sample textures too.
      if (!is2D(r)) return E_INVALIDARG;
      // Multisample descriptions have no mip field; the view covers one level.
      v.mipCount = 1;
      return S_OK;
    case D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY:
      if (!is2D(r) || !sliceRange(r, d.Texture2DMSArray.FirstArraySlice, d.Texture2DMSArray.ArraySize))
        return E_INVALIDARG;
      v.mipCount = 1;
      v.firstSlice = d.Texture2DMSArray.FirstArraySlice;
      v.sliceCount = d.Texture2DMSArray.ArraySize;
      return S_OK;
    case D3D11_SRV_DIMENSION_TEXTURECUBE:
      // The cube flag is required: six slices alone do not make a cube. The single-cube form has
      // no slice field, so it covers the first six faces.
      if (!is2D(r) || !isCube(r) || isMultisampled(r) ||
          !mipRange(r, d.TextureCube.MostDetailedMip, d.TextureCube.MipLevels))
        return E_INVALIDARG;
      v.firstMip = d.TextureCube.MostDetailedMip;
      v.mipCount = d.TextureCube.MipLevels;
      v.firstSlice = 0;
      v.sliceCount = 6;
      return S_OK;
    case D3D11_SRV_DIMENSION_TEXTURECUBEARRAY: {
      if (!is2D(r) || !isCube(r) || isMultisampled(r) ||
          !mipRange(r, d.TextureCubeArray.MostDetailedMip, d.TextureCubeArray.MipLevels))
        return E_INVALIDARG;
      // Cubes are counted in groups of six slices, so sliceRange does not fit and the range is
      // worked out here.
      UINT cubes = d.TextureCubeArray.NumCubes;
      const UINT first = d.TextureCubeArray.First2DArrayFace;
      // Keeps the subtraction below from wrapping.
      if (first >= r.arraySize) return E_INVALIDARG;
      // The first face need not be a multiple of six. With 18 slices and first 3, -1 gives 15 / 6
      // = 2 cubes, covering slices 3 to 14. With 8 slices and first 3 it gives 0, which the next
      // line refuses.
      if (cubes == kAll) cubes = (r.arraySize - first) / 6;
      // The 64-bit product matters: 715827883 cubes times 6 would wrap to 2 in 32 bits and appear
      // to fit.
      if (cubes == 0 || std::uint64_t(first) + std::uint64_t(cubes) * 6 > r.arraySize) return E_INVALIDARG;
      // Stored back so that GetDesc reports the real number of cubes instead of -1.
      d.TextureCubeArray.NumCubes = cubes;
      v.firstMip = d.TextureCubeArray.MostDetailedMip;
      v.mipCount = d.TextureCubeArray.MipLevels;
      v.firstSlice = first;
      v.sliceCount = cubes * 6;
      return S_OK;
    }
    case D3D11_SRV_DIMENSION_TEXTURE3D:
      if (!is3D(r) || !mipRange(r, d.Texture3D.MostDetailedMip, d.Texture3D.MipLevels)) return E_INVALIDARG;
      v.firstMip = d.Texture3D.MostDetailedMip;
      v.mipCount = d.Texture3D.MipLevels;
      v.firstSlice = 0;
      // A volume has no array slices, so the depth at the first visible mip is used: 32 deep
      // viewed from mip 2 gives 8.
      v.sliceCount = format::mipDimension(r.depth, v.firstMip);
      return S_OK;
    default:
      return E_INVALIDARG;  // UNKNOWN and anything else
  }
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

// Produces a one-level range for textures or an element range for buffers. As in checkSrv, slice
// counts of -1 are resolved in the description itself.
HRESULT checkRtv(const ResourceInfo& r, D3D11_RENDER_TARGET_VIEW_DESC& d, ViewCore& v) {
  v.kind = ViewKind::RenderTarget;
  v.format = d.Format;
  v.mipCount = 1;
  // Enters when either side says buffer, and the test inside then requires both. A mismatch in
  // either direction is therefore refused before the texture checks.
  if (isBuffer(r) || enumValue(d.ViewDimension) == D3D11_RTV_DIMENSION_BUFFER) {
    // A buffer render target: elements of a typed render-target format.
    if (!isBuffer(r) || enumValue(d.ViewDimension) != D3D11_RTV_DIMENSION_BUFFER) return E_INVALIDARG;
    if (!format::isKnown(d.Format) || format::isTypeless(d.Format) ||
        !(format::support(d.Format) & D3D11_FORMAT_SUPPORT_RENDER_TARGET))
      return E_INVALIDARG;
    // The format has already been found known and typed, so its element size can be used for the
    // range.
    if (!elementRange(r, d.Buffer.FirstElement, d.Buffer.NumElements, format::bytesPerElement(d.Format)))
      return E_INVALIDARG;
    v.firstElement = d.Buffer.FirstElement;
    v.elementCount = d.Buffer.NumElements;
    return S_OK;
  }
  if (!textureViewFormat(r, d.Format, D3D11_FORMAT_SUPPORT_RENDER_TARGET)) return E_INVALIDARG;
  switch (enumValue(d.ViewDimension)) {
    case D3D11_RTV_DIMENSION_TEXTURE1D:
      // Only the mip is recorded; the non-array form has no slice fields to check.
      if (!is1D(r) || !mipSlice(r, d.Texture1D.MipSlice)) return E_INVALIDARG;
      v.firstMip = d.Texture1D.MipSlice;
      return S_OK;
    case D3D11_RTV_DIMENSION_TEXTURE1DARRAY:
      if (!is1D(r) || !mipSlice(r, d.Texture1DArray.MipSlice) ||
          !sliceRange(r, d.Texture1DArray.FirstArraySlice, d.Texture1DArray.ArraySize))
        return E_INVALIDARG;
      v.firstMip = d.Texture1DArray.MipSlice;
      v.firstSlice = d.Texture1DArray.FirstArraySlice;
      v.sliceCount = d.Texture1DArray.ArraySize;
      return S_OK;
    case D3D11_RTV_DIMENSION_TEXTURE2D:
      // Multisampled textures must use one of the multisample dimensions below.
      if (!is2D(r) || isMultisampled(r) || !mipSlice(r, d.Texture2D.MipSlice)) return E_INVALIDARG;
      v.firstMip = d.Texture2D.MipSlice;
      return S_OK;
    case D3D11_RTV_DIMENSION_TEXTURE2DARRAY:
      if (!is2D(r) || isMultisampled(r) || !mipSlice(r, d.Texture2DArray.MipSlice) ||
          !sliceRange(r, d.Texture2DArray.FirstArraySlice, d.Texture2DArray.ArraySize))
        return E_INVALIDARG;
      v.firstMip = d.Texture2DArray.MipSlice;
      v.firstSlice = d.Texture2DArray.FirstArraySlice;
      v.sliceCount = d.Texture2DArray.ArraySize;
      return S_OK;
    case D3D11_RTV_DIMENSION_TEXTURE2DMS:
      // There is neither a mip nor a slice to choose, so the shape is the only thing to check.
      if (!is2D(r)) return E_INVALIDARG;
      return S_OK;
    case D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY:
      if (!is2D(r) || !sliceRange(r, d.Texture2DMSArray.FirstArraySlice, d.Texture2DMSArray.ArraySize))
        return E_INVALIDARG;
      v.firstSlice = d.Texture2DMSArray.FirstArraySlice;
      v.sliceCount = d.Texture2DMSArray.ArraySize;
      return S_OK;
    case D3D11_RTV_DIMENSION_TEXTURE3D:
      // The mip must be valid before wRange uses it to find the depth. A WSize of -1 becomes the
      // slices left at that mip: 8 deep at mip 1 with first slice 1 gives 3.
      if (!is3D(r) || !mipSlice(r, d.Texture3D.MipSlice) ||
          !wRange(r, d.Texture3D.MipSlice, d.Texture3D.FirstWSlice, d.Texture3D.WSize))
        return E_INVALIDARG;
      v.firstMip = d.Texture3D.MipSlice;
      v.firstSlice = d.Texture3D.FirstWSlice;
      // Slices of a volume use the same core fields as array slices.
      v.sliceCount = d.Texture3D.WSize;
      return S_OK;
    default:
      return E_INVALIDARG;
  }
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

// Works like checkRtv, with the addition of read-only flags and without buffers or volumes.
HRESULT checkDsv(const ResourceInfo& r, D3D11_DEPTH_STENCIL_VIEW_DESC& d, ViewCore& v) {
  v.kind = ViewKind::DepthStencil;
  v.format = d.Format;
  v.mipCount = 1;
  // Stored before being checked, which is harmless because createView discards the core when this
  // function fails.
  v.flags = d.Flags;
  if (isBuffer(r) || is3D(r)) return E_INVALIDARG;
  if (!textureViewFormat(r, d.Format, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)) return E_INVALIDARG;
  if (d.Flags & ~UINT(D3D11_DSV_READ_ONLY_DEPTH | D3D11_DSV_READ_ONLY_STENCIL)) return E_INVALIDARG;
  // Read-only stencil needs a format that has stencil, so D32_FLOAT refuses the flag while
  // D24_UNORM_S8_UINT may carry it.
  if ((d.Flags & D3D11_DSV_READ_ONLY_STENCIL) && !format::hasStencil(d.Format)) return E_INVALIDARG;
  switch (enumValue(d.ViewDimension)) {
    case D3D11_DSV_DIMENSION_TEXTURE1D:
      if (!is1D(r) || !mipSlice(r, d.Texture1D.MipSlice)) return E_INVALIDARG;
      v.firstMip = d.Texture1D.MipSlice;
      return S_OK;
    case D3D11_DSV_DIMENSION_TEXTURE1DARRAY:
      if (!is1D(r) || !mipSlice(r, d.Texture1DArray.MipSlice) ||
          !sliceRange(r, d.Texture1DArray.FirstArraySlice, d.Texture1DArray.ArraySize))
        return E_INVALIDARG;
      v.firstMip = d.Texture1DArray.MipSlice;
      v.firstSlice = d.Texture1DArray.FirstArraySlice;
      v.sliceCount = d.Texture1DArray.ArraySize;
      return S_OK;
    case D3D11_DSV_DIMENSION_TEXTURE2D:
      // As with render targets, the plain dimensions require a single-sample texture, while the
      // multisample ones below accept both.
      if (!is2D(r) || isMultisampled(r) || !mipSlice(r, d.Texture2D.MipSlice)) return E_INVALIDARG;
      v.firstMip = d.Texture2D.MipSlice;
      return S_OK;
    case D3D11_DSV_DIMENSION_TEXTURE2DARRAY:
      if (!is2D(r) || isMultisampled(r) || !mipSlice(r, d.Texture2DArray.MipSlice) ||
          !sliceRange(r, d.Texture2DArray.FirstArraySlice, d.Texture2DArray.ArraySize))
        return E_INVALIDARG;
      v.firstMip = d.Texture2DArray.MipSlice;
      v.firstSlice = d.Texture2DArray.FirstArraySlice;
      v.sliceCount = d.Texture2DArray.ArraySize;
      return S_OK;
    case D3D11_DSV_DIMENSION_TEXTURE2DMS:
      if (!is2D(r)) return E_INVALIDARG;
      return S_OK;
    case D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY:
      if (!is2D(r) || !sliceRange(r, d.Texture2DMSArray.FirstArraySlice, d.Texture2DMSArray.ArraySize))
        return E_INVALIDARG;
      v.firstSlice = d.Texture2DMSArray.FirstArraySlice;
      v.sliceCount = d.Texture2DMSArray.ArraySize;
      return S_OK;
    default:
      return E_INVALIDARG;
  }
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

// Buffers are settled first, including their raw, append and counter modes; textures follow the
// single-mip pattern of the render-target check.
HRESULT checkUav(const ResourceInfo& r, D3D11_UNORDERED_ACCESS_VIEW_DESC& d, ViewCore& v) {
  v.kind = ViewKind::UnorderedAccess;
  v.format = d.Format;
  v.mipCount = 1;
  if (enumValue(d.ViewDimension) == D3D11_UAV_DIMENSION_BUFFER) {
    if (!isBuffer(r)) return E_INVALIDARG;
    const UINT flags = d.Buffer.Flags;
    if (flags & ~UINT(D3D11_BUFFER_UAV_FLAG_RAW | D3D11_BUFFER_UAV_FLAG_APPEND | D3D11_BUFFER_UAV_FLAG_COUNTER))
      return E_INVALIDARG;
    // A structured view may have an append counter or a plain counter, not both.
    if ((flags & D3D11_BUFFER_UAV_FLAG_APPEND) && (flags & D3D11_BUFFER_UAV_FLAG_COUNTER)) return E_INVALIDARG;
    UINT elementBytes = 0;
    if (flags & D3D11_BUFFER_UAV_FLAG_RAW) {
      // Raw views address words rather than structures, so they cannot have a hidden counter.
      if (flags & (D3D11_BUFFER_UAV_FLAG_APPEND | D3D11_BUFFER_UAV_FLAG_COUNTER)) return E_INVALIDARG;
      if (d.Format != DXGI_FORMAT_R32_TYPELESS) return E_INVALIDARG;
      if (!(r.miscFlags & D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS)) return E_INVALIDARG;
      elementBytes = 4;
    } else if (isStructured(r)) {
      if (d.Format != DXGI_FORMAT_UNKNOWN) return E_INVALIDARG;
      // The stride is the element size: a 96-byte buffer with stride 12 accepts elements 0 to 7.
      elementBytes = r.structureByteStride;
    } else {
      // Append and counter views have a hidden counter: structured buffers only.
      if (flags & (D3D11_BUFFER_UAV_FLAG_APPEND | D3D11_BUFFER_UAV_FLAG_COUNTER)) return E_INVALIDARG;
      if (d.Format == DXGI_FORMAT_UNKNOWN || !format::isKnown(d.Format) || format::isTypeless(d.Format))
        return E_INVALIDARG;
      // Typed access needs specific format support, unlike the raw and structured forms, which do
      // not consult the support table.
      if (!(format::support(d.Format) & D3D11_FORMAT_SUPPORT_TYPED_UNORDERED_ACCESS_VIEW)) return E_INVALIDARG;
      elementBytes = format::bytesPerElement(d.Format);
    }
    if (!elementRange(r, d.Buffer.FirstElement, d.Buffer.NumElements, elementBytes)) return E_INVALIDARG;
    v.firstElement = d.Buffer.FirstElement;
    v.elementCount = d.Buffer.NumElements;
    v.flags = flags;
    return S_OK;
  }
  if (isBuffer(r)) return E_INVALIDARG;
  // There is no multisample dimension for these views, so such textures are refused whatever the
  // description says.
  if (isMultisampled(r)) return E_INVALIDARG;
  if (!textureViewFormat(r, d.Format, D3D11_FORMAT_SUPPORT_TYPED_UNORDERED_ACCESS_VIEW)) return E_INVALIDARG;
  switch (enumValue(d.ViewDimension)) {
    case D3D11_UAV_DIMENSION_TEXTURE1D:
      if (!is1D(r) || !mipSlice(r, d.Texture1D.MipSlice)) return E_INVALIDARG;
      v.firstMip = d.Texture1D.MipSlice;
      return S_OK;
    case D3D11_UAV_DIMENSION_TEXTURE1DARRAY:
      if (!is1D(r) || !mipSlice(r, d.Texture1DArray.MipSlice) ||
          !sliceRange(r, d.Texture1DArray.FirstArraySlice, d.Texture1DArray.ArraySize))
        return E_INVALIDARG;
      v.firstMip = d.Texture1DArray.MipSlice;
      v.firstSlice = d.Texture1DArray.FirstArraySlice;
      v.sliceCount = d.Texture1DArray.ArraySize;
      return S_OK;
    case D3D11_UAV_DIMENSION_TEXTURE2D:
      if (!is2D(r) || !mipSlice(r, d.Texture2D.MipSlice)) return E_INVALIDARG;
      v.firstMip = d.Texture2D.MipSlice;
      return S_OK;
    case D3D11_UAV_DIMENSION_TEXTURE2DARRAY:
      if (!is2D(r) || !mipSlice(r, d.Texture2DArray.MipSlice) ||
          !sliceRange(r, d.Texture2DArray.FirstArraySlice, d.Texture2DArray.ArraySize))
        return E_INVALIDARG;
      v.firstMip = d.Texture2DArray.MipSlice;
      v.firstSlice = d.Texture2DArray.FirstArraySlice;
      v.sliceCount = d.Texture2DArray.ArraySize;
      return S_OK;
    case D3D11_UAV_DIMENSION_TEXTURE3D:
      // Same order as for render targets: the mip is checked before its depth is used to limit the
      // slices.
      if (!is3D(r) || !mipSlice(r, d.Texture3D.MipSlice) ||
          !wRange(r, d.Texture3D.MipSlice, d.Texture3D.FirstWSlice, d.Texture3D.WSize))
        return E_INVALIDARG;
      v.firstMip = d.Texture3D.MipSlice;
      v.firstSlice = d.Texture3D.FirstWSlice;
      v.sliceCount = d.Texture3D.WSize;
      return S_OK;
    default:
      return E_INVALIDARG;
  }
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
