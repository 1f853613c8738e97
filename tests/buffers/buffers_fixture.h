// Shared pieces of the buffer tests: a renderer started on the software device for a window of
// the Windows subset (its buffer manager made by init), log capture, the statistics, and
// reading a Direct3D buffer's bytes and description back.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <d3d11.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include <d3d11/test_control.h>
#include <win32/test_control.h>

#include "Buffers/DX11BufferManager.h"
#include "Buffers/DX11Buffers.h"
#include "DX11Renderer.h"
#include "ko/lua_config.h"
#include "ko/test_control.h"

namespace buffers_test {

using Bytes = std::vector<std::uint8_t>;

// `count` bytes counting up from `first` (wrapping), so that misplaced bytes show.
inline Bytes pattern(std::size_t count, std::uint8_t first = 1) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

class BuffersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ko::test::setLogCapture(true, false);
        ko::test::clearCapturedLogs();
        d3d11::test::resetAll();
        d3d11::test::setCallLogEnabled(true);
        win32::test::setSleepScale(0);  // the timestamp warm-up
        window = win32::test::createWindow(640, 480);
        ASSERT_NE(window, nullptr);
        RenderAPI::IRenderAPI* made = createRenderer();
        ASSERT_NE(made, nullptr);
        renderer = static_cast<RenderAPI::DX11Renderer*>(made);
        RenderAPI::pRenderApi = renderer;
        Lua::Config config;
        ASSERT_TRUE(config.loadString(""));
        ASSERT_TRUE(renderer->init(config, reinterpret_cast<std::uintptr_t>(window), 640, 480, false, 0, 1,
                                   static_cast<render::FMT_ENUM>(75), render::MSAA_NONE, nullptr));
        manager = renderer->bufferManager;
        ASSERT_NE(manager, nullptr);
        device = renderer->device;
        context = renderer->context;
        ko::test::clearCapturedLogs();
        d3d11::test::clearCallLog(context);
    }

    void TearDown() override {
        endRenderer();
        EXPECT_TRUE(d3d11::test::liveObjects().empty()) << d3d11::test::liveObjectReport();
        win32::test::destroyWindow(window);
        win32::test::setSleepScale(1);
        d3d11::test::resetAll();
        ko::test::setLogCapture(false);
    }

    void endRenderer() {
        if (!renderer) return;
        RenderAPI::pRenderApi = nullptr;
        renderer->shutdown();
        renderer = nullptr;
        manager = nullptr;
    }

    std::int64_t stat(int counter) const { return renderer->statistics.getValue(counter); }
    static std::size_t failures(std::string_view contains = {}) { return ko::test::countCapturedLogs(8, contains); }
    static std::size_t traces(std::string_view contains) { return ko::test::countCapturedLogs(64, contains); }
    std::size_t calls(d3d11::test::CallKind kind) const { return d3d11::test::callCount(context, kind); }
    std::size_t liveOnDevice() const { return d3d11::test::liveObjects(device).size(); }

    static D3D11_BUFFER_DESC descOf(ID3D11Buffer* buffer) {
        D3D11_BUFFER_DESC desc{};
        if (buffer) buffer->GetDesc(&desc);
        return desc;
    }
    static D3D11_SHADER_RESOURCE_VIEW_DESC descOf(ID3D11ShaderResourceView* view) {
        D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
        if (view) view->GetDesc(&desc);
        return desc;
    }
    static D3D11_UNORDERED_ACCESS_VIEW_DESC descOf(ID3D11UnorderedAccessView* view) {
        D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
        if (view) view->GetDesc(&desc);
        return desc;
    }

    // The buffer's bytes, through a staging copy (the call log is cleared afterwards so that
    // the read-back does not show among the calls a test counts).
    Bytes gpuBytes(ID3D11Buffer* buffer) {
        Bytes out;
        if (!buffer) return out;
        D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = descOf(buffer).ByteWidth;
        desc.Usage = D3D11_USAGE_STAGING;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ID3D11Buffer* staging = nullptr;
        EXPECT_EQ(device->CreateBuffer(&desc, nullptr, &staging), S_OK);
        if (!staging) return out;
        context->CopyResource(staging, buffer);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        if (SUCCEEDED(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
            const auto* p = static_cast<const std::uint8_t*>(mapped.pData);
            out.assign(p, p + desc.ByteWidth);
            context->Unmap(staging, 0);
        }
        staging->Release();
        d3d11::test::clearCallLog(context);
        return out;
    }

    template <class T>
    static T* as(const auto& handle) {
        return static_cast<T*>(handle.get());
    }

    HWND window = nullptr;
    RenderAPI::DX11Renderer* renderer = nullptr;
    RenderAPI::DX11BufferManager* manager = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
};

}  // namespace buffers_test
