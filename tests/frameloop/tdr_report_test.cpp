// The device-loss report: its log lines, its file and the removal check that writes it.
#include "Frame/TdrCommands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "frameloop_support.h"
#include "win32/test_control.h"

namespace {

using frameloop_test::DeathTestWriteDir;
using frameloop_test::filesIn;
using frameloop_test::LogCapture;
using frameloop_test::readLines;
using frameloop_test::ScratchWriteDir;

class TdrReport : public ::testing::Test {
protected:
    void SetUp() override {
        KO_set_app_version("4.2.0");
        SYSTEMTIME time = {};
        time.wYear = 2024;
        time.wMonth = 3;
        time.wDay = 7;
        time.wHour = 9;
        time.wMinute = 5;
        time.wSecond = 1;
        time.wMilliseconds = 250;
        win32::test::setLocalTimeOverride(time);
        win32::test::setSleepScale(0);
    }
    void TearDown() override {
        ring.reset();
        win32::test::resetAll();
        KO_set_app_version("1.0.0");
    }

    // Three pending records after two retired ones (head 2 of a ring of 4), the middle one not
    // yet finished.
    void fillRing() {
        ring.resize(4, nullptr);
        for (int i = 0; i < 2; ++i) recordTdrEndFrame(ring, nullptr, nullptr);
        retireFinishedTdrCommands(ring, nullptr);
        recordTdrCommand(ring, TdrCommandType::DrawIndexed, "fx/basic.fx|SKINNED", {tdrValue(36), tdrValue(0),
                         tdrValue(0)}, "Main", 0, true, nullptr, nullptr);
        TdrCommand& indirect = recordTdrCommand(
            ring, TdrCommandType::DrawInstancedIndirect, "fx/grass.fx",
            {tdrPointer(reinterpret_cast<const void*>(std::uintptr_t{0xABC})), tdrValue(64), tdrValue(8)}, "Blades", 2,
            false, nullptr, nullptr);
        indirect.finished = 0;
        recordTdrEndFrame(ring, nullptr, nullptr);
        ko::test::clearCapturedLogs();  // the untimed records' notice
    }

    const std::string fileName = "TDR-4.2.0-20240307-090501.log";
    const std::vector<std::string> recordLines = {
        "0 t:DrawIndexed(s F) args:36 0 0 -1 -1  sh:'fx/basic.fx|SKINNED' tech:'Main' pass:0",
        "1 t:DrawInstancedIndirect(e p) args:0x0000000000000ABC 64 8 -1 -1  sh:'fx/grass.fx' tech:'Blades' pass:2",
        "2 t:EndFrame(e F) args:-1 -1 -1 -1 -1  sh:'EndFrame' tech:'' pass:0",
    };
    TdrTimestampsBuffer ring;
};

TEST_F(TdrReport, LogsHeaderAndOneLinePerPendingRecordAndWritesThemToTheFile) {
    ScratchWriteDir dir;
    LogCapture log;
    fillRing();
    ASSERT_EQ(ring.head(), 2);

    writeTdrReport(ring);

    std::vector<std::string> expectedLog = {"TDR!!! queue size:3, type:DrawIndexed, call start:true"};
    expectedLog.insert(expectedLog.end(), recordLines.begin(), recordLines.end());
    EXPECT_EQ(log.texts(8), expectedLog);

    // The "Logs" folder of the write directory is made when it is missing.
    const auto files = filesIn(dir.path() / "Logs");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string(), fileName);
    EXPECT_EQ(readLines(files[0]), recordLines);
    EXPECT_EQ(ring.count(), 3);  // the report leaves the ring as it is
}

