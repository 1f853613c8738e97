// The VR head-set hook of a started renderer: the device call, the frame buffers over the
// head-set runtime's swap textures with their registered targets, the failure road per texture,
// and the swap textures' references.
#include <gtest/gtest.h>

#include <array>

#include "../startup/startup_fixture.h"
#include "FrameBuffers/DX11FrameBuffer.h"
#include "Renderer/DX11HMD.h"
#include "Textures/DX11RenderTarget.h"
#include "Textures/DX11TextureManager.h"

namespace hmd_test {
namespace {

using RenderAPI::DX11FrameBuffer;
using RenderAPI::DX11HMD;
using RenderAPI::DX11RenderTarget;
using RenderAPI::IFrameBuffer;
using RenderAPI::IHMDRenderAPI;
using startup_test::StartupTest;

constexpr int kSwapTextures = 3;

class HmdTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        RenderAPI::hmdTargetCounter = 0;
        ASSERT_TRUE(initWith("dx11renderer = { HMDsupport = true }"));
        hmd = renderer->getHMD();
        ASSERT_NE(nullptr, dynamic_cast<DX11HMD*>(hmd));
        for (auto& t : colour) t = makeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
        for (auto& t : depth) t = makeTexture(DXGI_FORMAT_D32_FLOAT, D3D11_BIND_DEPTH_STENCIL);
    }
    void TearDown() override {
        for (auto* t : colour) t->Release();
        for (auto* t : depth) t->Release();
        StartupTest::TearDown();
    }

    ID3D11Texture2D* makeTexture(DXGI_FORMAT format, UINT bind) {
        D3D11_TEXTURE2D_DESC d{};
        d.Width = 64;
        d.Height = 32;
        d.MipLevels = d.ArraySize = 1;
        d.Format = format;
        d.SampleDesc.Count = 1;
        d.Usage = D3D11_USAGE_DEFAULT;
        d.BindFlags = bind;
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(S_OK, renderer->device->CreateTexture2D(&d, nullptr, &texture));
        return texture;
    }

    // Runs createFrameBuffers over the swap textures; entries start as a marker, not null.
    std::array<IFrameBuffer*, kSwapTextures> create(bool withDepth) {
        std::array<IFrameBuffer*, kSwapTextures> made;
        made.fill(marker());
        IFrameBuffer** out = made.data();
        hmd->createFrameBuffers(64, 32, kSwapTextures, colour.data(), withDepth ? depth.data() : nullptr, out);
        return made;
    }
    static IFrameBuffer* marker() { return reinterpret_cast<IFrameBuffer*>(std::uintptr_t(0x10)); }
    static DX11RenderTarget* target(const RenderAPI::TexturePtr& t) { return static_cast<DX11RenderTarget*>(t.get()); }

    IHMDRenderAPI* hmd = nullptr;
    std::array<ID3D11Texture2D*, kSwapTextures> colour{};
    std::array<ID3D11Texture2D*, kSwapTextures> depth{};
};

