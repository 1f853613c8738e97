// The vendor multi-GPU layer: which vendor object start-up makes and in what order, the GPU index
// and status per frame, the inter-frame hints of the resources made through it, and its exit.
#include <gtest/gtest.h>

#include <ags/test_control.h>
#include <nvapi/test_control.h>

#include "../startup/startup_fixture.h"
#include "Buffers/DX11BufferManager.h"
#include "DriverAPI/AtiAPI.h"
#include "DriverAPI/NvidiaAPI.h"
#include "Textures/DX11TextureManager.h"

namespace vendor_test {
namespace {

using driverAPI::AtiAPI;
using driverAPI::NvidiaAPI;
using startup_test::StartupTest;

class VendorLayerTest : public StartupTest {
protected:
    void TearDown() override {
        StartupTest::TearDown();
        nvapi::test::uninstall();
        ags::test::uninstall();
    }
    bool start(const char* config = "") {
        return initWith(config);
    }
    static std::vector<std::string> nvapiCalls() { return nvapi::test::calls(); }
    static std::vector<std::string> agsCalls() { return ags::test::calls(); }
};

const std::vector<std::string> kNvidiaStart = {"NvAPI_Initialize", "NvAPI_SYS_GetDriverAndBranchVersion",
                                               "NvAPI_D3D_GetCurrentSLIState", "NvAPI_D3D_GetCurrentSLIState"};

// Without either library (a normal start here) there is no vendor object, and the renderer
// counts GPUs from its configuration.
TEST_F(VendorLayerTest, DefaultStartMakesNoLayer) {
    ASSERT_TRUE(start("dx11renderer = { coreCount = 2 }"));
    EXPECT_EQ(nullptr, driverApi);
    EXPECT_EQ("", driverAPI::getDriverApiStatus());
    EXPECT_EQ(2, renderer->getCoreCount());
    EXPECT_EQ(2, renderer->getCapability(render::CAP_GPU_COUNT));
    EXPECT_EQ(1u, logs(64, "NvAPI_Initialize Error: NVAPI_LIBRARY_NOT_FOUND"));
    EXPECT_EQ(1u, logs(64, "AtiAPI_Initialize Error"));
    EXPECT_EQ(0u, logs(8, "vendor")) << "no failure is reported";
    renderer->beginFrame();
    EXPECT_EQ(1, renderer->getCoreIdx());
}

// sliAutoDetect off: neither library is asked.
TEST_F(VendorLayerTest, AutoDetectOffAsksNoLibrary) {
    nvapi::test::install();
    ags::test::install();
    ASSERT_TRUE(start("dx11renderer = { sliAutoDetect = false }"));
    EXPECT_EQ(nullptr, driverApi);
    EXPECT_TRUE(nvapiCalls().empty());
    EXPECT_TRUE(agsCalls().empty());
}

// NVIDIA first: when it stands, AMD is never asked; every failing NVIDIA step after the start
// unloads the interface again and AMD is asked.
TEST_F(VendorLayerTest, CreationOrderNvidiaFirstThenAmd) {
    struct Case {
        const char* name;
        nvapi::test::Scenario nvidia;
        bool nvidiaMade;
        std::vector<std::string> nvidiaCalls;
    } cases[] = {
        {"NVIDIA starts", {}, true, kNvidiaStart},
        {"NvAPI_Initialize fails", {.initialize = NVAPI_NVIDIA_DEVICE_NOT_FOUND}, false, {"NvAPI_Initialize"}},
        {"the driver version fails",
         {.driverVersion = NVAPI_ERROR},
         false,
         {"NvAPI_Initialize", "NvAPI_SYS_GetDriverAndBranchVersion", "NvAPI_Unload"}},
        {"the SLI state fails",
         {.failSliStateCalls = {1}},
         false,
         {"NvAPI_Initialize", "NvAPI_SYS_GetDriverAndBranchVersion", "NvAPI_D3D_GetCurrentSLIState", "NvAPI_Unload"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!renderer) makeRenderer();
        ko::test::clearCapturedLogs();
        nvapi::test::install(c.nvidia);
        ags::test::install();
        ASSERT_TRUE(start());
        ASSERT_NE(nullptr, driverApi);
        EXPECT_EQ(c.nvidiaMade, dynamic_cast<NvidiaAPI*>(driverApi.get()) != nullptr);
        EXPECT_EQ(!c.nvidiaMade, dynamic_cast<AtiAPI*>(driverApi.get()) != nullptr);
        // The made object goes on with hints for the screen's depth target.
        const std::vector<std::string> calls = nvapiCalls();
        ASSERT_GE(calls.size(), c.nvidiaCalls.size());
        EXPECT_EQ(c.nvidiaCalls, std::vector<std::string>(calls.begin(), calls.begin() + c.nvidiaCalls.size()));
        if (!c.nvidiaMade) {
            EXPECT_EQ(c.nvidiaCalls.size(), calls.size());
        }
        EXPECT_EQ(c.nvidiaMade, nvapi::test::initialized());
        EXPECT_EQ(c.nvidiaMade, agsCalls().empty()) << "AMD is asked only when NVIDIA gave no object";
        EXPECT_EQ(2, renderer->getCoreCount());
        endRenderer();
        EXPECT_EQ(nullptr, driverApi) << "shutdown deletes the vendor object";
        EXPECT_FALSE(nvapi::test::initialized());
        EXPECT_EQ(0, ags::test::openContexts());
    }
}

// What each NVIDIA start logs, and the GPU count it reports.
TEST_F(VendorLayerTest, NvidiaStartMessagesAndCoreCount) {
    struct Case {
        NvU32 groups;
        int cores;
        std::size_t sliMessages;
    } cases[] = {{2, 2, 1}, {1, 1, 0}, {0, 1, 0}, {4, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.groups);
        if (!renderer) makeRenderer();
        ko::test::clearCapturedLogs();
        nvapi::test::install({.maxAFRGroups = 4, .afrGroups = c.groups});
        ASSERT_TRUE(start());
        ASSERT_NE(nullptr, dynamic_cast<NvidiaAPI*>(driverApi.get())) << "made also on a single GPU";
        EXPECT_EQ(1u, logs(64, "NVIDIA API init OK"));
        EXPECT_EQ(1u, logs(64, "NVIDIA Display Driver Version 41234.r412_30"));
        EXPECT_EQ(c.sliMessages, logs(64, "SLI MODE Enabled on " + std::to_string(c.groups) + " Cores."));
        EXPECT_EQ(c.cores, renderer->getCoreCount()) << "never below 1";
        EXPECT_EQ(c.cores, renderer->getCapability(render::CAP_GPU_COUNT));
        EXPECT_EQ(1u, logs(64, "coreCount=" + std::to_string(c.cores)));
        endRenderer();
    }
}

// AMD: an object only with more than one CrossFire GPU; the extension bit decides whether
// resources go through AMD's creation calls.
TEST_F(VendorLayerTest, AmdCreationRules) {
    struct Case {
        const char* name;
        ags::test::Scenario amd;
        bool made;
        int extensionsUsable;
        std::vector<std::string> calls;
    } cases[] = {
        {"two GPUs", {}, true, 1, {"agsInit", "agsGetCrossfireGPUCount", "agsDriverExtensions_Init"}},
        {"one GPU", {.gpus = 1}, false, 0, {"agsInit", "agsGetCrossfireGPUCount", "agsDeInit"}},
        {"the count fails", {.gpuCount = AGS_ADL_FAILURE}, false, 0, {"agsInit", "agsGetCrossfireGPUCount", "agsDeInit"}},
        {"agsInit fails", {.init = AGS_ERROR_LEGACY_DRIVER}, false, 0, {"agsInit"}},
        {"no extensions",
         {.extensionsInit = AGS_EXTENSION_NOT_SUPPORTED},
         true,
         0,
         {"agsInit", "agsGetCrossfireGPUCount", "agsDriverExtensions_Init"}},
        {"extensions without CrossFire", {.extensions = AGS_EXTENSION_QUADLIST | AGS_EXTENSION_UAV_OVERLAP}, true, 0,
         {"agsInit", "agsGetCrossfireGPUCount", "agsDriverExtensions_Init"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!renderer) makeRenderer();
        ko::test::clearCapturedLogs();
        ags::test::install(c.amd);
        ASSERT_TRUE(start());
        auto* amd = dynamic_cast<AtiAPI*>(driverApi.get());
        EXPECT_EQ(c.made, amd != nullptr);
        // A made object with the extension goes on to make the screen's depth target.
        std::vector<std::string> calls = agsCalls();
        if (c.extensionsUsable) {
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ("agsDriverExtensions_CreateTexture2D", calls.back());
            calls.pop_back();
        }
        EXPECT_EQ(c.calls, calls);
        EXPECT_EQ(AGS_CROSSFIRE_MODE_EXPLICIT_AFR, ags::test::lastCrossfireMode());
        if (amd) {
            EXPECT_EQ(c.extensionsUsable, amd->extensionsUsable);
            EXPECT_EQ(1u, logs(64, "ATI Adapter Radeon stand-in"));
            EXPECT_EQ(1u, logs(64, "ATI Driver Version 19.10.1"));
            EXPECT_EQ(1u, logs(64, "AGS Version 3.2.0"));
            EXPECT_EQ(1u, logs(64, "CrossFire Mode Enabled on 2 Cores."));
        } else {
            EXPECT_EQ(c.amd.init != AGS_SUCCESS ? 1u : 0u, logs(64, "AtiAPI_Initialize Error"));
            EXPECT_EQ(0, ags::test::openContexts());
            EXPECT_EQ(1, renderer->getCoreCount());
        }
        endRenderer();
    }
}

// The frame index and the status text, per vendor and without one.
TEST_F(VendorLayerTest, FrameCycleAndStatus) {
    ags::test::install({.gpus = 2});
    ASSERT_TRUE(start());
    std::vector<int> indices;
    for (int i = 0; i < 4; ++i) {
        renderer->beginFrame();
        indices.push_back(renderer->getCoreIdx());
        if (i == 0) {
            EXPECT_EQ("ATI CrossFire: 1/2 ", driverAPI::getDriverApiStatus());
        }
    }
    EXPECT_EQ((std::vector<int>{1, 0, 1, 0}), indices);
    endRenderer();
    ags::test::uninstall();

    makeRenderer();
    nvapi::test::install({.maxAFRGroups = 4, .afrGroups = 3});
    ASSERT_TRUE(start());
    // Two queries at creation (indices 0 and 1); each frame asks again.
    EXPECT_EQ(1, renderer->getCoreIdx());
    indices.clear();
    for (int i = 0; i < 4; ++i) {
        renderer->beginFrame();
        indices.push_back(renderer->getCoreIdx());
    }
    EXPECT_EQ((std::vector<int>{2, 0, 1, 2}), indices);
    EXPECT_EQ("nvidia sli: (id=2 cur=3 max=4)", driverAPI::getDriverApiStatus());
}

// A failed SLI query, at creation's second read or in a frame, keeps the state read before.
TEST_F(VendorLayerTest, AFailedNvidiaQueryKeepsTheOldState) {
    nvapi::test::install({.failSliStateCalls = {2, 4}, .maxAFRGroups = 2, .afrGroups = 2});
    ASSERT_TRUE(start());
    auto* nvidia = dynamic_cast<NvidiaAPI*>(driverApi.get());
    ASSERT_NE(nullptr, nvidia);
    EXPECT_EQ(0, renderer->getCoreIdx()) << "the first read's state";
    renderer->beginFrame();  // query 3: the driver's second answer
    EXPECT_EQ(1, renderer->getCoreIdx());
    renderer->beginFrame();  // query 4 fails
    EXPECT_EQ(1, renderer->getCoreIdx());
    EXPECT_EQ(2, renderer->getCoreCount());
    EXPECT_EQ(2u, nvidia->sliState.maxNumAFRGroups);
    EXPECT_EQ(NV_GET_CURRENT_SLI_STATE_VER1, nvidia->sliState.version);
    renderer->beginFrame();
    EXPECT_EQ(0, renderer->getCoreIdx());
}

D3D11_TEXTURE2D_DESC texture2D() {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = d.Height = 8;
    d.MipLevels = d.ArraySize = 1;
    d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc.Count = 1;
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    return d;
}

// NVIDIA: each resource is made on the device and hinted; the hint's value follows the
// inter-frame sync switch, and no NVAPI answer changes the creation's result.
TEST_F(VendorLayerTest, NvidiaHints) {
    nvapi::test::install();
    ASSERT_TRUE(start());
    const std::size_t before = nvapi::test::hints().size();  // the screen's depth target
    driverAPI::DriverAPI& api = *driverApi;
    const D3D11_TEXTURE2D_DESC desc = texture2D();
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(S_OK, api.createTexture2D(&desc, nullptr, &texture));
    renderer->interframeResourceSync(true);
    ID3D11Texture2D* synced = nullptr;
    ASSERT_EQ(S_OK, api.createTexture2D(&desc, nullptr, &synced));
    renderer->interframeResourceSync(false);
    D3D11_BUFFER_DESC bufferDesc{64, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(S_OK, api.createBuffer(&bufferDesc, nullptr, &buffer));
    const auto all = nvapi::test::hints();
    texture->Release();
    synced->Release();
    buffer->Release();
    ASSERT_EQ(before + 3, all.size());
    const std::vector<nvapi::test::Hint> hints(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_EQ(texture, hints[0].resource);
    EXPECT_EQ(1u, hints[0].value) << "the application keeps the contents in step: no transfer";
    EXPECT_EQ(synced, hints[1].resource);
    EXPECT_EQ(0u, hints[1].value);
    EXPECT_EQ(buffer, hints[2].resource);
    EXPECT_EQ(1u, hints[2].value);
    for (const auto& h : hints) {
        EXPECT_EQ(renderer->device, h.device);
        EXPECT_EQ(NVAPI_D3D_SRH_CATEGORY_SLI, h.category);
        EXPECT_EQ(NVAPI_D3D_SRH_SLI_APP_CONTROLLED_INTERFRAME_CONTENT_SYNC, h.hint);
    }

    // A refused description: the device's HRESULT, and no NVAPI call.
    D3D11_TEXTURE2D_DESC bad = desc;
    bad.Width = 0;
    const std::size_t calls = nvapiCalls().size();
    ID3D11Texture2D* none = nullptr;
    EXPECT_EQ(E_INVALIDARG, api.createTexture2D(&bad, nullptr, &none));
    EXPECT_EQ(calls, nvapiCalls().size());
}

TEST_F(VendorLayerTest, NvidiaFailuresKeepTheDeviceResult) {
    for (const auto& scenario : {nvapi::test::Scenario{.objectHandle = NVAPI_ERROR},
                                 nvapi::test::Scenario{.resourceHint = NVAPI_INVALID_ARGUMENT}}) {
        if (!renderer) makeRenderer();
        nvapi::test::install(scenario);
        ASSERT_TRUE(start());
        const D3D11_TEXTURE2D_DESC desc = texture2D();
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(S_OK, driverApi->createTexture2D(&desc, nullptr, &texture));
        ASSERT_NE(nullptr, texture);
        texture->Release();
        endRenderer();
    }
}

// AMD with the CrossFire extension: AMD's creation calls with transfer type 1, or 3 under
// inter-frame sync; any non-zero answer is E_FAIL. Without the extension: the device.
TEST_F(VendorLayerTest, AmdCreationsAndTheEFailRoad) {
    ags::test::install();
    ASSERT_TRUE(start());
    const std::size_t before = ags::test::creations().size();  // the screen's depth target
    driverAPI::DriverAPI& api = *driverApi;
    const D3D11_TEXTURE2D_DESC desc = texture2D();
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(S_OK, api.createTexture2D(&desc, nullptr, &texture));
    ASSERT_NE(nullptr, texture);
    renderer->interframeResourceSync(true);
    D3D11_BUFFER_DESC bufferDesc{64, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(S_OK, api.createBuffer(&bufferDesc, nullptr, &buffer));
    const auto all = ags::test::creations();
    const std::vector<ags::test::Creation> creations(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    ASSERT_EQ(2u, creations.size());
    EXPECT_EQ("agsDriverExtensions_CreateTexture2D", creations[0].entryPoint);
    EXPECT_EQ(AGS_AFR_TRANSFER_DISABLE, creations[0].transferType);
    EXPECT_EQ(texture, creations[0].resource);
    EXPECT_EQ("agsDriverExtensions_CreateBuffer", creations[1].entryPoint);
    EXPECT_EQ(AGS_AFR_TRANSFER_2STEP_NO_BROADCAST, creations[1].transferType);
    texture->Release();
    buffer->Release();
    endRenderer();

    for (AGSReturnCode code : {AGS_INVALID_ARGS, AGS_OUT_OF_MEMORY, AGS_ADL_FAILURE}) {
        makeRenderer();
        ags::test::install({.create = code});
        ASSERT_TRUE(start());
        ID3D11Texture2D* refused = nullptr;
        EXPECT_EQ(E_FAIL, driverApi->createTexture2D(&desc, nullptr, &refused)) << code;
        EXPECT_EQ(nullptr, refused);
        endRenderer();
    }

    makeRenderer();
    ags::test::install({.extensions = 0});
    ASSERT_TRUE(start());
    ID3D11Texture2D* plain = nullptr;
    ASSERT_EQ(S_OK, driverApi->createTexture2D(&desc, nullptr, &plain));
    plain->Release();
    EXPECT_TRUE(ags::test::creations().empty()) << "without the extension the device makes everything";
}

// Textures from descriptions and buffers with data go through the layer; vertex buffers do not.
TEST_F(VendorLayerTest, TheRendererCreatesThroughTheLayer) {
    nvapi::test::install();
    ASSERT_TRUE(start());
    const std::size_t startHints = nvapi::test::hints().size();  // the screen targets
    EXPECT_GE(startHints, 1u);
    const RenderAPI::TextureDesc desc("layered", 16, 16, 1, 1, static_cast<render::FMT_ENUM>(21), 0,
                                      RenderAPI::TEXTURE_TYPE_2D, 0, render::MSAA_NONE);
    RenderAPI::TexturePtr texture = renderer->getTextureManager().createTexture(desc, "test");
    ASSERT_TRUE(texture);
    EXPECT_EQ(startHints + 1, nvapi::test::hints().size());
    const float constants[16] = {};
    auto constant = renderer->createConstantBuffer(64, 0, "test", constants);
    ASSERT_TRUE(constant);
    EXPECT_EQ(startHints + 2, nvapi::test::hints().size());
    EXPECT_EQ(texture->getNativeResource(), nvapi::test::hints()[startHints].resource);
    texture.reset();
    constant.reset();
}

// exit's messages on each answer of the vendor's unload.
TEST_F(VendorLayerTest, ExitMessages) {
    struct Case {
        bool nvidia;
        bool fails;
        const char* message;
    } cases[] = {
        {true, false, "NVIDIA API exit OK"},
        {true, true, "NvAPI_Unload Error: NVAPI_ERROR"},
        {false, false, "AtiAPI exit OK"},
        {false, true, "AtiAPI_Unload Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        if (!renderer) makeRenderer();
        nvapi::test::uninstall();
        ags::test::uninstall();
        if (c.nvidia) {
            nvapi::test::install({.unload = c.fails ? NVAPI_ERROR : NVAPI_OK});
        } else {
            ags::test::install({.deInit = c.fails ? AGS_ADL_FAILURE : AGS_SUCCESS});
        }
        ASSERT_TRUE(start());
        ASSERT_NE(nullptr, driverApi);
        ko::test::clearCapturedLogs();
        endRenderer();
        EXPECT_EQ(1u, logs(64, c.message));
        EXPECT_EQ(nullptr, driverApi);
    }
}

}  // namespace
}  // namespace vendor_test