TEST_F(TdrReport, EmptyRingGivesHeaderAndEmptyFile) {
    ScratchWriteDir dir;
    LogCapture log;
    writeTdrReport(ring);  // no record at all yet
    EXPECT_EQ(log.texts(8), std::vector<std::string>{"TDR!!! queue size:0, type:Unknown, call start:false"});
    ring.resize(2, nullptr);
    recordTdrEndFrame(ring, nullptr, nullptr);
    retireFinishedTdrCommands(ring, nullptr);
    EXPECT_EQ(log.count(8, "no timestamp query for 2 of 2 new records (no device)"), 1u);
    ko::test::clearCapturedLogs();
    win32::test::setLocalTimeOverride(SYSTEMTIME{2031, 12, 0, 31, 23, 59, 58, 0});
    writeTdrReport(ring);  // records, none pending

    EXPECT_EQ(log.count(8, "TDR!!! queue size:0, type:Unknown, call start:false"), 1u);
    for (const char* name : {"TDR-4.2.0-20240307-090501.log", "TDR-4.2.0-20311231-235958.log"}) {
        const auto file = dir.path() / "Logs" / name;
        ASSERT_TRUE(std::filesystem::exists(file)) << name;
        EXPECT_EQ(std::filesystem::file_size(file), 0u);
    }
}

// Reports written within one second never overwrite each other: the first has the plain name,
// later ones a numbered suffix; a file of that name made elsewhere is left as it is.
TEST_F(TdrReport, ReportsOfOneSecondGetNumberedNames) {
    ScratchWriteDir dir;
    LogCapture log;
    fillRing();
    writeTdrReport(ring);
    ring.reset();
    writeTdrReport(ring);  // nothing pending: an empty second report
    std::filesystem::create_directories(dir.path() / "Logs");
    { std::ofstream(dir.path() / "Logs" / "TDR-4.2.0-20240307-090501-2.log") << "not a report\n"; }
    writeTdrReport(ring);

    const auto logs = dir.path() / "Logs";
    EXPECT_EQ(readLines(logs / fileName), recordLines);
    EXPECT_EQ(std::filesystem::file_size(logs / "TDR-4.2.0-20240307-090501-1.log"), 0u);
    EXPECT_EQ(readLines(logs / "TDR-4.2.0-20240307-090501-2.log"), std::vector<std::string>{"not a report"});
    EXPECT_EQ(std::filesystem::file_size(logs / "TDR-4.2.0-20240307-090501-3.log"), 0u);
    EXPECT_EQ(filesIn(logs).size(), 4u);
    EXPECT_EQ(log.count(8, "cannot open"), 0u);
}

TEST_F(TdrReport, UnopenableFileLeavesTheLogLines) {
    ScratchWriteDir dir;
    { std::ofstream blocker(dir.path() / "Logs"); }  // a file where the folder should be
    LogCapture log;
    fillRing();
    writeTdrReport(ring);
    EXPECT_EQ(log.count(8, "TDR!!! queue size:3"), 1u);
    EXPECT_EQ(log.count(8, "pass:2"), 1u);
    EXPECT_EQ(log.count(8, "cannot open"), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "Logs"));
}

TEST_F(TdrReport, RemovalCheckWithoutSignalDoesNothing) {
    ScratchWriteDir dir;
    LogCapture log;
    fillRing();
    const auto sleepsBefore = win32::test::sleepStats().calls;

    checkDeviceRemoved(ring, nullptr);  // no removal event (no ID3D11Device4)
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    checkDeviceRemoved(ring, event);  // not signalled

    EXPECT_EQ(log.count(-1, "TDR!!!"), 0u);
    EXPECT_TRUE(filesIn(dir.path() / "Logs").empty());
    EXPECT_EQ(win32::test::sleepStats().calls, sleepsBefore);
    CloseHandle(event);
}

// A signalled event: the report reaches the log and the file, the check pauses 200 ms and the
// process ends through the C runtime's exit with code 1.
TEST_F(TdrReport, SignalledRemovalWritesTheReportPausesAndExitsWithOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DeathTestWriteDir dir;
    EXPECT_EXIT(
        {
            dir.use();
            fillRing();
            win32::test::setSleepHook(
                [](DWORD ms) { std::fprintf(stderr, "paused %u ms\n", static_cast<unsigned>(ms)); });
            HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
            SetEvent(event);
            checkDeviceRemoved(ring, event);
        },
        ::testing::ExitedWithCode(1), "TDR!!! queue size:3, type:DrawIndexed, call start:true.*paused 200 ms");
    EXPECT_EQ(readLines(dir.path() / "Logs" / fileName), recordLines);
    EXPECT_EQ(filesIn(dir.path() / "Logs").size(), 1u);
}

}  // namespace
