// Process exit and the C runtime's wide-path fopen.
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

#include "internal.h"
#include "win32/utf8.h"

namespace {

std::mutex g_mutex;
std::function<void(int)> g_exitHook;


}  // namespace

namespace win32::detail {
void resetProcess() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_exitHook = nullptr;
}
}  // namespace win32::detail

namespace win32::test {
void setExitHook(std::function<void(int)> hook) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_exitHook = std::move(hook);
}
}  // namespace win32::test

extern "C" void ExitProcess(UINT exitCode) {
  std::function<void(int)> hook;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    hook = g_exitHook;
  }
  if (hook) hook(static_cast<int>(exitCode));
  std::exit(static_cast<int>(exitCode));
}

extern "C" FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  std::string file = win32::utf8(path);
  for (char& c : file) {
    if (c == '\\') c = '/';
  }
  // "t" (text) is the default here; an encoding suffix (", ccs=UTF-8") is not understood.
  std::string m;
  for (const wchar_t* p = mode; *p && *p != L','; ++p) {
    if (*p == L'r' || *p == L'w' || *p == L'a' || *p == L'+' || *p == L'b' || *p == L'x') {
      m += static_cast<char>(*p);
    }
  }
  if (m.empty()) return nullptr;
  return std::fopen(file.c_str(), m.c_str());
}
