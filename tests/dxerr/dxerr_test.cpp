/*
 * Checks the lookup of names and descriptions for HRESULT codes, in wide and narrow form. A
 * parameterised table pins exact texts, and a longer list of codes is compared with what
 * FormatMessage returns at run time, so that part follows the system's own table. The remaining
 * tests cover codes without an entry, buffers too small for the text, and lookups from several
 * threads at once. Wide descriptions mostly go through one helper that supplies a large zeroed
 * buffer; the truncation test calls the functions directly because it needs control of the size.
 */
#include <dxerr.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returns an owned copy, so callers may keep it after the local buffer is gone. The buffer is
// zeroed first so that a call that writes nothing yields an empty string instead of stray
// characters. The size passed is 1024 characters, not bytes.
std::wstring description(HRESULT hr) {
  WCHAR buf[1024];
  std::memset(buf, 0, sizeof(buf));
  DXGetErrorDescriptionW(hr, buf, 1024);
  return buf;
}

struct Known {
  HRESULT code;
  const wchar_t* name;
  const wchar_t* description;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Known.
// It makes a failing parameter show up as a hex code instead of a dump of the struct's bytes.
void PrintTo(const Known& k, std::ostream* os) { *os << std::hex << static_cast<unsigned>(k.code); }

class KnownCodes : public ::testing::TestWithParam<Known> {};

TEST_P(KnownCodes, NameAndDescription) {
  const Known& k = GetParam();
  EXPECT_STREQ(DXGetErrorStringW(k.code), k.name);
  EXPECT_EQ(description(k.code), k.description);
}

// Each entry runs as a test of its own. Codes built with HRESULT_FROM_WIN32 are expected under the
// bare Win32 name. E_INVALIDARG has the same value as the wrapped ERROR_INVALID_PARAMETER,
// 0x80070057, so its entry also fixes which of the two names wins.
INSTANTIATE_TEST_SUITE_P(
    Table, KnownCodes,
    ::testing::Values(
        Known{S_OK, L"S_OK", L"The operation completed successfully."},
        Known{E_INVALIDARG, L"E_INVALIDARG", L"The parameter is incorrect."},
        Known{E_OUTOFMEMORY, L"E_OUTOFMEMORY",
              L"Not enough memory resources are available to complete this operation."},
        Known{E_FAIL, L"E_FAIL", L"Unspecified error"},
        Known{E_NOINTERFACE, L"E_NOINTERFACE", L"No such interface supported"},
        Known{DXGI_ERROR_DEVICE_REMOVED, L"DXGI_ERROR_DEVICE_REMOVED",
              L"The GPU device instance has been suspended. Use GetDeviceRemovedReason to determine the "
              L"appropriate action."},
        Known{DXGI_ERROR_UNSUPPORTED, L"DXGI_ERROR_UNSUPPORTED",
              L"The specified device interface or feature level is not supported on this system."},
        Known{DXGI_STATUS_OCCLUDED, L"DXGI_STATUS_OCCLUDED", L"The Present operation was invisible to the user."},
        Known{D3DERR_INVALIDCALL, L"D3DERR_INVALIDCALL",
              L"The method call is invalid. For example, a method's parameter may not be a valid pointer."},
        Known{D3D11_ERROR_FILE_NOT_FOUND, L"D3D11_ERROR_FILE_NOT_FOUND", L"The file was not found."},
        Known{HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), L"ERROR_FILE_NOT_FOUND",
              L"The system cannot find the file specified."},
        Known{HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), L"ERROR_NOT_SUPPORTED", L"The request is not supported."},
        Known{HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW), L"ERROR_ARITHMETIC_OVERFLOW",
              L"Arithmetic result exceeded 32 bits."},
        Known{WINCODEC_ERR_COMPONENTNOTFOUND, L"WINCODEC_ERR_COMPONENTNOTFOUND", L"The component cannot be found."}));

