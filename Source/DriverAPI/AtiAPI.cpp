#include "DriverAPI/AtiAPI.h"

#include "Common/Log.h"

namespace driverAPI {
namespace {

const char* text(const char* value) { return value ? value : ""; }

}  // namespace

bool AgsEntryPoints::resolve(VendorLibrary& library) {
    library.resolve("agsInit", init);
    library.resolve("agsDeInit", deInit);
    library.resolve("agsGetCrossfireGPUCount", getCrossfireGPUCount);
    library.resolve("agsDriverExtensions_Init", extensionsInit);
    library.resolve("agsDriverExtensions_CreateTexture1D", createTexture1D);
    library.resolve("agsDriverExtensions_CreateTexture2D", createTexture2D);
    library.resolve("agsDriverExtensions_CreateTexture3D", createTexture3D);
    library.resolve("agsDriverExtensions_CreateBuffer", createBuffer);
    return library.ok();
}

DriverAPI* AtiAPI::create() {
    auto library = std::make_unique<VendorLibrary>(kLibrary);
    AgsEntryPoints api;
    AGSContext* context = nullptr;
    AGSConfiguration config = {};
    config.crossfireMode = AGS_CROSSFIRE_MODE_EXPLICIT_AFR;
    AGSGPUInfo info = {};
    if (!library->loaded() || !api.resolve(*library) || api.init(&context, &config, &info) != AGS_SUCCESS) {
        logMessage(kLogChannel, kLogTrace, "AtiAPI_Initialize Error");
        return nullptr;
    }
    int count = 0;
    if (api.getCrossfireGPUCount(context, &count) == AGS_SUCCESS) {
        logMessage(kLogChannel, kLogTrace, "ATI Adapter %s", text(info.adapterString));
        logMessage(kLogChannel, kLogTrace, "ATI Driver Version %s", text(info.driverVersion));
        logMessage(kLogChannel, kLogTrace, "AGS Version %d.%d.%d", info.agsVersionMajor, info.agsVersionMinor,
                   info.agsVersionPatch);
        if (count > 1) {
            logMessage(kLogChannel, kLogTrace, "CrossFire Mode Enabled on %d Cores.", count);
            auto* made = new AtiAPI(std::move(library), api, context, count);
            unsigned int extensions = 0;
            if (driverApiDevice && api.extensionsInit(context, driverApiDevice, &extensions) == AGS_SUCCESS) {
                made->extensionsUsable = (extensions & AGS_EXTENSION_CROSSFIRE_API) ? 1 : 0;
            }
            return made;
        }
    }
    api.deInit(context);
    return nullptr;
}

AtiAPI::AtiAPI(std::unique_ptr<VendorLibrary> library, const AgsEntryPoints& api, AGSContext* session, int gpus)
    : context(session), gpuCount(static_cast<std::uint32_t>(gpus)), library_(std::move(library)), api_(api) {}

void AtiAPI::exit() {
    const AGSReturnCode code = api_.deInit(context);
    context = nullptr;
    logMessage(kLogChannel, kLogTrace, code == AGS_SUCCESS ? "AtiAPI exit OK" : "AtiAPI_Unload Error");
}

ko::basic_string<char> AtiAPI::getStatus() {
    return ko::string_format("ATI CrossFire: %d/%d ", static_cast<int>(frameIndex), static_cast<int>(gpuCount));
}

template <class ThroughAgs, class OnDevice>
HRESULT AtiAPI::createResource(const char* operation, ThroughAgs throughAgs, OnDevice onDevice) {
    if (extensionsUsable) return throughAgs(transferType()) == AGS_SUCCESS ? S_OK : E_FAIL;
    if (!driverApiDevice) return noDevice(operation);
    return onDevice(driverApiDevice);
}

HRESULT AtiAPI::createTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                ID3D11Texture1D** texture) {
    return createResource(
        "createTexture1D", [&](AGSAfrTransferType t) { return api_.createTexture1D(context, desc, data, texture, t); },
        [&](ID3D11Device* device) { return device->CreateTexture1D(desc, data, texture); });
}

HRESULT AtiAPI::createTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                ID3D11Texture2D** texture) {
    return createResource(
        "createTexture2D", [&](AGSAfrTransferType t) { return api_.createTexture2D(context, desc, data, texture, t); },
        [&](ID3D11Device* device) { return device->CreateTexture2D(desc, data, texture); });
}

HRESULT AtiAPI::createTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                ID3D11Texture3D** texture) {
    return createResource(
        "createTexture3D", [&](AGSAfrTransferType t) { return api_.createTexture3D(context, desc, data, texture, t); },
        [&](ID3D11Device* device) { return device->CreateTexture3D(desc, data, texture); });
}

HRESULT AtiAPI::createBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                             ID3D11Buffer** buffer) {
    return createResource(
        "createBuffer", [&](AGSAfrTransferType t) { return api_.createBuffer(context, desc, data, buffer, t); },
        [&](ID3D11Device* device) { return device->CreateBuffer(desc, data, buffer); });
}

}  // namespace driverAPI
