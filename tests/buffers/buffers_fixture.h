// Shared pieces of the buffer tests: a renderer started on the software device for a window of
// the Windows subset (its buffer manager made by init; the start-up fixture's checks that no
// device object outlives it), log capture, the statistics, and reading a Direct3D buffer's bytes
// and description back.
#pragma once

#include <gtest/gtest.h>

#include <d3d11.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "../startup/startup_fixture.h"
#include "Buffers/DX11BufferManager.h"
#include "Buffers/DX11Buffers.h"

namespace buffers_test {

using Bytes = std::vector<std::uint8_t>;

// `count` bytes counting up from `first` (wrapping), so that misplaced bytes show.
inline Bytes pattern(std::size_t count, std::uint8_t first = 1) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// The start-up fixture's renderer, started with the call log on.
class BuffersTest : public startup_test::StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        if (HasFatalFailure()) return;
        d3d11::test::setCallLogEnabled(true);
        ASSERT_TRUE(initWith(""));
        manager = renderer->bufferManager;
        ASSERT_NE(manager, nullptr);
        device = renderer->device;
        context = renderer->context;
        ko::test::clearCapturedLogs();
        d3d11::test::clearCallLog(context);
    }

    void endRenderer() {
        StartupTest::endRenderer();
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

    RenderAPI::DX11BufferManager* manager = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
};

}  // namespace buffers_test
