// A module for the module-loading tests: two exported functions and two cursor resources.
#include <win32/cursor_resources.h>

namespace {
int g_counter = 0;

// A 3x2 colour cursor, top row first.
const unsigned int kColor[] = {0xFF112233u, 0xFF445566u, 0x00778899u,
                               0x80AABBCCu, 0xFFDDEEFFu, 0xFF010203u};
const unsigned char kColorAnd[] = {0, 0, 1,
                                   1, 0, 0};

// A 40x2 monochrome cursor: rows wider than one 32-bit word.
unsigned char kMonoAnd[80];
unsigned char kMonoXor[80];
__attribute__((constructor)) void fillMono() {
  kMonoAnd[0] = 1;        // top row, column 0
  kMonoAnd[33] = 1;       // top row, column 33
  kMonoAnd[40 + 39] = 1;  // bottom row, column 39
  kMonoXor[1] = 1;        // top row, column 1
  kMonoXor[40 + 32] = 1;  // bottom row, column 32
}

const Win32CursorResource kCursors[] = {
    {101, 3, 2, 1, 0, kColor, kColorAnd, nullptr},
    {102, 40, 2, 5, 1, nullptr, kMonoAnd, kMonoXor},
    {0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
};
}  // namespace

extern "C" WIN32_CURSOR_EXPORT int win32_test_module_answer() { return 42; }
// Counts its calls; a fresh load of the module starts again at 1.
extern "C" WIN32_CURSOR_EXPORT int win32_test_module_bump() { return ++g_counter; }
extern "C" WIN32_CURSOR_EXPORT const Win32CursorResource* win32_cursor_resources() { return kCursors; }
