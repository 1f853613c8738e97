// Image loading against its floor, in one run: an uncompressed 2048x2048 DDS from memory to a
// texture (decode, then texture and view creation on the software device) against memcpy of the
// same bytes, and the decode of a 1024x1024 PNG through the image library against libpng
// reading the same file straight into a buffer. Compare the bytes_per_second of each pair.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include <png.h>

#include <DirectXTex.h>
#include <d3d11.h>

#include "page_faults.h"
#include "software_device.h"

namespace {

using namespace DirectX;

// A patterned RGBA8 image (not flat, so PNG has real work to do).
ScratchImage patternImage(size_t side) {
  ScratchImage image;
  image.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM, side, side, 1, 1);
  uint32_t seed = 12345;
  uint8_t* p = image.GetPixels();
  for (size_t i = 0; i < image.GetPixelsSize(); ++i) {
    seed = seed * 1103515245u + 12345u;
    p[i] = uint8_t((i / 4 % side) + ((seed >> 16) & 15));
  }
  return image;
}

std::vector<uint8_t> fileBytes(const Blob& blob) {
  const auto* p = static_cast<const uint8_t*>(blob.GetBufferPointer());
  return std::vector<uint8_t>(p, p + blob.GetBufferSize());
}

const std::vector<uint8_t>& ddsFile() {
  static const std::vector<uint8_t> bytes = [] {
    ScratchImage image = patternImage(2048);
    Blob blob;
    SaveToDDSMemory(image.GetImages(), image.GetImageCount(), image.GetMetadata(), DDS_FLAGS_NONE, blob);
    return fileBytes(blob);
  }();
  return bytes;
}

const std::vector<uint8_t>& pngFile() {
  static const std::vector<uint8_t> bytes = [] {
    ScratchImage image = patternImage(1024);
    Blob blob;
    SaveToWICMemory(*image.GetImages(), WIC_FLAGS_NONE, GUID_ContainerFormatPng, blob);
    return fileBytes(blob);
  }();
  return bytes;
}

// Seconds of one copy of `file` into a fresh allocation (as BM_MemcpyOfDds2048 times it): the
// best of 20.
double memcpySeconds(const std::vector<uint8_t>& file) {
  double best = 1e9;
  for (int round = 0; round < 20; ++round) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<uint8_t[]> copy(new uint8_t[file.size()]);
    std::memcpy(copy.get(), file.data(), file.size());
    benchmark::DoNotOptimize(copy.get());
    benchmark::ClobberMemory();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// "of_memcpy": the memcpy's time over the load's, both in this run (1 = memcpy bandwidth). The
// load is two full copies (the decode into the image, the device's copy of the initial data):
// "decode_x_memcpy" and "create_x_memcpy" are each one's time over the memcpy's, and "faults" the
// page faults per load.
void BM_DdsToTexture2048(benchmark::State& state) {
  const std::vector<uint8_t>& file = ddsFile();
  bench::SoftwareDevice d;
  using Clock = std::chrono::steady_clock;
  Clock::duration decoding{}, creating{};
  const double faultsBefore = bench::pageFaults();
  const auto start = Clock::now();
  for (auto _ : state) {
    const auto begin = Clock::now();
    ScratchImage image;
    if (FAILED(LoadFromDDSMemory(file.data(), file.size(), DDS_FLAGS_NONE, nullptr, image))) {
      state.SkipWithError("load failed");
      return;
    }
    const auto decoded = Clock::now();
    ID3D11ShaderResourceView* view = nullptr;
    if (FAILED(CreateShaderResourceViewEx(d.device, image.GetImages(), image.GetImageCount(), image.GetMetadata(),
                                          D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, 0, CREATETEX_DEFAULT,
                                          &view))) {
      state.SkipWithError("texture creation failed");
      return;
    }
    creating += Clock::now() - decoded;
    decoding += decoded - begin;
    view->Release();
  }
  const std::chrono::duration<double> took = Clock::now() - start;
  const double loads = double(state.iterations());
  state.counters["faults"] = (bench::pageFaults() - faultsBefore) / loads;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
  const double memcpyTime = memcpySeconds(file);
  state.counters["of_memcpy"] = loads * memcpyTime / took.count();
  state.counters["decode_x_memcpy"] = std::chrono::duration<double>(decoding).count() / (loads * memcpyTime);
  state.counters["create_x_memcpy"] = std::chrono::duration<double>(creating).count() / (loads * memcpyTime);
}
BENCHMARK(BM_DdsToTexture2048)->Unit(benchmark::kMillisecond);

void BM_DdsDecodeOnly2048(benchmark::State& state) {
  const std::vector<uint8_t>& file = ddsFile();
  for (auto _ : state) {
    ScratchImage image;
    LoadFromDDSMemory(file.data(), file.size(), DDS_FLAGS_NONE, nullptr, image);
    benchmark::DoNotOptimize(image.GetPixels());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_DdsDecodeOnly2048)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfDds2048(benchmark::State& state) {
  const std::vector<uint8_t>& file = ddsFile();
  for (auto _ : state) {
    // A fresh destination each time, as a load allocates its image.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[file.size()]);
    std::memcpy(copy.get(), file.data(), file.size());
    benchmark::DoNotOptimize(copy.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_MemcpyOfDds2048)->Unit(benchmark::kMillisecond);

void BM_PngDecode1024(benchmark::State& state) {
  const std::vector<uint8_t>& file = pngFile();
  for (auto _ : state) {
    ScratchImage image;
    if (FAILED(LoadFromWICMemory(file.data(), file.size(), WIC_FLAGS_NONE, nullptr, image))) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(image.GetPixels());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 4);
}
BENCHMARK(BM_PngDecode1024)->Unit(benchmark::kMillisecond);

struct PngSource {
  const uint8_t* data;
  size_t size, pos;
};

void readPng(png_structp png, png_bytep out, size_t n) {
  auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
  if (n > s->size - s->pos) png_error(png, "truncated");
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
}

// libpng alone: the same file read row by row into one buffer.
bool decodeWithLibpng(const std::vector<uint8_t>& file, uint8_t* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  PngSource src{file.data(), file.size(), 0};
  volatile bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &src, readPng);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, out + size_t(y) * width * 4, nullptr);
    png_read_end(png, nullptr);
    ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

void BM_PngDecode1024Libpng(benchmark::State& state) {
  const std::vector<uint8_t>& file = pngFile();
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[1024 * 1024 * 4]);
    if (!decodeWithLibpng(file, pixels.get())) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(pixels.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 4);
}
BENCHMARK(BM_PngDecode1024Libpng)->Unit(benchmark::kMillisecond);

}  // namespace
