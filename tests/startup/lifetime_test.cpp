// shutdown, a second renderer in the same process, resize, full screen and the capability answers.

#include "startup_fixture.h"
#include "FrameBuffers/DX11FrameBuffer.h"

namespace {

using d3d11::test::CallKind;
using startup_test::InitArgs;
using startup_test::kClientHeight;
using startup_test::kClientWidth;
using startup_test::StartupTest;

// shutdown unbinds the pipeline, leaves full screen and releases every device object; the
// process-wide removal event, device copies and ring are cleared with it.
TEST_F(StartupTest, ShutdownLeavesNoLiveDeviceObject) {
    InitArgs args;
    args.fullscreen = true;
    ASSERT_TRUE(initWith("dx11renderer = { debugMode = true }", args));
    for (int frame = 0; frame < 3; ++frame) {
        renderer->beginFrame();
        renderer->endFrame();
    }
    ID3D11DeviceContext* context = renderer->context;
    IDXGISwapChain* swapChain = renderer->swapChain;
    swapChain->AddRef();
    EXPECT_TRUE(d3d11::test::swapChainInfo(swapChain).fullscreen);
    d3d11::test::clearCallLog(context);

    endRenderer();

    EXPECT_EQ(logs(64, "DX11Renderer::shutdown()"), 1u);
    EXPECT_FALSE(d3d11::test::swapChainInfo(swapChain).fullscreen) << "full screen is left before the release";
    EXPECT_EQ(swapChain->Release(), 0u);
    expectNoDeviceStateLeft();
}

// The debug layer's live-object report at shutdown comes after the process-wide device state is
// let go: it names the device and what the renderer still holds, never a query of the ring.
TEST_F(StartupTest, ShutdownReportListsNoRingQuery) {
    ASSERT_TRUE(initWith("dx11renderer = { debugMode = true }"));
    renderer->beginFrame();
    renderer->endFrame();
    ASSERT_GT(tdrTimestampsBuffer.capacity(), 0u);

    testing::internal::CaptureStderr();
    endRenderer();
    const std::string report = testing::internal::GetCapturedStderr();

    EXPECT_NE(report.find("ID3D11Device"), std::string::npos) << report;
    EXPECT_EQ(report.find("ID3D11Query"), std::string::npos) << report.substr(0, 2000);
}

// The unbinding calls of shutdown, in their order, on a context still there to log them.
TEST_F(StartupTest, ShutdownUnbindsThePipelineInOrder) {
    ASSERT_TRUE(initWith(""));
    ID3D11DeviceContext* context = renderer->context;
    context->AddRef();
    d3d11::test::clearCallLog(context);
    endRenderer();

    std::vector<CallKind> kinds;
    for (const auto& record : d3d11::test::callLog(context)) kinds.push_back(record.kind);
    // The slot reset first (with nothing tracked, the constant buffers of every stage), then the
    // rest of the pipeline.
    std::vector<CallKind> expected = startup_test::kUntrackedSlotReset;
    const std::size_t reset = expected.size();
    expected.insert(expected.end(), {
        CallKind::IASetIndexBuffer, CallKind::IASetVertexBuffers, CallKind::IASetInputLayout,
        CallKind::VSSetShader,      CallKind::GSSetShader,        CallKind::HSSetShader,
        CallKind::DSSetShader,      CallKind::PSSetShader,        CallKind::CSSetShader,
        CallKind::RSSetState,       CallKind::OMSetRenderTargets, CallKind::OMSetDepthStencilState,
        CallKind::OMSetBlendState,  CallKind::ClearState,
    });
    ASSERT_EQ(kinds, expected);
    const auto log = d3d11::test::callLog(context);
    for (std::size_t i = 0; i < reset; ++i) EXPECT_EQ(log[i].objects, std::vector<const void*>(14, nullptr)) << i;
    EXPECT_EQ(log[reset + 1].objects.size(), 32u) << "all 32 vertex-buffer slots";
    EXPECT_EQ(log[reset + 10].objects.size(), 9u) << "eight render targets and the depth view";
    EXPECT_EQ(context->Release(), 0u);
}

// A renderer made after another one's shutdown starts as the first did: its own queries in the
// ring, its own removal event, and its removal reported through it.
TEST_F(StartupTest, SecondRendererInTheProcessStartsClean) {
    ASSERT_TRUE(initWith(""));
    renderer->beginFrame();
    renderer->endFrame();
    endRenderer();
    ASSERT_EQ(tdrTimestampsBuffer.capacity(), 0u);

    const std::uint64_t queries = d3d11::test::totalCalls(CallKind::CreateQuery);
    makeRenderer();
    ASSERT_TRUE(initWith(""));
    EXPECT_EQ(d3d11::test::totalCalls(CallKind::CreateQuery) - queries, TdrTimestampsBuffer::kDeviceCapacity + 1u);
    EXPECT_EQ(tdrTimestampsBuffer.capacity(), TdrTimestampsBuffer::kDeviceCapacity);
    EXPECT_EQ(d3d11::test::registeredRemovalEvents(renderer->device), 1u);
    EXPECT_EQ(driverApiDevice, renderer->device);
    renderer->beginFrame();
    EXPECT_TRUE(renderer->endFrame());
    EXPECT_EQ(renderer->frameCounter, 1u);
}

// A renderer that never made a device leaves another renderer's process-wide state alone.
TEST_F(StartupTest, ShutdownOfARendererWithoutDeviceKeepsTheProcessState) {
    ASSERT_TRUE(initWith(""));
    RenderAPI::DX11Renderer* idle = static_cast<RenderAPI::DX11Renderer*>(createRenderer());
    ASSERT_NE(idle, nullptr);
    idle->shutdown();
    EXPECT_NE(deviceRemovedEvent, nullptr);
    EXPECT_NE(device4, nullptr);
    EXPECT_EQ(driverApiDevice, renderer->device);
    EXPECT_EQ(tdrTimestampsBuffer.capacity(), TdrTimestampsBuffer::kDeviceCapacity);
}

TEST_F(StartupTest, ResizeBeforeInitOnlyLogs) {
    EXPECT_FALSE(renderer->resize(800, 600, false));
    EXPECT_EQ(logs(64, "resize to resolution 800x600"), 1u);
    EXPECT_EQ(messages(), 1u);
}

TEST_F(StartupTest, ResizeRebuildsTheBackBuffers) {
    ASSERT_TRUE(initWith(""));
    ko::test::clearCapturedLogs();
    EXPECT_TRUE(renderer->resize(800, 600, true));
    EXPECT_EQ(logs(64, "resize to resolution 800x600"), 1u);
    EXPECT_EQ(swapChainInfo().resizeCount, 1u);
    EXPECT_EQ(swapChainInfo().desc.BufferDesc.Width, 800u);
    EXPECT_EQ(swapChainInfo().desc.BufferDesc.Height, 600u);
    EXPECT_EQ(swapChainInfo().desc.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(swapChainInfo().desc.BufferCount, 1u);
    // Frames go on at the new size.
    renderer->beginFrame();
    EXPECT_TRUE(renderer->endFrame());
}

TEST_F(StartupTest, ResizeFailuresReturnFalse) {
    ASSERT_TRUE(initWith(""));
    struct Case {
        const char* what;
        int width, height;
        bool scriptFailure;
        const char* message;
    } cases[] = {
        {"ResizeBuffers fails", 800, 600, true,
         "IDXGISwapChain::ResizeBuffers: Swapchain cannot be resized unless all outstanding buffer references have "
         "been released."},
        {"negative width", -1, 600, false, "DX11Renderer::resize() failed - invalid size"},
        {"negative height", 800, -5, false, "DX11Renderer::resize() failed - invalid size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ko::test::clearCapturedLogs();
        if (c.scriptFailure) d3d11::test::failCall(CallKind::ResizeBuffers, 1, DXGI_ERROR_INVALID_CALL);
        EXPECT_FALSE(renderer->resize(c.width, c.height, false));
        EXPECT_EQ(logs(8, c.message), 1u);
        EXPECT_EQ(swapChainInfo().resizeCount, 0u);
    }
    // A later resize may succeed.
    EXPECT_TRUE(renderer->resize(320, 200, false));
    EXPECT_EQ(swapChainInfo().desc.BufferDesc.Width, 320u);
}

// A resize failure is reported with the call that failed: ResizeBuffers' own error when it is
// not about outstanding references, and a screen depth target that cannot be made again fails
// the resize (the host may resize again, and the depth target comes back then).
TEST_F(StartupTest, ResizeFailuresNameTheirCause) {
    ASSERT_TRUE(initWith(""));
    ASSERT_TRUE(renderer->screenFrameBuffer->depthStencilBuffer);

    ko::test::clearCapturedLogs();
    d3d11::test::failCall(CallKind::ResizeBuffers, 1, E_OUTOFMEMORY);
    EXPECT_FALSE(renderer->resize(800, 600, false));
    EXPECT_EQ(logs(8, "IDXGISwapChain::ResizeBuffers failed - E_OUTOFMEMORY"), 1u);
    EXPECT_EQ(logs(8, "outstanding buffer references"), 0u);

    ko::test::clearCapturedLogs();
    d3d11::test::failCall(CallKind::CreateTexture2D, 1, E_OUTOFMEMORY);
    EXPECT_FALSE(renderer->resize(640, 480, false));
    EXPECT_EQ(logs(8, "screenDepthBuffer"), 1u);
    EXPECT_EQ(logs(8, "E_OUTOFMEMORY"), 1u);
    EXPECT_TRUE(renderer->screenFrameBuffer->colorBuffers.empty()) << "a failed resize leaves no targets";

    ko::test::clearCapturedLogs();
    EXPECT_TRUE(renderer->resize(320, 200, false));
    EXPECT_EQ(logs(8, ""), 0u);
    ASSERT_TRUE(renderer->screenFrameBuffer->depthStencilBuffer);
    EXPECT_EQ(renderer->screenFrameBuffer->depthStencilBuffer->getDesc().width, 320u);
}

// A back buffer the host still holds keeps ResizeBuffers from running.
TEST_F(StartupTest, ResizeWithAnOutstandingBackBufferFails) {
    ASSERT_TRUE(initWith(""));
    ID3D11Texture2D* backBuffer = nullptr;
    ASSERT_EQ(renderer->swapChain->GetBuffer(0, IID_PPV_ARGS(&backBuffer)), S_OK);
    EXPECT_FALSE(renderer->resize(800, 600, false));
    EXPECT_EQ(logs(8, "Swapchain cannot be resized"), 1u);
    backBuffer->Release();
    EXPECT_TRUE(renderer->resize(800, 600, false));
}

TEST_F(StartupTest, FullScreenAndVSync) {
    InitArgs args;
    args.vsync = 2;
    ASSERT_TRUE(initWith("", args));
    EXPECT_EQ(renderer->getVSyncMode(), 2);
    EXPECT_FALSE(swapChainInfo().fullscreen);
    renderer->setFullscreen(true);
    EXPECT_TRUE(swapChainInfo().fullscreen);
    renderer->setFullscreen(false);
    EXPECT_FALSE(swapChainInfo().fullscreen);
    renderer->beginFrame();
    renderer->endFrame();
    EXPECT_EQ(swapChainInfo().lastSyncInterval, 2u) << "Present uses the vsync mode";
}

// The capability table needs no device. Before init the feature level is not known yet: the
// shader models answer 4 and tessellation 0 until the device reports 11_0.
TEST_F(StartupTest, CapabilitiesBeforeAndAfterInit) {
    struct Case {
        int capability;
        int beforeInit;
        int afterInit;
    } cases[] = {
        {1, 1, 1},   {2, 1, 1},  {3, 4, 5},    {4, 4, 5},  {5, 4096, 4096}, {6, 0, 1}, {7, 0, 0},
        {8, 0, 0},   {9, 1, 3},  {10, 128, 96}, {11, 0, 1}, {12, 0, 0},       {0, 0, 0}, {-1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renderer->getCapability(static_cast<render::CAPABILITY_ENUM>(c.capability)), c.beforeInit)
            << "capability " << c.capability << " before init";
    }
    ASSERT_TRUE(initWith("dx11renderer = { coreCount = 3, computeGroupSize = 96 }"));
    for (const Case& c : cases) {
        EXPECT_EQ(renderer->getCapability(static_cast<render::CAPABILITY_ENUM>(c.capability)), c.afterInit)
            << "capability " << c.capability << " after init";
    }
    endRenderer();

    // A device whose driver makes no concurrent creates.
    d3d11::test::setThreadingSupport(false, false);
    makeRenderer();
    ASSERT_TRUE(initWith(""));
    EXPECT_EQ(renderer->getCapability(render::CAP_CONCURRENT_CREATES), 0);
    EXPECT_EQ(logs(64, "Driver Concurrent Creates - 0"), 1u);
}

// enumModes writes the first mode's multisample field and answers 1, before init as after it.
TEST_F(StartupTest, EnumModesWritesTheFirstModesMultisampleField) {
    RenderAPI::ModeInfo mode;
    mode.msaa = 9;
    EXPECT_EQ(renderer->enumModes(&mode, 1), 1);
    EXPECT_EQ(mode.msaa, 0u) << "before init the mode is the constructed one, none";
    InitArgs args;
    args.msaa = render::MSAA_4X;
    ASSERT_TRUE(initWith("", args));
    EXPECT_EQ(renderer->enumModes(nullptr, 4), 1) << "no array: nothing written, the answer stays";
    mode.msaa = 9;
    EXPECT_EQ(renderer->enumModes(&mode, 0), 1);
    EXPECT_EQ(mode.msaa, static_cast<std::uint32_t>(render::MSAA_4X));
}

}  // namespace
