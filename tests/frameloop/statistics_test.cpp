#include "Frame/Statistics.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

#include "ko/test_control.h"

namespace {

using namespace render;
using RenderAux::Statistics;

constexpr int kCounters = STATISTICS_COUNTER_COUNT;

std::array<std::int64_t, kCounters> snapshot(const Statistics& statistics) {
    std::array<std::int64_t, kCounters> values{};
    for (int c = 0; c < kCounters; ++c) values[c] = statistics.getValue(c);
    return values;
}

// Gives every counter a distinct non-zero value, each set through the id itself (the counts and
// totals take a plain add, so no grouping is involved).
void seedAll(Statistics& statistics) {
    for (int c = 0; c < kCounters; ++c) {
        if (c == TEXTURES_MEMORY || c == COMMON_BUFFERS_MEMORY || c == CONST_BUFFERS_MEMORY ||
            c == STRUCT_BUFFERS_MEMORY || c == INDEX_BUFFERS_MEMORY || c == VERTEX_BUFFERS_MEMORY) {
            continue;
        }
        statistics.add(c, 1000 + 17 * c);
    }
}

struct GroupingCase {
    int counter;
    std::map<int, std::int64_t> changes;  // counter -> change for one add of 4096
};

// One add of 4096 to each id and what it must change; every id not listed must stay.
const GroupingCase kGrouping[] = {
    {BATCH_COUNT, {{BATCH_COUNT, 4096}}},
    {POLYGON_COUNT, {{POLYGON_COUNT, 4096}}},
    {SHADER_SWITCH_COUNT, {{SHADER_SWITCH_COUNT, 4096}}},
    {TARGET_SWITCH_COUNT, {{TARGET_SWITCH_COUNT, 4096}}},
    {NAMED_CALLS_COUNT, {{NAMED_CALLS_COUNT, 4096}}},
    {TEXTURE_LOCK_COUNT, {{TEXTURE_LOCK_COUNT, 4096}}},
    {BUFFER_LOCK_COUNT, {{BUFFER_LOCK_COUNT, 4096}}},
    {TEXTURE_COPY_COUNT, {{TEXTURE_COPY_COUNT, 4096}}},
    {COMMON_BUFFER_N_CREATIONS_PER_FRAME, {{COMMON_BUFFER_N_CREATIONS_PER_FRAME, 4096}}},
    {COMMON_BUFFER_N_KILLS_PER_FRAME, {{COMMON_BUFFER_N_KILLS_PER_FRAME, 4096}}},
    {VERTEX_BUFFER_N_CREATIONS_PER_FRAME, {{VERTEX_BUFFER_N_CREATIONS_PER_FRAME, 4096}}},
    {VERTEX_BUFFER_N_KILLS_PER_FRAME, {{VERTEX_BUFFER_N_KILLS_PER_FRAME, 4096}}},
    {INDEX_BUFFER_N_CREATIONS_PER_FRAME, {{INDEX_BUFFER_N_CREATIONS_PER_FRAME, 4096}}},
    {INDEX_BUFFER_N_KILLS_PER_FRAME, {{INDEX_BUFFER_N_KILLS_PER_FRAME, 4096}}},
    {CONST_BUFFER_N_CREATIONS_PER_FRAME, {{CONST_BUFFER_N_CREATIONS_PER_FRAME, 4096}}},
    {CONST_BUFFER_N_KILLS_PER_FRAME, {{CONST_BUFFER_N_KILLS_PER_FRAME, 4096}}},
    {STRUCT_BUFFER_N_CREATIONS_PER_FRAME, {{STRUCT_BUFFER_N_CREATIONS_PER_FRAME, 4096}}},
    {STRUCT_BUFFER_N_KILLS_PER_FRAME, {{STRUCT_BUFFER_N_KILLS_PER_FRAME, 4096}}},
    {N_TEXTURES_MEMORY, {{N_TEXTURES_MEMORY, 4096}}},
    {TEXTURES_MEMORY, {{TEXTURES_MEMORY, 4096}, {N_TEXTURES_MEMORY, 1}, {TOTAL_MEMORY, 4096}}},
    {N_COMMON_BUFFERS, {{N_COMMON_BUFFERS, 4096}}},
    {COMMON_BUFFERS_MEMORY,
     {{COMMON_BUFFERS_MEMORY, 4096}, {N_COMMON_BUFFERS, 1}, {TOTAL_BUFFERS_MEMORY, 4096}, {TOTAL_MEMORY, 4096}}},
    {N_CONST_BUFFERS, {{N_CONST_BUFFERS, 4096}}},
    {CONST_BUFFERS_MEMORY,
     {{CONST_BUFFERS_MEMORY, 4096}, {N_CONST_BUFFERS, 1}, {TOTAL_BUFFERS_MEMORY, 4096}, {TOTAL_MEMORY, 4096}}},
    {N_STRUCT_BUFFERS, {{N_STRUCT_BUFFERS, 4096}}},
    {STRUCT_BUFFERS_MEMORY,
     {{STRUCT_BUFFERS_MEMORY, 4096}, {N_STRUCT_BUFFERS, 1}, {TOTAL_BUFFERS_MEMORY, 4096}, {TOTAL_MEMORY, 4096}}},
    {N_INDEX_BUFFERS, {{N_INDEX_BUFFERS, 4096}}},
    {INDEX_BUFFERS_MEMORY,
     {{INDEX_BUFFERS_MEMORY, 4096}, {N_INDEX_BUFFERS, 1}, {TOTAL_BUFFERS_MEMORY, 4096}, {TOTAL_MEMORY, 4096}}},
    {N_VERTEX_BUFFERS, {{N_VERTEX_BUFFERS, 4096}}},
    {VERTEX_BUFFERS_MEMORY,
     {{VERTEX_BUFFERS_MEMORY, 4096}, {N_VERTEX_BUFFERS, 1}, {TOTAL_BUFFERS_MEMORY, 4096}, {TOTAL_MEMORY, 4096}}},
    {TOTAL_BUFFERS_MEMORY, {{TOTAL_BUFFERS_MEMORY, 4096}}},
    {TOTAL_MEMORY, {{TOTAL_MEMORY, 4096}}},
    {RESOLVE_SUBRESOURCE, {{RESOLVE_SUBRESOURCE, 4096}}},
};
static_assert(std::size(kGrouping) == kCounters, "one row per counter id");

TEST(StatisticsGrouping, AddChangesExactlyItsGroupAndSubtractRestoresEveryCounter) {
    for (const GroupingCase& row : kGrouping) {
        SCOPED_TRACE(row.counter);
        Statistics statistics;
        seedAll(statistics);
        const auto before = snapshot(statistics);

        statistics.add(row.counter, 4096);
        const auto afterAdd = snapshot(statistics);
        for (int c = 0; c < kCounters; ++c) {
            const auto it = row.changes.find(c);
            EXPECT_EQ(afterAdd[c] - before[c], it == row.changes.end() ? 0 : it->second) << "counter " << c;
        }

        statistics.subtract(row.counter, 4096);
        EXPECT_EQ(snapshot(statistics), before);
    }
}

TEST(StatisticsGrouping, ModuleUpdatesAreTheSameAsTheTotalShortcut) {
    Statistics statistics;
    statistics.total().add(VERTEX_BUFFERS_MEMORY, 10);
    statistics.add(VERTEX_BUFFERS_MEMORY, 20);
    statistics.total().subtract(TEXTURES_MEMORY, 5);
    EXPECT_EQ(statistics.getValue(VERTEX_BUFFERS_MEMORY), 30);
    EXPECT_EQ(statistics.getValue(N_VERTEX_BUFFERS), 2);
    EXPECT_EQ(statistics.getValue(N_TEXTURES_MEMORY), -1);
    EXPECT_EQ(statistics.getValue(TOTAL_MEMORY), 25);
    EXPECT_EQ(statistics.getValue(TOTAL_BUFFERS_MEMORY), 30);
}

TEST(StatisticsGrouping, VertexBufferMadeAndDestroyedInOneFrame) {
    Statistics statistics;
    statistics.add(TEXTURES_MEMORY, 1 << 20);
    const auto before = snapshot(statistics);

    statistics.add(VERTEX_BUFFER_N_CREATIONS_PER_FRAME, 1);
    statistics.add(VERTEX_BUFFERS_MEMORY, 1024);
    statistics.add(VERTEX_BUFFER_N_KILLS_PER_FRAME, 1);
    statistics.subtract(VERTEX_BUFFERS_MEMORY, 1024);

    EXPECT_EQ(statistics.getValue(VERTEX_BUFFER_N_CREATIONS_PER_FRAME), 1);
    EXPECT_EQ(statistics.getValue(VERTEX_BUFFER_N_KILLS_PER_FRAME), 1);
    for (int c : {N_VERTEX_BUFFERS, VERTEX_BUFFERS_MEMORY, TOTAL_BUFFERS_MEMORY, TOTAL_MEMORY, N_TEXTURES_MEMORY}) {
        EXPECT_EQ(statistics.getValue(c), before[c]) << "counter " << c;
    }
    statistics.resetFrameCounters();
    EXPECT_EQ(statistics.getValue(VERTEX_BUFFER_N_CREATIONS_PER_FRAME), 0);
    EXPECT_EQ(statistics.getValue(VERTEX_BUFFER_N_KILLS_PER_FRAME), 0);
    EXPECT_EQ(statistics.getValue(TEXTURES_MEMORY), 1 << 20);
}

TEST(StatisticsReset, ZeroesExactlyThePerFrameCounters) {
    Statistics statistics;
    seedAll(statistics);
    for (int c : {TEXTURES_MEMORY, COMMON_BUFFERS_MEMORY, CONST_BUFFERS_MEMORY, STRUCT_BUFFERS_MEMORY,
                  INDEX_BUFFERS_MEMORY, VERTEX_BUFFERS_MEMORY}) {
        statistics.add(c, 64 * c);
    }
    const auto before = snapshot(statistics);

    statistics.resetFrameCounters();
    const auto after = snapshot(statistics);
    for (int c = 0; c < kCounters; ++c) {
        const bool perFrame = c <= STRUCT_BUFFER_N_KILLS_PER_FRAME || c == RESOLVE_SUBRESOURCE;
        ASSERT_NE(before[c], 0) << "counter " << c;
        EXPECT_EQ(after[c], perFrame ? 0 : before[c]) << "counter " << c;
    }
}

TEST(StatisticsModules, OneModuleNamedTotalAnsweredForEveryName) {
    Statistics statistics;
    statistics.add(BATCH_COUNT, 3);
    const render::IStatistics& host = statistics;

    EXPECT_EQ(statistics.moduleCount(), 1u);
    EXPECT_EQ(host.getModuleNames(), (ko::vector<ko::basic_string<char>>{"TOTAL"}));
    const render::IModuleStatistics* total = host.getModule("TOTAL");
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->getValue(BATCH_COUNT), 3);
    for (const char* name : {"", "unknown", "total", "TOTAL ", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(host.getModule(name), total) << (name ? name : "(null)");
    }
}

TEST(StatisticsModules, NameIsCutTo128Characters) {
    Statistics::Module module;
    EXPECT_STREQ(module.getName(), "");
    const std::string longName(200, 'n');
    module.setName(longName.c_str());
    EXPECT_EQ(std::string(module.getName()), std::string(128, 'n'));
    module.setName(nullptr);
    EXPECT_STREQ(module.getName(), "");
}

TEST(StatisticsModules, CounterIdsOutsideTheTableAreLoggedAndIgnored) {
    ko::test::setLogCapture(true, false);
    ko::test::clearCapturedLogs();
    Statistics statistics;
    seedAll(statistics);
    const auto before = snapshot(statistics);
    for (int bad : {-1, kCounters, 1000, INT32_MIN}) {
        statistics.add(bad, 5);
        statistics.subtract(bad, 5);
        EXPECT_EQ(statistics.getValue(bad), 0);
        EXPECT_EQ(statistics.getModule("TOTAL")->getValue(bad), 0);
    }
    EXPECT_EQ(snapshot(statistics), before);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "out of range"), 8u);
    ko::test::setLogCapture(false);
}

}  // namespace
