// Control of the core library for tests and the demo host. Product code never includes this.
#pragma once

#include <cstddef>
#include <string_view>

#include "ko/string.h"

namespace ko::test {

// ---- Log capture ----------------------------------------------------------------------------
struct LogEntry {
    ko::string channel;
    int level = 0;
    ko::string text;  // the formatted message
};

// While capture is on every message is stored (whatever its level); `echoToStderr` false keeps
// captured messages off standard error.
void setLogCapture(bool on, bool echoToStderr = true);
ko::vector<LogEntry> capturedLogs();
void clearCapturedLogs();
// Captured messages of `level` (-1: any) whose text contains `contains`.
std::size_t countCapturedLogs(int level, std::string_view contains = {});

}  // namespace ko::test
