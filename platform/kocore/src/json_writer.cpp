#include "ko/json_writer.h"

#include <cmath>

#include "ko/log.h"

namespace ko {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `s` (1 to 4), or 0 when it is not
// one: a stray continuation byte, a truncated sequence, an overlong form, a surrogate, or a code
// point past U+10FFFF.
std::size_t utf8SequenceLength(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    if (lead < 0x80) return 1;
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xbf;  // allowed range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        len = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        len = 3;
        if (lead == 0xe0) lo = 0xa0;  // overlong
        if (lead == 0xed) hi = 0x9f;  // surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        len = 4;
        if (lead == 0xf0) lo = 0x90;  // overlong
        if (lead == 0xf4) hi = 0x8f;  // past U+10FFFF
    } else {
        return 0;
    }
    if (s.size() < len || b(1) < lo || b(1) > hi) return 0;
    for (std::size_t i = 2; i < len; ++i)
        if (b(i) < 0x80 || b(i) > 0xbf) return 0;
    return len;
}

}  // namespace

JsonWriter::JsonWriter(bool beautify, const char* indent) : gen(yajl_gen_alloc(nullptr)) {
    // Strings given to the generator directly are checked too: it refuses what is not UTF-8.
    if (gen) yajl_gen_config(gen, yajl_gen_validate_utf8, 1);
    if (gen && beautify) {
        yajl_gen_config(gen, yajl_gen_beautify, 1);
        yajl_gen_config(gen, yajl_gen_indent_string, indent ? indent : " ");
    }
}

JsonWriter::~JsonWriter() {
    if (gen) yajl_gen_free(gen);
}

bool JsonWriter::mapOpen() { return gen && yajl_gen_map_open(gen) == yajl_gen_status_ok; }
bool JsonWriter::mapClose() { return gen && yajl_gen_map_close(gen) == yajl_gen_status_ok; }
bool JsonWriter::arrayOpen() { return gen && yajl_gen_array_open(gen) == yajl_gen_status_ok; }
bool JsonWriter::arrayClose() { return gen && yajl_gen_array_close(gen) == yajl_gen_status_ok; }

bool JsonWriter::string(std::string_view s) {
    if (!gen) return false;
    // Names in reports come from files and callers; text that is not UTF-8 would make a document
    // that JSON parsers refuse. Each malformed byte is written as U+FFFD instead.
    ko::basic_string<char> repaired;
    std::size_t bad = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8SequenceLength(s.substr(i));
        if (n == 0 && bad++ == 0) repaired.assign(s.substr(0, i));
        if (bad) repaired.append(n ? s.substr(i, n) : std::string_view("\xef\xbf\xbd"));
        i += n ? n : 1;
    }
    if (bad) {
        ko_logf("KOCORE", 16, "JSON: %zu byte(s) of a string are not UTF-8; written as U+FFFD", bad);
        s = repaired;
    }
    return yajl_gen_string(gen, reinterpret_cast<const unsigned char*>(s.data()), s.size()) == yajl_gen_status_ok;
}

bool JsonWriter::integer(long long v) { return gen && yajl_gen_integer(gen, v) == yajl_gen_status_ok; }

bool JsonWriter::number(double v) {
    // JSON has no NaN or infinity.
    if (!std::isfinite(v)) return null();
    return gen && yajl_gen_double(gen, v) == yajl_gen_status_ok;
}

bool JsonWriter::boolean(bool v) { return gen && yajl_gen_bool(gen, v ? 1 : 0) == yajl_gen_status_ok; }
bool JsonWriter::null() { return gen && yajl_gen_null(gen) == yajl_gen_status_ok; }

ko::basic_string<char> JsonWriter::getString() const {
    const unsigned char* buf = nullptr;
    size_t len = 0;
    if (!gen || yajl_gen_get_buf(gen, &buf, &len) != yajl_gen_status_ok || !buf) return {};
    return ko::basic_string<char>(reinterpret_cast<const char*>(buf), len);
}

void JsonWriter::clear() {
    if (gen) yajl_gen_clear(gen);
}

}  // namespace ko
