// The cursor driver: its name pattern, the conversion of colour and monochrome cursors to RGBA,
// and its failure roads, each with one message and every Windows handle given back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <win32/test_control.h>

#include "TextureDrivers/DX11CursorTextureDriver.h"
#include "builtin_fixture.h"

using namespace RenderAPI;
using win32::test::CursorImage;

namespace {

constexpr const char kModule[] = "cursors.dll";

// A colour cursor whose pixels and transparent bits follow simple patterns.
CursorImage colourCursor(LONG width, LONG height) {
    CursorImage image;
    image.width = width;
    image.height = height;
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            image.color.push_back(0x7F000000u | (std::uint32_t(x * 5 & 0xFF) << 16) |
                                  (std::uint32_t(y * 3 & 0xFF) << 8) | std::uint32_t((x ^ y) & 0xFF));
            image.andMask.push_back((x + 2 * y) % 5 == 0 ? 1 : 0);
        }
    return image;
}

CursorImage monochromeCursor(LONG side) {
    CursorImage image;
    image.width = image.height = side;
    for (LONG y = 0; y < side; ++y)
        for (LONG x = 0; x < side; ++x) {
            image.andMask.push_back(x < y ? 1 : 0);
            image.xorMask.push_back((x / 4 + y / 4) % 2);
        }
    return image;
}

// What the texture must hold: top row first, red, green, blue, alpha; the mask gives alpha,
// a monochrome cursor's XOR bits give white.
std::vector<std::uint8_t> expectedRgba(const CursorImage& image) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < image.andMask.size(); ++i) {
        const std::uint8_t alpha = image.andMask[i] ? 0 : 255;
        if (image.color.empty()) {
            const std::uint8_t white = image.xorMask[i] ? 255 : 0;
            out.insert(out.end(), {white, white, white, alpha});
        } else {
            const std::uint32_t c = image.color[i];
            out.insert(out.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), alpha});
        }
    }
    return out;
}

class Cursor : public drivers_test::DriverTargetFixture {
protected:
    static std::string logText() {
        std::string text;
        for (const ko::test::LogEntry& entry : ko::test::capturedLogs()) text += entry.text + "\n";
        return text;
    }
    void SetUp() override {
        DriverTargetFixture::SetUp();
        driver.init(renderer);
        // A module of the process that carries cursor resources.
        win32::test::registerVirtualModule(kModule, {}, true);
        baseline = win32::test::liveObjects();
    }
    void TearDown() override {
        expectNoHandleLeft();
        DriverTargetFixture::TearDown();
    }
    void expectNoHandleLeft() {
        const win32::test::LiveObjects live = win32::test::liveObjects();
        EXPECT_EQ(live.deviceContexts, baseline.deviceContexts);
        EXPECT_EQ(live.bitmaps, baseline.bitmaps);
        EXPECT_EQ(live.cursors, baseline.cursors);
        EXPECT_EQ(live.localAllocations, baseline.localAllocations);
        EXPECT_EQ(win32::test::sharedCursorDestroyCalls(), 0u) << "system cursors are shared";
    }
    // Loads `name` into a new target; the target in `out`.
    bool load(const std::string& name, TexturePtr& out) {
        out = makeTarget(name.c_str());
        return driver.load(dx(out), name.c_str(), TextureLoadParams{});
    }

    DX11CursorTextureDriver driver;
    win32::test::LiveObjects baseline;
};

TEST_F(Cursor, ThePatternTakesWholeNamesOnly) {
    struct Case {
        const char* name;
        bool matches;
        const char* module;
        unsigned long id;
    } cases[] = {
        {"cursor NULL 32512", true, "NULL", 32512},
        {"cursor cursors.dll 7", true, "cursors.dll", 7},
        {"cursor   NULL \t 32512", true, "NULL", 32512},
        {"cursor my_cursors.v2.dll 101", true, "my_cursors.v2.dll", 101},
        {"cursor NULL 99999999999999999999", true, "NULL", 0xFFFFFFFFul},
        {"cursor NULL 4294967295", true, "NULL", 0xFFFFFFFFul},
        {"xcursor NULL 1", false, nullptr, 0},
        {"cursor NULL 12a", false, nullptr, 0},
        {"cursor NULL", false, nullptr, 0},
        {"cursorNULL 1", false, nullptr, 0},
        {" cursor NULL 1", false, nullptr, 0},
        {"Cursor NULL 1", false, nullptr, 0},
        {"cursor ../x 1", false, nullptr, 0},
        {"cursor NULL -1", false, nullptr, 0},
        {"", false, nullptr, 0},
    };
    for (const Case& c : cases) {
        ko::basic_string<char> module;
        unsigned long id = 0;
        EXPECT_EQ(driver.parse(c.name, module, id), c.matches) << c.name;
        EXPECT_EQ(driver.exists(c.name), c.matches) << c.name;
        if (c.matches) {
            EXPECT_EQ(module, c.module) << c.name;
            EXPECT_EQ(id, c.id) << c.name;
        } else {
            TexturePtr t;
            EXPECT_FALSE(load(c.name, t)) << c.name;
        }
    }
    EXPECT_FALSE(driver.exists(nullptr));
    EXPECT_EQ(ko::test::countCapturedLogs(-1), 0u) << "names not matched give no message";
}

