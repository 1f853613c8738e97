// The AMD GPU Services stand-in: scripted answers (ags/test_control.h) and a record of the calls.
// The entry points are hidden; install hands them to the Windows subset as the exports of the
// module "amd_ags_x64.dll". A context remembers the device its driver extensions were started on,
// and a successful creation makes the resource there.
#include <amd_ags.h>

#include <map>
#include <mutex>
#include <set>

#include <win32/test_control.h>

#include "ags/test_control.h"

struct AGSContext {
    ID3D11Device* device = nullptr;  // no reference: the caller's device outlives the context
};

namespace {

// An entry point as the module table holds it (FARPROC stands for any function type).
template <class Function>
FARPROC exported(Function function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

constexpr const char kModule[] = "amd_ags_x64.dll";

struct State {
    std::mutex mutex;
    ags::test::Scenario scenario;
    std::vector<std::string> calls;
    std::vector<ags::test::Creation> creations;
    std::set<AGSContext*> contexts;
    int crossfireMode = -1;
};

State& state() {
    static State s;
    return s;
}

// One creation through the extensions: the scripted code, or the device's own creation.
template <class Desc, class Resource, class Make>
AGSReturnCode create(const char* name, AGSContext* context, const Desc* desc, Resource** out,
                     AGSAfrTransferType transfer, Make make) {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.calls.emplace_back(name);
    if (!context || !s.contexts.count(context) || !desc || !out) return AGS_INVALID_ARGS;
    if (!context->device) return AGS_EXTENSION_NOT_SUPPORTED;
    const AGSReturnCode scripted = s.scenario.create;
    s.creations.push_back({name, transfer, nullptr});
    const std::size_t index = s.creations.size() - 1;
    if (scripted != AGS_SUCCESS) return scripted;
    ID3D11Device* device = context->device;
    lock.unlock();
    const HRESULT hr = make(device);
    lock.lock();
    if (FAILED(hr)) return AGS_INVALID_ARGS;
    s.creations[index].resource = *out;
    return AGS_SUCCESS;
}

}  // namespace

extern "C" {

AGSReturnCode AMD_AGS_API agsInit(AGSContext** context, const AGSConfiguration* config, AGSGPUInfo* gpuInfo) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.emplace_back("agsInit");
    if (!context) return AGS_INVALID_ARGS;
    s.crossfireMode = config ? static_cast<int>(config->crossfireMode) : -1;
    if (s.scenario.init != AGS_SUCCESS) return s.scenario.init;
    auto* made = new AGSContext();
    s.contexts.insert(made);
    *context = made;
    if (gpuInfo) {
        gpuInfo->agsVersionMajor = s.scenario.version[0];
        gpuInfo->agsVersionMinor = s.scenario.version[1];
        gpuInfo->agsVersionPatch = s.scenario.version[2];
        gpuInfo->adapterString = s.scenario.adapter.c_str();
        gpuInfo->driverVersion = s.scenario.driverVersion.c_str();
    }
    return AGS_SUCCESS;
}

AGSReturnCode AMD_AGS_API agsDeInit(AGSContext* context) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.emplace_back("agsDeInit");
    if (!context || !s.contexts.erase(context)) return AGS_INVALID_ARGS;
    delete context;
    return s.scenario.deInit;
}

AGSReturnCode AMD_AGS_API agsGetCrossfireGPUCount(AGSContext* context, int* numGPUs) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.emplace_back("agsGetCrossfireGPUCount");
    if (!context || !s.contexts.count(context) || !numGPUs) return AGS_INVALID_ARGS;
    if (s.scenario.gpuCount != AGS_SUCCESS) return s.scenario.gpuCount;
    *numGPUs = s.scenario.gpus;
    return AGS_SUCCESS;
}

