#include "ko/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "ko/test_control.h"

namespace {

struct LogState {
    std::mutex mutex;
    std::atomic<bool> capture{false};  // read without the lock by the early out for filtered messages
    bool echo = true;
    std::vector<ko::test::LogEntry> entries;
};

LogState& state() {
    static LogState* s = new LogState;  // never destroyed: logging may run during static teardown
    return *s;
}

std::atomic<int> g_maxLevel{64};

}  // namespace

extern "C" void ko_vlogf(const char* channel, int level, const char* format, va_list args) {
    LogState& s = state();
    // Neither printed nor captured: skip the formatting and the lock.
    if (level > g_maxLevel.load(std::memory_order_relaxed) && !s.capture.load(std::memory_order_relaxed)) return;
    const char* ch = channel ? channel : "";
    ko::string text = format ? ko::string_vformat(format, args) : ko::string();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.capture) s.entries.push_back({ch, level, text});
    if (level <= g_maxLevel.load(std::memory_order_relaxed) && (s.echo || !s.capture)) {
        // The text is data, never a format.
        std::fprintf(stderr, "[%s:%d] %s\n", ch, level, text.c_str());
        std::fflush(stderr);
    }
}

extern "C" void ko_logf(const char* channel, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ko_vlogf(channel, level, format, args);
    va_end(args);
}

extern "C" void ko_set_max_log_level(int level) { g_maxLevel.store(level, std::memory_order_relaxed); }
extern "C" int ko_get_max_log_level(void) { return g_maxLevel.load(std::memory_order_relaxed); }

namespace ko::test {

void setLogCapture(bool on, bool echoToStderr) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.capture = on;
    s.echo = echoToStderr;
}

ko::vector<LogEntry> capturedLogs() {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.entries;
}

void clearCapturedLogs() {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.entries.clear();
}

std::size_t countCapturedLogs(int level, std::string_view contains) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::size_t n = 0;
    for (const LogEntry& e : s.entries)
        if ((level < 0 || e.level == level) && e.text.find(contains) != ko::string::npos) ++n;
    return n;
}

}  // namespace ko::test
