// Device removal, end to end. On the default adapter with ID3D11Device4 the software device
// signals the event the renderer registered: the next endFrame writes the pending records to the
// log and to the TDR report file, pauses 200 ms and ends the process through exit with code 1.
// Where no removal event exists, the renderer keeps running on the removed device and its GPU
// command ring stays bounded.

#include <cstdio>
#include <cstdlib>

#include "startup_fixture.h"

namespace {

using startup_test::InitArgs;
using startup_test::readLines;
using startup_test::StartupTest;
using test_files::DeathTestWriteDir;

constexpr SYSTEMTIME kReportTime = {2025, 1, 0, 2, 3, 4, 5, 0};
constexpr const char kReportName[] = "TDR-startup_7-20250102-030405.log";

// The line of a pending end-of-frame record; `finished` once a flush saw its query done.
std::string endFrameLine(int i, bool finished) {
    return std::to_string(i) + " t:EndFrame(e " + (finished ? "F" : "p") +
           ") args:-1 -1 -1 -1 -1  sh:'EndFrame' tech:'' pass:0";
}

// The renderer of a death test's child, for what its exit handler prints.
RenderAPI::DX11Renderer* exitingRenderer = nullptr;

class StartupRemovalTest : public StartupTest {
protected:
    // In the death test's child: the report goes to `dir`, the pause and the process end print
    // what the parent checks (the pause asked for; frames counted and presented when the
    // process ends).
    void prepareChild(const DeathTestWriteDir& dir) {
        ko::test::setLogCapture(false);
        dir.use();
        win32::test::setLocalTimeOverride(kReportTime);
        KO_set_app_version("startup 7");  // a space is no file-name character: it becomes '_'
        win32::test::setSleepHook([](DWORD ms) { std::fprintf(stderr, "paused %u ms\n", static_cast<unsigned>(ms)); });
        exitingRenderer = renderer;
        std::atexit([] {
            std::fprintf(stderr, "at exit: frames %llu, presented %llu\n",
                         static_cast<unsigned long long>(exitingRenderer->frameCounter),
                         static_cast<unsigned long long>(
                             d3d11::test::swapChainInfo(exitingRenderer->swapChain).presentCount));
        });
    }

    // Three frames the GPU never finishes, then removal; the fourth endFrame finds the event.
    // `completeSecond` lets the GPU finish the second frame's record out of order.
    void runFramesAndRemove(bool completeSecond) {
        d3d11::test::setQueryCompletion(d3d11::test::QueryCompletion::Manual);
        ASSERT_TRUE(initWith(""));
        for (int frame = 0; frame < 3; ++frame) {
            renderer->beginFrame();
            ASSERT_TRUE(renderer->endFrame());
            if (frame == 1 && completeSecond) d3d11::test::completeQuery(tdrTimestampsBuffer.pending(1).timestamp);
        }
        ASSERT_EQ(tdrTimestampsBuffer.count(), 3);
        d3d11::test::removeDevice(renderer->device);
        renderer->beginFrame();
        renderer->endFrame();  // does not return
        std::fprintf(stderr, "endFrame returned after the device was removed\n");
    }
};

// The report lists the four pending end-of-frame records, the removed frame is not presented,
// and the process ends with exit code 1 after the 200 ms pause.
TEST_F(StartupRemovalTest, RemovalWritesTheReportPausesAndExitsWithOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DeathTestWriteDir dir;
    EXPECT_EXIT(
        {
            prepareChild(dir);
            runFramesAndRemove(false);
        },
        ::testing::ExitedWithCode(1),
        "TDR!!! queue size:4, type:EndFrame, call start:false.*"
        "3 t:EndFrame\\(e p\\) args:-1 -1 -1 -1 -1  sh:'EndFrame' tech:'' pass:0.*"
        "paused 200 ms.*at exit: frames 3, presented 3");
    const auto files = startup_test::filesIn(dir.path() / "Logs");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string(), kReportName);
    EXPECT_EQ(readLines(files[0]), (std::vector<std::string>{endFrameLine(0, false), endFrameLine(1, false),
                                                             endFrameLine(2, false), endFrameLine(3, false)}));
}

