// Texture arrays from list files and from names: the key, the slices and the default slice, what
// happens to missing and broken slices, the safety of the list file's Lua, reload, pooled loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <cstring>
#include <string>

#include "Textures/DX11TextureArrayFromFileInternalImpl.h"
#include "TextureDrivers/TextureDriversCommon.h"
#include "array_fixture.h"

using namespace RenderAPI;
using drivers_test::ddsImage;

namespace {

class Arrays : public drivers_test::ArrayFixture {
protected:
    void SetUp() override {
        ArrayFixture::SetUp();
        writeGoodFiles();
        poolBlocks = textureArrayLoadRequestPool().liveBlocks();
    }
    // Three 4 x 4 slices of one level (bytes 10, 20, 30) and the list that names them.
    void writeGoodFiles() {
        writeSlice("a.dds", ddsImage(4, 4, 1, 10));
        writeSlice("b_default.dds", ddsImage(4, 4, 1, 20));
        writeSlice("c.dds", ddsImage(4, 4, 1, 30));
        writeList("list.lua", "array = { 'a.dds', 'b_default.dds', 'c.dds' }");
    }
    void TearDown() override {
        EXPECT_EQ(textureArrayLoadRequestPool().liveBlocks(), poolBlocks) << "every request goes back to its pool";
        ArrayFixture::TearDown();
    }
    TexturePtr loadList(const char* list, bool immediate = true) {
        return manager->loadTextureArray(list, immediate, "arrays_test");
    }
    static DX11TextureArrayFromFileInternalImpl* arrayImpl(const TexturePtr& t) {
        return dynamic_cast<DX11TextureArrayFromFileInternalImpl*>(dx(t)->getInternal());
    }
    std::size_t poolBlocks = 0;
};

TEST_F(Arrays, AListGivesOneArrayKeyedByItsSlicesWithTheDefaultSlice) {
    TexturePtr t = loadList("list.lua");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getState(), TEXTURE_STATE_READY);
    EXPECT_EQ(dx(t)->desc.name, "array:0=a.dds;1=b_default.dds;2=c.dds;");
    ASSERT_NE(arrayImpl(t), nullptr);
    EXPECT_EQ(arrayImpl(t)->defaultSlice, 1u);
    EXPECT_EQ(t->getSliceIndex("B_DEFAULT.DDS"), 1);
    EXPECT_EQ(t->getSliceIndex("a.dds"), 0);
    EXPECT_EQ(t->getSliceIndex("d.dds"), -1);
    EXPECT_EQ(t->getSliceName(2), "c.dds");
    EXPECT_EQ(t->getSliceName(3), "");
    EXPECT_EQ(t->getSliceName(-1), "");
    const TextureDesc& d = t->getDesc();
    EXPECT_EQ(d.width, 4u);
    EXPECT_EQ(d.height, 4u);
    EXPECT_EQ(d.depth, 3u);
    EXPECT_EQ(d.mipLevels, 1u);
    EXPECT_EQ(d.type, TEXTURE_TYPE_2D);
    EXPECT_EQ(d.usage, 1u);
    EXPECT_EQ(t->getSize().depth, 3);
    for (UINT slice = 0; slice < 3; ++slice)
        EXPECT_EQ(subresource(dx(t), slice), filled(64, std::uint8_t(10 * (slice + 1)))) << slice;
    EXPECT_EQ(statistic(render::TEXTURES_MEMORY), baselineBytes + 3 * 64);

    // The same list, another list of the same names, and the names themselves: one texture.
    writeList("same.lua", "array = { 'a.dds', 'b_default.dds', 'c.dds' }");
    EXPECT_EQ(loadList("list.lua").get(), t.get());
    EXPECT_EQ(loadList("same.lua").get(), t.get());
    EXPECT_EQ(manager->createTextureArray({"a.dds", "b_default.dds", "c.dds"}, "by names", true, "m").get(), t.get());
    EXPECT_EQ(manager->findTexture("list.lua").get(), t.get()) << "the list name is a key too";
    EXPECT_FALSE(manager->createTextureArray({}, "none", true, "m"));

