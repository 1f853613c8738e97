// Library-internal hooks between the task and timer parts.
#pragma once

#include <functional>

namespace ko::detail {

// Stops the timer thread (library unload).
void shutdownTimers();

// Queues a firing of a main-thread timer: run by run_main_thread_tasks, skipped by waits.
void pushTimerFiring(std::function<void()> fn);

}  // namespace ko::detail
