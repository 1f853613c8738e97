// GenerateMips: a 2x2 (2 for 1D, 2x2x2 for 3D) box filter from each mip of the view to the
// next, for every array slice (cube face) the view covers, computed in the view's format
// (sRGB averaged in linear space). Odd sizes drop the last row/column of the larger mip.
// Only views of resources made with D3D11_RESOURCE_MISC_GENERATE_MIPS are filtered; other
// calls are dropped, as the runtime drops them.
#include <algorithm>

#include "context.h"
#include "context_texel.h"
#include "format_info.h"
#include "resource.h"
#include "view.h"

namespace d3d11 {
namespace {

void filterMip(DXGI_FORMAT f, const std::uint8_t* src, const format::SubresourceLayout& sl, std::uint8_t* dst,
               const format::SubresourceLayout& dl) {
  const std::uint32_t bpe = format::bytesPerElement(f);
  for (UINT z = 0; z < dl.depth; ++z)
    for (UINT y = 0; y < dl.height; ++y)
      for (UINT x = 0; x < dl.width; ++x) {
        float sum[4] = {0, 0, 0, 0};
        unsigned n = 0;
        const UINT z1 = std::min(2 * z + 1, sl.depth - 1), y1 = std::min(2 * y + 1, sl.height - 1),
                   x1 = std::min(2 * x + 1, sl.width - 1);
        for (UINT sz = 2 * z; sz <= z1; ++sz)
          for (UINT sy = 2 * y; sy <= y1; ++sy)
            for (UINT sx = 2 * x; sx <= x1; ++sx) {
              float v[4];
              texel::decode(f, src + sz * sl.depthPitch + std::uint64_t(sy) * sl.rowPitch + std::uint64_t(sx) * bpe, v);
              for (int c = 0; c < 4; ++c) sum[c] += v[c];
              ++n;
            }
        for (float& c : sum) c /= float(n);
        texel::encode(f, sum, dst + z * dl.depthPitch + std::uint64_t(y) * dl.rowPitch + std::uint64_t(x) * bpe);
      }
}

}  // namespace

void STDMETHODCALLTYPE ImmediateContext::GenerateMips(ID3D11ShaderResourceView* pShaderResourceView) {
  CallLog::object(log_.begin(test::CallKind::GenerateMips), pShaderResourceView);
  const ViewCore* v = pShaderResourceView ? viewCore(pShaderResourceView) : nullptr;
  if (v == nullptr || v->core == nullptr || v->kind != ViewKind::ShaderResource) return;
  ResourceCore& c = *v->core;
  const ResourceInfo& info = c.info;
  if (!(info.miscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS) || info.dimension == D3D11_RESOURCE_DIMENSION_BUFFER) return;
  if (!texel::isFloatLike(v->format)) return;
  const bool volume = info.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
  const UINT firstSlice = volume ? 0 : v->firstSlice;
  const UINT sliceCount = volume ? 1 : v->sliceCount;
  // Counts may still read "all" (-1): the sums are taken wide.
  const UINT lastMip = UINT(std::min<std::uint64_t>(std::uint64_t(v->firstMip) + v->mipCount, info.mipLevels));
  const std::uint64_t sliceEnd = std::uint64_t(firstSlice) + sliceCount;
  for (UINT slice = firstSlice; slice < sliceEnd && slice < info.arraySize; ++slice)
    for (UINT mip = v->firstMip + 1; mip < lastMip; ++mip) {
      const UINT from = (mip - 1) + slice * info.mipLevels, to = mip + slice * info.mipLevels;
      filterMip(v->format, c.data(from), c.layouts[from], c.data(to), c.layouts[to]);
    }
}

void STDMETHODCALLTYPE ImmediateContext::SetResourceMinLOD(ID3D11Resource* pResource, FLOAT MinLOD) {
  test::CallRecord* r = log_.begin(test::CallKind::SetResourceMinLOD);
  CallLog::object(r, pResource);
  CallLog::value(r, MinLOD);
  if (ResourceCore* c = pResource ? resourceCore(pResource) : nullptr) c->minLod = MinLOD;
}

FLOAT STDMETHODCALLTYPE ImmediateContext::GetResourceMinLOD(ID3D11Resource* pResource) {
  otherGet();
  ResourceCore* c = pResource ? resourceCore(pResource) : nullptr;
  return c ? c->minLod : 0.0f;
}

}  // namespace d3d11
