// The built-in colour and cursor drivers in the manager's driver list: behind the file drivers,
// so a file of the same name wins; a cursor that cannot be read falls back.
#include <gtest/gtest.h>

#include <typeinfo>

#include <win32/test_control.h>

#include "TextureDrivers/DX11CursorTextureDriver.h"
#include "TextureDrivers/DX11DummyTextureDriver.h"
#include "array_fixture.h"

using namespace RenderAPI;
using drivers_test::ddsImage;

namespace {

using Order = drivers_test::ArrayFixture;

TEST_F(Order, TheManagerListsTheFileDriversThenTheBuiltInOnes) {
    const auto drivers = manager->driverList.snapshot();
    ASSERT_GE(drivers->size(), 4u);
    EXPECT_NE(dynamic_cast<DX11VFSTextureDriver*>((*drivers)[0]), nullptr);
    EXPECT_NE(dynamic_cast<DX11DefTextureDriver*>((*drivers)[1]), nullptr);
    EXPECT_NE(dynamic_cast<DX11DummyTextureDriver*>((*drivers)[2]), nullptr);
    EXPECT_NE(dynamic_cast<DX11CursorTextureDriver*>((*drivers)[3]), nullptr);
    for (ITextureDriver* driver : *drivers) EXPECT_EQ(driver->owner, renderer);
}

TEST_F(Order, AFileOfABuiltInNameWinsAndOtherwiseTheBuiltInTextureIsMade) {
    TexturePtr builtIn = load("empty.dds");
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(builtIn->getState(), TEXTURE_STATE_READY);
    EXPECT_EQ(builtIn->getDesc().width, 1u);
    EXPECT_TRUE(manager->textureExists("DummyWhiteTexture"));
    EXPECT_TRUE(manager->textureExists("cursor NULL 32512"));

    writeSlice("black.dds", ddsImage(8, 8, 1, 7));
    TexturePtr file = load("black.dds");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->getState(), TEXTURE_STATE_READY);
    EXPECT_EQ(file->getDesc().width, 8u) << "the file drivers come first";
    EXPECT_EQ(dx(file)->desc.name, "/textures/black.dds");
}

TEST_F(Order, ACursorThatCannotBeReadShowsTheFallback) {
    TexturePtr arrow = load("cursor NULL 32512");
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->getState(), TEXTURE_STATE_READY);
    EXPECT_EQ(arrow->getDesc().width, 32u);

    ko::test::clearCapturedLogs();
    TexturePtr missing = load("cursor notloaded.dll 5");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->getState(), TEXTURE_STATE_FAILED);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "Can't open dll with cursor notloaded.dll."), 1u);
    EXPECT_EQ(ko::test::countCapturedLogs(32, "texture 'cursor notloaded.dll 5' not found. Asked from 'drivers_test'"), 1u);
    EXPECT_EQ(win32::test::liveObjects().deviceContexts, 0u);
}

}  // namespace
