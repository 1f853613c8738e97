// Cursor resources carried by a loaded module. Where a Windows module keeps cursors in its
// resource section, a module here exports a table:
//
//   extern "C" WIN32_CURSOR_EXPORT const Win32CursorResource* win32_cursor_resources(void);
//
// returning entries that end with one whose id is 0. LoadImageA(module, MAKEINTRESOURCEA(id),
// IMAGE_CURSOR, ...) reads it; the data must stay valid while the module is loaded.
#pragma once

#define WIN32_CURSOR_RESOURCES_EXPORT "win32_cursor_resources"
#define WIN32_CURSOR_EXPORT __attribute__((visibility("default")))

extern "C" {
struct Win32CursorResource {
  unsigned short id;               // resource id; 0 ends the table
  unsigned short width;
  unsigned short height;           // of the image (a monochrome cursor's mask bitmap has twice this)
  unsigned short xHotspot;
  unsigned short yHotspot;
  const unsigned int* color;       // width*height pixels 0xAARRGGBB, top row first; NULL: monochrome
  const unsigned char* andMask;    // width*height bytes, non-zero = transparent
  const unsigned char* xorMask;    // monochrome only: width*height bytes, non-zero = white/invert
};
typedef const Win32CursorResource* (*Win32CursorResourcesFn)(void);
}
