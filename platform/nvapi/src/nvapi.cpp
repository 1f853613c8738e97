// The NVIDIA driver interface's stand-in: scripted answers (nvapi/test_control.h) and a record of
// the calls. The entry points are hidden; install hands them to the Windows subset as the
// exports of the module "nvapi64.dll".
#include <nvapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include <win32/test_control.h>

#include "nvapi/test_control.h"

namespace {

// An entry point as the module table holds it (FARPROC stands for any function type).
template <class Function>
FARPROC exported(Function function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

constexpr const char kModule[] = "nvapi64.dll";

struct State {
    std::mutex mutex;
    nvapi::test::Scenario scenario;
    std::vector<std::string> calls;
    std::vector<nvapi::test::Hint> hints;
    std::size_t sliStateCalls = 0;
    std::size_t sliStateAnswers = 0;
    int initializations = 0;
};

State& state() {
    static State s;
    return s;
}

// Records the call; the caller holds the lock.
void record(State& s, const char* name) { s.calls.emplace_back(name); }

void copyShort(NvAPI_ShortString out, const char* text) {
    std::snprintf(out, sizeof(NvAPI_ShortString), "%s", text);
}

const char* statusName(NvAPI_Status status) {
    switch (status) {
        case NVAPI_OK: return "NVAPI_OK";
        case NVAPI_ERROR: return "NVAPI_ERROR";
        case NVAPI_LIBRARY_NOT_FOUND: return "NVAPI_LIBRARY_NOT_FOUND";
        case NVAPI_NO_IMPLEMENTATION: return "NVAPI_NO_IMPLEMENTATION";
        case NVAPI_API_NOT_INITIALIZED: return "NVAPI_API_NOT_INITIALIZED";
        case NVAPI_INVALID_ARGUMENT: return "NVAPI_INVALID_ARGUMENT";
        case NVAPI_NVIDIA_DEVICE_NOT_FOUND: return "NVAPI_NVIDIA_DEVICE_NOT_FOUND";
        case NVAPI_INCOMPATIBLE_STRUCT_VERSION: return "NVAPI_INCOMPATIBLE_STRUCT_VERSION";
    }
    return nullptr;
}

}  // namespace

extern "C" {

NvAPI_Status NVAPI_INTERFACE NvAPI_Initialize() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, "NvAPI_Initialize");
    if (s.scenario.initialize == NVAPI_OK) ++s.initializations;
    return s.scenario.initialize;
}

NvAPI_Status NVAPI_INTERFACE NvAPI_Unload() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, "NvAPI_Unload");
    if (s.initializations == 0) return NVAPI_API_NOT_INITIALIZED;
    --s.initializations;
    return s.scenario.unload;
}

NvAPI_Status NVAPI_INTERFACE NvAPI_GetErrorMessage(NvAPI_Status status, NvAPI_ShortString text) {
    if (!text) return NVAPI_INVALID_ARGUMENT;
    const char* name = statusName(status);
    if (name) {
        copyShort(text, name);
    } else {
        std::snprintf(text, sizeof(NvAPI_ShortString), "NVAPI status %d", static_cast<int>(status));
    }
    return NVAPI_OK;
}

NvAPI_Status NVAPI_INTERFACE NvAPI_SYS_GetDriverAndBranchVersion(NvU32* driverVersion, NvAPI_ShortString branch) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, "NvAPI_SYS_GetDriverAndBranchVersion");
    if (s.initializations == 0) return NVAPI_API_NOT_INITIALIZED;
    if (!driverVersion || !branch) return NVAPI_INVALID_ARGUMENT;
    if (s.scenario.driverVersion != NVAPI_OK) return s.scenario.driverVersion;
    *driverVersion = s.scenario.version;
    copyShort(branch, s.scenario.branch.c_str());
    return NVAPI_OK;
}

