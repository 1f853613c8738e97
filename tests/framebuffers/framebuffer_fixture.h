// A started renderer (64 x 32 screen with a depth target) over the software device, with helpers
// that make render targets and frame buffers through it, read texture bytes back and filter the
// immediate context's call log. Every frame buffer and texture a test makes is released before
// the renderer ends, which then checks that no device object is left.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../startup/startup_fixture.h"
#include "FrameBuffers/DX11FrameBuffer.h"
#include "Textures/DX11RenderTarget.h"
#include "Textures/DX11TextureManager.h"

namespace framebuffer_test {

using d3d11::test::CallKind;
using d3d11::test::CallRecord;

constexpr int kScreenWidth = 64;
constexpr int kScreenHeight = 32;

// One logged call reduced to what the tests compare: its kind and the interfaces it was given.
struct Call {
    CallKind kind;
    std::vector<const void*> objects;
    bool operator==(const Call& other) const { return kind == other.kind && objects == other.objects; }
};

inline std::ostream& operator<<(std::ostream& out, const Call& call) {
    out << d3d11::test::callKindName(call.kind) << "(";
    for (const void* object : call.objects) out << object << " ";
    return out << ")";
}

class FrameBufferTest : public startup_test::StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        startup_test::InitArgs args;
        args.width = kScreenWidth;
        args.height = kScreenHeight;
        ASSERT_TRUE(initWith(initConfig(), args));
        context = renderer->context;
        d3d11::test::clearCallLog(context);
    }

    void TearDown() override {
        for (RenderAPI::IFrameBuffer* frameBuffer : frameBuffers) {
            if (frameBuffer) frameBuffer->release();
        }
        frameBuffers.clear();
        StartupTest::TearDown();
    }

    virtual const char* initConfig() const { return "avi = true"; }

    // A render target of the texture manager.
    RenderAPI::TexturePtr makeTarget(const char* name, std::uint32_t flags, render::FMT_ENUM format = render::FMT_R8G8B8A8,
                                     std::uint32_t type = RenderAPI::TEXTURE_TYPE_2D, std::uint32_t depth = 1,
                                     std::uint32_t width = 16, std::uint32_t height = 8, std::uint32_t mips = 1,
                                     render::MSAA_ENUM msaa = render::MSAA_NONE, std::uint32_t usage = 1) {
        const RenderAPI::TextureDesc desc(name, width, height, depth, mips, format, usage, type, flags, msaa);
        RenderAPI::TexturePtr made = renderer->getTextureManager().createTexture(desc, "test");
        if (!made) {
            std::string messages;
            for (const auto& entry : ko::test::capturedLogs()) messages += "\n  " + std::string(entry.text);
            ADD_FAILURE() << "no target '" << name << "'; the log:" << messages;
        }
        return made;
    }

    // A frame buffer over the given targets, released when the test ends.
    RenderAPI::DX11FrameBuffer* frameBufferOf(const ko::vector<RenderAPI::TexturePtr>& colours,
                                              RenderAPI::TexturePtr depth = RenderAPI::TexturePtr()) {
        RenderAPI::IFrameBuffer* made = renderer->createFrameBuffer(colours, depth);
        EXPECT_NE(made, nullptr);
        frameBuffers.push_back(made);
        return static_cast<RenderAPI::DX11FrameBuffer*>(made);
    }

    static RenderAPI::DX11RenderTarget* rt(const RenderAPI::TexturePtr& texture) {
        return static_cast<RenderAPI::DX11RenderTarget*>(texture.get());
    }

    RenderAPI::DX11FrameBuffer* screen() const { return renderer->screenFrameBuffer; }

    // The calls of the given kinds since the log was last cleared, in order.
    std::vector<Call> calls(std::initializer_list<CallKind> kinds) const {
        std::vector<Call> out;
        for (const CallRecord& record : d3d11::test::callLog(context)) {
            for (CallKind kind : kinds) {
                if (record.kind == kind) out.push_back(Call{record.kind, record.objects});
            }
        }
        return out;
    }
    std::vector<Call> bindingCalls() const {
        return calls({CallKind::OMSetRenderTargets, CallKind::RSSetViewports, CallKind::RSSetScissorRects,
                      CallKind::ResolveSubresource, CallKind::GenerateMips});
    }
    std::size_t callsOf(CallKind kind) const { return d3d11::test::callCount(context, kind); }

    // OMSetRenderTargets with these colour views and this depth view.
    static Call bind(std::vector<const void*> colours, const void* depth) {
        colours.push_back(depth);
        return Call{CallKind::OMSetRenderTargets, colours};
    }
    static Call viewport() { return Call{CallKind::RSSetViewports, {}}; }

    // The bound viewport.
    D3D11_VIEWPORT boundViewport() const {
        const auto pipeline = d3d11::test::currentPipeline(context);
        return pipeline.viewportCount ? pipeline.viewports[0] : D3D11_VIEWPORT{};
    }

    // The bytes of one subresource of a texture, read through a staging copy of it.
    std::vector<std::uint8_t> readBack(ID3D11Resource* resource, UINT subresource = 0) {
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(S_OK, resource->QueryInterface(IID_PPV_ARGS(&texture)));
        D3D11_TEXTURE2D_DESC d{};
        texture->GetDesc(&d);
        texture->Release();
        d.Usage = D3D11_USAGE_STAGING;
        d.BindFlags = 0;
        d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        d.MiscFlags = 0;
        ID3D11Texture2D* staging = nullptr;
        EXPECT_EQ(S_OK, renderer->device->CreateTexture2D(&d, nullptr, &staging));
        context->CopyResource(staging, resource);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(S_OK, context->Map(staging, subresource, D3D11_MAP_READ, 0, &mapped));
        const UINT mip = subresource % d.MipLevels;
        const UINT rows = std::max<UINT>(1, d.Height >> mip);
        std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(mapped.pData),
                                        static_cast<const std::uint8_t*>(mapped.pData) + mapped.RowPitch * rows);
        rowPitch = mapped.RowPitch;
        context->Unmap(staging, subresource);
        staging->Release();
        return bytes;
    }

    ID3D11DeviceContext* context = nullptr;
    std::vector<RenderAPI::IFrameBuffer*> frameBuffers;
    UINT rowPitch = 0;  // of the last readBack
};

}  // namespace framebuffer_test
