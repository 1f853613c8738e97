// The frame loop: beginFrame and endFrame with their Present results and frame counter, the GPU
// index of alternate-frame rendering, the per-frame statistics, the end-of-frame record, flush.

#include "startup_fixture.h"

namespace {

using d3d11::test::CallKind;
using startup_test::InitArgs;
using startup_test::StartupTest;

class StartupFrameTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(initWith(""));
        ko::test::clearCapturedLogs();
    }
};

// endFrame is true only when Present returns S_OK; every frame advances the counter.
TEST_F(StartupFrameTest, EndFrameResultFollowsPresent) {
    struct Case {
        HRESULT present;
        bool result;
        const char* logged;  // level-8 text, or null
    } cases[] = {
        {S_OK, true, nullptr},
        {DXGI_STATUS_OCCLUDED, false, nullptr},
        {DXGI_ERROR_DEVICE_REMOVED, false, "DX device removed. Reason: 0x00000000"},
        {DXGI_ERROR_DEVICE_RESET, false, "DX device lost. Reason: 0x00000000"},
        {DXGI_ERROR_INVALID_CALL, false, nullptr},
        {S_OK, true, nullptr},
    };
    std::vector<HRESULT> results;
    for (const Case& c : cases) results.push_back(c.present);
    d3d11::test::queuePresentResults(results);

    std::uint64_t frame = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "Present 0x" << std::hex << static_cast<unsigned>(c.present));
        ko::test::clearCapturedLogs();
        renderer->beginFrame();
        EXPECT_EQ(renderer->endFrame(), c.result);
        EXPECT_EQ(renderer->frameCounter, ++frame);
        if (c.logged) {
            EXPECT_EQ(logs(8, c.logged), 1u);
        } else {
            EXPECT_EQ(logs(8, ""), 0u);
        }
    }
    EXPECT_EQ(swapChainInfo().presentCount, static_cast<std::uint64_t>(std::size(cases)));
}

// Present on a removed device reports it; the renderer logs the reason and goes on. Removal on
// this device is not reported through an event (none is registered here).
TEST_F(StartupFrameTest, PresentOnARemovedDeviceLogsTheReason) {
    endRenderer();
    makeRenderer();
    InitArgs args;
    args.adapterOutput = 0x0100;
    std::vector<d3d11::test::AdapterConfig> adapters(1);
    adapters[0].outputs.resize(2);
    d3d11::test::setAdapters(adapters);
    ASSERT_TRUE(initWith("", args));
    d3d11::test::removeDevice(renderer->device, DXGI_ERROR_DRIVER_INTERNAL_ERROR);
    ko::test::clearCapturedLogs();
    renderer->beginFrame();
    EXPECT_FALSE(renderer->endFrame());
    EXPECT_EQ(logs(8, "DX device removed. Reason: 0x887A0020"), 1u);
    renderer->beginFrame();
    EXPECT_FALSE(renderer->endFrame());
    EXPECT_EQ(renderer->frameCounter, 2u);
}

// Without a vendor layer the GPU index runs round the configured count, one step per frame.
TEST_F(StartupTest, CoreIndexRunsRoundTheGpuCount) {
    ASSERT_TRUE(initWith("dx11renderer = { coreCount = 3 }"));
    EXPECT_EQ(renderer->getCoreCount(), 3);
    EXPECT_EQ(renderer->getCoreIdx(), 0);
    std::vector<int> seen;
    for (int frame = 0; frame < 7; ++frame) {
        renderer->beginFrame();
        seen.push_back(renderer->getCoreIdx());
        renderer->endFrame();
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1, 2, 0, 1}));
    renderer->interframeResourceSync(true);  // nothing to do without a vendor layer
    EXPECT_EQ(renderer->getCoreIdx(), 1);
}

TEST_F(StartupFrameTest, CoreIndexStaysZeroOnOneGpu) {
    for (int frame = 0; frame < 3; ++frame) {
        renderer->beginFrame();
        EXPECT_EQ(renderer->getCoreIdx(), 0);
        renderer->endFrame();
    }
}

// beginFrame zeroes the per-frame counters; the live-object counters keep their values.
TEST_F(StartupFrameTest, BeginFrameResetsThePerFrameCounters) {
    renderer->statistics.add(render::BATCH_COUNT, 5);
    renderer->statistics.add(render::POLYGON_COUNT, 300);
    renderer->statistics.add(render::RESOLVE_SUBRESOURCE, 2);
    // The screen's targets are counted already.
    const std::int64_t textureBytes = renderer->statistics.getValue(render::TEXTURES_MEMORY);
    const std::int64_t textures = renderer->statistics.getValue(render::N_TEXTURES_MEMORY);
    renderer->statistics.add(render::TEXTURES_MEMORY, 4096);
    renderer->beginFrame();
    EXPECT_EQ(renderer->statistics.getValue(render::BATCH_COUNT), 0);
    EXPECT_EQ(renderer->statistics.getValue(render::POLYGON_COUNT), 0);
    EXPECT_EQ(renderer->statistics.getValue(render::RESOLVE_SUBRESOURCE), 0);
    EXPECT_EQ(renderer->statistics.getValue(render::TEXTURES_MEMORY), textureBytes + 4096);
    EXPECT_EQ(renderer->statistics.getValue(render::N_TEXTURES_MEMORY), textures + 1);
}

