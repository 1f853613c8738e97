// GDI: device contexts and bitmaps, with GetDIBits reading bitmaps in the DIB layouts Windows
// writes (bottom-up unless biHeight < 0, rows padded to 32 bits).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "internal.h"

namespace {

struct Bitmap {
  LONG width;
  LONG height;
  WORD bitsPerPixel;                  // 1 or 32
  std::vector<std::uint32_t> pixels;  // top row first: 0/1, or 0xAARRGGBB
};

std::mutex g_mutex;
std::unordered_map<std::uintptr_t, Bitmap> g_bitmaps;
std::unordered_map<std::uintptr_t, HWND> g_dcs;  // DC -> its window (NULL: the screen)
bool g_getDCFails = false;
std::size_t g_dibCalls = 0;
std::size_t g_dibFailAt = 0;  // 0: none; else the call number (g_dibCalls after it) that fails

DWORD strideOf(LONG width, WORD bitsPerPixel) {
  return ((static_cast<DWORD>(width) * bitsPerPixel + 31) / 32) * 4;
}

bool formatSupported(const BITMAPINFOHEADER& h) {
  return (h.biBitCount == 1 || h.biBitCount == 24 || h.biBitCount == 32) && h.biCompression == BI_RGB &&
         h.biWidth > 0 && h.biHeight != 0;
}

void writeColorTable(LPBITMAPINFO info, WORD bitsPerPixel) {
  if (bitsPerPixel != 1) return;
  // A 1 bpp DIB has a two-entry table (black, white): the caller's BITMAPINFO needs room for both.
  RGBQUAD* table = info->bmiColors;
  table[0] = {0, 0, 0, 0};
  table[1] = {0xFF, 0xFF, 0xFF, 0};
}

std::uint32_t asColor(const Bitmap& bm, std::uint32_t v) {
  if (bm.bitsPerPixel == 1) return v ? 0x00FFFFFFu : 0u;
  return v;
}

bool asBit(const Bitmap& bm, std::uint32_t v) {
  if (bm.bitsPerPixel == 1) return v != 0;
  // Colour to monochrome: the nearer of black and white.
  unsigned sum = ((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF);
  return sum >= 384;
}

}  // namespace

namespace win32::detail {

HBITMAP createBitmap(LONG width, LONG height, WORD bitsPerPixel, std::vector<std::uint32_t> pixels) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::uintptr_t value = newHandleValue();
  g_bitmaps[value] = {width, height, bitsPerPixel, std::move(pixels)};
  return handleFrom<HBITMAP>(value);
}

void resetGdi() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_bitmaps.clear();
  g_dcs.clear();
  g_getDCFails = false;
  g_dibCalls = 0;
  g_dibFailAt = 0;
}

std::size_t liveDeviceContexts() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_dcs.size();
}

std::size_t liveBitmaps() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_bitmaps.size();
}

}  // namespace win32::detail

namespace win32::test {
void setGetDCFails(bool fails) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_getDCFails = fails;
}
void failNthGetDIBits(std::size_t n) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_dibFailAt = n == 0 ? 0 : g_dibCalls + n;
}
std::size_t getDIBitsCalls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_dibCalls;
}
}  // namespace win32::test

extern "C" HDC GetDC(HWND window) {
  if (window != nullptr && !win32::detail::isWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_getDCFails) return nullptr;
  std::uintptr_t value = win32::detail::newHandleValue();
  g_dcs[value] = window;
  return win32::detail::handleFrom<HDC>(value);
}

extern "C" int ReleaseDC(HWND window, HDC dc) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_dcs.find(win32::detail::valueOf(dc));
  if (it == g_dcs.end() || it->second != window) return 0;
  g_dcs.erase(it);
  return 1;
}

extern "C" BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_bitmaps.erase(win32::detail::valueOf(object)) != 0 ? TRUE : FALSE;
}

extern "C" int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info,
                         UINT usage) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (++g_dibCalls == g_dibFailAt) {
    g_dibFailAt = 0;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (g_dcs.count(win32::detail::valueOf(dc)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  auto it = g_bitmaps.find(win32::detail::valueOf(bitmap));
  if (it == g_bitmaps.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (info == nullptr || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const Bitmap& bm = it->second;
  BITMAPINFOHEADER& h = info->bmiHeader;

  if (bits == nullptr) {
    if (h.biBitCount == 0) {
      // The query form: the bitmap's own size and depth, no colour table.
      h.biWidth = bm.width;
      h.biHeight = bm.height;
      h.biPlanes = 1;
      h.biBitCount = bm.bitsPerPixel;
      h.biCompression = BI_RGB;
      h.biSizeImage = strideOf(bm.width, bm.bitsPerPixel) * static_cast<DWORD>(bm.height);
      h.biXPelsPerMeter = 0;
      h.biYPelsPerMeter = 0;
      h.biClrUsed = 0;
      h.biClrImportant = 0;
      return bm.height;
    }
    if (!formatSupported(h)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // With a format asked: the image size for it and its colour table.
    h.biSizeImage = strideOf(h.biWidth, h.biBitCount) * static_cast<DWORD>(std::abs(h.biHeight));
    writeColorTable(info, h.biBitCount);
    return bm.height;
  }

  if (!formatSupported(h)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const bool topDown = h.biHeight < 0;
  const DWORD stride = strideOf(h.biWidth, h.biBitCount);
  const LONG columns = std::min(h.biWidth, bm.width);
  UINT copied = 0;
  if (start < static_cast<UINT>(bm.height)) copied = std::min<UINT>(lines, static_cast<UINT>(bm.height) - start);
  auto* out = static_cast<BYTE*>(bits);
  for (UINT i = 0; i < copied; ++i) {
    const UINT scan = start + i;
    // Scan line 0 is the bottom row of a bottom-up DIB and the top row of a top-down one.
    const LONG row = topDown ? static_cast<LONG>(scan) : bm.height - 1 - static_cast<LONG>(scan);
    BYTE* dst = out + static_cast<std::size_t>(i) * stride;
    std::memset(dst, 0, stride);
    const std::uint32_t* src = bm.pixels.data() + static_cast<std::size_t>(row) * bm.width;
    for (LONG c = 0; c < columns; ++c) {
      switch (h.biBitCount) {
        case 32: {
          std::uint32_t v = asColor(bm, src[c]);
          dst[c * 4 + 0] = static_cast<BYTE>(v);
          dst[c * 4 + 1] = static_cast<BYTE>(v >> 8);
          dst[c * 4 + 2] = static_cast<BYTE>(v >> 16);
          dst[c * 4 + 3] = static_cast<BYTE>(v >> 24);
          break;
        }
        case 24: {
          std::uint32_t v = asColor(bm, src[c]);
          dst[c * 3 + 0] = static_cast<BYTE>(v);
          dst[c * 3 + 1] = static_cast<BYTE>(v >> 8);
          dst[c * 3 + 2] = static_cast<BYTE>(v >> 16);
          break;
        }
        case 1:
          if (asBit(bm, src[c])) dst[c / 8] |= static_cast<BYTE>(0x80u >> (c % 8));
          break;
      }
    }
  }
  h.biSizeImage = stride * static_cast<DWORD>(std::abs(h.biHeight));
  writeColorTable(info, h.biBitCount);
  return static_cast<int>(copied);
}
