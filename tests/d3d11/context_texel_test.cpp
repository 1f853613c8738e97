// The context's texel conversions (clears, resolves, mips) against the runtime's rules, and
// resolves of distinct samples written straight into a multisampled resource's store.
#include "conformance_context_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "context_texel.h"
#include "context_texel_wide.h"
#include "resource.h"

namespace {

using ctxtest::Com;
using ctxtest::ContextTest;
namespace texel = d3d11::texel;

// Checks the texel conversions directly, then the context operations built on them. Scalar decode
// and encode are held to fixed values and round trips first; they then serve as the reference for
// the row conversions and for the mips of formats that are not plain UNORM bytes. The byte mean is
// compared with integer arithmetic. The mip and resolve tests run GenerateMips and
// ResolveSubresource on the fixture's context, read the result back with readTexture and compare
// it with values worked out on the CPU, so an error in the scalar conversions can show up in
// several tests.
TEST(TexelTest, HalfConversionRoundsToNearestEvenAndRoundTrips) {
  struct Case {
    float value;
    std::uint16_t bits;
  };
  // 65504 is the largest finite half; 65520 lies midway to 65536 and rounds up to infinity.
  // 5.9604645e-8 is the smallest subnormal, 2^-24, and 2.0e-8 is less than half of it, so it
  // becomes zero. Negative zero keeps its sign bit.
  const Case cases[] = {
      {1.0f, 0x3c00},       {-2.0f, 0xc000},     {0.5f, 0x3800},      {65504.0f, 0x7bff},
      {65520.0f, 0x7c00},   {-0.0f, 0x8000},     {0.1f, 0x2e66},      {5.9604645e-8f, 0x0001},
      {2.0e-8f, 0x0000},    {1.0009766f, 0x3c01}, {1.00048828125f, 0x3c00} /* tie -> even */,
      {std::numeric_limits<float>::infinity(), 0x7c00},
  };
  for (const Case& c : cases) EXPECT_EQ(texel::floatToHalf(c.value), c.bits) << c.value;
  EXPECT_TRUE(std::isnan(texel::halfToFloat(texel::floatToHalf(std::numeric_limits<float>::quiet_NaN()))));
  // Walks all 65536 half patterns, subnormals and infinities included. NaNs are skipped because
  // their exact bits are not required to survive.
  for (std::uint32_t h = 0; h < 0x10000; ++h) {
    const float f = texel::halfToFloat(std::uint16_t(h));
    if (std::isnan(f)) continue;
    ASSERT_EQ(texel::floatToHalf(f), h) << std::hex << h;
  }
}

TEST(TexelTest, NormalisedFormatsRoundTripEveryCode) {
  for (DXGI_FORMAT f : {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8_SNORM, DXGI_FORMAT_A8_UNORM}) {
    for (unsigned code = 0; code < 256; ++code) {
      const std::uint8_t in = std::uint8_t(code);
      float rgba[4];
      ASSERT_TRUE(texel::decode(f, &in, rgba));
      std::uint8_t out = 0;
      ASSERT_TRUE(texel::encode(f, rgba, &out));
      if (f == DXGI_FORMAT_R8_SNORM && code == 0x80) EXPECT_EQ(out, 0x81) << "-128 and -127 both read -1";
      else EXPECT_EQ(out, in) << f << " code " << code;
    }
  }
  // sRGB: decode gives linear light, encode puts the curve back on colour but not on alpha.
  for (unsigned code = 0; code < 256; ++code) {
    // The same code goes into all four channels, so one texel shows colour going through the curve
    // while alpha stays at code / 255.
    const std::uint8_t in[4] = {std::uint8_t(code), std::uint8_t(code), std::uint8_t(code), std::uint8_t(code)};
    float rgba[4];
    ASSERT_TRUE(texel::decode(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, in, rgba));
    EXPECT_NEAR(rgba[3], code / 255.0f, 1e-6f);
    std::uint8_t out[4];
    ASSERT_TRUE(texel::encode(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, rgba, out));
    EXPECT_EQ(std::memcmp(in, out, 4), 0) << code;
  }
}

TEST(TexelTest, EncodingFollowsTheConversionRules) {
  struct Case {
    DXGI_FORMAT format;
    float rgba[4];
    // Expected bytes in memory order, lowest address first; the length of the list also sets how
    // many bytes are compared.
    std::vector<std::uint8_t> bytes;
  };
  // SNORM 0.5 is 63.5 of 127 and rounds to 64, 0x40, while -2 clamps to -127, 0x81. SINT -40000
  // clamps to -32768, stored low byte first as 00 80. The packed float has no sign, so -1 becomes
  // 0, and blue 1.0 sets the exponent bits that give 0x78. In B5G6R5, red 31 and blue 31 make
  // 0xf81f.
  const Case cases[] = {
      {DXGI_FORMAT_R8G8B8A8_SNORM, {1.0f, -1.0f, -2.0f, 0.5f}, {0x7f, 0x81, 0x81, 0x40}},
      {DXGI_FORMAT_R8G8B8A8_UINT, {3.0f, 300.0f, -1.0f, 7.9f}, {3, 255, 0, 7}},  // clamp, toward zero
      {DXGI_FORMAT_R16G16_SINT, {-40000.0f, 12.7f, 0, 0}, {0x00, 0x80, 12, 0}},
      {DXGI_FORMAT_R11G11B10_FLOAT, {-1.0f, 0.0f, 1.0f, 0}, {0x00, 0x00, 0x00, 0x78}},
      {DXGI_FORMAT_B5G6R5_UNORM, {1.0f, 0.0f, 1.0f, 0}, {0x1f, 0xf8}},
      {DXGI_FORMAT_B4G4R4A4_UNORM, {0.0f, 1.0f, 0.0f, 1.0f}, {0xf0, 0xf0}},
      {DXGI_FORMAT_B8G8R8X8_UNORM, {1.0f, 0.5f, 0.0f, 0.0f}, {0x00, 0x80, 0xff, 0x00}},
  };
  for (const Case& c : cases) {
    std::uint8_t out[16] = {};
    ASSERT_TRUE(texel::encode(c.format, c.rgba, out)) << c.format;
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + c.bytes.size()), c.bytes) << c.format;
  }
  // A block-compressed format has no single-texel encoding. The output is null, so the refusal
  // must come before any write.
  EXPECT_FALSE(texel::encode(DXGI_FORMAT_BC1_UNORM, cases[0].rgba, nullptr));
  // Float-like covers more than the FLOAT formats: SNORM counts as well, plain integers do not.
  EXPECT_FALSE(texel::isFloatLike(DXGI_FORMAT_R32_UINT));
  EXPECT_TRUE(texel::isFloatLike(DXGI_FORMAT_R16G16B16A16_SNORM));

  // Raw bits per channel for integer UAV clears.
  const std::uint32_t values[4] = {0xfff, 0x7ff, 0x1, 0x7};
  std::uint8_t out[4];
  ASSERT_TRUE(texel::encodeBits(DXGI_FORMAT_R10G10B10A2_UINT, values, out));
  // Values too wide for their field end up as all ones: 0xfff and 0x7ff become 0x3ff in ten bits,
  // and 7 becomes 3 in the two alpha bits.
  const std::uint32_t word = 0x3ffu | (0x3ffu << 10) | (0x1u << 20) | (0x3u << 30);
  EXPECT_EQ(std::memcmp(out, &word, 4), 0);

  // Depth-stencil planes are written independently.
  std::uint8_t ds[8] = {0, 0, 0, 0, 0x77, 0xaa, 0xbb, 0xcc};
  // Bytes 0 to 3 hold the depth float, byte 4 the stencil and the rest are unused. Each flag
  // enables the value after it, so this call writes depth and must leave the stencil's 0x77.
  ASSERT_TRUE(texel::writeDepthStencil(DXGI_FORMAT_D32_FLOAT_S8X24_UINT, ds, true, 2.0f, false, 0));
  float depth;
  std::memcpy(&depth, ds, 4);
  EXPECT_EQ(depth, 1.0f) << "depth is clamped to [0, 1]";
  EXPECT_EQ(ds[4], 0x77);
  ASSERT_TRUE(texel::writeDepthStencil(DXGI_FORMAT_D32_FLOAT_S8X24_UINT, ds, false, 0.0f, true, 0x12));
  EXPECT_EQ(ds[4], 0x12);
  EXPECT_EQ(ds[5], 0xaa) << "the unused bits stay";
  EXPECT_FALSE(texel::writeDepthStencil(DXGI_FORMAT_R32_FLOAT, ds, true, 0.0f, false, 0));
}

