// Shared helpers of the frame-loop tests: log capture and a scratch write directory.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ko/app.h"
#include "ko/test_control.h"
#include "ko/vfs.h"

namespace frameloop_test {

// Captures the core library's log for the scope (kept off standard error).
class LogCapture {
public:
    LogCapture() {
        ko::test::setLogCapture(true, false);
        ko::test::clearCapturedLogs();
    }
    ~LogCapture() { ko::test::setLogCapture(false); }
    std::size_t count(int level, std::string_view contains) const { return ko::test::countCapturedLogs(level, contains); }
    // Texts of the captured messages of `level`, in order.
    std::vector<std::string> texts(int level) const {
        std::vector<std::string> out;
        for (const auto& entry : ko::test::capturedLogs()) {
            if (entry.level == level && entry.channel == "MORVANE") out.push_back(entry.text);
        }
        return out;
    }
};

// A fresh directory made the core library's write directory for the scope.
class ScratchWriteDir {
public:
    ScratchWriteDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        path_ = std::filesystem::temp_directory_path() / ("frameloop_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        EXPECT_TRUE(kovfs::set_write_dir(path_.c_str()));
    }
    ~ScratchWriteDir() {
        ko::test::resetVfs();
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::vector<std::string> readLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::vector<std::filesystem::path> filesIn(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::is_directory(dir)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
    return files;
}

}  // namespace frameloop_test
