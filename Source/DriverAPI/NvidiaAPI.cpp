#include "DriverAPI/NvidiaAPI.h"

#include <algorithm>

#include "Common/Log.h"

namespace driverAPI {

bool NvapiEntryPoints::resolve(VendorLibrary& library) {
    library.resolve("NvAPI_Initialize", initialize);
    library.resolve("NvAPI_Unload", unload);
    library.resolve("NvAPI_GetErrorMessage", getErrorMessage);
    library.resolve("NvAPI_SYS_GetDriverAndBranchVersion", getDriverAndBranchVersion);
    library.resolve("NvAPI_D3D_GetCurrentSLIState", getCurrentSLIState);
    library.resolve("NvAPI_D3D_GetObjectHandleForResource", getObjectHandleForResource);
    library.resolve("NvAPI_D3D_SetResourceHint", setResourceHint);
    return library.ok();
}

ko::basic_string<char> NvidiaAPI::errorText(const NvapiEntryPoints& api, NvAPI_Status status) {
    NvAPI_ShortString text = {};
    if (api.getErrorMessage && api.getErrorMessage(status, text) == NVAPI_OK) {
        text[sizeof(text) - 1] = '\0';
        return ko::basic_string<char>(text);
    }
    return ko::string_format("status %d", static_cast<int>(status));
}

DriverAPI* NvidiaAPI::create() {
    auto library = std::make_unique<VendorLibrary>(kLibrary);
    NvapiEntryPoints api;
    if (!library->loaded()) {
        logMessage(kLogChannel, kLogTrace, "NvAPI_Initialize Error: %s", "NVAPI_LIBRARY_NOT_FOUND");
        return nullptr;
    }
    if (!api.resolve(*library)) {
        logMessage(kLogChannel, kLogTrace, "NvAPI_Initialize Error: %s", "NVAPI_NO_IMPLEMENTATION");
        return nullptr;
    }
    const NvAPI_Status started = api.initialize();
    if (started != NVAPI_OK) {
        logMessage(kLogChannel, kLogTrace, "NvAPI_Initialize Error: %s", errorText(api, started).c_str());
        return nullptr;
    }
    logMessage(kLogChannel, kLogTrace, "NVIDIA API init OK");

    NvU32 driverVersion = 0;
    NvAPI_ShortString branch = {};
    NvAPI_Status status = api.getDriverAndBranchVersion(&driverVersion, branch);
    if (status != NVAPI_OK) {
        logMessage(kLogChannel, kLogTrace, "NvAPI_SYS_GetDriverAndBranchVersion Error: %s",
                   errorText(api, status).c_str());
        api.unload();
        return nullptr;
    }
    branch[sizeof(branch) - 1] = '\0';
    NV_GET_CURRENT_SLI_STATE state{};
    state.version = NV_GET_CURRENT_SLI_STATE_VER1;
    status = api.getCurrentSLIState(driverApiDevice, &state);
    if (status != NVAPI_OK) {
        logMessage(kLogChannel, kLogTrace, "NvAPI_D3D_GetCurrentSLIState Error: %s", errorText(api, status).c_str());
        api.unload();
        return nullptr;
    }
    logMessage(kLogChannel, kLogTrace, "NVIDIA Display Driver Version %d.%s", static_cast<int>(driverVersion), branch);
    if (state.numAFRGroups > 1) {
        logMessage(kLogChannel, kLogTrace, "SLI MODE Enabled on %d Cores.", static_cast<int>(state.numAFRGroups));
    }
    auto* made = new NvidiaAPI(std::move(library), api, state);
    made->readSliState(made->sliState);
    return made;
}

NvidiaAPI::NvidiaAPI(std::unique_ptr<VendorLibrary> library, const NvapiEntryPoints& api,
                     const NV_GET_CURRENT_SLI_STATE& state)
    : sliState(state), library_(std::move(library)), api_(api) {
    sliState.version = NV_GET_CURRENT_SLI_STATE_VER1;
}

bool NvidiaAPI::readSliState(NV_GET_CURRENT_SLI_STATE& out) {
    NV_GET_CURRENT_SLI_STATE read{};
    read.version = NV_GET_CURRENT_SLI_STATE_VER1;
    if (!driverApiDevice || api_.getCurrentSLIState(driverApiDevice, &read) != NVAPI_OK) return false;
    out = read;
    return true;
}

void NvidiaAPI::exit() {
    const NvAPI_Status status = api_.unload();
    if (status == NVAPI_OK) {
        logMessage(kLogChannel, kLogTrace, "NVIDIA API exit OK");
    } else {
        logMessage(kLogChannel, kLogTrace, "NvAPI_Unload Error: %s", errorText(api_, status).c_str());
    }
}

// A driver that reports no AFR group still renders on one GPU: callers divide by the count.
int NvidiaAPI::getCoreCount() { return std::max(static_cast<int>(sliState.numAFRGroups), 1); }

int NvidiaAPI::getCoreIdx() { return static_cast<int>(sliState.currentAFRIndex); }

void NvidiaAPI::beginFrame() { readSliState(sliState); }

ko::basic_string<char> NvidiaAPI::getStatus() {
    return ko::string_format("nvidia sli: (id=%d cur=%d max=%d)", static_cast<int>(sliState.currentAFRIndex),
                             static_cast<int>(sliState.numAFRGroups), static_cast<int>(sliState.maxNumAFRGroups));
}

void NvidiaAPI::hint(ID3D11Resource* resource) {
    if (!resource) return;
    NVDX_ObjectHandle handle = NVDX_OBJECT_NONE;
    if (api_.getObjectHandleForResource(driverApiDevice, resource, &handle) != NVAPI_OK) return;
    NvU32 value = interframeSync ? 0 : 1;
    // The hint is advice to the driver: the resource stands whatever it answers.
    api_.setResourceHint(driverApiDevice, handle, NVAPI_D3D_SRH_CATEGORY_SLI,
                         NVAPI_D3D_SRH_SLI_APP_CONTROLLED_INTERFRAME_CONTENT_SYNC, &value);
}

template <class Resource, class Make>
HRESULT NvidiaAPI::createHinted(const char* operation, Resource** out, Make make) {
    if (!driverApiDevice) return noDevice(operation);
    const HRESULT hr = make(driverApiDevice);
    if (SUCCEEDED(hr) && out) hint(*out);
    return hr;
}

HRESULT NvidiaAPI::createTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                   ID3D11Texture1D** texture) {
    return createHinted("createTexture1D", texture,
                        [&](ID3D11Device* device) { return device->CreateTexture1D(desc, data, texture); });
}

HRESULT NvidiaAPI::createTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                   ID3D11Texture2D** texture) {
    return createHinted("createTexture2D", texture,
                        [&](ID3D11Device* device) { return device->CreateTexture2D(desc, data, texture); });
}

HRESULT NvidiaAPI::createTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                   ID3D11Texture3D** texture) {
    return createHinted("createTexture3D", texture,
                        [&](ID3D11Device* device) { return device->CreateTexture3D(desc, data, texture); });
}

HRESULT NvidiaAPI::createBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                ID3D11Buffer** buffer) {
    return createHinted("createBuffer", buffer,
                        [&](ID3D11Device* device) { return device->CreateBuffer(desc, data, buffer); });
}

}  // namespace driverAPI
