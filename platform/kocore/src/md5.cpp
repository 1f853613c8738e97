#include "ko/md5.h"

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#include "ko/log.h"

namespace ko {

namespace {

#if defined(_WIN32)
// The platform's own hashing API: one MD5 provider for the process, a hash object per digest.
// Inputs larger than a ULONG are hashed in pieces.
bool digest(const void* data, std::size_t size, std::uint8_t (&out)[16]) {
    static BCRYPT_ALG_HANDLE algorithm = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        return BCryptOpenAlgorithmProvider(&h, BCRYPT_MD5_ALGORITHM, nullptr, 0) >= 0 ? h : nullptr;
    }();
    if (!algorithm) return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) < 0) return false;
    bool ok = true;
    const auto* p = static_cast<const UCHAR*>(data);
    while (ok && size > 0) {
        const ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        ok = BCryptHashData(hash, const_cast<PUCHAR>(p), piece, 0) >= 0;
        p += piece;
        size -= piece;
    }
    ok = ok && BCryptFinishHash(hash, out, 16, 0) >= 0;
    BCryptDestroyHash(hash);
    return ok;
}
#else
bool digest(const void* data, std::size_t size, std::uint8_t (&out)[16]) {
    static const unsigned char empty = 0;
    unsigned int len = 0;
    return EVP_Digest(data ? data : &empty, size, out, &len, EVP_md5(), nullptr) == 1 && len == 16;
}
#endif

}  // namespace

md5::md5(const void* data, std::size_t size) : bytes{} {
    if (!data) size = 0;
    if (!digest(data, size, bytes)) {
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
