#include "DriverAPI/VendorLibrary.h"

#include "Common/Log.h"
#include "Textures/SiblingLibrary.h"

namespace driverAPI {

VendorLibrary::VendorLibrary(const char* fileName)
    : fileName_(fileName), module_(RenderAPI::loadSiblingLibrary(fileName)) {}

VendorLibrary::~VendorLibrary() {
    if (module_) FreeLibrary(module_);
}

FARPROC VendorLibrary::find(const char* name) {
    if (!module_) {
        complete_ = false;
        return nullptr;
    }
    FARPROC entry = GetProcAddress(module_, name);
    if (!entry) {
        complete_ = false;
        logMessage(kLogChannel, kLogFailure, "%s has no entry point %s; the vendor layer is not used", fileName_,
                   name);
    }
    return entry;
}

}  // namespace driverAPI
