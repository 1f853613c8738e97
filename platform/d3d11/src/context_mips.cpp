// GenerateMips: a 2x2 (2 for 1D, 2x2x2 for 3D) box filter from each mip of the view to the
// next, for every array slice (cube face) the view covers, computed in the view's format
// (sRGB averaged in linear space; formats made only of 8-bit UNORM bytes averaged on the bytes,
// rounding half up). Odd sizes drop the last row/column of the larger mip. The work runs a
// row at a time with the format's conversion decided once per mip.
// Only views of resources made with D3D11_RESOURCE_MISC_GENERATE_MIPS are filtered; other
// calls are dropped, as the runtime drops them.
#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "context.h"
#include "context_texel.h"
#include "format_info.h"
#include "resource.h"
#include "view.h"

namespace d3d11 {
namespace {

// Texels converted per step: the rows of one step stay on the stack.
constexpr UINT kChunk = 128;

// The source rows of destination row (z, y), in the box's z, y order: two or one of each
// (a mip one texel high or deep has only one).
struct BoxRows {
  const std::uint8_t* rows[4];
  unsigned count = 0;
};
BoxRows boxRows(const std::uint8_t* src, const format::SubresourceLayout& sl, UINT z, UINT y) {
  BoxRows box;
  const UINT z1 = std::min(2 * z + 1, sl.depth - 1), y1 = std::min(2 * y + 1, sl.height - 1);
  for (UINT sz = 2 * z; sz <= z1; ++sz)
    for (UINT sy = 2 * y; sy <= y1; ++sy)
      box.rows[box.count++] = src + std::uint64_t(sz) * sl.depthPitch + std::uint64_t(sy) * sl.rowPitch;
  return box;
}

#if defined(__SSE2__)
// Four destination texels of four bytes (eight source texels of each row) at a time: the even
// and odd source texels are split apart, their bytes widen to 16-bit lanes and sum over the
// rows, and the shift and pack leave the rounded means. Returns the texels done.
template <unsigned RowCount>
UINT averageFourByteTexels(const std::uint8_t* const* rows, UINT count, std::uint8_t* out) {
  constexpr int kShift = RowCount == 1 ? 1 : (RowCount == 2 ? 2 : 3);
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(short(RowCount));
  UINT x = 0;
  for (; x + 4 <= count; x += 4) {
    __m128i low = half, high = half;  // destination texels 0-1 and 2-3
    for (unsigned r = 0; r < RowCount; ++r) {
      const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(rows[r] + std::size_t(8) * x));
      const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(rows[r] + std::size_t(8) * x + 16));
      const __m128i even = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
      const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
      low = _mm_add_epi16(low, _mm_add_epi16(_mm_unpacklo_epi8(even, zero), _mm_unpacklo_epi8(odd, zero)));
      high = _mm_add_epi16(high, _mm_add_epi16(_mm_unpackhi_epi8(even, zero), _mm_unpackhi_epi8(odd, zero)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t(4) * x),
                     _mm_packus_epi16(_mm_srli_epi16(low, kShift), _mm_srli_epi16(high, kShift)));
  }
  return x;
}
#endif

// Rounded means (half up) of byte pairs of `rows` source rows, texels of `Bytes` bytes:
// out[x] = mean of the bytes of texels 2x and 2x + 1 of every row.
template <UINT Bytes>
void averagePairs(const std::uint8_t* const* rows, unsigned rowCount, UINT count, std::uint8_t* out) {
  const unsigned n = 2 * rowCount;
  const int shift = std::countr_zero(n);  // 2 * rowCount, rowCount 1, 2 or 4
  if constexpr (Bytes == 4) {
    UINT x = 0;
#if defined(__SSE2__)
    switch (rowCount) {
      case 1: x = averageFourByteTexels<1>(rows, count, out); break;
      case 2: x = averageFourByteTexels<2>(rows, count, out); break;
      default: x = averageFourByteTexels<4>(rows, count, out); break;
    }
#endif
    // A texel pair is one 64-bit word: even and odd channel bytes sum in 16-bit lanes, then
    // the two texels' lanes add; the shift leaves each mean in its lane's low byte.
    constexpr std::uint64_t kLanes = 0x00ff00ff00ff00ffull;
    const std::uint64_t half = std::uint64_t(n / 2) * 0x0001000100010001ull;
    for (; x < count; ++x) {
      std::uint64_t even = 0, odd = 0;
      for (unsigned r = 0; r < rowCount; ++r) {
        std::uint64_t w;
        std::memcpy(&w, rows[r] + std::size_t(8) * x, 8);
        even += w & kLanes;
        odd += (w >> 8) & kLanes;
      }
      even = (even + (even >> 32) + half) >> shift;
      odd = (odd + (odd >> 32) + half) >> shift;
      const std::uint32_t texel = std::uint32_t((even & 0x00ff00ffu) | ((odd & 0x00ff00ffu) << 8));
      std::memcpy(out + std::size_t(4) * x, &texel, 4);
    }
    return;
  }
  for (UINT x = 0; x < count; ++x)
    for (UINT c = 0; c < Bytes; ++c) {
      const std::size_t a = std::size_t(2 * x) * Bytes + c;
      unsigned sum = n / 2;
      for (unsigned r = 0; r < rowCount; ++r) sum += unsigned(rows[r][a]) + rows[r][a + Bytes];
      out[std::size_t(x) * Bytes + c] = std::uint8_t(sum >> shift);
    }
}

// The same box on formats whose bytes are all 8-bit UNORM channels: each byte is the rounded
// mean of the bytes of the box (half up), with no conversion.
void filterMipBytes(UINT bytes, const std::uint8_t* src, const format::SubresourceLayout& sl, std::uint8_t* dst,
                    const format::SubresourceLayout& dl) {
  for (UINT z = 0; z < dl.depth; ++z)
    for (UINT y = 0; y < dl.height; ++y) {
      const BoxRows box = boxRows(src, sl, z, y);
      const std::uint8_t* const* sources = box.rows;
      const unsigned rowCount = box.count;
      std::uint8_t* target = dst + std::uint64_t(z) * dl.depthPitch + std::uint64_t(y) * dl.rowPitch;
      const UINT pairs = sl.width >= 2 ? dl.width : 0;  // destination texels with two source columns
      switch (bytes) {
        case 1: averagePairs<1>(sources, rowCount, pairs, target); break;
        case 2: averagePairs<2>(sources, rowCount, pairs, target); break;
        default: averagePairs<4>(sources, rowCount, pairs, target); break;
      }
      if (pairs == 0)  // a source one texel wide
        for (UINT c = 0; c < bytes; ++c) {
          unsigned sum = 0;
          for (unsigned r = 0; r < rowCount; ++r) sum += sources[r][c];
          target[c] = std::uint8_t((sum + rowCount / 2) >> std::countr_zero(rowCount));
        }
    }
}

// One mip from the one above it, a row of destination texels at a time: the (up to four)
// source rows of a destination row are decoded once, in chunks, and summed texel by texel in
// the order z, y, x of the box.
void filterMip(const texel::Layout& f, const std::uint8_t* src, const format::SubresourceLayout& sl, std::uint8_t* dst,
               const format::SubresourceLayout& dl) {
  float rows[4][2 * kChunk * 4];
  float out[kChunk * 4];
  for (UINT z = 0; z < dl.depth; ++z)
    for (UINT y = 0; y < dl.height; ++y) {
      const BoxRows box = boxRows(src, sl, z, y);
      const std::uint8_t* const* sources = box.rows;
      const unsigned rowCount = box.count;
      std::uint8_t* target = dst + std::uint64_t(z) * dl.depthPitch + std::uint64_t(y) * dl.rowPitch;
      if (texel::isByteBoxLayout(f) && sl.width >= 2) {  // sRGB bytes: table sums, same results
        texel::boxMeanRow8(f, sources, rowCount, dl.width, target);
        continue;
      }
      for (UINT x0 = 0; x0 < dl.width; x0 += kChunk) {
        const UINT count = std::min(kChunk, dl.width - x0);
        const UINT sx0 = 2 * x0, sxCount = std::min(2 * count, sl.width - sx0);
        for (unsigned r = 0; r < rowCount; ++r) texel::decodeRow(f, sources[r] + std::uint64_t(sx0) * f.bytes, sxCount, rows[r]);
        for (UINT i = 0; i < count; ++i) {
          const UINT a = 2 * i, b = std::min(2 * i + 1, sxCount - 1);
          float sum[4] = {0, 0, 0, 0};
          for (unsigned r = 0; r < rowCount; ++r)
            for (UINT sx = a; sx <= b; ++sx)
              for (int c = 0; c < 4; ++c) sum[c] += rows[r][4 * sx + c];
          const float n = float(rowCount * (b - a + 1));
          for (int c = 0; c < 4; ++c) out[4 * i + c] = sum[c] / n;
        }
        texel::encodeRow(f, out, count, target + std::uint64_t(x0) * f.bytes);
      }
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
  const texel::Layout* layout = texel::layout(v->format);
  const bool volume = info.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
  const UINT firstSlice = volume ? 0 : v->firstSlice;
  const UINT sliceCount = volume ? 1 : v->sliceCount;
  // Counts may still read "all" (-1): the sums are taken wide.
  const UINT lastMip = UINT(std::min<std::uint64_t>(std::uint64_t(v->firstMip) + v->mipCount, info.mipLevels));
  const std::uint64_t sliceEnd = std::uint64_t(firstSlice) + sliceCount;
  for (UINT slice = firstSlice; slice < sliceEnd && slice < info.arraySize; ++slice)
    for (UINT mip = v->firstMip + 1; mip < lastMip; ++mip) {
      const UINT from = (mip - 1) + slice * info.mipLevels, to = mip + slice * info.mipLevels;
      if (texel::isUnormBytes(*layout)) filterMipBytes(layout->bytes, c.data(from), c.layouts[from], c.data(to), c.layouts[to]);
      else filterMip(*layout, c.data(from), c.layouts[from], c.data(to), c.layouts[to]);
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
