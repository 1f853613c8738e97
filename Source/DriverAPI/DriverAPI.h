#pragma once

// The vendor multi-GPU layer's common interface. The renderer holds at most one vendor object,
// in the process-wide driverApi; without one the renderer runs as a single GPU.

#include <memory>

#include <d3d11.h>

#include "ko/string.h"

namespace driverAPI {

class DriverAPI {
public:
    virtual ~DriverAPI() = default;

    virtual void exit() {}
    virtual int getCoreCount() { return 1; }
    virtual int getCoreIdx() { return 0; }
    virtual void beginFrame() {}
    virtual ko::basic_string<char> getStatus() { return ko::basic_string<char>(); }
    virtual void interframeResourceSync(bool) {}
    virtual HRESULT createTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                    ID3D11Texture1D** texture) = 0;
    virtual HRESULT createTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                    ID3D11Texture2D** texture) = 0;
    virtual HRESULT createTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                    ID3D11Texture3D** texture) = 0;
    virtual HRESULT createBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                 ID3D11Buffer** buffer) = 0;

protected:
    // A creation asked while no renderer device is set: a message and E_FAIL.
    static HRESULT noDevice(const char* operation);
};

// The status text of the vendor object, or "" without one.
ko::basic_string<char> getDriverApiStatus();

}  // namespace driverAPI

// The vendor object, or null; set by init, deleted by shutdown (or when the library unloads).
extern std::unique_ptr<driverAPI::DriverAPI> driverApi;
// The renderer's device, for every device call of the vendor layer; set by init.
extern ID3D11Device* driverApiDevice;
