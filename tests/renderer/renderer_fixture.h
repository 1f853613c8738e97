// Shared pieces of the renderer tests: a renderer made through the entry point, log capture,
// and buffer and state objects as the buffer manager and the state cache would fill them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "Buffers/DX11Buffers.h"
#include "Buffers/DX11States.h"
#include "Renderer/DX11Renderer.h"
#include "ko/test_control.h"

namespace renderer_test {

// A renderer from createRenderer, stored in the host's global as the host does; shut down after
// the test unless the test ended it itself.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        ko::test::setLogCapture(true, false);
        ko::test::clearCapturedLogs();
        RenderAPI::IRenderAPI* made = createRenderer();
        ASSERT_NE(made, nullptr);
        renderer = static_cast<RenderAPI::DX11Renderer*>(made);
        RenderAPI::pRenderApi = renderer;
    }
    void TearDown() override {
        endRenderer();
        ko::test::setLogCapture(false);
    }
    void endRenderer() {
        if (!renderer) return;
        RenderAPI::pRenderApi = nullptr;
        renderer->shutdown();
        renderer = nullptr;
    }
    static std::size_t failures(std::string_view contains) { return ko::test::countCapturedLogs(8, contains); }
    static std::size_t messages() { return ko::test::capturedLogs().size(); }

    RenderAPI::DX11Renderer* renderer = nullptr;
};

// Buffer objects as the buffer manager fills them, made by a test instead (no manager, no
// renderer); each owns and releases its Direct3D buffer.
class TestTypedBuffer final : public RenderAPI::DX11Buffer {
public:
    TestTypedBuffer() : DX11Buffer("renderer_tests") {}
};

class TestStructuredBuffer final : public RenderAPI::DX11StructuredBuffer {
public:
    TestStructuredBuffer() : DX11StructuredBuffer("renderer_tests") {}
};

class TestConstantBuffer final : public RenderAPI::DX11ConstantBuffer {
public:
    TestConstantBuffer() : DX11ConstantBuffer("renderer_tests") {}
};

}  // namespace renderer_test
