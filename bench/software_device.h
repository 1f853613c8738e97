// A software device and its immediate context for the benchmarks, with the call log off so that
// recording costs nothing; every control is reset before and after.
#pragma once

#include <cstdio>
#include <cstdlib>

#include <d3d11.h>

#include "d3d11/test_control.h"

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

}  // namespace bench
