// UpdateSubresource, CopyResource, CopySubresourceRegion, CopyStructureCount, ResolveSubresource.
// Invalid requests are dropped without effect, as the runtime drops them (its debug layer
// reports them; the call itself returns nothing).
//
// Formats copy within one typeless family and between the pairs of kCopyPairs (a block format
// and the uncompressed format of its block size; R9G9B9E5 and R32). A 1D slice copies into a 2D
// row. Dropped as the runtime drops them: UpdateSubresource into anything but a DEFAULT
// resource, a region copy of a depth-stencil or multisampled resource with a box or an offset,
// CopyResource into a mapped destination.
//
// Texture regions are moved in elements: texels, 4x4 blocks for block-compressed formats and
// texel pairs for packed 4:2:2 formats. Boxes are in texels; a block-compressed box starts on a
// block boundary and ends on one or at the edge of the mip. A multisampled subresource holds its
// samples one after the other, sample s at s * depthPitch.
#include <algorithm>
#include <cstring>

#include "context.h"
#include "context_texel.h"
#include "device.h"
#include "format_info.h"
#include "resource.h"
#include "view.h"

namespace d3d11 {
namespace {

using test::CallKind;

UINT elementWidth(DXGI_FORMAT f) {
  const UINT w = format::info(f).blockWidth;
  return w == 0 ? 1u : w;
}
UINT elementHeight(DXGI_FORMAT f) { return format::isBlockCompressed(f) ? 4u : 1u; }
UINT ceilDiv(UINT a, UINT b) { return UINT((std::uint64_t(a) + b - 1) / b); }

bool isBuffer(const ResourceCore& c) { return c.info.dimension == D3D11_RESOURCE_DIMENSION_BUFFER; }

// Families whose bytes copy into each other beyond one typeless family: a block-compressed
// format and the uncompressed format whose element has the block's size, and the shared-exponent
// format with the 32-bit single-channel formats.
constexpr DXGI_FORMAT kCopyPairs[][2] = {
    {DXGI_FORMAT_R32G32B32A32_TYPELESS, DXGI_FORMAT_BC2_TYPELESS},
    {DXGI_FORMAT_R32G32B32A32_TYPELESS, DXGI_FORMAT_BC3_TYPELESS},
    {DXGI_FORMAT_R32G32B32A32_TYPELESS, DXGI_FORMAT_BC5_TYPELESS},
    {DXGI_FORMAT_R32G32B32A32_TYPELESS, DXGI_FORMAT_BC6H_TYPELESS},
    {DXGI_FORMAT_R32G32B32A32_TYPELESS, DXGI_FORMAT_BC7_TYPELESS},
    {DXGI_FORMAT_R16G16B16A16_TYPELESS, DXGI_FORMAT_BC1_TYPELESS},
    {DXGI_FORMAT_R16G16B16A16_TYPELESS, DXGI_FORMAT_BC4_TYPELESS},
    {DXGI_FORMAT_R32G32_TYPELESS, DXGI_FORMAT_BC1_TYPELESS},
    {DXGI_FORMAT_R32G32_TYPELESS, DXGI_FORMAT_BC4_TYPELESS},
    {DXGI_FORMAT_R9G9B9E5_SHAREDEXP, DXGI_FORMAT_R32_TYPELESS},
};

// Formats whose bytes may be copied between each other: one typeless family, or a pair above
// (depth formats never pair: their bytes move only within their own family). Copies between a
// block-compressed and an uncompressed format come with feature level 10_1: a 10_0 (or 9_x)
// device drops them.
bool copyCompatible(DXGI_FORMAT a, DXGI_FORMAT b, D3D_FEATURE_LEVEL level) {
  const DXGI_FORMAT fa = format::familyOf(a), fb = format::familyOf(b);
  if (fa == fb) return true;
  if (format::isDepth(a) || format::isDepth(b)) return false;
  if (level < D3D_FEATURE_LEVEL_10_1 && (format::isBlockCompressed(a) || format::isBlockCompressed(b))) return false;
  for (const auto& pair : kCopyPairs)
    if ((pair[0] == fa && pair[1] == fb) || (pair[0] == fb && pair[1] == fa)) return true;
  return false;
}

// A texel box clipped to nothing: the box in elements of `f` inside a subresource, or false
// when the box leaves the subresource or is misaligned for block formats.
struct ElementBox {
  UINT x, y, z, w, h, d;  // first element column, element row, slice; counts
};
bool toElements(DXGI_FORMAT f, const format::SubresourceLayout& l, const D3D11_BOX& box, ElementBox* out) {
  const UINT bw = elementWidth(f), bh = elementHeight(f);
  const UINT maxX = ceilDiv(l.width, bw) * bw, maxY = ceilDiv(l.height, bh) * bh;
  if (box.right > maxX || box.bottom > maxY || box.back > l.depth) return false;
  if (box.left % bw != 0 || box.top % bh != 0) return false;
  if ((box.right % bw != 0 && box.right != l.width) || (box.bottom % bh != 0 && box.bottom != l.height)) return false;
  out->x = box.left / bw;
  out->y = box.top / bh;
  out->z = box.front;
  out->w = ceilDiv(box.right, bw) - out->x;
  out->h = ceilDiv(box.bottom, bh) - out->y;
  out->d = box.back - box.front;
  return true;
}

bool emptyBox(const D3D11_BOX& b) { return b.left >= b.right || b.top >= b.bottom || b.front >= b.back; }

D3D11_BOX wholeBox(const format::SubresourceLayout& l) { return D3D11_BOX{0, 0, 0, l.width, l.height, l.depth}; }

void logBox(test::CallRecord* r, const D3D11_BOX* box) {
  CallLog::value(r, std::uint64_t(box != nullptr));
  const D3D11_BOX b = box ? *box : D3D11_BOX{};
  for (UINT v : {b.left, b.top, b.front, b.right, b.bottom, b.back}) CallLog::value(r, std::uint64_t(v));
}

bool subresourceValid(const ResourceCore& c, UINT sub) { return sub < c.subresourceCount(); }

bool isDepthStencil(const ResourceInfo& r) {
  return (r.bindFlags & D3D11_BIND_DEPTH_STENCIL) != 0 || format::isDepth(r.format);
}

bool anyMapped(const ResourceCore& c) {
  for (std::uint8_t m : c.mapped)
    if (m) return true;
  return false;
}

// Two textures whose stores CopyResource moves as one: every subresource laid out alike (the
// same texels, or as many BC blocks as the other has texels).
bool sameLayout(const ResourceCore& a, const ResourceCore& b) {
  if (a.subresourceCount() != b.subresourceCount() || a.bytes.size() != b.bytes.size()) return false;
  for (UINT i = 0; i < a.subresourceCount(); ++i) {
    const format::SubresourceLayout &la = a.layouts[i], &lb = b.layouts[i];
    if (la.rowPitch != lb.rowPitch || la.rowCount != lb.rowCount || la.depth != lb.depth || la.size != lb.size ||
        la.offset != lb.offset)
      return false;
  }
  return true;
}

}  // namespace

void STDMETHODCALLTYPE ImmediateContext::UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                           const D3D11_BOX* pDstBox, const void* pSrcData,
                                                           UINT SrcRowPitch, UINT SrcDepthPitch) {
  test::CallRecord* r = log_.begin(CallKind::UpdateSubresource);
  CallLog::object(r, pDstResource);
  CallLog::value(r, std::uint64_t(DstSubresource));
  logBox(r, pDstBox);
  CallLog::value(r, std::uint64_t(SrcRowPitch));
  CallLog::value(r, std::uint64_t(SrcDepthPitch));

  ResourceCore* dst = pDstResource ? resourceCore(pDstResource) : nullptr;
  if (dst == nullptr || pSrcData == nullptr || !subresourceValid(*dst, DstSubresource)) return;
  // Only for DEFAULT resources that are neither multisampled nor depth-stencil ones.
  if (dst->info.usage != D3D11_USAGE_DEFAULT) return;
  if (dst->info.sample.Count > 1 || (dst->info.bindFlags & D3D11_BIND_DEPTH_STENCIL)) return;
  const auto* src = static_cast<const std::uint8_t*>(pSrcData);

  if (isBuffer(*dst)) {
    D3D11_BOX box = pDstBox ? *pDstBox : D3D11_BOX{0, 0, 0, dst->info.width, 1, 1};
    if (emptyBox(box) || box.right > dst->info.width) return;
    std::memcpy(dst->bytes.data() + box.left, src, box.right - box.left);
    if (CallLog::keepsData()) CallLog::data(r, src, box.right - box.left);
    return;
  }

  const format::SubresourceLayout& l = dst->layouts[DstSubresource];
  const D3D11_BOX box = pDstBox ? *pDstBox : wholeBox(l);
  ElementBox e;
  if (emptyBox(box) || !toElements(dst->info.format, l, box, &e)) return;
  const std::uint32_t bpe = format::bytesPerElement(dst->info.format);
  std::uint8_t* base = dst->data(DstSubresource);
  const bool keep = CallLog::keepsData();
  for (UINT z = 0; z < e.d; ++z)
    for (UINT y = 0; y < e.h; ++y) {
      const std::uint8_t* row = src + std::uint64_t(z) * SrcDepthPitch + std::uint64_t(y) * SrcRowPitch;
      std::memcpy(base + (e.z + z) * l.depthPitch + std::uint64_t(e.y + y) * l.rowPitch + std::uint64_t(e.x) * bpe, row,
                  std::size_t(e.w) * bpe);
      if (keep) CallLog::data(r, row, std::size_t(e.w) * bpe);
    }
}

