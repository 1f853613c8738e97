// Control of the core library for tests and the demo host. Product code never includes this.
#pragma once

#include <cstddef>
#include <string_view>

#include "ko/string.h"
#include "ko/timer.h"

struct lua_State;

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

// ---- Virtual file system --------------------------------------------------------------------
// Sets the base directory (mounted at "/" and searched last, the root of relative real paths, a
// writable place); false when it is not a directory or is "/". Null or "" removes it: nothing is
// then mounted at "/". There is none until one is set. Mounts are kept; the write directory
// follows when it was the base directory.
bool setVfsBaseDir(const char* realDir);
ko::string vfsBaseDir();
// Removes every mount and resets the write directory to the base directory (the current
// directory when none is set) and the list of writable places to those two.
void resetVfs();
// The next `count` calls of kovfs::MemBuffer::create fail as an exhausted allocation does (with
// its message and an empty handle); 0 ends the failures still pending.
void failMemBufferCreates(std::size_t count);

// ---- Tasks ----------------------------------------------------------------------------------
// Deterministic mode: pooled tasks are not given to the workers but queue until runPooledTasks
// runs them on the calling thread; wait_for_barrier runs the queued tasks that hold the barrier
// it waits on, and ko::this_thread::yield runs the next queued task (so busy-waits end). Switching
// it off hands the queued tasks to the workers.
void setDeterministicTasks(bool on);
bool deterministicTasks();
// Holds a worker woken for a task before it starts the task, as a worker the system is slow to
// run would be: the task stays handed to it, unstarted, until the hold ends.
void holdWokenWorkers(bool on);
// Workers asleep (or on their way to sleep) with no task handed to them.
std::size_t sleepingWorkers();
// Runs queued pooled tasks on the calling thread in queue order (at most `maxTasks`, 0 for all,
// tasks they push included); returns how many ran. Only in deterministic mode.
std::size_t runPooledTasks(std::size_t maxTasks = 0);
std::size_t pendingPooledTasks();
std::size_t pendingMainThreadTasks();
// ko::run_main_thread_tasks for the test's main thread.
std::size_t pumpMainThread(std::size_t maxTasks = 0);
// Waits until the workers have no task queued or running (not in deterministic mode).
void drainPool();

// ---- Timers ---------------------------------------------------------------------------------
// Manual clock: timers fire only when advanceTimers moves the clock (switching on starts the
// manual clock at 0 and reschedules every timer from there).
void setManualTimers(bool on);
// Moves the manual clock and dispatches every timer that came due, each to its destination
// (TIMER_THREAD timers run on the calling thread); returns the number dispatched.
std::size_t advanceTimers(double seconds);
// Runs the timer's callback now on the calling thread, as one firing; false for an unknown or
// removed timer.
bool fireTimer(ko::timer_id* id);
std::size_t activeTimers();

// ---- Lua --------------------------------------------------------------------------------------
// Replaces the global configuration by a fresh state running `text` (null: empty); false with a
// message when the text does not run.
bool resetGlobalConfig(const char* text);
// Bounds of KO_lua_pcall on data states (defaults: 50,000,000 instructions, 256 MB).
void setLuaLimits(long long maxInstructions, std::size_t maxBytes);
// Wall-clock bound of KO_lua_pcall on data states (default 10 s; a non-positive value restores it).
void setLuaTimeLimit(double seconds);

}  // namespace ko::test
