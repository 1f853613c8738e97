/*
 * Checks the string helpers against literal results: path normalizing and splitting, suffixes,
 * lower case, formatting and conversion between UTF-8 and wide text. The tests share no state, so
 * their order does not matter. Normalizing and escape detection work as a pair: the first cancels
 * what it can and keeps a ".." that climbs too far, and the second looks for it.
 */
#include "ko/string.h"

#include <gtest/gtest.h>

namespace {

struct NormalizeCase {
    const char* in;
    const char* out;
};

TEST(KocoreString, NormalizePathTable) {
    const NormalizeCase cases[] = {
        {"/textures/a.dds", "/textures/a.dds"},  // a leading '/' stays, none is added twice
        {"textures/a.dds", "textures/a.dds"},     // and none is added
        {"a\\b\\c.fx", "a/b/c.fx"},
        {"a//b///c", "a/b/c"},
        {"./a/./b", "a/b"},
        {"a/b/../c", "a/c"},
        {"a/../../x", "../x"},  // climbing above the start is kept, so callers can refuse it
        {"/../x", "/../x"},
        {"vazov/shaders/inter/", "vazov/shaders/inter/"},
        {"", ""},
        {"/", "/"},
    };
    for (const auto& c : cases) {
        // The preset text shows that the result replaces the old content; the row with an empty
        // path would expose appending.
        ko::string out = "garbage";
        ko::normalizePath(c.in, out, true);
        EXPECT_EQ(out, c.out) << c.in;
        EXPECT_EQ(ko::normalizePath(c.in, true), c.out) << c.in;
    }
    EXPECT_EQ(ko::normalizePath(static_cast<const char*>(nullptr), true), "");
    // In place: the output may be the input.
    ko::string same = "a/./b//c";
    // Clearing the output before reading the input would lose the path here.
    ko::normalizePath(same, same, true);
    EXPECT_EQ(same, "a/b/c");
}

TEST(KocoreString, PathEscapes) {
    EXPECT_TRUE(ko::pathEscapes(".."));
    EXPECT_TRUE(ko::pathEscapes("../x"));
    // The first ".." cancels textures and the second has nothing left to cancel, leaving
    // "/../cfg.lua", which escapes despite its leading slash.
    EXPECT_TRUE(ko::pathEscapes(ko::normalizePath("/textures/../../cfg.lua", true)));
    EXPECT_FALSE(ko::pathEscapes(ko::normalizePath("/textures/a/../b.dds", true)));
    // Two dots count only as a whole path component, not inside a name.
    EXPECT_FALSE(ko::pathEscapes("a..b/c"));
}

TEST(KocoreString, FolderAndFileNames) {
    EXPECT_EQ(ko::extractFolder("vazov/shaders/a.fx"), "vazov/shaders/");
    EXPECT_EQ(ko::extractFolder("a.fx"), "");
    // A backslash also separates, and it is returned as it was, not turned into '/'.
    EXPECT_EQ(ko::extractFolder("dir\\a.fx"), "dir\\");
    EXPECT_EQ(ko::extractFileName("vazov/shaders/a.fx"), "a.fx");
    EXPECT_EQ(ko::extractFileName("a.fx"), "a.fx");
    EXPECT_EQ(ko::extractFileName("dir/"), "");
    // The "inter/" rule: the folder above is the folder of the folder without its last 2 chars.
    ko::string folder = ko::extractFolder("vazov/shaders/inter/x.fx");
    ASSERT_TRUE(ko::hasSuffix(folder, "inter/", true));
    // The assertion above guarantees at least two characters, so the subtraction cannot wrap.
    // "vazov/shaders/inter/" becomes "vazov/shaders/inte", whose folder is "vazov/shaders/".
    EXPECT_EQ(ko::extractFolder(folder.substr(0, folder.size() - 2)), "vazov/shaders/");
}

TEST(KocoreString, SuffixAndLowerCase) {
    EXPECT_TRUE(ko::hasSuffix("abc.FXO", ".fxo", true));
    EXPECT_FALSE(ko::hasSuffix("abc.FXO", ".fxo", false));
    // Text shorter than the suffix must give false, without computing a start position below zero.
    EXPECT_FALSE(ko::hasSuffix("o", ".fxo", true));
    EXPECT_TRUE(ko::hasSuffix("x", "", false));
    EXPECT_EQ(ko::toLower("/Textures/A.DDS"), "/textures/a.dds");
    EXPECT_EQ(ko::toLower("\xC3\x84X"), "\xC3\x84x");  // UTF-8 bytes untouched
}

TEST(KocoreString, PrintSizeAndFormat) {
    EXPECT_EQ(ko::printSize(0), "0 B");
    EXPECT_EQ(ko::printSize(1023), "1023 B");
    EXPECT_EQ(ko::printSize(16384), "16.00 KB");
    EXPECT_EQ(ko::printSize(1536ull * 1024), "1.50 MB");
    // The ull suffix matters: 3 << 30 does not fit a 32-bit int.
    EXPECT_EQ(ko::printSize(3ull << 30), "3.00 GB");
    ko::string longText(2000, 'x');
    EXPECT_EQ(ko::string_format("%s|%d", longText.c_str(), 7), longText + "|7");
    ko::string s = "a";
    // appendf returns the string it extended, so calls nest: the inner one adds "1", then the
    // outer one adds "-b".
    ko::appendf(ko::appendf(s, "%d", 1), "-%s", "b");
    EXPECT_EQ(s, "a1-b");
}

TEST(KocoreString, Utf8WideRoundTrip) {
    const char* text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A, e-acute, euro, an emoji
    std::wstring w = ko::iconv_utf8_to_wchar(text);
    // With a 4-byte wchar_t each code point is one element. With 2 bytes the emoji would need a
    // surrogate pair and the size would be 5, so only the round trip is checked there.
    if constexpr (sizeof(wchar_t) == 4) {
        ASSERT_EQ(w.size(), 4u);
        EXPECT_EQ(static_cast<char32_t>(w[3]), U'\U0001F600');
    }
    EXPECT_EQ(ko::iconv_utf8_from_wchar(w.c_str()), text);
    EXPECT_EQ(ko::iconv_utf8_from_wchar(static_cast<const wchar_t*>(nullptr)), "");
    EXPECT_EQ(ko::iconv_utf8_to_wchar(static_cast<const char*>(nullptr)), L"");
}

TEST(KocoreString, MalformedUtf8BecomesReplacement) {
    struct Case {
        const char* in;
        // Expected wide length. A broken sequence counts once, not once per byte: the three
        // surrogate bytes give 1, and 'a' plus a cut-off sequence gives 2.
        std::size_t chars;
    } cases[] = {
        {"\xFF", 1},            // never valid
        {"\xC3", 1},            // truncated
        {"\xC0\xAF", 1},        // overlong '/'
        {"\xED\xA0\x80", 1},    // surrogate
        {"a\xE2\x82", 2},       // truncated at the end
    };
    for (const auto& c : cases) {
        std::wstring w = ko::iconv_utf8_to_wchar(c.in);
        // Stops on a wrong length, so back() is not called on an empty string. In each row the
        // broken part comes last.
        ASSERT_EQ(w.size(), c.chars) << c.in;
        EXPECT_EQ(static_cast<unsigned>(w.back()), 0xFFFDu);
    }
}

}  // namespace
