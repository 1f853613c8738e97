#include <windows.h>
#include <win32/test_control.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr DWORD kSystemFlags =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

// The system text as the cursor driver asks for it; "" when there is none.
std::string systemText(DWORD code, DWORD language = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)) {
  char* buf = nullptr;
  DWORD n = FormatMessageA(kSystemFlags, nullptr, code, language, reinterpret_cast<LPSTR>(&buf), 0, nullptr);
  if (n == 0) return {};
  std::string s(buf, n);
  EXPECT_EQ(LocalFree(buf), nullptr);
  return s;
}

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_MOD_NOT_FOUND);
  DWORD other = 1;
  std::thread t([&] {
    other = GetLastError();
    SetLastError(ERROR_PROC_NOT_FOUND);
  });
  t.join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(FormatMessage, SystemTextsForTheErrorCodes) {
  const std::pair<DWORD, const char*> cases[] = {
      {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
      {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
      {ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
      {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found.\r\n"},
      {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle.\r\n"},
      {ERROR_INVALID_CURSOR_HANDLE, "Invalid cursor handle.\r\n"},
      {ERROR_RESOURCE_NAME_NOT_FOUND, "The specified resource name cannot be found in the image file.\r\n"},
      {ERROR_RESOURCE_TYPE_NOT_FOUND, "The specified resource type cannot be found in the image file.\r\n"},
      // HRESULTs: the Win32 facility maps to its code, COM codes have their own texts.
      {static_cast<DWORD>(E_INVALIDARG), "The parameter is incorrect.\r\n"},
      {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), "The system cannot find the file specified.\r\n"},
      {static_cast<DWORD>(E_FAIL), "Unspecified error\r\n"},
      {static_cast<DWORD>(E_NOINTERFACE), "No such interface supported\r\n"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(systemText(code), text) << code;
  EXPECT_EQ(systemText(ERROR_MOD_NOT_FOUND, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
            "The specified module could not be found.\r\n");
  EXPECT_EQ(win32::test::liveObjects().localAllocations, 0u);
}

TEST(FormatMessage, FailuresSetTheirErrors) {
  char* buf = nullptr;
  EXPECT_EQ(FormatMessageA(kSystemFlags, nullptr, 0x7FFF1234u, 0, reinterpret_cast<LPSTR>(&buf), 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(FormatMessageA(kSystemFlags, nullptr, ERROR_MOD_NOT_FOUND, 0x0407 /* German */,
                           reinterpret_cast<LPSTR>(&buf), 0, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));

  // Into a caller's buffer: too small fails, large enough is terminated.
  char small[8];
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_MOD_NOT_FOUND, 0,
                           small, sizeof(small), nullptr),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char big[128];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_MOD_NOT_FOUND, 0,
                           big, sizeof(big), nullptr);
  EXPECT_EQ(n, std::strlen(big));
  EXPECT_STREQ(big, "The specified module could not be found.\r\n");
}

TEST(FormatMessage, InsertsFromAString) {
  auto format = [](const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    char* buf = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING, fmt, 0, 0,
                             reinterpret_cast<LPSTR>(&buf), 0, &args);
    va_end(args);
    std::string s = n ? std::string(buf, n) : std::string("<failed>");
    LocalFree(buf);
    return s;
  };
  EXPECT_EQ(format("%2 then %1 %% done%n", "a", "b"), "b then a % done\r\n");
  EXPECT_EQ(format("cut%0 here"), "cut");
}

TEST(LocalFree, ForeignPointersAreHandedBack) {
  int local = 0;
  EXPECT_EQ(LocalFree(nullptr), nullptr);
  EXPECT_EQ(LocalFree(&local), &local);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
