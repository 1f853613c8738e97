// Places kept for pieces of the renderer that are not built yet. Each one says in the log what
// is missing, so that an empty answer is never taken for the real one. A piece that lands
// replaces its stub calls.
#pragma once

#include <atomic>

#include "Common/Log.h"

// A host call that can only give an empty result because its piece is missing: level 8 on
// every call, "<where>: not built yet (<what>)".
inline void logNotBuilt(const char* where, const char* what) {
    logMessage(kLogChannel, kLogFailure, "%s: not built yet (%s)", where, what);
}

// A step of start-up or shutdown that is skipped because its piece is missing: level 16 each
// time the step runs.
inline void logStepNotBuilt(const char* where, const char* what) {
    logMessage(kLogChannel, kLogWarning, "%s: not built yet (%s)", where, what);
}

// A step of every frame that is skipped: level 16, the first time this place runs in the process
// only, so that frames do not flood the log.
#define DX11R_FRAME_STEP_NOT_BUILT(where, what)                        \
    do {                                                               \
        static std::atomic<bool> reportedOnce_{false};                 \
        if (!reportedOnce_.exchange(true)) logStepNotBuilt(where, what); \
    } while (0)
