// Clears write the view format's bytes over exactly the view's subresources; GenerateMips
// box-filters; ResolveSubresource collapses samples. Real API only.
#include "conformance_context_fixture.h"

#include <string>

namespace {

using ctxtest::Com;
using ctxtest::ContextTest;
using ctxtest::pattern;

// Tests that issue a clear, a mip generation or a resolve on the immediate context, then read the
// resource back and compare its raw bytes with values worked out by hand. These context calls
// return nothing, so the read-back is the only evidence of what they did, including when they
// should do nothing. The helpers build the expected side: bytesOf gives the memory bytes of one
// 32-bit value and repeat tiles one element over a subresource. Where a call must leave data
// alone, the comparison is against the starting contents or a marker value.
class ClearTest : public ContextTest {
 protected:
  // A null description makes the runtime view mip 0 in the resource's own format. A creation
  // failure is recorded without ending the test, since a function that returns a value cannot use
  // ASSERT. Callers use the result as a temporary, which lives until the end of the full statement
  // and so outlasts the clear call.
  Com<ID3D11RenderTargetView> rtv(ID3D11Resource* r, const D3D11_RENDER_TARGET_VIEW_DESC* d = nullptr) {
    Com<ID3D11RenderTargetView> v;
    EXPECT_EQ(device->CreateRenderTargetView(r, d, v.put()), S_OK);
    return v;
  }
};

std::vector<std::uint8_t> repeat(const std::vector<std::uint8_t>& element, std::size_t count) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), element.begin(), element.end());
  return out;
}

// Lowest byte first, matching how the word lies in memory: 0x12ffffff becomes ff, ff, ff, 12.
std::vector<std::uint8_t> bytesOf(std::uint32_t word) {
  return {std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16), std::uint8_t(word >> 24)};
}
// Copies the bit pattern instead of converting the number, so 0.75f becomes 0x3f400000 and then
// the bytes 00, 00, 40, 3f.
std::vector<std::uint8_t> bytesOf(float f) {
  std::uint32_t w;
  std::memcpy(&w, &f, 4);
  return bytesOf(w);
}

// One clear colour, always given in RGBA order, and the bytes of a single texel in memory order
// for that format.
struct ColorCase {
  DXGI_FORMAT format;
  FLOAT color[4];
  std::vector<std::uint8_t> element;
};

TEST_F(ClearTest, ClearRenderTargetViewConvertsTheColourToTheFormat) {
  // UNORM channels scale and round to nearest: 0.5 * 255 = 127.5 gives 128, and 0.25 * 1023 =
  // 255.75 gives 256. BGRA puts red in the third byte. Half floats are stored low byte first, so
  // 1.0 (0x3c00) reads 00, 3c; 65504 is the largest finite half, and -0.0 must keep its sign bit.
  // In R11G11B10 the exponent sits above 6 mantissa bits for red and green but 5 for blue, so 1.0
  // is 15 << 6 = 0x3c0 and a blue 2.0 is 16 << 5 = 0x200.
  const ColorCase cases[] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, {1.0f, 0.5f, 0.0f, 0.2f}, {255, 128, 0, 51}},
      {DXGI_FORMAT_R8G8B8A8_UNORM, {2.0f, -1.0f, 0.25f, 1.0f}, {255, 0, 64, 255}},  // clamped
      {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, {0.5f, 0.0f, 1.0f, 0.5f}, {188, 0, 255, 128}},  // alpha stays linear
      {DXGI_FORMAT_B8G8R8A8_UNORM, {1.0f, 0.0f, 0.0f, 1.0f}, {0, 0, 255, 255}},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, {1.0f, -2.0f, 0.5f, 65504.0f}, {0x00, 0x3c, 0x00, 0xc0, 0x00, 0x38, 0xff, 0x7b}},
      {DXGI_FORMAT_R32_FLOAT, {3.25f, 9.0f, 9.0f, 9.0f}, bytesOf(3.25f)},
      {DXGI_FORMAT_R10G10B10A2_UNORM, {1.0f, 0.0f, 0.25f, 1.0f},
       bytesOf(std::uint32_t(1023u | (0u << 10) | (256u << 20) | (3u << 30)))},
      {DXGI_FORMAT_R11G11B10_FLOAT, {1.0f, 0.5f, 2.0f, 0.0f},
       bytesOf(std::uint32_t(0x3c0u | (0x380u << 11) | (0x200u << 22)))},
      {DXGI_FORMAT_R16G16_FLOAT, {0.0f, -0.0f, 0, 0}, {0x00, 0x00, 0x00, 0x80}},
  };
  for (const ColorCase& c : cases) {
    // Names the format in any failure message, since all cases share the same assertion.
    SCOPED_TRACE(std::to_string(c.format));
    Com<ID3D11Texture2D> t = makeTexture(
        tex2D(4, 2, 1, 1, c.format, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE), false);
    context->ClearRenderTargetView(rtv(t.get()).get(), c.color);
    // A 4x2 texture holds 8 texels.
    EXPECT_EQ(readTexture(t.get(), 0), repeat(c.element, 8));
  }
}

