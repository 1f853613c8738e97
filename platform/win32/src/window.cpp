// Windows are entries of a registry: an HWND and its client size.
#include <mutex>
#include <unordered_map>

#include "internal.h"

namespace {

// Keeps a table from handle value to client size, which stands in for real windows. createWindow
// adds an entry, resizeWindow replaces its size, and destroyWindow or resetWindows removes it,
// after which the handle is no longer recognised. GetClientRect and isWindow look handles up in
// the same table, and one mutex guards every access.
struct Window {
  LONG width;
  LONG height;
};

std::mutex g_mutex;
std::unordered_map<std::uintptr_t, Window> g_windows;

}  // namespace

namespace win32::detail {
// Takes the mutex itself, so it must not be called with this file's mutex held.
bool isWindow(HWND window) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_windows.count(valueOf(window)) != 0;
}
void resetWindows() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_windows.clear();
}
std::size_t liveWindows() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_windows.size();
}
}  // namespace win32::detail

namespace win32::test {
HWND createWindow(LONG clientWidth, LONG clientHeight) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::uintptr_t value = detail::newHandleValue();
  // Negative sizes are stored as 0, so a request for -5 by 300 gives a client area of 0 by 300.
  g_windows[value] = {clientWidth < 0 ? 0 : clientWidth, clientHeight < 0 ? 0 : clientHeight};
  return detail::handleFrom<HWND>(value);
}
bool resizeWindow(HWND window, LONG clientWidth, LONG clientHeight) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_windows.find(detail::valueOf(window));
  if (it == g_windows.end()) return false;
  it->second = {clientWidth < 0 ? 0 : clientWidth, clientHeight < 0 ? 0 : clientHeight};
  return true;
}
bool destroyWindow(HWND window) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_windows.erase(detail::valueOf(window)) != 0;
}
}  // namespace win32::test

extern "C" BOOL GetClientRect(HWND window, LPRECT rect) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_windows.find(win32::detail::valueOf(window));
  if (it == g_windows.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Checked after the handle, so a bad window with a null rect reports the window error.
  if (rect == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  *rect = {0, 0, it->second.width, it->second.height};
  return TRUE;
}

extern "C" BOOL IsWindow(HWND window) { return win32::detail::isWindow(window) ? TRUE : FALSE; }
