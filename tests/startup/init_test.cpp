// init: the configuration keys, both device roads, the window-size rule, the GPU count, a second
// init, and start-up failures that end the renderer without leaving anything behind.

#include "startup_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

using d3d11::test::CallKind;
using startup_test::InitArgs;
using startup_test::kClientHeight;
using startup_test::kClientWidth;
using startup_test::narrow;
using startup_test::StartupTest;
using startup_test::utf8;

// Three adapters of two outputs each, every name telling where it is.
std::vector<d3d11::test::AdapterConfig> threeAdapters() {
    std::vector<d3d11::test::AdapterConfig> adapters;
    for (int a = 0; a < 3; ++a) {
        d3d11::test::AdapterConfig adapter;
        adapter.description = u"adapter " + std::u16string(1, char16_t(u'0' + a));
        adapter.deviceId = 0x100u + static_cast<UINT>(a);
        adapter.outputs.clear();
        for (int o = 0; o < 3; ++o) {
            d3d11::test::OutputConfig output;
            output.deviceName = u"\\\\.\\A" + std::u16string(1, char16_t(u'0' + a)) + u"O" +
                                std::u16string(1, char16_t(u'0' + o));
            adapter.outputs.push_back(output);
        }
        adapters.push_back(adapter);
    }
    return adapters;
}

std::string adapterDescription(RenderAPI::DX11Renderer& renderer) {
    RenderAPI::AdapterInfo info;
    EXPECT_TRUE(renderer.getAdapterInfo(info));
    return info.description;
}

// The device name of the output the swap chain went full screen on ("" for none).
std::string fullscreenOutputName(IDXGISwapChain* swapChain) {
    const auto* output = static_cast<IDXGIOutput*>(const_cast<void*>(d3d11::test::swapChainInfo(swapChain).fullscreenOutput));
    if (!output) return "";
    DXGI_OUTPUT_DESC desc{};
    EXPECT_EQ(const_cast<IDXGIOutput*>(output)->GetDesc(&desc), S_OK);
    return narrow(desc.DeviceName);
}

