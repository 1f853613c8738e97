// ClearRenderTargetView, ClearDepthStencilView, ClearUnorderedAccessViewUint/Float: the
// view's subresources (every sample of multisampled ones) take the value in the view format.
//
// Supported formats are those of context_texel's table: every FLOAT, UNORM, UNORM_SRGB, SNORM,
// UINT and SINT format with 8/16/32-bit channels, R10G10B10A2, R11G11B10_FLOAT, B5G6R5,
// B5G5R5A1, B4G4R4A4, B8G8R8A8/X8 (and sRGB), A8_UNORM, and the depth formats D16, D24S8, D32,
// D32S8X24. Clears of other formats (packed 4:2:2, shared exponent) leave the bytes unchanged.
// A float clear of an integer render target clamps and rounds toward zero.
#include <algorithm>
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

using test::CallKind;

// Bytes of one buffer element as the view sees it (structured views: the structure stride).
std::uint32_t bufferElementBytes(const ViewCore& v) {
  if (v.format == DXGI_FORMAT_UNKNOWN) return v.core->info.structureByteStride;
  return format::bytesPerElement(v.format);
}

// Calls fn(bytes, length) for every contiguous byte range the view covers.
template <class Fn>
void forEachRange(const ViewCore& v, Fn&& fn) {
  ResourceCore& c = *v.core;
  const ResourceInfo& info = c.info;
  if (info.dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
    const std::uint64_t eb = bufferElementBytes(v);
    const std::uint64_t begin = std::uint64_t(v.firstElement) * eb;
    const std::uint64_t end = std::min<std::uint64_t>(begin + std::uint64_t(v.elementCount) * eb, c.bytes.size());
    if (eb != 0 && begin < end) fn(c.bytes.data() + begin, end - begin);
    return;
  }
  const std::uint64_t mipEnd = std::uint64_t(v.firstMip) + v.mipCount;  // counts may be "all" (-1)
  const std::uint64_t sliceEnd = std::uint64_t(v.firstSlice) + v.sliceCount;
  for (UINT mip = v.firstMip; mip < mipEnd && mip < info.mipLevels; ++mip) {
    if (info.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D) {
      const format::SubresourceLayout& l = c.layouts[mip];
      const UINT z0 = std::min(v.firstSlice, l.depth);
      const UINT n = std::min(v.sliceCount, l.depth - z0);
      if (n) fn(c.data(mip) + z0 * l.depthPitch, n * l.depthPitch);
      continue;
    }
    for (UINT slice = v.firstSlice; slice < sliceEnd && slice < info.arraySize; ++slice) {
      const UINT sub = mip + slice * info.mipLevels;
      if (sub < c.subresourceCount()) fn(c.data(sub), c.layouts[sub].size);
    }
  }
}

// Fills whole elements of `bytes` (at most 16) over every range: one block of repeated
// elements is built once and copied with memcpy.
void fillPattern(const ViewCore& v, const std::uint8_t* pattern, std::uint32_t bytes) {
  if (bytes == 0 || bytes > 16) return;
  constexpr std::uint32_t kBlock = 4096;
  std::uint8_t block[kBlock];
  const std::uint32_t blockBytes = kBlock - kBlock % bytes;  // whole elements only
  for (std::uint32_t at = 0; at < blockBytes; at += bytes) std::memcpy(block + at, pattern, bytes);
  forEachRange(v, [&](std::uint8_t* p, std::uint64_t length) {
    length -= length % bytes;
    for (std::uint64_t at = 0; at < length; at += blockBytes)
      std::memcpy(p + at, block, std::size_t(std::min<std::uint64_t>(blockBytes, length - at)));
  });
}

// element = (element & ~mask) | value over every element of the view (elements of 2, 4 or 8
// bytes; for 8, mask[0] and value[0] are the low word). A mask that covers the whole element is
// a plain fill. Otherwise the element's mask and value are repeated over a 64-bit word and the
// ranges are rewritten a word at a time (every range starts on an element, and 8 is a multiple
// of each element size), sixty-four or thirty-two bytes per step, with the tail's whole
// elements last.
void maskedFill(const ViewCore& v, std::uint32_t bytes, const std::uint32_t mask[2], const std::uint32_t value[2]) {
  std::uint64_t m = 0, x = 0;
  switch (bytes) {
    case 2:
      m = std::uint64_t(mask[0] & 0xffffu) * 0x0001000100010001ull;
      x = std::uint64_t(value[0] & 0xffffu) * 0x0001000100010001ull;
      break;
    case 4:
      m = std::uint64_t(mask[0]) * 0x0000000100000001ull;
      x = std::uint64_t(value[0]) * 0x0000000100000001ull;
      break;
    case 8:
      m = std::uint64_t(mask[0]) | std::uint64_t(mask[1]) << 32;
      x = std::uint64_t(value[0]) | std::uint64_t(value[1]) << 32;
      break;
    default: return;
  }
  if (m == ~std::uint64_t(0)) {
    std::uint8_t pattern[8];
    std::memcpy(pattern, &x, 8);
    fillPattern(v, pattern, bytes);
    return;
  }
  const std::uint64_t keep = ~m;
  forEachRange(v, [&](std::uint8_t* p, std::uint64_t length) {
    length -= length % bytes;
    std::uint64_t at = 0;
#if defined(__SSE2__)
    const __m128i keep16 = _mm_set1_epi64x(static_cast<long long>(keep));
    const __m128i x16 = _mm_set1_epi64x(static_cast<long long>(x));
    for (; at + 64 <= length; at += 64) {
      auto* q = reinterpret_cast<__m128i*>(p + at);
      const __m128i a = _mm_loadu_si128(q), b = _mm_loadu_si128(q + 1);
      const __m128i c = _mm_loadu_si128(q + 2), d = _mm_loadu_si128(q + 3);
      _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(a, keep16), x16));
      _mm_storeu_si128(q + 1, _mm_or_si128(_mm_and_si128(b, keep16), x16));
      _mm_storeu_si128(q + 2, _mm_or_si128(_mm_and_si128(c, keep16), x16));
      _mm_storeu_si128(q + 3, _mm_or_si128(_mm_and_si128(d, keep16), x16));
    }
#endif
    for (; at + 32 <= length; at += 32) {
      std::uint64_t w[4];
      std::memcpy(w, p + at, 32);
      for (std::uint64_t& word : w) word = (word & keep) | x;
      std::memcpy(p + at, w, 32);
    }
    for (; at + 8 <= length; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + at, 8);
      word = (word & keep) | x;
      std::memcpy(p + at, &word, 8);
    }
    if (at < length) {  // whole elements, fewer than one word: the word's low bytes
      std::uint64_t word = 0;
      std::memcpy(&word, p + at, std::size_t(length - at));
      word = (word & keep) | x;
      std::memcpy(p + at, &word, std::size_t(length - at));
    }
  });
}

