// Test controls of the AMD GPU Services stand-in. Only tests include this header; the renderer
// reaches the entry points only through LoadLibraryA("amd_ags_x64.dll") and GetProcAddress.
#pragma once

#include <string>
#include <vector>

#include <amd_ags.h>

#define AGS_TEST_API __attribute__((visibility("default")))

namespace ags::test {

// Every answer of the library: the return code of each entry point and what it reports.
struct Scenario {
    AGSReturnCode init = AGS_SUCCESS;
    AGSReturnCode deInit = AGS_SUCCESS;
    AGSReturnCode gpuCount = AGS_SUCCESS;
    int gpus = 2;
    AGSReturnCode extensionsInit = AGS_SUCCESS;
    unsigned int extensions = AGS_EXTENSION_CROSSFIRE_API;
    // Every creation call: non-zero answers the code and creates nothing; AGS_SUCCESS creates the
    // resource on the device given to agsDriverExtensions_Init.
    AGSReturnCode create = AGS_SUCCESS;
    std::string adapter = "Radeon stand-in";
    std::string driverVersion = "19.10.1";
    int version[3] = {3, 2, 0};
};

// One creation call through the driver extensions.
struct Creation {
    std::string entryPoint;
    AGSAfrTransferType transferType = AGS_AFR_TRANSFER_DEFAULT;
    const void* resource = nullptr;  // what it created, or null
};

// Makes "amd_ags_x64.dll" loadable (a module of the Windows subset with the eight entry points)
// answering as `scenario` says; forgets the calls made before.
AGS_TEST_API void install(const Scenario& scenario = Scenario());
// "amd_ags_x64.dll" is absent again (the default).
AGS_TEST_API void uninstall();
// The entry points called since install, by name, in order.
AGS_TEST_API std::vector<std::string> calls();
AGS_TEST_API std::vector<Creation> creations();
// The CrossFire mode of the last agsInit's configuration (-1: none given).
AGS_TEST_API int lastCrossfireMode();
// Contexts made by agsInit and not yet given back to agsDeInit.
AGS_TEST_API int openContexts();

}  // namespace ags::test
