// Truncated, oversized, inconsistent and garbage files: each reader fails with its HRESULT,
// leaves the image empty and reads nothing past the buffer (the buffers are exact-size heap
// copies, so AddressSanitizer sees any overread).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "image_fixtures.h"

using namespace DirectX;

namespace {

enum class Loader { DDS, WIC, TGA };

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put16(Bytes& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void putBE32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}
Bytes cut(Bytes b, size_t n) {
  b.resize(std::min(n, b.size()));
  return b;
}

uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}
// Rewrites the CRC of the PNG chunk whose length field starts at `at`.
void fixChunkCrc(Bytes& b, size_t at) {
  uint32_t len = (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
  putBE32(b, at + 8 + len, crc32(b.data() + at + 4, 4 + len));
}
// Offset of the first chunk of this type.
size_t findChunk(const Bytes& b, const char* type) {
  for (size_t at = 8; at + 12 <= b.size();) {
    if (std::memcmp(b.data() + at + 4, type, 4) == 0) return at;
    uint32_t len = (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
    at += 12 + len;
  }
  return 0;
}

struct CorruptCase {
  const char* name;
  Loader loader;
  const char* base;  // fixture the mutation starts from
  std::function<Bytes(Bytes)> mutate;
  HRESULT expected;  // S_OK here means "any failure"

  friend void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }
};

HRESULT load(Loader loader, const Bytes& bytes, ScratchImage& image) {
  const void* data = bytes.empty() ? nullptr : bytes.data();
  switch (loader) {
    case Loader::DDS: return LoadFromDDSMemory(data, bytes.size(), DDS_FLAGS_NONE, nullptr, image);
    case Loader::WIC: return LoadFromWICMemory(data, bytes.size(), WIC_FLAGS_NONE, nullptr, image);
    case Loader::TGA: return LoadFromTGAMemory(data, bytes.size(), TGA_FLAGS_NONE, nullptr, image);
  }
  return E_FAIL;
}

class CorruptTable : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptTable, RefusedWithItsResultAndNothingKept) {
  const CorruptCase& c = GetParam();
  Bytes bytes = c.mutate(texfix::readFixture(c.base));
  // An exact-size copy, so any read past the end is a heap overflow.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
  if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
  Bytes tight(exact.get(), exact.get() + bytes.size());
  ScratchImage image;
  // A previous image must not survive a failed load.
  ASSERT_EQ(image.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, 1), S_OK);
  HRESULT hr = load(c.loader, tight, image);
  if (c.expected == S_OK) {
    EXPECT_TRUE(FAILED(hr)) << c.name << " gave 0x" << std::hex << hr;
  } else {
    EXPECT_EQ(hr, c.expected) << c.name << " gave 0x" << std::hex << hr;
  }
  EXPECT_EQ(image.GetImageCount(), 0u);
  EXPECT_EQ(image.GetPixels(), nullptr);
}

const HRESULT kEOF = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
const HRESULT kInvalid = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
const HRESULT kUnsupported = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
constexpr size_t kDdsWidth = 4 + 12, kDdsHeight = 4 + 8, kDdsMips = 4 + 24, kDdsFourCC = 4 + 80, kDdsCaps2 = 4 + 108;
constexpr size_t kDx10 = 128;

// Makes a DX10-header file from bc1.dds's legacy one (the payload stays BC1 blocks).
Bytes toDx10(Bytes b, uint32_t format, uint32_t dimension, uint32_t misc, uint32_t arraySize) {
  put32(b, kDdsFourCC, 0x30315844);  // 'DX10'
  Bytes ext(20, 0);
  put32(ext, 0, format);
  put32(ext, 4, dimension);
  put32(ext, 8, misc);
  put32(ext, 12, arraySize);
  b.insert(b.begin() + kDx10, ext.begin(), ext.end());
  return b;
}

const Bytes kGarbage(1000, 0xAB);

