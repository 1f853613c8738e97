// The core library's logger.
#pragma once

#include <cstdarg>

#include "ko/string.h"

// Levels in use: 2 notice, 8 failure, 16 warning, 32 fallback, 64 trace. A message is printed as
// "[channel:level] text" to standard error when its level is at most the maximum level
// (ko_set_max_log_level; default 64, everything).
extern "C" {
void ko_vlogf(const char* channel, int level, const char* format, va_list args);
void ko_logf(const char* channel, int level, const char* format, ...) KO_PRINTF_FORMAT(3, 4);
void ko_set_max_log_level(int level);
int ko_get_max_log_level(void);
}
