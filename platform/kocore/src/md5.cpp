#include "ko/md5.h"

#include <openssl/evp.h>

#include "ko/log.h"

namespace ko {

md5::md5(const void* data, std::size_t size) : bytes{} {
    static const unsigned char empty = 0;
    unsigned int len = 0;
    if (!data) size = 0;
    if (EVP_Digest(data ? data : &empty, size, bytes, &len, EVP_md5(), nullptr) != 1 || len != 16) {
        ko_logf("KOCORE", 8, "md5: digest failed");
        std::memset(bytes, 0, sizeof bytes);
    }
}

ko::basic_string<char> md5::str() const {
    static const char digits[] = "0123456789abcdef";
    ko::string out(32, '0');
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

bool md5::fromString(std::string_view hex) {
    if (hex.size() != 32) return false;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::uint8_t parsed[16];
    for (int i = 0; i < 16; ++i) {
        int hi = value(hex[2 * i]), lo = value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        parsed[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    std::memcpy(bytes, parsed, 16);
    return true;
}

}  // namespace ko