AGSReturnCode AMD_AGS_API agsDriverExtensions_Init(AGSContext* context, ID3D11Device* device,
                                                   unsigned int* extensionsSupported) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.emplace_back("agsDriverExtensions_Init");
    if (!context || !s.contexts.count(context) || !device || !extensionsSupported) return AGS_INVALID_ARGS;
    if (s.scenario.extensionsInit != AGS_SUCCESS) return s.scenario.extensionsInit;
    context->device = device;
    *extensionsSupported = s.scenario.extensions;
    return AGS_SUCCESS;
}

AGSReturnCode AMD_AGS_API agsDriverExtensions_CreateBuffer(AGSContext* context, const D3D11_BUFFER_DESC* desc,
                                                           const D3D11_SUBRESOURCE_DATA* data, ID3D11Buffer** buffer,
                                                           AGSAfrTransferType transferType) {
    return create("agsDriverExtensions_CreateBuffer", context, desc, buffer, transferType,
                  [&](ID3D11Device* device) { return device->CreateBuffer(desc, data, buffer); });
}

AGSReturnCode AMD_AGS_API agsDriverExtensions_CreateTexture1D(AGSContext* context, const D3D11_TEXTURE1D_DESC* desc,
                                                              const D3D11_SUBRESOURCE_DATA* data,
                                                              ID3D11Texture1D** texture,
                                                              AGSAfrTransferType transferType) {
    return create("agsDriverExtensions_CreateTexture1D", context, desc, texture, transferType,
                  [&](ID3D11Device* device) { return device->CreateTexture1D(desc, data, texture); });
}

AGSReturnCode AMD_AGS_API agsDriverExtensions_CreateTexture2D(AGSContext* context, const D3D11_TEXTURE2D_DESC* desc,
                                                              const D3D11_SUBRESOURCE_DATA* data,
                                                              ID3D11Texture2D** texture,
                                                              AGSAfrTransferType transferType) {
    return create("agsDriverExtensions_CreateTexture2D", context, desc, texture, transferType,
                  [&](ID3D11Device* device) { return device->CreateTexture2D(desc, data, texture); });
}

AGSReturnCode AMD_AGS_API agsDriverExtensions_CreateTexture3D(AGSContext* context, const D3D11_TEXTURE3D_DESC* desc,
                                                              const D3D11_SUBRESOURCE_DATA* data,
                                                              ID3D11Texture3D** texture,
                                                              AGSAfrTransferType transferType) {
    return create("agsDriverExtensions_CreateTexture3D", context, desc, texture, transferType,
                  [&](ID3D11Device* device) { return device->CreateTexture3D(desc, data, texture); });
}

}  // extern "C"

namespace ags::test {

void install(const Scenario& scenario) {
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.scenario = scenario;
        s.calls.clear();
        s.creations.clear();
        s.crossfireMode = -1;
    }
    const std::map<std::string, FARPROC> exports = {
        {"agsInit", exported(&agsInit)},
        {"agsDeInit", exported(&agsDeInit)},
        {"agsGetCrossfireGPUCount", exported(&agsGetCrossfireGPUCount)},
        {"agsDriverExtensions_Init", exported(&agsDriverExtensions_Init)},
        {"agsDriverExtensions_CreateBuffer", exported(&agsDriverExtensions_CreateBuffer)},
        {"agsDriverExtensions_CreateTexture1D", exported(&agsDriverExtensions_CreateTexture1D)},
        {"agsDriverExtensions_CreateTexture2D", exported(&agsDriverExtensions_CreateTexture2D)},
        {"agsDriverExtensions_CreateTexture3D", exported(&agsDriverExtensions_CreateTexture3D)},
    };
    win32::test::registerVirtualModule(kModule, exports);
}

void uninstall() { win32::test::unregisterVirtualModule(kModule); }

std::vector<std::string> calls() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.calls;
}

std::vector<Creation> creations() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.creations;
}

int lastCrossfireMode() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.crossfireMode;
}

int openContexts() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.contexts.size());
}

}  // namespace ags::test