    void* data = nullptr;
    EXPECT_FALSE(t->lock(&data, nullptr, 0, 0, nullptr, nullptr));
    EXPECT_EQ(ko::test::countCapturedLogs(8), 1u) << "only the refused lock";
}

TEST_F(Arrays, NamesAreLowerCasedAndTheDefaultIsTheLastNameSayingSo) {
    struct Case {
        std::vector<ko::basic_string<char>> names;
        std::uint32_t defaultSlice;
    } cases[] = {
        {{"a.dds", "b_default.dds", "c.dds"}, 1},
        {{"Default_A.dds", "b.dds", "x_DEFAULT.dds", "d.dds"}, 2},
        {{"a.dds", "b.dds"}, 0},
        {{"a.dds", "A.DDS", "b.dds"}, 0},
    };
    for (const Case& c : cases) {
        DX11TextureArrayFromFileInternalImpl impl(c.names);
        EXPECT_EQ(impl.defaultSlice, c.defaultSlice);
        for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(impl.sliceNames[i], ko::toLower(c.names[i]));
    }
    DX11TextureArrayFromFileInternalImpl duplicates({"a.dds", "A.DDS", "b.dds"});
    EXPECT_EQ(duplicates.getSliceIndex("a.dds"), 1) << "a later duplicate takes the name";
}