NvAPI_Status NVAPI_INTERFACE NvAPI_D3D_GetCurrentSLIState(IUnknown* device, NV_GET_CURRENT_SLI_STATE* sli) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, "NvAPI_D3D_GetCurrentSLIState");
    const std::size_t call = ++s.sliStateCalls;
    if (s.initializations == 0) return NVAPI_API_NOT_INITIALIZED;
    if (!device || !sli) return NVAPI_INVALID_ARGUMENT;
    if (sli->version != NV_GET_CURRENT_SLI_STATE_VER1) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
    const auto& failing = s.scenario.failSliStateCalls;
    if (std::find(failing.begin(), failing.end(), call) != failing.end()) {
        // A failed query leaves the record's contents undefined: here they are all ones.
        const NvU32 version = sli->version;
        std::memset(sli, 0xFF, sizeof(*sli));
        sli->version = version;
        return NVAPI_ERROR;
    }
    const NvU32 groups = s.scenario.afrGroups;
    const std::size_t answer = s.sliStateAnswers++;
    sli->maxNumAFRGroups = s.scenario.maxAFRGroups;
    sli->numAFRGroups = groups;
    sli->currentAFRIndex = groups ? static_cast<NvU32>(answer % groups) : 0;
    sli->nextFrameAFRIndex = groups ? static_cast<NvU32>((answer + 1) % groups) : 0;
    sli->previousFrameAFRIndex = groups ? static_cast<NvU32>((answer + groups - 1) % groups) : 0;
    sli->bIsCurAFRGroupNew = 0;
    sli->reserved = 0;
    return NVAPI_OK;
}

NvAPI_Status NVAPI_INTERFACE NvAPI_D3D_GetObjectHandleForResource(IUnknown* device, IUnknown* resource,
                                                                  NVDX_ObjectHandle* handle) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, "NvAPI_D3D_GetObjectHandleForResource");
    if (s.initializations == 0) return NVAPI_API_NOT_INITIALIZED;
    if (!device || !resource || !handle) return NVAPI_INVALID_ARGUMENT;
    if (s.scenario.objectHandle != NVAPI_OK) return s.scenario.objectHandle;
    *handle = reinterpret_cast<NVDX_ObjectHandle>(resource);
    return NVAPI_OK;
}

NvAPI_Status NVAPI_INTERFACE NvAPI_D3D_SetResourceHint(IUnknown* device, NVDX_ObjectHandle resource,
                                                       NVAPI_D3D_SETRESOURCEHINT_CATEGORY category, NvU32 hint,
                                                       NvU32* value) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record(s, "NvAPI_D3D_SetResourceHint");
    if (s.initializations == 0) return NVAPI_API_NOT_INITIALIZED;
    if (!device || resource == NVDX_OBJECT_NONE || !value) return NVAPI_INVALID_ARGUMENT;
    s.hints.push_back({device, resource, static_cast<int>(category), hint, *value});
    return s.scenario.resourceHint;
}

}  // extern "C"

namespace nvapi::test {

void install(const Scenario& scenario) {
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.scenario = scenario;
        s.calls.clear();
        s.hints.clear();
        s.sliStateCalls = 0;
        s.sliStateAnswers = 0;
        s.initializations = 0;
    }
    const std::map<std::string, FARPROC> exports = {
        {"NvAPI_Initialize", exported(&NvAPI_Initialize)},
        {"NvAPI_Unload", exported(&NvAPI_Unload)},
        {"NvAPI_GetErrorMessage", exported(&NvAPI_GetErrorMessage)},
        {"NvAPI_SYS_GetDriverAndBranchVersion", exported(&NvAPI_SYS_GetDriverAndBranchVersion)},
        {"NvAPI_D3D_GetCurrentSLIState", exported(&NvAPI_D3D_GetCurrentSLIState)},
        {"NvAPI_D3D_GetObjectHandleForResource", exported(&NvAPI_D3D_GetObjectHandleForResource)},
        {"NvAPI_D3D_SetResourceHint", exported(&NvAPI_D3D_SetResourceHint)},
    };
    win32::test::registerVirtualModule(kModule, exports);
}

void uninstall() { win32::test::unregisterVirtualModule(kModule); }

std::vector<std::string> calls() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.calls;
}

std::vector<Hint> hints() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.hints;
}

bool initialized() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.initializations > 0;
}

}  // namespace nvapi::test
