// The renderer's copies, state setters and adapter description on the software device. The
// renderer is given a device and context as init gives them; shutdown releases both. The
// context's call log shows what reached Direct3D; read-backs show what the device did with it.

#include <gtest/gtest.h>

#include <windows.h>

#include <d3d11.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include <d3d11/test_control.h>

#include "renderer_fixture.h"

namespace {

using renderer_test::RendererTest;
using renderer_test::TestConstantBuffer;
using renderer_test::TestStructuredBuffer;
using renderer_test::TestTypedBuffer;

constexpr UINT kBufferBytes = 256;

std::vector<std::uint8_t> pattern(std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(kBufferBytes);
    for (UINT i = 0; i < kBufferBytes; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i);
    return bytes;
}

class RendererOnDevice : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        if (HasFatalFailure()) return;
        d3d11::test::resetAll();
        d3dModule = LoadLibraryA("d3d11.dll");
        ASSERT_NE(d3dModule, nullptr);
        createDevice();
    }
    void TearDown() override {
        RendererTest::TearDown();  // shutdown releases the device and the context
        d3d11::test::resetAll();
        if (d3dModule) FreeLibrary(d3dModule);
    }

    // Gives the renderer a new device and context, as init does, releasing any it had.
    void createDevice() {
        if (renderer->context) renderer->context->Release();
        if (renderer->device) renderer->device->Release();
        renderer->context = nullptr;
        renderer->device = nullptr;
        auto create = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(
            reinterpret_cast<void (*)()>(GetProcAddress(d3dModule, "D3D11CreateDevice")));
        ASSERT_NE(create, nullptr) << "the software device has no D3D11CreateDevice";
        D3D_FEATURE_LEVEL level{};
        const HRESULT hr = create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                  &renderer->device, &level, &renderer->context);
        ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
        ASSERT_NE(renderer->device, nullptr);
        renderer->featureLevel = level;
    }

    ID3D11Buffer* makeBuffer(const std::vector<std::uint8_t>& contents, UINT bindFlags, UINT miscFlags = 0,
                             UINT structureStride = 0) {
        D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = static_cast<UINT>(contents.size());
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = bindFlags;
        desc.MiscFlags = miscFlags;
        desc.StructureByteStride = structureStride;
        D3D11_SUBRESOURCE_DATA data{};
        data.pSysMem = contents.data();
        ID3D11Buffer* buffer = nullptr;
        EXPECT_TRUE(SUCCEEDED(renderer->device->CreateBuffer(&desc, &data, &buffer)));
        return buffer;
    }

    // The buffer's bytes, read through a staging copy.
    std::vector<std::uint8_t> readBack(ID3D11Buffer* buffer) {
        D3D11_BUFFER_DESC desc{};
        buffer->GetDesc(&desc);
        D3D11_BUFFER_DESC stagingDesc{};
        stagingDesc.ByteWidth = desc.ByteWidth;
        stagingDesc.Usage = D3D11_USAGE_STAGING;
        stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ID3D11Buffer* staging = nullptr;
        if (FAILED(renderer->device->CreateBuffer(&stagingDesc, nullptr, &staging)) || !staging) {
            ADD_FAILURE() << "no staging buffer";
            return {};
        }
        renderer->context->CopyResource(staging, buffer);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        std::vector<std::uint8_t> bytes;
        if (SUCCEEDED(renderer->context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped)) && mapped.pData) {
            const auto* begin = static_cast<const std::uint8_t*>(mapped.pData);
            bytes.assign(begin, begin + desc.ByteWidth);
            renderer->context->Unmap(staging, 0);
        } else {
            ADD_FAILURE() << "staging buffer does not map";
        }
        staging->Release();
        return bytes;
    }

    void makeTyped(TestTypedBuffer& object, std::uint8_t seed, std::uint32_t elementSize) {
        object.buffer = makeBuffer(pattern(seed), D3D11_BIND_SHADER_RESOURCE);
        object.elementSize = elementSize;
        object.count = kBufferBytes / elementSize;
        object.byteSize = kBufferBytes;
    }

    HMODULE d3dModule = nullptr;
};

class RendererOnContext : public RendererOnDevice {
protected:
    void SetUp() override {
        RendererOnDevice::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(renderer->context, nullptr) << "the software device made no immediate context";
    }
};

std::vector<d3d11::test::CallRecord> callsOf(ID3D11DeviceContext* context, d3d11::test::CallKind kind) {
    std::vector<d3d11::test::CallRecord> found;
    for (const d3d11::test::CallRecord& record : d3d11::test::callLog(context)) {
        if (record.kind == kind) found.push_back(record);
    }
    return found;
}