void STDMETHODCALLTYPE ImmediateContext::CopyResource(ID3D11Resource* pDstResource, ID3D11Resource* pSrcResource) {
  test::CallRecord* r = log_.begin(CallKind::CopyResource);
  CallLog::object(r, pDstResource);
  CallLog::object(r, pSrcResource);

  ResourceCore* dst = pDstResource ? resourceCore(pDstResource) : nullptr;
  ResourceCore* src = pSrcResource ? resourceCore(pSrcResource) : nullptr;
  if (dst == nullptr || src == nullptr || dst == src) return;
  const ResourceInfo &d = dst->info, &s = src->info;
  // Same type, compatible formats, the same size in elements and layout, and a writable
  // destination that is not mapped.
  if (d.dimension != s.dimension || d.usage == D3D11_USAGE_IMMUTABLE || anyMapped(*dst)) return;
  if (d.mipLevels != s.mipLevels || d.arraySize != s.arraySize || d.sample.Count != s.sample.Count) return;
  if (isBuffer(*dst)) {
    if (d.width != s.width) return;
  } else if (!copyCompatible(d.format, s.format, device_->state.featureLevel) || !sameLayout(*dst, *src)) {
    return;
  }
  std::memcpy(dst->bytes.data(), src->bytes.data(), dst->bytes.size());
}

