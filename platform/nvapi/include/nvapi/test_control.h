// Test controls of the NVIDIA driver interface's stand-in. Only tests include this header; the
// renderer reaches the entry points only through LoadLibraryA("nvapi64.dll") and GetProcAddress.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nvapi.h>

#define NVAPI_TEST_API __attribute__((visibility("default")))

namespace nvapi::test {

// Every answer of the library. Statuses are what each entry point returns; the SLI state's
// calls are numbered from 1 since install, and a call whose number is in failSliStateCalls
// answers NVAPI_ERROR with every field of the record but its version set to all ones (what a
// failed query leaves there is not defined).
struct Scenario {
    NvAPI_Status initialize = NVAPI_OK;
    NvAPI_Status unload = NVAPI_OK;
    NvAPI_Status driverVersion = NVAPI_OK;  // NvAPI_SYS_GetDriverAndBranchVersion
    NvU32 version = 41234;
    std::string branch = "r412_30";
    std::vector<std::size_t> failSliStateCalls;
    NvU32 maxAFRGroups = 2;
    NvU32 afrGroups = 2;
    // The current AFR index of the n-th successful SLI-state call is (n - 1) mod afrGroups
    // (0 with no groups): the index moves on once per query, as once per frame.
    NvAPI_Status objectHandle = NVAPI_OK;  // NvAPI_D3D_GetObjectHandleForResource
    NvAPI_Status resourceHint = NVAPI_OK;  // NvAPI_D3D_SetResourceHint
};

// One NvAPI_D3D_SetResourceHint call.
struct Hint {
    const void* device = nullptr;
    const void* resource = nullptr;  // the resource its handle names
    int category = 0;
    NvU32 hint = 0;
    NvU32 value = 0;
};

// Makes "nvapi64.dll" loadable (a module of the Windows subset with the seven entry points)
// answering as `scenario` says; forgets the calls made before.
NVAPI_TEST_API void install(const Scenario& scenario = Scenario());
// "nvapi64.dll" is absent again (the default).
NVAPI_TEST_API void uninstall();
// The entry points called since install, by name, in order.
NVAPI_TEST_API std::vector<std::string> calls();
NVAPI_TEST_API std::vector<Hint> hints();
// Whether NvAPI_Initialize has been answered NVAPI_OK more often than NvAPI_Unload was called.
NVAPI_TEST_API bool initialized();

}  // namespace nvapi::test