// Elements 2 and 5, count 3, stride 16: source bytes 32..79 land at destination byte 80. The
// destination offset is measured in the source's element size.
TEST_F(RendererOnContext, ElementRangeCopyMovesExactlyTheSourceStrideRange) {
    struct Case {
        std::uint32_t srcElementSize, dstElementSize;
        int srcElement, dstElement, count;
        UINT srcByte, dstByte, bytes;
    } cases[] = {
        {16, 16, 2, 5, 3, 32, 80, 48},
        {16, 4, 2, 5, 3, 32, 80, 48},  // the destination's own element size plays no part
        {4, 16, 2, 5, 3, 8, 20, 12},
        {16, 16, 13, 13, 3, 208, 208, 48},  // up to the last byte of both buffers
        {16, 16, 0, 15, 1, 0, 240, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "stride " << c.srcElementSize << " elements " << c.srcElement << ", "
                                          << c.dstElement << " count " << c.count);
        TestTypedBuffer src, dst;
        makeTyped(src, 0, c.srcElementSize);
        makeTyped(dst, 0x80, c.dstElementSize);
        ASSERT_NE(src.buffer, nullptr);
        ASSERT_NE(dst.buffer, nullptr);

        d3d11::test::clearCallLog(renderer->context);
        renderer->copyBuffer(&src, &dst, c.srcElement, c.dstElement, c.count);

        const auto log = d3d11::test::callLog(renderer->context);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].kind, d3d11::test::CallKind::CopySubresourceRegion);
        EXPECT_EQ(log[0].objects, (std::vector<const void*>{dst.buffer, src.buffer}));
        // Subresource 0 at x = dstByte, y 0, z 0; from subresource 0, box [srcByte, srcByte + bytes) x [0,1) x [0,1).
        EXPECT_EQ(log[0].values, (std::vector<std::uint64_t>{0, c.dstByte, 0, 0, 0, 1, c.srcByte, 0, 0,
                                                             c.srcByte + c.bytes, 1, 1}));

        std::vector<std::uint8_t> expected = pattern(0x80);
        const std::vector<std::uint8_t> source = pattern(0);
        std::memcpy(expected.data() + c.dstByte, source.data() + c.srcByte, c.bytes);
        EXPECT_EQ(readBack(dst.buffer), expected);
        EXPECT_EQ(readBack(src.buffer), source) << "the source is not written";
        EXPECT_EQ(messages(), 0u);
    }
}

TEST_F(RendererOnContext, ElementRangeCopyRefusesRangesOutsideEitherBuffer) {
    struct Case {
        const char* what;
        int srcElement, dstElement, count;
        std::uint32_t elementSize;
        bool sameBuffer;
    } cases[] = {
        {"negative source element", -1, 0, 1, 16, false},
        {"negative destination element", 0, -1, 1, 16, false},
        {"negative count", 0, 0, -1, 16, false},
        {"past the source's end", 15, 0, 2, 16, false},
        {"past the destination's end", 0, 15, 2, 16, false},
        {"source element that wraps 32 bits", INT_MAX, 0, 1, 16, false},
        {"destination element that wraps 32 bits", 0, INT_MAX, 1, 16, false},
        {"count that wraps 32 bits", 0, 0, INT_MAX, 16, false},
        {"no element size", 0, 0, 1, 0, false},
        {"overlapping ranges in one buffer", 0, 1, 2, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ko::test::clearCapturedLogs();
        TestTypedBuffer src, dst;
        makeTyped(src, 0, 16);
        src.elementSize = c.elementSize;
        makeTyped(dst, 0x80, 16);
        TestTypedBuffer& target = c.sameBuffer ? src : dst;

        d3d11::test::clearCallLog(renderer->context);
        renderer->copyBuffer(&src, &target, c.srcElement, c.dstElement, c.count);

        EXPECT_TRUE(d3d11::test::callLog(renderer->context).empty()) << "nothing reaches the context";
        EXPECT_EQ(failures("copyBuffer"), 1u);
        EXPECT_EQ(readBack(target.buffer), c.sameBuffer ? pattern(0) : pattern(0x80));
    }
}

TEST_F(RendererOnContext, ElementRangeCopyOfNothingDoesNothing) {
    TestTypedBuffer src, dst;
    makeTyped(src, 0, 16);
    makeTyped(dst, 0x80, 16);
    d3d11::test::clearCallLog(renderer->context);
    renderer->copyBuffer(&src, &dst, 3, 4, 0);
    EXPECT_TRUE(d3d11::test::callLog(renderer->context).empty());
    EXPECT_EQ(readBack(dst.buffer), pattern(0x80));
    EXPECT_EQ(messages(), 0u);
}

// CopyResource takes the destination first: the destination ends with the source's bytes and
// the source keeps its own.
TEST_F(RendererOnContext, WholeCopiesWriteTheDestination) {
    {
        TestTypedBuffer src, dst;
        makeTyped(src, 1, 16);
        makeTyped(dst, 0x90, 16);
        d3d11::test::clearCallLog(renderer->context);
        renderer->copyBuffer(&src, &dst);
        const auto copies = callsOf(renderer->context, d3d11::test::CallKind::CopyResource);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].objects, (std::vector<const void*>{dst.buffer, src.buffer}));
        EXPECT_EQ(readBack(dst.buffer), pattern(1));
        EXPECT_EQ(readBack(src.buffer), pattern(1));
    }
    {
        TestStructuredBuffer src, dst;
        src.buffer = makeBuffer(pattern(2), D3D11_BIND_SHADER_RESOURCE, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 16);
        dst.buffer = makeBuffer(pattern(0xA0), D3D11_BIND_SHADER_RESOURCE, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 16);
        ASSERT_NE(src.buffer, nullptr);
        ASSERT_NE(dst.buffer, nullptr);
        d3d11::test::clearCallLog(renderer->context);
        renderer->copyStructuredBuffer(&src, &dst);
        auto copies = callsOf(renderer->context, d3d11::test::CallKind::CopyResource);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].objects, (std::vector<const void*>{dst.buffer, src.buffer}));
        EXPECT_EQ(readBack(dst.buffer), pattern(2));
        EXPECT_EQ(readBack(src.buffer), pattern(2));

        TestConstantBuffer constant;
        constant.size = kBufferBytes;
        constant.buffer = makeBuffer(pattern(0xB0), D3D11_BIND_CONSTANT_BUFFER);
        ASSERT_NE(constant.buffer, nullptr);
        d3d11::test::clearCallLog(renderer->context);
        renderer->copyStructuredToConstantBuffer(&src, &constant);
        copies = callsOf(renderer->context, d3d11::test::CallKind::CopyResource);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].objects, (std::vector<const void*>{constant.buffer, src.buffer}));
        EXPECT_EQ(readBack(constant.buffer), pattern(2));
        EXPECT_EQ(readBack(src.buffer), pattern(2));
    }
    EXPECT_EQ(messages(), 0u);
}