void STDMETHODCALLTYPE ImmediateContext::CopySubresourceRegion(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                               UINT DstX, UINT DstY, UINT DstZ,
                                                               ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                                               const D3D11_BOX* pSrcBox) {
  test::CallRecord* r = log_.begin(CallKind::CopySubresourceRegion);
  CallLog::object(r, pDstResource);
  CallLog::object(r, pSrcResource);
  CallLog::value(r, std::uint64_t(DstSubresource));
  CallLog::value(r, std::uint64_t(DstX));
  CallLog::value(r, std::uint64_t(DstY));
  CallLog::value(r, std::uint64_t(DstZ));
  CallLog::value(r, std::uint64_t(SrcSubresource));
  logBox(r, pSrcBox);

  ResourceCore* dst = pDstResource ? resourceCore(pDstResource) : nullptr;
  ResourceCore* src = pSrcResource ? resourceCore(pSrcResource) : nullptr;
  if (dst == nullptr || src == nullptr) return;
  if (!subresourceValid(*dst, DstSubresource) || !subresourceValid(*src, SrcSubresource)) return;
  const ResourceInfo &di = dst->info, &si = src->info;
  // The same type, except that a 1D slice copies into a row of a 2D texture.
  const bool lineIntoPlane =
      si.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE1D && di.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D;
  if ((di.dimension != si.dimension && !lineIntoPlane) || di.usage == D3D11_USAGE_IMMUTABLE ||
      di.sample.Count != si.sample.Count)
    return;

  if (isBuffer(*dst)) {
    const D3D11_BOX box = pSrcBox ? *pSrcBox : D3D11_BOX{0, 0, 0, si.width, 1, 1};
    if (emptyBox(box) || box.right > si.width) return;
    const UINT length = box.right - box.left;
    if (DstX > di.width || length > di.width - DstX) return;
    std::memmove(dst->bytes.data() + DstX, src->bytes.data() + box.left, length);  // may be one buffer
    return;
  }

  if (!copyCompatible(di.format, si.format, device_->state.featureLevel)) return;
  const format::SubresourceLayout& sl = src->layouts[SrcSubresource];
  const format::SubresourceLayout& dl = dst->layouts[DstSubresource];
  // Depth-stencil and multisampled subresources are copied whole only: no box, no offset.
  if (isDepthStencil(di) || isDepthStencil(si) || si.sample.Count > 1) {
    if (pSrcBox || DstX || DstY || DstZ || sl.size != dl.size || sl.width != dl.width || sl.height != dl.height)
      return;
    std::memmove(dst->data(DstSubresource), src->data(SrcSubresource), std::size_t(sl.size));
    return;
  }

  const D3D11_BOX box = pSrcBox ? *pSrcBox : wholeBox(sl);
  ElementBox se;
  if (emptyBox(box) || !toElements(si.format, sl, box, &se)) return;
  const UINT dbw = elementWidth(di.format), dbh = elementHeight(di.format);
  if (DstX % dbw != 0 || DstY % dbh != 0) return;
  const UINT dx = DstX / dbw, dy = DstY / dbh;
  if (dx > ceilDiv(dl.width, dbw) || se.w > ceilDiv(dl.width, dbw) - dx) return;
  if (dy > ceilDiv(dl.height, dbh) || se.h > ceilDiv(dl.height, dbh) - dy) return;
  if (DstZ > dl.depth || se.d > dl.depth - DstZ) return;

  const std::uint32_t bpe = format::bytesPerElement(si.format);
  std::uint8_t* dbase = dst->data(DstSubresource);
  const std::uint8_t* sbase = src->data(SrcSubresource);
  auto dstAt = [&](UINT z, UINT y) {
    return dbase + (DstZ + z) * dl.depthPitch + std::uint64_t(dy + y) * dl.rowPitch + std::uint64_t(dx) * bpe;
  };
  auto srcAt = [&](UINT z, UINT y) {
    return sbase + (se.z + z) * sl.depthPitch + std::uint64_t(se.y + y) * sl.rowPitch + std::uint64_t(se.x) * bpe;
  };
  // Within one subresource the regions may overlap: walk backwards when the destination is later.
  const bool backwards = dbase == sbase && dstAt(0, 0) > srcAt(0, 0);
  for (UINT i = 0; i < se.d; ++i) {
    const UINT z = backwards ? se.d - 1 - i : i;
    for (UINT j = 0; j < se.h; ++j) {
      const UINT y = backwards ? se.h - 1 - j : j;
      std::memmove(dstAt(z, y), srcAt(z, y), std::size_t(se.w) * bpe);
    }
  }
}

