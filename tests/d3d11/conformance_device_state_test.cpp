// State objects through the real API: descriptions the runtime refuses, and de-duplication
// (an identical description returns the same object with one more reference).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "conformance_device_util.h"

namespace {

using conformance::Com;
using conformance::DeviceFixture;
using conformance::refs;

using ConformanceState = DeviceFixture;

D3D11_BLEND_DESC defaultBlend() {
  D3D11_BLEND_DESC d{};
  for (auto& rt : d.RenderTarget) {
    rt.BlendEnable = FALSE;
    rt.SrcBlend = D3D11_BLEND_ONE;
    rt.DestBlend = D3D11_BLEND_ZERO;
    rt.BlendOp = D3D11_BLEND_OP_ADD;
    rt.SrcBlendAlpha = D3D11_BLEND_ONE;
    rt.DestBlendAlpha = D3D11_BLEND_ZERO;
    rt.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    rt.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  }
  return d;
}

D3D11_DEPTH_STENCIL_DESC defaultDepth() {
  D3D11_DEPTH_STENCIL_DESC d{};
  d.DepthEnable = TRUE;
  d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  d.DepthFunc = D3D11_COMPARISON_LESS;
  d.StencilReadMask = d.StencilWriteMask = 0xff;
  d.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  d.BackFace = d.FrontFace;
  return d;
}

D3D11_RASTERIZER_DESC defaultRasterizer() {
  D3D11_RASTERIZER_DESC d{};
  d.FillMode = D3D11_FILL_SOLID;
  d.CullMode = D3D11_CULL_BACK;
  d.DepthClipEnable = TRUE;
  return d;
}

D3D11_SAMPLER_DESC defaultSampler() {
  D3D11_SAMPLER_DESC d{};
  d.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  d.AddressU = d.AddressV = d.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  d.MaxAnisotropy = 1;
  d.ComparisonFunc = D3D11_COMPARISON_NEVER;
  d.MaxLOD = D3D11_FLOAT32_MAX;
  return d;
}

TEST_F(ConformanceState, IdenticalDescriptionsShareOneObject) {
  const auto blend = defaultBlend();
  Com<ID3D11BlendState> a, b;
  ASSERT_EQ(S_OK, device->CreateBlendState(&blend, a.put()));
  EXPECT_EQ(1u, refs(a.get()));
  ASSERT_EQ(S_OK, device->CreateBlendState(&blend, b.put()));
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(2u, refs(a.get()));
  b.reset();
  EXPECT_EQ(1u, refs(a.get()));

  auto other = blend;
  other.RenderTarget[0].BlendEnable = TRUE;
  other.RenderTarget[0].SrcBlend = D3D11_BLEND_SRC_ALPHA;
  other.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
  Com<ID3D11BlendState> c;
  ASSERT_EQ(S_OK, device->CreateBlendState(&other, c.put()));
  EXPECT_NE(a.get(), c.get());
  D3D11_BLEND_DESC back{};
  c->GetDesc(&back);
  EXPECT_EQ(D3D11_BLEND_SRC_ALPHA, back.RenderTarget[0].SrcBlend);

  const auto depth = defaultDepth();
  Com<ID3D11DepthStencilState> d1, d2;
  ASSERT_EQ(S_OK, device->CreateDepthStencilState(&depth, d1.put()));
  ASSERT_EQ(S_OK, device->CreateDepthStencilState(&depth, d2.put()));
  EXPECT_EQ(d1.get(), d2.get());

  const auto raster = defaultRasterizer();
  Com<ID3D11RasterizerState> r1, r2;
  ASSERT_EQ(S_OK, device->CreateRasterizerState(&raster, r1.put()));
  ASSERT_EQ(S_OK, device->CreateRasterizerState(&raster, r2.put()));
  EXPECT_EQ(r1.get(), r2.get());
  auto wire = raster;
  wire.FillMode = D3D11_FILL_WIREFRAME;
  Com<ID3D11RasterizerState> r3;
  ASSERT_EQ(S_OK, device->CreateRasterizerState(&wire, r3.put()));
  EXPECT_NE(r1.get(), r3.get());

  const auto sampler = defaultSampler();
  Com<ID3D11SamplerState> s1, s2;
  ASSERT_EQ(S_OK, device->CreateSamplerState(&sampler, s1.put()));
  ASSERT_EQ(S_OK, device->CreateSamplerState(&sampler, s2.put()));
  EXPECT_EQ(s1.get(), s2.get());
  EXPECT_EQ(2u, refs(s1.get()));
}

TEST_F(ConformanceState, AReleasedStateIsMadeAgain) {
  const auto sampler = defaultSampler();
  ID3D11SamplerState* first = nullptr;
  ASSERT_EQ(S_OK, device->CreateSamplerState(&sampler, &first));
  EXPECT_EQ(0u, first->Release());
  Com<ID3D11SamplerState> again;
  ASSERT_EQ(S_OK, device->CreateSamplerState(&sampler, again.put()));
  EXPECT_EQ(1u, refs(again.get()));
  D3D11_SAMPLER_DESC back{};
  again->GetDesc(&back);
  EXPECT_EQ(D3D11_FILTER_MIN_MAG_MIP_LINEAR, back.Filter);
}

TEST_F(ConformanceState, RefusedDescriptions) {
  Com<ID3D11BlendState> blend;
  auto b = defaultBlend();
  b.RenderTarget[0].BlendEnable = TRUE;
  b.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_SRC_COLOR;  // a colour factor for alpha
  EXPECT_EQ(E_INVALIDARG, device->CreateBlendState(&b, blend.put()));
  b = defaultBlend();
  b.RenderTarget[0].BlendEnable = TRUE;
  b.RenderTarget[0].BlendOp = D3D11_BLEND_OP(0);
  EXPECT_EQ(E_INVALIDARG, device->CreateBlendState(&b, blend.put()));
  b = defaultBlend();
  b.RenderTarget[0].BlendEnable = TRUE;
  b.RenderTarget[0].SrcBlend = D3D11_BLEND(12);  // a hole in the enumeration
  EXPECT_EQ(E_INVALIDARG, device->CreateBlendState(&b, blend.put()));
  EXPECT_EQ(E_INVALIDARG, device->CreateBlendState(nullptr, blend.put()));

  Com<ID3D11DepthStencilState> depth;
  auto d = defaultDepth();
  d.DepthFunc = D3D11_COMPARISON_FUNC(9);
  EXPECT_EQ(E_INVALIDARG, device->CreateDepthStencilState(&d, depth.put()));
  d = defaultDepth();
  d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK(2);
  EXPECT_EQ(E_INVALIDARG, device->CreateDepthStencilState(&d, depth.put()));
  d = defaultDepth();
  d.StencilEnable = TRUE;
  d.BackFace.StencilPassOp = D3D11_STENCIL_OP(0);
  EXPECT_EQ(E_INVALIDARG, device->CreateDepthStencilState(&d, depth.put()));

  Com<ID3D11RasterizerState> raster;
  auto r = defaultRasterizer();
  r.FillMode = D3D11_FILL_MODE(1);
  EXPECT_EQ(E_INVALIDARG, device->CreateRasterizerState(&r, raster.put()));
  r = defaultRasterizer();
  r.CullMode = D3D11_CULL_MODE(0);
  EXPECT_EQ(E_INVALIDARG, device->CreateRasterizerState(&r, raster.put()));
  r = defaultRasterizer();
  r.DepthBiasClamp = std::numeric_limits<float>::quiet_NaN();  // accepted by the runtime
  EXPECT_EQ(S_OK, device->CreateRasterizerState(&r, raster.put()));

  Com<ID3D11SamplerState> sampler;
  auto s = defaultSampler();
  s.MaxAnisotropy = 17;
  EXPECT_EQ(E_INVALIDARG, device->CreateSamplerState(&s, sampler.put()));
  s = defaultSampler();
  s.AddressU = D3D11_TEXTURE_ADDRESS_MODE(0);
  EXPECT_EQ(E_INVALIDARG, device->CreateSamplerState(&s, sampler.put()));
  s = defaultSampler();
  s.Filter = D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR;
  s.ComparisonFunc = D3D11_COMPARISON_FUNC(0);
  EXPECT_EQ(E_INVALIDARG, device->CreateSamplerState(&s, sampler.put()));
  s.ComparisonFunc = D3D11_COMPARISON_LESS_EQUAL;
  EXPECT_EQ(S_OK, device->CreateSamplerState(&s, sampler.put()));
  // The filters the product uses are all accepted.
  for (UINT f : {0x00u, 0x14u, 0x15u, 0x55u, 0x80u, 0x94u, 0x95u, 0xD5u}) {
    s = defaultSampler();
    s.Filter = D3D11_FILTER(f);
    s.ComparisonFunc = D3D11_COMPARISON_LESS;
    EXPECT_EQ(S_OK, device->CreateSamplerState(&s, sampler.put())) << f;
  }
}

TEST_F(ConformanceState, SettingsThatAreSwitchedOffAreNotLookedAt) {
  // A zero-filled description with depth and stencil off: nothing invalid is looked at.
  D3D11_DEPTH_STENCIL_DESC off{};
  Com<ID3D11DepthStencilState> a;
  ASSERT_EQ(S_OK, device->CreateDepthStencilState(&off, a.put()));
  auto alsoOff = off;
  alsoOff.DepthFunc = D3D11_COMPARISON_GREATER;
  alsoOff.FrontFace.StencilFunc = D3D11_COMPARISON_EQUAL;
  Com<ID3D11DepthStencilState> b;
  ASSERT_EQ(S_OK, device->CreateDepthStencilState(&alsoOff, b.put()));
  EXPECT_EQ(a.get(), b.get());  // the differences are in ignored settings

  // Factors of a target that does not blend, and targets 1-7 without independent blending.
  auto blend = defaultBlend();
  blend.RenderTarget[0].SrcBlend = D3D11_BLEND(0);
  blend.RenderTarget[3].BlendEnable = TRUE;
  blend.RenderTarget[3].BlendOp = D3D11_BLEND_OP(0);
  Com<ID3D11BlendState> c, e;
  ASSERT_EQ(S_OK, device->CreateBlendState(&blend, c.put()));
  const auto plain = defaultBlend();
  ASSERT_EQ(S_OK, device->CreateBlendState(&plain, e.put()));
  EXPECT_EQ(c.get(), e.get());
  blend.IndependentBlendEnable = TRUE;  // now target 3 counts, and its operation is invalid
  EXPECT_EQ(E_INVALIDARG, device->CreateBlendState(&blend, c.put()));

  // The comparison of a sampler that does not compare.
  auto sampler = defaultSampler();
  sampler.ComparisonFunc = D3D11_COMPARISON_FUNC(0);
  Com<ID3D11SamplerState> s1, s2;
  ASSERT_EQ(S_OK, device->CreateSamplerState(&sampler, s1.put()));
  sampler.ComparisonFunc = D3D11_COMPARISON_GREATER;
  ASSERT_EQ(S_OK, device->CreateSamplerState(&sampler, s2.put()));
  EXPECT_EQ(s1.get(), s2.get());
}

TEST_F(ConformanceState, NullOutValidatesOnly) {
  const auto raster = defaultRasterizer();
  EXPECT_EQ(S_FALSE, device->CreateRasterizerState(&raster, nullptr));
  auto bad = raster;
  bad.CullMode = D3D11_CULL_MODE(7);
  EXPECT_EQ(E_INVALIDARG, device->CreateRasterizerState(&bad, nullptr));
}

}  // namespace

