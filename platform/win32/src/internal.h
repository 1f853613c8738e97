// Shared pieces of the Windows subset's implementation files.
#pragma once
#include <windows.h>
#include <win32/test_control.h>

#include <cstdint>
#include <optional>
#include <string>

namespace win32::detail {

// Handle values are never reused, so a closed handle stays invalid; they are multiples of 4 as
// Windows handles are, and one sequence serves every kind so one kind never passes for another.
std::uintptr_t newHandleValue();

template <class H>
H handleFrom(std::uintptr_t v) {
  return reinterpret_cast<H>(v);
}
template <class H>
std::uintptr_t valueOf(H h) {
  return reinterpret_cast<std::uintptr_t>(h);
}

// "Foo.DLL", "C:\\x\\foo" -> "foo.dll": the name modules are compared by.
std::string normalizeModuleName(const std::string& name);

// Modules.
bool isModule(HMODULE module);
// The names a module answers to (normalized), for cursor registrations.
std::string moduleName(HMODULE module);
// An exported symbol of a module, nullptr when there is none (last error untouched).
void* moduleSymbol(HMODULE module, const char* symbol);

// Windows.
bool isWindow(HWND window);

// GDI: a bitmap of 1 or 32 bits per pixel; pixels top row first, 0/1 or 0xAARRGGBB.
HBITMAP createBitmap(LONG width, LONG height, WORD bitsPerPixel, std::vector<std::uint32_t> pixels);

// Per-area resets and counts, used by resetAll and liveObjects.
void resetEvents();
void resetWindows();
void resetMessageBoxes();
void resetCursors();
void resetGdi();
void resetModules();
void resetTime();
void resetProcess();
std::size_t liveEvents();
std::size_t liveWindows();
std::size_t liveDeviceContexts();
std::size_t liveBitmaps();
std::size_t liveCursors();
std::size_t liveLocalAllocations();
std::size_t liveModules();

}  // namespace win32::detail
