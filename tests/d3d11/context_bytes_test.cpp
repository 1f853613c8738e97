// The context's byte loops on the stand-in's own store, against plain per-element references:
// initial data lands byte for byte whatever the caller's pitch; depth-stencil clears keep the
// bits they do not write for every depth format, plane choice and size (wide steps, word steps
// and tails alike); the byte means of resolves and mips match a scalar mean on every length.
#include "conformance_context_fixture.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "context_texel.h"
#include "poisoned_memory.h"
#include "resource.h"

namespace {

using ctxtest::Com;
using ctxtest::ContextTest;

std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = std::uint8_t(random());
  return bytes;
}

// Per format, the element's bytes, and the bits the depth and the stencil plane own.
struct DepthFormat {
  DXGI_FORMAT format;
  unsigned bytes;
  std::uint64_t depthBits, stencilBits;
  std::uint64_t depthOne;  // depth 1.0 in the depth bits
};
const DepthFormat kDepthFormats[] = {
    {DXGI_FORMAT_D16_UNORM, 2, 0xffffull, 0, 0xffffull},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, 4, 0x00ffffffull, 0xff000000ull, 0x00ffffffull},
    {DXGI_FORMAT_D32_FLOAT, 4, 0xffffffffull, 0, 0x3f800000ull},
    {DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 8, 0xffffffffull, 0xffull << 32, 0x3f800000ull},
};

TEST_F(ContextTest, InitialDataLandsWithEveryPitchAndDepthClearsKeepTheOtherBits) {
  const UINT sizes[][2] = {{1, 1}, {3, 1}, {7, 3}, {16, 4}, {33, 5}};
  const UINT flagSets[] = {D3D11_CLEAR_DEPTH, D3D11_CLEAR_STENCIL, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL};
  unsigned seed = 1;
  for (const DepthFormat& f : kDepthFormats)
    for (const auto& size : sizes)
      for (const UINT padding : {0u, 12u})
        for (const UINT flags : flagSets) {
          const UINT w = size[0], h = size[1];
          const UINT pitch = w * f.bytes + padding;
          const std::vector<std::uint8_t> init = randomBytes(std::size_t(pitch) * h, seed++);
          const auto desc = tex2D(w, h, 1, 1, f.format, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL);
          const D3D11_SUBRESOURCE_DATA data{init.data(), pitch, 0};
          Com<ID3D11Texture2D> t;
          ASSERT_EQ(device->CreateTexture2D(&desc, &data, t.put()), S_OK);
          d3d11::ResourceCore* core = d3d11::resourceCore(t.get());
          ASSERT_NE(core, nullptr);
          const std::size_t row = std::size_t(w) * f.bytes;
          const std::size_t ourPitch = core->layouts[0].rowPitch;
          ASSERT_GE(core->bytes.size(), ourPitch * h);
          for (UINT y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(core->bytes.data() + y * ourPitch, init.data() + y * pitch, row), 0)
                << "format " << f.format << " " << w << "x" << h << " pitch " << pitch << " row " << y;

          Com<ID3D11DepthStencilView> view;
          ASSERT_EQ(device->CreateDepthStencilView(t.get(), nullptr, view.put()), S_OK);
          const std::vector<std::uint8_t> before(core->bytes.begin(), core->bytes.end());
          context->ClearDepthStencilView(view.get(), flags, 1.0f, 0xa5);
          std::uint64_t mask = 0, value = 0;
          if (flags & D3D11_CLEAR_DEPTH) mask |= f.depthBits, value |= f.depthOne;
          if ((flags & D3D11_CLEAR_STENCIL) && f.stencilBits) {
            mask |= f.stencilBits;
            value |= (0xa5ull << (f.bytes == 8 ? 32 : 24)) & f.stencilBits;
          }
          for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) {
              const std::size_t at = y * ourPitch + std::size_t(x) * f.bytes;
              std::uint64_t old = 0, now = 0;
              std::memcpy(&old, before.data() + at, f.bytes);
              std::memcpy(&now, core->bytes.data() + at, f.bytes);
              ASSERT_EQ(now, (old & ~mask) | value) << "format " << f.format << " " << w << "x" << h << " flags "
                                                     << flags << " element " << x << "," << y;
            }
        }
}

