// The wide road of the byte kernels (see context_texel_wide.h). This file alone is compiled with
// AVX-512 enabled; nothing in it runs before `available()` (in context_texel.cpp, compiled for
// the baseline) has said yes, and it has no static initialisers. Everything here has internal
// linkage or is declared in the header, so no inline function compiled for AVX-512 can stand in
// for a baseline copy at link time.
#include "context_texel_wide.h"

#if defined(D3D11_WIDE_KERNELS)
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 reports the intrinsics' own undefined source operands as maybe uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <utility>

namespace d3d11::texel::wide {
namespace {

// Calls f(std::integral_constant<unsigned, i>) for i = 0 .. N - 1, unrolled.
template <class F, unsigned... I>
inline void unrolled(F&& f, std::integer_sequence<unsigned, I...>) {
  (f(std::integral_constant<unsigned, I>{}), ...);
}
template <unsigned N, class F>
inline void unrolled(F&& f) {
  unrolled(f, std::make_integer_sequence<unsigned, N>{});
}

// The codes of sixteen whole means (units of 2^-23). The mean's cell holds the code of its lowest
// mean and at most one threshold near it: one more when the mean is at or past the threshold.
// Lanes within 4 units of the threshold are set in `recheck` (their codes are then not used).
inline __m512i encodeMeans(const SrgbMeanTables& t, __m512i mean, __mmask16& recheck) {
  const __m512i entry =
      _mm512_i32gather_epi32(_mm512_srli_epi32(mean, SrgbMeanTables::kCellBits), reinterpret_cast<const int*>(t.cell), 4);
  const __m512i threshold = _mm512_and_si512(_mm512_srli_epi32(entry, 8), _mm512_set1_epi32(0xfff));
  // The mean's distance from 8 units below its cell's start, the unit the threshold is kept in.
  const __m512i at = _mm512_add_epi32(_mm512_and_si512(mean, _mm512_set1_epi32((1 << SrgbMeanTables::kCellBits) - 1)),
                                      _mm512_set1_epi32(8));
  // at - threshold in [-4, 4], as one unsigned comparison
  recheck = _mm512_cmple_epu32_mask(_mm512_add_epi32(_mm512_sub_epi32(at, threshold), _mm512_set1_epi32(4)),
                                    _mm512_set1_epi32(8));
  const __m512i code = _mm512_and_si512(entry, _mm512_set1_epi32(0xff));
  return _mm512_mask_add_epi32(code, _mm512_cmpge_epi32_mask(at, threshold), code, _mm512_set1_epi32(1));
}

// Sixteen destination texels a step. Rows go in pairs (a single row is paired with itself: the
// sums double and the shift takes one more bit). Per pair and sRGB byte, one vector holds each
// destination texel's four source bytes in one 32-bit lane; each byte plane of their linear
// values comes from three permutes over the plane's 256 bytes held in four registers, and one
// dot product with ones sums a lane's four bytes. Alpha (UNORM) is summed in floats in the
// reference's order, as the baseline does.
template <unsigned RowCount, bool Alpha>
unsigned boxMeanRows(const SrgbMeanTables& t, const std::uint8_t* const* rows, unsigned count, std::uint8_t* out) {
  constexpr unsigned kPairs = RowCount == 4 ? 2 : 1;
  constexpr int kShift = RowCount == 4 ? 3 : 2;  // log2 of the values summed
  // Per row, from its 32 source texels (two registers): bytes 0 and 1 of every texel; then
  // byte 2 of every texel and byte 3 of the even texels, then of the odd ones.
  alignas(64) std::uint8_t firstIndex[64], secondIndex[64], pairIndex[3][64];
  for (unsigned i = 0; i < 32; ++i) {
    firstIndex[i] = std::uint8_t(4 * i);
    firstIndex[32 + i] = std::uint8_t(4 * i + 1);
    secondIndex[i] = std::uint8_t(4 * i + 2);
    secondIndex[32 + i] = std::uint8_t(4 * (i < 16 ? 2 * i : 2 * (i - 16) + 1) + 3);
  }
  // Per pair of rows and sRGB byte: lane d takes texels 2d and 2d + 1 of the first row, then of
  // the second (index bit 6 picks the second row's register).
  for (unsigned d = 0; d < 16; ++d)
    for (unsigned j = 0; j < 4; ++j) {
      const unsigned at = (j >= 2 ? 64 : 0) + 2 * d + (j & 1);
      pairIndex[0][4 * d + j] = std::uint8_t(at);
      pairIndex[1][4 * d + j] = std::uint8_t(at + 32);
      pairIndex[2][4 * d + j] = std::uint8_t(at);
    }
  const __m512i first = _mm512_load_si512(firstIndex), second = _mm512_load_si512(secondIndex);
  const __m512i pairAt[3] = {_mm512_load_si512(pairIndex[0]), _mm512_load_si512(pairIndex[1]),
                             _mm512_load_si512(pairIndex[2])};
  __m512i table[3][4];
  for (unsigned k = 0; k < 3; ++k)
    for (unsigned q = 0; q < 4; ++q) table[k][q] = _mm512_load_si512(t.plane[k] + 64 * q);
  const __m512i ones = _mm512_set1_epi8(1);
  const __m512 reciprocal = _mm512_set1_ps(1.0f / 255.0f), scale = _mm512_set1_ps(255.0f);
  const __m512 inverse = _mm512_set1_ps(1.0f / float(2 * RowCount));
  const __m512d scale255 = _mm512_set1_pd(255.0), half = _mm512_set1_pd(0.5);
  unsigned x = 0;
  for (; x + 16 <= count; x += 16) {
    __m512i lowBytes[RowCount], highBytes[RowCount];
    unrolled<RowCount>([&](auto r) {
      const __m512i a = _mm512_loadu_si512(rows[r] + std::size_t(8) * x);
      const __m512i b = _mm512_loadu_si512(rows[r] + std::size_t(8) * x + 64);
      lowBytes[r] = _mm512_permutex2var_epi8(a, first, b);
      highBytes[r] = _mm512_permutex2var_epi8(a, second, b);
    });
    __m512i codes[3];
    __mmask16 recheck[3];
    unrolled<3>([&](auto p) {
      __m512i plane[3] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
      unrolled<kPairs>([&](auto pair) {
        constexpr unsigned r0 = 2 * pair, r1 = RowCount == 1 ? 0 : 2 * pair + 1;
        const __m512i index = p == 2 ? _mm512_permutex2var_epi8(highBytes[r0], pairAt[p], highBytes[r1])
                                     : _mm512_permutex2var_epi8(lowBytes[r0], pairAt[p], lowBytes[r1]);
        const __mmask64 upper = _mm512_movepi8_mask(index);  // codes 128-255: the plane's upper half
        unrolled<3>([&](auto k) {
          const __m512i lo = _mm512_permutex2var_epi8(table[k][0], index, table[k][1]);
          const __m512i hi = _mm512_permutex2var_epi8(table[k][2], index, table[k][3]);
          plane[k] = _mm512_dpbusd_epi32(plane[k], _mm512_mask_blend_epi8(upper, lo, hi), ones);
        });
      });
      __m512i sum = _mm512_add_epi32(_mm512_slli_epi32(plane[2], 8), plane[1]);
      sum = _mm512_add_epi32(_mm512_slli_epi32(sum, 8), plane[0]);
      codes[p] = encodeMeans(t, _mm512_srli_epi32(sum, kShift), recheck[p]);
    });
    __m512i result =
        _mm512_or_si512(codes[0], _mm512_or_si512(_mm512_slli_epi32(codes[1], 8), _mm512_slli_epi32(codes[2], 16)));
    if constexpr (Alpha) {
      // x / 255 rounded as the decode table has it: the product corrected once by its residual
      // (equal to the table for all 256 bytes).
      auto decode = [&](__m128i bytes) {
        const __m512 v = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bytes));
        const __m512 q = _mm512_mul_ps(v, reciprocal);
        return _mm512_fmadd_ps(_mm512_fnmadd_ps(q, scale, v), reciprocal, q);
      };
      __m512 sum = _mm512_setzero_ps();
      unrolled<RowCount>([&](auto r) {
        sum = _mm512_add_ps(sum, decode(_mm512_extracti32x4_epi32(highBytes[r], 2)));
        sum = _mm512_add_ps(sum, decode(_mm512_extracti32x4_epi32(highBytes[r], 3)));
      });
      const __m512 mean = _mm512_mul_ps(sum, inverse);  // exact: the count is a power of two
      // As encodeUnorm8: the mean widened to double, times 255, plus one half, truncated.
      auto encode = [&](__m256 means) {
        return _mm512_cvttpd_epi32(_mm512_add_pd(_mm512_mul_pd(_mm512_cvtps_pd(means), scale255), half));
      };
      const __m512i alphaCodes = _mm512_inserti64x4(
          _mm512_castsi256_si512(encode(_mm512_castps512_ps256(mean))),
          encode(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(mean), 1))), 1);
      result = _mm512_or_si512(result, _mm512_slli_epi32(alphaCodes, 24));
    }
    std::uint8_t* const texels = out + std::size_t(4) * x;
    _mm512_storeu_si512(texels, result);
    if ((recheck[0] | recheck[1] | recheck[2]) != 0) [[unlikely]]
      for (unsigned p = 0; p < 3; ++p)
        for (unsigned lanes = recheck[p]; lanes != 0; lanes &= lanes - 1) {
          const unsigned d = unsigned(__builtin_ctz(lanes));
          texels[4 * d + p] = t.recompute(rows, RowCount, std::size_t(8) * (x + d) + p);
        }
  }
  return x;
}

}  // namespace

