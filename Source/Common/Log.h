// The renderer's one log call, a bounded printf and the text of HRESULTs.
#pragma once

#include <cstddef>

#include <windows.h>

#include "ko/string.h"

// Every message of the renderer goes to this channel.
inline constexpr const char kLogChannel[] = "MORVANE";

// Message levels.
enum LogLevel : int {
    kLogNotice = 2,     // a notice meant for the user
    kLogFailure = 8,    // a failed Direct3D/DXGI/compiler call, a bad file, an invalid argument or misuse
    kLogWarning = 16,   // a recoverable data warning
    kLogFallback = 32,  // a lookup that fell back to a default
    kLogTrace = 64,     // creation and destruction, start-up and shutdown progress
};

// Hands the format and the arguments unchanged to the core library's logger. The format is
// always a literal: pass names, paths and other data through "%s", never as the format.
void logMessage(const char* channel, int level, const char* format, ...) KO_PRINTF_FORMAT(3, 4);

// printf into at most `size` bytes. Returns the number of characters when the whole text fits in
// `size` characters, else -1 (also when formatting fails or an argument is null). Whenever size
// is not 0 the last byte, buffer[size - 1], is set to 0, so the text is cut to size - 1
// characters and always terminated; size 0 touches no byte.
// A text of exactly `size` characters returns `size` although its last character was cut: never
// use the result as the length of what the buffer holds (use strlen).
int formatToBuffer(char* buffer, std::size_t size, const char* format, ...) KO_PRINTF_FORMAT(3, 4);

// The symbolic name of an HRESULT ("E_INVALIDARG"; the error table's own text for a code it does
// not know) in UTF-8. The text lives in a buffer of the calling thread that the thread's next
// call overwrites: use it before calling again.
const char* getHResultName(HRESULT hr);

// The description of an HRESULT in UTF-8, as a string of its own (any thread).
ko::basic_string<char> getHResultDescription(HRESULT hr);
