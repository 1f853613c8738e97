// The error tables: one constant entry per code, so every call is a pure read (thread-safe).
#include <dxerr.h>

#include <cstddef>

// Two Direct3D 9 codes the Direct3D 11 runtime still returns (queries, effects), which some
// Windows SDK headers no longer declare; their documented values.
#ifndef D3DERR_INVALIDCALL
#define D3DERR_INVALIDCALL ((HRESULT)0x8876086CL)
#endif
#ifndef D3DERR_WASSTILLDRAWING
#define D3DERR_WASSTILLDRAWING ((HRESULT)0x8876021CL)
#endif

namespace {

struct ErrorText {
  HRESULT code;
  const WCHAR* nameW;
  const CHAR* nameA;
  const WCHAR* descriptionW;
  const CHAR* descriptionA;
};

#define DXERR_WIDEN2(x) L##x
#define DXERR_WIDEN(x) DXERR_WIDEN2(x)
// An HRESULT, named by its own symbol.
#define HR(code, text) {code, DXERR_WIDEN(#code), #code, DXERR_WIDEN(text), text}
// A Win32 error code carried as an HRESULT, named by the Win32 symbol.
#define W32(code, text) {HRESULT_FROM_WIN32(code), DXERR_WIDEN(#code), #code, DXERR_WIDEN(text), text}

// Codes the system message table knows carry its text (without the closing line break); the
// Direct3D and DXGI codes carry their documented descriptions.
constexpr ErrorText kErrors[] = {
    HR(S_OK, "The operation completed successfully."),
    HR(S_FALSE,
       "Alternate success value, indicating a successful but nonstandard completion (the precise meaning "
       "depends on context)."),
    HR(E_NOTIMPL, "Not implemented"),
    HR(E_NOINTERFACE, "No such interface supported"),
    HR(E_POINTER, "Invalid pointer"),
    HR(E_ABORT, "Operation aborted"),
    HR(E_FAIL, "Unspecified error"),
    HR(E_UNEXPECTED, "Catastrophic failure"),
    HR(E_ACCESSDENIED, "Access is denied."),
    HR(E_HANDLE, "The handle is invalid."),
    HR(E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."),
    HR(E_INVALIDARG, "The parameter is incorrect."),
    HR(RPC_E_CHANGED_MODE, "Cannot change thread mode after it is set."),

    W32(ERROR_INVALID_FUNCTION, "Incorrect function."),
    W32(ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."),
    W32(ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."),
    W32(ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."),
    W32(ERROR_INVALID_DATA, "The data is invalid."),
    W32(ERROR_HANDLE_EOF, "Reached the end of the file."),
    W32(ERROR_NOT_SUPPORTED, "The request is not supported."),
    W32(ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."),
    W32(ERROR_MOD_NOT_FOUND, "The specified module could not be found."),
    W32(ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."),
    W32(ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."),
    W32(ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application."),
    W32(ERROR_MR_MID_NOT_FOUND,
        "The system cannot find message text for message number 0x%1 in the message file for %2."),
    W32(ERROR_ARITHMETIC_OVERFLOW, "Arithmetic result exceeded 32 bits."),
    W32(ERROR_NOACCESS, "Invalid access to memory location."),
    W32(ERROR_INVALID_FLAGS, "Invalid flags."),
    W32(ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."),
    W32(ERROR_INVALID_CURSOR_HANDLE, "Invalid cursor handle."),
    W32(ERROR_INVALID_ICON_HANDLE, "Invalid icon handle."),
    W32(ERROR_RESOURCE_DATA_NOT_FOUND, "The specified image file did not contain a resource section."),
    W32(ERROR_RESOURCE_TYPE_NOT_FOUND, "The specified resource type cannot be found in the image file."),
    W32(ERROR_RESOURCE_NAME_NOT_FOUND, "The specified resource name cannot be found in the image file."),
    W32(ERROR_RESOURCE_LANG_NOT_FOUND, "The specified resource language ID cannot be found in the image file."),

    HR(DXGI_STATUS_OCCLUDED, "The Present operation was invisible to the user."),
    HR(DXGI_STATUS_CLIPPED, "The Present operation was partially invisible to the user."),
    HR(DXGI_STATUS_NO_REDIRECTION,
       "The driver is requesting that the DXGI runtime not use shared resources to communicate with the "
       "Desktop Window Manager."),
    HR(DXGI_STATUS_NO_DESKTOP_ACCESS,
       "The Present operation was not visible because the Windows session has switched to another desktop "
       "(for example, ctrl-alt-del)."),
    HR(DXGI_STATUS_GRAPHICS_VIDPN_SOURCE_IN_USE,
       "The Present operation was not visible because the target monitor was being used for some other "
       "purpose."),
    HR(DXGI_STATUS_MODE_CHANGED,
       "The Present operation was not visible because the display mode changed. DXGI will have re-attempted "
       "the presentation."),
    HR(DXGI_STATUS_MODE_CHANGE_IN_PROGRESS,
       "The Present operation was not visible because another Direct3D device was attempting to take "
       "fullscreen mode at the time."),
    HR(DXGI_ERROR_INVALID_CALL,
       "The application made a call that is invalid. Either the parameters of the call or the state of some "
       "object was incorrect. Enable the D3D debug layer in order to see details via debug messages."),
    HR(DXGI_ERROR_NOT_FOUND,
       "The object was not found. If calling IDXGIFactory::EnumAdaptes, there is no adapter with the "
       "specified ordinal."),
    HR(DXGI_ERROR_MORE_DATA, "The caller did not supply a sufficiently large buffer."),
    HR(DXGI_ERROR_UNSUPPORTED, "The specified device interface or feature level is not supported on this system."),
    HR(DXGI_ERROR_DEVICE_REMOVED,
       "The GPU device instance has been suspended. Use GetDeviceRemovedReason to determine the appropriate "
       "action."),
    HR(DXGI_ERROR_DEVICE_HUNG,
       "The GPU will not respond to more commands, most likely because of an invalid command passed by the "
       "calling application."),
    HR(DXGI_ERROR_DEVICE_RESET,
       "The GPU will not respond to more commands, most likely because some other application submitted "
       "invalid commands. The calling application should re-create the device and continue."),
    HR(DXGI_ERROR_WAS_STILL_DRAWING,
       "The GPU was busy at the moment when the call was made, and the call was neither executed nor "
       "scheduled."),
    HR(DXGI_ERROR_FRAME_STATISTICS_DISJOINT,
       "An event (such as power cycle) interrupted the gathering of presentation statistics. Any previous "
       "statistics should be considered invalid."),
    HR(DXGI_ERROR_GRAPHICS_VIDPN_SOURCE_IN_USE,
       "Fullscreen mode could not be achieved because the specified output was already in use."),
    HR(DXGI_ERROR_DRIVER_INTERNAL_ERROR,
       "An internal issue prevented the driver from carrying out the specified operation. The driver's state "
       "is probably suspect, and the application should not continue."),
    HR(DXGI_ERROR_NONEXCLUSIVE,
       "A global counter resource was in use, and the specified counter cannot be used by this Direct3D "
       "device at this time."),
    HR(DXGI_ERROR_NOT_CURRENTLY_AVAILABLE,
       "A resource is not available at the time of the call, but may become available later."),
    HR(DXGI_ERROR_REMOTE_CLIENT_DISCONNECTED,
       "The application's remote device has been removed due to session disconnect or network disconnect. "
       "The application should call IDXGIFactory1::IsCurrent to find out when the remote device becomes "
       "available again."),
    HR(DXGI_ERROR_REMOTE_OUTOFMEMORY,
       "The device has been removed during a remote session because the remote computer ran out of memory."),
    HR(DXGI_ERROR_ACCESS_LOST,
       "The desktop duplication interface is invalid. The desktop duplication interface typically becomes "
       "invalid when a different type of image is displayed on the desktop."),
    HR(DXGI_ERROR_WAIT_TIMEOUT, "The timeout value has elapsed and the resource is not yet available."),
    HR(DXGI_ERROR_SESSION_DISCONNECTED,
       "The output duplication has been turned off because the Windows session ended or was disconnected. "
       "This happens when a remote user disconnects, or when \"switch user\" is used locally."),
    HR(DXGI_ERROR_RESTRICT_TO_OUTPUT_STALE,
       "The DXGI output (monitor) to which the swapchain content was restricted, has been disconnected or "
       "changed."),
    HR(DXGI_ERROR_CANNOT_PROTECT_CONTENT,
       "DXGI is unable to provide content protection on the swapchain. This is typically caused by an older "
       "driver, or by the application using a swapchain that is incompatible with content protection."),
    HR(DXGI_ERROR_ACCESS_DENIED,
       "The application is trying to use a resource to which it does not have the required access "
       "privileges. This is most commonly caused by writing to a shared resource with read-only access."),
    HR(DXGI_ERROR_NAME_ALREADY_EXISTS,
       "The application is trying to create a shared handle using a name that is already associated with "
       "some other resource."),
    HR(DXGI_ERROR_SDK_COMPONENT_MISSING,
       "The application requested an operation that depends on an SDK component that is missing or "
       "mismatched."),

    HR(D3DERR_INVALIDCALL, "The method call is invalid. For example, a method's parameter may not be a valid pointer."),
    HR(D3DERR_WASSTILLDRAWING,
       "The previous blit operation that is transferring information to or from this surface is incomplete."),
    HR(D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS,
       "There are too many unique instances of a particular type of state object."),
    HR(D3D11_ERROR_FILE_NOT_FOUND, "The file was not found."),
    HR(D3D11_ERROR_TOO_MANY_UNIQUE_VIEW_OBJECTS,
       "There are too many unique instances of a particular type of view object."),
    HR(D3D11_ERROR_DEFERRED_CONTEXT_MAP_WITHOUT_INITIAL_DISCARD,
       "The first call to ID3D11DeviceContext::Map after either ID3D11Device::CreateDeferredContext or "
       "ID3D11DeviceContext::FinishCommandList per Resource was not D3D11_MAP_WRITE_DISCARD."),

    HR(WINCODEC_ERR_COMPONENTNOTFOUND, "The component cannot be found."),
    HR(WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, "The bitmap pixel format is unsupported."),
    HR(WINCODEC_ERR_BADHEADER, "The image header is unrecognized."),
};

#undef HR
#undef W32

// What the tables answer for a code they do not hold.
constexpr ErrorText kUnknown = {0, L"Unknown", "Unknown", L"n/a", "n/a"};

constexpr bool codesAreUnique() {
  constexpr std::size_t n = sizeof(kErrors) / sizeof(kErrors[0]);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (kErrors[i].code == kErrors[j].code) return false;
    }
  }
  return true;
}
static_assert(codesAreUnique(), "every code has one entry");

const ErrorText& find(HRESULT hr) {
  for (const ErrorText& e : kErrors) {
    if (e.code == hr) return e;
  }
  return kUnknown;
}

template <class Char>
void copyCut(const Char* text, Char* out, DWORD count) {
  if (out == nullptr || count == 0) return;
  DWORD i = 0;
  for (; i + 1 < count && text[i] != 0; ++i) out[i] = text[i];
  out[i] = 0;
}

}  // namespace

extern "C" const WCHAR* WINAPI DXGetErrorStringW(HRESULT hr) { return find(hr).nameW; }
extern "C" const CHAR* WINAPI DXGetErrorStringA(HRESULT hr) { return find(hr).nameA; }

extern "C" void WINAPI DXGetErrorDescriptionW(HRESULT hr, WCHAR* desc, DWORD count) {
  copyCut(find(hr).descriptionW, desc, count);
}
extern "C" void WINAPI DXGetErrorDescriptionA(HRESULT hr, CHAR* desc, DWORD count) {
  copyCut(find(hr).descriptionA, desc, count);
}
