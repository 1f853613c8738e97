// The ring on the software device: queries made per record, completion in and out of order,
// failed polls, the end-of-frame record and a scripted device removal.
#include "Frame/TdrCommands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <d3d11_4.h>

#include "../frameloop_support.h"
#include "d3d11/test_control.h"
#include "win32/test_control.h"

namespace {

using d3d11::test::CallKind;
using frameloop_test::DeathTestWriteDir;
using frameloop_test::filesIn;
using frameloop_test::LogCapture;
using frameloop_test::readLines;

std::size_t liveQueries(ID3D11Device* device) {
    std::size_t queries = 0;
    for (const auto& object : d3d11::test::liveObjects(device)) {
        if (object.type == "ID3D11Query") ++queries;
    }
    return queries;
}

class TdrDevice : public ::testing::Test {
protected:
    void SetUp() override {
        d3d11::test::resetAll();
        d3d11::test::setCallLogEnabled(true);
        d3d11::test::setQueryCompletion(d3d11::test::QueryCompletion::Manual);
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        D3D_FEATURE_LEVEL created = {};
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                    &device, &created, &context),
                  S_OK);
    }
    void TearDown() override {
        ring.reset();
        if (device) {
            EXPECT_EQ(liveQueries(device), 0u);
        }
        if (context) context->Release();
        if (device) device->Release();
        d3d11::test::resetAll();
        win32::test::resetAll();
    }

    TdrCommand& draw(int number, bool callStart = true) {
        return recordTdrCommand(ring, TdrCommandType::DrawIndexed, "fx/test.fx", {tdrValue(number), tdrValue(0),
                                tdrValue(0)}, "Main", number, callStart, device, context);
    }
    // Moves head to `offset` by recording and retiring that many records.
    void moveHead(int offset) {
        for (int i = 0; i < offset; ++i) draw(-1);
        d3d11::test::completeAllQueries();
        retireFinishedTdrCommands(ring, context);
        ASSERT_EQ(ring.count(), 0);
    }
    std::size_t getDataCalls() { return d3d11::test::callCount(context, CallKind::GetData); }

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    TdrTimestampsBuffer ring;
};

class TdrDeviceGrowth : public TdrDevice, public ::testing::WithParamInterface<int> {};

// Growth makes queries only for the new records; the pending ones keep theirs, in order.
TEST_P(TdrDeviceGrowth, OnlyNewRecordsGetNewQueries) {
    LogCapture log;
    d3d11::test::setCallLogEnabled(false);
    const auto createdBefore = d3d11::test::totalCalls(CallKind::CreateQuery);
    ring.resize(TdrTimestampsBuffer::kDeviceCapacity, device);
    EXPECT_EQ(d3d11::test::totalCalls(CallKind::CreateQuery) - createdBefore, 20000u);
    moveHead(GetParam());

    std::vector<ID3D11Query*> queries;
    for (int i = 0; i < 20000; ++i) queries.push_back(draw(i).timestamp);
    draw(20000);
    EXPECT_EQ(ring.capacity(), 40002u);
    EXPECT_EQ(d3d11::test::totalCalls(CallKind::CreateQuery) - createdBefore, 40002u);
    EXPECT_EQ(log.count(16, "resizing of timestamps buffer (40002)"), 1u);
    EXPECT_EQ(log.count(8, "no timestamp query"), 0u);

    std::set<ID3D11Query*> distinct;
    for (int i = 0; i < 20001; ++i) {
        const TdrCommand& command = ring.pending(i);
        ASSERT_EQ(command.pass, i);
        if (i < 20000) {
            ASSERT_EQ(command.timestamp, queries[i]) << i;
        }
    }
    for (std::uint32_t slot = 0; slot < ring.capacity(); ++slot) distinct.insert(ring.record(slot).timestamp);
    EXPECT_EQ(distinct.size(), 40002u);
    EXPECT_EQ(distinct.count(nullptr), 0u);
    EXPECT_EQ(liveQueries(device), 40002u);
}

INSTANTIATE_TEST_SUITE_P(HeadPositions, TdrDeviceGrowth, ::testing::Values(0, 7000));