TEST_F(Cursor, ColourAndMonochromeCursorsBecomeTheExpectedImages) {
    struct Case {
        const char* label;
        std::string name;
        CursorImage image;
    };
    std::vector<Case> cases;
    cases.push_back({"colour 32x32 with mask", "cursor cursors.dll 7", colourCursor(32, 32)});
    cases.push_back({"colour, not square", "cursor cursors.dll 8", colourCursor(40, 24)});
    cases.push_back({"monochrome 32x32", "cursor cursors.dll 9", monochromeCursor(32)});
    cases.push_back({"monochrome, odd side", "cursor cursors.dll 10", monochromeCursor(33)});
    // Past the 100,000 bytes of the fixed buffer the cursor code once used (158 x 158).
    cases.push_back({"colour 256x256", "cursor cursors.dll 11", colourCursor(256, 256)});
    cases.push_back({"system arrow", "cursor NULL 32512", *win32::test::systemCursorImage(32512)});
    cases.push_back({"system I-beam (monochrome)", "cursor NULL 32513", *win32::test::systemCursorImage(32513)});
    for (const Case& c : cases) {
        if (c.name.find(kModule) != std::string::npos) {
            win32::test::registerCursorResource(kModule, WORD(std::stoi(c.name.substr(c.name.rfind(' ') + 1))), c.image);
        }
        TexturePtr t;
        ASSERT_TRUE(load(c.name, t)) << c.label;
        EXPECT_EQ(t->getState(), TEXTURE_STATE_READY) << c.label;
        const TextureDesc& d = t->getDesc();
        EXPECT_EQ(d.width, std::uint32_t(c.image.width)) << c.label;
        EXPECT_EQ(d.height, std::uint32_t(c.image.height)) << c.label;
        EXPECT_EQ(d.format, render::FMT_R8G8B8A8);
        EXPECT_EQ(d.usage, 1u);
        EXPECT_EQ(d.name, c.name) << "the texture keeps its own name";
        const D3D11_TEXTURE2D_DESC r = desc2D(t);
        EXPECT_EQ(r.Usage, D3D11_USAGE_DYNAMIC);
        EXPECT_EQ(r.CPUAccessFlags, UINT(D3D11_CPU_ACCESS_WRITE));
        EXPECT_EQ(pixels(t), expectedRgba(c.image)) << c.label;
    }
    EXPECT_EQ(ko::test::countCapturedLogs(-1), 0u);
}

TEST_F(Cursor, MemoryIsCountedAndLockIsRefused) {
    win32::test::registerCursorResource(kModule, 7, colourCursor(32, 32));
    const std::int64_t bytes = statistic(render::TEXTURES_MEMORY);
    {
        TexturePtr t;
        ASSERT_TRUE(load("cursor cursors.dll 7", t));
        EXPECT_EQ(statistic(render::TEXTURES_MEMORY), bytes + 32 * 32 * 4);
        void* data = nullptr;
        EXPECT_FALSE(t->lock(&data, nullptr, 0, 0, nullptr, nullptr));
        EXPECT_EQ(ko::test::countCapturedLogs(8, "takes no CPU writes"), 1u);
    }
    EXPECT_EQ(statistic(render::TEXTURES_MEMORY), bytes);
}