// Records whose queries the GPU finished out of order behind a pending one are marked finished
// by a frame's flush and stay in the report, in ring order.
TEST_F(StartupRemovalTest, ReportMarksRecordsFinishedOutOfOrder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DeathTestWriteDir dir;
    EXPECT_EXIT(
        {
            prepareChild(dir);
            runFramesAndRemove(true);
        },
        ::testing::ExitedWithCode(1), "TDR!!! queue size:4");
    const auto files = startup_test::filesIn(dir.path() / "Logs");
    ASSERT_EQ(files.size(), 1u);
    // The third frame's flush saw record 1 done; the removal check comes before the fourth flush.
    EXPECT_EQ(readLines(files[0]), (std::vector<std::string>{endFrameLine(0, false), endFrameLine(1, true),
                                                             endFrameLine(2, false), endFrameLine(3, false)}));
}

// Without a removal event (the adapter road, or a device without ID3D11Device4; with and without
// the debug layer) nothing reports the removal: the renderer goes on presenting into a removed
// device, whose polls fail, and the ring retires those records instead of keeping them for a
// report that never comes. Thousands of frames leave it bounded, without growth.
TEST_F(StartupTest, RingStaysBoundedAfterRemovalWithoutAnEvent) {
    struct Case {
        const char* name;
        int adapterOutput;
        bool device4;
        const char* config;
    } cases[] = {
        {"default road without ID3D11Device4", 0, false, ""},
        {"default road without ID3D11Device4, debug layer", 0, false, "dx11renderer = { debugMode = true }"},
        {"adapter road", 0x0100, true, ""},
        {"adapter road, debug layer", 0x0100, true, "dx11renderer = { debugMode = true }"},
    };
    constexpr int kFrames = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!renderer) makeRenderer();
        d3d11::test::resetAll();
        d3d11::test::setCallLogEnabled(false);
        d3d11::test::setQueryCompletion(d3d11::test::QueryCompletion::Manual);  // only removal ends a poll
        if (!c.device4) d3d11::test::failQueryInterface(__uuidof(ID3D11Device4));
        std::vector<d3d11::test::AdapterConfig> adapters(1);
        adapters[0].outputs.resize(2);  // the adapter road opens output 1
        d3d11::test::setAdapters(adapters);
        InitArgs args;
        args.adapterOutput = c.adapterOutput;
        ASSERT_TRUE(initWith(c.config, args));
        ASSERT_EQ(deviceRemovedEvent, nullptr);
        EXPECT_FALSE(tdrTimestampsBuffer.removalReported());

        d3d11::test::removeDevice(renderer->device);
        ko::test::clearCapturedLogs();
        int mostPending = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            renderer->beginFrame();
            EXPECT_FALSE(renderer->endFrame());
            mostPending = std::max(mostPending, tdrTimestampsBuffer.count());
        }
        EXPECT_LE(mostPending, 1) << "records of a removed device retire every frame";
        EXPECT_EQ(tdrTimestampsBuffer.capacity(), TdrTimestampsBuffer::kDeviceCapacity);
        EXPECT_EQ(logs(16, "resizing of timestamps buffer"), 0u);
        EXPECT_EQ(logs(8, "DX device removed."), static_cast<std::size_t>(kFrames));
        EXPECT_EQ(renderer->frameCounter, static_cast<std::uint64_t>(kFrames));
        endRenderer();
        expectNoDeviceStateLeft();
    }
}

// With the event the same removal keeps every record for the report.
TEST_F(StartupTest, RingKeepsRecordsForTheReportWhenAnEventIsRegistered) {
    d3d11::test::setQueryCompletion(d3d11::test::QueryCompletion::Manual);
    ASSERT_TRUE(initWith(""));
    ASSERT_NE(deviceRemovedEvent, nullptr);
    EXPECT_TRUE(tdrTimestampsBuffer.removalReported());
    for (int frame = 0; frame < 3; ++frame) {
        renderer->beginFrame();
        renderer->endFrame();
    }
    d3d11::test::removeDevice(renderer->device);
    // The polls on the removed device fail; the event is what ends the process (above), so here
    // it is reset to watch the ring alone.
    ResetEvent(deviceRemovedEvent);
    flushTdrCommands(tdrTimestampsBuffer, renderer->context);
    retireFinishedTdrCommands(tdrTimestampsBuffer, renderer->context);
    EXPECT_EQ(tdrTimestampsBuffer.count(), 3);
}

}  // namespace
