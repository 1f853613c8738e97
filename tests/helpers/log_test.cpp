#include "Common/Log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "ko/test_control.h"

namespace {

class HelpersLog : public ::testing::Test {
protected:
    void SetUp() override {
        ko::test::clearCapturedLogs();
        ko::test::setLogCapture(true, false);
    }
    void TearDown() override {
        ko::test::setLogCapture(false);
        ko::test::clearCapturedLogs();
    }
};

TEST_F(HelpersLog, MessageReachesTheCoreLoggerWithChannelLevelAndFormattedText) {
    logMessage(kLogChannel, kLogFailure, "failed to create vertex buffer. Reason: %s (%d)", "E_INVALIDARG", 7);
    logMessage(kLogChannel, kLogTrace, "%s", "100% of 'a%sb' kept as data");
    const auto logs = ko::test::capturedLogs();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].channel, "MORVANE");
    EXPECT_EQ(logs[0].level, 8);
    EXPECT_EQ(logs[0].text, "failed to create vertex buffer. Reason: E_INVALIDARG (7)");
    EXPECT_EQ(logs[1].level, 64);
    EXPECT_EQ(logs[1].text, "100% of 'a%sb' kept as data");
}

TEST_F(HelpersLog, LevelsHaveTheirNumbers) {
    EXPECT_EQ(kLogNotice, 2);
    EXPECT_EQ(kLogFailure, 8);
    EXPECT_EQ(kLogWarning, 16);
    EXPECT_EQ(kLogFallback, 32);
    EXPECT_EQ(kLogTrace, 64);
    logMessage(kLogChannel, kLogFallback, "render target '%s' not found", "gbuffer");
    EXPECT_EQ(ko::test::countCapturedLogs(32, "render target 'gbuffer' not found"), 1u);
}

// formatToBuffer writes into a window of a larger array whose other bytes are guards.
struct FormatCase {
    const char* name;
    std::size_t size;
    const char* text;  // formatted through "%s"
    int result;
    const char* kept;  // what the buffer holds afterwards (size 0: nothing checked)
};

constexpr FormatCase kFormatCases[] = {
    {"size 0 touches nothing", 0, "abc", -1, nullptr},
    {"size 0 with an empty text fits", 0, "", 0, nullptr},
    {"overflow keeps size-1 characters", 4, "abcdefgh", -1, "abc"},
    {"one character too many", 4, "abcde", -1, "abc"},
    {"exact fit returns size but is cut", 4, "abcd", 4, "abc"},
    {"exact fit of one byte", 1, "a", 1, ""},
    {"empty text in one byte", 1, "", 0, ""},
    {"one byte to spare", 5, "abcd", 4, "abcd"},
    {"ordinary fit", 16, "hello", 5, "hello"},
    {"full window", 16, "0123456789abcdef0123", -1, "0123456789abcde"},
};

class HelpersFormatToBuffer : public ::testing::TestWithParam<FormatCase> {};

TEST_P(HelpersFormatToBuffer, ResultTerminatorAndGuards) {
    const FormatCase& c = GetParam();
    constexpr std::size_t kGuard = 8;
    constexpr char kFill = '~';
    char storage[kGuard + 16 + kGuard];
    std::memset(storage, kFill, sizeof storage);
    char* buffer = storage + kGuard;

    EXPECT_EQ(formatToBuffer(buffer, c.size, "%s", c.text), c.result);

    for (std::size_t i = 0; i < kGuard; ++i) EXPECT_EQ(storage[i], kFill) << "guard before, byte " << i;
    for (std::size_t i = kGuard + c.size; i < sizeof storage; ++i) EXPECT_EQ(storage[i], kFill) << "byte " << i;
    if (c.size == 0) return;
    EXPECT_EQ(buffer[c.size - 1], 0);
    EXPECT_STREQ(buffer, c.kept);
}

INSTANTIATE_TEST_SUITE_P(Helpers, HelpersFormatToBuffer, ::testing::ValuesIn(kFormatCases),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(HelpersFormatToBufferRules, FormatsWithPrintfRules) {
    char buffer[32];
    EXPECT_EQ(formatToBuffer(buffer, sizeof buffer, "%s-%04d-%x-%.2f", "tdr", 7, 255, 1.5), 16);
    EXPECT_STREQ(buffer, "tdr-0007-ff-1.50");
}

TEST(HelpersFormatToBufferRules, NullArgumentsFailWithoutTouchingMemory) {
    const char* volatile noFormat = nullptr;
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(formatToBuffer(buffer, sizeof buffer, noFormat), -1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[7], 0);
    EXPECT_EQ(formatToBuffer(nullptr, 8, "%s", "abc"), -1);
    EXPECT_EQ(formatToBuffer(nullptr, 0, "%s", "abc"), -1);
}

}  // namespace
