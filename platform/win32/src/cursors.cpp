// Cursors: built-in system cursors, cursor resources of modules (registered by tests or
// exported by the module), and the bitmaps GetIconInfo hands out.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>

#include <win32/cursor_resources.h>

#include "internal.h"

namespace {

using win32::test::CursorImage;

struct Cursor {
  CursorImage image;
  bool shared;
};

std::mutex g_mutex;
std::unordered_map<std::uintptr_t, Cursor> g_cursors;
std::map<std::pair<std::uintptr_t, WORD>, std::uintptr_t> g_sharedHandles;  // (module, id) -> cursor
std::map<std::pair<std::string, WORD>, CursorImage> g_registered;            // (module name, id)
std::size_t g_sharedDestroys = 0;

bool g_iconInfoFails = false;

bool hasOwnMaskSize(const CursorImage& c) { return c.maskWidth > 0 && c.maskHeight > 0; }

bool valid(const CursorImage& c) {
  if (c.width <= 0 || c.height <= 0 || c.width > 2048 || c.height > 2048) return false;
  const std::size_t n = static_cast<std::size_t>(c.width) * c.height;
  if (hasOwnMaskSize(c)) {
    if (c.maskWidth > 4096 || c.maskHeight > 4096) return false;
    if (c.andMask.size() != static_cast<std::size_t>(c.maskWidth) * c.maskHeight) return false;
    return c.color.empty() || c.color.size() == n;
  }
  if (c.andMask.size() != n) return false;
  if (c.color.empty()) return c.xorMask.size() == n;
  return c.color.size() == n;
}

// ---- Built-in system cursors: 32x32 shapes drawn from a coverage test ----------------------
constexpr int kSize = 32;

bool inArrow(int x, int y) {
  if (y < 0 || x < 0) return false;
  if (y <= 16) return x <= (y * 11) / 16;  // the head
  return y <= 24 && x >= 4 + (y - 17) / 2 && x <= 7 + (y - 17) / 2;  // the tail
}
bool inRing(int x, int y, int cx, int cy, int r0, int r1) {
  int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
  return d >= r0 * r0 && d <= r1 * r1;
}

bool inShape(WORD id, int x, int y) {
  switch (id) {
    case 32512: return inArrow(x, y);                                   // IDC_ARROW
    case 32513: return (x >= 15 && x <= 16 && y >= 4 && y <= 27) ||       // IDC_IBEAM
                       ((y == 4 || y == 27) && x >= 12 && x <= 19);
    case 32514: return inRing(x, y, 16, 16, 6, 10);                     // IDC_WAIT
    case 32515: return (x == 16 && y >= 4 && y <= 28) || (y == 16 && x >= 4 && x <= 28);  // IDC_CROSS
    case 32516: return (y >= 0 && y <= 10 && x >= 16 - y && x <= 16 + y) ||               // IDC_UPARROW
                       (y > 10 && y <= 28 && x >= 14 && x <= 18);
    case 32640:                                                          // IDC_SIZE
    case 32646: return (x >= 15 && x <= 17 && y >= 2 && y <= 30) || (y >= 15 && y <= 17 && x >= 2 && x <= 30);
    case 32641: return x >= 6 && x <= 25 && y >= 6 && y <= 25;           // IDC_ICON
    case 32642: return x >= 4 && x <= 28 && std::abs(x - y) <= 1;        // IDC_SIZENWSE
    case 32643: return x >= 4 && x <= 28 && std::abs(x - (32 - y)) <= 1; // IDC_SIZENESW
    case 32644: return y >= 15 && y <= 17 && x >= 2 && x <= 30;          // IDC_SIZEWE
    case 32645: return x >= 15 && x <= 17 && y >= 2 && y <= 30;          // IDC_SIZENS
    case 32648: return inRing(x, y, 16, 16, 9, 12) ||                   // IDC_NO
                       (std::abs(x - y) <= 1 && inRing(x, y, 16, 16, 0, 10));
    case 32649: return inArrow(x - 6, y);                                // IDC_HAND
    case 32650: return inArrow(x, y) || inRing(x, y, 22, 22, 3, 6);     // IDC_APPSTARTING
    case 32651: return inArrow(x, y) || (x >= 18 && x <= 28 && y >= 4 && y <= 14);  // IDC_HELP
    default: return false;
  }
}

struct SystemCursor {
  WORD id;
  DWORD xHotspot;
  DWORD yHotspot;
  bool monochrome;
};
constexpr SystemCursor kSystemCursors[] = {
    {32512, 0, 0, false},   {32513, 16, 16, true},  {32514, 16, 16, false}, {32515, 16, 16, true},
    {32516, 16, 0, false},  {32640, 16, 16, false}, {32641, 16, 16, false}, {32642, 16, 16, false},
    {32643, 16, 16, false}, {32644, 16, 16, false}, {32645, 16, 16, false}, {32646, 16, 16, false},
    {32648, 16, 16, false}, {32649, 6, 0, false},   {32650, 0, 0, false},   {32651, 0, 0, false},
};

// Shape pixels are white with a black outline; the rest is transparent.
std::optional<CursorImage> makeSystemCursor(WORD id) {
  const SystemCursor* def = nullptr;
  for (const auto& c : kSystemCursors) {
    if (c.id == id) def = &c;
  }
  if (def == nullptr) return std::nullopt;
  CursorImage img;
  img.width = kSize;
  img.height = kSize;
  img.xHotspot = def->xHotspot;
  img.yHotspot = def->yHotspot;
  const std::size_t n = kSize * kSize;
  img.andMask.assign(n, 1);
  if (def->monochrome) {
    img.xorMask.assign(n, 0);
  } else {
    img.color.assign(n, 0);
  }
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      bool in = inShape(id, x, y);
      bool edge = !in && (inShape(id, x - 1, y) || inShape(id, x + 1, y) || inShape(id, x, y - 1) ||
                          inShape(id, x, y + 1));
      if (!in && !edge) continue;
      std::size_t i = static_cast<std::size_t>(y) * kSize + x;
      img.andMask[i] = 0;
      if (def->monochrome) {
        img.xorMask[i] = in ? 1 : 0;
      } else {
        img.color[i] = in ? 0xFFFFFFFFu : 0xFF000000u;
      }
    }
  }
  return img;
}