const ViewCore* usableView(ID3D11View* view, ViewKind kind) {
  const ViewCore* v = view ? viewCore(view) : nullptr;
  return v && v->core && v->kind == kind ? v : nullptr;
}

bool isRawOrStructured(const ViewCore& v) {
  return v.core->info.dimension == D3D11_RESOURCE_DIMENSION_BUFFER &&
         (v.format == DXGI_FORMAT_UNKNOWN || (v.flags & D3D11_BUFFER_UAV_FLAG_RAW));
}

}  // namespace

void STDMETHODCALLTYPE ImmediateContext::ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView,
                                                               const FLOAT ColorRGBA[4]) {
  test::CallRecord* r = log_.begin(CallKind::ClearRenderTargetView);
  CallLog::object(r, pRenderTargetView);
  for (int i = 0; i < 4; ++i) CallLog::value(r, ColorRGBA ? ColorRGBA[i] : 0.0f);
  const ViewCore* v = usableView(pRenderTargetView, ViewKind::RenderTarget);
  if (v == nullptr || ColorRGBA == nullptr) return;
  std::uint8_t pattern[16];
  if (!texel::encode(v->format, ColorRGBA, pattern)) return;
  fillPattern(*v, pattern, format::bytesPerElement(v->format));
}

void STDMETHODCALLTYPE ImmediateContext::ClearDepthStencilView(ID3D11DepthStencilView* pDepthStencilView,
                                                               UINT ClearFlags, FLOAT Depth, UINT8 Stencil) {
  test::CallRecord* r = log_.begin(CallKind::ClearDepthStencilView);
  CallLog::object(r, pDepthStencilView);
  CallLog::value(r, std::uint64_t(ClearFlags));
  CallLog::value(r, Depth);
  CallLog::value(r, std::uint64_t(Stencil));
  const ViewCore* v = usableView(pDepthStencilView, ViewKind::DepthStencil);
  const bool depth = (ClearFlags & D3D11_CLEAR_DEPTH) != 0, stencil = (ClearFlags & D3D11_CLEAR_STENCIL) != 0;
  if (v == nullptr || (!depth && !stencil)) return;
  std::uint32_t mask[2], value[2];
  if (!texel::depthStencilBits(v->format, depth, Depth, stencil, Stencil, mask, value)) return;
  // The element's bits are decided once; each element keeps the bits the clear does not write.
  maskedFill(*v, format::bytesPerElement(v->format), mask, value);
}

void STDMETHODCALLTYPE ImmediateContext::ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView* pUnorderedAccessView,
                                                                      const UINT Values[4]) {
  test::CallRecord* r = log_.begin(CallKind::ClearUnorderedAccessViewUint);
  CallLog::object(r, pUnorderedAccessView);
  CallLog::values(r, Values, 4);
  const ViewCore* v = usableView(pUnorderedAccessView, ViewKind::UnorderedAccess);
  if (v == nullptr || Values == nullptr) return;
  if (isRawOrStructured(*v)) {
    // Raw and structured views take the first value in every 32-bit word.
    fillPattern(*v, reinterpret_cast<const std::uint8_t*>(&Values[0]), 4);
    return;
  }
  // Typed views: the low bits of each value go to the matching channel, unconverted.
  std::uint8_t pattern[16];
  if (!texel::encodeBits(v->format, Values, pattern)) return;
  fillPattern(*v, pattern, format::bytesPerElement(v->format));
}

void STDMETHODCALLTYPE ImmediateContext::ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView* pUnorderedAccessView,
                                                                       const FLOAT Values[4]) {
  test::CallRecord* r = log_.begin(CallKind::ClearUnorderedAccessViewFloat);
  CallLog::object(r, pUnorderedAccessView);
  for (int i = 0; i < 4; ++i) CallLog::value(r, Values ? Values[i] : 0.0f);
  const ViewCore* v = usableView(pUnorderedAccessView, ViewKind::UnorderedAccess);
  if (v == nullptr || Values == nullptr) return;
  // Only FLOAT, UNORM and SNORM views; on any other the runtime drops the call.
  if (isRawOrStructured(*v) || !texel::isFloatLike(v->format)) return;
  std::uint8_t pattern[16];
  if (!texel::encode(v->format, Values, pattern)) return;
  fillPattern(*v, pattern, format::bytesPerElement(v->format));
}

}  // namespace d3d11