TEST_F(RendererOnContext, StateSettersBindTheStatesDirect3DObjects) {
    D3D11_DEPTH_STENCIL_DESC depthDesc{};
    depthDesc.DepthEnable = TRUE;
    depthDesc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    depthDesc.DepthFunc = D3D11_COMPARISON_LESS;
    depthDesc.StencilReadMask = depthDesc.StencilWriteMask = 0xFF;
    depthDesc.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
    depthDesc.BackFace = depthDesc.FrontFace;
    auto* depth = new RenderAPI::DX11DepthStencilState();
    RenderAPI::DepthStencilStatePtr depthHandle(depth);
    ASSERT_TRUE(SUCCEEDED(renderer->device->CreateDepthStencilState(&depthDesc, &depth->state)));

    D3D11_BLEND_DESC blendDesc{};
    for (D3D11_RENDER_TARGET_BLEND_DESC& target : blendDesc.RenderTarget) {
        target = {FALSE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD,
                  D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
    }
    auto* blend = new RenderAPI::DX11BlendState();
    RenderAPI::BlendStatePtr blendHandle(blend);
    ASSERT_TRUE(SUCCEEDED(renderer->device->CreateBlendState(&blendDesc, &blend->state)));

    renderer->setDepthStencilState(depth, 7);
    const float factor[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    renderer->setBlendState(blend, factor, 0xF0u);

    ID3D11DepthStencilState* boundDepth = nullptr;
    UINT stencilRef = 0;
    renderer->context->OMGetDepthStencilState(&boundDepth, &stencilRef);
    EXPECT_EQ(boundDepth, depth->state);
    EXPECT_EQ(stencilRef, 7u);
    if (boundDepth) boundDepth->Release();

    ID3D11BlendState* boundBlend = nullptr;
    FLOAT boundFactor[4] = {};
    UINT sampleMask = 0;
    renderer->context->OMGetBlendState(&boundBlend, boundFactor, &sampleMask);
    EXPECT_EQ(boundBlend, blend->state);
    EXPECT_EQ(std::memcmp(boundFactor, factor, sizeof(factor)), 0);
    EXPECT_EQ(sampleMask, 0xF0u);
    if (boundBlend) boundBlend->Release();

    // A null state binds the default state.
    renderer->setDepthStencilState(nullptr, 0);
    renderer->setBlendState(nullptr, nullptr, 0xFFFFFFFFu);
    renderer->context->OMGetDepthStencilState(&boundDepth, &stencilRef);
    renderer->context->OMGetBlendState(&boundBlend, boundFactor, &sampleMask);
    EXPECT_EQ(boundDepth, nullptr);
    EXPECT_EQ(boundBlend, nullptr);
    EXPECT_EQ(messages(), 0u);

    renderer->context->ClearState();
    depth->state->Release();
    depth->state = nullptr;
    blend->state->Release();
    blend->state = nullptr;
}

// Slots 43, 72, 78 and 79 make no context call, with a context there to call.
TEST_F(RendererOnContext, NoOpSlotsMakeNoContextCall) {
    RenderAPI::IRenderAPI* api = renderer;
    ko::vector<std::uint32_t> args = {3, 1, 0, 0};
    d3d11::test::clearCallLog(renderer->context);
    api->setupDrawInstanced(render::PRIM_TRIANGLELIST, 0, 3, args);
    api->forceDrawRoutine(1);
    api->beginDebugEvent(L"shadows");
    api->endDebugEvent();
    renderer->setDebugEvents(true);
    EXPECT_TRUE(d3d11::test::callLog(renderer->context).empty());
    EXPECT_EQ(messages(), 0u);
}

// Buffer objects without a Direct3D buffer are refused before the context sees them.
TEST_F(RendererOnContext, CopiesOfBuffersWithoutDirect3DBuffersMakeNoContextCall) {
    TestTypedBuffer made, missing;
    makeTyped(made, 0, 16);
    missing.elementSize = 16;
    TestStructuredBuffer structured;
    TestConstantBuffer constant;
    d3d11::test::clearCallLog(renderer->context);
    renderer->copyBuffer(&made, &missing);
    renderer->copyBuffer(&missing, &made);
    renderer->copyBuffer(&made, &missing, 0, 0, 1);
    renderer->copyStructuredBuffer(&structured, &structured);
    renderer->copyStructuredToConstantBuffer(&structured, &constant);
    EXPECT_TRUE(d3d11::test::callLog(renderer->context).empty());
    EXPECT_EQ(failures("no Direct3D buffer"), 5u);
    EXPECT_EQ(readBack(made.buffer), pattern(0));
}

TEST_F(RendererOnDevice, GetAdapterInfoDescribesTheDevicesAdapter) {
    RenderAPI::AdapterInfo info;
    ASSERT_TRUE(renderer->getAdapterInfo(info));
    EXPECT_EQ(info.description, "Software Direct3D 11 Adapter");
    EXPECT_EQ(info.vendorId, 0x1414u);
    EXPECT_EQ(info.deviceId, 0x008cu);
    EXPECT_EQ(info.videoMemory, std::uint64_t(1) << 30);
}

// Wide text becomes UTF-8, and video memory beyond 32 bits comes through whole.
TEST_F(RendererOnDevice, GetAdapterInfoConvertsTheDescriptionAndKeepsLargeSizes) {
    d3d11::test::AdapterConfig adapter;
    adapter.description = u"Gr\u00e4fik \u03a9 \u2122 \U0001F680";
    adapter.vendorId = 0x10DE;
    adapter.deviceId = 0x2204;
    adapter.dedicatedVideoMemory = SIZE_T(24) << 30;
    d3d11::test::setAdapters({adapter});
    createDevice();
    ASSERT_FALSE(HasFatalFailure());

    RenderAPI::AdapterInfo info;
    ASSERT_TRUE(renderer->getAdapterInfo(info));
    EXPECT_EQ(info.description, "Gr\xc3\xa4" "fik \xce\xa9 \xe2\x84\xa2 \xf0\x9f\x9a\x80");
    EXPECT_EQ(info.vendorId, 0x10DEu);
    EXPECT_EQ(info.deviceId, 0x2204u);
    EXPECT_EQ(info.videoMemory, std::uint64_t(24) << 30);
}

// Any step of the walk to the adapter that fails makes the answer false and leaves info alone.
TEST_F(RendererOnDevice, GetAdapterInfoIsFalseWhenTheAdapterCannotBeReached) {
    d3d11::test::failQueryInterface(__uuidof(IDXGIDevice));
    RenderAPI::AdapterInfo info;
    info.description = "untouched";
    EXPECT_FALSE(renderer->getAdapterInfo(info));
    EXPECT_EQ(info.description, "untouched");
    EXPECT_EQ(info.vendorId, 0u);
}

TEST_F(RendererOnContext, ShutdownReleasesTheDeviceAndTheContext) {
    ID3D11Device* device = renderer->device;
    ID3D11DeviceContext* context = renderer->context;
    device->AddRef();
    context->AddRef();
    endRenderer();
    EXPECT_EQ(context->Release(), 0u);
    EXPECT_EQ(device->Release(), 0u);
}

TEST_F(RendererOnDevice, ShutdownReleasesTheDevice) {
    ID3D11Device* device = renderer->device;
    device->AddRef();
    endRenderer();
    EXPECT_EQ(device->Release(), 0u);
}

}  // namespace
