// Hostile texture files through the file drivers: small files declaring images larger than the
// device can create (decompression bombs) are refused on their headers, before decoding asks for
// the memory; and a file that fails to decode is reported with the answer of the decoder that
// recognised it, not of the last one tried.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Common/Log.h"
#include "driver_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (its allocator interface; gcc ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
#define DX11R_TRACKS_ALLOCATIONS 1
#endif

using namespace RenderAPI;
using drivers_test::DriverFixture;
using drivers_test::readFixture;

namespace {

// The largest single allocation while tracking is on (sanitizer builds only).
std::atomic<bool> g_tracking{false};
std::atomic<std::size_t> g_largest{0};

#if defined(DX11R_TRACKS_ALLOCATIONS)
void onMalloc(const volatile void*, std::size_t size) {
    if (!g_tracking.load(std::memory_order_relaxed)) return;
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}
void onFree(const volatile void*) {}
#endif

struct AllocationTracker {
    AllocationTracker() {
#if defined(DX11R_TRACKS_ALLOCATIONS)
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
        (void)installed;
#endif
        g_largest = 0;
        g_tracking = true;
    }
    ~AllocationTracker() { g_tracking = false; }
    std::size_t largest() const { return g_largest.load(); }
};

void putBE16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = std::uint8_t(v >> 8);
    b[at + 1] = std::uint8_t(v);
}
void putBE32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}
void putLE16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void putLE32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The fixture PNG with its header's sides replaced (and the header's checksum made right).
std::vector<std::uint8_t> pngClaiming(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> b = readFixture("rgb.png");
    putBE32(b, 16, width);
    putBE32(b, 20, height);
    putBE32(b, 29, crc32(b.data() + 12, 17));
    return b;
}

// The fixture JPEG with the sides of its frame header replaced.
std::vector<std::uint8_t> jpegClaiming(std::uint16_t width, std::uint16_t height) {
    std::vector<std::uint8_t> b = readFixture("rgb.jpg");
    for (std::size_t i = 2; i + 9 < b.size(); ++i) {
        if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
            putBE16(b, i + 5, height);
            putBE16(b, i + 7, width);
            break;
        }
    }
    return b;
}

std::vector<std::uint8_t> bmpClaiming(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> b = readFixture("rgb24.bmp");
    putLE32(b, 18, width);
    putLE32(b, 22, height);
    return b;
}

std::vector<std::uint8_t> tgaClaiming(std::uint16_t width, std::uint16_t height) {
    std::vector<std::uint8_t> b = readFixture("rgba32_rle.tga");
    putLE16(b, 12, width);
    putLE16(b, 14, height);
    return b;
}

// The fixture DDS with its sides and level count replaced; the pixel data stays as short as it was.
std::vector<std::uint8_t> ddsClaiming(std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
    std::vector<std::uint8_t> b = readFixture("bgra.dds");
    putLE32(b, 12, height);
    putLE32(b, 16, width);
    putLE32(b, 28, levels);
    return b;
}

struct BombCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> bytes;
    std::uint32_t loadParam;
};

class Bombs : public DriverFixture, public ::testing::WithParamInterface<BombCase> {};

TEST_P(Bombs, RefusedOnTheirHeadersWithoutDecoding) {
    const BombCase& c = GetParam();
    writeFile(std::string("textures/") + c.name, c.bytes());
    AllocationTracker tracker;
    TexturePtr t = load(c.name, c.loadParam);
    const std::size_t largest = tracker.largest();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getState(), TEXTURE_STATE_FAILED);
    EXPECT_EQ(dx(t)->resource, nullptr);
    EXPECT_EQ(ko::test::countCapturedLogs(
                  8, std::string("Can't load image '/textures/") + c.name + "'. Reason: it declares 16384x16384"),
              1u);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "more than the device can create"), 1u);
#if defined(DX11R_TRACKS_ALLOCATIONS)
    EXPECT_LT(largest, std::size_t(16) << 20) << "the image was decoded before it was refused";
#else
    (void)largest;
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Files, Bombs,
    ::testing::Values(BombCase{"bomb.png", [] { return pngClaiming(16384, 16384); }, kDefaultLoadParam},
                      BombCase{"bomb.jpg", [] { return jpegClaiming(16384, 16384); }, kDefaultLoadParam},
                      BombCase{"bomb.bmp", [] { return bmpClaiming(16384, 16384); }, kDefaultLoadParam},
                      BombCase{"bomb.tga", [] { return tgaClaiming(16384, 16384); }, kDefaultLoadParam},
                      BombCase{"bomb.dds", [] { return ddsClaiming(16384, 16384, 15); }, kDefaultLoadParam}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// The size that counts is the one created: a large image whose skipped levels leave a texture the
// device can create passes the check (and fails, if at all, for its own reasons).
TEST_F(DriverFixture, TheDeclaredSizeIsJudgedAfterTheMipSkip) {
    writeFile("textures/big.tga", tgaClaiming(16384, 16384));
    TexturePtr t = load("big.tga", 3);  // 2048x2048 after three levels
    ASSERT_TRUE(t);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "more than the device can create"), 0u);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "Can't load image '/textures/big.tga'"), 1u) << "its pixels are missing";
}

// A file that no decoder reads is reported with the answer of the one its signature names.
TEST_F(DriverFixture, AFailedDecodeGivesTheRecognisingDecodersAnswer) {
    const std::vector<std::uint8_t> fixtureDds = readFixture("bc1.dds");
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::function<HRESULT(const std::vector<std::uint8_t>&)> decoder;
    } cases[] = {
        {"cut.dds", std::vector<std::uint8_t>(fixtureDds.begin(), fixtureDds.begin() + 300),
         [](const std::vector<std::uint8_t>& b) {
             DirectX::ScratchImage image;
             return DirectX::LoadFromDDSMemory(b.data(), b.size(), DirectX::DDS_FLAGS_NONE, nullptr, image);
         }},
        {"huge.png", pngClaiming(100000, 100000),
         [](const std::vector<std::uint8_t>& b) {
             DirectX::ScratchImage image;
             return DirectX::LoadFromWICMemory(b.data(), b.size(), DirectX::WIC_FLAGS_NONE, nullptr, image);
         }},
        {"noise.tga", std::vector<std::uint8_t>(64, 0x11),
         [](const std::vector<std::uint8_t>& b) {
             DirectX::ScratchImage image;
             return DirectX::LoadFromTGAMemory(b.data(), b.size(), nullptr, image);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ko::test::clearCapturedLogs();
        writeFile(std::string("textures/") + c.name, c.bytes);
        TexturePtr t = load(c.name);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->getState(), TEXTURE_STATE_FAILED);
        const HRESULT expected = c.decoder(c.bytes);
        ASSERT_TRUE(FAILED(expected));
        const std::string message = std::string("Can't load image '/textures/") + c.name +
                                    "'. Reason: " + getHResultDescription(expected).c_str();
        EXPECT_EQ(ko::test::countCapturedLogs(8, message), 1u) << message;
    }
}

}  // namespace
