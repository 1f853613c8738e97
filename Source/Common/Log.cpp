#include "Common/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include <dxerr.h>

#include "ko/log.h"
#include "ko/utf.h"

namespace {

constexpr std::size_t kHResultNameSize = 2048;
constexpr DWORD kHResultDescriptionSize = 1024;

// One buffer per thread: a name taken on a worker task never overwrites the rendering thread's.
thread_local char hresultNameBuffer[kHResultNameSize];

int vformatToBuffer(char* buffer, std::size_t size, const char* format, va_list args) {
    if (size == 0) return format && std::vsnprintf(nullptr, 0, format, args) == 0 ? 0 : -1;
    if (!buffer) return -1;
    int result = -1;
    if (format) {
        const int n = std::vsnprintf(buffer, size, format, args);
        if (n >= 0 && static_cast<std::size_t>(n) <= size) result = n;
    } else {
        buffer[0] = 0;
    }
    buffer[size - 1] = 0;
    return result;
}

}  // namespace

void logMessage(const char* channel, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ko_vlogf(channel, level, format, args);
    va_end(args);
}

int formatToBuffer(char* buffer, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = vformatToBuffer(buffer, size, format, args);
    va_end(args);
    return result;
}

const char* getHResultName(HRESULT hr) {
    const ko::basic_string<char> name = ko::iconv_utf8_from_wchar(DXGetErrorStringW(hr));
    formatToBuffer(hresultNameBuffer, kHResultNameSize, "%s", name.c_str());
    return hresultNameBuffer;
}

ko::basic_string<char> getHResultDescription(HRESULT hr) {
    WCHAR text[kHResultDescriptionSize] = {};
    DXGetErrorDescriptionW(hr, text, kHResultDescriptionSize);
    text[kHResultDescriptionSize - 1] = 0;
    return ko::iconv_utf8_from_wchar(text);
}
