// Device removal on the default adapter, end to end: the software device signals the event the
// renderer registered, the next endFrame writes the pending records to the log and to the TDR
// report file, pauses 200 ms and ends the process with exit code 1.

#include "startup_fixture.h"

namespace {

using startup_test::ExitCalled;
using startup_test::filesIn;
using startup_test::readLines;
using startup_test::ScratchWriteDir;
using startup_test::StartupTest;

constexpr SYSTEMTIME kReportTime = {2025, 1, 0, 2, 3, 4, 5, 0};
constexpr const char kReportName[] = "TDR-startup_7-20250102-030405.log";

// The line of a pending end-of-frame record; `finished` once a flush saw its query done.
std::string endFrameLine(int i, bool finished) {
    return std::to_string(i) + " t:EndFrame(e " + (finished ? "F" : "p") +
           ") args:-1 -1 -1 -1 -1  sh:'EndFrame' tech:'' pass:0";
}

class StartupRemovalTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        if (HasFatalFailure()) return;
        win32::test::setLocalTimeOverride(kReportTime);
        KO_set_app_version("startup 7");  // a space is no file-name character: it becomes '_'
    }
    void TearDown() override {
        KO_set_app_version("1.0.0");
        StartupTest::TearDown();
    }

    // Three frames the GPU never finishes, then removal; the fourth endFrame finds the event.
    void runFramesAndRemove() {
        d3d11::test::setQueryCompletion(d3d11::test::QueryCompletion::Manual);
        ASSERT_TRUE(initWith(""));
        for (int frame = 0; frame < 3; ++frame) {
            renderer->beginFrame();
            ASSERT_TRUE(renderer->endFrame());
        }
        ASSERT_EQ(tdrTimestampsBuffer.count(), 3);
        d3d11::test::removeDevice(renderer->device);
        renderer->beginFrame();
        renderer->endFrame();  // does not return
        ADD_FAILURE() << "endFrame returned after the device was removed";
    }
};

TEST_F(StartupRemovalTest, RemovalWritesTheReportPausesAndExitsWithOne) {
    ScratchWriteDir writeDir;
    win32::test::setSleepScale(1);
    win32::test::setSleepHook([](DWORD) {});  // counted, not slept
    win32::test::setExitHook([](int code) { throw ExitCalled{code}; });
    const std::uint64_t presents = 3;
    try {
        runFramesAndRemove();
    } catch (const ExitCalled& exit) {
        EXPECT_EQ(exit.code, 1);
    }
    win32::test::setSleepHook({});
    EXPECT_EQ(win32::test::sleepStats().lastMilliseconds, 200u);
    EXPECT_EQ(swapChainInfo().presentCount, presents) << "the removed frame is not presented";
    EXPECT_EQ(renderer->frameCounter, presents);

    EXPECT_EQ(logs(8, "TDR!!! queue size:4, type:EndFrame, call start:false"), 1u);
    const std::vector<std::string> expected = {endFrameLine(0, false), endFrameLine(1, false),
                                               endFrameLine(2, false), endFrameLine(3, false)};
    for (const std::string& line : expected) EXPECT_EQ(logs(8, line), 1u) << line;

    const auto files = filesIn(writeDir.path() / "Logs");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string(), kReportName);
    EXPECT_EQ(readLines(files[0]), expected);
}

// Records whose queries the GPU finished out of order behind a pending one are marked finished
// by a frame's flush and stay in the report, in ring order.
TEST_F(StartupRemovalTest, ReportMarksRecordsFinishedOutOfOrder) {
    ScratchWriteDir writeDir;
    win32::test::setExitHook([](int code) { throw ExitCalled{code}; });
    d3d11::test::setQueryCompletion(d3d11::test::QueryCompletion::Manual);
    ASSERT_TRUE(initWith(""));
    for (int frame = 0; frame < 3; ++frame) {
        renderer->beginFrame();
        renderer->endFrame();
        if (frame == 1) d3d11::test::completeQuery(tdrTimestampsBuffer.pending(1).timestamp);
    }
    d3d11::test::removeDevice(renderer->device);
    try {
        renderer->beginFrame();
        renderer->endFrame();
        ADD_FAILURE() << "endFrame returned after the device was removed";
    } catch (const ExitCalled& exit) {
        EXPECT_EQ(exit.code, 1);
    }
    const auto files = filesIn(writeDir.path() / "Logs");
    ASSERT_EQ(files.size(), 1u);
    // The third frame's flush saw record 1 done; the removal check comes before the fourth flush.
    EXPECT_EQ(readLines(files[0]), (std::vector<std::string>{endFrameLine(0, false), endFrameLine(1, true),
                                                             endFrameLine(2, false), endFrameLine(3, false)}));
}

// The process really ends: exit code 1, the header on standard error, the file on disk.
TEST_F(StartupRemovalTest, RemovalEndsTheProcessWithCodeOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process runs the test again from the start: the directory must not depend on it.
    const std::filesystem::path dir = std::filesystem::current_path() / "startup_removal_death";
    std::filesystem::remove_all(dir);
    EXPECT_EXIT(
        {
            ko::test::setLogCapture(false);
            kovfs::set_write_dir(dir.c_str());
            runFramesAndRemove();
        },
        ::testing::ExitedWithCode(1), "TDR!!! queue size:4, type:EndFrame, call start:false");
    const auto files = filesIn(dir / "Logs");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string(), kReportName);
    EXPECT_EQ(readLines(files[0]), (std::vector<std::string>{endFrameLine(0, false), endFrameLine(1, false),
                                                             endFrameLine(2, false), endFrameLine(3, false)}));
    std::filesystem::remove_all(dir);
}

}  // namespace
