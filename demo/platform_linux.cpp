// The demo host on the project's software device and Windows subset.
#if !defined(_WIN32)

#include <cstdio>

#include <d3d11/test_control.h>
#include <ko/test_control.h>
#include <win32/test_control.h>

#include "platform.h"

namespace demo {

std::filesystem::path executableFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

// The folder is the file system's base directory (relative real paths and the write directory)
// and the working directory, from which the compiler opens effect files.
bool useFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::current_path(folder, error);
    return !error && ko::test::setVfsBaseDir(folder.string().c_str());
}

HWND createWindow(int width, int height) { return win32::test::createWindow(width, height); }
void destroyWindow(HWND window) { win32::test::destroyWindow(window); }
void pumpMessages() {}

bool canScriptDevice() { return true; }
void setCallLog(bool enabled) { d3d11::test::setCallLogEnabled(enabled); }
void removeDevice(ID3D11Device* device) { d3d11::test::removeDevice(device); }

std::size_t liveDeviceObjects() { return d3d11::test::liveObjects().size(); }
void printLiveDeviceObjects() { std::printf("%s", d3d11::test::liveObjectReport().c_str()); }
const char* liveObjectsNote() { return ""; }

}  // namespace demo

#endif  // !_WIN32
