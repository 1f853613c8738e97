#include <windows.h>
#include <win32/test_control.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr const char* kModule = "win32_test_module.dll";

// BITMAPINFO with room for the two-entry table of a 1 bpp DIB.
struct DibInfo {
  // The header must come first and the colours right after it, because get() passes the struct off
  // as a BITMAPINFO.
  BITMAPINFOHEADER header;
  RGBQUAD colors[2];
  LPBITMAPINFO get() { return reinterpret_cast<LPBITMAPINFO>(this); }
};

// Gives a header with its size set and a bit count of 0. Passed to GetDIBits with no buffer, it
// asks for the bitmap's format to be filled in.
DibInfo queryInfo() {
  DibInfo info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  return info;
}

class Cursors : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resetting first clears registrations, failure switches and counters left by an earlier test.
    win32::test::resetAll();
    module_ = LoadLibraryA(kModule);
    ASSERT_NE(module_, nullptr);
    dc_ = GetDC(nullptr);
    ASSERT_NE(dc_, nullptr);
  }
  void TearDown() override {
    ReleaseDC(nullptr, dc_);
    FreeLibrary(module_);
    win32::test::resetAll();
  }
  HMODULE module_ = nullptr;
  HDC dc_ = nullptr;
};

TEST_F(Cursors, ColourCursorHeaderAndBottomUpPixels) {
  // Size 0 by 0 without LR_DEFAULTSIZE keeps the size stored in the resource, here 3 by 2.
  HCURSOR cursor = static_cast<HCURSOR>(LoadImageA(module_, MAKEINTRESOURCEA(101), IMAGE_CURSOR, 0, 0, LR_DEFAULTCOLOR));
  ASSERT_NE(cursor, nullptr);
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(cursor, &ii));
  EXPECT_FALSE(ii.fIcon);
  EXPECT_EQ(ii.xHotspot, 1u);
  EXPECT_EQ(ii.yHotspot, 0u);
  // GetIconInfo creates both bitmaps for the caller, so they are deleted further down.
  ASSERT_NE(ii.hbmColor, nullptr);
  ASSERT_NE(ii.hbmMask, nullptr);

  DibInfo info = queryInfo();
  ASSERT_NE(GetDIBits(dc_, ii.hbmColor, 0, 0, nullptr, info.get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(info.header.biWidth, 3);
  EXPECT_EQ(info.header.biHeight, 2);
  EXPECT_EQ(info.header.biBitCount, 32);
  EXPECT_EQ(info.header.biPlanes, 1);
  // 3 pixels of 4 bytes make 12 bytes a row, times 2 rows.
  EXPECT_EQ(info.header.biSizeImage, 24u);

  info.header.biBitCount = 32;
  info.header.biCompression = BI_RGB;
  // The 0xEE filler makes bytes that were not written stand out in the comparison.
  std::vector<BYTE> px(24, 0xEE);
  EXPECT_EQ(GetDIBits(dc_, ii.hbmColor, 0, 2, px.data(), info.get(), DIB_RGB_COLORS), 2);
  // Row 0 of the buffer is the bottom row; each pixel is blue, green, red, reserved.
  const std::vector<BYTE> expected = {0xCC, 0xBB, 0xAA, 0x80, 0xFF, 0xEE, 0xDD, 0xFF, 0x03, 0x02, 0x01, 0xFF,
                                      0x33, 0x22, 0x11, 0xFF, 0x66, 0x55, 0x44, 0xFF, 0x99, 0x88, 0x77, 0x00};
  EXPECT_EQ(px, expected);

  // Top-down when biHeight is negative.
  info.header.biHeight = -2;
  EXPECT_EQ(GetDIBits(dc_, ii.hbmColor, 0, 2, px.data(), info.get(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(px[0], 0x33);
  // A row takes 12 bytes, so px[12] begins the second row, which is now the bottom one. In the
  // bottom-up read 0xCC stood first.
  EXPECT_EQ(px[12], 0xCC);

  // The AND mask of a colour cursor has the cursor's own size.
  DibInfo mask = queryInfo();
  ASSERT_NE(GetDIBits(dc_, ii.hbmMask, 0, 0, nullptr, mask.get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(mask.header.biWidth, 3);
  EXPECT_EQ(mask.header.biHeight, 2);
  EXPECT_EQ(mask.header.biBitCount, 1);
  // 3 bits pad to a 32-bit word, so 2 rows take 8 bytes.
  EXPECT_EQ(mask.header.biSizeImage, 8u);
  std::vector<BYTE> bits(8, 0xEE);
  EXPECT_EQ(GetDIBits(dc_, ii.hbmMask, 0, 2, bits.data(), mask.get(), DIB_RGB_COLORS), 2);
  // Bottom row first: 0x80 is column 0 of the bottom row, 0x20 is column 2 of the top row.
  EXPECT_EQ(bits, (std::vector<BYTE>{0x80, 0, 0, 0, 0x20, 0, 0, 0}));
  EXPECT_EQ(mask.colors[1].rgbRed, 0xFF);  // the two-entry table: black, white
  EXPECT_EQ(mask.colors[0].rgbRed, 0x00);

  // The colour bitmap and the mask. The cursor's own image isn't counted as a bitmap.
  EXPECT_EQ(win32::test::liveObjects().bitmaps, 2u);
  EXPECT_TRUE(DeleteObject(ii.hbmColor));
  EXPECT_TRUE(DeleteObject(ii.hbmMask));
  // A second delete of the same handle has to fail.
  EXPECT_FALSE(DeleteObject(ii.hbmMask));
  // Deleting the bitmaps leaves the cursor alive, since they are copies.
  EXPECT_EQ(win32::test::liveObjects().cursors, 1u);
  EXPECT_TRUE(DestroyCursor(cursor));
  auto live = win32::test::liveObjects();
  EXPECT_EQ(live.cursors, 0u);
  EXPECT_EQ(live.bitmaps, 0u);
  // This cursor was loaded without LR_SHARED, so destroying it doesn't count as an attempt on a
  // shared one.
  EXPECT_EQ(win32::test::sharedCursorDestroyCalls(), 0u);
}

TEST_F(Cursors, MonochromeCursorMaskHasBothHalvesAndPaddedRows) {
  HCURSOR cursor = static_cast<HCURSOR>(LoadImageA(module_, MAKEINTRESOURCEA(102), IMAGE_CURSOR, 0, 0, LR_DEFAULTCOLOR));
  ASSERT_NE(cursor, nullptr);
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(cursor, &ii));
  // A monochrome cursor has no colour bitmap; its mask holds both the AND and the XOR image.
  EXPECT_EQ(ii.hbmColor, nullptr);
  EXPECT_EQ(ii.xHotspot, 5u);
  EXPECT_EQ(ii.yHotspot, 1u);

  DibInfo info = queryInfo();
  ASSERT_NE(GetDIBits(dc_, ii.hbmMask, 0, 0, nullptr, info.get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(info.header.biWidth, 40);
  EXPECT_EQ(info.header.biHeight, 4);  // AND half over XOR half
  EXPECT_EQ(info.header.biBitCount, 1);
  EXPECT_EQ(info.header.biSizeImage, 32u);  // 40 bits pad to two 32-bit words a row

  std::vector<BYTE> bits(32, 0xEE);
  info.header.biBitCount = 1;
  info.header.biCompression = BI_RGB;
  EXPECT_EQ(GetDIBits(dc_, ii.hbmMask, 0, 4, bits.data(), info.get(), DIB_RGB_COLORS), 4);
  // Bottom-up: XOR bottom row, XOR top row, AND bottom row, AND top row; bit 0x80 >> (c % 8).
  const std::vector<BYTE> expected = {
      0x00, 0, 0, 0, 0x80, 0, 0, 0,  // XOR row 1: column 32
      0x40, 0, 0, 0, 0x00, 0, 0, 0,  // XOR row 0: column 1
      0x00, 0, 0, 0, 0x01, 0, 0, 0,  // AND row 1: column 39
      0x80, 0, 0, 0, 0x40, 0, 0, 0,  // AND row 0: columns 0 and 33
  };
  EXPECT_EQ(bits, expected);

  // A part of the scan lines: lines 2..3 only.
  std::vector<BYTE> part(16, 0xEE);
  EXPECT_EQ(GetDIBits(dc_, ii.hbmMask, 2, 5, part.data(), info.get(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(part, std::vector<BYTE>(expected.begin() + 16, expected.end()));

  // Read as 32 bpp the mask gives black and white.
  DibInfo wide = queryInfo();
  wide.header.biWidth = 40;
  wide.header.biHeight = 4;
  wide.header.biPlanes = 1;
  wide.header.biBitCount = 32;
  std::vector<BYTE> px(40 * 4 * 4);
  EXPECT_EQ(GetDIBits(dc_, ii.hbmMask, 0, 4, px.data(), wide.get(), DIB_RGB_COLORS), 4);
  // The rows are bottom-up, so the top row is row 3 and its column 0 starts at byte (3 * 40 + 0) *
  // 4 = 480.
  EXPECT_EQ(px[(3 * 40 + 0) * 4], 0xFF);  // AND top row, column 0
  EXPECT_EQ(px[(3 * 40 + 1) * 4], 0x00);

  DeleteObject(ii.hbmMask);
  DestroyCursor(cursor);
}

TEST_F(Cursors, SystemCursorsAreSharedBuiltIns) {
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  ASSERT_NE(arrow, nullptr);
  // IDC_ARROW, the number 32512 and OCR_NORMAL all name one cursor, so each call gives the same
  // handle.
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)), arrow);
  EXPECT_EQ(LoadImageA(nullptr, MAKEINTRESOURCEA(OCR_NORMAL), IMAGE_CURSOR, 0, 0, LR_SHARED), arrow);
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(arrow, &ii));
  DibInfo info = queryInfo();
  ASSERT_NE(GetDIBits(dc_, ii.hbmColor, 0, 0, nullptr, info.get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(info.header.biWidth, 32);
  EXPECT_EQ(info.header.biHeight, 32);
  EXPECT_EQ(ii.xHotspot, 0u);
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  // Shared cursors are not counted as live and are not destroyed.
  EXPECT_EQ(win32::test::liveObjects().cursors, 0u);
  // Destroying a shared cursor reports success but leaves it in place, as the GetIconInfo call
  // after it shows. The attempt is counted.
  EXPECT_TRUE(DestroyCursor(arrow));
  EXPECT_EQ(win32::test::sharedCursorDestroyCalls(), 1u);
  EXPECT_TRUE(GetIconInfo(arrow, &ii));
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);

  const LPCSTR ids[] = {IDC_ARROW, IDC_IBEAM, IDC_WAIT,   IDC_CROSS,  IDC_UPARROW, IDC_SIZE,
                        IDC_ICON,  IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZEWE, IDC_SIZENS, IDC_SIZEALL,
                        IDC_NO,    IDC_HAND,  IDC_APPSTARTING, IDC_HELP};
  for (LPCSTR id : ids) {
    // The IDC_ constants are numbers stored in a pointer; LOWORD gets the number back.
    auto img = win32::test::systemCursorImage(LOWORD(id));
    ASSERT_TRUE(img.has_value()) << LOWORD(id);
    EXPECT_EQ(img->width, 32);
    EXPECT_EQ(img->height, 32);
    EXPECT_NE(LoadCursorA(nullptr, id), nullptr) << LOWORD(id);
    // Every built-in shows something and leaves something transparent.
    std::size_t opaque = 0;
    // An AND mask entry of 0 means that the pixel is drawn, 1 that the screen shows through.
    for (auto b : img->andMask) opaque += b ? 0 : 1;
    EXPECT_GT(opaque, 0u);
    EXPECT_LT(opaque, img->andMask.size());
  }
  EXPECT_TRUE(win32::test::systemCursorImage(LOWORD(IDC_IBEAM))->color.empty());  // monochrome
  // Clearing the last error first makes sure that the code read below comes from this failure.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(Cursors, RegisteredResourcesTakePrecedenceAndMissingOnesFail) {
  win32::test::CursorImage img;
  img.width = 2;
  img.height = 1;
  img.xHotspot = 1;
  img.color = {0xFF0000FFu, 0xFF00FF00u};
  // One entry for each pixel, 2 by 1 here: the first is drawn, the second transparent.
  img.andMask = {0, 1};
  // The module is named in upper case and without its extension, and must still match
  // win32_test_module.dll.
  win32::test::registerCursorResource("WIN32_TEST_MODULE", 101, img);
  HCURSOR c = static_cast<HCURSOR>(LoadImageA(module_, MAKEINTRESOURCEA(101), IMAGE_CURSOR, 0, 0, LR_DEFAULTCOLOR));
  ASSERT_NE(c, nullptr);
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(c, &ii));
  DibInfo info = queryInfo();
  GetDIBits(dc_, ii.hbmColor, 0, 0, nullptr, info.get(), DIB_RGB_COLORS);
  // Width 2 is the registered image; the module's own cursor 101 is 3 wide.
  EXPECT_EQ(info.header.biWidth, 2);
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  DestroyCursor(c);

  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(LoadImageA(module_, MAKEINTRESOURCEA(999), IMAGE_CURSOR, 0, 0, LR_DEFAULTCOLOR), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  // Refused too: an image type other than a cursor, a resource given by a text name, and an
  // unknown module handle.
  EXPECT_EQ(LoadImageA(module_, MAKEINTRESOURCEA(101), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR), nullptr);
  EXPECT_EQ(LoadImageA(module_, "named", IMAGE_CURSOR, 0, 0, LR_DEFAULTCOLOR), nullptr);
  EXPECT_EQ(LoadImageA(reinterpret_cast<HINSTANCE>(0x9999), MAKEINTRESOURCEA(101), IMAGE_CURSOR, 0, 0, 0), nullptr);

  // A module with no cursors at all.
  win32::test::registerVirtualModule("empty.dll", {}, true);
  HMODULE empty = GetModuleHandleA("empty.dll");
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(LoadImageA(empty, MAKEINTRESOURCEA(1), IMAGE_CURSOR, 0, 0, 0), nullptr);
  // With no cursor at all the resource type is missing, a different error from a missing id in a
  // module that has some.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  // Registration serves virtual modules too.
  win32::test::registerCursorResource("empty.dll", 5, img);
  HANDLE v = LoadImageA(empty, MAKEINTRESOURCEA(5), IMAGE_CURSOR, 0, 0, 0);
  EXPECT_NE(v, nullptr);
  DestroyCursor(static_cast<HCURSOR>(v));

  // Malformed images are refused at registration.
  img.andMask = {0};
  win32::test::registerCursorResource("empty.dll", 6, img);
  EXPECT_EQ(LoadImageA(empty, MAKEINTRESOURCEA(6), IMAGE_CURSOR, 0, 0, 0), nullptr);
}

TEST_F(Cursors, SharedModuleCursorsAreOneHandleAndOutliveTheirModule) {
  HANDLE a = LoadImageA(module_, MAKEINTRESOURCEA(102), IMAGE_CURSOR, 0, 0, LR_SHARED);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(LoadImageA(module_, MAKEINTRESOURCEA(102), IMAGE_CURSOR, 0, 0, LR_SHARED), a);
  // LoadCursorA shares as well, so it returns the handle that LR_SHARED gave.
  EXPECT_EQ(LoadCursorA(module_, MAKEINTRESOURCEA(102)), a);
  // Without LR_SHARED every load is a cursor of its own.
  HANDLE own = LoadImageA(module_, MAKEINTRESOURCEA(102), IMAGE_CURSOR, 0, 0, LR_DEFAULTCOLOR);
  EXPECT_NE(own, a);
  // Only the unshared cursor is counted as live, although the shared one exists too.
  EXPECT_EQ(win32::test::liveObjects().cursors, 1u);

  // The image was copied at load time: the cursor stays readable after the module goes.
  HMODULE extra = LoadLibraryA(kModule);
  FreeLibrary(extra);
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(static_cast<HCURSOR>(own), &ii));
  DeleteObject(ii.hbmMask);
  EXPECT_TRUE(DestroyCursor(static_cast<HCURSOR>(own)));
}

TEST_F(Cursors, InvalidHandlesFailCleanly) {
  ICONINFO ii{};
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(GetIconInfo(reinterpret_cast<HICON>(0x1234), &ii));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_CURSOR_HANDLE));
  EXPECT_FALSE(GetIconInfo(nullptr, &ii));
  EXPECT_FALSE(DestroyCursor(reinterpret_cast<HCURSOR>(0x1234)));

  HCURSOR cursor = static_cast<HCURSOR>(LoadImageA(module_, MAKEINTRESOURCEA(101), IMAGE_CURSOR, 0, 0, 0));
  ASSERT_TRUE(GetIconInfo(cursor, &ii));
  // A valid cursor with no place to write the result also fails.
  EXPECT_FALSE(GetIconInfo(cursor, nullptr));
  DibInfo info = queryInfo();
  // Each of these calls spoils one argument: the device context, the bitmap, the info pointer and
  // the colour mode.
  EXPECT_EQ(GetDIBits(nullptr, ii.hbmColor, 0, 0, nullptr, info.get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(dc_, reinterpret_cast<HBITMAP>(0x1234), 0, 0, nullptr, info.get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(dc_, ii.hbmColor, 0, 0, nullptr, nullptr, DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(dc_, ii.hbmColor, 0, 0, nullptr, info.get(), DIB_PAL_COLORS), 0);
  DibInfo small = queryInfo();
  // 12 bytes is less than a BITMAPINFOHEADER, so the header is refused.
  small.header.biSize = 12;
  EXPECT_EQ(GetDIBits(dc_, ii.hbmColor, 0, 0, nullptr, small.get(), DIB_RGB_COLORS), 0);
  // A depth outside the subset is refused, not misread.
  GetDIBits(dc_, ii.hbmColor, 0, 0, nullptr, info.get(), DIB_RGB_COLORS);
  info.header.biBitCount = 16;
  std::vector<BYTE> px(64);
  EXPECT_EQ(GetDIBits(dc_, ii.hbmColor, 0, 2, px.data(), info.get(), DIB_RGB_COLORS), 0);
  // Scan lines past the bitmap copy nothing.
  info.header.biBitCount = 32;
  EXPECT_EQ(GetDIBits(dc_, ii.hbmColor, 5, 2, px.data(), info.get(), DIB_RGB_COLORS), 0);

  // A deleted bitmap is gone.
  DeleteObject(ii.hbmColor);
  EXPECT_EQ(GetDIBits(dc_, ii.hbmColor, 0, 0, nullptr, info.get(), DIB_RGB_COLORS), 0);
  DeleteObject(ii.hbmMask);
  DestroyCursor(cursor);
  // The handle went invalid with the first destroy.
  EXPECT_FALSE(DestroyCursor(cursor));
}

TEST_F(Cursors, DeviceContextsAreCountedAndCanBeMadeToFail) {
  EXPECT_EQ(win32::test::liveObjects().deviceContexts, 1u);  // the fixture's
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  // The wrong window releases nothing, which is why the next call with the right one still
  // succeeds.
  EXPECT_EQ(ReleaseDC(reinterpret_cast<HWND>(0x77), screen), 0);  // not its window
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  // The context is already released, so a second release returns 0.
  EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x77)), nullptr);

  win32::test::setGetDCFails(true);
  // The switch makes GetDC fail for a request that succeeded a few lines above.
  EXPECT_EQ(GetDC(nullptr), nullptr);
  win32::test::setGetDCFails(false);
  HWND w = win32::test::createWindow(4, 4);
  HDC wdc = GetDC(w);
  ASSERT_NE(wdc, nullptr);
  EXPECT_EQ(ReleaseDC(w, wdc), 1);
  // Back to the fixture's own context: the failed requests added nothing to the count and the
  // releases took off the rest.
  EXPECT_EQ(win32::test::liveObjects().deviceContexts, 1u);
}

}  // namespace

TEST_F(Cursors, FailureSwitchesAndMasksOfTheirOwnSize) {
  win32::test::CursorImage img;
  img.width = 4;
  img.height = 4;
  img.color.assign(16, 0xFF102030u);
  img.maskWidth = 2;  // narrower and shorter than the image
  img.maskHeight = 3;
  img.andMask.assign(6, 1);
  win32::test::registerCursorResource("empty.dll", 7, img);
  win32::test::registerVirtualModule("empty.dll", {}, true);
  HCURSOR c = static_cast<HCURSOR>(LoadImageA(GetModuleHandleA("empty.dll"), MAKEINTRESOURCEA(7), IMAGE_CURSOR, 0, 0, 0));
  ASSERT_NE(c, nullptr);

  ICONINFO ii{};
  win32::test::setGetIconInfoFails(true);
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(GetIconInfo(c, &ii));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_CURSOR_HANDLE));
  EXPECT_EQ(win32::test::liveObjects().bitmaps, 0u) << "a failed call makes no bitmaps";
  win32::test::setGetIconInfoFails(false);

  ASSERT_TRUE(GetIconInfo(c, &ii));
  DibInfo info = queryInfo();
  ASSERT_NE(GetDIBits(dc_, ii.hbmMask, 0, 0, nullptr, info.get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(info.header.biWidth, 2);
  EXPECT_EQ(info.header.biHeight, 3);

  // The second call from now fails, once; the calls are counted.
  const std::size_t before = win32::test::getDIBitsCalls();
  win32::test::failNthGetDIBits(2);
  info = queryInfo();
  EXPECT_NE(GetDIBits(dc_, ii.hbmColor, 0, 0, nullptr, info.get(), DIB_RGB_COLORS), 0);
  info = queryInfo();
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetDIBits(dc_, ii.hbmColor, 0, 0, nullptr, info.get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(info.header.biWidth, 0) << "a failed call writes nothing";
  EXPECT_NE(GetDIBits(dc_, ii.hbmColor, 0, 0, nullptr, info.get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(win32::test::getDIBitsCalls(), before + 3);
  win32::test::failNthGetDIBits(1);
  win32::test::failNthGetDIBits(0);  // cancelled
  EXPECT_NE(GetDIBits(dc_, ii.hbmColor, 0, 0, nullptr, info.get(), DIB_RGB_COLORS), 0);

  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  DestroyCursor(c);
  EXPECT_EQ(win32::test::liveObjects().bitmaps, 0u);
  EXPECT_EQ(win32::test::liveObjects().cursors, 0u);
}
