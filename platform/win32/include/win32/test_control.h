// Test controls of the Windows subset: windows, message-box answers, cursor resources, sleeps,
// the exit hook and counts of live objects. Only tests and the demo include this header.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace win32::test {

// ---- Isolation -------------------------------------------------------------------------------
// Puts the subset back to its start state: closes every event handle, destroys every window,
// cursor, bitmap and device context, forgets message-box answers and records, cursor
// registrations, virtual modules, missing-module switches, the sleep settings, the exit hook,
// the local-time override and the GetDC, GetIconInfo and GetDIBits failure switches. Modules loaded from files stay loaded (code may still run in
// them); memory from FormatMessageA stays owned by its caller.
WIN32_API void resetAll();

// Objects alive now, for leak checks (a clean run leaves what it started with).
struct LiveObjects {
  std::size_t events = 0;         // open event handles
  std::size_t windows = 0;
  std::size_t deviceContexts = 0; // GetDC results not yet released
  std::size_t bitmaps = 0;        // bitmaps not yet deleted (GetIconInfo creates two per call)
  std::size_t cursors = 0;        // cursors loaded without LR_SHARED and not destroyed
  std::size_t localAllocations = 0; // FormatMessageA buffers not yet given to LocalFree
  std::size_t modules = 0;        // modules with at least one LoadLibraryA reference
};
WIN32_API LiveObjects liveObjects();

// ---- Windows ---------------------------------------------------------------------------------
// A window with the given client size; GetClientRect answers {0, 0, width, height}.
WIN32_API HWND createWindow(LONG clientWidth, LONG clientHeight);
WIN32_API bool resizeWindow(HWND window, LONG clientWidth, LONG clientHeight);
WIN32_API bool destroyWindow(HWND window);

// ---- Message boxes ---------------------------------------------------------------------------
struct MessageBoxRecord {
  HWND owner = nullptr;
  std::string text;     // "" for a NULL text
  std::string caption;  // "Error" for a NULL caption, as Windows shows it
  UINT type = 0;
  int answer = 0;       // what MessageBoxA returned
};
// Answers are taken first from the queue, then from the handler, then as a person pressing the
// default button would (MB_DEFBUTTONn among the buttons of the MB_ type; the first by default).
WIN32_API void queueMessageBoxAnswers(const std::vector<int>& answers);
// The handler sees the box (answer still 0) and returns the button; 0 falls through to the default.
WIN32_API void setMessageBoxHandler(std::function<int(const MessageBoxRecord&)> handler);
WIN32_API std::vector<MessageBoxRecord> messageBoxes();  // every box shown since the last clear
WIN32_API void clearMessageBoxes();                      // forgets records and queued answers
// The button a person pressing Enter would choose for a type (0 for a type with no buttons).
WIN32_API int defaultMessageBoxAnswer(UINT type);
// Whether boxes are also printed to stderr (default true).
WIN32_API void setMessageBoxEcho(bool echo);

// ---- Cursors and modules ---------------------------------------------------------------------
// A cursor image. Colour cursors carry width*height pixels 0xAARRGGBB (top row first) and an AND
// mask; monochrome cursors carry no colour and an AND and an XOR mask. Masks hold one byte per
// pixel, top row first, non-zero meaning the bit is set (AND: transparent; XOR: white/invert).
struct CursorImage {
  LONG width = 0;
  LONG height = 0;
  DWORD xHotspot = 0;
  DWORD yHotspot = 0;
  std::vector<std::uint32_t> color;  // empty: a monochrome cursor
  std::vector<std::uint8_t> andMask;
  std::vector<std::uint8_t> xorMask; // monochrome cursors only
  // A mask bitmap of another size than the image's (a malformed resource): when both are set,
  // andMask holds the whole mask bitmap, maskWidth * maskHeight bytes top row first (for a
  // monochrome cursor both halves), and xorMask is not used.
  LONG maskWidth = 0;
  LONG maskHeight = 0;
};
// Gives a module cursor resource `id`; module is matched as LoadLibraryA names are ("cursors",
// "Cursors.DLL" and "cursors.dll" are one module). The module must still be loaded (or be a
// virtual module) for LoadImageA to see it. Registered cursors take precedence over cursors the
// module exports itself (win32/cursor_resources.h).
WIN32_API void registerCursorResource(const std::string& module, WORD id, const CursorImage& image);
WIN32_API void clearCursorResources();
// The built-in system cursor image for an IDC_ id (32512 = IDC_ARROW ...), if there is one.
WIN32_API std::optional<CursorImage> systemCursorImage(WORD id);
// Number of DestroyCursor/DestroyIcon calls made on shared cursors (a program must not make them).
WIN32_API std::size_t sharedCursorDestroyCalls();
// Makes GetDC fail (return NULL) while set.
WIN32_API void setGetDCFails(bool fails);
// Makes GetIconInfo fail (FALSE, ERROR_INVALID_CURSOR_HANDLE, no bitmaps made) while set.
WIN32_API void setGetIconInfoFails(bool fails);
// The n-th GetDIBits call from now (1: the next one) fails: it returns 0 with
// ERROR_INVALID_PARAMETER and writes nothing. 0 cancels a failure still pending.
WIN32_API void failNthGetDIBits(std::size_t n);
// GetDIBits calls made since the last resetAll.
WIN32_API std::size_t getDIBitsCalls();

// A module without a file: LoadLibraryA(name) finds it before any file, GetProcAddress answers
// from `exports`. preloaded: GetModuleHandleA finds it without a LoadLibraryA (as a module
// loaded by the program's own imports).
WIN32_API void registerVirtualModule(const std::string& name, const std::map<std::string, FARPROC>& exports,
                                     bool preloaded = false);
WIN32_API void unregisterVirtualModule(const std::string& name);
// The file name LoadLibraryA looks for: "foo.dll" -> "libfoo.so" ("foo" and "FOO.DLL" alike).
WIN32_API std::string moduleFileName(const std::string& windowsName);
// While set, LoadLibraryA(name) fails with ERROR_MOD_NOT_FOUND as if no file of that name existed
// (virtual modules of the name included); modules already loaded stay loaded. resetAll clears it.
WIN32_API void setModuleMissing(const std::string& name, bool missing);
// LoadLibraryA references held now on a module (0 when not loaded).
WIN32_API int moduleReferenceCount(const std::string& windowsName);

// ---- Time ------------------------------------------------------------------------------------
// Sleep(ms) sleeps ms * scale (0 skips every sleep). Default 1.
WIN32_API void setSleepScale(double scale);
// When set, Sleep calls the hook instead of sleeping (a test can let time "pass" this way).
WIN32_API void setSleepHook(std::function<void(DWORD)> hook);
struct SleepStats {
  std::uint64_t calls = 0;
  std::uint64_t totalMilliseconds = 0;  // as asked, before scaling
  DWORD lastMilliseconds = 0;
};
WIN32_API SleepStats sleepStats();
// GetLocalTime answers this time while set.
WIN32_API void setLocalTimeOverride(std::optional<SYSTEMTIME> time);

// ---- Process exit ----------------------------------------------------------------------------
// The C runtime's exit() is not intercepted: test it with death tests, e.g.
//   EXPECT_EXIT(renderer.draw(), ::testing::ExitedWithCode(1), "");
// ExitProcess calls this hook first; a hook that throws unwinds back to the test, one that
// returns lets the process end with the code. An empty hook removes it.
WIN32_API void setExitHook(std::function<void(int)> hook);

}  // namespace win32::test