// The row conversions the byte operations use give the scalar conversions' results bit for bit:
// every convertible format on random elements (decode) and on random and edge values (encode),
// and 8-bit sRGB encoding over a fine sweep of [-0.1, 1.1] (it goes through a threshold table).
TEST(TexelTest, RowConversionsMatchTheScalarOnes) {
  std::uint32_t seed = 12345;
  // A fixed seed repeats the same sequence on every run. Callers that want a byte take the top
  // eight bits, since the low bits of such a generator repeat after short periods.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  // Includes values on either side of the point near 0.0031308 where the sRGB curve changes from
  // linear to power, and just either side of 1.
  const float edges[] = {0.0f, 1.0f, -0.0f, 0.5f, 1.0f / 255.0f, 0.00313f, 0.0031308f, 0.99999f, 1.00001f,
                         -1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(), 65504.0f, -3.5f};
  for (int f = 1; f < 132; ++f) {
    const texel::Layout* l = texel::layout(DXGI_FORMAT(f));
    // Formats without a layout have no per-texel conversion and are passed over.
    if (l == nullptr) continue;
    SCOPED_TRACE(f);
    constexpr unsigned kCount = 64;
    std::vector<std::uint8_t> elements(kCount * l->bytes);
    for (auto& b : elements) b = std::uint8_t(next() >> 24);
    // Decoded rows hold four floats per element, however many channels the format stores.
    std::vector<float> rows(4 * kCount);
    texel::decodeRow(*l, elements.data(), kCount, rows.data());
    for (unsigned e = 0; e < kCount; ++e) {
      float one[4];
      ASSERT_TRUE(texel::decode(DXGI_FORMAT(f), elements.data() + e * l->bytes, one));
      for (int c = 0; c < 4; ++c) {
        if (std::isnan(one[c])) continue;
        // Comparing bytes rather than floats also tells -0 from 0, which == would treat as equal.
        ASSERT_EQ(std::memcmp(&one[c], &rows[4 * e + c], 4), 0) << e << "," << c;
      }
    }
    // The first 14 elements take the edge values, shifted by one for each channel so that every
    // channel meets every edge. The remaining 50 take random values from -1 to 1.999.
    for (unsigned e = 0; e < kCount; ++e)
      for (int c = 0; c < 4; ++c)
        rows[4 * e + c] = e < 14 ? edges[(e + c) % 14] : float(next() % 3000) / 1000.0f - 1.0f;
    std::vector<std::uint8_t> encoded(kCount * l->bytes);
    texel::encodeRow(*l, rows.data(), kCount, encoded.data());
    for (unsigned e = 0; e < kCount; ++e) {
      std::uint8_t one[16];
      ASSERT_TRUE(texel::encode(DXGI_FORMAT(f), &rows[4 * e], one));
      ASSERT_EQ(std::memcmp(one, encoded.data() + e * l->bytes, l->bytes), 0) << e;
    }
  }
  const texel::Layout& srgb = *texel::layout(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
  // About a million steps over a width of 1.2 are roughly 1.1e-6 apart, against 0.0039 between
  // neighbouring 8-bit codes, so each code's rounding threshold is approached closely from both
  // sides.
  constexpr unsigned kSweep = 1u << 20;
  std::vector<float> values(4 * kSweep);
  for (unsigned i = 0; i < kSweep; ++i)
    for (int c = 0; c < 4; ++c) values[4 * i + c] = -0.1f + 1.2f * float(i) / float(kSweep);
  std::vector<std::uint8_t> fast(4 * kSweep);
  texel::encodeRow(srgb, values.data(), kSweep, fast.data());
  for (unsigned i = 0; i < kSweep; ++i) {
    std::uint8_t one[4];
    texel::encode(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, &values[4 * i], one);
    ASSERT_EQ(std::memcmp(one, &fast[4 * i], 4), 0) << values[4 * i];
  }
}

// Byte means round half up, for every sample count (the power-of-two ones eight bytes at a time).
TEST(TexelTest, ByteMeansRoundHalfUp) {
  std::uint32_t seed = 99;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (unsigned count : {1u, 2u, 3u, 4u, 8u, 16u, 32u}) {
    SCOPED_TRACE(count);
    // 37 is four words of eight bytes plus a tail of five.
    constexpr std::size_t kBytes = 37;  // eight-byte words and a tail
    std::vector<std::vector<std::uint8_t>> rows(count, std::vector<std::uint8_t>(kBytes));
    std::vector<const std::uint8_t*> pointers;
    for (auto& row : rows) {
      for (auto& b : row) b = std::uint8_t(next() >> 24);
      pointers.push_back(row.data());
    }
    rows[0][0] = 255;  // a column of the largest byte must not spill into its neighbour
    // With 32 rows this column sums to 8160, far beyond one byte, and the mean must still come
    // back as 255.
    for (auto& row : rows) row[1] = 255;
    std::vector<std::uint8_t> out(kBytes);
    texel::averageBytes(pointers.data(), count, kBytes, out.data());
    for (std::size_t i = 0; i < kBytes; ++i) {
      unsigned sum = 0;
      for (const auto& row : rows) sum += row[i];
      // Integer form of sum / count + 1/2, rounded down. A sum of 3 over 2 rows gives (6 + 2) / 4
      // = 2, so 1.5 goes up; with one row the byte is unchanged.
      ASSERT_EQ(out[i], (2 * sum + count) / (2 * count)) << i;
    }
  }
}

// The roads of the byte kernels this processor runs: the baseline, and the wide one where there
// is one. A road stays chosen until the next one (the last leaves the wide road on, the default).
std::vector<bool> byteKernelRoads() {
  if (!texel::wideKernelsAvailable()) return {false};
  return {false, true};
}
struct ByteKernelRoad {
  explicit ByteKernelRoad(bool wide) { texel::setWideKernelsEnabled(wide); }
  ~ByteKernelRoad() { texel::setWideKernelsEnabled(true); }
};

// The mean in floats of a box two texels wide, as GenerateMips defines it: decode every texel,
// sum in row order (texel 2x, then 2x + 1, row by row), divide by the count, encode.
void referenceBoxMean(DXGI_FORMAT f, const std::uint8_t* const* rows, unsigned rowCount, unsigned x, std::uint8_t* out) {
  float sum[4] = {0, 0, 0, 0};
  for (unsigned r = 0; r < rowCount; ++r)
    for (unsigned sx = 2 * x; sx <= 2 * x + 1; ++sx) {
      float v[4];
      texel::decode(f, rows[r] + 4 * sx, v);
      for (int c = 0; c < 4; ++c) sum[c] += v[c];
    }
  for (float& c : sum) c /= float(2 * rowCount);
  texel::encode(f, sum, out);
}

// The table-summed box means of the four-byte sRGB formats (and BGRX UNORM, whose unused byte
// takes the same road) equal the float reference bit for bit. One row: every pair of bytes in
// every channel (all the means of two a mip one texel high or deep produces). Two and four rows:
// every pair on the first row against pairs of the others taken through odd multipliers, the
// same pair on every row (flat areas), and a run of random texels. Both roads where the
// processor has the wide one.
TEST(TexelTest, ByteBoxMeansMatchTheFloatReference) {
  const DXGI_FORMAT formats[] = {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB,
                                 DXGI_FORMAT_B8G8R8X8_UNORM_SRGB, DXGI_FORMAT_B8G8R8X8_UNORM};
  constexpr unsigned kCount = 1u << 16;
  std::uint32_t seed = 4242;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  // Row r of pass k: texel pair x carries, in byte p, the pair (x * multiplier + p * 40503) mod 2^16.
  auto fill = [](std::vector<std::uint8_t>& row, std::uint32_t multiplier) {
    for (std::uint32_t x = 0; x < kCount; ++x)
      for (std::uint32_t p = 0; p < 4; ++p) {
        const std::uint32_t pair = (x * multiplier + p * 40503u) & 0xffffu;
        row[8 * x + p] = std::uint8_t(pair);
        row[8 * x + 4 + p] = std::uint8_t(pair >> 8);
      }
  };
  const std::uint32_t multipliers[][4] = {{1, 1, 1, 1}, {1, 40503, 2654435761u, 97}, {1, 3, 5, 7}, {0, 0, 0, 0}};
  // Boxes whose float mean and exact mean lie on either side of an encoding threshold (found by
  // search): the rounding of the float sums decides their code.
  const std::vector<std::vector<std::uint8_t>> straddling = {
      {20, 207, 57, 39}, {195, 116, 153, 90}, {24, 194, 186, 4}, {48, 192, 35, 158}, {65, 27, 134, 19}, {243, 187, 127, 30}, {203, 149, 118, 95}, {79, 54, 205, 194}, {33, 218, 114, 3}, {189, 201, 118, 240}, {149, 145, 216, 30}, {10, 4, 4, 0}, {194, 239, 157, 161}, {27, 134, 19, 65}, {228, 253, 154, 56}, {234, 104, 178, 213}, {132, 66, 216, 201}, {218, 114, 33, 3}, {216, 54, 150, 29}, {198, 75, 186, 63}, {160, 198, 141, 122}, {175, 141, 132, 15}, {38, 110, 205, 75}, {182, 235, 238, 213},
      {65, 237, 203, 124, 211, 1, 133, 67}, {104, 174, 29, 147, 91, 64, 137, 224}, {163, 151, 53, 206, 234, 7, 68, 54}, {125, 84, 239, 38, 185, 53, 134, 243}, {146, 206, 21, 17, 133, 185, 211, 218}, {103, 175, 209, 157, 139, 91, 66, 147}, {223, 112, 249, 225, 217, 67, 230, 7}, {75, 163, 241, 32, 253, 95, 70, 16}, {25, 27, 48, 181, 214, 42, 225, 187}, {203, 181, 224, 97, 76, 50, 65, 172}, {196, 36, 182, 210, 231, 80, 99, 189}, {180, 90, 74, 179, 118, 139, 6, 43}, {218, 175, 104, 124, 15, 200, 214, 175}, {76, 192, 115, 166, 141, 141, 15, 186}, {163, 231, 80, 189, 120, 56, 101, 8}, {92, 240, 99, 1, 95, 122, 155, 4}, {219, 233, 223, 128, 186, 156, 3, 108}, {206, 190, 205, 62, 215, 183, 237, 179}, {243, 235, 251, 210, 77, 192, 202, 73}, {134, 137, 255, 32, 160, 156, 150, 6}, {82, 48, 189, 79, 154, 235, 145, 78}, {155, 45, 144, 49, 102, 58, 195, 91}, {55, 36, 121, 18, 244, 144, 249, 9}, {47, 155, 127, 168, 21, 81, 88, 255},};
  for (bool wide : byteKernelRoads())
  for (DXGI_FORMAT f : formats) {
    SCOPED_TRACE(wide ? "wide road" : "baseline road");
    const ByteKernelRoad road(wide);
    const texel::Layout& l = *texel::layout(f);
    ASSERT_TRUE(texel::isByteBoxLayout(l)) << f;
    for (unsigned rowCount : {2u, 4u}) {
      std::vector<std::vector<std::uint8_t>> rows(rowCount, std::vector<std::uint8_t>(8 * straddling.size()));
      std::vector<const std::uint8_t*> pointers;
      unsigned count = 0;
      for (const auto& box : straddling) {
        if (box.size() != 2 * rowCount) continue;
        for (unsigned r = 0; r < rowCount; ++r)
          for (unsigned p = 0; p < 4; ++p) {
            rows[r][8 * count + p] = box[2 * r];
            rows[r][8 * count + 4 + p] = box[2 * r + 1];
          }
        ++count;
      }
      for (auto& row : rows) pointers.push_back(row.data());
      std::vector<std::uint8_t> got(4 * count);
      texel::boxMeanRow8(l, pointers.data(), rowCount, count, got.data());
      for (unsigned x = 0; x < count; ++x) {
        std::uint8_t expected[4];
        referenceBoxMean(f, pointers.data(), rowCount, x, expected);
        EXPECT_EQ(std::memcmp(expected, &got[4 * x], 4), 0) << "format " << f << " rows " << rowCount << " box " << x;
      }
    }
    for (unsigned rowCount : {1u, 2u, 4u})
      for (const auto& pass : multipliers) {
        if (rowCount == 1 && pass[0] != 1) continue;  // one row: the exhaustive pass is all there is
        SCOPED_TRACE(::testing::Message() << "format " << f << " rows " << rowCount << " pass " << pass[1]);
        std::vector<std::vector<std::uint8_t>> rows(rowCount, std::vector<std::uint8_t>(8 * kCount));
        std::vector<const std::uint8_t*> pointers;
        for (unsigned r = 0; r < rowCount; ++r) {
          if (pass[0] == 0)
            for (auto& b : rows[r]) b = std::uint8_t(next() >> 24);
          else
            fill(rows[r], pass[r]);
          pointers.push_back(rows[r].data());
        }
        const unsigned count = pass[0] == 0 ? 4099 : kCount;  // random run: a tail past the four-texel steps
        std::vector<std::uint8_t> got(4 * count, 0x5a);
        texel::boxMeanRow8(l, pointers.data(), rowCount, count, got.data());
        for (unsigned x = 0; x < count; ++x) {
          std::uint8_t expected[4];
          referenceBoxMean(f, pointers.data(), rowCount, x, expected);
          ASSERT_EQ(std::memcmp(expected, &got[4 * x], 4), 0)
              << "texel " << x << ": " << std::hex << *reinterpret_cast<const std::uint32_t*>(&got[4 * x]);
        }
      }
  }
}

// The wide road's codes of whole means (units of 2^-23), every one from 0 to 1: a mean it decides
// has the code of every float mean within 2 units below and 3 above (the float sums a box's mean
// must reproduce lie within that of the whole mean), and it leaves undecided only means within 4
// units of one of the 255 thresholds.
TEST(TexelTest, WideRoadCodesEveryMeanAsTheFloatEncoder) {
  if (!texel::wideKernelsAvailable()) GTEST_SKIP() << "no wide road on this processor";
  namespace wide = d3d11::texel::wide;
  constexpr std::uint32_t kOne = 1u << 23, kBatch = 4096;
  const texel::Layout& l = *texel::layout(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
  const wide::SrgbMeanTables& tables = texel::wideSrgbMeanTables();
  std::vector<std::uint32_t> means(kBatch);
  std::vector<std::uint16_t> codes(kBatch);
  std::vector<float> low(4 * kBatch), high(4 * kBatch);
  std::vector<std::uint8_t> lowCodes(4 * kBatch), highCodes(4 * kBatch);
  std::uint32_t undecided = 0;
  for (std::uint32_t first = 0; first <= kOne; first += kBatch) {
    const unsigned count = unsigned(std::min<std::uint32_t>(kBatch, kOne + 1 - first));
    for (unsigned i = 0; i < count; ++i) {
      means[i] = first + i;
      low[4 * i] = std::ldexp(float(std::max<std::int64_t>(0, std::int64_t(first + i) - 2)), -23);
      high[4 * i] = std::ldexp(float(first + i + 3), -23);
    }
    wide::encodeSrgbMeans(tables, means.data(), count, codes.data());
    texel::encodeRow(l, low.data(), count, lowCodes.data());
    texel::encodeRow(l, high.data(), count, highCodes.data());
    for (unsigned i = 0; i < count; ++i) {
      if (codes[i] == 0x100) {
        ++undecided;
        continue;
      }
      ASSERT_EQ(codes[i], lowCodes[4 * i]) << "mean " << means[i];
      ASSERT_EQ(codes[i], highCodes[4 * i]) << "mean " << means[i];
    }
  }
  EXPECT_LE(undecided, 255u * 9u);
}

class MipsTest : public ContextTest {};

// GenerateMips of odd sizes (5x3 -> 2x1 -> 1x1, the last column and row of a larger mip left
// out): byte-only UNORM formats take the rounded mean of the box's bytes (half up); every other
// format gives what decoding each texel of the box, averaging and encoding gives.
TEST_F(MipsTest, BoxFilterOfOddSizesMatchesItsReference) {
  for (DXGI_FORMAT f : {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R10G10B10A2_UNORM,
                        DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R11G11B10_FLOAT}) {
    SCOPED_TRACE(f);
    // GenerateMips needs both bind flags as well as the misc flag on the texture.
    const auto desc = tex2D(5, 3, 3, 1, f, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                            0, D3D11_RESOURCE_MISC_GENERATE_MIPS);
    Com<ID3D11Texture2D> t = makeTexture(desc, true, 77);
    if (f == DXGI_FORMAT_R16G16B16A16_FLOAT) {  // finite halves only
      std::vector<std::uint16_t> halves(5 * 3 * 4);
      for (std::size_t i = 0; i < halves.size(); ++i) halves[i] = texel::floatToHalf(float(i % 17) * 0.37f - 2.0f);
      // The source pitch is five texels of four 16-bit halves, 40 bytes.
      context->UpdateSubresource(t.get(), 0, nullptr, halves.data(), 5 * 8, 0);
    }
    Com<ID3D11ShaderResourceView> srv;
    ASSERT_EQ(device->CreateShaderResourceView(t.get(), nullptr, srv.put()), S_OK);
    context->GenerateMips(srv.get());

    const texel::Layout& l = *texel::layout(f);
    const bool bytes = texel::isUnormBytes(l);
    // Each level is predicted from what the context actually produced one level up, so a wrong mip
    // 1 does not also make mip 2 fail.
    std::vector<std::uint8_t> above = readTexture(t.get(), 0);
    UINT w = 5, h = 3;
    for (UINT mip = 1; mip < 3; ++mip) {
      const UINT dw = std::max(1u, w / 2), dh = std::max(1u, h / 2);
      std::vector<std::uint8_t> expected(std::size_t(dw) * dh * l.bytes);
      for (UINT y = 0; y < dh; ++y)
        for (UINT x = 0; x < dw; ++x) {
          // The last source texel of the box, inclusive. From width 5, x = 1 covers columns 2 and
          // 3 and column 4 is never read. From 2x1, y1 is clamped to 0, so the box is two texels
          // and n is 2 instead of 4.
          const UINT x1 = std::min(2 * x + 1, w - 1), y1 = std::min(2 * y + 1, h - 1);
          std::uint8_t* out = &expected[(std::size_t(y) * dw + x) * l.bytes];
          if (bytes) {
            for (UINT c = 0; c < l.bytes; ++c) {
              unsigned sum = 0, n = 0;
              for (UINT sy = 2 * y; sy <= y1; ++sy)
                for (UINT sx = 2 * x; sx <= x1; ++sx, ++n) sum += above[(std::size_t(sy) * w + sx) * l.bytes + c];
              // Half up: four bytes summing to 2 give (4 + 4) / 8 = 1.
              out[c] = std::uint8_t((2 * sum + n) / (2 * n));
            }
            continue;
          }
          float sum[4] = {0, 0, 0, 0};
          unsigned n = 0;
          for (UINT sy = 2 * y; sy <= y1; ++sy)
            for (UINT sx = 2 * x; sx <= x1; ++sx, ++n) {
              float v[4];
              texel::decode(f, &above[(std::size_t(sy) * w + sx) * l.bytes], v);
              for (int c = 0; c < 4; ++c) sum[c] += v[c];
            }
          // The mean is taken on decoded values, so sRGB colour is averaged in linear light and
          // only encoded again afterwards.
          for (float& c : sum) c /= float(n);
          texel::encode(f, sum, out);
        }
      const auto got = readTexture(t.get(), mip);
      EXPECT_EQ(got, expected) << "mip " << mip;
      above = got;
      w = dw;
      h = dh;
    }
  }
}

// GenerateMips of the four-byte 8-bit formats over a 2D texture (two rows per box), a 2D
// texture one texel high (one row) and a volume (four rows), every level against the reference
// of the level above (the rounded byte mean for RGBA UNORM, the float mean for the others),
// written and read through the store, on both roads where the processor has the wide one.
TEST_F(MipsTest, ByteFormatMipsMatchTheFloatReference) {
  struct Case {
    D3D11_RESOURCE_DIMENSION dimension;
    UINT w, h, d;
  };
  const Case cases[] = {{D3D11_RESOURCE_DIMENSION_TEXTURE2D, 75, 42, 1},
                        {D3D11_RESOURCE_DIMENSION_TEXTURE2D, 67, 1, 1},
                        {D3D11_RESOURCE_DIMENSION_TEXTURE3D, 36, 20, 12}};
  for (bool wide : byteKernelRoads())
  for (DXGI_FORMAT f : {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB,
                        DXGI_FORMAT_B8G8R8X8_UNORM_SRGB, DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM})
    for (const Case& c : cases) {
      const ByteKernelRoad road(wide);
      const bool byteMeans = texel::isUnormBytes(*texel::layout(f));
      SCOPED_TRACE(::testing::Message() << (wide ? "wide road" : "baseline road") << ", format " << f << " " << c.w
                                        << "x" << c.h << "x" << c.d);
      const UINT bind = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
      Com<ID3D11Resource> resource;
      if (c.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D) {
        const D3D11_TEXTURE3D_DESC desc{c.w, c.h, c.d, 0, f, D3D11_USAGE_DEFAULT, bind, 0,
                                        D3D11_RESOURCE_MISC_GENERATE_MIPS};
        Com<ID3D11Texture3D> t;
        ASSERT_EQ(device->CreateTexture3D(&desc, nullptr, t.put()), S_OK);
        resource = Com<ID3D11Resource>(t.detach());
      } else {
        const auto desc = tex2D(c.w, c.h, 0, 1, f, D3D11_USAGE_DEFAULT, bind, 0, D3D11_RESOURCE_MISC_GENERATE_MIPS);
        Com<ID3D11Texture2D> t;
        ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, t.put()), S_OK);
        resource = Com<ID3D11Resource>(t.detach());
      }
      d3d11::ResourceCore& core = *d3d11::resourceCore(resource.get());
      std::uint32_t seed = c.w * 7 + c.d;
      const auto& top = core.layouts[0];
      for (UINT z = 0; z < top.depth; ++z)
        for (UINT y = 0; y < top.height; ++y)
          for (UINT i = 0; i < 4 * top.width; ++i)
            core.data(0)[z * top.depthPitch + y * top.rowPitch + i] = std::uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
      Com<ID3D11ShaderResourceView> srv;
      ASSERT_EQ(device->CreateShaderResourceView(resource.get(), nullptr, srv.put()), S_OK);
      context->GenerateMips(srv.get());
      for (UINT mip = 1; mip < core.info.mipLevels; ++mip) {
        const auto& sl = core.layouts[mip - 1];
        const auto& dl = core.layouts[mip];
        for (UINT z = 0; z < dl.depth; ++z)
          for (UINT y = 0; y < dl.height; ++y) {
            const std::uint8_t* rows[4];
            unsigned rowCount = 0;
            for (UINT sz = 2 * z; sz <= std::min(2 * z + 1, sl.depth - 1); ++sz)
              for (UINT sy = 2 * y; sy <= std::min(2 * y + 1, sl.height - 1); ++sy)
                rows[rowCount++] = core.data(mip - 1) + sz * sl.depthPitch + sy * sl.rowPitch;
            for (UINT x = 0; x < dl.width; ++x) {
              std::uint8_t expected[4];
              const unsigned columns = sl.width >= 2 ? 2 : 1;
              if (byteMeans) {
                for (unsigned k = 0; k < 4; ++k) {
                  unsigned sum = 0;
                  for (unsigned r = 0; r < rowCount; ++r)
                    for (unsigned sx = 0; sx < columns; ++sx) sum += rows[r][4 * (columns * x + sx) + k];
                  const unsigned n = rowCount * columns;
                  expected[k] = std::uint8_t((sum + n / 2) / n);
                }
              } else if (columns == 2) {
                referenceBoxMean(f, rows, rowCount, x, expected);
              } else {  // a column one texel wide: the box's rows only
                float sum[4] = {0, 0, 0, 0};
                for (unsigned r = 0; r < rowCount; ++r) {
                  float v[4];
                  texel::decode(f, rows[r], v);
                  for (int k = 0; k < 4; ++k) sum[k] += v[k];
                }
                for (float& k : sum) k /= float(rowCount);
                texel::encode(f, sum, expected);
              }
              const std::uint8_t* got = core.data(mip) + z * dl.depthPitch + y * dl.rowPitch + 4 * x;
              ASSERT_EQ(std::memcmp(expected, got, 4), 0) << "mip " << mip << " texel " << x << "," << y << "," << z;
            }
          }
      }
    }
}