TEST_F(ClearTest, ClearRenderTargetViewTouchesOnlyTheViewsSubresources) {
  const auto desc = tex2D(8, 8, 2, 3, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                          D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
  Com<ID3D11Texture2D> t = makeTexture(desc);
  D3D11_RENDER_TARGET_VIEW_DESC d{};
  d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
  d.Texture2DArray = {1, 1, 2};  // mip 1 of slices 1 and 2
  const FLOAT color[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  context->ClearRenderTargetView(rtv(t.get(), &d).get(), color);
  for (UINT sub = 0; sub < 6; ++sub) {
    // With 2 mips per slice the index is mip + slice * 2, so only subresources 3 and 5 may change.
    // Mip 1 of an 8x8 texture is 4x4, hence 16 texels.
    const bool cleared = sub == D3D11CalcSubresource(1, 1, 2) || sub == D3D11CalcSubresource(1, 2, 2);
    EXPECT_EQ(readTexture(t.get(), sub), cleared ? repeat({0, 255, 0, 255}, 16) : initialBytes(desc, sub)) << sub;
  }
}

TEST_F(ClearTest, ClearDepthStencilViewWritesTheChosenPlanes) {
  const auto desc = tex2D(4, 4, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL);
  Com<ID3D11Texture2D> t = makeTexture(desc, false);
  Com<ID3D11DepthStencilView> dsv;
  ASSERT_EQ(device->CreateDepthStencilView(t.get(), nullptr, dsv.put()), S_OK);
  context->ClearDepthStencilView(dsv.get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0x12);
  // Stencil occupies the top byte and depth the low 24 bits, where 1.0 is 0xffffff.
  EXPECT_EQ(readTexture(t.get(), 0), repeat(bytesOf(std::uint32_t(0x12ffffffu)), 16));
  // The depth argument 0.0 differs from the stored 1.0 on purpose: if it were applied despite the
  // missing flag, the low 24 bits would turn to zero.
  context->ClearDepthStencilView(dsv.get(), D3D11_CLEAR_STENCIL, 0.0f, 0x5a);  // depth kept
  EXPECT_EQ(readTexture(t.get(), 0), repeat(bytesOf(std::uint32_t(0x5affffffu)), 16));
  context->ClearDepthStencilView(dsv.get(), D3D11_CLEAR_DEPTH, 0.25f, 0);  // stencil kept
  // 0.25 * 16777215 = 4194303.75, which rounds to 0x400000, while 0x5a survives although the call
  // passed stencil 0.
  EXPECT_EQ(readTexture(t.get(), 0), repeat(bytesOf(std::uint32_t(0x5a400000u)), 16));

  Com<ID3D11Texture2D> f = makeTexture(
      tex2D(2, 2, 1, 1, DXGI_FORMAT_D32_FLOAT, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL), false);
  Com<ID3D11DepthStencilView> fdsv;
  ASSERT_EQ(device->CreateDepthStencilView(f.get(), nullptr, fdsv.put()), S_OK);
  context->ClearDepthStencilView(fdsv.get(), D3D11_CLEAR_DEPTH, 0.75f, 0);
  EXPECT_EQ(readTexture(f.get(), 0), repeat(bytesOf(0.75f), 4));
}

TEST_F(ClearTest, ClearUnorderedAccessViewsUintAndFloat) {
  // Typed buffer view: the low bits of each value, per channel.
  Com<ID3D11Buffer> typed = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0);
  D3D11_UNORDERED_ACCESS_VIEW_DESC ud{};
  ud.Format = DXGI_FORMAT_R32_UINT;
  ud.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
  ud.Buffer = {4, 8, 0};  // elements 4..11
  Com<ID3D11UnorderedAccessView> uav;
  ASSERT_EQ(device->CreateUnorderedAccessView(typed.get(), &ud, uav.put()), S_OK);
  // A one-channel format takes only the first value; 1, 2 and 3 must not show up in the buffer.
  const UINT values[4] = {0xdeadbeef, 1, 2, 3};
  context->ClearUnorderedAccessViewUint(uav.get(), values);
  // Elements 4 to 11 are bytes 16 to 47, so the expected buffer is 16 zero bytes, 32 cleared bytes
  // and 16 more zeros added by the resize.
  auto expected = std::vector<std::uint8_t>(16, 0);
  auto middle = repeat(bytesOf(std::uint32_t(0xdeadbeef)), 8);
  expected.insert(expected.end(), middle.begin(), middle.end());
  expected.resize(64, 0);
  EXPECT_EQ(readBuffer(typed.get()), expected);

  // Structured view: the first value in every word.
  Com<ID3D11Buffer> structured = makeBuffer(48, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0,
                                            nullptr, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 12);
  Com<ID3D11UnorderedAccessView> suav;
  ASSERT_EQ(device->CreateUnorderedAccessView(structured.get(), nullptr, suav.put()), S_OK);
  // Four structures of 12 bytes make 12 words. All of them must be 7; cycling through the values
  // would put 8 in the second word.
  const UINT first[4] = {7, 8, 9, 10};
  context->ClearUnorderedAccessViewUint(suav.get(), first);
  EXPECT_EQ(readBuffer(structured.get()), repeat(bytesOf(std::uint32_t(7)), 12));

  // Texture views: uint bits per channel, float converted per channel.
  Com<ID3D11Texture2D> rgba = makeTexture(
      tex2D(2, 2, 1, 1, DXGI_FORMAT_R8G8B8A8_UINT, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS), false);
  Com<ID3D11UnorderedAccessView> tuav;
  ASSERT_EQ(device->CreateUnorderedAccessView(rgba.get(), nullptr, tuav.put()), S_OK);
  // Values too wide for a channel are truncated, not clamped: 0x103 must store 3, where clamping
  // would store 0xff.
  const UINT wide[4] = {0x1ff, 2, 0x103, 4};
  context->ClearUnorderedAccessViewUint(tuav.get(), wide);
  EXPECT_EQ(readTexture(rgba.get(), 0), repeat({0xff, 2, 3, 4}, 4));

  Com<ID3D11Texture2D> fl = makeTexture(
      tex2D(2, 2, 1, 1, DXGI_FORMAT_R32_FLOAT, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS), false);
  Com<ID3D11UnorderedAccessView> fuav;
  ASSERT_EQ(device->CreateUnorderedAccessView(fl.get(), nullptr, fuav.put()), S_OK);
  const FLOAT fv[4] = {-1.5f, 0, 0, 0};
  context->ClearUnorderedAccessViewFloat(fuav.get(), fv);
  EXPECT_EQ(readTexture(fl.get(), 0), repeat(bytesOf(-1.5f), 4));
}

TEST_F(ClearTest, GenerateMipsBoxFiltersTheChain) {
  const auto desc = tex2D(4, 4, 3, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                          D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0,
                          D3D11_RESOURCE_MISC_GENERATE_MIPS);
  Com<ID3D11Texture2D> t = makeTexture(desc, false);
  // Each 2x2 block holds four values whose mean is whole: 8*(block+1) +- 4.
  std::vector<std::uint8_t> top(4 * 4 * 4);
  for (UINT y = 0; y < 4; ++y)
    for (UINT x = 0; x < 4; ++x) {
      const UINT block = (y / 2) * 2 + x / 2;
      // A checkerboard, so every 2x2 block has two texels at +4 and two at -4. Block 0, channel 0
      // holds 36 and 44 with mean 40; picking a single texel instead of averaging would miss by 4
      // and fail the tolerance of 1.
      const int delta = ((x + y) % 2) ? 4 : -4;
      // The largest value is 40 * 4 + 10 * 3 + 4 = 194, so nothing wraps in a byte.
      for (UINT c = 0; c < 4; ++c) top[(y * 4 + x) * 4 + c] = std::uint8_t(40 * (block + 1) + 10 * c + delta);
    }
  context->UpdateSubresource(t.get(), 0, nullptr, top.data(), 16, 0);
  Com<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(device->CreateShaderResourceView(t.get(), nullptr, srv.put()), S_OK);
  context->GenerateMips(srv.get());

  const auto mip1 = readTexture(t.get(), 1);
  const auto mip2 = readTexture(t.get(), 2);
  // The sizes are asserted first because the loops below index into these vectors.
  ASSERT_EQ(mip1.size(), 16u);
  ASSERT_EQ(mip2.size(), 4u);
  for (UINT block = 0; block < 4; ++block)
    for (UINT c = 0; c < 4; ++c) EXPECT_NEAR(mip1[block * 4 + c], 40 * (block + 1) + 10 * c, 1) << block << "," << c;
  // The last mip averages the four blocks: (40 + 80 + 120 + 160) / 4 = 100, plus the channel
  // offset.
  for (UINT c = 0; c < 4; ++c) EXPECT_NEAR(mip2[c], 100 + 10 * c, 1) << c;
  EXPECT_EQ(readTexture(t.get(), 0), top) << "the top level is the source";
}

TEST_F(ClearTest, GenerateMipsFiltersOnlyTheViewsSlices) {
  // Zero mip levels asks the runtime for the full chain, here 4x4, 2x2 and 1x1.
  const auto desc = tex2D(4, 4, 0, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                          D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0,
                          D3D11_RESOURCE_MISC_GENERATE_MIPS);
  Com<ID3D11Texture2D> t = makeTexture(desc, false);
  D3D11_TEXTURE2D_DESC made;
  t->GetDesc(&made);
  // The subresource calculations below hard-code 3 mips per slice, so they are meaningless if this
  // does not hold.
  ASSERT_EQ(made.MipLevels, 3u);
  // A flat 90 stays 90 under any averaging, while the 7s in mip 1 reveal whether that level was
  // overwritten.
  const std::vector<std::uint8_t> grey(4 * 4 * 4, 90), mark(2 * 2 * 4, 7);
  for (UINT slice = 0; slice < 2; ++slice) {
    context->UpdateSubresource(t.get(), D3D11CalcSubresource(0, slice, 3), nullptr, grey.data(), 16, 0);
    context->UpdateSubresource(t.get(), D3D11CalcSubresource(1, slice, 3), nullptr, mark.data(), 8, 0);
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC sd{};
  sd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  sd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
  sd.Texture2DArray = {0, UINT(-1), 1, 1};  // every mip of slice 1
  Com<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(device->CreateShaderResourceView(t.get(), &sd, srv.put()), S_OK);
  context->GenerateMips(srv.get());
  EXPECT_EQ(readTexture(t.get(), D3D11CalcSubresource(1, 1, 3)), std::vector<std::uint8_t>(16, 90));
  EXPECT_EQ(readTexture(t.get(), D3D11CalcSubresource(2, 1, 3)), std::vector<std::uint8_t>(4, 90));
  EXPECT_EQ(readTexture(t.get(), D3D11CalcSubresource(1, 0, 3)), mark) << "slice 0 is outside the view";
}

TEST_F(ClearTest, GenerateMipsNeedsTheMiscFlag) {
  const auto desc = tex2D(4, 4, 2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                          D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
  Com<ID3D11Texture2D> t = makeTexture(desc);
  Com<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(device->CreateShaderResourceView(t.get(), nullptr, srv.put()), S_OK);
  context->GenerateMips(srv.get());
  // Without the flag the call has no effect, so mip 1 still has its starting contents.
  EXPECT_EQ(readTexture(t.get(), 1), initialBytes(desc, 1));
}

TEST_F(ClearTest, ResolveSubresourceCollapsesEqualSamples) {
  const auto msDesc = tex2D(4, 4, 1, 1, DXGI_FORMAT_R16G16B16A16_FLOAT, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_RENDER_TARGET, 0, 0, 4);
  Com<ID3D11Texture2D> ms = makeTexture(msDesc, false);
  const FLOAT color[4] = {0.5f, 1.0f, -2.0f, 1.0f};
  // The clear gives all four samples of each texel the same colour, so the resolved result is
  // exact and does not depend on how samples are weighted.
  context->ClearRenderTargetView(rtv(ms.get()).get(), color);
  Com<ID3D11Texture2D> single = makeTexture(tex2D(4, 4, 1, 1, DXGI_FORMAT_R16G16B16A16_FLOAT), false);
  context->ResolveSubresource(single.get(), 0, ms.get(), 0, DXGI_FORMAT_R16G16B16A16_FLOAT);
  // As halves, 0.5 is 0x3800, 1.0 is 0x3c00 and -2.0 is 0xc000, each low byte first.
  EXPECT_EQ(readTexture(single.get(), 0), repeat({0x00, 0x38, 0x00, 0x3c, 0x00, 0xc0, 0x00, 0x3c}, 16));

  // A format outside both families is refused.
  Com<ID3D11Texture2D> other = makeTexture(tex2D(4, 4, 1, 1, DXGI_FORMAT_R16G16B16A16_FLOAT), true, 9);
  context->ResolveSubresource(other.get(), 0, ms.get(), 0, DXGI_FORMAT_R8G8B8A8_UNORM);
  // The 9 must match the one given to makeTexture above, so that these are the contents the
  // destination began with.
  EXPECT_EQ(readTexture(other.get(), 0), initialBytes(tex2D(4, 4, 1, 1, DXGI_FORMAT_R16G16B16A16_FLOAT), 0, 9));
}

}  // namespace