TEST_F(HmdTest, CallWithDevicePassesTheDeviceAndTheResult) {
    static ID3D11Device* seen = nullptr;
    auto fn = [](void* a, ID3D11Device* device, void* b, void* c) -> std::int32_t {
        seen = device;
        return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(a) + reinterpret_cast<std::uintptr_t>(b) +
                                         reinterpret_cast<std::uintptr_t>(c));
    };
    EXPECT_EQ(7, hmd->callWithDevice(fn, reinterpret_cast<void*>(1), reinterpret_cast<void*>(2),
                                     reinterpret_cast<void*>(4)));
    EXPECT_EQ(renderer->device, seen);
    EXPECT_EQ(-1, hmd->callWithDevice(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(1u, logs(8, "no function to call"));
}

// Two calls of three name OculusRT0-2 and then OculusRT3-5 (depth alike); every target is found
// by name, has the swap texture's views and the whole viewport, and goes with its frame buffer.
TEST_F(HmdTest, NamingAcrossTwoCallsAndWhatEachFrameBufferHolds) {
    auto first = create(true);
    auto second = create(true);
    EXPECT_EQ(6, RenderAPI::hmdTargetCounter);
    for (int call = 0; call < 2; ++call) {
        for (int i = 0; i < kSwapTextures; ++i) {
            const int n = call * kSwapTextures + i;
            SCOPED_TRACE(n);
            auto* fb = static_cast<DX11FrameBuffer*>((call ? second : first)[static_cast<std::size_t>(i)]);
            ASSERT_NE(nullptr, fb);
            ASSERT_EQ(1u, fb->colorBuffers.size());
            DX11RenderTarget* rt = target(fb->colorBuffers[0]);
            EXPECT_EQ("OculusRT" + std::to_string(n), rt->desc.name);
            EXPECT_EQ(rt, renderer->getRenderTarget(("OculusRT" + std::to_string(n)).c_str()).get());
            EXPECT_EQ(colour[static_cast<std::size_t>(i)], rt->resource);
            ASSERT_NE(nullptr, rt->rtv);
            ASSERT_NE(nullptr, rt->srv);
            D3D11_RENDER_TARGET_VIEW_DESC rtv{};
            rt->rtv->GetDesc(&rtv);
            EXPECT_EQ(DXGI_FORMAT_R8G8B8A8_UNORM, rtv.Format);
            EXPECT_EQ(D3D11_RTV_DIMENSION_TEXTURE2D, rtv.ViewDimension);
            EXPECT_EQ(21, static_cast<int>(rt->desc.format));
            EXPECT_EQ(RenderAPI::TEXTURE_FLAG_COLOR_TARGET, rt->desc.flags);
            DX11RenderTarget* ds = target(fb->depthStencilBuffer);
            ASSERT_NE(nullptr, ds);
            EXPECT_EQ("OculusDepth" + std::to_string(n), ds->desc.name);
            EXPECT_EQ(ds, renderer->getRenderTarget(("OculusDepth" + std::to_string(n)).c_str()).get());
            ASSERT_NE(nullptr, ds->dsv);
            D3D11_DEPTH_STENCIL_VIEW_DESC dsv{};
            ds->dsv->GetDesc(&dsv);
            EXPECT_EQ(DXGI_FORMAT_D32_FLOAT, dsv.Format);
            ASSERT_EQ(1u, fb->viewports.size());
            EXPECT_EQ(64.0f, fb->viewports[0].Width);
            EXPECT_EQ(32.0f, fb->viewports[0].Height);
            EXPECT_EQ(1.0f, fb->viewports[0].MaxDepth);
            EXPECT_EQ(0u, fb->msaa);
        }
    }
    for (auto* fb : first) fb->release();
    for (auto* fb : second) fb->release();
    EXPECT_FALSE(renderer->getRenderTarget("OculusRT0")) << "released with its frame buffer";
    EXPECT_FALSE(renderer->getRenderTarget("OculusDepth5"));
}

TEST_F(HmdTest, WithoutDepthTexturesTheFrameBuffersHaveNoDepthTarget) {
    auto made = create(false);
    for (auto* fb : made) {
        ASSERT_NE(nullptr, fb);
        EXPECT_FALSE(static_cast<DX11FrameBuffer*>(fb)->depthStencilBuffer);
        fb->release();
    }
    EXPECT_FALSE(renderer->getRenderTarget("OculusDepth0"));
}

// A view that cannot be made costs only its texture: its entry is null, the message names it,
// its targets are gone, and the counter still moves on by one per texture.
TEST_F(HmdTest, AFailedViewCostsOnlyThatTexture) {
    struct Case {
        const char* name;
        d3d11::test::CallKind call;
        const char* message;
    } cases[] = {
        {"render-target view", d3d11::test::CallKind::CreateRenderTargetView,
         "failed to create Oculus render target view 1 for swap textures set"},
        {"shader-resource view", d3d11::test::CallKind::CreateShaderResourceView,
         "failed to create Oculus shader resource view 1 for swap textures set"},
        {"depth-stencil view", d3d11::test::CallKind::CreateDepthStencilView,
         "failed to create Oculus depth-stencil view 1 for swap textures set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int base = RenderAPI::hmdTargetCounter;
        d3d11::test::failCall(c.call, 2, E_OUTOFMEMORY);
        auto made = create(true);
        d3d11::test::clearScriptedFailures();
        EXPECT_EQ(base + 3, RenderAPI::hmdTargetCounter);
        EXPECT_NE(nullptr, made[0]);
        EXPECT_EQ(nullptr, made[1]) << "the failed entry is null";
        EXPECT_NE(nullptr, made[2]);
        EXPECT_EQ(1u, logs(8, c.message));
        EXPECT_FALSE(renderer->getRenderTarget(("OculusRT" + std::to_string(base + 1)).c_str()));
        EXPECT_FALSE(renderer->getRenderTarget(("OculusDepth" + std::to_string(base + 1)).c_str()));
        EXPECT_TRUE(renderer->getRenderTarget(("OculusRT" + std::to_string(base + 2)).c_str()));
        for (auto* fb : made) {
            if (fb) fb->release();
        }
        ko::test::clearCapturedLogs();
    }
}

// The names hold every counter value, so targets past 9999 stay apart in the registry.
TEST_F(HmdTest, NamesStayDistinctPastFourDigits) {
    RenderAPI::hmdTargetCounter = 99998;
    auto made = create(true);
    for (const char* name : {"OculusRT99998", "OculusRT99999", "OculusRT100000", "OculusDepth99998",
                             "OculusDepth99999", "OculusDepth100000"}) {
        EXPECT_TRUE(renderer->getRenderTarget(name)) << name;
    }
    for (auto* fb : made) fb->release();
}

// A count below 1 or a missing array makes nothing and touches nothing.
TEST_F(HmdTest, NothingToDo) {
    std::array<IFrameBuffer*, kSwapTextures> made;
    made.fill(marker());
    IFrameBuffer** out = made.data();
    hmd->createFrameBuffers(64, 32, 0, colour.data(), depth.data(), out);
    hmd->createFrameBuffers(64, 32, -2, colour.data(), depth.data(), out);
    hmd->createFrameBuffers(64, 32, 3, nullptr, depth.data(), out);
    IFrameBuffer** none = nullptr;
    hmd->createFrameBuffers(64, 32, 3, colour.data(), depth.data(), none);
    EXPECT_EQ(0, RenderAPI::hmdTargetCounter);
    for (auto* fb : made) EXPECT_EQ(marker(), fb);
    EXPECT_EQ(2u, logs(8, "DX11HMD::createFrameBuffers()"));
}

// The head-set runtime keeps its own references: after the frame buffers are made and
// released, each swap texture has the count it had before.
TEST_F(HmdTest, SwapTextureReferencesAreUnchangedAfterCreateAndRelease) {
    std::array<ULONG, kSwapTextures> colourBefore{};
    std::array<ULONG, kSwapTextures> depthBefore{};
    for (int i = 0; i < kSwapTextures; ++i) {
        colourBefore[i] = d3d11::test::refCount(colour[i]);
        depthBefore[i] = d3d11::test::refCount(depth[i]);
    }
    d3d11::test::failCall(d3d11::test::CallKind::CreateShaderResourceView, 3, E_OUTOFMEMORY);
    auto made = create(true);
    d3d11::test::clearScriptedFailures();
    EXPECT_EQ(nullptr, made[2]);
    EXPECT_GT(d3d11::test::refCount(colour[0]), colourBefore[0]) << "the target holds a reference while it lives";
    for (auto* fb : made) {
        if (fb) fb->release();
    }
    for (int i = 0; i < kSwapTextures; ++i) {
        EXPECT_EQ(colourBefore[i], d3d11::test::refCount(colour[i])) << i;
        EXPECT_EQ(depthBefore[i], d3d11::test::refCount(depth[i])) << i;
    }
}

// Without "HMDsupport" there is no hook.
TEST_F(StartupTest, NoHookUnlessAskedFor) {
    ASSERT_TRUE(initWith(""));
    EXPECT_EQ(nullptr, renderer->getHMD());
}

}  // namespace
}  // namespace hmd_test
