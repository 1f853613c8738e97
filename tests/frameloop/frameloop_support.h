// Shared helpers of the frame-loop tests: log capture and scratch write directories.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "../helpers/scratch_files.h"
#include "ko/app.h"
#include "ko/test_control.h"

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

using test_files::DeathTestWriteDir;
using test_files::filesIn;
using test_files::readLines;
using test_files::ScratchWriteDir;

}  // namespace frameloop_test