std::optional<CursorImage> fromResource(const Win32CursorResource& r) {
  CursorImage img;
  img.width = r.width;
  img.height = r.height;
  img.xHotspot = r.xHotspot;
  img.yHotspot = r.yHotspot;
  const std::size_t n = static_cast<std::size_t>(r.width) * r.height;
  if (n == 0 || r.andMask == nullptr || (r.color == nullptr && r.xorMask == nullptr)) return std::nullopt;
  img.andMask.resize(n);
  for (std::size_t i = 0; i < n; ++i) img.andMask[i] = r.andMask[i] ? 1 : 0;
  if (r.color) {
    img.color.assign(r.color, r.color + n);
  } else {
    img.xorMask.resize(n);
    for (std::size_t i = 0; i < n; ++i) img.xorMask[i] = r.xorMask[i] ? 1 : 0;
  }
  return img;
}

// The cursor resource `id` of a module; sets the Windows error when there is none.
std::optional<CursorImage> moduleCursor(HMODULE module, WORD id) {
  if (!win32::detail::isModule(module)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return std::nullopt;
  }
  const std::string name = win32::detail::moduleName(module);
  bool hasAny = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_registered.find({name, id});
    if (it != g_registered.end()) return it->second;
    auto lower = g_registered.lower_bound({name, 0});
    hasAny = lower != g_registered.end() && lower->first.first == name;
  }
  if (void* sym = win32::detail::moduleSymbol(module, WIN32_CURSOR_RESOURCES_EXPORT)) {
    auto table = reinterpret_cast<Win32CursorResourcesFn>(sym)();
    for (int i = 0; table && table[i].id != 0 && i < 65536; ++i) {
      hasAny = true;
      if (table[i].id == id) {
        auto img = fromResource(table[i]);
        if (img) return img;
        std::fprintf(stderr, "cursor resource %u of %s is malformed\n", id, name.c_str());
        break;
      }
    }
  }
  SetLastError(hasAny ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return std::nullopt;
}

std::uintptr_t addCursor(CursorImage image, bool shared) {
  std::uintptr_t value = win32::detail::newHandleValue();
  g_cursors[value] = {std::move(image), shared};
  return value;
}

// A shared cursor is loaded once per (module, id) and lives as long as the subset.
HCURSOR sharedCursor(HMODULE module, WORD id) {
  const std::uintptr_t key = win32::detail::valueOf(module);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_sharedHandles.find({key, id});
    if (it != g_sharedHandles.end()) return win32::detail::handleFrom<HCURSOR>(it->second);
  }
  auto img = module == nullptr ? makeSystemCursor(id) : moduleCursor(module, id);
  if (!img) {
    if (module == nullptr) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  auto [it, added] = g_sharedHandles.try_emplace({key, id}, 0);
  if (added) it->second = addCursor(std::move(*img), true);
  return win32::detail::handleFrom<HCURSOR>(it->second);
}

