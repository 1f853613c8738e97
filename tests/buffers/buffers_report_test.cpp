// The buffers section of the resource report: the JSON text of the buffer manager.

#include <gtest/gtest.h>

#include <string>

#include "buffers_fixture.h"
#include "ko/string.h"

namespace buffers_test {
namespace {

// One module's record as writeBufferCounters prints it, one level below the top-level object's
// keys ("  " before the module name).
std::string record(const char* module, int sharedCount, std::uint64_t sharedBytes) {
    const std::string zero = ko::printSize(0);
    std::string text = std::string("  \"") + module + "\": {\n";
    for (const char* kind : {"index_buf", "vertex_buf", "struct_buf", "const_buf", "buf"}) {
        text += std::string("   \"") + kind + "_num\": 0,\n";
        text += std::string("   \"") + kind + "_size\": \"" + zero + "\",\n";
    }
    text += "   \"dummy_const_buf_num\": " + std::to_string(sharedCount) + ",\n";
    text += "   \"dummy_const_buf_size\": \"" + ko::printSize(sharedBytes) + "\",\n";
    text += "   \"sum_size\": \"" + ko::printSize(sharedBytes) + "\"\n";
    text += "  }";
    return text;
}

class BuffersReportTest : public BuffersTest {
protected:
    std::string videoMemory() const { return ko::printSize(static_cast<std::uint64_t>(stat(render::TOTAL_MEMORY))); }
};

// yajl's pretty printer writes an empty object as "{", an empty line and "}", and ends the text
// with a newline.
TEST_F(BuffersReportTest, EmptyPoolAndNoBuffers) {
    ASSERT_TRUE(manager->dummyConstantBuffers.empty());
    ASSERT_EQ(stat(render::TOTAL_BUFFERS_MEMORY), 0);
    EXPECT_EQ(manager->getResourcesList(),
              "{\n"
              " \"Runtime\": {\n"
              "\n"
              " },\n"
              " \"video memory(all textures+buffers)\": \"" + videoMemory() + "\"\n"
              "}\n");
}

TEST_F(BuffersReportTest, SharedConstantBuffersAgainstTheStatistics) {
    ASSERT_NE(manager->getDummyConstantBuffer(64), nullptr);
    ASSERT_NE(manager->getDummyConstantBuffer(256), nullptr);
    // The statistics count no shared constant buffer, so "TOTAL" differs from the runtime view.
    EXPECT_EQ(manager->getResourcesList(),
              "{\n"
              " \"Runtime\": {\n" +
                  record("RENDERER", 2, 320) + ",\n" + record("TOTAL", 2, 320) +
                  "\n"
                  " },\n"
                  " \"Statistics(does not match with Runtime)\": {\n" +
                  record("TOTAL", 0, 0) +
                  "\n"
                  " },\n"
                  " \"video memory(all textures+buffers)\": \"" +
                  videoMemory() +
                  "\"\n"
                  "}\n");
}

TEST_F(BuffersReportTest, FailedPoolEntryCountsWithItsSize) {
    d3d11::test::failCall(d3d11::test::CallKind::CreateBuffer, 1, E_OUTOFMEMORY);
    EXPECT_EQ(manager->getDummyConstantBuffer(48), nullptr);
    const std::string report = manager->getResourcesList();
    EXPECT_NE(report.find(record("RENDERER", 1, 48)), std::string::npos) << report;
}

TEST_F(BuffersReportTest, LiveBuffersAndTheMismatchLine) {
    const Bytes data = pattern(1024);
    RenderAPI::ConstantBufferPtr constant = manager->createConstantBuffer(256, 0, "game", data.data());
    ASSERT_TRUE(constant);
    std::string report = manager->getResourcesList();
    EXPECT_NE(report.find("   \"const_buf_num\": 1,\n   \"const_buf_size\": \"256 B\",\n"), std::string::npos) << report;
    EXPECT_NE(report.find("   \"sum_size\": \"256 B\"\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("is different from runtime"), std::string::npos) << report;

    // Totals that no longer add up: the buffer counters' own sum is given too.
    renderer->statistics.total().add(render::TOTAL_MEMORY, 1 << 20);
    report = manager->getResourcesList();
    const std::uint64_t counted = static_cast<std::uint64_t>(stat(render::TEXTURES_MEMORY)) + 256;
    EXPECT_NE(report.find(",\n \"statistic video memory(all textures+buffers) is different from runtime\": \"" +
                          ko::printSize(counted) + "\"\n}"),
              std::string::npos)
        << report;
    renderer->statistics.total().subtract(render::TOTAL_MEMORY, 1 << 20);
}

}  // namespace
}  // namespace buffers_test
