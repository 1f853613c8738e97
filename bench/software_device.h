// Set-ups for the benchmarks, each with the call log off so that recording costs nothing and
// every device control reset before and after: a software device with its immediate context, and
// a renderer started on a window of the Windows subset.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <d3d11.h>

#include "Renderer/DX11Renderer.h"
#include "d3d11/test_control.h"
#include "ko/log.h"
#include "ko/lua_config.h"
#include "win32/test_control.h"

namespace bench {

struct SoftwareDevice {
    SoftwareDevice() {
        d3d11::test::resetAll();
        d3d11::test::setCallLogEnabled(false);
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                     &device, nullptr, &context))) {
            std::fprintf(stderr, "D3D11CreateDevice failed\n");
            std::abort();
        }
    }
    ~SoftwareDevice() {
        context->Release();
        device->Release();
        d3d11::test::resetAll();
    }
    SoftwareDevice(const SoftwareDevice&) = delete;
    SoftwareDevice& operator=(const SoftwareDevice&) = delete;

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
};

// A renderer from createRenderer, started by init (no vsync) on a window of `width` x `height`
// with the configuration `config` (Lua text), and shut down at the end. The log is kept to
// failures meanwhile: start-up traces and the notes on pieces not built would fill the table.
// `beforeInit` runs after the device controls are reset and before init, for a control that
// start-up must already see. renderer() is null when init failed (init ended it).
class StartedRenderer {
public:
    explicit StartedRenderer(int width = 640, int height = 480, const char* config = "",
                             void (*beforeInit)() = nullptr)
        : logLevel_(ko_get_max_log_level()) {
        ko_set_max_log_level(8);
        d3d11::test::resetAll();
        d3d11::test::setCallLogEnabled(false);
        if (beforeInit) beforeInit();
        window_ = win32::test::createWindow(width, height);
        renderer_ = static_cast<RenderAPI::DX11Renderer*>(createRenderer());
        RenderAPI::pRenderApi = renderer_;
        Lua::Config settings;
        settings.loadString(config);
        if (!renderer_->init(settings, reinterpret_cast<std::uintptr_t>(window_), width, height, false, 0, 0,
                             static_cast<render::FMT_ENUM>(75), render::MSAA_NONE, nullptr)) {
            renderer_ = nullptr;  // init ended it
            RenderAPI::pRenderApi = nullptr;
        }
    }
    ~StartedRenderer() {
        if (renderer_) {
            RenderAPI::pRenderApi = nullptr;
            renderer_->shutdown();
        }
        if (window_) win32::test::destroyWindow(window_);
        d3d11::test::resetAll();
        ko_set_max_log_level(logLevel_);
    }
    StartedRenderer(const StartedRenderer&) = delete;
    StartedRenderer& operator=(const StartedRenderer&) = delete;

    RenderAPI::DX11Renderer* renderer() const { return renderer_; }

private:
    int logLevel_;
    HWND window_ = nullptr;
    RenderAPI::DX11Renderer* renderer_ = nullptr;
};

}  // namespace bench
