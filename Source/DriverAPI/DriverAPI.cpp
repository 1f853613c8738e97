#include "DriverAPI/DriverAPI.h"

#include "Common/Log.h"

namespace driverAPI {

HRESULT DriverAPI::noDevice(const char* operation) {
    logMessage(kLogChannel, kLogFailure, "driverAPI::%s(): no device to create on", operation);
    return E_FAIL;
}

ko::basic_string<char> getDriverApiStatus() {
    return driverApi ? driverApi->getStatus() : ko::basic_string<char>();
}

}  // namespace driverAPI
