// Shared pieces of the state tests: a state cache on a software device with log capture, and one
// description kind per pipeline state class, so that a test body can run over all four.
#pragma once

#include <gtest/gtest.h>

#include <d3d11.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include <d3d11/test_control.h>

#include "Buffers/DX11StateCache.h"
#include "ko/test_control.h"

namespace state_test {

class StateCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ko::test::setLogCapture(true, false);
        ko::test::clearCapturedLogs();
        d3d11::test::resetAll();
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                    &device, nullptr, &context),
                  S_OK);
        cache = new RenderAPI::DX11StateCache(nullptr, device, context);
    }
    void TearDown() override {
        delete cache;
        if (context) context->Release();
        if (device) {
            EXPECT_EQ(device->Release(), 0u) << "a state kept a reference to the device";
        }
        EXPECT_TRUE(d3d11::test::liveObjects().empty()) << d3d11::test::liveObjectReport();
        d3d11::test::resetAll();
        ko::test::setLogCapture(false);
    }
    static std::size_t failures(std::string_view contains) { return ko::test::countCapturedLogs(8, contains); }

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    RenderAPI::DX11StateCache* cache = nullptr;
};

// What a test needs of one kind: its classes, how to ask the cache, its list, distinct valid
// descriptions, one that Direct3D refuses, and a gap byte of its record (the sampler record has
// none).
struct BlendKind {
    using State = RenderAPI::DX11BlendState;
    using Desc = RenderAPI::BlendStateDesc;
    static constexpr d3d11::test::CallKind kCreate = d3d11::test::CallKind::CreateBlendState;
    static constexpr const char* kFailure = "failed to create blend state. Reason: E_INVALIDARG";
    static constexpr int kGapByte = 2;
    static auto create(RenderAPI::DX11StateCache& cache, const Desc& desc) { return cache.createBlendState(desc); }
    static std::vector<State*> list(RenderAPI::DX11StateCache& cache) {
        return {cache.blendStates.begin(), cache.blendStates.end()};
    }
    static Desc variant(int i) {
        Desc desc;
        desc.renderTarget[0].writeMask = static_cast<std::uint8_t>(1 + i % 15);
        desc.renderTarget[1].writeMask = static_cast<std::uint8_t>(1 + i / 15 % 15);
        return desc;
    }
    static Desc refused() {
        Desc desc;
        desc.renderTarget[0].blendEnable = 1;
        desc.renderTarget[0].blendOp = 0;  // no such operation
        return desc;
    }
};

struct DepthStencilKind {
    using State = RenderAPI::DX11DepthStencilState;
    using Desc = RenderAPI::DepthStencilStateDesc;
    static constexpr d3d11::test::CallKind kCreate = d3d11::test::CallKind::CreateDepthStencilState;
    static constexpr const char* kFailure = "failed to create depth-stencil state. Reason: E_INVALIDARG";
    static constexpr int kGapByte = 3;
    static auto create(RenderAPI::DX11StateCache& cache, const Desc& desc) {
        return cache.createDepthStencilState(desc);
    }
    static std::vector<State*> list(RenderAPI::DX11StateCache& cache) {
        return {cache.depthStencilStates.begin(), cache.depthStencilStates.end()};
    }
    static Desc variant(int i) {
        Desc desc;
        desc.frontFace.stencilEnable = 1;
        desc.stencilReadMask = static_cast<std::uint8_t>(i);
        desc.stencilWriteMask = static_cast<std::uint8_t>(i >> 8);
        return desc;
    }
    static Desc refused() {
        Desc desc;
        desc.depthFunc = 0;  // no such comparison
        return desc;
    }
};

struct SamplerKind {
    using State = RenderAPI::DX11SamplerState;
    using Desc = RenderAPI::SamplerStateDesc;
    static constexpr d3d11::test::CallKind kCreate = d3d11::test::CallKind::CreateSamplerState;
    static constexpr const char* kFailure = "failed to create sampler state. Reason: E_INVALIDARG";
    static auto create(RenderAPI::DX11StateCache& cache, const Desc& desc) { return cache.createSamplerState(desc); }
    static std::vector<State*> list(RenderAPI::DX11StateCache& cache) {
        return {cache.samplerStates.begin(), cache.samplerStates.end()};
    }
    static Desc variant(int i) {
        Desc desc;
        desc.mipLodBias = static_cast<float>(i - 2048) / 256.0f;  // inside the bias range for 0..4095
        return desc;
    }
    static Desc refused() {
        Desc desc;
        desc.addressU = 0;  // no such address mode
        return desc;
    }
};

struct RasterizerKind {
    using State = RenderAPI::DX11RasterizerState;
    using Desc = RenderAPI::RasterizerStateDesc;
    static constexpr d3d11::test::CallKind kCreate = d3d11::test::CallKind::CreateRasterizerState;
    static constexpr const char* kFailure = "failed to create rasterizer state. Reason: E_INVALIDARG";
    static constexpr int kGapByte = 9;
    static auto create(RenderAPI::DX11StateCache& cache, const Desc& desc) {
        return cache.createRasterizerState(desc);
    }
    static std::vector<State*> list(RenderAPI::DX11StateCache& cache) {
        return {cache.rasterizerStates.begin(), cache.rasterizerStates.end()};
    }
    static Desc variant(int i) {
        Desc desc;
        desc.depthBias = i;
        return desc;
    }
    static Desc refused() {
        Desc desc;
        desc.fillMode = 0;  // no such fill mode
        return desc;
    }
};

using AllKinds = ::testing::Types<BlendKind, DepthStencilKind, SamplerKind, RasterizerKind>;
using KindsWithGaps = ::testing::Types<BlendKind, DepthStencilKind, RasterizerKind>;

}  // namespace state_test