TEST_F(Cursor, EveryFailureRoadLogsOnceAndGivesEveryHandleBack) {
    CursorImage shortMask = colourCursor(32, 32);
    shortMask.maskWidth = 32;  // half the image's rows: reading them all would run past the mask
    shortMask.maskHeight = 16;
    shortMask.andMask.assign(32 * 16, 0);
    CursorImage flatMonochrome;  // a mask of one row: half of it is no row at all
    flatMonochrome.width = flatMonochrome.height = 4;
    flatMonochrome.maskWidth = 32;
    flatMonochrome.maskHeight = 1;
    flatMonochrome.andMask.assign(32, 0);
    win32::test::registerCursorResource(kModule, 7, colourCursor(32, 32));
    win32::test::registerCursorResource(kModule, 8, monochromeCursor(32));
    win32::test::registerCursorResource(kModule, 20, shortMask);
    win32::test::registerCursorResource(kModule, 21, flatMonochrome);
    win32::test::registerCursorResource(kModule, 22, colourCursor(1025, 4));

    struct Case {
        const char* label;
        std::string name;
        std::function<void()> arrange;
        const char* message;  // nullptr: none
    } cases[] = {
        {"module not loaded", "cursor elsewhere.dll 7", [] {}, "Can't open dll with cursor elsewhere.dll."},
        {"no such cursor", "cursor cursors.dll 999", [] {},
         "Can't get cursor 999 from cursors.dll : The specified resource name cannot be found in the image file."},
        {"no such system cursor", "cursor NULL 1", [] {}, "Can't get cursor 1 from NULL : "},
        {"an id past every range", "cursor NULL 99999999999999999999", [] {}, "Can't get cursor 2147483647 from NULL"},
        {"no screen device context", "cursor cursors.dll 7", [] { win32::test::setGetDCFails(true); }, nullptr},
        {"icon information refused", "cursor cursors.dll 7", [] { win32::test::setGetIconInfoFails(true); },
         "Can't load cursor 7 from cursors.dll : "},
        {"mask header refused", "cursor cursors.dll 7", [] { win32::test::failNthGetDIBits(1); },
         "Can't get mask info for cursor cursors.dll 7. "},
        {"colour header refused", "cursor cursors.dll 7", [] { win32::test::failNthGetDIBits(2); },
         "Can't load bitmap info 7 from cursors.dll : The parameter is incorrect."},
        {"colour pixels refused", "cursor cursors.dll 7", [] { win32::test::failNthGetDIBits(3); },
         "Can't get bitmap info 7 from cursors.dll : The parameter is incorrect."},
        {"mask pixels refused", "cursor cursors.dll 7", [] { win32::test::failNthGetDIBits(4); },
         "Can't get mask info for cursor cursors.dll 7. The parameter is incorrect."},
        {"monochrome mask pixels refused", "cursor cursors.dll 8", [] { win32::test::failNthGetDIBits(2); },
         "Can't get mask info for cursor cursors.dll 8."},
        {"no size", "cursor cursors.dll 21", [] {}, "Can't get size info for cursor cursors.dll 21"},
        {"mask shorter than the image", "cursor cursors.dll 20", [] {},
         "Mask of cursor cursors.dll 20 is 32x16, smaller than its 32x32 image."},
        {"larger than a cursor texture takes", "cursor cursors.dll 22", [] {}, "larger than the 1024x1024"},
        {"device refuses the texture", "cursor cursors.dll 7",
         [] { d3d11::test::failCall(d3d11::test::CallKind::CreateTexture2D, 1, E_OUTOFMEMORY); },
         "Can't create texture for cursor cursors.dll 7."},
        {"device refuses the view", "cursor cursors.dll 7",
         [] { d3d11::test::failCall(d3d11::test::CallKind::CreateShaderResourceView, 1, E_OUTOFMEMORY); },
         "Failed to create shader resource view for cursor cursors.dll 7."},
    };
    const std::size_t liveDevice = d3d11::test::liveObjects(device()).size();
    for (const Case& c : cases) {
        ko::test::clearCapturedLogs();
        c.arrange();
        TexturePtr t;
        EXPECT_FALSE(load(c.name, t)) << c.label;
        win32::test::setGetDCFails(false);
        win32::test::setGetIconInfoFails(false);
        win32::test::failNthGetDIBits(0);
        d3d11::test::clearScriptedFailures();
        EXPECT_EQ(t->getState(), TEXTURE_STATE_PLACEHOLDER) << c.label;
        EXPECT_EQ(ko::test::countCapturedLogs(-1), c.message ? 1u : 0u) << c.label;
        if (c.message) {
            EXPECT_EQ(ko::test::countCapturedLogs(8, c.message), 1u) << c.label << ": " << c.message << "\n" << logText();
        }
        expectNoHandleLeft();
        EXPECT_EQ(d3d11::test::liveObjects(device()).size(), liveDevice) << c.label;
    }
}

}  // namespace
