#include "Frame/Statistics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace render;
using RenderAux::Statistics;

// Texture loads on pool threads add texture memory while the rendering thread counts buffers
// and draws: no update may be lost.
TEST(StatisticsThreaded, ConcurrentUpdatesGiveExactTotals) {
    constexpr int kThreads = 6;
    constexpr int kIterations = 20000;
    Statistics statistics;

    std::vector<std::thread> loaders;
    for (int t = 0; t < kThreads; ++t) {
        loaders.emplace_back([&statistics] {
            for (int i = 0; i < kIterations; ++i) {
                statistics.add(TEXTURES_MEMORY, 300);
                if (i % 2) statistics.subtract(TEXTURES_MEMORY, 100);
            }
        });
    }
    for (int i = 0; i < kIterations; ++i) {
        statistics.add(INDEX_BUFFERS_MEMORY, 4);
        statistics.add(BATCH_COUNT, 1);
        (void)statistics.getModule("TOTAL")->getValue(TOTAL_MEMORY);
    }
    for (std::thread& loader : loaders) loader.join();

    const std::int64_t textureAdds = std::int64_t(kThreads) * kIterations;
    const std::int64_t textureSubtracts = std::int64_t(kThreads) * (kIterations / 2);
    const std::int64_t textureBytes = textureAdds * 300 - textureSubtracts * 100;
    EXPECT_EQ(statistics.getValue(TEXTURES_MEMORY), textureBytes);
    EXPECT_EQ(statistics.getValue(N_TEXTURES_MEMORY), textureAdds - textureSubtracts);
    EXPECT_EQ(statistics.getValue(INDEX_BUFFERS_MEMORY), 4 * kIterations);
    EXPECT_EQ(statistics.getValue(N_INDEX_BUFFERS), kIterations);
    EXPECT_EQ(statistics.getValue(TOTAL_BUFFERS_MEMORY), 4 * kIterations);
    EXPECT_EQ(statistics.getValue(TOTAL_MEMORY), textureBytes + 4 * kIterations);
    EXPECT_EQ(statistics.getValue(BATCH_COUNT), kIterations);
}

// The frame reset on the rendering thread touches none of the counters the loaders change.
TEST(StatisticsThreaded, FrameResetsDuringTextureLoadsKeepTextureTotals) {
    constexpr int kIterations = 50000;
    Statistics statistics;
    std::thread loader([&statistics] {
        for (int i = 0; i < kIterations; ++i) statistics.add(TEXTURES_MEMORY, 2);
    });
    for (int frame = 0; frame < 2000; ++frame) {
        statistics.add(BATCH_COUNT, 5);
        statistics.resetFrameCounters();
        EXPECT_EQ(statistics.getValue(BATCH_COUNT), 0);
    }
    loader.join();
    EXPECT_EQ(statistics.getValue(TEXTURES_MEMORY), 2 * kIterations);
    EXPECT_EQ(statistics.getValue(N_TEXTURES_MEMORY), kIterations);
    EXPECT_EQ(statistics.getValue(TOTAL_MEMORY), 2 * kIterations);
}

// The rendering thread's draw and dispatch counts (written back without a locked add) stay exact
// while texture loads change other counters, and a reader on another thread sees them only grow.
TEST(StatisticsThreaded, DrawCountsStayExactAndWholeWhileOthersUpdateAndRead) {
    constexpr int kDraws = 50000;
    constexpr std::int64_t kPolygons = 12;
    Statistics statistics;
    std::atomic<bool> drawing{true};
    std::thread loader([&] {
        while (drawing.load()) statistics.add(TEXTURES_MEMORY, 8);
    });
    int backwards = 0;
    std::thread reader([&] {
        std::int64_t last = 0;
        while (drawing.load()) {
            const std::int64_t polygons = statistics.getModule("TOTAL")->getValue(POLYGON_COUNT);
            if (polygons < last) ++backwards;
            last = polygons;
        }
    });
    for (int i = 0; i < kDraws; ++i) {
        statistics.countDraw(kPolygons);
        if (i % 2) statistics.countDispatch();
    }
    drawing.store(false);
    loader.join();
    reader.join();
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(statistics.getValue(POLYGON_COUNT), kPolygons * kDraws);
    EXPECT_EQ(statistics.getValue(SHADER_SWITCH_COUNT), kDraws);
    EXPECT_EQ(statistics.getValue(BATCH_COUNT), kDraws + kDraws / 2);
    EXPECT_EQ(statistics.getValue(N_TEXTURES_MEMORY) * 8, statistics.getValue(TEXTURES_MEMORY));
    EXPECT_EQ(statistics.getValue(TOTAL_MEMORY), statistics.getValue(TEXTURES_MEMORY));
}

}  // namespace