void STDMETHODCALLTYPE ImmediateContext::CopyStructureCount(ID3D11Buffer* pDstBuffer, UINT DstAlignedByteOffset,
                                                            ID3D11UnorderedAccessView* pSrcView) {
  test::CallRecord* r = log_.begin(CallKind::CopyStructureCount);
  CallLog::object(r, pDstBuffer);
  CallLog::value(r, std::uint64_t(DstAlignedByteOffset));
  CallLog::object(r, pSrcView);

  ResourceCore* dst = pDstBuffer ? resourceCore(pDstBuffer) : nullptr;
  const ViewCore* view = pSrcView ? viewCore(pSrcView) : nullptr;
  if (dst == nullptr || view == nullptr || view->core == nullptr || !isBuffer(*dst)) return;
  if (dst->info.usage == D3D11_USAGE_IMMUTABLE || DstAlignedByteOffset % 4 != 0) return;
  if (DstAlignedByteOffset > dst->info.width || dst->info.width - DstAlignedByteOffset < 4) return;
  // Only append and counter views have the hidden counter.
  if (view->kind != ViewKind::UnorderedAccess ||
      !(view->flags & (D3D11_BUFFER_UAV_FLAG_APPEND | D3D11_BUFFER_UAV_FLAG_COUNTER)))
    return;
  const std::uint32_t count = view->core->uavCounter;
  std::memcpy(dst->bytes.data() + DstAlignedByteOffset, &count, 4);
}

