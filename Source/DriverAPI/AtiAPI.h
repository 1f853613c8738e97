#pragma once

// The AMD side of the vendor layer, on AMD GPU Services: made only when CrossFire runs on more
// than one GPU; the frame index goes round the GPUs, and resources are made through the driver
// extensions with a transfer type when the driver offers the CrossFire extension.

#include <cstdint>
#include <memory>

#include <amd_ags.h>

#include "DriverAPI/DriverAPI.h"
#include "DriverAPI/VendorLibrary.h"

namespace driverAPI {

// The entry points of "amd_ags_x64.dll" the layer calls.
struct AgsEntryPoints {
    decltype(&agsInit) init = nullptr;
    decltype(&agsDeInit) deInit = nullptr;
    decltype(&agsGetCrossfireGPUCount) getCrossfireGPUCount = nullptr;
    decltype(&agsDriverExtensions_Init) extensionsInit = nullptr;
    decltype(&agsDriverExtensions_CreateTexture1D) createTexture1D = nullptr;
    decltype(&agsDriverExtensions_CreateTexture2D) createTexture2D = nullptr;
    decltype(&agsDriverExtensions_CreateTexture3D) createTexture3D = nullptr;
    decltype(&agsDriverExtensions_CreateBuffer) createBuffer = nullptr;

    // Finds all of them; false when the library is absent or lacks one.
    bool resolve(VendorLibrary& library);
};

class AtiAPI final : public DriverAPI {
public:
    static constexpr const char kLibrary[] = "amd_ags_x64.dll";

    // Opens the library with explicit CrossFire; null (the session closed again) when the library
    // is absent, does not start, or reports fewer than two CrossFire GPUs.
    static DriverAPI* create();

    void exit() override;
    int getCoreCount() override { return static_cast<int>(gpuCount); }
    int getCoreIdx() override { return static_cast<int>(frameIndex); }
    void beginFrame() override { frameIndex = (frameIndex + 1) % gpuCount; }
    ko::basic_string<char> getStatus() override;
    void interframeResourceSync(bool sync) override { interframeSync = sync ? 1 : 0; }
    HRESULT createTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                            ID3D11Texture1D** texture) override;
    HRESULT createTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                            ID3D11Texture2D** texture) override;
    HRESULT createTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                            ID3D11Texture3D** texture) override;
    HRESULT createBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                         ID3D11Buffer** buffer) override;

    // ---- fields, in this order ---------------------------------------------------------------------
    AGSContext* context = nullptr;
    std::uint32_t gpuCount = 0;  // above 1
    std::uint32_t frameIndex = 0;
    std::uint8_t extensionsUsable = 0;  // the driver offers the CrossFire resource extension
    std::uint8_t interframeSync = 0;

private:
    AtiAPI(std::unique_ptr<VendorLibrary> library, const AgsEntryPoints& api, AGSContext* context, int gpus);
    // Transfer type of every creation: copied to the next frame's GPU when inter-frame sync is on,
    // else none.
    AGSAfrTransferType transferType() const {
        return interframeSync ? AGS_AFR_TRANSFER_2STEP_NO_BROADCAST : AGS_AFR_TRANSFER_DISABLE;
    }
    // With the extension: AMD's creation call with the transfer type, any non-zero answer E_FAIL;
    // without: the device's own creation on driverApiDevice.
    template <class ThroughAgs, class OnDevice>
    HRESULT createResource(const char* operation, ThroughAgs throughAgs, OnDevice onDevice);

    std::unique_ptr<VendorLibrary> library_;
    AgsEntryPoints api_;
};

}  // namespace driverAPI
