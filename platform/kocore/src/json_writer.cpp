#include "ko/json_writer.h"

#include <cmath>

namespace ko {

JsonWriter::JsonWriter(bool beautify, const char* indent) : gen(yajl_gen_alloc(nullptr)) {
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
    return gen && yajl_gen_string(gen, reinterpret_cast<const unsigned char*>(s.data()), s.size()) == yajl_gen_status_ok;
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
