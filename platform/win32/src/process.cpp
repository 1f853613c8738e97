// Process exit and the C runtime's wide-path fopen.
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

#include "internal.h"

namespace {

std::mutex g_mutex;
std::function<void(int)> g_exitHook;

// UTF-8 of a wide string; wchar_t holds UTF-32 here, but UTF-16 surrogate pairs are joined too.
std::string utf8(const wchar_t* s) {
  std::string out;
  for (; *s; ++s) {
    std::uint32_t c = static_cast<std::uint32_t>(*s);
    if (c >= 0xD800 && c <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(s[1]) - 0xDC00);
      ++s;
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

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
  std::string file = utf8(path);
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
