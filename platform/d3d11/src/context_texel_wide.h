// The wide road of the byte kernels: AVX-512 (with byte permutes, byte dot products and FMA)
// versions of loops in context_texel.cpp, compiled in their own file with those instructions
// enabled. Callers check `available()` (built in, and the processor and the system run them)
// before calling anything else here; every result is bit for bit the baseline road's.
#pragma once
#include <cstddef>
#include <cstdint>

namespace d3d11::texel::wide {

bool available();

// The tables the sRGB box means use, built by context_texel.cpp from its decode and encode
// tables. Linear values are whole numbers in units of 2^-23 (the value of code 255 is 2^23).
struct SrgbMeanTables {
  static constexpr int kCellBits = 11;  // a cell spans 2^11 units of the mean
  static constexpr unsigned kCells = (1u << (23 - kCellBits)) + 1;
  static constexpr std::uint32_t kNoThreshold = 0xfff;
  // plane[k][code]: byte k of the code's linear value
  alignas(64) std::uint8_t plane[3][256];
  // Per cell: bits 0-7 the code of its lowest mean; bits 8-19, `kNoThreshold` or the one encoding
  // threshold within 4 units of the cell, as its distance from 8 units below the cell's start
  // (a threshold is the least whole mean whose code is one more than the mean below it).
  std::uint32_t cell[kCells];
  // The code of one mean in floats, exactly as the reference computes it: byte `at` and byte
  // `at + 4` of each of `rowCount` rows. Used for means within 4 units of a threshold.
  std::uint8_t (*recompute)(const std::uint8_t* const* rows, unsigned rowCount, std::size_t at);
};

// The code of each whole mean (units of 2^-23, at most 2^23), or 0x100 for a mean within 4 units
// of an encoding threshold, where the code depends on the rounding of the float sums.
void encodeSrgbMeans(const SrgbMeanTables& tables, const std::uint32_t* means, unsigned count, std::uint16_t* codes);

// boxMeanRow8 on texels whose bytes 0-2 are sRGB and byte 3 is UNORM alpha (`alpha`) or unused
// (written 0): the first multiple of sixteen destination texels of the row. Returns how many
// were done; the caller does the rest.
unsigned boxMeanRowSrgb8(const SrgbMeanTables& tables, const std::uint8_t* const* rows, unsigned rowCount,
                         unsigned count, bool alpha, std::uint8_t* out);

}  // namespace d3d11::texel::wide
