#pragma once

// The NVIDIA side of the vendor layer, on the NVIDIA driver interface: the SLI state gives the
// GPU count and the GPU of the current frame, and every resource made through it gets the SLI
// hint that says whether the application keeps its contents in step between the GPUs itself.

#include <cstdint>
#include <memory>

#include <nvapi.h>

#include "DriverAPI/DriverAPI.h"
#include "DriverAPI/VendorLibrary.h"

namespace driverAPI {

// The entry points of "nvapi64.dll" the layer calls.
struct NvapiEntryPoints {
    decltype(&NvAPI_Initialize) initialize = nullptr;
    decltype(&NvAPI_Unload) unload = nullptr;
    decltype(&NvAPI_GetErrorMessage) getErrorMessage = nullptr;
    decltype(&NvAPI_SYS_GetDriverAndBranchVersion) getDriverAndBranchVersion = nullptr;
    decltype(&NvAPI_D3D_GetCurrentSLIState) getCurrentSLIState = nullptr;
    decltype(&NvAPI_D3D_GetObjectHandleForResource) getObjectHandleForResource = nullptr;
    decltype(&NvAPI_D3D_SetResourceHint) setResourceHint = nullptr;

    // Finds all of them; false when the library is absent or lacks one.
    bool resolve(VendorLibrary& library);
};

class NvidiaAPI final : public DriverAPI {
public:
    static constexpr const char kLibrary[] = "nvapi64.dll";

    // Starts the driver interface and reads the SLI state; null (the interface unloaded again)
    // when the library is absent or any step fails. Made also with a single AFR group.
    static DriverAPI* create();

    void exit() override;
    // The AFR groups of the last SLI state, at least 1.
    int getCoreCount() override;
    int getCoreIdx() override;
    // Reads the SLI state again; a failed read keeps the state read before.
    void beginFrame() override;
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
    NV_GET_CURRENT_SLI_STATE sliState{};
    std::uint8_t interframeSync = 0;

private:
    NvidiaAPI(std::unique_ptr<VendorLibrary> library, const NvapiEntryPoints& api,
              const NV_GET_CURRENT_SLI_STATE& state);
    // The SLI state of driverApiDevice into `out`; false (out untouched) when the read fails.
    bool readSliState(NV_GET_CURRENT_SLI_STATE& out);
    // The hint on a resource just made: its contents are kept in step by the application (value 1)
    // unless inter-frame sync is on.
    void hint(ID3D11Resource* resource);
    // make(device) on driverApiDevice, and the hint on what it made; make's HRESULT.
    template <class Resource, class Make>
    HRESULT createHinted(const char* operation, Resource** out, Make make);
    // The text of a status, for the messages.
    static ko::basic_string<char> errorText(const NvapiEntryPoints& api, NvAPI_Status status);

    std::unique_ptr<VendorLibrary> library_;
    NvapiEntryPoints api_;
};

}  // namespace driverAPI