// Road 1 with an empty configuration: the defaults of every key.
TEST_F(StartupTest, DefaultAdapterRoadMakesDeviceSwapChainRemovalEventAndRing) {
    ASSERT_TRUE(initWith(""));
    EXPECT_TRUE(renderer->initialised);
    ASSERT_NE(renderer->device, nullptr);
    ASSERT_NE(renderer->context, nullptr);
    ASSERT_NE(renderer->swapChain, nullptr);
    EXPECT_EQ(renderer->featureLevel, D3D_FEATURE_LEVEL_11_0);
    EXPECT_EQ(driverApiDevice, renderer->device);
    EXPECT_EQ(renderer->vsyncMode, 1);
    EXPECT_EQ(renderer->computeGroupSize, 128);
    EXPECT_EQ(renderer->dumpFlags, 0u);
    EXPECT_TRUE(renderer->driverConcurrentCreates);
    EXPECT_EQ(renderer->options.at("post_process_mode"), "none");
    EXPECT_EQ(renderer->device->GetCreationFlags() & D3D11_CREATE_DEVICE_DEBUG, 0u);

    // The swap chain's description.
    const DXGI_SWAP_CHAIN_DESC desc = swapChainInfo().desc;
    EXPECT_EQ(desc.BufferDesc.Width, UINT(kClientWidth));
    EXPECT_EQ(desc.BufferDesc.Height, UINT(kClientHeight));
    EXPECT_EQ(desc.BufferDesc.RefreshRate.Numerator, 0u);
    EXPECT_EQ(desc.BufferDesc.RefreshRate.Denominator, 1u);
    EXPECT_EQ(desc.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(desc.SampleDesc.Count, 1u);
    EXPECT_EQ(desc.SampleDesc.Quality, 0u);
    EXPECT_EQ(desc.BufferUsage, 0x30u);
    EXPECT_EQ(desc.BufferCount, 1u);
    EXPECT_EQ(desc.OutputWindow, window);
    EXPECT_TRUE(desc.Windowed);
    EXPECT_EQ(desc.SwapEffect, DXGI_SWAP_EFFECT_DISCARD);
    EXPECT_EQ(desc.Flags, 0u);
    EXPECT_EQ(d3d11::test::totalCalls(CallKind::SetFullscreenState), 0u) << "no output was named";

    // The removal event of ID3D11Device4, and the ring with one query per record plus the
    // warm-up's disjoint query.
    ASSERT_NE(device4, nullptr);
    ASSERT_NE(deviceRemovedEvent, nullptr);
    EXPECT_EQ(d3d11::test::registeredRemovalEvents(renderer->device), 1u);
    EXPECT_EQ(tdrTimestampsBuffer.capacity(), TdrTimestampsBuffer::kDeviceCapacity);
    EXPECT_EQ(tdrTimestampsBuffer.count(), 0);
    EXPECT_EQ(d3d11::test::totalCalls(CallKind::CreateQuery), TdrTimestampsBuffer::kDeviceCapacity + 1u);

    EXPECT_EQ(logs(64, "morvane for Win10"), 1u);
    EXPECT_EQ(logs(64, "Driver Concurrent Creates - 1"), 1u);
    EXPECT_EQ(logs(64, "Driver Command Lists - 0"), 1u);
    EXPECT_EQ(logs(64, "ZUVOZ renderer init: showShaderError coreCount=1"), 1u);
    EXPECT_EQ(logs(8, ""), 0u);
}

// adapterOutput v opens adapter v & 0xFF and output v >> 8 on a factory of its own, associated
// with the window; that road has no removal event, no warm-up and always sets the full-screen
// state on its output.
TEST_F(StartupTest, AdapterOutputSelectionOpensThatAdapterAndOutput) {
    struct Case {
        int adapterOutput;
        const char* adapter;
        const char* output;
    } cases[] = {
        {0x0102, "adapter 2", "\\\\.\\A2O1"},
        {0x0001, "adapter 1", "\\\\.\\A1O0"},
        {0x0200, "adapter 0", "\\\\.\\A0O2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapterOutput);
        d3d11::test::resetAll();
        d3d11::test::setAdapters(threeAdapters());
        ko::test::clearCapturedLogs();
        if (!renderer) makeRenderer();

        InitArgs args;
        args.adapterOutput = c.adapterOutput;
        args.fullscreen = true;  // the output passed to SetFullscreenState stays visible then
        ASSERT_TRUE(initWith("dx11renderer = { nullDevice = true }", args));
        EXPECT_EQ(adapterDescription(*renderer), c.adapter);
        EXPECT_EQ(fullscreenOutputName(renderer->swapChain), c.output);
        EXPECT_TRUE(swapChainInfo().fullscreen);
        EXPECT_EQ(swapChainInfo().desc.BufferDesc.Width, 1024u) << "full screen keeps the arguments";

        IDXGIFactory* factory = nullptr;
        ASSERT_EQ(renderer->swapChain->GetParent(IID_PPV_ARGS(&factory)), S_OK);
        EXPECT_EQ(d3d11::test::windowAssociation(factory).window, window);
        EXPECT_EQ(d3d11::test::windowAssociation(factory).flags, 0u);
        factory->Release();

        EXPECT_EQ(deviceRemovedEvent, nullptr);
        EXPECT_EQ(device4, nullptr);
        EXPECT_EQ(d3d11::test::registeredRemovalEvents(renderer->device), 0u);
        EXPECT_EQ(d3d11::test::totalCalls(CallKind::CreateQuery), TdrTimestampsBuffer::kDeviceCapacity)
            << "no warm-up query";
        EXPECT_EQ(tdrTimestampsBuffer.capacity(), TdrTimestampsBuffer::kDeviceCapacity);
        EXPECT_EQ(logs(64, "morvane for Win10"), 0u);
        EXPECT_EQ(logs(8, ""), 0u);
        endRenderer();
        EXPECT_TRUE(d3d11::test::liveObjects().empty()) << d3d11::test::liveObjectReport();
    }
}

TEST_F(StartupTest, AdapterRoadSetsTheFullScreenStateAlsoWhenWindowed) {
    d3d11::test::setAdapters(threeAdapters());
    InitArgs args;
    args.adapterOutput = 0x0101;
    ASSERT_TRUE(initWith("", args));
    EXPECT_EQ(d3d11::test::totalCalls(CallKind::SetFullscreenState), 1u);
    EXPECT_FALSE(swapChainInfo().fullscreen);
    EXPECT_TRUE(swapChainInfo().desc.Windowed);
    EXPECT_EQ(swapChainInfo().desc.BufferDesc.Width, UINT(kClientWidth));
}

// On the default road "options.graphics.adapter_name" picks the first output whose device name
// is a prefix of it, on any adapter; no match leaves the swap chain's own Windowed setting.
TEST_F(StartupTest, AdapterNameChoosesTheOutputByPrefixOnTheDefaultRoad) {
    std::vector<d3d11::test::AdapterConfig> adapters = threeAdapters();
    adapters[1].outputs[1].deviceName = u"\u00c9cran \u2460";
    struct Case {
        std::string adapterName;
        bool fullscreen;
        const char* output;  // null: SetFullscreenState is not called
    } cases[] = {
        {"\\\\.\\A1O2 (primary)", true, "\\\\.\\A1O2"},
        {"\\\\.\\A0O0", true, "\\\\.\\A0O0"},
        {utf8(u"\u00c9cran \u2460 Monitor"), true, nullptr /* checked by name below */},
        {"\\\\.\\A1O2", false, ""},
        {"\\\\.\\A9", true, nullptr},
        {"A0O0", true, nullptr},  // a suffix of a name is no match
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapterName);
        d3d11::test::resetAll();
        d3d11::test::setAdapters(adapters);
        if (!renderer) makeRenderer();
        adapterName.clear();
        InitArgs args;
        args.fullscreen = c.fullscreen;
        const std::string lua = "options = { graphics = { adapter_name = [[" + c.adapterName + "]] } }";
        ASSERT_TRUE(initWith(lua.c_str(), args));
        const bool nonAscii = c.adapterName[0] != '\\' && c.adapterName[0] != 'A';
        if (c.output || nonAscii) {
            EXPECT_EQ(d3d11::test::totalCalls(CallKind::SetFullscreenState), 1u);
            EXPECT_EQ(swapChainInfo().fullscreen, c.fullscreen ? TRUE : FALSE);
            if (c.fullscreen) {
                EXPECT_EQ(fullscreenOutputName(renderer->swapChain),
                          nonAscii ? utf8(u"\u00c9cran \u2460") : std::string(c.output));
            }
        } else {
            EXPECT_EQ(d3d11::test::totalCalls(CallKind::SetFullscreenState), 0u);
            EXPECT_EQ(swapChainInfo().desc.Windowed, c.fullscreen ? FALSE : TRUE) << "the description decides";
        }
        endRenderer();
    }
}

// "dx11renderer.nullDevice" takes the NULL driver on the default road; the adapter road always
// asks for its adapter with D3D_DRIVER_TYPE_UNKNOWN.
TEST_F(StartupTest, NullDeviceKeyChoosesTheDriverTypeOnTheDefaultRoadOnly) {
    struct Case {
        const char* config;
        int adapterOutput;
        D3D_DRIVER_TYPE unsupported;
        bool starts;
    } cases[] = {
        {"dx11renderer = { nullDevice = true }", 0, D3D_DRIVER_TYPE_HARDWARE, true},
        {"dx11renderer = { nullDevice = true }", 0, D3D_DRIVER_TYPE_NULL, false},
        {"dx11renderer = { nullDevice = false }", 0, D3D_DRIVER_TYPE_NULL, true},
        {"", 0, D3D_DRIVER_TYPE_HARDWARE, false},
        {"dx11renderer = { nullDevice = true }", 0x0100, D3D_DRIVER_TYPE_NULL, true},
        {"dx11renderer = { nullDevice = true }", 0x0100, D3D_DRIVER_TYPE_UNKNOWN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.config << " road " << c.adapterOutput << " without driver "
                                          << c.unsupported);
        d3d11::test::resetAll();
        d3d11::test::setAdapters(threeAdapters());
        d3d11::test::setDriverTypeSupported(c.unsupported, false);
        ko::test::clearCapturedLogs();
        if (!renderer) makeRenderer();
        InitArgs args;
        args.adapterOutput = c.adapterOutput;
        EXPECT_EQ(initWith(c.config, args), c.starts);
        if (!c.starts && c.adapterOutput == 0) {
            EXPECT_EQ(logs(2, "Your graphics card does not support DirectX11 features"), 1u);
        }
        endRenderer();
        EXPECT_TRUE(d3d11::test::liveObjects().empty()) << d3d11::test::liveObjectReport();
    }
}

// Windowed with "avi" absent or false: the window's client size; "avi" true or full screen: the
// arguments. Full screen never reads "avi" (false there would otherwise take the client size).
TEST_F(StartupTest, WindowSizeRule) {
    struct Case {
        const char* config;
        bool fullscreen;
        UINT width, height;
    } cases[] = {
        {"", false, UINT(kClientWidth), UINT(kClientHeight)},
        {"avi = false", false, UINT(kClientWidth), UINT(kClientHeight)},
        {"avi = true", false, 1024, 768},
        {"avi = false", true, 1024, 768},
        {"", true, 1024, 768},
        {"avi = 'yes'", false, UINT(kClientWidth), UINT(kClientHeight)},  // not a boolean: the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "'" << c.config << "' fullscreen " << c.fullscreen);
        if (!renderer) makeRenderer();
        InitArgs args;
        args.fullscreen = c.fullscreen;
        ASSERT_TRUE(initWith(c.config, args));
        EXPECT_EQ(swapChainInfo().desc.BufferDesc.Width, c.width);
        EXPECT_EQ(swapChainInfo().desc.BufferDesc.Height, c.height);
        EXPECT_EQ(swapChainInfo().desc.Windowed, c.fullscreen ? FALSE : TRUE);
        endRenderer();
    }
}

TEST_F(StartupTest, GpuCountIsAtLeastOne) {
    struct Case {
        const char* config;
        int cores;
    } cases[] = {
        {"", 1}, {"dx11renderer = { coreCount = 0 }", 1}, {"dx11renderer = { coreCount = -3 }", 1},
        {"dx11renderer = { coreCount = 1 }", 1}, {"dx11renderer = { coreCount = 3 }", 3},
        {"dx11renderer = { coreCount = 2.5 }", 1},  // not an integer: the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        ASSERT_TRUE(startFresh(c.config));
        EXPECT_EQ(renderer->getCoreCount(), c.cores);
        EXPECT_EQ(renderer->getCapability(render::CAP_GPU_COUNT), c.cores);
        EXPECT_EQ(logs(64, "ZUVOZ renderer init: showShaderError coreCount=" + std::to_string(c.cores)), 1u);
        endRenderer();
    }
}

// Values outside their sensible range are refused with a message naming the key, and the
// default is used; values inside it are taken.
TEST_F(StartupTest, ConfigurationValuesOutOfRangeAreRefused) {
    struct Case {
        const char* config;
        int cores;
        int groupSize;
        const char* refused;  // the key named by the refusal, or null
    } cases[] = {
        {"dx11renderer = { coreCount = 2000000000 }", 1, 128, "dx11renderer.coreCount"},
        {"dx11renderer = { coreCount = 17 }", 1, 128, "dx11renderer.coreCount"},
        {"dx11renderer = { coreCount = 16 }", 16, 128, nullptr},
        {"dx11renderer = { computeGroupSize = -1 }", 1, 128, "dx11renderer.computeGroupSize"},
        {"dx11renderer = { computeGroupSize = 0 }", 1, 128, "dx11renderer.computeGroupSize"},
        {"dx11renderer = { computeGroupSize = 1025 }", 1, 128, "dx11renderer.computeGroupSize"},
        {"dx11renderer = { computeGroupSize = 1024 }", 1, 1024, nullptr},
        {"dx11renderer = { computeGroupSize = 1 }", 1, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        ASSERT_TRUE(startFresh(c.config));
        EXPECT_EQ(renderer->getCoreCount(), c.cores);
        EXPECT_EQ(renderer->computeGroupSize, c.groupSize);
        EXPECT_EQ(logs(8, c.refused ? c.refused : "dx11renderer."), c.refused ? 1u : 0u);
        endRenderer();
    }
}

// A shader write directory that climbs out of the file system's base directory is refused (no
// directory is made there); one inside it is made and used.
TEST_F(StartupTest, AShaderWriteDirectoryClimbingOutOfTheBaseIsRefused) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("startup_write_dir_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "base");
    const std::string savedBase = ko::test::vfsBaseDir();
    ASSERT_TRUE(ko::test::setVfsBaseDir((root / "base").c_str()));
    struct Case {
        const char* dir;
        bool refused;
        const char* made;  // below root, when made
    } cases[] = {
        {"../escaped", true, "escaped"},
        {"cache/../../escaped", true, "escaped"},
        {"./cache/../shaders_cache", false, "base/shaders_cache"},
        {"..cache", false, "base/..cache"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        ASSERT_TRUE(startFresh((std::string("dx11renderer = { shaderWriteDir = '") + c.dir + "' }").c_str()));
        EXPECT_EQ(logs(8, "dx11renderer.shaderWriteDir"), c.refused ? 1u : 0u);
        EXPECT_EQ(std::filesystem::exists(root / c.made), !c.refused);
        endRenderer();
    }
    ko::test::setVfsBaseDir(savedBase.c_str());
    ko::test::resetVfs();
    std::filesystem::remove_all(root);
}

// The keys that init keeps in the renderer itself.
TEST_F(StartupTest, KeysStoredByInit) {
    // init makes the shader-cache directory: keep it out of the test's working directory.
    const std::filesystem::path shaders =
        std::filesystem::temp_directory_path() / ("startup_shaders_" + std::to_string(::getpid()));
    ASSERT_TRUE(initWith((R"(
        dx11renderer = {
            dumpResourceCreation = true,
            computeGroupSize = 64,
            showShaderError = false,
            post_process_mode = "fxaa",
            debugMode = true,
            sliAutoDetect = false,
            commonPoolSize = 8, constantBufferPoolSize = 4, samplerPoolSize = 2,
            HMDsupport = false,
            shaderWriteDir = ")" + shaders.string() + R"(",
            noScreenDepthBuffer = true,
            gpuQuery = true,
        })").c_str()));
    EXPECT_EQ(renderer->dumpFlags, 0xFFFFFFFFu);
    EXPECT_TRUE(renderer->isDump(RenderAPI::DUMP_SHADERS));
    EXPECT_EQ(renderer->computeGroupSize, 64);
    EXPECT_EQ(renderer->getCapability(render::CAP_COMPUTE_GROUP_SIZE), 64);
    EXPECT_EQ(renderer->options.at("post_process_mode"), "fxaa");
    EXPECT_EQ(logs(64, "ZUVOZ renderer init:  coreCount=1"), 1u) << "no showShaderError";
    EXPECT_EQ(renderer->getHMD(), nullptr);
    // The debug layer: the device is made with it, and message 356 is kept out of its storage.
    EXPECT_NE(renderer->device->GetCreationFlags() & D3D11_CREATE_DEVICE_DEBUG, 0u);
    EXPECT_EQ(d3d11::test::storageDenyList(renderer->device), std::vector<UINT>{356});
    EXPECT_TRUE(std::filesystem::is_directory(shaders));
    endRenderer();
    std::filesystem::remove_all(shaders);
}

// The swap chain samples as the MSAA mode asks when the device can; otherwise one sample and the
// renderer's mode becomes none.
TEST_F(StartupTest, MultisampleModeOfTheSwapChain) {
    struct Case {
        render::MSAA_ENUM mode;
        UINT levels;  // quality levels the device reports for four samples
        UINT count, quality;
        render::MSAA_ENUM kept;
    } cases[] = {
        {render::MSAA_NONE, 1, 1, 0, render::MSAA_NONE},
        {render::MSAA_4X, 1, 4, 0, render::MSAA_4X},
        {render::MSAA_4X, 0, 1, 0, render::MSAA_NONE},
        {static_cast<render::MSAA_ENUM>(99), 1, 1, 0, render::MSAA_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " levels " << c.levels);
        d3d11::test::resetAll();
        d3d11::test::setMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 4, c.levels);
        if (!renderer) makeRenderer();
        InitArgs args;
        args.msaa = c.mode;
        ASSERT_TRUE(initWith("", args));
        EXPECT_EQ(swapChainInfo().desc.SampleDesc.Count, c.count);
        EXPECT_EQ(swapChainInfo().desc.SampleDesc.Quality, c.quality);
        EXPECT_EQ(renderer->msaa, c.kept);
        RenderAPI::ModeInfo modes[2];
        modes[1].msaa = 77;
        EXPECT_EQ(renderer->enumModes(modes, 2), 1);
        EXPECT_EQ(modes[0].msaa, static_cast<std::uint32_t>(c.kept));
        EXPECT_EQ(modes[1].msaa, 77u) << "only the first mode is written";
        endRenderer();
    }
}

// A second init after a successful one returns at once: no key is read, nothing is made.
TEST_F(StartupTest, SecondInitReadsNoKey) {
    ASSERT_TRUE(initWith("dx11renderer = { computeGroupSize = 32, coreCount = 2, post_process_mode = 'a' }"));
    ID3D11Device* device = renderer->device;
    const std::uint64_t devices = d3d11::test::totalCalls(CallKind::D3D11CreateDevice);
    ko::test::clearCapturedLogs();

    InitArgs other;
    other.fullscreen = true;
    other.vsync = 3;
    other.msaa = render::MSAA_4X;
    EXPECT_TRUE(initWith(
        "dx11renderer = { computeGroupSize = 256, coreCount = 4, post_process_mode = 'b', dumpResourceCreation = true }"
        " options = { graphics = { adapter_name = 'x' } }",
        other));
    EXPECT_EQ(renderer->computeGroupSize, 32);
    EXPECT_EQ(renderer->getCoreCount(), 2);
    EXPECT_EQ(renderer->options.at("post_process_mode"), "a");
    EXPECT_EQ(renderer->dumpFlags, 0u);
    EXPECT_TRUE(adapterName.empty());
    EXPECT_EQ(renderer->vsyncMode, 1);
    EXPECT_EQ(renderer->msaa, render::MSAA_NONE);
    EXPECT_EQ(renderer->device, device);
    EXPECT_EQ(d3d11::test::totalCalls(CallKind::D3D11CreateDevice), devices);
    EXPECT_EQ(messages(), 0u);
}

// A renderer that holds a device init did not make: init makes no second device over it, and
// fails like any other start-up, releasing the device and ending the renderer.
TEST_F(StartupTest, InitOverADeviceItDidNotMakeIsRefused) {
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                &renderer->device, &renderer->featureLevel, &renderer->context),
              S_OK);
    const std::uint64_t devices = d3d11::test::totalCalls(CallKind::D3D11CreateDevice);
    Lua::Config config;
    EXPECT_FALSE(renderer->init(config, reinterpret_cast<std::uintptr_t>(window), 640, 480, false, 0, 0,
                                render::FMT_ENUM{}, render::MSAA_NONE, nullptr));
    RenderAPI::pRenderApi = nullptr;
    renderer = nullptr;  // init ended it
    EXPECT_EQ(logs(8, "the renderer has a device that init did not make"), 1u);
    EXPECT_EQ(d3d11::test::totalCalls(CallKind::D3D11CreateDevice), devices);
    EXPECT_EQ(logs(64, "DX11Renderer::shutdown()"), 1u);
    expectNoDeviceStateLeft();
}

// Every failure of device creation is logged, ends the renderer and leaves no device object,
// removal event or ring query behind.
TEST_F(StartupTest, DeviceCreationFailureReleasesEverything) {
    struct Case {
        const char* what;
        int adapterOutput;
        CallKind kind;
        HRESULT result;
        int level;            // 0: no message
        const char* message;  // the logged text
    } cases[] = {
        {"D3D11CreateDevice", 0, CallKind::D3D11CreateDevice, E_OUTOFMEMORY, 8,
         "DX11Renderer::init() failed - D3D11CreateDevice() returned E_OUTOFMEMORY"},
        {"D3D11CreateDevice unsupported", 0, CallKind::D3D11CreateDevice, DXGI_ERROR_UNSUPPORTED, 2,
         "Your graphics card does not support DirectX11 features"},
        {"CheckFeatureSupport", 0, CallKind::CheckFeatureSupport, E_FAIL, 8,
         "DX11Renderer::init() failed - CheckFeatureSupport() returned E_FAIL"},
        {"no factory", 0, CallKind::QueryInterface, E_NOINTERFACE, 8,
         "DX11Renderer::init() failed - failed to get IDXGIFactory from ID3D11Device"},
        {"CreateSwapChain", 0, CallKind::CreateSwapChain, DXGI_ERROR_INVALID_CALL, 8,
         "DX11Renderer::init() failed - IDXGIFactory::CreateSwapChain() returned DXGI_ERROR_INVALID_CALL"},
        {"CreateDXGIFactory1", 0x0100, CallKind::CreateDXGIFactory1, E_FAIL, 0, ""},
        {"MakeWindowAssociation", 0x0100, CallKind::MakeWindowAssociation, DXGI_ERROR_INVALID_CALL, 0, ""},
        {"EnumAdapters1", 0x0100, CallKind::EnumAdapters1, E_FAIL, 8,
         "DX11Renderer::initDevice2() failed - EnumAdapters1() returned E_FAIL"},
        {"D3D11CreateDevice on an adapter", 0x0100, CallKind::D3D11CreateDevice, E_OUTOFMEMORY, 8,
         "DX11Renderer::initDevice2() failed - D3D11CreateDevice() returned E_OUTOFMEMORY"},
        {"CheckFeatureSupport on an adapter", 0x0100, CallKind::CheckFeatureSupport, E_FAIL, 8,
         "DX11Renderer::initDevice2() failed - CheckFeatureSupport() returned E_FAIL"},
        {"EnumOutputs", 0x0100, CallKind::EnumOutputs, E_FAIL, 8,
         "DX11Renderer::initDevice2() failed - EnumOutputs() returned E_FAIL"},
        {"CreateSwapChain on an adapter", 0x0100, CallKind::CreateSwapChain, E_OUTOFMEMORY, 8,
         "DX11Renderer::init() failed - IDXGIFactory::CreateSwapChain() returned E_OUTOFMEMORY"},
        {"no such adapter", 0x0003, CallKind::Count, S_OK, 8,
         "DX11Renderer::initDevice2() failed - EnumAdapters1() returned DXGI_ERROR_NOT_FOUND"},
        {"no such output", 0x0300, CallKind::Count, S_OK, 8,
         "DX11Renderer::initDevice2() failed - EnumOutputs() returned DXGI_ERROR_NOT_FOUND"},
        {"negative output index", -256, CallKind::Count, S_OK, 8,
         "DX11Renderer::initDevice2() failed - EnumOutputs() returned DXGI_ERROR_NOT_FOUND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d3d11::test::resetAll();
        d3d11::test::setAdapters(threeAdapters());  // adapter 0 has outputs 0-2
        if (c.kind == CallKind::QueryInterface) {
            d3d11::test::failQueryInterface(__uuidof(IDXGIDevice));
        } else if (c.kind != CallKind::Count) {
            d3d11::test::failCall(c.kind, 1, c.result);
        }
        ko::test::clearCapturedLogs();
        if (!renderer) makeRenderer();
        InitArgs args;
        args.adapterOutput = c.adapterOutput;

        EXPECT_FALSE(initWith("", args));
        EXPECT_EQ(renderer, nullptr) << "a failed init ends the renderer";
        if (c.level) {
            EXPECT_EQ(logs(c.level, c.message), 1u);
        } else {
            EXPECT_EQ(logs(8, "init"), 0u) << "this failure has no message";
        }
        EXPECT_EQ(logs(64, "DX11Renderer::shutdown()"), 1u);
        expectNoDeviceStateLeft();
    }
}

// Every creation step of init after the device exists fails in turn: init returns false having
// ended the renderer, with everything it made released (no device object, no removal event, no
// ring query; AddressSanitizer sees no leak of the renderer or its managers).
TEST_F(StartupTest, FailureAfterTheDeviceExistsEndsTheRenderer) {
    const char* config = "dx11renderer = { noScreenDepthBuffer = true }";
    // The screen colour target's views are the last of their kinds that init makes without a
    // screen depth target; a start-up that succeeds tells how many come before them.
    ASSERT_TRUE(initWith(config));
    const auto views = d3d11::test::totalCalls(CallKind::CreateRenderTargetView);
    const auto shaderViews = d3d11::test::totalCalls(CallKind::CreateShaderResourceView);
    endRenderer();
    struct Case {
        const char* what;
        CallKind kind;
        std::uint64_t ordinal;
        const char* message;
    } cases[] = {
        {"the back buffer", CallKind::GetBuffer, 1, "GetBuffer() returned E_OUTOFMEMORY"},
        {"the screen colour target's view", CallKind::CreateRenderTargetView, views, nullptr},
        {"the screen colour target's shader view", CallKind::CreateShaderResourceView, shaderViews, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d3d11::test::resetAll();
        ko::test::clearCapturedLogs();
        makeRenderer();
        d3d11::test::failCall(c.kind, static_cast<std::uint32_t>(c.ordinal), E_OUTOFMEMORY);
        EXPECT_FALSE(initWith(config));
        EXPECT_EQ(renderer, nullptr) << "a failed init ends the renderer";
        if (c.message) {
            EXPECT_EQ(logs(8, c.message), 1u);
        }
        EXPECT_EQ(logs(8, "DX11Renderer::init() failed - the screen frame buffer was not built"), 1u);
        EXPECT_EQ(logs(64, "DX11Renderer::shutdown()"), 1u);
        expectNoDeviceStateLeft();
    }
}

TEST_F(StartupTest, NegativeWindowSizeIsRefused) {
    InitArgs args;
    args.fullscreen = true;
    args.width = -640;
    EXPECT_FALSE(initWith("", args));
    EXPECT_EQ(logs(8, "DX11Renderer::init() failed - invalid window size -640x768"), 1u);
    EXPECT_EQ(d3d11::test::totalCalls(CallKind::D3D11CreateDevice), 0u);
}

// A window handle that names no window: the client size cannot be read (the arguments stay) and
// the swap chain is refused, which ends the renderer like any device failure.
TEST_F(StartupTest, InvalidWindowFailsCleanly) {
    Lua::Config config;
    EXPECT_FALSE(renderer->init(config, 0x12345, 640, 480, false, 0, 1, render::FMT_ENUM{}, render::MSAA_NONE,
                                nullptr));
    renderer = nullptr;
    EXPECT_EQ(logs(8, "GetClientRect failed"), 1u);
    EXPECT_EQ(logs(8, "IDXGIFactory::CreateSwapChain() returned DXGI_ERROR_INVALID_CALL"), 1u);
}

// Without ID3D11Device4 start-up goes on; removal is then never reported.
TEST_F(StartupTest, MissingDevice4LeavesNoRemovalEvent) {
    d3d11::test::failQueryInterface(__uuidof(ID3D11Device4));
    ASSERT_TRUE(initWith(""));
    EXPECT_EQ(logs(8, "ID3D11Device4 interface is not exist"), 1u);
    EXPECT_EQ(device4, nullptr);
    EXPECT_EQ(deviceRemovedEvent, nullptr);
    EXPECT_EQ(d3d11::test::registeredRemovalEvents(renderer->device), 0u);
    EXPECT_EQ(win32::test::liveObjects().events, baselineEvents);
    EXPECT_EQ(tdrTimestampsBuffer.capacity(), TdrTimestampsBuffer::kDeviceCapacity);
}

// The warm-up waits for its disjoint query with bounded sleeps; a query that never finishes
// costs a bounded wait and a warning, and start-up goes on. A query that cannot be made is
// logged and skipped.
TEST_F(StartupTest, TimestampWarmUpIsBounded) {
    d3d11::test::setQueryCompletion(d3d11::test::QueryCompletion::Manual);
    const std::uint64_t sleeps = win32::test::sleepStats().calls;
    ASSERT_TRUE(initWith(""));
    EXPECT_EQ(logs(16, "timestamp warm-up: the query did not finish after 1001 polls; going on"), 1u);
    EXPECT_EQ(win32::test::sleepStats().calls - sleeps, 1000u);
    endRenderer();

    d3d11::test::resetAll();
    d3d11::test::failCall(CallKind::CreateQuery, 1, E_OUTOFMEMORY);
    ko::test::clearCapturedLogs();
    makeRenderer();
    ASSERT_TRUE(initWith(""));
    EXPECT_EQ(logs(8, "invalid query objects"), 1u);
    EXPECT_EQ(tdrTimestampsBuffer.capacity(), TdrTimestampsBuffer::kDeviceCapacity);
}

}  // namespace
