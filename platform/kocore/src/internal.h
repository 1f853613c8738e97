// Library-internal hooks between the task and timer parts.
#pragma once

namespace ko::detail {

// Stops the timer thread (library unload).
void shutdownTimers();

}  // namespace ko::detail
