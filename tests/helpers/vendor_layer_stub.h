// A vendor multi-GPU layer for tests: every creation answers E_NOTIMPL and the status is a text
// the test sets. Tests derive from it to record or forward the calls they look at.
#pragma once

#include <utility>

#include "DriverAPI/DriverAPI.h"

namespace test_vendor {

class VendorLayerStub : public driverAPI::DriverAPI {
public:
    VendorLayerStub() = default;
    explicit VendorLayerStub(ko::basic_string<char> statusText) : status(std::move(statusText)) {}

    ko::basic_string<char> getStatus() override { return status; }
    HRESULT createTexture1D(const D3D11_TEXTURE1D_DESC*, const D3D11_SUBRESOURCE_DATA*, ID3D11Texture1D**) override {
        return E_NOTIMPL;
    }
    HRESULT createTexture2D(const D3D11_TEXTURE2D_DESC*, const D3D11_SUBRESOURCE_DATA*, ID3D11Texture2D**) override {
        return E_NOTIMPL;
    }
    HRESULT createTexture3D(const D3D11_TEXTURE3D_DESC*, const D3D11_SUBRESOURCE_DATA*, ID3D11Texture3D**) override {
        return E_NOTIMPL;
    }
    HRESULT createBuffer(const D3D11_BUFFER_DESC*, const D3D11_SUBRESOURCE_DATA*, ID3D11Buffer**) override {
        return E_NOTIMPL;
    }

    ko::basic_string<char> status;
};

}  // namespace test_vendor
