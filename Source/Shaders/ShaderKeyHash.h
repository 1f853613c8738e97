// The hash the shader cache's table files its keys under: inline, so that a lookup's own work
// stays short (see ShaderBinaryTable), and in a header of its own so that the table's benchmark
// can time the hash alone with the same instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace RenderAPI {

namespace shader_key_hash {

inline std::uint64_t load64(const char* at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

inline std::uint64_t load32(const char* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The 128-bit product's halves folded together: every bit of either factor reaches every bit of
// the result.
inline std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

constexpr std::uint64_t kMix0 = 0x9e3779b97f4a7c15;
constexpr std::uint64_t kMix1 = 0xd1b54a32d192ed03;
constexpr std::uint64_t kMix2 = 0x8cb92ba72f3d8dd7;

}  // namespace shader_key_hash

// A key's hash, 16 bytes a step (a key of some tens of bytes takes three multiplications).
[[gnu::always_inline]] inline std::uint64_t shaderKeyHash(const char* bytes, std::size_t size) {
    using namespace shader_key_hash;
    std::uint64_t hash = size * kMix0;
    std::size_t left = size;
    for (; left > 16; left -= 16, bytes += 16) hash = fold(load64(bytes) ^ kMix1, load64(bytes + 8) ^ hash);
    // 0 to 16 bytes are left; the two reads may overlap.
    std::uint64_t a = 0, b = 0;
    if (left >= 8) {
        a = load64(bytes);
        b = load64(bytes + left - 8);
    } else if (left >= 4) {
        a = load32(bytes);
        b = load32(bytes + left - 4);
    } else if (left > 0) {
        a = std::uint64_t(std::uint8_t(bytes[0])) << 16 | std::uint64_t(std::uint8_t(bytes[left / 2])) << 8 |
            std::uint8_t(bytes[left - 1]);
    }
    return fold(fold(a ^ kMix2, b ^ hash) ^ size, kMix0);
}

}  // namespace RenderAPI