// endFrame resets the shader slots, unbinds the tessellation stages, writes the end-of-frame
// record and ends its query, flushes, polls without flushing, and presents last.
TEST_F(StartupFrameTest, EndFrameWritesItsRecordBeforePresenting) {
    d3d11::test::setQueryCompletion(d3d11::test::QueryCompletion::Manual);
    d3d11::test::clearCallLog(renderer->context);
    const std::uint64_t presents = swapChainInfo().presentCount;
    renderer->beginFrame();
    EXPECT_TRUE(renderer->endFrame());

    const auto log = d3d11::test::callLog(renderer->context);
    std::vector<CallKind> kinds;
    for (const auto& record : log) kinds.push_back(record.kind);
    // The slot reset comes first: with nothing tracked, only the constant buffers are nulled.
    std::vector<CallKind> expected = startup_test::kUntrackedSlotReset;
    const std::size_t reset = expected.size();
    expected.insert(expected.end(),
                    {CallKind::HSSetShader, CallKind::DSSetShader, CallKind::End, CallKind::Flush, CallKind::GetData});
    ASSERT_EQ(kinds, expected);
    for (std::size_t i = 0; i < reset; ++i) {
        EXPECT_EQ(log[i].values, (std::vector<std::uint64_t>{0, 14})) << i;
        EXPECT_EQ(log[i].objects, std::vector<const void*>(14, nullptr)) << i;
    }
    EXPECT_EQ(swapChainInfo().presentCount, presents + 1);

    ASSERT_EQ(tdrTimestampsBuffer.count(), 1) << "the GPU has not passed the record yet";
    const TdrCommand& record = tdrTimestampsBuffer.pending(0);
    EXPECT_EQ(record.type, TdrCommandType::EndFrame);
    EXPECT_STREQ(record.name, "EndFrame");
    EXPECT_STREQ(record.technique, "");
    EXPECT_EQ(record.callStart, 0);
    EXPECT_EQ(record.finished, 0);
    EXPECT_EQ(record.pass, 0);
    for (const TdrCommandArg& arg : record.args) {
        EXPECT_EQ(arg.isPointer, 0);
        EXPECT_EQ(arg.value, -1);
    }
    ASSERT_NE(record.timestamp, nullptr);
    EXPECT_EQ(log[reset + 2].objects.at(0), static_cast<const void*>(record.timestamp));
    EXPECT_TRUE(d3d11::test::lastGetDataWasDoNotFlush(record.timestamp));

    // Once the GPU has passed it, the next frame's flush retires it.
    d3d11::test::completeAllQueries();
    renderer->beginFrame();
    renderer->endFrame();
    EXPECT_EQ(tdrTimestampsBuffer.count(), 1);
    EXPECT_EQ(tdrTimestampsBuffer.pending(0).type, TdrCommandType::EndFrame);
    EXPECT_EQ(tdrTimestampsBuffer.head(), 1);
}

// Records the GPU has finished are retired every frame: the ring does not grow.
TEST_F(StartupFrameTest, FinishedFramesAreRetired) {
    for (int frame = 0; frame < 50; ++frame) {
        renderer->beginFrame();
        ASSERT_TRUE(renderer->endFrame());
    }
    EXPECT_LE(tdrTimestampsBuffer.count(), 2);
    EXPECT_EQ(tdrTimestampsBuffer.capacity(), TdrTimestampsBuffer::kDeviceCapacity);
    EXPECT_EQ(logs(16, "resizing of timestamps buffer"), 0u);
}

TEST_F(StartupFrameTest, FlushSubmitsTheContext) {
    const std::uint64_t flushes = d3d11::test::flushCount(renderer->context);
    renderer->flush();
    EXPECT_EQ(d3d11::test::flushCount(renderer->context), flushes + 1);
}

// Frames before init (or after a failed one) have nothing to present.
TEST_F(StartupTest, EndFrameWithoutDeviceIsRefused) {
    renderer->beginFrame();
    EXPECT_FALSE(renderer->endFrame());
    EXPECT_EQ(logs(8, "DX11Renderer::endFrame() called without a device"), 1u);
    EXPECT_EQ(renderer->frameCounter, 0u);
    renderer->flush();
}

}  // namespace