namespace {

using conformance::Com;
using ConformanceStateNormalised = conformance::DeviceFixture;

// GetDesc answers the description as the runtime normalises it, and descriptions equal after
// normalisation share one object.
TEST_F(ConformanceStateNormalised, BlendTargetsThatDoNotBlendTakeTheDefaults) {
  auto given = defaultBlend();
  given.RenderTarget[0].SrcBlend = D3D11_BLEND_SRC_ALPHA;  // blending is off: ignored
  given.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_MAX;
  given.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_RED;
  given.RenderTarget[5].BlendEnable = TRUE;  // independent blending is off: a copy of target 0
  given.RenderTarget[5].RenderTargetWriteMask = 0;
  Com<ID3D11BlendState> a;
  ASSERT_EQ(S_OK, device->CreateBlendState(&given, a.put()));
  D3D11_BLEND_DESC back{};
  a->GetDesc(&back);
  for (int i = 0; i < 8; ++i) {
    const auto& rt = back.RenderTarget[i];
    EXPECT_FALSE(rt.BlendEnable) << i;
    EXPECT_EQ(D3D11_BLEND_ONE, rt.SrcBlend) << i;
    EXPECT_EQ(D3D11_BLEND_ZERO, rt.DestBlend) << i;
    EXPECT_EQ(D3D11_BLEND_OP_ADD, rt.BlendOpAlpha) << i;
    EXPECT_EQ(UINT8(D3D11_COLOR_WRITE_ENABLE_RED), rt.RenderTargetWriteMask) << i;  // the mask is kept
  }
  auto same = defaultBlend();
  for (auto& rt : same.RenderTarget) rt.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_RED;
  Com<ID3D11BlendState> b;
  ASSERT_EQ(S_OK, device->CreateBlendState(&same, b.put()));
  EXPECT_EQ(a.get(), b.get());
}

TEST_F(ConformanceStateNormalised, SwitchedOffDepthAndStencilTakeTheDefaults) {
  D3D11_DEPTH_STENCIL_DESC given{};  // depth and stencil off, everything else zero
  given.DepthFunc = D3D11_COMPARISON_GREATER;
  given.StencilReadMask = 0x0f;
  Com<ID3D11DepthStencilState> a;
  ASSERT_EQ(S_OK, device->CreateDepthStencilState(&given, a.put()));
  D3D11_DEPTH_STENCIL_DESC back{};
  a->GetDesc(&back);
  EXPECT_FALSE(back.DepthEnable);
  EXPECT_EQ(D3D11_DEPTH_WRITE_MASK_ALL, back.DepthWriteMask);
  EXPECT_EQ(D3D11_COMPARISON_LESS, back.DepthFunc);
  EXPECT_FALSE(back.StencilEnable);
  EXPECT_EQ(0xff, back.StencilReadMask);
  EXPECT_EQ(0xff, back.StencilWriteMask);
  for (const auto* face : {&back.FrontFace, &back.BackFace}) {
    EXPECT_EQ(D3D11_STENCIL_OP_KEEP, face->StencilFailOp);
    EXPECT_EQ(D3D11_STENCIL_OP_KEEP, face->StencilPassOp);
    EXPECT_EQ(D3D11_COMPARISON_ALWAYS, face->StencilFunc);
  }
  // Depth on, stencil off: the depth settings are kept.
  auto depthOnly = defaultDepth();
  depthOnly.DepthFunc = D3D11_COMPARISON_GREATER_EQUAL;
  depthOnly.FrontFace.StencilFunc = D3D11_COMPARISON_NEVER;
  Com<ID3D11DepthStencilState> b;
  ASSERT_EQ(S_OK, device->CreateDepthStencilState(&depthOnly, b.put()));
  b->GetDesc(&back);
  EXPECT_EQ(D3D11_COMPARISON_GREATER_EQUAL, back.DepthFunc);
  EXPECT_EQ(D3D11_COMPARISON_ALWAYS, back.FrontFace.StencilFunc);
}

TEST_F(ConformanceStateNormalised, SamplerFieldsTheFilterDoesNotUseTakeTheDefaults) {
  auto given = defaultSampler();
  given.MaxAnisotropy = 8;  // not an anisotropic filter
  given.ComparisonFunc = D3D11_COMPARISON_GREATER;  // not a comparison filter
  for (FLOAT& c : given.BorderColor) c = 0.25f;  // no border address mode
  Com<ID3D11SamplerState> a;
  ASSERT_EQ(S_OK, device->CreateSamplerState(&given, a.put()));
  D3D11_SAMPLER_DESC back{};
  a->GetDesc(&back);
  EXPECT_EQ(0u, back.MaxAnisotropy);
  EXPECT_EQ(D3D11_COMPARISON_NEVER, back.ComparisonFunc);
  for (FLOAT c : back.BorderColor) EXPECT_EQ(0.0f, c);
  Com<ID3D11SamplerState> b;
  const auto plain = defaultSampler();
  ASSERT_EQ(S_OK, device->CreateSamplerState(&plain, b.put()));
  EXPECT_EQ(a.get(), b.get());
  // The fields a filter and address mode use are kept.
  auto used = given;
  used.Filter = D3D11_FILTER_COMPARISON_ANISOTROPIC;
  used.AddressV = D3D11_TEXTURE_ADDRESS_BORDER;
  Com<ID3D11SamplerState> c;
  ASSERT_EQ(S_OK, device->CreateSamplerState(&used, c.put()));
  c->GetDesc(&back);
  EXPECT_EQ(8u, back.MaxAnisotropy);
  EXPECT_EQ(D3D11_COMPARISON_GREATER, back.ComparisonFunc);
  EXPECT_EQ(0.25f, back.BorderColor[2]);
}

TEST_F(ConformanceStateNormalised, SamplerLevelRangeAndBiasAreChecked) {
  struct Case {
    const char* what;
    FLOAT minLod, maxLod, bias;
    HRESULT expected;
  };
  const Case cases[] = {
      {"full range", 0.0f, D3D11_FLOAT32_MAX, 0.0f, S_OK},
      {"one level", 2.0f, 2.0f, 0.0f, S_OK},
      {"max below min", 3.0f, 2.0f, 0.0f, E_INVALIDARG},
      {"lowest bias", 0.0f, 4.0f, -16.0f, S_OK},
      {"highest bias", 0.0f, 4.0f, 15.99f, S_OK},
      {"bias below the range", 0.0f, 4.0f, -16.5f, E_INVALIDARG},
      {"bias above the range", 0.0f, 4.0f, 16.0f, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    if (conformance::rowSkipped(c.what)) continue;
    auto d = defaultSampler();
    d.MinLOD = c.minLod;
    d.MaxLOD = c.maxLod;
    d.MipLODBias = c.bias;
    Com<ID3D11SamplerState> s;
    EXPECT_EQ(c.expected, device->CreateSamplerState(&d, s.put())) << c.what;
    EXPECT_EQ(SUCCEEDED(c.expected), bool(s)) << c.what;
  }
}

}  // namespace
