// UTF-8 to and from wchar_t text.
#pragma once

#include <string>
#include <string_view>

namespace ko {

// wchar_t holds UTF-32 where it is 32 bits wide and UTF-16 where it is 16. Malformed input
// (bad sequences, lone surrogates, code points above U+10FFFF) becomes U+FFFD; a null pointer
// gives an empty string.
std::basic_string<char> iconv_utf8_from_wchar(const wchar_t* text);
std::basic_string<char> iconv_utf8_from_wchar(std::wstring_view text);
std::basic_string<wchar_t> iconv_utf8_to_wchar(const char* text);
std::basic_string<wchar_t> iconv_utf8_to_wchar(std::string_view text);

}  // namespace ko
