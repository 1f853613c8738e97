// Lock and unlock of textures made in memory, by usage, checked against the device's bytes; the
// refusals; mip generation once per change.
#include <gtest/gtest.h>

#include <cstring>

#include "Textures/DX11TextureInternalImpl.h"
#include "fake_driver.h"
#include "texture_fixture.h"

namespace textures_test {
namespace {

using RenderAPI::DX11Texture;
using RenderAPI::TextureDesc;
using d3d11::test::CallKind;

// Helpers for making a texture, reaching its D3D11 resource and writing a pattern whose bytes tell
// where they belong, so a misplaced row or column shows up in the read-back.
class TextureLockTest : public RendererFixture {
protected:
    // Usage and type come before the format here, unlike in TextureDesc. Names must be unique
    // among the live textures of one test, since a registered name returns the existing texture.
    RenderAPI::TexturePtr make(const char* name, std::uint32_t w, std::uint32_t h, std::uint32_t depth,
                               std::uint32_t mips, std::uint32_t usage, std::uint32_t type,
                               render::FMT_ENUM format = render::FMT_R8G8B8A8, std::uint32_t flags = 0) {
        return manager->createTexture(TextureDesc(name, w, h, depth, mips, format, usage, type, flags, render::MSAA_NONE),
                                      "test");
    }
    static ID3D11Texture2D* texture2D(const RenderAPI::TexturePtr& t) {
        return static_cast<ID3D11Texture2D*>(static_cast<DX11Texture*>(t.get())->resource);
    }
    // Fills a locked 2D region of `rows` rows with bytes that name their column and row.
    static void fill(void* data, std::uint32_t pitch, std::uint32_t rowBytes, std::uint32_t rows, std::uint8_t tag) {
        // Byte x of row y gets tag + x + 16 * y: with tag 7, x 5 and y 3 that is 60. Rows start
        // pitch bytes apart but only rowBytes are written, so padding in a mapped row is not
        // touched.
        for (std::uint32_t y = 0; y < rows; ++y) {
            for (std::uint32_t x = 0; x < rowBytes; ++x) static_cast<std::uint8_t*>(data)[y * pitch + x] = std::uint8_t(tag + x + 16 * y);
        }
    }
};

// Shadow (usage 1), discard map (usage 2) and read-write map (usage 6), each written through a
// lock and read back from the device.
TEST_F(TextureLockTest, LockAndUnlockWriteTheDeviceBytesByUsage) {
    struct Case {
        std::uint32_t usage;
        CallKind call;  // how unlock reaches the device
    };
    // Usages 1 and 3 lock a copy in memory, which unlock uploads with UpdateSubresource; 2, 4 and
    // 6 lock the mapped resource itself, so Unmap is the step that ends the write.
    const Case cases[] = {{1, CallKind::UpdateSubresource}, {3, CallKind::UpdateSubresource}, {2, CallKind::Unmap},
                          {4, CallKind::Unmap}, {6, CallKind::Unmap}};
    for (const Case& c : cases) {
        const std::string name = "lock" + std::to_string(c.usage);
        auto texture = make(name.c_str(), 8, 8, 1, 1, c.usage, 1);
        ASSERT_TRUE(texture) << c.usage;
        d3d11::test::clearCallLog(context());
        const std::int64_t locks = statistic(render::TEXTURE_LOCK_COUNT);
        void* data = nullptr;
        std::uint32_t pitch = 0;
        ASSERT_TRUE(texture->lock(&data, nullptr, 0, 0, &pitch, nullptr)) << c.usage;
        EXPECT_EQ(locks + 1, statistic(render::TEXTURE_LOCK_COUNT));
        // 8 texels of 4 bytes make 32. A mapped texture's pitch is chosen by the device, so it is
        // not checked.
        if (c.usage == 1 || c.usage == 3) {
            EXPECT_EQ(32u, pitch) << "a shadow is packed";
        }
        fill(data, pitch, 32, 8, std::uint8_t(c.usage));
        ASSERT_TRUE(texture->unlock());
        // Counted before readBack2D, which maps and unmaps a staging texture and would add an
        // Unmap of its own.
        EXPECT_EQ(1u, d3d11::test::callCount(context(), c.call)) << c.usage;
        std::uint32_t readPitch = 0;
        const auto bytes = readBack2D(texture2D(texture), 0, &readPitch);
        for (std::uint32_t y = 0; y < 8; ++y) {
            for (std::uint32_t x = 0; x < 32; ++x) {
                ASSERT_EQ(std::uint8_t(c.usage + x + 16 * y), bytes[y * readPitch + x]) << c.usage << " " << x << "," << y;
            }
        }
    }
}

TEST_F(TextureLockTest, ShadowLockOfARectangleAndOfALowerMip) {
    auto texture = make("mipped", 8, 8, 1, 3, 1, 1);
    ASSERT_TRUE(texture);
    void* data = nullptr;
    std::uint32_t pitch = 0;
    // Mip 1 is 4 x 4: without a rectangle the lock covers it all and unlock writes subresource 1.
    ASSERT_TRUE(texture->lock(&data, nullptr, 0, 1, &pitch, nullptr));
    EXPECT_EQ(16u, pitch);
    fill(data, pitch, 16, 4, 7);
    ASSERT_TRUE(texture->unlock());
    std::uint32_t readPitch = 0;
    auto mip1 = readBack2D(texture2D(texture), 1, &readPitch);
    EXPECT_EQ(7 + 5 + 16 * 3, mip1[3 * readPitch + 5]);
    auto mip0 = readBack2D(texture2D(texture), 0, &readPitch);
    EXPECT_EQ(0, mip0[0]) << "the top level is untouched";

    // A rectangle of mip 0: only its texels change.
    const osg::Vec4i rect(2, 3, 4, 5);
    // The rectangle is left, top, right, bottom with the last two exclusive: columns 2 and 3 of
    // rows 3 and 4. The pitch is that of the rectangle, 2 x 4 = 8 bytes, so the 16 bytes set below
    // fill it exactly.
    ASSERT_TRUE(texture->lock(&data, &rect, 0, 0, &pitch, nullptr));
    EXPECT_EQ(8u, pitch);
    std::memset(data, 0xAB, 16);
    ASSERT_TRUE(texture->unlock());
    mip0 = readBack2D(texture2D(texture), 0, &readPitch);
    // The first and last byte inside the rectangle must change; the texel above it and the one to
    // its right must not.
    EXPECT_EQ(0xAB, mip0[3 * readPitch + 2 * 4]);
    EXPECT_EQ(0xAB, mip0[4 * readPitch + 3 * 4 + 3]);
    EXPECT_EQ(0, mip0[2 * readPitch + 2 * 4]);
    EXPECT_EQ(0, mip0[3 * readPitch + 4 * 4]);
}

// Block-compressed data is laid out in rows of 4x4 blocks: 8 bytes per block for DXT1.
TEST_F(TextureLockTest, BlockCompressedShadowUsesBlockRows) {
    auto texture = make("bc1", 16, 8, 1, 1, 1, 1, render::FMT_DXT1);
    ASSERT_TRUE(texture);
    void* data = nullptr;
    std::uint32_t pitch = 0;
    ASSERT_TRUE(texture->lock(&data, nullptr, 0, 0, &pitch, nullptr));
    // 16 texels are 4 blocks across, so 4 x 8 = 32 bytes for each block row; 8 texels of height
    // are two block rows, hence the 64 bytes.
    EXPECT_EQ(32u, pitch);
    std::memset(data, 0x5A, 64);  // two block rows
    ASSERT_TRUE(texture->unlock());
}

TEST_F(TextureLockTest, VolumeLockMapsTheMipAndPointsAtTheSlice) {
    auto texture = make("volume", 4, 4, 4, 1, 6, 2);
    ASSERT_TRUE(texture);
    auto* resource = static_cast<DX11Texture*>(texture.get())->resource;
    void* data = nullptr;
    std::uint32_t pitch = 0;
    std::uint32_t depthPitch = 0;
    ASSERT_TRUE(texture->lock(&data, nullptr, 2, 0, &pitch, &depthPitch));
    // depthPitch is the size of one slice, and data already points at slice 2, so this write ends
    // where slice 3 begins.
    std::memset(data, 0x33, depthPitch);
    ASSERT_TRUE(texture->unlock());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Map covers the whole volume as one subresource, with slice z at z * DepthPitch. Slices 1 and
    // 3 are the neighbours a wrong offset would hit.
    ASSERT_EQ(S_OK, context()->Map(resource, 0, D3D11_MAP_READ, 0, &mapped));
    const auto* bytes = static_cast<const std::uint8_t*>(mapped.pData);
    EXPECT_EQ(0x33, bytes[2 * mapped.DepthPitch]);
    EXPECT_EQ(0, bytes[1 * mapped.DepthPitch]);
    EXPECT_EQ(0, bytes[3 * mapped.DepthPitch]);
    context()->Unmap(resource, 0);
}

// Each refusal logs, returns false, leaves data null and never reaches the device.
TEST_F(TextureLockTest, RefusalsWriteNothing) {
    auto shadow = make("shadow", 8, 8, 1, 1, 1, 1);
    auto sizeless = make("sizeless", 8, 8, 1, 1, 1, 1, render::FMT_R11G11B10F);
    auto volume = make("vol", 4, 4, 4, 1, 6, 2);
    auto dynamic = make("dyn", 8, 8, 1, 1, 2, 1);
    auto* fallback = new FakeDriver({"missing_texture.bmp"});
    manager->driverList.add(fallback);
    // The fake driver lists missing_texture.bmp and not absent.dds, so this load ends on the
    // fallback image, in the state 2 asserted below.
    auto failed = manager->loadTexture("absent.dds", true, RenderAPI::kDefaultLoadParam, 1, "test");
    ASSERT_TRUE(shadow && sizeless && volume && dynamic && failed);
    ASSERT_EQ(2u, failed->getState());
    // Built directly and not through createTexture, so no manager is attached.
    DX11Texture orphan("orphan", new RenderAPI::DX11TextureInternalImpl(3), "test");

    // Mip 0 is 8 x 8, so a right edge of 8 is the limit and 9 is one past it; the inverted
    // rectangle has its right edge at 2, left of its start at 4.
    const osg::Vec4i outside(4, 4, 9, 8);
    const osg::Vec4i inverted(4, 4, 2, 8);
    struct Case {
        const char* what;
        RenderAPI::ITexture* texture;
        const osg::Vec4i* rect;
        std::uint32_t slice;
        std::uint32_t mip;
        const char* message;
    };
    const Case cases[] = {
        {"no manager", &orphan, nullptr, 0, 0, "no manager"},
        {"a format without a byte size", sizeless.get(), nullptr, 0, 0, "no byte size"},
        {"a rectangle past the right edge", shadow.get(), &outside, 0, 0, "outside the mip"},
        {"an inverted rectangle", shadow.get(), &inverted, 0, 0, "outside the mip"},
        {"a mip the texture lacks", dynamic.get(), nullptr, 0, 1, "no such mip"},
        {"a slice the texture lacks", dynamic.get(), nullptr, 1, 0, "no such slice"},
        {"a slice past the volume's depth", volume.get(), nullptr, 4, 0, "past the volume"},
        {"a texture showing a fallback", failed.get(), nullptr, 0, 0, "fallback"},
    };
    for (const Case& c : cases) {
        d3d11::test::clearCallLog(context());
        ko::test::clearCapturedLogs();
        // Starts out non-null so that the check below shows the refused lock itself wrote the
        // null.
        void* data = reinterpret_cast<void*>(1);
        EXPECT_FALSE(c.texture->lock(&data, c.rect, c.slice, c.mip, nullptr, nullptr)) << c.what;
        EXPECT_EQ(nullptr, data) << c.what;
        EXPECT_EQ(1u, ko::test::countCapturedLogs(8, c.message)) << c.what;
        EXPECT_EQ(0u, d3d11::test::callCount(context(), CallKind::Map)) << c.what;
        EXPECT_FALSE(c.texture->unlock()) << c.what << ": nothing is locked";
        EXPECT_EQ(0u, d3d11::test::callCount(context(), CallKind::UpdateSubresource)) << c.what;
    }
}

TEST_F(TextureLockTest, FailedMapReturnsFalseWithNullData) {
    auto texture = make("dyn", 8, 8, 1, 1, 2, 1);
    // The first Map after this fails; unlock must then find nothing locked, or it would unmap a
    // resource that was never mapped.
    d3d11::test::failCall(CallKind::Map, 1, E_OUTOFMEMORY);
    void* data = reinterpret_cast<void*>(1);
    EXPECT_FALSE(texture->lock(&data, nullptr, 0, 0, nullptr, nullptr));
    EXPECT_EQ(nullptr, data);
    EXPECT_FALSE(texture->unlock());
}

TEST_F(TextureLockTest, GenerateMipsOncePerChange) {
    // Flag 0x10 is what lets mips be generated, and the count of 0 gives a chain to fill; plain
    // has the same size and chain without the flag.
    auto texture = make("mips", 16, 16, 1, 0, 1, 1, render::FMT_R8G8B8A8, 0x11);
    auto plain = make("plain", 16, 16, 1, 0, 1, 1);
    ASSERT_TRUE(texture && plain);
    auto* impl = static_cast<DX11Texture*>(texture.get())->getInternal();
    d3d11::test::clearCallLog(context());
    impl->generateMips();
    impl->generateMips();
    EXPECT_EQ(1u, d3d11::test::callCount(context(), CallKind::GenerateMips)) << "twice without a change";
    void* data = nullptr;
    // Nothing is written between lock and unlock: the unlock alone marks the mips as out of date.
    ASSERT_TRUE(texture->lock(&data, nullptr, 0, 0, nullptr, nullptr));
    ASSERT_TRUE(texture->unlock());
    impl->generateMips();
    EXPECT_EQ(2u, d3d11::test::callCount(context(), CallKind::GenerateMips)) << "an unlock is a change";
    impl->invalidateMips();
    impl->generateMips();
    impl->generateMips();
    EXPECT_EQ(3u, d3d11::test::callCount(context(), CallKind::GenerateMips)) << "a bake is a change";
    static_cast<DX11Texture*>(plain.get())->getInternal()->generateMips();
    EXPECT_EQ(3u, d3d11::test::callCount(context(), CallKind::GenerateMips)) << "no flag, no generation";
}

}  // namespace
}  // namespace textures_test
