// Shared pieces of the effects tests: a software device with log capture, effect source compiled
// with the fx_5_0 target, and effects created from the binary.
#pragma once

#include <gtest/gtest.h>

#include <d3d11.h>
#include <d3dcompiler.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <d3d11/test_control.h>

#include "Buffers/DX11BufferManager.h"
#include "Effects/EffectInterfaces.h"
#include "Renderer/DX11Renderer.h"
#include "Slots/DX11SlotBinder.h"
#include "ko/test_control.h"

namespace effect_test {

// The effect binary of an fx_5_0 source; the test fails when it does not compile.
inline std::vector<unsigned char> compileEffect(const std::string& source) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr = D3DCompile(source.data(), source.size(), "test.fx", nullptr, nullptr, nullptr, "fx_5_0", 0, 0,
                                  &code, &errors);
    std::vector<unsigned char> bytes;
    if (FAILED(hr)) {
        ADD_FAILURE() << "the effect does not compile: "
                      << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "(no errors)");
    } else {
        const auto* p = static_cast<const unsigned char*>(code->GetBufferPointer());
        bytes.assign(p, p + code->GetBufferSize());
    }
    if (code) code->Release();
    if (errors) errors->Release();
    return bytes;
}

// Effects load and bind inside a renderer: loading reads the slot binder's pools, binding takes
// the buffer manager's shared constant buffers. The fixture's renderer holds only those two
// managers, on the test's device (its pools empty until a test sets them up).
class EffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ko::test::setLogCapture(true, false);
        ko::test::clearCapturedLogs();
        d3d11::test::resetAll();
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                    &device, nullptr, &context),
                  S_OK);
        renderer = static_cast<RenderAPI::DX11Renderer*>(createRenderer());
        ASSERT_NE(renderer, nullptr);
        renderer->device = device;
        renderer->context = context;
        renderer->bufferManager = new RenderAPI::DX11BufferManager(renderer);
        renderer->slotBinder = new RenderAPI::DX11SlotBinder(device, context);
        RenderAPI::pRenderApi = renderer;
    }
    void TearDown() override {
        for (ID3DX11Effect* e : effects) e->Release();
        endRenderer();
        if (context) context->Release();
        if (device) {
            EXPECT_EQ(device->Release(), 0u) << "an effect kept a reference to the device";
        }
        EXPECT_TRUE(d3d11::test::liveObjects().empty()) << d3d11::test::liveObjectReport();
        d3d11::test::resetAll();
        D3DX11Effects::HeapFaults() = {};
        ko::test::setLogCapture(false);
    }

    // The renderer goes (with its shared constant buffers) before the device is checked; the
    // device and context stay the test's.
    void endRenderer() {
        if (renderer == nullptr) return;
        RenderAPI::pRenderApi = nullptr;
        delete renderer->bufferManager;
        renderer->bufferManager = nullptr;
        delete renderer->slotBinder;
        renderer->slotBinder = nullptr;
        renderer->device = nullptr;
        renderer->context = nullptr;
        renderer->shutdown();
        renderer = nullptr;
    }
    // The renderer's shared constant buffer of `size` bytes (made on first request).
    ID3D11Buffer* sharedBuffer(UINT size) { return renderer->bufferManager->getDummyConstantBuffer(size); }
    // Sets the slot binder's pools as the host's setupSlotBinder does.
    void setPools(int common, int constantBuffers, int samplers) {
        renderer->slotBinder->setup(common, constantBuffers, samplers);
    }

    // Creates an effect from a binary; released at the end of the test.
    HRESULT create(const std::vector<unsigned char>& binary, ID3DX11Effect** out) {
        *out = nullptr;
        const HRESULT hr = D3DX11CreateEffectFromMemory(binary.data(), binary.size(), 0, device, out, "test.fx");
        if (*out) effects.push_back(*out);
        return hr;
    }
    // Compiles and creates; the test fails when either fails.
    ID3DX11Effect* load(const std::string& source) {
        ID3DX11Effect* effect = nullptr;
        const std::vector<unsigned char> binary = compileEffect(source);
        EXPECT_EQ(create(binary, &effect), S_OK);
        return effect;
    }
    static D3DX11Effects::CEffect* data(ID3DX11Effect* e) { return static_cast<D3DX11Effects::CEffect*>(e); }
    static std::size_t failures(std::string_view contains) { return ko::test::countCapturedLogs(8, contains); }

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    RenderAPI::DX11Renderer* renderer = nullptr;
    std::vector<ID3DX11Effect*> effects;
};

}  // namespace effect_test