// Every code the system message table knows reads the same here as FormatMessage gives it.
TEST(DxErr, SystemCodesMatchTheSystemMessageTable) {
  const HRESULT codes[] = {S_OK,
                           E_NOTIMPL,
                           E_NOINTERFACE,
                           E_POINTER,
                           E_ABORT,
                           E_FAIL,
                           E_UNEXPECTED,
                           E_ACCESSDENIED,
                           E_HANDLE,
                           E_OUTOFMEMORY,
                           E_INVALIDARG,
                           RPC_E_CHANGED_MODE,
                           WINCODEC_ERR_BADHEADER,
                           HRESULT_FROM_WIN32(ERROR_INVALID_FUNCTION),
                           HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                           HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
                           HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY),
                           HRESULT_FROM_WIN32(ERROR_INVALID_DATA),
                           HRESULT_FROM_WIN32(ERROR_HANDLE_EOF),
                           HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED),
                           HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER),
                           HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND),
                           HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND),
                           HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW),
                           HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE),
                           HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND),
                           DXGI_STATUS_OCCLUDED,
                           DXGI_STATUS_CLIPPED,
                           DXGI_STATUS_NO_REDIRECTION,
                           DXGI_STATUS_NO_DESKTOP_ACCESS,
                           DXGI_STATUS_GRAPHICS_VIDPN_SOURCE_IN_USE,
                           DXGI_STATUS_MODE_CHANGED,
                           DXGI_STATUS_MODE_CHANGE_IN_PROGRESS,
                           DXGI_ERROR_INVALID_CALL,
                           DXGI_ERROR_NOT_FOUND,
                           DXGI_ERROR_MORE_DATA,
                           DXGI_ERROR_UNSUPPORTED,
                           DXGI_ERROR_DEVICE_REMOVED,
                           DXGI_ERROR_DEVICE_HUNG,
                           DXGI_ERROR_DEVICE_RESET,
                           DXGI_ERROR_WAS_STILL_DRAWING,
                           DXGI_ERROR_FRAME_STATISTICS_DISJOINT,
                           DXGI_ERROR_GRAPHICS_VIDPN_SOURCE_IN_USE,
                           DXGI_ERROR_DRIVER_INTERNAL_ERROR,
                           DXGI_ERROR_NONEXCLUSIVE,
                           DXGI_ERROR_NOT_CURRENTLY_AVAILABLE,
                           DXGI_ERROR_REMOTE_CLIENT_DISCONNECTED,
                           DXGI_ERROR_REMOTE_OUTOFMEMORY,
                           DXGI_ERROR_ACCESS_LOST,
                           DXGI_ERROR_WAIT_TIMEOUT,
                           DXGI_ERROR_SESSION_DISCONNECTED,
                           DXGI_ERROR_RESTRICT_TO_OUTPUT_STALE,
                           DXGI_ERROR_CANNOT_PROTECT_CONTENT,
                           DXGI_ERROR_ACCESS_DENIED,
                           DXGI_ERROR_NAME_ALREADY_EXISTS,
                           DXGI_ERROR_SDK_COMPONENT_MISSING};
  for (HRESULT hr : codes) {
    char* text = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to memory it allocates, which is why the
    // address of text is passed under a cast. IGNORE_INSERTS leaves placeholders such as %1 in the
    // text, as no arguments are supplied.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    // The length is 0 on failure. Requiring more than 2 keeps the unsigned n - 2 below from
    // wrapping around, and stops the test at the first code the system does not know.
    ASSERT_GT(n, 2u) << std::hex << hr;
    std::string system(text, n - 2);  // without the closing "\r\n"
    // The buffer came from FormatMessage and must be released with LocalFree; the string above
    // already holds its own copy.
    LocalFree(text);
    char narrow[1024];
    DXGetErrorDescriptionA(hr, narrow, sizeof(narrow));
    EXPECT_EQ(system, narrow) << std::hex << hr;
  }
}

TEST(DxErr, UnknownCodesGiveTheTablesFixedTexts) {
  // The samples include a code with the failure bit clear, 0x12345678, and one with all bits set.
  // The casts give the list a single element type, since 0x80001234 does not fit a signed 32-bit
  // value.
  for (HRESULT hr : {static_cast<HRESULT>(0x80001234), static_cast<HRESULT>(0x12345678), HRESULT(-1)}) {
    EXPECT_STREQ(DXGetErrorStringW(hr), L"Unknown");
    EXPECT_STREQ(DXGetErrorStringA(hr), "Unknown");
    EXPECT_EQ(description(hr), L"n/a");
  }
}

TEST(DxErr, DescriptionsAreCutToTheBufferAndAlwaysTerminated) {
  WCHAR small[8];
  // The filler makes untouched elements recognisable in the checks that follow.
  std::wmemset(small, L'#', 8);
  // The count includes the terminator: 5 leaves four characters, "The " with its space, and the
  // null lands in small[4].
  DXGetErrorDescriptionW(E_INVALIDARG, small, 5);
  EXPECT_STREQ(small, L"The ");
  EXPECT_EQ(small[5], L'#');  // nothing past count is touched
  DXGetErrorDescriptionW(E_INVALIDARG, small, 1);
  EXPECT_EQ(small[0], L'\0');
  // The call before left a terminator here, so the marker is put back to show whether a count of 0
  // writes.
  small[0] = L'#';
  DXGetErrorDescriptionW(E_INVALIDARG, small, 0);  // no room: nothing written
  EXPECT_EQ(small[0], L'#');
  // A null buffer with a nonzero count must simply return; there is nothing to compare, so only a
  // crash would fail here.
  DXGetErrorDescriptionW(E_INVALIDARG, nullptr, 100);

  char narrow[4];
  DXGetErrorDescriptionA(DXGI_ERROR_DEVICE_HUNG, narrow, sizeof(narrow));
  EXPECT_STREQ(narrow, "The");
  EXPECT_STREQ(DXGetErrorStringA(DXGI_ERROR_DEVICE_HUNG), "DXGI_ERROR_DEVICE_HUNG");
}

TEST(DxErr, NamesAndDescriptionsAreReadConcurrently) {
  std::vector<std::thread> threads;
  // One counter per thread, sized before the threads start and not resized after, so no two
  // threads write the same element and no lock is needed.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 2000; ++i) {
        // Threads with even and odd t start on different codes and alternate, so both entries are
        // looked up in an interleaved way. For t = 0 the order begins with E_INVALIDARG, for t = 1
        // with DXGI_ERROR_DEVICE_REMOVED.
        HRESULT hr = (i + t) % 2 ? DXGI_ERROR_DEVICE_REMOVED : E_INVALIDARG;
        std::wstring d = description(hr);
        const wchar_t* n = DXGetErrorStringW(hr);
        // Name and description are both compared for E_INVALIDARG, only the name for the other
        // code.
        bool ok = (hr == E_INVALIDARG) ? (d == L"The parameter is incorrect." && std::wcscmp(n, L"E_INVALIDARG") == 0)
                                       : std::wcscmp(n, L"DXGI_ERROR_DEVICE_REMOVED") == 0;
        if (!ok) ++wrong[t];
      }
    });
  }
  // Joining comes before the counters are read, so the threads' writes are complete and visible. A
  // thread destroyed while still joinable would end the program.
  for (auto& th : threads) th.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