TEST_F(Arrays, MissingAndBrokenSlicesDegradeAsTheTableSays) {
    struct Message {
        int level;
        const char* text;
    };
    struct Case {
        const char* label;
        std::function<void()> arrange;
        const char* list;  // the list loaded
        bool texture;      // a texture comes back
        std::uint32_t state;
        std::vector<Message> messages;  // each exactly once; no other message of level 8 or 32
        std::vector<std::uint8_t> slice2;  // the bytes slice 2 shows, when the array is ready
    };
    const std::vector<std::uint8_t> asDefault = filled(64, 20);
    std::vector<Case> cases = {
        {"a missing slice shows the default slice", [&] { std::filesystem::remove(root / "textures/c.dds"); }, "list.lua",
         true, TEXTURE_STATE_READY, {{32, "Can't load 'c.dds' in texture array 'list.lua'."}}, asDefault},
        {"an undecodable slice shows the default slice", [&] { writeSlice("c.dds", {1, 2, 3, 4, 5}); }, "list.lua", true,
         TEXTURE_STATE_READY, {{8, "Can't load image 'c.dds' by array 'list.lua'. Reason: "}}, asDefault},
        {"a slice of another size fails the array", [&] { writeSlice("c.dds", ddsImage(8, 8, 1, 30)); }, "list.lua", true,
         TEXTURE_STATE_FAILED,
         {{8, "Image 'c.dds' by array 'list.lua' has size (8, 8), expected (4, 4)."},
          {8, "Can't create texture array 'list.lua'. Reason: "}},
         {}},
        {"a slice with other levels fails the array", [&] { writeSlice("c.dds", ddsImage(4, 4, 3, 30)); }, "list.lua",
         true, TEXTURE_STATE_FAILED, {{8, "Image 'c.dds' by array 'list.lua' has 3 mip levels, expected 1."}}, {}},
        {"a default slice with more levels than the others fails the array",
         [&] { writeSlice("b_default.dds", ddsImage(4, 4, 3, 20)); }, "list.lua", true, TEXTURE_STATE_FAILED,
         {{8, "Image 'a.dds' by array 'list.lua' has 1 mip levels, expected 3."}}, {}},
        {"a slice of another format fails the array",
         [&] { writeSlice("c.dds", ddsImage(4, 4, 1, 30, DXGI_FORMAT_B8G8R8A8_UNORM)); }, "list.lua", true,
         TEXTURE_STATE_FAILED,
         {{8, "Image 'c.dds' by array 'list.lua' has format "}, {8, "Can't create texture array 'list.lua'. Reason: "}},
         {}},
        {"a cube slice fails the array",
         [&] { writeSlice("c.dds", ddsImage(4, 4, 1, 30, DXGI_FORMAT_R8G8B8A8_UNORM, 1, true)); }, "list.lua", true,
         TEXTURE_STATE_FAILED, {{8, "Image 'c.dds' by array 'list.lua' is not one 2D image (6 items, depth 1)."}}, {}},
        {"a missing default slice fails the array", [&] { std::filesystem::remove(root / "textures/b_default.dds"); },
         "list.lua", true, TEXTURE_STATE_FAILED,
         {{32, "Can't load 'b_default.dds' in texture array 'list.lua'."},
          {8, "Default texture 'b_default.dds' of array 'list.lua' failed to load so texture array isn't loaded."}},
         {}},
        {"a missing list", [] {}, "nothing.lua", false, 0, {}, {}},
        {"a Lua syntax error", [&] { writeList("list.lua", "array = { 'a.dds',"); }, "list.lua", false, 0,
         {{8, "File list.lua could not be readed [string"}}, {}},
        {"a Lua runtime error", [&] { writeList("list.lua", "error('no slices today')"); }, "list.lua", false, 0,
         {{8, "no slices today"}}, {}},
        {"an error that is not text", [&] { writeList("list.lua", "error({})"); }, "list.lua", false, 0,
         {{8, "File list.lua could not be readed (an error that is not text)"}}, {}},
        {"no array", [&] { writeList("list.lua", "slices = { 'a.dds' }"); }, "list.lua", false, 0, {}, {}},
        {"an empty array", [&] { writeList("list.lua", "array = {}"); }, "list.lua", false, 0, {}, {}},
        {"an array that is not a table", [&] { writeList("list.lua", "array = 5"); }, "list.lua", false, 0,
         {{8, "texture array list list.lua: its array is not a table"}}, {}},
        {"values that are not names are skipped",
         [&] { writeList("list.lua", "array = { 'a.dds', {}, true, 'b_default.dds', print, 'c.dds' }"); }, "list.lua",
         true, TEXTURE_STATE_READY,
         {{16, "texture array list list.lua: 3 values of its array are neither strings nor numbers; skipped"}},
         filled(64, 30)},
        {"a list name that climbs out of /textures/", [&] { writeFile("secret.lua", {'x'}); }, "../secret.lua", false,
         0, {{8, "texture array list ../secret.lua leaves /textures/; refused"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from the good slices and list.
        writeGoodFiles();
        c.arrange();
        ko::test::clearCapturedLogs();
        TexturePtr t = loadList(c.list);
        ASSERT_EQ(static_cast<bool>(t), c.texture);
        std::size_t expected8 = 0, expected32 = 0;
        for (const Message& m : c.messages) {
            EXPECT_EQ(ko::test::countCapturedLogs(m.level, m.text), 1u) << m.text;
            expected8 += m.level == 8;
            expected32 += m.level == 32;
        }
        EXPECT_EQ(ko::test::countCapturedLogs(8), expected8);
        EXPECT_EQ(ko::test::countCapturedLogs(32), expected32);
        if (!t) {
            EXPECT_FALSE(manager->findTexture(c.list)) << "nothing registered";
            continue;
        }
        EXPECT_EQ(t->getState(), c.state);
        if (c.state == TEXTURE_STATE_READY) {
            EXPECT_EQ(subresource(dx(t), 2), c.slice2);
        } else {
            EXPECT_EQ(dx(t)->resource, nullptr) << "a failed array has no image";
            EXPECT_EQ(t->getNativeView(), nullptr);
        }
        t.reset();
        manager->collectGarbage();
    }
}

TEST_F(Arrays, HostileListChunksAreStoppedAndRegisterNothing) {
    // Small bounds keep the endless chunks short; the defaults are restored after.
    ko::test::setLuaLimits(2000000, 16u << 20);
    const std::filesystem::path marker = root / "marker";
    struct Case {
        const char* label;
        std::string chunk;
        const char* message;  // in the level-8 "could not be readed" line
    } cases[] = {
        {"os.execute", "os.execute('touch " + marker.string() + "') array = { 'a.dds' }", "attempt to index global 'os'"},
        {"io.open", "io.open('" + marker.string() + "', 'w') array = { 'a.dds' }", "attempt to index global 'io'"},
        {"require", "require('os') array = { 'a.dds' }", "attempt to call global 'require'"},
        {"loadfile", "loadfile('/etc/passwd') array = { 'a.dds' }", "attempt to call global 'loadfile'"},
        {"dofile", "dofile('/etc/passwd')", "attempt to call global 'dofile'"},
        {"loadstring", "loadstring('x = 1')()", "attempt to call global 'loadstring'"},
        {"string.dump", "string.dump(print)", "attempt to call field 'dump'"},
        {"precompiled chunk", std::string("\033Lua\x51\0\1\4\x08\4\x08\0", 12), "precompiled chunks are refused"},
        {"an endless loop", "while true do end", "ran too long"},
        {"an endless coroutine", "coroutine.wrap(function() while true do end end)()", "ran too long"},
        {"a huge string", "array = { string.rep('x', 2^30) }", "not enough memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeList("hostile.lua", c.chunk);
        ko::test::clearCapturedLogs();
        EXPECT_FALSE(loadList("hostile.lua"));
        EXPECT_EQ(ko::test::countCapturedLogs(8, "File hostile.lua could not be readed"), 1u);
        EXPECT_EQ(ko::test::countCapturedLogs(8, c.message), 1u) << c.message;
        EXPECT_FALSE(manager->findTexture("hostile.lua"));
    }
    EXPECT_FALSE(std::filesystem::exists(marker));

    // Metamethods that would run outside the bounded call are never reached: reads are raw.
    writeList("hostile.lua", "setmetatable(_G, { __index = function() while true do end end })");
    EXPECT_FALSE(loadList("hostile.lua"));
    writeList("hostile.lua",
              "array = setmetatable({ 'a.dds', 'b_default.dds' }, { __index = function() while true do end end })");
    TexturePtr t = loadList("hostile.lua");
    ASSERT_TRUE(t);
    EXPECT_EQ(dx(t)->desc.name, "array:0=a.dds;1=b_default.dds;");
    ko::test::setLuaLimits(50000000, 256u << 20);
}

TEST_F(Arrays, AReloadReadsTheSlicesAgainAndKeepsTheOldImageOnFailure) {
    // Names in their own case: the files are read by the names given, not the lower-cased ones.
    writeSlice("Upper_Default.dds", ddsImage(4, 4, 1, 40));
    writeList("upper.lua", "array = { 'a.dds', 'Upper_Default.dds' }");
    TexturePtr t = loadList("upper.lua");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->getState(), TEXTURE_STATE_READY);
    EXPECT_EQ(t->getSliceName(1), "upper_default.dds");
    const std::int64_t bytes = statistic(render::TEXTURES_MEMORY);
    const std::int64_t count = statistic(render::N_TEXTURES_MEMORY);

    writeSlice("a.dds", ddsImage(4, 4, 1, 11));
    t->reload();
    EXPECT_EQ(t->getState(), TEXTURE_STATE_READY);
    EXPECT_EQ(subresource(dx(t), 0), filled(64, 11));
    EXPECT_EQ(subresource(dx(t), 1), filled(64, 40));
    EXPECT_EQ(statistic(render::TEXTURES_MEMORY), bytes) << "counted once, not old and new";
    EXPECT_EQ(statistic(render::N_TEXTURES_MEMORY), count);

    // The default slice is gone: the reload fails and the texture keeps what it showed.
    ID3D11ShaderResourceView* view = t->getNativeView();
    std::filesystem::remove(root / "textures/Upper_Default.dds");
    ko::test::clearCapturedLogs();
    t->reload();
    EXPECT_EQ(t->getState(), TEXTURE_STATE_FAILED);
    EXPECT_EQ(t->getNativeView(), view);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "Default texture 'Upper_Default.dds' of array '"), 1u);

    // Without its manager the array cannot read anything.
    DX11TextureArrayFromFileInternalImpl* impl = arrayImpl(t);
    dx(t)->manager = nullptr;
    EXPECT_FALSE(impl->reloadWithParams(TextureLoadParams{}));
    EXPECT_EQ(ko::test::countCapturedLogs(8, "the texture has no manager"), 1u);
    dx(t)->manager = manager;
}

TEST_F(Arrays, APooledLoadReportsLoadingUntilItsTaskHasRun) {
    TexturePtr t = loadList("list.lua", false);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getState(), TEXTURE_STATE_LOADING);
    EXPECT_EQ(t->getSize().depth, 3) << "the slice count while loading";
    EXPECT_EQ(t->getNativeView(), nullptr);
    EXPECT_EQ(ko::test::pendingPooledTasks(), 1u);
    // A collection leaves a loading array alone even without a handle.
    t.reset();
    manager->collectGarbage();
    t = manager->findTexture("list.lua");
    ASSERT_TRUE(t);
    EXPECT_EQ(ko::test::runPooledTasks(), 1u);
    EXPECT_EQ(t->getState(), TEXTURE_STATE_READY);
    EXPECT_EQ(subresource(dx(t), 1), filled(64, 20));
}

