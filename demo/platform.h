// What the demo host does differently on its two platforms: on Linux it runs on the project's
// software device and Windows subset, whose test controls script a window, device removal and
// the live-object report; on Windows it makes a real window and runs on the system's Direct3D 11.
#pragma once

#include <windows.h>

#include <d3d11.h>

#include <cstddef>
#include <filesystem>

namespace demo {

// The folder of the running executable (the renderer library and the configuration lie there).
std::filesystem::path executableFolder();

// Makes the configured texture folders, given relative, resolve from `folder`, and writes (TDR
// reports, captures) go there.
bool useFolder(const std::filesystem::path& folder);

// A window with a client area of the given size, and its end.
HWND createWindow(int width, int height);
void destroyWindow(HWND window);
// Handles the window messages that are waiting (a real window must be pumped every frame).
void pumpMessages();

// Options only the software device can honour; each says so when the platform cannot.
bool canScriptDevice();
void setCallLog(bool enabled);
void removeDevice(ID3D11Device* device);

// Device objects left alive after shutdown: their count, and the report printed when there are
// any. The system's device has no such count without its debug layer: 0 there.
std::size_t liveDeviceObjects();
void printLiveDeviceObjects();
const char* liveObjectsNote();

}  // namespace demo
