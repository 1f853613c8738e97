// The ring's index arithmetic, growth and record contents. These run without a device: every
// record is then untimed (no query) and counts as finished.
#include "Frame/TdrCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "frameloop_support.h"

namespace {

using frameloop_test::LogCapture;

// Fills `ring` so that `headOffset` records were retired first: the pending records then start
// at that slot and, once the ring is full, wrap around its end.
void moveHead(TdrTimestampsBuffer& ring, int headOffset) {
    for (int i = 0; i < headOffset; ++i) ring.allocate(nullptr);
    for (int i = 0; i < headOffset; ++i) ring.retireOldest();
}

TdrCommand& recordNumbered(TdrTimestampsBuffer& ring, int number) {
    return recordTdrCommand(ring, TdrCommandType::Draw, "shader", {tdrValue(number)}, "tech", number, true, nullptr,
                            nullptr);
}

TEST(TdrRing, TypeNamesInTableOrder) {
    const char* expected[] = {"Unknown",       "Draw",
                              "DrawIndexed",   "DrawIndexedInstanced",
                              "DrawIndexedInstancedIndirect", "DrawInstanced",
                              "DrawInstancedIndirect", "Dispatch",
                              "DispatchIndirect", "EndFrame",
                              "PushFrameBuffer", "PopFrameBuffer"};
    for (std::uint32_t v = 0; v < kTdrCommandTypeCount; ++v) {
        EXPECT_STREQ(getTdrCommandTypeName(static_cast<TdrCommandType>(v)), expected[v]) << v;
    }
    EXPECT_STREQ(getTdrCommandTypeName(static_cast<TdrCommandType>(12)), "Unknown");
    EXPECT_STREQ(getTdrCommandTypeName(static_cast<TdrCommandType>(0xFFFFFFFFu)), "Unknown");
}

class TdrRingGrowth : public ::testing::TestWithParam<int> {};

// 20001 pending records in a ring of 20000 grow it to 40002 and keep their order from head,
// whether or not they had wrapped around the old end.
TEST_P(TdrRingGrowth, KeepsPendingRecordsInOrder) {
    const int headOffset = GetParam();
    LogCapture log;
    TdrTimestampsBuffer ring;
    ring.resize(TdrTimestampsBuffer::kDeviceCapacity, nullptr);
    moveHead(ring, headOffset);
    ASSERT_EQ(ring.head(), headOffset);

    for (int i = 0; i < 20000; ++i) recordNumbered(ring, i);
    EXPECT_EQ(ring.capacity(), 20000u);
    EXPECT_EQ(log.count(16, "resizing of timestamps buffer"), 0u);

    recordNumbered(ring, 20000);
    EXPECT_EQ(ring.capacity(), 40002u);
    EXPECT_EQ(ring.count(), 20001);
    EXPECT_EQ(ring.head(), headOffset);
    EXPECT_EQ(log.texts(16), std::vector<std::string>{"resizing of timestamps buffer (40002)"});
    for (int i = 0; i < 20001; ++i) {
        const TdrCommand& command = ring.pending(i);
        ASSERT_EQ(command.pass, i) << "pending " << i;
        ASSERT_EQ(command.args[0].value, i);
    }

    // The ring runs on in order: more records, then retiring all of them around the new end.
    for (int i = 20001; i < 30000; ++i) recordNumbered(ring, i);
    EXPECT_EQ(ring.capacity(), 40002u);
    for (int i = 0; i < 30000; ++i) {
        ASSERT_EQ(ring.pending(0).pass, i);
        ring.retireOldest();
    }
    EXPECT_EQ(ring.count(), 0);
    EXPECT_EQ(ring.head(), static_cast<int>((headOffset + 30000) % 40002));
}

INSTANTIATE_TEST_SUITE_P(HeadPositions, TdrRingGrowth, ::testing::Values(0, 1, 7000, 19999));

TEST(TdrRing, GrowsFromEmptyBeforeAnyDevice) {
    LogCapture log;
    TdrTimestampsBuffer ring;
    EXPECT_EQ(ring.capacity(), 0u);
    for (int i = 0; i < 3; ++i) recordNumbered(ring, i);
    EXPECT_EQ(ring.capacity(), 6u);
    EXPECT_EQ(log.texts(16), (std::vector<std::string>{"resizing of timestamps buffer (2)",
                                                       "resizing of timestamps buffer (6)"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ring.pending(i).pass, i);
    // Without a device no record is timed: they count as finished and retire at once.
    EXPECT_EQ(ring.pending(0).timestamp, nullptr);
    EXPECT_EQ(ring.pending(0).finished, 1);
    EXPECT_GE(log.count(8, "no device"), 1u);
    retireFinishedTdrCommands(ring, nullptr);
    EXPECT_EQ(ring.count(), 0);
}

TEST(TdrRing, ResizeOnlyGrowsAndResetEmpties) {
    LogCapture log;
    TdrTimestampsBuffer ring;
    ring.resize(8, nullptr);
    moveHead(ring, 5);
    recordNumbered(ring, 1);
    ring.resize(4, nullptr);
    EXPECT_EQ(ring.capacity(), 8u);
    EXPECT_EQ(ring.head(), 5);
    EXPECT_EQ(ring.count(), 1);
    ring.reset();
    EXPECT_EQ(ring.capacity(), 0u);
    EXPECT_EQ(ring.head(), 0);
    EXPECT_EQ(ring.count(), 0);
    ring.retireOldest();  // nothing pending: no effect
    EXPECT_EQ(ring.count(), 0);
}

TEST(TdrRing, RetiringClearsTypeAndWrapsHead) {
    LogCapture log;
    TdrTimestampsBuffer ring;
    ring.resize(3, nullptr);
    for (int i = 0; i < 3; ++i) recordNumbered(ring, i);
    ring.retireOldest();
    EXPECT_EQ(ring.record(0).type, TdrCommandType::Unknown);
    EXPECT_EQ(ring.record(1).type, TdrCommandType::Draw);
    ring.retireOldest();
    ring.retireOldest();
    EXPECT_EQ(ring.head(), 0);
    recordNumbered(ring, 3);
    EXPECT_EQ(&ring.pending(0), &ring.record(0));
}

TEST(TdrRecord, CopiesTextsCutAndArgumentsInOrder) {
    LogCapture log;
    TdrTimestampsBuffer ring;
    const std::string longName(300, 'k');
    const std::string longTechnique(50, 't');
    int object = 0;
    TdrCommand& command = recordTdrCommand(
        ring, TdrCommandType::DrawIndexedInstanced, longName.c_str(),
        {tdrValue(36), tdrValue(2), tdrPointer(&object), tdrValue(-7), tdrValue(INT64_MAX), tdrValue(99)},
        longTechnique.c_str(), 3, true, nullptr, nullptr);
    EXPECT_EQ(command.type, TdrCommandType::DrawIndexedInstanced);
    EXPECT_EQ(std::string(command.name), std::string(127, 'k'));
    EXPECT_EQ(std::string(command.technique), std::string(31, 't'));
    EXPECT_EQ(command.pass, 3);
    EXPECT_EQ(command.callStart, 1);
    const TdrCommandArg expected[] = {{0, 36}, {0, 2}, {1, reinterpret_cast<std::intptr_t>(&object)}, {0, -7},
                                      {0, INT64_MAX}};
    for (int i = 0; i < kTdrCommandArgCount; ++i) {
        EXPECT_EQ(command.args[i].isPointer, expected[i].isPointer) << i;
        EXPECT_EQ(command.args[i].value, expected[i].value) << i;
    }

    TdrCommand& empty = recordTdrCommand(ring, TdrCommandType::PushFrameBuffer, nullptr, {}, nullptr, 0, false,
                                         nullptr, nullptr);
    EXPECT_STREQ(empty.name, "");
    EXPECT_STREQ(empty.technique, "");
    EXPECT_EQ(empty.callStart, 0);
}

// A record written with stable texts shows what a copying record shows (cut the same way), and
// once the ring keeps its texts it no longer needs them: the originals are overwritten and freed
// (an AddressSanitizer run sees any later read of them).
TEST(TdrRecord, StableTextsReadAsCopiesAndAreKeptBeforeTheyGo) {
    LogCapture log;
    struct Case {
        const char* label;
        std::string name;       // "<null>": a null pointer
        std::string technique;
    };
    const Case cases[] = {
        {"short", "fx/a.fx|K=1", "Main"},
        {"at the limits", std::string(127, 'k'), std::string(31, 't')},
        {"past the limits", std::string(300, 'k'), std::string(50, 't')},
        {"empty", "", ""},
        {"null", "<null>", "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TdrTimestampsBuffer ring;
        ring.resize(4, nullptr);
        auto name = std::make_unique<std::string>(c.name);
        auto technique = std::make_unique<std::string>(c.technique);
        const char* namePtr = c.name == "<null>" ? nullptr : name->c_str();
        const char* techniquePtr = c.technique == "<null>" ? nullptr : technique->c_str();
        const TdrCommand& copied = recordTdrCommand(ring, TdrCommandType::Draw, namePtr, {tdrValue(1)}, techniquePtr,
                                                    0, true, nullptr, nullptr);
        const std::string copiedName = copied.name.c_str();
        const std::string copiedTechnique = copied.technique.c_str();
        const TdrCommand& referring =
            recordTdrCommand(ring, TdrCommandType::Draw, TdrStableText{namePtr}, {tdrValue(1)},
                             TdrStableText{techniquePtr}, 0, true, nullptr, nullptr);
        EXPECT_EQ(std::string(referring.name), copiedName);
        EXPECT_EQ(std::string(referring.technique), copiedTechnique);

        const TdrCommand& again = recordTdrCommand(ring, TdrCommandType::Draw, TdrStableText{namePtr}, {},
                                                   TdrStableText{techniquePtr}, 0, false, nullptr, nullptr);
        ring.keepTexts();
        std::fill(name->begin(), name->end(), 'x');
        std::fill(technique->begin(), technique->end(), 'x');
        name.reset();
        technique.reset();
        EXPECT_EQ(std::string(ring.pending(1).name), copiedName);
        EXPECT_EQ(std::string(ring.pending(1).technique), copiedTechnique);
        EXPECT_EQ(std::string(again.name), copiedName);
        EXPECT_EQ(std::string(again.technique), copiedTechnique);
    }
}

// A record reused by a copying write shows the copy, not the text it referred to before.
TEST(TdrRecord, ACopyReplacesAReferredText) {
    LogCapture log;
    TdrTimestampsBuffer ring;
    ring.resize(1, nullptr);
    recordTdrCommand(ring, TdrCommandType::Draw, TdrStableText{"stable"}, {}, TdrStableText{"t1"}, 0, true, nullptr,
                     nullptr);
    retireFinishedTdrCommands(ring, nullptr);
    const TdrCommand& copied =
        recordTdrCommand(ring, TdrCommandType::Draw, "copied", {}, "t2", 0, true, nullptr, nullptr);
    ASSERT_EQ(&copied, &ring.record(0));
    EXPECT_STREQ(copied.name, "copied");
    EXPECT_STREQ(copied.technique, "t2");
}

// A reused record must not show the arguments of the call that used it before.
TEST(TdrRecord, ReusedRecordsDropOlderArguments) {
    LogCapture log;
    TdrTimestampsBuffer ring;
    ring.resize(1, nullptr);
    recordTdrCommand(ring, TdrCommandType::DrawIndexedInstanced, "a", {tdrValue(1), tdrValue(2), tdrValue(3),
                     tdrValue(4), tdrValue(5)}, "t", 1, true, nullptr, nullptr);
    retireFinishedTdrCommands(ring, nullptr);
    ASSERT_EQ(ring.count(), 0);

    TdrCommand& draw = recordTdrCommand(ring, TdrCommandType::DrawIndexed, "b", {tdrValue(36), tdrValue(0),
                                        tdrValue(0)}, "t", 0, false, nullptr, nullptr);
    ASSERT_EQ(&draw, &ring.record(0));
    const std::int64_t drawArgs[] = {36, 0, 0, -1, -1};
    for (int i = 0; i < kTdrCommandArgCount; ++i) EXPECT_EQ(draw.args[i].value, drawArgs[i]) << i;
    retireFinishedTdrCommands(ring, nullptr);

    TdrCommand& endFrame = recordTdrEndFrame(ring, nullptr, nullptr);
    ASSERT_EQ(&endFrame, &ring.record(0));
    EXPECT_EQ(endFrame.type, TdrCommandType::EndFrame);
    EXPECT_STREQ(endFrame.name, "EndFrame");
    EXPECT_STREQ(endFrame.technique, "");
    EXPECT_EQ(endFrame.pass, 0);
    EXPECT_EQ(endFrame.callStart, 0);
    for (const TdrCommandArg& arg : endFrame.args) {
        EXPECT_EQ(arg.isPointer, 0);
        EXPECT_EQ(arg.value, -1);
    }
}

}  // namespace
