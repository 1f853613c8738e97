/*
 * Converts between UTF-8 and wide strings, one code point at a time. Each direction decodes a code
 * point and hands it to an append helper, which encodes it for the target. Malformed input doesn't
 * stop a conversion: it becomes U+FFFD and decoding goes on. The size of wchar_t, tested at
 * compile time, decides whether surrogate pairs are read and written.
 */
#include "ko/utf.h"

#include <cstdint>
#include <cwchar>

namespace ko {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t cp) {
    // Surrogates and values past 0x10FFFF have no valid encoding, so callers can pass decoded
    // values unchecked.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // 0x20AC, for instance, becomes E2 82 AC: the top 4 bits, then two groups of 6.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void appendWide(std::wstring& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if constexpr (sizeof(wchar_t) >= 4) {
        out.push_back(static_cast<wchar_t>(cp));
    } else {
        if (cp >= 0x10000) {
            // 0x1F600 leaves 0xF600 here, which splits into D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
    }
}

}  // namespace

std::string iconv_utf8_from_wchar(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Going through the unsigned type prevents sign extension where wchar_t is a signed type
        // narrower than char32_t.
        char32_t c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
        if constexpr (sizeof(wchar_t) < 4) {
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                char32_t lo = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i + 1]));
                // A high surrogate without its partner stays as it is and becomes U+FFFD in
                // appendUtf8; the unit after it is then read on its own.
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                    ++i;
                }
            }
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string iconv_utf8_from_wchar(const wchar_t* text) {
    return text ? iconv_utf8_from_wchar(std::wstring_view(text)) : std::string();
}

std::wstring iconv_utf8_to_wchar(std::string_view text) {
    std::wstring out;
    // Enough for the whole result, since no sequence yields more wide units than it has bytes.
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        int len = 0;
        char32_t cp = 0;
        // The smallest value that needs this sequence length; C0 80 decodes to 0, below 0x80, and
        // is rejected as overlong.
        char32_t minimum = 0;
        if (b < 0x80) {
            cp = b; len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F; len = 2; minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F; len = 3; minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07; len = 4; minimum = 0x10000;
        } else {
            // A stray continuation byte or a byte from F8 up can't start a sequence, so it alone
            // is replaced.
            appendWide(out, kReplacement);
            ++i;
            continue;
        }
        int k = 1;
        for (; k < len; ++k) {
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80) break;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // For E2 82 41, k stops at 2: one U+FFFD stands for the first two bytes and 41 is then
        // decoded as 'A'.
        if (k < len) {  // truncated sequence: replace what was read, resume at the bad byte
            appendWide(out, kReplacement);
            i += static_cast<std::size_t>(k);
            continue;
        }
        if (cp < minimum) cp = kReplacement;  // overlong form
        // Encoded surrogates such as ED A0 80 pass the length check and are replaced in
        // appendWide, as one character for all three bytes.
        appendWide(out, cp);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

std::wstring iconv_utf8_to_wchar(const char* text) {
    return text ? iconv_utf8_to_wchar(std::string_view(text)) : std::wstring();
}

}  // namespace ko