BOOL destroy(HICON icon) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_cursors.find(win32::detail::valueOf(icon));
  if (it == g_cursors.end()) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return FALSE;
  }
  if (it->second.shared) {
    // Shared cursors belong to the system; destroying one is a caller's mistake that changes nothing.
    ++g_sharedDestroys;
    return TRUE;
  }
  g_cursors.erase(it);
  return TRUE;
}

}  // namespace

namespace win32::detail {
void resetCursors() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_cursors.clear();
  g_sharedHandles.clear();
  g_registered.clear();
  g_sharedDestroys = 0;
  g_iconInfoFails = false;
}
std::size_t liveCursors() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::size_t n = 0;
  for (const auto& [v, c] : g_cursors) n += c.shared ? 0 : 1;
  return n;
}
}  // namespace win32::detail

namespace win32::test {
void registerCursorResource(const std::string& module, WORD id, const CursorImage& image) {
  if (!valid(image)) {
    std::fprintf(stderr, "registerCursorResource(%s, %u): image sizes do not match, ignored\n", module.c_str(), id);
    return;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  g_registered[{detail::normalizeModuleName(module), id}] = image;
}
void clearCursorResources() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_registered.clear();
}
std::optional<CursorImage> systemCursorImage(WORD id) { return makeSystemCursor(id); }
void setGetIconInfoFails(bool fails) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_iconInfoFails = fails;
}
std::size_t sharedCursorDestroyCalls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_sharedDestroys;
}
}  // namespace win32::test

extern "C" HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT load) {
  if (type != IMAGE_CURSOR) {
    // Bitmaps and icons are not carried by modules here.
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  if (load & LR_LOADFROMFILE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (name == nullptr || !IS_INTRESOURCE(name)) {
    // Resources are found by number only.
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // The image keeps its own size: cx and cy do not scale it.
  const WORD id = LOWORD(name);
  if (load & LR_SHARED) return sharedCursor(instance, id);
  auto img = instance == nullptr ? makeSystemCursor(id) : moduleCursor(instance, id);
  if (!img) {
    if (instance == nullptr) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  return win32::detail::handleFrom<HANDLE>(addCursor(std::move(*img), false));
}

extern "C" HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR cursorName) {
  if (cursorName == nullptr || !IS_INTRESOURCE(cursorName)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // LoadCursor hands out the one shared copy of a cursor.
  return sharedCursor(instance, LOWORD(cursorName));
}

extern "C" BOOL DestroyCursor(HCURSOR cursor) { return destroy(cursor); }
extern "C" BOOL DestroyIcon(HICON icon) { return destroy(icon); }

extern "C" BOOL GetIconInfo(HICON icon, PICONINFO iconInfo) {
  CursorImage img;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_cursors.find(win32::detail::valueOf(icon));
    if (it == g_cursors.end()) {
      SetLastError(ERROR_INVALID_CURSOR_HANDLE);
      return FALSE;
    }
    if (iconInfo == nullptr) {
      SetLastError(ERROR_NOACCESS);
      return FALSE;
    }
    if (g_iconInfoFails) {
      SetLastError(ERROR_INVALID_CURSOR_HANDLE);
      return FALSE;
    }
    img = it->second.image;
  }
  // The caller owns the two bitmaps made here and deletes them.
  iconInfo->fIcon = FALSE;
  iconInfo->xHotspot = img.xHotspot;
  iconInfo->yHotspot = img.yHotspot;
  std::vector<std::uint32_t> mask(img.andMask.begin(), img.andMask.end());
  if (hasOwnMaskSize(img)) {
    iconInfo->hbmMask = win32::detail::createBitmap(img.maskWidth, img.maskHeight, 1, std::move(mask));
    iconInfo->hbmColor =
        img.color.empty() ? nullptr : win32::detail::createBitmap(img.width, img.height, 32, std::move(img.color));
  } else if (img.color.empty()) {
    // A monochrome cursor's mask holds the AND half over the XOR half.
    mask.insert(mask.end(), img.xorMask.begin(), img.xorMask.end());
    iconInfo->hbmMask = win32::detail::createBitmap(img.width, img.height * 2, 1, std::move(mask));
    iconInfo->hbmColor = nullptr;
  } else {
    iconInfo->hbmMask = win32::detail::createBitmap(img.width, img.height, 1, std::move(mask));
    iconInfo->hbmColor = win32::detail::createBitmap(img.width, img.height, 32, std::move(img.color));
  }
  return TRUE;
}