// Large initial-data copies bypass the caches in 64-byte steps after aligning the destination:
// every alignment of either side and every tail length lands byte for byte, and nothing is
// written past the end.
TEST(StoreCopyTest, CopiesEveryByteWhateverTheAlignment) {
  const std::size_t mb = std::size_t(1) << 20;
  const std::vector<std::uint8_t> source = randomBytes(3 * mb + 200, 5);
  for (const std::size_t size : {std::size_t(100), mb - 1, mb, mb + 17, 3 * mb + 63})
    for (const std::size_t to : {0u, 1u, 15u})
      for (const std::size_t from : {0u, 7u}) {
        std::vector<std::uint8_t> target(size + 64, 0xee);
        d3d11::copyIntoStore(target.data() + to, source.data() + from, size);
        ASSERT_EQ(std::memcmp(target.data() + to, source.data() + from, size), 0) << size << " " << to << " " << from;
        for (std::size_t i = 0; i < to; ++i) ASSERT_EQ(target[i], 0xee);
        for (std::size_t i = to + size; i < target.size(); ++i) ASSERT_EQ(target[i], 0xee) << "past the end";
      }
}

// A large store lies in a mapping rounded up to 2 MB: under the sanitizer a write one byte past
// its end, or into it once its resource is released, is reported, with or without initial data.
TEST_F(ContextTest, WritesPastALargeStoreOrIntoAReleasedOneAreReported) {
  SKIP_UNLESS_POISON_CHECKED();
  const auto desc = tex2D(1000, 700, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM);  // 2.8 MB in a 4 MB mapping
  const std::vector<std::uint8_t> pixels = randomBytes(std::size_t(1000) * 700 * 4, 3);
  const D3D11_SUBRESOURCE_DATA init{pixels.data(), 4000, 0};
  for (const D3D11_SUBRESOURCE_DATA* data : {static_cast<const D3D11_SUBRESOURCE_DATA*>(nullptr), &init}) {
    SCOPED_TRACE(data ? "with initial data" : "without initial data");
    std::uint8_t* bytes = nullptr;
    {
      Com<ID3D11Texture2D> t;
      ASSERT_EQ(device->CreateTexture2D(&desc, data, t.put()), S_OK);
      d3d11::ResourceCore& core = *d3d11::resourceCore(t.get());
      bytes = core.bytes.data();
      bytes[core.bytes.size() - 1] = 1;  // the last byte is the store's own
      poisoned_memory::expectWriteReported(bytes + core.bytes.size(), "one past the store");
    }
    poisoned_memory::expectWriteReported(bytes, "into a released store");
  }
}

// A texture made without initial data reads zero and one made with it reads exactly its data,
// whatever a released texture left in memory: small stores (heap blocks) and large ones
// (mappings, reused once released), tight and padded pitches, and a mipped texture whose
// levels are copied one by one.
TEST_F(ContextTest, StoresReadZeroOrTheirDataWhateverWasReleasedBefore) {
  struct Size {
    UINT w, h, mips;
  };
  for (const Size s : {Size{64, 64, 1}, Size{1024, 1024, 1}, Size{1000, 700, 1}, Size{1024, 768, 3}})
    for (const UINT padding : {0u, 20u}) {
      SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " mips " << s.mips << " padding " << padding);
      const auto desc = tex2D(s.w, s.h, s.mips, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
      std::vector<std::vector<std::uint8_t>> levels;
      std::vector<D3D11_SUBRESOURCE_DATA> init;
      for (UINT m = 0; m < s.mips; ++m) {
        const UINT w = std::max(1u, s.w >> m), h = std::max(1u, s.h >> m), pitch = w * 4 + padding;
        levels.push_back(randomBytes(std::size_t(pitch) * h, s.w + padding + m));
        init.push_back({levels.back().data(), pitch, 0});
      }
      for (int round = 0; round < 3; ++round) {
        {
          Com<ID3D11Texture2D> t;
          ASSERT_EQ(device->CreateTexture2D(&desc, init.data(), t.put()), S_OK);
          const d3d11::ResourceCore& core = *d3d11::resourceCore(t.get());
          for (UINT m = 0; m < s.mips; ++m) {
            const auto& l = core.layouts[m];
            for (UINT y = 0; y < l.height; ++y)
              ASSERT_EQ(std::memcmp(core.bytes.data() + l.offset + std::size_t(y) * l.rowPitch,
                                    levels[m].data() + std::size_t(y) * init[m].SysMemPitch, std::size_t(l.width) * 4),
                        0)
                  << "round " << round << " mip " << m << " row " << y;
          }
        }
        Com<ID3D11Texture2D> t;
        ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, t.put()), S_OK);
        const d3d11::ResourceCore& core = *d3d11::resourceCore(t.get());
        const std::uint8_t* bytes = core.bytes.data();
        ASSERT_TRUE(std::all_of(bytes, bytes + core.bytes.size(), [](std::uint8_t b) { return b == 0; }))
            << "round " << round;
      }
    }
}

