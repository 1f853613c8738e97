// JSON text through the yajl 2 generator.
#pragma once

#include <cstdint>
#include <string_view>

#include <yajl/yajl_gen.h>

#include "ko/string.h"

namespace ko {

// Holds one yajl generator, its first member, which callers may drive directly with the yajl_gen_*
// calls (the generator validates UTF-8: yajl_gen_string refuses a string that is not). The
// destructor frees the generator and its output.
class JsonWriter {
public:
    // Pretty printing with `indent` per level when `beautify` is true.
    explicit JsonWriter(bool beautify = true, const char* indent = " ");
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    yajl_gen gen;

    // Each returns whether the generator accepted the token.
    bool mapOpen();
    bool mapClose();
    bool arrayOpen();
    bool arrayClose();
    // Text that is not UTF-8 is written with each malformed byte replaced by U+FFFD (logged at
    // level 16), so the document always parses.
    bool string(std::string_view s);
    bool key(std::string_view k) { return string(k); }
    bool integer(long long v);
    bool number(double v);
    bool boolean(bool v);
    bool null();

    // A copy of the text generated so far.
    ko::basic_string<char> getString() const;
    // Drops the generated text (the generator state is kept).
    void clear();
};

}  // namespace ko