TEST_F(TdrDevice, RecordEndsItsQueryEveryUse) {
    ring.resize(2, device);
    d3d11::test::clearCallLog(context);
    TdrCommand& endFrame = recordTdrEndFrame(ring, device, context);
    EXPECT_EQ(endFrame.type, TdrCommandType::EndFrame);
    EXPECT_STREQ(endFrame.name, "EndFrame");
    EXPECT_EQ(endFrame.finished, 0);
    const auto log = d3d11::test::callLog(context);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, CallKind::End);
    ASSERT_EQ(log[0].objects.size(), 1u);
    EXPECT_EQ(log[0].objects[0], static_cast<const void*>(static_cast<ID3D11Asynchronous*>(endFrame.timestamp)));

    // Reused in ring order: the same query is ended again.
    ID3D11Query* first = endFrame.timestamp;
    d3d11::test::completeAllQueries();
    retireFinishedTdrCommands(ring, context);
    draw(1);
    d3d11::test::completeAllQueries();
    retireFinishedTdrCommands(ring, context);
    EXPECT_EQ(draw(2).timestamp, first);
    EXPECT_EQ(d3d11::test::callCount(context, CallKind::End), 3u);
}

TEST_F(TdrDevice, RetireStopsAtTheFirstUnfinishedAndNeverFlushes) {
    ring.resize(8, device);
    for (int i = 0; i < 5; ++i) draw(i);
    d3d11::test::completeFirstQueries(2);
    const auto polls = getDataCalls();
    const auto flushes = d3d11::test::flushCount(context);

    retireFinishedTdrCommands(ring, context);
    EXPECT_EQ(ring.count(), 3);
    EXPECT_EQ(ring.pending(0).pass, 2);
    EXPECT_EQ(getDataCalls() - polls, 3u);  // two done, the third still running
    EXPECT_TRUE(d3d11::test::lastGetDataWasDoNotFlush(ring.pending(0).timestamp));
    EXPECT_EQ(d3d11::test::flushCount(context), flushes);
}

// A record completing behind a pending one is marked by the frame flush and later retired
// without another poll.
TEST_F(TdrDevice, OutOfOrderCompletionIsMarkedByFlushAndPassedByRetire) {
    ring.resize(8, device);
    std::vector<ID3D11Query*> queries;
    for (int i = 0; i < 5; ++i) queries.push_back(draw(i).timestamp);
    d3d11::test::completeQuery(queries[1]);
    d3d11::test::completeQuery(queries[3]);

    retireFinishedTdrCommands(ring, context);
    EXPECT_EQ(ring.count(), 5);

    const auto flushes = d3d11::test::flushCount(context);
    flushTdrCommands(ring, context);
    EXPECT_EQ(d3d11::test::flushCount(context), flushes + 1);
    EXPECT_EQ(ring.count(), 5);
    const int finished[] = {0, 1, 0, 1, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ring.pending(i).finished, finished[i]) << i;

    d3d11::test::completeQuery(queries[0]);
    auto polls = getDataCalls();
    retireFinishedTdrCommands(ring, context);
    EXPECT_EQ(ring.count(), 3);  // 0 polled done, 1 passed on its mark, 2 polled and running
    EXPECT_EQ(getDataCalls() - polls, 2u);

    d3d11::test::completeQuery(queries[2]);
    polls = getDataCalls();
    retireFinishedTdrCommands(ring, context);
    EXPECT_EQ(ring.count(), 1);
    EXPECT_EQ(ring.pending(0).pass, 4);
    EXPECT_EQ(getDataCalls() - polls, 2u);  // 2 and 4 polled; 3 passed on its mark
}

TEST_F(TdrDevice, FlushRetiresFromHeadThenMarksOnlyCompletedRecords) {
    ring.resize(8, device);
    std::vector<ID3D11Query*> queries;
    for (int i = 0; i < 6; ++i) queries.push_back(draw(i).timestamp);
    d3d11::test::completeQuery(queries[0]);
    d3d11::test::completeQuery(queries[1]);
    d3d11::test::completeQuery(queries[4]);
    flushTdrCommands(ring, context);
    EXPECT_EQ(ring.count(), 4);
    const int finished[] = {0, 0, 1, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ring.pending(i).finished, finished[i]) << i;
}

