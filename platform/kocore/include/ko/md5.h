// MD5 digests.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "ko/string.h"

namespace ko {

class md5 {
public:
    // The all-zero digest.
    md5() noexcept : bytes{} {}
    // The digest of `size` bytes at `data` (null data with size 0 is the empty message).
    md5(const void* data, std::size_t size);
    explicit md5(std::string_view text) : md5(text.data(), text.size()) {}

    // 32 lower-case hexadecimal digits.
    ko::basic_string<char> str() const;
    // Parses 32 hexadecimal digits (either case); false (digest unchanged) otherwise.
    bool fromString(std::string_view hex);

    const std::uint8_t* data() const noexcept { return bytes; }
    static constexpr std::size_t size() noexcept { return 16; }

    friend bool operator==(const md5& a, const md5& b) noexcept { return std::memcmp(a.bytes, b.bytes, 16) == 0; }
    friend std::strong_ordering operator<=>(const md5& a, const md5& b) noexcept {
        int c = std::memcmp(a.bytes, b.bytes, 16);
        return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
    }

    std::uint8_t bytes[16];
};
static_assert(sizeof(md5) == 16);

}  // namespace ko

// Hashes by the first 8 bytes (a digest is already well mixed).
template <>
struct std::hash<ko::md5> {
    std::size_t operator()(const ko::md5& d) const noexcept {
        std::uint64_t v;
        std::memcpy(&v, d.bytes, sizeof v);
        return static_cast<std::size_t>(v);
    }
};