// Means of `count` rows of bytes, rounding half up, for the power-of-two counts a resolve uses.
TEST(ByteMeansTest, AverageBytesMatchesTheScalarMeanOnEveryLength) {
  for (const unsigned count : {1u, 2u, 4u, 8u, 16u})
    for (std::size_t length = 0; length <= 70; ++length) {
      std::vector<std::vector<std::uint8_t>> rows;
      std::vector<const std::uint8_t*> pointers;
      for (unsigned r = 0; r < count; ++r) rows.push_back(randomBytes(length + 1, unsigned(count * 100 + length + r)));
      for (const auto& row : rows) pointers.push_back(row.data());
      std::vector<std::uint8_t> out(length + 1, 0x77);
      d3d11::texel::averageBytes(pointers.data(), count, length, out.data());
      for (std::size_t i = 0; i < length; ++i) {
        unsigned sum = count / 2;
        for (const auto& row : rows) sum += row[i];
        ASSERT_EQ(out[i], sum / count) << "count " << count << " length " << length << " byte " << i;
      }
      EXPECT_EQ(out[length], 0x77) << "nothing written past the length";
    }
}

// A generated mip of an 8-bit UNORM texture of odd sizes: each texel the rounded mean of its box
// (two columns unless the level above is one texel wide, two rows likewise; the last odd column
// and row are dropped).
TEST_F(ContextTest, UnormMipsAreTheRoundedMeansOfTheirBoxes) {
  const UINT sizes[][2] = {{2, 2}, {17, 3}, {31, 1}, {1, 9}, {64, 6}};
  for (const auto& size : sizes) {
    const UINT w = size[0], h = size[1];
    const std::vector<std::uint8_t> top = randomBytes(std::size_t(w) * h * 4, w * 31 + h);
    auto desc = tex2D(w, h, 2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                      D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, D3D11_RESOURCE_MISC_GENERATE_MIPS);
    Com<ID3D11Texture2D> t;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, t.put()), S_OK);
    d3d11::ResourceCore* core = d3d11::resourceCore(t.get());
    const auto& l0 = core->layouts[0];
    for (UINT y = 0; y < h; ++y) std::memcpy(core->data(0) + y * l0.rowPitch, top.data() + y * w * 4, w * 4);
    Com<ID3D11ShaderResourceView> view;
    ASSERT_EQ(device->CreateShaderResourceView(t.get(), nullptr, view.put()), S_OK);
    context->GenerateMips(view.get());
    const auto& l1 = core->layouts[1];
    const UINT w1 = std::max(1u, w / 2), h1 = std::max(1u, h / 2);
    for (UINT y = 0; y < h1; ++y)
      for (UINT x = 0; x < w1; ++x)
        for (UINT c = 0; c < 4; ++c) {
          const UINT xs = w >= 2 ? 2 : 1, ys = h >= 2 ? 2 : 1;
          unsigned sum = xs * ys / 2;
          for (UINT dy = 0; dy < ys; ++dy)
            for (UINT dx = 0; dx < xs; ++dx) sum += top[((2 * y + dy) * w + 2 * x + dx) * 4 + c];
          ASSERT_EQ(core->data(1)[y * l1.rowPitch + x * 4 + c], sum / (xs * ys))
              << w << "x" << h << " texel " << x << "," << y << " channel " << c;
        }
  }
}

}  // namespace