// A failing poll (a removed device answers errors) keeps the record pending for the report when
// the ring's removal is reported; without a report it retires the record like any answer but
// S_FALSE, so that a removed device's ring stays bounded.
TEST_F(TdrDevice, FailedPollsRetireOnlyWithoutARemovalReport) {
    ring.resize(8, device);
    for (const bool reported : {true, false}) {
        SCOPED_TRACE(reported ? "removal reported" : "no removal report");
        ring.setRemovalReported(reported);
        for (int i = 0; i < 3; ++i) draw(i);
        d3d11::test::failCall(CallKind::GetData, 1, DXGI_ERROR_DEVICE_REMOVED, 100);

        retireFinishedTdrCommands(ring, context);
        EXPECT_EQ(ring.count(), reported ? 3 : 0);
        for (int i = 0; i < 3; ++i) draw(3 + i);
        flushTdrCommands(ring, context);
        EXPECT_EQ(ring.count(), reported ? 6 : 0);
        for (int i = 0; i < ring.count(); ++i) EXPECT_EQ(ring.pending(i).finished, 0) << i;

        // Polls that answer again retire the records the GPU has passed.
        d3d11::test::clearScriptedFailures();
        d3d11::test::completeAllQueries();
        retireFinishedTdrCommands(ring, context);
        EXPECT_EQ(ring.count(), 0);
    }
    ring.reset();
    EXPECT_FALSE(ring.removalReported()) << "an emptied ring reports nothing";
}

// A record whose query could not be made is never timed and never blocks the ring.
TEST_F(TdrDevice, FailedQueryCreationLeavesUntimedRecords) {
    LogCapture log;
    d3d11::test::failCall(CallKind::CreateQuery, 2, E_OUTOFMEMORY);
    ring.resize(3, device);
    EXPECT_EQ(log.count(8, "no timestamp query for 1 of 3 new records (E_OUTOFMEMORY)"), 1u);
    EXPECT_EQ(ring.record(1).timestamp, nullptr);

    const auto ends = d3d11::test::callCount(context, CallKind::End);
    draw(0);
    const TdrCommand& untimed = draw(1);
    EXPECT_EQ(untimed.finished, 1);
    EXPECT_EQ(d3d11::test::callCount(context, CallKind::End) - ends, 1u);
    d3d11::test::completeAllQueries();
    retireFinishedTdrCommands(ring, context);
    EXPECT_EQ(ring.count(), 0);
}

// The device is removed mid-frame: its event fires, the pending records reach the log and the
// report file, and the process ends through exit with code 1 after a 200 ms pause.
TEST_F(TdrDevice, ScriptedRemovalWritesTheReportAndExits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DeathTestWriteDir dir;
    const std::vector<std::string> lines = {
        "0 t:DrawIndexed(e p) args:36 0 0 -1 -1  sh:'fx/test.fx' tech:'Main' pass:36",
        "1 t:EndFrame(e p) args:-1 -1 -1 -1 -1  sh:'EndFrame' tech:'' pass:0",
        "2 t:DrawIndexed(s p) args:12 0 0 -1 -1  sh:'fx/test.fx' tech:'Main' pass:12",
    };
    EXPECT_EXIT(
        {
            dir.use();
            KO_set_app_version("0.9.3");
            win32::test::setLocalTimeOverride(SYSTEMTIME{2025, 1, 0, 2, 3, 4, 5, 0});
            win32::test::setSleepHook(
                [](DWORD ms) { std::fprintf(stderr, "paused %u ms\n", static_cast<unsigned>(ms)); });

            ID3D11Device4* device4 = nullptr;
            device->QueryInterface(__uuidof(ID3D11Device4), reinterpret_cast<void**>(&device4));
            HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
            DWORD cookie = 0;
            device4->RegisterDeviceRemovedEvent(event, &cookie);

            ring.resize(TdrTimestampsBuffer::kDeviceCapacity, device);
            ring.setRemovalReported(true);
            draw(36, true);
            draw(36, false);
            recordTdrEndFrame(ring, device, context);
            d3d11::test::completeFirstQueries(1);
            flushTdrCommands(ring, context);
            checkDeviceRemoved(ring, event);  // not removed yet
            std::fprintf(stderr, "still running\n");

            draw(12, true);
            d3d11::test::removeDevice(device);
            flushTdrCommands(ring, context);  // the polls fail now: the records stay
            checkDeviceRemoved(ring, event);
        },
        ::testing::ExitedWithCode(1),
        "still running.*TDR!!! queue size:3, type:DrawIndexed, call start:false.*"
        "2 t:DrawIndexed\\(s p\\) args:12 0 0 -1 -1  sh:'fx/test.fx'.*paused 200 ms");
    EXPECT_EQ(readLines(dir.path() / "Logs" / "TDR-0.9.3-20250102-030405.log"), lines);
    EXPECT_EQ(filesIn(dir.path() / "Logs").size(), 1u);
}

}  // namespace
