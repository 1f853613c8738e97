// Shared pieces of the start-up and frame-loop tests: a renderer from the entry point, a window
// of the Windows subset, a configuration written in Lua, log capture, a scratch write directory,
// and the checks that nothing of a device outlives the renderer.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <d3d11_4.h>
#include <dxgi.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <d3d11/test_control.h>
#include <win32/test_control.h>

#include "../helpers/scratch_files.h"
#include "Renderer/DX11Renderer.h"
#include "DriverAPI/DriverAPI.h"
#include "Renderer/RendererGlobals.h"
#include "Frame/TdrCommands.h"
#include "ko/app.h"
#include "ko/lua_config.h"
#include "ko/test_control.h"
#include "ko/vfs.h"

namespace startup_test {

using test_files::filesIn;
using test_files::readLines;
using test_files::ScratchWriteDir;

constexpr LONG kClientWidth = 640;
constexpr LONG kClientHeight = 480;

// The arguments of init other than the configuration and the window.
struct InitArgs {
    int width = 1024;
    int height = 768;
    bool fullscreen = false;
    int adapterOutput = 0;
    int vsync = 1;
    render::FMT_ENUM depthFormat = static_cast<render::FMT_ENUM>(75);
    render::MSAA_ENUM msaa = render::MSAA_NONE;
};

inline std::string utf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// What a full slot reset sends when no view is tracked and no constant buffer is reserved: every
// stage's 14 constant-buffer slots set to null, in the order compute, vertex, pixel, geometry,
// hull, domain.
inline const std::vector<d3d11::test::CallKind> kUntrackedSlotReset = {
    d3d11::test::CallKind::CSSetConstantBuffers, d3d11::test::CallKind::VSSetConstantBuffers,
    d3d11::test::CallKind::PSSetConstantBuffers, d3d11::test::CallKind::GSSetConstantBuffers,
    d3d11::test::CallKind::HSSetConstantBuffers, d3d11::test::CallKind::DSSetConstantBuffers,
};

// A DXGI name (WCHAR is 32 bits here) as UTF-8, for comparisons.
inline std::string narrow(const WCHAR* text) {
    std::u16string wide;
    for (; *text; ++text) wide += static_cast<char16_t>(*text);
    return utf8(wide);
}

// A renderer made by createRenderer for a window of the Windows subset. Every test starts with
// the process-wide state of a freshly loaded library and ends checking that no device object,
// removal event or ring query is left.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ko::test::setLogCapture(true, false);
        ko::test::clearCapturedLogs();
        d3d11::test::resetAll();
        win32::test::setSleepScale(0);  // the timestamp warm-up and the removal pause
        coreCount = 1;
        coreIdx = 0;
        adapterName.clear();
        EXPECT_EQ(tdrTimestampsBuffer.capacity(), 0u) << "an earlier renderer left its ring";
        baselineEvents = win32::test::liveObjects().events;
        window = win32::test::createWindow(kClientWidth, kClientHeight);
        ASSERT_NE(window, nullptr);
        makeRenderer();
    }

    void TearDown() override {
        endRenderer();
        expectNoDeviceStateLeft();
        win32::test::destroyWindow(window);
        win32::test::setSleepScale(1);
        win32::test::setLocalTimeOverride(std::nullopt);
        d3d11::test::resetAll();
        coreCount = 1;
        coreIdx = 0;
        adapterName.clear();
        ko::test::setLogCapture(false);
    }

    void makeRenderer() {
        RenderAPI::IRenderAPI* made = createRenderer();
        ASSERT_NE(made, nullptr);
        renderer = static_cast<RenderAPI::DX11Renderer*>(made);
        RenderAPI::pRenderApi = renderer;
    }

    void endRenderer() {
        if (!renderer) return;
        RenderAPI::pRenderApi = nullptr;
        renderer->shutdown();
        renderer = nullptr;
    }

    // A renderer (made anew after endRenderer) started with `lua`, the process's GPU count and
    // the captured log reset first.
    bool startFresh(const char* lua) {
        coreCount = 1;
        ko::test::clearCapturedLogs();
        if (!renderer) makeRenderer();
        return renderer && initWith(lua);
    }

    // init with a configuration given as Lua text. A failed init has ended the renderer.
    bool initWith(const char* lua, const InitArgs& args = InitArgs()) {
        Lua::Config config;
        EXPECT_TRUE(config.loadString(lua)) << lua;
        return initWith(config, args);
    }
    bool initWith(Lua::Config& config, const InitArgs& args = InitArgs()) {
        const bool done = renderer->init(config, reinterpret_cast<std::uintptr_t>(window), args.width, args.height,
                                         args.fullscreen, args.adapterOutput, args.vsync, args.depthFormat, args.msaa,
                                         nullptr);
        if (!done) {
            RenderAPI::pRenderApi = nullptr;
            renderer = nullptr;  // init ended it
        }
        return done;
    }

    // No device object, removal event, ring query or process-wide device copy is left.
    void expectNoDeviceStateLeft() const {
        EXPECT_TRUE(d3d11::test::liveObjects().empty()) << d3d11::test::liveObjectReport();
        EXPECT_EQ(win32::test::liveObjects().events, baselineEvents) << "the removal event is still open";
        EXPECT_EQ(tdrTimestampsBuffer.capacity(), 0u);
        EXPECT_EQ(deviceRemovedEvent, nullptr);
        EXPECT_EQ(device4, nullptr);
        EXPECT_EQ(driverApiDevice, nullptr);
    }

    static std::size_t logs(int level, std::string_view contains) {
        return ko::test::countCapturedLogs(level, contains);
    }
    static std::size_t messages() { return ko::test::capturedLogs().size(); }

    d3d11::test::SwapChainInfo swapChainInfo() const { return d3d11::test::swapChainInfo(renderer->swapChain); }

    RenderAPI::DX11Renderer* renderer = nullptr;
    HWND window = nullptr;
    std::size_t baselineEvents = 0;
};

}  // namespace startup_test
