// Strings, vectors and the string and path helpers of the core library.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#if defined(__GNUC__)
#define KO_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define KO_PRINTF_FORMAT(fmt, first)
#endif

namespace ko {

// The library's string and vector are the standard ones, so they pass freely to standard code.
template <class C, class Traits = std::char_traits<C>, class Alloc = std::allocator<C>>
using basic_string = std::basic_string<C, Traits, Alloc>;
using string = basic_string<char>;
using wstring = basic_string<wchar_t>;

template <class T, class Alloc = std::allocator<T>>
using vector = std::vector<T, Alloc>;

// ASCII lower case; other bytes (UTF-8 sequences included) are kept.
basic_string<char> toLower(std::string_view s);
basic_string<char> toLower(const char* s);

// Normalises a path: '\\' becomes '/' when `forwardSlashes` is true, runs of '/' become one,
// "." segments go and "name/.." pairs cancel. A leading '/' is kept and none is ever added; a
// ".." that cannot cancel (the path climbs above its start) is kept, so callers can refuse it.
// A trailing '/' is kept. Returns `out`.
basic_string<char>& normalizePath(const char* path, basic_string<char>& out, bool forwardSlashes = true);
basic_string<char> normalizePath(const char* path, bool forwardSlashes = true);
basic_string<char> normalizePath(const basic_string<char>& path, bool forwardSlashes = true);
basic_string<char>& normalizePath(const basic_string<char>& path, basic_string<char>& out, bool forwardSlashes = true);

// True when the normalised path climbs above its start ("..", "../x", "a/../../x").
bool pathEscapes(std::string_view normalizedPath);

// The folder part up to and including the last '/' or '\\' ("a/b/c.fx" -> "a/b/"); "" without one.
basic_string<char> extractFolder(std::string_view path);
// The part after the last '/' or '\\' ("a/b/c.fx" -> "c.fx").
basic_string<char> extractFileName(std::string_view path);

// True when `s` ends with `suffix`; `ignoreCase` compares ASCII letters without case.
bool hasSuffix(std::string_view s, std::string_view suffix, bool ignoreCase = false);
bool hasPrefix(std::string_view s, std::string_view prefix, bool ignoreCase = false);

// Human-readable byte size: "512 B", "16.00 KB", "1.50 MB", "2.00 GB" (1 KB = 1024 bytes).
basic_string<char> printSize(std::uint64_t bytes);

// printf into a new string (any length).
basic_string<char> string_format(const char* format, ...) KO_PRINTF_FORMAT(1, 2);
basic_string<char> string_vformat(const char* format, va_list args);
// printf appended to `out`; returns `out`.
basic_string<char>& appendf(basic_string<char>& out, const char* format, ...) KO_PRINTF_FORMAT(2, 3);

}  // namespace ko

#include "ko/utf.h"
