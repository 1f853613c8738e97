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
    // DXGI codes, which the system message table carries as well.
    {static_cast<DWORD>(DXGI_STATUS_OCCLUDED), "The Present operation was invisible to the user.\r\n"},
    {static_cast<DWORD>(DXGI_STATUS_CLIPPED), "The Present operation was partially invisible to the user.\r\n"},
    {static_cast<DWORD>(DXGI_STATUS_NO_REDIRECTION),
     "The driver is requesting that the DXGI runtime not use shared resources to communicate with the "
     "Desktop Window Manager.\r\n"},
    {static_cast<DWORD>(DXGI_STATUS_NO_DESKTOP_ACCESS),
     "The Present operation was not visible because the Windows session has switched to another desktop "
     "(for example, ctrl-alt-del).\r\n"},
    {static_cast<DWORD>(DXGI_STATUS_GRAPHICS_VIDPN_SOURCE_IN_USE),
     "The Present operation was not visible because the target monitor was being used for some other "
     "purpose.\r\n"},
    {static_cast<DWORD>(DXGI_STATUS_MODE_CHANGED),
     "The Present operation was not visible because the display mode changed. DXGI will have re-attempted "
     "the presentation.\r\n"},
    {static_cast<DWORD>(DXGI_STATUS_MODE_CHANGE_IN_PROGRESS),
     "The Present operation was not visible because another Direct3D device was attempting to take "
     "fullscreen mode at the time.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_INVALID_CALL),
     "The application made a call that is invalid. Either the parameters of the call or the state of some "
     "object was incorrect. Enable the D3D debug layer in order to see details via debug messages.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_NOT_FOUND),
     "The object was not found. If calling IDXGIFactory::EnumAdaptes, there is no adapter with the "
     "specified ordinal.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_MORE_DATA), "The caller did not supply a sufficiently large buffer.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_UNSUPPORTED),
     "The specified device interface or feature level is not supported on this system.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_DEVICE_REMOVED),
     "The GPU device instance has been suspended. Use GetDeviceRemovedReason to determine the appropriate "
     "action.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_DEVICE_HUNG),
     "The GPU will not respond to more commands, most likely because of an invalid command passed by the "
     "calling application.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_DEVICE_RESET),
     "The GPU will not respond to more commands, most likely because some other application submitted "
     "invalid commands. The calling application should re-create the device and continue.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_WAS_STILL_DRAWING),
     "The GPU was busy at the moment when the call was made, and the call was neither executed nor "
     "scheduled.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_FRAME_STATISTICS_DISJOINT),
     "An event (such as power cycle) interrupted the gathering of presentation statistics. Any previous "
     "statistics should be considered invalid.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_GRAPHICS_VIDPN_SOURCE_IN_USE),
     "Fullscreen mode could not be achieved because the specified output was already in use.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_DRIVER_INTERNAL_ERROR),
     "An internal issue prevented the driver from carrying out the specified operation. The driver's "
     "state is probably suspect, and the application should not continue.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_NONEXCLUSIVE),
     "A global counter resource was in use, and the specified counter cannot be used by this Direct3D "
     "device at this time.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_NOT_CURRENTLY_AVAILABLE),
     "A resource is not available at the time of the call, but may become available later.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_REMOTE_CLIENT_DISCONNECTED),
     "The application's remote device has been removed due to session disconnect or network disconnect. "
     "The application should call IDXGIFactory1::IsCurrent to find out when the remote device becomes "
     "available again.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_REMOTE_OUTOFMEMORY),
     "The device has been removed during a remote session because the remote computer ran out of "
     "memory.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_ACCESS_LOST),
     "The desktop duplication interface is invalid. The desktop duplication interface typically becomes "
     "invalid when a different type of image is displayed on the desktop.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_WAIT_TIMEOUT),
     "The timeout value has elapsed and the resource is not yet available.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_SESSION_DISCONNECTED),
     "The output duplication has been turned off because the Windows session ended or was disconnected. "
     "This happens when a remote user disconnects, or when \"switch user\" is used locally.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_RESTRICT_TO_OUTPUT_STALE),
     "The DXGI output (monitor) to which the swapchain content was restricted, has been disconnected or "
     "changed.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_CANNOT_PROTECT_CONTENT),
     "DXGI is unable to provide content protection on the swapchain. This is typically caused by an older "
     "driver, or by the application using a swapchain that is incompatible with content protection.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_ACCESS_DENIED),
     "The application is trying to use a resource to which it does not have the required access "
     "privileges. This is most commonly caused by writing to a shared resource with read-only access.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_NAME_ALREADY_EXISTS),
     "The application is trying to create a shared handle using a name that is already associated with "
     "some other resource.\r\n"},
    {static_cast<DWORD>(DXGI_ERROR_SDK_COMPONENT_MISSING),
     "The application requested an operation that depends on an SDK component that is missing or "
     "mismatched.\r\n"},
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