class ResolveTest : public ContextTest {};

// Samples live one after the other in a multisampled subresource: sample s at s * depthPitch.
TEST_F(ResolveTest, ResolveAveragesDistinctSamples) {
  struct Case {
    DXGI_FORMAT format;
    UINT samples;
    std::vector<std::uint8_t> sampleValues;  // channel value of each sample
    std::uint8_t expected;
  };
  // The first case sums to 555, and 138.75 rounds to 139. In the sRGB case 0 and 255 decode to 0
  // and 1; their mean 0.5 encodes to about 187.5 and rounds to 188, where a plain byte mean would
  // give 128.
  const Case cases[] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, 4, {0, 100, 200, 255}, 139},
      {DXGI_FORMAT_R8G8B8A8_UNORM, 2, {10, 12}, 11},
      {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 2, {0, 255}, 188},  // averaged in linear light
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Com<ID3D11Texture2D> ms = makeTexture(
        tex2D(2, 2, 1, 1, c.format, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0, c.samples), false);
    // Direct3D 11 does not let a multisampled texture be mapped or updated from memory, so
    // distinct samples are written through the resource's own store.
    d3d11::ResourceCore* core = d3d11::resourceCore(ms.get());
    ASSERT_NE(core, nullptr);
    const auto& l = core->layouts[0];
    // Confirms that the subresource holds exactly one depthPitch block per sample before the loop
    // below writes by that rule.
    ASSERT_EQ(l.size, l.depthPitch * c.samples);
    // Fills each sample's block with its one colour value. Every fourth byte is alpha and stays
    // 255 in all samples, so the resolved alpha must be 255 too.
    for (UINT s = 0; s < c.samples; ++s)
      for (std::uint64_t i = 0; i < l.depthPitch; ++i)
        core->bytes[std::size_t(s * l.depthPitch + i)] = (i % 4 == 3) ? 255 : c.sampleValues[s];
    Com<ID3D11Texture2D> out = makeTexture(tex2D(2, 2, 1, 1, c.format), false);
    context->ResolveSubresource(out.get(), 0, ms.get(), 0, c.format);
    const auto bytes = readTexture(out.get(), 0);
    ASSERT_EQ(bytes.size(), 16u);
    for (std::size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], i % 4 == 3 ? 255 : c.expected) << i;
  }
}

}  // namespace
