// What the texture benchmarks share: a renderer with a software device and a texture manager and
// nothing else started, and a per-call clock for ratios taken in one run.
#pragma once

#include <d3d11.h>

#include <chrono>

#include <d3d11/test_control.h>

#include "Renderer/DX11Renderer.h"
#include "Textures/DX11TextureManager.h"
#include "ko/log.h"

namespace texture_bench {

// A renderer with a device and a texture manager and nothing else started.
class TextureBench {
public:
    TextureBench() : logLevel_(ko_get_max_log_level()) {
        ko_set_max_log_level(4);  // the manager's start-up notes are not what is measured
        d3d11::test::resetAll();
        d3d11::test::setCallLogEnabled(false);
        renderer_ = new RenderAPI::DX11Renderer();
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                     &renderer_->device, nullptr, &renderer_->context))) {
            return;
        }
        manager_ = new RenderAPI::DX11TextureManager(renderer_);
    }
    ~TextureBench() {
        delete manager_;
        renderer_->shutdown();
        d3d11::test::resetAll();
        ko_set_max_log_level(logLevel_);
    }
    TextureBench(const TextureBench&) = delete;
    TextureBench& operator=(const TextureBench&) = delete;

    RenderAPI::DX11TextureManager* manager() const { return manager_; }
    ID3D11DeviceContext* context() const { return renderer_->context; }
    ID3D11Device* device() const { return renderer_->device; }
    RenderAPI::DX11Renderer* renderer() const { return renderer_; }

private:
    int logLevel_;
    RenderAPI::DX11Renderer* renderer_ = nullptr;
    RenderAPI::DX11TextureManager* manager_ = nullptr;
};

template <class F>
inline double nanosecondsPerCall(int calls, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) f();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / calls;
}

}  // namespace texture_bench
