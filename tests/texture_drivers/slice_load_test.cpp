// Slice loads into host-made texture arrays: where the file is found, what is checked, exactly
// which subresources are written, and the callback of an asynchronous load, once, on the main
// thread, on every road, also when the manager ends while the load is under way.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "Textures/DX11TextureInternalImpl.h"
#include "slice_fixture.h"

using namespace RenderAPI;
using drivers_test::ddsImage;
using drivers_test::pngOfSize;
using drivers_test::recordSliceCall;
using drivers_test::SliceCalls;

namespace {

using Slices = drivers_test::SliceFixture;

// Level-8 messages of the renderer (the host's own lookup may add its own).
std::size_t rendererFailures() {
    std::size_t n = 0;
    for (const ko::test::LogEntry& entry : ko::test::capturedLogs()) n += entry.channel == "MORVANE" && entry.level == 8;
    return n;
}

std::uint64_t updates() { return d3d11::test::totalCalls(d3d11::test::CallKind::UpdateSubresource); }

TEST_F(Slices, ASliceWritesExactlyItsSubresources) {
    const std::vector<std::uint8_t> png = pngOfSize(256, 256, 5);
    writeSlice("s.png", png);
    const DirectX::ScratchImage expected = decoded(png);
    ASSERT_EQ(expected.GetMetadata().mipLevels, 9u);
    for (bool async : {false, true}) {
        SCOPED_TRACE(async ? "loadSliceAsync" : "loadSlice");
        TexturePtr array = makeArray();
        ASSERT_TRUE(array);
        const std::uint64_t before = updates();
        if (async) {
            SliceCalls calls;
            array->loadSliceAsync("s.png", 2, &recordSliceCall, &calls);
            EXPECT_EQ(calls.count.load(), 0) << "the call returns at once";
            settle();
            EXPECT_EQ(calls.count.load(), 1);
            EXPECT_EQ(calls.succeeded.load(), 1);
            EXPECT_EQ(calls.offMainThread.load(), 0);
        } else {
            EXPECT_TRUE(array->loadSlice("s.png", 2));
        }
        EXPECT_EQ(updates() - before, 9u);
        // Slice 2 is subresources 18 to 26; every other one keeps its zeros.
        for (UINT sub = 0; sub < 36; ++sub) {
            const std::vector<std::uint8_t> bytes = subresource(dx(array), sub);
            if (sub >= 18 && sub <= 26) {
                const DirectX::Image& level = expected.GetImages()[sub - 18];
                EXPECT_EQ(bytes, std::vector<std::uint8_t>(level.pixels, level.pixels + level.slicePitch)) << sub;
            } else {
                EXPECT_EQ(bytes, filled(bytes.size(), 0)) << sub;
            }
        }
        EXPECT_EQ(array->getState(), TEXTURE_STATE_READY) << "a slice load changes no state";
    }
    EXPECT_EQ(ko::test::countCapturedLogs(8), 0u);
}

TEST_F(Slices, EveryRefusalIsLoggedOnceAndCallsBackFalseOnce) {
    writeSlice("s.png", pngOfSize(256, 256));
    writeSlice("bad.png", {1, 2, 3});
    writeFile("secret.png", pngOfSize(256, 256));  // beside /textures/, never to be read
    writeSlice("small.png", pngOfSize(128, 128));
    writeSlice("bgra.dds", ddsImage(256, 256, 0, 1, DXGI_FORMAT_B8G8R8A8_UNORM));
    writeSlice("flat.dds", ddsImage(256, 256, 1, 1));
    writeSlice("cube.dds", ddsImage(256, 256, 0, 1, DXGI_FORMAT_R8G8B8A8_UNORM, 1, true));
    writeSlice("pair.dds", ddsImage(256, 256, 0, 1, DXGI_FORMAT_R8G8B8A8_UNORM, 2));
    struct Case {
        const char* label;
        const char* file;
        int index;
        std::function<TexturePtr()> target;
        const char* message;
    };
    auto array = [this] { return makeArray(); };
    const std::vector<Case> cases = {
        {"a target that is no texture array", "s.png", 1, [this] { return makeArray(1, 9, TEXTURE_TYPE_2D); },
         "Can't upload texture s.png to texture array at index 1 as target texture isn't texture array."},
        {"a negative index", "s.png", -1, array,
         "Can't upload texture s.png to texture array at index -1 as index is out of range."},
        {"an index past the slices", "s.png", 4, array,
         "Can't upload texture s.png to texture array at index 4 as index is out of range."},
        {"no such file", "missing.png", 1, array, "Can't open texture missing.png for texture array at index 1."},
        {"a file that climbs out of /textures/", "../secret.png", 1, array,
         "Can't open texture ../secret.png for texture array at index 1."},
        {"an undecodable file", "bad.png", 1, array, "Can't load image 'bad.png'. Reason: "},
        {"another size", "small.png", 1, array, "Can't upload texture small.png as its size differs from target texture."},
        {"another format", "bgra.dds", 1, array,
         "Can't upload texture bgra.dds as its format differs from target texture."},
        {"other mip levels", "flat.dds", 1, array,
         "Can't upload texture flat.dds as its the number of mip levels differs from target texture."},
        {"a cube", "cube.dds", 1, array, "Can't upload texture cube.dds as it holds more than one 2D image."},
        {"an array of two", "pair.dds", 1, array, "Can't upload texture pair.dds as it holds more than one 2D image."},
        {"a texture without a manager", "s.png", 1,
         [] {
             return TexturePtr(new DX11Texture(
                 TextureDesc("orphan", 256, 256, 4, 9, render::FMT_R8G8B8A8, 0, TEXTURE_TYPE_2D_ARRAY, 0,
                             render::MSAA_NONE),
                 new DX11TextureInternalImpl(), "slices_test"));
         },
         "Can't upload texture s.png to texture array at index 1 as target texture has no manager or resource."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TexturePtr target = c.target();
        ASSERT_TRUE(target);
        const std::uint64_t before = updates();
        ko::test::clearCapturedLogs();
        EXPECT_FALSE(target->loadSlice(c.file, c.index));
        EXPECT_EQ(ko::test::countCapturedLogs(8, c.message), 1u) << c.message;
        EXPECT_EQ(rendererFailures(), 1u);

        ko::test::clearCapturedLogs();
        SliceCalls calls;
        target->loadSliceAsync(c.file, c.index, &recordSliceCall, &calls);
        EXPECT_EQ(calls.count.load(), 0) << "the failure too is called back from the main thread's queue";
        settle();
        EXPECT_EQ(calls.count.load(), 1);
        EXPECT_EQ(calls.succeeded.load(), 0);
        EXPECT_EQ(calls.offMainThread.load(), 0);
        EXPECT_EQ(ko::test::countCapturedLogs(8, c.message), 1u) << c.message;
        EXPECT_EQ(updates(), before) << "nothing is written";
    }
}

TEST_F(Slices, TheSecondResolutionAndTheCutNameStillFindTheFile) {
    writeFile("elsewhere/s.png", pngOfSize(256, 256));
    TexturePtr array = makeArray();
    EXPECT_TRUE(array->loadSlice("elsewhere/s.png", 0)) << "found outside /textures/ by the name itself";

    // "/textures/" and 246 characters make the 256 of the first resolution.
    const std::string stem(246, 'n');
    writeSlice(stem, pngOfSize(256, 256));
    EXPECT_TRUE(array->loadSlice((stem + ".png").c_str(), 1));
    EXPECT_EQ(ko::test::countCapturedLogs(16, "is cut to 256 characters"), 1u);
    EXPECT_EQ(ko::test::countCapturedLogs(8), 0u);
}

TEST_F(Slices, TheManagerEndingWhileALoadIsUnderWayStillCallsBackOnce) {
    writeSlice("s.png", pngOfSize(256, 256));
    enum class Stage { WorkerQueued, UploadQueued, CleanUpQueued, FailureQueued };
    for (Stage stage : {Stage::WorkerQueued, Stage::UploadQueued, Stage::CleanUpQueued, Stage::FailureQueued}) {
        SCOPED_TRACE(static_cast<int>(stage));
        if (!manager) {
            manager = new DX11TextureManager(renderer);
            renderer->textureManager = manager;
            ko::test::setDeterministicTasks(true);
        }
        TexturePtr array = makeArray(4, 9, stage == Stage::FailureQueued ? TEXTURE_TYPE_2D : TEXTURE_TYPE_2D_ARRAY);
        SliceCalls calls;
        array->loadSliceAsync("s.png", 1, &recordSliceCall, &calls);
        if (stage == Stage::UploadQueued) ko::test::runPooledTasks();
        if (stage == Stage::CleanUpQueued) {
            ko::test::runPooledTasks();
            ko::test::pumpMainThread();
            EXPECT_EQ(calls.succeeded.load(), 1);
        }
        // The destructor waits for the tasks that hold its barrier, pumping main-thread tasks.
        deleteManager();
        ko::test::drainPool();
        while (ko::test::pumpMainThread() > 0 || ko::test::pendingPooledTasks() > 0) ko::test::drainPool();
        EXPECT_EQ(calls.count.load(), 1);
        EXPECT_EQ(calls.offMainThread.load(), 0);
        EXPECT_EQ(static_cast<DX11Texture*>(array.get())->manager, nullptr) << "detached by the manager's end";
    }
}

}  // namespace