void encodeSrgbMeans(const SrgbMeanTables& tables, const std::uint32_t* means, unsigned count, std::uint16_t* codes) {
  unsigned i = 0;
  for (; i + 16 <= count; i += 16) {
    __mmask16 recheck;
    const __m512i code = encodeMeans(tables, _mm512_loadu_si512(means + i), recheck);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes + i),
                        _mm512_cvtepi32_epi16(_mm512_mask_mov_epi32(code, recheck, _mm512_set1_epi32(0x100))));
  }
  if (i < count) {
    const __mmask16 lanes = __mmask16((1u << (count - i)) - 1);
    __mmask16 recheck;
    const __m512i code = encodeMeans(tables, _mm512_maskz_loadu_epi32(lanes, means + i), recheck);
    _mm512_mask_cvtepi32_storeu_epi16(codes + i, lanes, _mm512_mask_mov_epi32(code, recheck, _mm512_set1_epi32(0x100)));
  }
}

unsigned boxMeanRowSrgb8(const SrgbMeanTables& tables, const std::uint8_t* const* rows, unsigned rowCount,
                         unsigned count, bool alpha, std::uint8_t* out) {
  switch (rowCount) {
    case 1: return alpha ? boxMeanRows<1, true>(tables, rows, count, out) : boxMeanRows<1, false>(tables, rows, count, out);
    case 2: return alpha ? boxMeanRows<2, true>(tables, rows, count, out) : boxMeanRows<2, false>(tables, rows, count, out);
    default: return alpha ? boxMeanRows<4, true>(tables, rows, count, out) : boxMeanRows<4, false>(tables, rows, count, out);
  }
}

}  // namespace d3d11::texel::wide
#endif
