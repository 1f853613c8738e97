// The host's four descriptions converted to the Direct3D descriptions, as tables of cases, and
// the conversion the cache hands to the device.

#include <cstring>

#include "state_fixture.h"

namespace {

using RenderAPI::DX11BlendState;
using RenderAPI::DX11DepthStencilState;
using RenderAPI::DX11RasterizerState;
using RenderAPI::DX11SamplerState;
using state_test::StateCacheTest;

RenderAPI::StencilFaceDesc face(std::uint8_t enable, std::uint32_t func, std::uint32_t fail, std::uint32_t depthFail,
                                std::uint32_t pass) {
    RenderAPI::StencilFaceDesc out;
    out.stencilEnable = enable;
    out.stencilFunc = func;
    out.stencilFailOp = fail;
    out.stencilDepthFailOp = depthFail;
    out.stencilPassOp = pass;
    return out;
}

struct Face {
    UINT func, fail, depthFail, pass;
};

void expectFace(const D3D11_DEPTH_STENCILOP_DESC& got, const Face& want, const char* which) {
    EXPECT_EQ(static_cast<UINT>(got.StencilFunc), want.func) << which;
    EXPECT_EQ(static_cast<UINT>(got.StencilFailOp), want.fail) << which;
    EXPECT_EQ(static_cast<UINT>(got.StencilDepthFailOp), want.depthFail) << which;
    EXPECT_EQ(static_cast<UINT>(got.StencilPassOp), want.pass) << which;
}

TEST(StateConversion, DepthStencil) {
    struct Case {
        const char* name;
        std::uint8_t depthWrite;
        RenderAPI::StencilFaceDesc front, back;
        BOOL stencil;
        D3D11_DEPTH_WRITE_MASK writeMask;
        Face wantFront, wantBack;
    } cases[] = {
        {"front only: the back face copies the front", 1, face(1, 3, 2, 4, 7), face(0, 5, 6, 8, 3), TRUE,
         D3D11_DEPTH_WRITE_MASK_ALL, {3, 2, 4, 7}, {3, 2, 4, 7}},
        {"back only: each face from its own fields", 0, face(0, 3, 2, 4, 7), face(1, 5, 6, 8, 3), TRUE,
         D3D11_DEPTH_WRITE_MASK_ZERO, {3, 2, 4, 7}, {5, 6, 8, 3}},
        {"both faces", 5, face(1, 3, 2, 4, 7), face(1, 5, 6, 8, 3), TRUE, D3D11_DEPTH_WRITE_MASK_ALL, {3, 2, 4, 7},
         {5, 6, 8, 3}},
        {"neither face", 0, face(0, 3, 2, 4, 7), face(0, 5, 6, 8, 3), FALSE, D3D11_DEPTH_WRITE_MASK_ZERO, {3, 2, 4, 7},
         {3, 2, 4, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderAPI::DepthStencilStateDesc desc;
        desc.depthEnable = 7;
        desc.depthWriteEnable = c.depthWrite;
        desc.depthFunc = 4;
        desc.frontFace = c.front;
        desc.backFace = c.back;
        desc.stencilReadMask = 0x3C;
        desc.stencilWriteMask = 0xC3;
        const D3D11_DEPTH_STENCIL_DESC out = DX11DepthStencilState::toDirect3D(desc);
        EXPECT_EQ(out.DepthEnable, 7) << "the byte value";
        EXPECT_EQ(out.DepthWriteMask, c.writeMask);
        EXPECT_EQ(out.DepthFunc, D3D11_COMPARISON_LESS_EQUAL);
        EXPECT_EQ(out.StencilEnable, c.stencil);
        EXPECT_EQ(out.StencilReadMask, 0x3C);
        EXPECT_EQ(out.StencilWriteMask, 0xC3);
        expectFace(out.FrontFace, c.wantFront, "front");
        expectFace(out.BackFace, c.wantBack, "back");
    }
}

TEST(StateConversion, Blend) {
    RenderAPI::BlendStateDesc desc;
    desc.alphaToCoverage = 1;
    desc.independentBlend = 2;
    const std::uint8_t masks[8] = {0xFF, 0x0F, 0xF0, 0x00, 0x05, 0x1A, 0x08, 0x80};
    for (int i = 0; i < 8; ++i) {
        RenderAPI::RenderTargetBlendDesc& target = desc.renderTarget[i];
        target.blendEnable = static_cast<std::uint8_t>(i % 2);
        target.blendOp = 1 + i % 5;
        target.srcBlend = 5;
        target.destBlend = 6;
        target.blendOpAlpha = 2;
        target.srcBlendAlpha = 7;
        target.destBlendAlpha = 8;
        target.writeMask = masks[i];
    }
    const D3D11_BLEND_DESC out = DX11BlendState::toDirect3D(desc);
    EXPECT_EQ(out.AlphaToCoverageEnable, 1);
    EXPECT_EQ(out.IndependentBlendEnable, 2);
    const UINT8 wantMasks[8] = {0x0F, 0x0F, 0x00, 0x00, 0x05, 0x0A, 0x08, 0x00};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const D3D11_RENDER_TARGET_BLEND_DESC& target = out.RenderTarget[i];
        EXPECT_EQ(target.BlendEnable, i % 2);
        EXPECT_EQ(static_cast<UINT>(target.BlendOp), static_cast<UINT>(1 + i % 5));
        EXPECT_EQ(target.SrcBlend, D3D11_BLEND_SRC_ALPHA) << "the factors follow the operation in the host record";
        EXPECT_EQ(target.DestBlend, D3D11_BLEND_INV_SRC_ALPHA);
        EXPECT_EQ(target.BlendOpAlpha, D3D11_BLEND_OP_SUBTRACT);
        EXPECT_EQ(target.SrcBlendAlpha, D3D11_BLEND_DEST_ALPHA);
        EXPECT_EQ(target.DestBlendAlpha, D3D11_BLEND_INV_DEST_ALPHA);
        EXPECT_EQ(target.RenderTargetWriteMask, wantMasks[i]);
    }
}

// The filter table, crossed with the anisotropy clamp and the comparison function.
TEST(StateConversion, SamplerFilterTable) {
    struct Case {
        std::uint32_t filter;
        std::uint32_t anisotropy;
        std::uint32_t comparison;
        D3D11_FILTER want;
        UINT wantAnisotropy;
    } cases[] = {
        {0, 8, 1, D3D11_FILTER_ANISOTROPIC, 8},
        {0, 0, 1, D3D11_FILTER_MIN_MAG_MIP_LINEAR, 1},
        {0, 1, 1, D3D11_FILTER_MIN_MAG_MIP_LINEAR, 1},
        {0, 100, 1, D3D11_FILTER_ANISOTROPIC, 16},
        {0, 8, 2, D3D11_FILTER_COMPARISON_ANISOTROPIC, 8},
        {0, 0, 2, D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR, 1},
        {0, 1, 2, D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR, 1},
        {0, 100, 2, D3D11_FILTER_COMPARISON_ANISOTROPIC, 16},
        {0, 0xFFFFFFFFu, 1, D3D11_FILTER_ANISOTROPIC, 16},  // unsigned: huge values clamp high
        {1, 8, 1, D3D11_FILTER_MIN_MAG_MIP_LINEAR, 8},
        {1, 0, 2, D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR, 1},
        {2, 8, 1, D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT, 8},
        {2, 8, 4, D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT, 8},
        {3, 1, 1, D3D11_FILTER_MIN_MAG_MIP_POINT, 1},
        {3, 1, 8, D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT, 1},
        {7, 8, 1, D3D11_FILTER_MIN_MAG_MIP_POINT, 8},
        {7, 8, 2, D3D11_FILTER_MIN_MAG_MIP_POINT, 8},
        {4, 1, 2, D3D11_FILTER_MIN_MAG_MIP_POINT, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "filter " << c.filter << ", anisotropy " << c.anisotropy
                                          << ", comparison " << c.comparison);
        RenderAPI::SamplerStateDesc desc;
        desc.filter = c.filter;
        desc.maxAnisotropy = c.anisotropy;
        desc.comparisonFunc = c.comparison;
        const D3D11_SAMPLER_DESC out = DX11SamplerState::toDirect3D(desc);
        EXPECT_EQ(out.Filter, c.want);
        EXPECT_EQ(out.MaxAnisotropy, c.wantAnisotropy);
        EXPECT_EQ(static_cast<UINT>(out.ComparisonFunc), c.comparison);
    }
}

TEST(StateConversion, SamplerFields) {
    RenderAPI::SamplerStateDesc desc;
    desc.addressU = 1;
    desc.addressV = 2;
    desc.addressW = 4;
    desc.mipLodBias = -1.5f;
    const float border[4] = {0.25f, 0.5f, 0.75f, 0.125f};
    std::memcpy(desc.borderColor, border, sizeof(border));
    desc.minLod = 2.0f;
    desc.maxLod = 9.5f;
    const D3D11_SAMPLER_DESC out = DX11SamplerState::toDirect3D(desc);
    EXPECT_EQ(out.AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
    EXPECT_EQ(out.AddressV, D3D11_TEXTURE_ADDRESS_MIRROR);
    EXPECT_EQ(out.AddressW, D3D11_TEXTURE_ADDRESS_BORDER);
    EXPECT_EQ(out.MipLODBias, -1.5f);
    EXPECT_EQ(std::memcmp(out.BorderColor, border, sizeof(border)), 0);
    EXPECT_EQ(out.MinLOD, 2.0f);
    EXPECT_EQ(out.MaxLOD, 9.5f);
}

TEST(StateConversion, Rasterizer) {
    RenderAPI::RasterizerStateDesc desc;
    desc.fillMode = 2;
    desc.cullMode = 1;
    desc.frontCounterClockwise = 9;
    desc.depthBias = -7;
    desc.depthBiasClamp = 0.5f;
    desc.slopeScaledDepthBias = 1.25f;
    desc.depthClipEnable = 0;
    desc.scissorEnable = 1;
    desc.multisampleEnable = 2;
    desc.antialiasedLineEnable = 3;
    const D3D11_RASTERIZER_DESC out = DX11RasterizerState::toDirect3D(desc);
    EXPECT_EQ(out.FillMode, D3D11_FILL_WIREFRAME);
    EXPECT_EQ(out.CullMode, D3D11_CULL_NONE);
    EXPECT_EQ(out.FrontCounterClockwise, 9) << "byte flags pass as their byte value";
    EXPECT_EQ(out.DepthBias, -7);
    EXPECT_EQ(out.DepthBiasClamp, 0.5f);
    EXPECT_EQ(out.SlopeScaledDepthBias, 1.25f);
    EXPECT_EQ(out.DepthClipEnable, 0);
    EXPECT_EQ(out.ScissorEnable, 1);
    EXPECT_EQ(out.MultisampleEnable, 2);
    EXPECT_EQ(out.AntialiasedLineEnable, 3);
}

// The cache gives the device the converted description: the Direct3D state describes itself so
// (the device normalises fields the state does not use, so the fields that count are compared).
TEST_F(StateCacheTest, CacheCreatesTheConvertedDescription) {
    RenderAPI::SamplerStateDesc samplerDesc;
    samplerDesc.filter = 0;
    samplerDesc.maxAnisotropy = 100;
    samplerDesc.comparisonFunc = 3;
    samplerDesc.mipLodBias = 1.5f;
    auto sampler = cache->createSamplerState(samplerDesc);
    ASSERT_TRUE(sampler);
    D3D11_SAMPLER_DESC gotSampler = {};
    sampler->state->GetDesc(&gotSampler);
    EXPECT_EQ(gotSampler.Filter, D3D11_FILTER_COMPARISON_ANISOTROPIC);
    EXPECT_EQ(gotSampler.MaxAnisotropy, 16u);
    EXPECT_EQ(gotSampler.ComparisonFunc, D3D11_COMPARISON_EQUAL);
    EXPECT_EQ(gotSampler.MipLODBias, 1.5f);

    RenderAPI::DepthStencilStateDesc depthDesc;
    depthDesc.depthWriteEnable = 5;
    depthDesc.backFace = face(1, 3, 2, 3, 2);
    auto depth = cache->createDepthStencilState(depthDesc);
    ASSERT_TRUE(depth);
    D3D11_DEPTH_STENCIL_DESC gotDepth = {};
    depth->state->GetDesc(&gotDepth);
    EXPECT_EQ(gotDepth.DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ALL);
    EXPECT_EQ(gotDepth.StencilEnable, TRUE);
    expectFace(gotDepth.BackFace, {3, 2, 3, 2}, "back");

    RenderAPI::BlendStateDesc blendDesc;
    blendDesc.independentBlend = 1;
    blendDesc.renderTarget[3].writeMask = 0xF5;
    auto blend = cache->createBlendState(blendDesc);
    ASSERT_TRUE(blend);
    D3D11_BLEND_DESC gotBlend = {};
    blend->state->GetDesc(&gotBlend);
    EXPECT_EQ(gotBlend.RenderTarget[3].RenderTargetWriteMask, 0x05);

    RenderAPI::RasterizerStateDesc rasterizerDesc;
    rasterizerDesc.depthBias = 12;
    auto rasterizer = cache->createRasterizerState(rasterizerDesc);
    ASSERT_TRUE(rasterizer);
    D3D11_RASTERIZER_DESC gotRasterizer = {};
    rasterizer->state->GetDesc(&gotRasterizer);
    EXPECT_EQ(gotRasterizer.DepthBias, 12);
}

}  // namespace