INSTANTIATE_TEST_SUITE_P(
    Dds, CorruptTable,
    ::testing::Values(
        CorruptCase{"empty", Loader::DDS, "bc1.dds", [](Bytes) { return Bytes{}; }, E_INVALIDARG},
        CorruptCase{"shorter_than_header", Loader::DDS, "bc1.dds", [](Bytes b) { return cut(b, 127); }, E_FAIL},
        CorruptCase{"bad_magic", Loader::DDS, "bc1.dds", [](Bytes b) { b[0] = 'X'; return b; }, E_FAIL},
        CorruptCase{"header_size_wrong", Loader::DDS, "bc1.dds", [](Bytes b) { put32(b, 4, 100); return b; }, E_FAIL},
        CorruptCase{"truncated_pixels", Loader::DDS, "bc1.dds", [](Bytes b) { return cut(b, 128 + 100); }, kEOF},
        CorruptCase{"last_mip_cut", Loader::DDS, "bc1.dds", [](Bytes b) { return cut(b, b.size() - 1); }, kEOF},
        CorruptCase{"width_zero", Loader::DDS, "bc1.dds", [](Bytes b) { put32(b, kDdsWidth, 0); return b; }, kInvalid},
        CorruptCase{"width_huge", Loader::DDS, "bc1.dds", [](Bytes b) { put32(b, kDdsWidth, 0xFFFFFFFF); return b; }, kUnsupported},
        CorruptCase{"size_lies", Loader::DDS, "bc1.dds", [](Bytes b) { put32(b, kDdsWidth, 4096); put32(b, kDdsHeight, 4096); return b; }, kEOF},
        CorruptCase{"too_many_mips", Loader::DDS, "bc1.dds", [](Bytes b) { put32(b, kDdsMips, 40); return b; }, kInvalid},
        CorruptCase{"unknown_fourcc", Loader::DDS, "bc1.dds", [](Bytes b) { put32(b, kDdsFourCC, 0x57595A58); return b; }, kUnsupported},
        CorruptCase{"partial_cube", Loader::DDS, "cube.dds", [](Bytes b) { put32(b, kDdsCaps2, 0x200 | 0x400); return b; }, kUnsupported},
        CorruptCase{"dx10_header_cut", Loader::DDS, "bc1.dds", [](Bytes b) { put32(b, kDdsFourCC, 0x30315844); return cut(b, 140); }, E_FAIL},
        CorruptCase{"dx10_array_zero", Loader::DDS, "bc1.dds", [](Bytes b) { return toDx10(b, DXGI_FORMAT_BC1_UNORM, 3, 0, 0); }, kInvalid},
        CorruptCase{"dx10_format_unknown", Loader::DDS, "bc1.dds", [](Bytes b) { return toDx10(b, 0, 3, 0, 1); }, kUnsupported},
        CorruptCase{"dx10_format_out_of_range", Loader::DDS, "bc1.dds", [](Bytes b) { return toDx10(b, 9999, 3, 0, 1); }, kUnsupported},
        CorruptCase{"dx10_dimension_bad", Loader::DDS, "bc1.dds", [](Bytes b) { return toDx10(b, DXGI_FORMAT_BC1_UNORM, 7, 0, 1); }, kUnsupported},
        CorruptCase{"dx10_array_lies", Loader::DDS, "bc1.dds", [](Bytes b) { return toDx10(b, DXGI_FORMAT_BC1_UNORM, 3, 0, 2000); }, kEOF},
        CorruptCase{"dx10_cube_array_too_big", Loader::DDS, "bc1.dds", [](Bytes b) { return toDx10(b, DXGI_FORMAT_BC1_UNORM, 3, 4, 400); }, kUnsupported},
        CorruptCase{"dx10_volume_without_depth", Loader::DDS, "bc1.dds", [](Bytes b) { return toDx10(b, DXGI_FORMAT_BC1_UNORM, 4, 0, 1); }, kInvalid},
        CorruptCase{"garbage", Loader::DDS, "bc1.dds", [](Bytes) { return kGarbage; }, E_FAIL}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Tga, CorruptTable,
    ::testing::Values(
        CorruptCase{"shorter_than_header", Loader::TGA, "rgb24.tga", [](Bytes b) { return cut(b, 17); }, kInvalid},
        CorruptCase{"image_type_unknown", Loader::TGA, "rgb24.tga", [](Bytes b) { b[2] = 5; return b; }, kUnsupported},
        CorruptCase{"bits_odd", Loader::TGA, "rgb24.tga", [](Bytes b) { b[16] = 7; return b; }, kUnsupported},
        CorruptCase{"width_zero", Loader::TGA, "rgb24.tga", [](Bytes b) { put16(b, 12, 0); return b; }, kInvalid},
        CorruptCase{"width_huge", Loader::TGA, "rgb24.tga", [](Bytes b) { put16(b, 12, 65535); put16(b, 14, 65535); return b; }, kUnsupported},
        CorruptCase{"raw_size_lies", Loader::TGA, "rgb24.tga", [](Bytes b) { put16(b, 12, 16000); put16(b, 14, 16000); return b; }, kEOF},
        CorruptCase{"raw_truncated", Loader::TGA, "rgb24.tga", [](Bytes b) { return cut(b, b.size() - 1); }, kEOF},
        CorruptCase{"rle_truncated", Loader::TGA, "rgba32_rle.tga", [](Bytes b) { return cut(b, b.size() / 2); }, kEOF},
        CorruptCase{"rle_size_lies", Loader::TGA, "rgba32_rle.tga", [](Bytes b) { put16(b, 12, 16000); put16(b, 14, 16000); return b; }, kEOF},
        CorruptCase{"rle_packet_overruns", Loader::TGA, "rgba32_rle.tga", [](Bytes b) { put16(b, 12, 1); put16(b, 14, 1); b[18] = 0xFF; return b; }, kInvalid},
        CorruptCase{"palette_index_outside_map", Loader::TGA, "palette.tga", [](Bytes b) { put16(b, 5, 1); return b; }, kInvalid},
        CorruptCase{"palette_runs_past_end", Loader::TGA, "palette.tga", [](Bytes b) { put16(b, 5, 60000); return b; }, kEOF},
        CorruptCase{"id_runs_past_end", Loader::TGA, "rgb24.tga", [](Bytes b) { b[0] = 255; return cut(b, 100); }, kEOF},
        CorruptCase{"garbage", Loader::TGA, "rgb24.tga", [](Bytes) { return kGarbage; }, kUnsupported}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Png, CorruptTable,
    ::testing::Values(
        CorruptCase{"signature_only", Loader::WIC, "rgb.png", [](Bytes b) { return cut(b, 8); }, kEOF},
        CorruptCase{"header_cut", Loader::WIC, "rgb.png", [](Bytes b) { return cut(b, 30); }, kEOF},
        CorruptCase{"data_cut", Loader::WIC, "rgb.png", [](Bytes b) { return cut(b, b.size() - 20); }, kEOF},
        CorruptCase{"header_crc_wrong", Loader::WIC, "rgb.png", [](Bytes b) { b[29] ^= 0xFF; return b; }, kInvalid},
        CorruptCase{"width_over_limit", Loader::WIC, "rgb.png", [](Bytes b) { putBE32(b, 16, 100000); fixChunkCrc(b, 8); return b; }, kInvalid},
        CorruptCase{"size_lies", Loader::WIC, "rgb.png", [](Bytes b) { putBE32(b, 16, 8000); putBE32(b, 20, 8000); fixChunkCrc(b, 8); return b; }, S_OK},
        CorruptCase{"compressed_data_garbage", Loader::WIC, "rgb.png",
                    [](Bytes b) {
                      size_t at = findChunk(b, "IDAT");
                      for (size_t i = at + 8; i < at + 20; ++i) b[i] = 0xA5;
                      fixChunkCrc(b, at);
                      return b;
                    },
                    kInvalid},
        CorruptCase{"garbage", Loader::WIC, "rgb.png", [](Bytes) { return kGarbage; }, WINCODEC_ERR_COMPONENTNOTFOUND}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    JpegAndBmp, CorruptTable,
    ::testing::Values(
        CorruptCase{"jpeg_data_cut", Loader::WIC, "rgb.jpg", [](Bytes b) { return cut(b, b.size() / 2); }, kEOF},
        CorruptCase{"jpeg_header_cut", Loader::WIC, "rgb.jpg", [](Bytes b) { return cut(b, 40); }, S_OK},
        CorruptCase{"jpeg_garbage_after_start", Loader::WIC, "rgb.jpg",
                    [](Bytes b) { std::fill(b.begin() + 3, b.end(), 0x5A); return b; }, S_OK},
        CorruptCase{"bmp_pixels_cut", Loader::WIC, "rgb24.bmp", [](Bytes b) { return cut(b, b.size() - 1); }, kEOF},
        CorruptCase{"bmp_header_cut", Loader::WIC, "rgb24.bmp", [](Bytes b) { return cut(b, 20); }, kEOF},
        CorruptCase{"bmp_info_size_lies", Loader::WIC, "rgb24.bmp", [](Bytes b) { put32(b, 14, 0x7FFFFFFF); return b; }, WINCODEC_ERR_BADHEADER},
        CorruptCase{"bmp_width_negative", Loader::WIC, "rgb24.bmp", [](Bytes b) { put32(b, 18, 0xFFFFFFF0); return b; }, WINCODEC_ERR_BADHEADER},
        CorruptCase{"bmp_width_huge", Loader::WIC, "rgb24.bmp", [](Bytes b) { put32(b, 18, 1000000); return b; }, kUnsupported},
        CorruptCase{"bmp_bits_odd", Loader::WIC, "rgb24.bmp", [](Bytes b) { put16(b, 28, 7); return b; }, WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT},
        CorruptCase{"bmp_run_length", Loader::WIC, "pal4.bmp", [](Bytes b) { put32(b, 30, 2); return b; }, WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT},
        CorruptCase{"bmp_pixel_offset_past_end", Loader::WIC, "rgb24.bmp", [](Bytes b) { put32(b, 10, 0x7FFFFFFF); return b; }, kEOF},
        CorruptCase{"bmp_palette_index_outside", Loader::WIC, "pal4.bmp", [](Bytes b) { put32(b, 46, 1); return b; }, kInvalid}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