TEST(ArrayAssembly, TheGridIsCheckedBeforeAnythingIsCopied) {
    using namespace DirectX;
    // Two items of two levels (4x4, 2x2), and a level-0 source with a padded row pitch.
    ScratchImage a, b, padded;
    a.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, 2);
    b.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, 2);
    std::memset(a.GetPixels(), 1, a.GetPixelsSize());
    std::memset(b.GetPixels(), 2, b.GetPixelsSize());
    std::vector<std::uint8_t> wide(32 * 4, 9);
    for (std::size_t row = 0; row < 4; ++row) std::memset(wide.data() + row * 32, 3, 16);
    const Image widePitch{4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 32, 128, wide.data()};
    auto grid = [&](const Image& first) {
        return std::vector<Image>{first, a.GetImages()[1], b.GetImages()[0], b.GetImages()[1]};
    };

    ScratchImage out;
    EXPECT_EQ(out.InitializeArrayFromImagesWithMips(nullptr, 2, 2), E_INVALIDARG);
    EXPECT_EQ(out.InitializeArrayFromImagesWithMips(grid(a.GetImages()[0]).data(), 0, 2), E_INVALIDARG);
    EXPECT_EQ(out.InitializeArrayFromImagesWithMips(grid(a.GetImages()[0]).data(), 2, 0), E_INVALIDARG);
    Image noPixels = a.GetImages()[0];
    noPixels.pixels = nullptr;
    EXPECT_EQ(out.InitializeArrayFromImagesWithMips(grid(noPixels).data(), 2, 2), E_POINTER);
    Image otherFormat = a.GetImages()[0];
    otherFormat.format = DXGI_FORMAT_B8G8R8A8_UNORM;
    std::vector<Image> cells = grid(a.GetImages()[0]);
    cells[2] = otherFormat;
    EXPECT_EQ(out.InitializeArrayFromImagesWithMips(cells.data(), 2, 2), E_FAIL);
    cells = grid(a.GetImages()[0]);
    cells[3] = b.GetImages()[0];  // a 4x4 image where the 2x2 level belongs
    EXPECT_EQ(out.InitializeArrayFromImagesWithMips(cells.data(), 2, 2), E_FAIL);
    // Every item's levels are the right sizes but not the chain the first level makes.
    ScratchImage odd;
    odd.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, 1);
    cells = {a.GetImages()[0], odd.GetImages()[0], b.GetImages()[0], odd.GetImages()[0]};
    EXPECT_EQ(out.InitializeArrayFromImagesWithMips(cells.data(), 2, 2), E_FAIL);
    EXPECT_EQ(out.GetImageCount(), 0u) << "a refused grid leaves nothing";

    ASSERT_EQ(out.InitializeArrayFromImagesWithMips(grid(widePitch).data(), 2, 2), S_OK);
    EXPECT_EQ(out.GetMetadata().arraySize, 2u);
    EXPECT_EQ(out.GetMetadata().mipLevels, 2u);
    const Image* level0 = out.GetImage(0, 0, 0);
    for (std::size_t i = 0; i < level0->slicePitch; ++i) ASSERT_EQ(level0->pixels[i], 3) << "only the rows, not the padding";
    const Image* item1 = out.GetImage(1, 1, 0);
    EXPECT_EQ(item1->width, 2u);
    for (std::size_t i = 0; i < item1->slicePitch; ++i) ASSERT_EQ(item1->pixels[i], 2);
}

}  // namespace
