// The demo host on Windows: a real window with a message pump, on the system's Direct3D 11.
#if defined(_WIN32)

#include <cstdio>
#include <string>

#include "ko/vfs.h"
#include "platform.h"

namespace demo {

namespace {

constexpr wchar_t kWindowClass[] = L"dx11renderer_demo_host";

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The demo ends by its frame count; closing the window only ends the message.
    if (message == WM_CLOSE) return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

std::filesystem::path executableFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::filesystem::current_path();
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return std::filesystem::path(path).parent_path();
}

bool useFolder(const std::filesystem::path& folder) {
    // The folder is mounted at "/" (searched last) and is the write directory; relative real
    // paths resolve from the current directory, which the demo sets to it.
    std::error_code error;
    std::filesystem::current_path(folder, error);
    const std::string utf8 = folder.u8string().size() ? reinterpret_cast<const char*>(folder.u8string().c_str()) : "";
    return !error && kovfs::mount(utf8.c_str(), "/", true, "demo_host", false) != kovfs::INVALID_MOUNT &&
           kovfs::set_write_dir(utf8.c_str());
}

HWND createWindow(int width, int height) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
    RECT rect{0, 0, width, height};
    const DWORD style = WS_OVERLAPPEDWINDOW;
    AdjustWindowRect(&rect, style, FALSE);
    HWND window = CreateWindowExW(0, kWindowClass, L"dx11renderer demo host", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, wc.hInstance,
                                  nullptr);
    if (window) {
        ShowWindow(window, SW_SHOW);
        pumpMessages();
    }
    return window;
}

void destroyWindow(HWND window) {
    if (window) DestroyWindow(window);
    pumpMessages();
    UnregisterClassW(kWindowClass, GetModuleHandleW(nullptr));
}

void pumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

bool canScriptDevice() { return false; }
void setCallLog(bool) {}
void removeDevice(ID3D11Device*) {}

bool lastDraw(ID3D11DeviceContext*, UINT, RecordedDraw&) { return false; }

std::size_t liveDeviceObjects() { return 0; }
void printLiveDeviceObjects() {}
const char* liveObjectsNote() { return " (not counted on the system's device)"; }

}  // namespace demo

#endif  // _WIN32
