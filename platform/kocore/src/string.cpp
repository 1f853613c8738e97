/*
 * Lowercases, compares, splits and normalizes path strings, and builds text from printf formats.
 * Case handling is ASCII only, so bytes outside A-Z, UTF-8 sequences included, pass through
 * unchanged. The path functions work on the text alone and never ask the file system. The
 * formatting calls all end in string_vformat, which does the sizing and returns an empty string on
 * a null format or a formatting error.
 */
#include "ko/string.h"

#include <cstdio>
#include <cstring>

namespace ko {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
    // The length check also keeps b[i] in range in the loop below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

}  // namespace

basic_string<char> toLower(std::string_view s) {
    basic_string<char> out(s);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

basic_string<char> toLower(const char* s) { return s ? toLower(std::string_view(s)) : basic_string<char>(); }

// Splits the path into segments, resolves "." and "..", and joins the rest with single '/'
// characters. With forwardSlashes set, "a\b\..\c\" becomes "a/c/"; without it a backslash is an
// ordinary character. A null path gives an empty result.
basic_string<char>& normalizePath(const char* path, basic_string<char>& out, bool forwardSlashes) {
    std::string_view in = path ? std::string_view(path) : std::string_view();
    const bool rooted = !in.empty() && (in[0] == '/' || (forwardSlashes && in[0] == '\\'));
    const bool trailing = in.size() > 1 && (in.back() == '/' || (forwardSlashes && in.back() == '\\'));
    auto isSep = [&](char c) { return c == '/' || (forwardSlashes && c == '\\'); };

    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < in.size()) {
        while (i < in.size() && isSep(in[i])) ++i;
        std::size_t start = i;
        while (i < in.size() && !isSep(in[i])) ++i;
        // Only separators were left, so there is no further segment.
        if (i == start) break;
        std::string_view seg = in.substr(start, i - start);
        if (seg == ".") continue;
        // A ".." cancels the segment before it, but not an earlier "..", so "../../a" keeps both
        // and "a/../../b" becomes "../b".
        if (seg == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
            continue;
        }
        parts.push_back(seg);
    }

    basic_string<char> result;
    result.reserve(in.size());
    if (rooted) result.push_back('/');
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) result.push_back('/');
        result.append(parts[k]);
    }
    // When no segment is left, no trailing slash is added: "a/../" becomes empty, not "/", which
    // would turn a relative path into a rooted one.
    if (trailing && !parts.empty()) result.push_back('/');
    // The segments are views into the input, which may be the buffer of `out`, so `out` is
    // replaced only once the result is complete.
    out = std::move(result);
    return out;
}

basic_string<char> normalizePath(const char* path, bool forwardSlashes) {
    basic_string<char> out;
    normalizePath(path, out, forwardSlashes);
    return out;
}

basic_string<char> normalizePath(const basic_string<char>& path, bool forwardSlashes) {
    return normalizePath(path.c_str(), forwardSlashes);
}

basic_string<char>& normalizePath(const basic_string<char>& path, basic_string<char>& out, bool forwardSlashes) {
    // Copy first: `out` may be `path`.
    basic_string<char> copy = path;
    return normalizePath(copy.c_str(), out, forwardSlashes);
}

// Looks for a whole segment equal to ".." without resolving anything: "a/../b" is reported too,
// while "a..b" is not. Both slash kinds separate here, whatever the platform.
bool pathEscapes(std::string_view p) {
    std::size_t i = 0;
    while (i < p.size()) {
        while (i < p.size() && (p[i] == '/' || p[i] == '\\')) ++i;
        std::size_t start = i;
        while (i < p.size() && p[i] != '/' && p[i] != '\\') ++i;
        if (p.substr(start, i - start) == "..") return true;
    }
    return false;
}

// Keeps the final separator, so folder plus file name gives back the path: "a/b.txt" splits into
// "a/" and "b.txt".
basic_string<char> extractFolder(std::string_view path) {
    std::size_t pos = path.find_last_of("/\\");
    if (pos == std::string_view::npos) return {};
    return basic_string<char>(path.substr(0, pos + 1));
}

basic_string<char> extractFileName(std::string_view path) {
    std::size_t pos = path.find_last_of("/\\");
    if (pos == std::string_view::npos) return basic_string<char>(path);
    return basic_string<char>(path.substr(pos + 1));
}

bool hasSuffix(std::string_view s, std::string_view suffix, bool ignoreCase) {
    // Without this check the subtraction below would wrap around. An empty suffix matches.
    if (suffix.size() > s.size()) return false;
    std::string_view tail = s.substr(s.size() - suffix.size());
    return ignoreCase ? equalNoCase(tail, suffix) : tail == suffix;
}

bool hasPrefix(std::string_view s, std::string_view prefix, bool ignoreCase) {
    if (prefix.size() > s.size()) return false;
    std::string_view head = s.substr(0, prefix.size());
    return ignoreCase ? equalNoCase(head, prefix) : head == prefix;
}

basic_string<char> printSize(std::uint64_t bytes) {
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    if (bytes < 1024) return string_format("%llu B", static_cast<unsigned long long>(bytes));
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // 1536 gives "1.50 KB"; 1048576 starts as 1024.0 and moves up once to "1.00 MB". The bound on
    // unit keeps the index inside the table.
    while (value >= 1024.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    return string_format("%.2f %s", value, units[unit]);
}

basic_string<char> string_vformat(const char* format, va_list args) {
    if (!format) return {};
    char stackBuf[512];
    va_list copy;
    // vsnprintf uses up the list it is given, so each pass gets its own copy and the caller's args
    // stay unread.
    va_copy(copy, args);
    int n = std::vsnprintf(stackBuf, sizeof stackBuf, format, copy);
    va_end(copy);
    if (n < 0) return {};
    // n leaves out the terminator: 511 characters still fit the buffer, 512 need the second pass.
    if (static_cast<std::size_t>(n) < sizeof stackBuf) return basic_string<char>(stackBuf, static_cast<std::size_t>(n));
    basic_string<char> out(static_cast<std::size_t>(n), '\0');
    va_copy(copy, args);
    std::vsnprintf(out.data(), out.size() + 1, format, copy);
    va_end(copy);
    return out;
}

basic_string<char> string_format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    basic_string<char> out = string_vformat(format, args);
    va_end(args);
    return out;
}

basic_string<char>& appendf(basic_string<char>& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The text is complete before `out` changes, so an argument may point into `out` itself.
    out += string_vformat(format, args);
    va_end(args);
    return out;
}

}  // namespace ko