void STDMETHODCALLTYPE ImmediateContext::ResolveSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                            ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                                            DXGI_FORMAT Format) {
  test::CallRecord* r = log_.begin(CallKind::ResolveSubresource);
  CallLog::object(r, pDstResource);
  CallLog::value(r, std::uint64_t(DstSubresource));
  CallLog::object(r, pSrcResource);
  CallLog::value(r, std::uint64_t(SrcSubresource));
  CallLog::value(r, std::uint64_t(Format));

  ResourceCore* dst = pDstResource ? resourceCore(pDstResource) : nullptr;
  ResourceCore* src = pSrcResource ? resourceCore(pSrcResource) : nullptr;
  if (dst == nullptr || src == nullptr) return;
  if (!subresourceValid(*dst, DstSubresource) || !subresourceValid(*src, SrcSubresource)) return;
  const ResourceInfo &di = dst->info, &si = src->info;
  if (di.dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D || si.dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D) return;
  if (si.sample.Count <= 1 || di.sample.Count != 1 || di.usage != D3D11_USAGE_DEFAULT) return;
  // The format is a typed member of both resources' families that supports resolving.
  if (!format::viewFormatCompatible(di.format, Format) || !format::viewFormatCompatible(si.format, Format)) return;
  if (!format::supports(Format, D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE) || !texel::isFloatLike(Format)) return;
  const format::SubresourceLayout& sl = src->layouts[SrcSubresource];
  const format::SubresourceLayout& dl = dst->layouts[DstSubresource];
  if (sl.width != dl.width || sl.height != dl.height) return;

  // A row at a time, in chunks kept on the stack: each sample's run is decoded once and the
  // samples are summed in order, texel by texel.
  constexpr UINT kChunk = 256;
  const texel::Layout& layout = *texel::layout(Format);
  const UINT samples = si.sample.Count;
  const std::uint8_t* sbase = src->data(SrcSubresource);
  std::uint8_t* dbase = dst->data(DstSubresource);
  if (texel::isUnormBytes(layout)) {
    // Every byte is an 8-bit UNORM channel: the mean of the samples' bytes, rounding half up.
    const std::uint8_t* rows[D3D11_MAX_MULTISAMPLE_SAMPLE_COUNT];
    const UINT n = std::min<UINT>(samples, D3D11_MAX_MULTISAMPLE_SAMPLE_COUNT);
    for (UINT y = 0; y < dl.height; ++y) {
      for (UINT s = 0; s < n; ++s) rows[s] = sbase + std::uint64_t(s) * sl.depthPitch + std::uint64_t(y) * sl.rowPitch;
      texel::averageBytes(rows, n, std::size_t(dl.width) * layout.bytes, dbase + std::uint64_t(y) * dl.rowPitch);
    }
    return;
  }
  float decoded[kChunk * 4], sum[kChunk * 4];
  for (UINT y = 0; y < dl.height; ++y)
    for (UINT x0 = 0; x0 < dl.width; x0 += kChunk) {
      const UINT count = std::min(kChunk, dl.width - x0);
      std::fill(sum, sum + 4 * count, 0.0f);
      for (UINT s = 0; s < samples; ++s) {
        texel::decodeRow(layout, sbase + s * sl.depthPitch + std::uint64_t(y) * sl.rowPitch + std::uint64_t(x0) * layout.bytes,
                         count, decoded);
        for (UINT i = 0; i < 4 * count; ++i) sum[i] += decoded[i];
      }
      for (UINT i = 0; i < 4 * count; ++i) sum[i] /= float(samples);
      texel::encodeRow(layout, sum, count, dbase + std::uint64_t(y) * dl.rowPitch + std::uint64_t(x0) * layout.bytes);
    }
}

}  // namespace d3d11
