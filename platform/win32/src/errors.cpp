// Thread error codes and the system message table behind FormatMessageA.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "internal.h"

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

struct SystemMessage {
  DWORD code;
  const char* text;
};

// Texts as the system message table gives them, line break included.
constexpr SystemMessage kSystemMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_INVALID_FUNCTION, "Incorrect function.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command.\r\n"},
    {ERROR_INVALID_DATA, "The data is invalid.\r\n"},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation.\r\n"},
    {ERROR_HANDLE_EOF, "Reached the end of the file.\r\n"},
    {ERROR_NOT_SUPPORTED, "The request is not supported.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.\r\n"},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found.\r\n"},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"},
    {ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application.\r\n"},
    {ERROR_MR_MID_NOT_FOUND,
     "The system cannot find message text for message number 0x%1 in the message file for %2.\r\n"},
    {ERROR_ARITHMETIC_OVERFLOW, "Arithmetic result exceeded 32 bits.\r\n"},
    {ERROR_NOACCESS, "Invalid access to memory location.\r\n"},
    {ERROR_INVALID_FLAGS, "Invalid flags.\r\n"},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle.\r\n"},
    {ERROR_INVALID_CURSOR_HANDLE, "Invalid cursor handle.\r\n"},
    {ERROR_INVALID_ICON_HANDLE, "Invalid icon handle.\r\n"},
    {ERROR_RESOURCE_DATA_NOT_FOUND, "The specified image file did not contain a resource section.\r\n"},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, "The specified resource type cannot be found in the image file.\r\n"},
    {ERROR_RESOURCE_NAME_NOT_FOUND, "The specified resource name cannot be found in the image file.\r\n"},
    {ERROR_RESOURCE_LANG_NOT_FOUND,
     "The specified resource language ID cannot be found in the image file.\r\n"},
    // COM codes outside the Win32 facility.
    {static_cast<DWORD>(E_NOTIMPL), "Not implemented\r\n"},
    {static_cast<DWORD>(E_NOINTERFACE), "No such interface supported\r\n"},
    {static_cast<DWORD>(E_POINTER), "Invalid pointer\r\n"},
    {static_cast<DWORD>(E_ABORT), "Operation aborted\r\n"},
    {static_cast<DWORD>(E_FAIL), "Unspecified error\r\n"},
    {static_cast<DWORD>(E_UNEXPECTED), "Catastrophic failure\r\n"},
    {static_cast<DWORD>(RPC_E_CHANGED_MODE), "Cannot change thread mode after it is set.\r\n"},
    {static_cast<DWORD>(WINCODEC_ERR_COMPONENTNOTFOUND), "The component cannot be found.\r\n"},
    {static_cast<DWORD>(WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT), "The bitmap pixel format is unsupported.\r\n"},
    {static_cast<DWORD>(WINCODEC_ERR_BADHEADER), "The image header is unrecognized.\r\n"},
};

const char* findSystemMessage(DWORD code) {
  // An HRESULT of the Win32 facility carries its Win32 code in the low word.
  if ((code & 0xFFFF0000u) == 0x80070000u) code &= 0xFFFFu;
  for (const auto& m : kSystemMessages) {
    if (m.code == code) return m.text;
  }
  return nullptr;
}

bool languageKnown(DWORD languageId) {
  // Only neutral and English texts exist.
  if (languageId == 0) return true;
  WORD primary = PRIMARYLANGID(languageId);
  return primary == LANG_NEUTRAL || primary == LANG_ENGLISH;
}

std::mutex g_allocMutex;
std::unordered_set<void*> g_allocations;

// Expands %1..%99 from the argument list (each a char*), %% to %, %n to a line break, %0 ends
// the text. Returns false when an insert is asked with no arguments.
bool expandInserts(const char* text, va_list* args, std::string& out) {
  out.clear();
  for (const char* p = text; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    char c = p[1];
    if (c == '\0') break;
    ++p;
    if (c == '0') return true;
    if (c == 'n') {
      out += "\r\n";
    } else if (c >= '1' && c <= '9') {
      int n = c - '0';
      if (p[1] >= '0' && p[1] <= '9') n = n * 10 + (*++p - '0');
      if (args == nullptr) return false;
      va_list copy;
      va_copy(copy, *args);
      const char* value = nullptr;
      for (int i = 0; i < n; ++i) value = va_arg(copy, const char*);
      va_end(copy);
      out += value ? value : "(null)";
    } else {
      out += c;  // "%%", "%.", "%!" and the like stand for the character itself
    }
  }
  return true;
}

}  // namespace

namespace win32::detail {

std::uintptr_t newHandleValue() {
  static std::atomic<std::uintptr_t> next{0x1000};
  return next.fetch_add(4, std::memory_order_relaxed);
}

std::size_t liveLocalAllocations() {
  std::lock_guard<std::mutex> lock(g_allocMutex);
  return g_allocations.size();
}

}  // namespace win32::detail

extern "C" DWORD GetLastError(void) { return t_lastError; }
extern "C" void SetLastError(DWORD error) { t_lastError = error; }

extern "C" DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                                DWORD size, va_list* arguments) {
  if (buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
    // Inserts from an array of pointers are not part of this subset.
    if (!(flags & FORMAT_MESSAGE_IGNORE_INSERTS)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  }
  const char* text = nullptr;
  if (flags & FORMAT_MESSAGE_FROM_STRING) {
    text = static_cast<const char*>(source);
    if (text == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  } else {
    if (!(flags & (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE))) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (!languageKnown(languageId)) {
      SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
      return 0;
    }
    // Modules carry no message tables here; FROM_SYSTEM is the only source of texts.
    if (flags & FORMAT_MESSAGE_FROM_SYSTEM) text = findSystemMessage(messageId);
    if (text == nullptr) {
      SetLastError(ERROR_MR_MID_NOT_FOUND);
      return 0;
    }
  }

  std::string message;
  if (flags & FORMAT_MESSAGE_IGNORE_INSERTS) {
    message = text;
  } else if (!expandInserts(text, arguments, message)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }

  const std::size_t length = message.size();
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // `buffer` is really a char** that receives memory for LocalFree; size is a minimum.
    std::size_t bytes = std::max<std::size_t>(length + 1, size);
    char* mem = static_cast<char*>(std::calloc(bytes, 1));
    if (mem == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(mem, message.data(), length);
    {
      std::lock_guard<std::mutex> lock(g_allocMutex);
      g_allocations.insert(mem);
    }
    *reinterpret_cast<char**>(buffer) = mem;
    return static_cast<DWORD>(length);
  }
  if (length + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, message.data(), length);
  buffer[length] = '\0';
  return static_cast<DWORD>(length);
}

extern "C" HLOCAL LocalFree(HLOCAL mem) {
  if (mem == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> lock(g_allocMutex);
    if (g_allocations.erase(mem) == 0) {
      // Not ours: Windows hands the handle back to say it was not freed.
      SetLastError(ERROR_INVALID_HANDLE);
      return mem;
    }
  }
  std::free(mem);
  return nullptr;
}
