// The VFS and default file drivers through the texture manager: what names resolve to, what
// files decode to, the mip skip, the failures, reload and the statistics.
#include <gtest/gtest.h>

#include <cstring>

#include "TextureDrivers/DX11DefTextureDriver.h"
#include "TextureDrivers/TextureDriversCommon.h"
#include "driver_fixture.h"

using namespace RenderAPI;
using drivers_test::DriverFixture;

namespace {

using Names = DriverFixture;

TEST_F(Names, VfsNamesResolveUnderTexturesAndClimbingNamesAreRefused) {
    copyFixture("rgb.png", "textures/a.png");
    copyFixture("rgb.png", "textures/sub/textures/b.png");
    copyFixture("rgb.png", "extra/c.png");
    copyFixture("rgb.png", "outside.png");
    DX11VFSTextureDriver driver;
    driver.init(renderer);
    struct Case {
        const char* name;
        bool resolves;
        const char* path;
    } cases[] = {
        {"a.png", true, "/textures/a.png"},
        {"/textures/a.png", true, "/textures/a.png"},
        {"sub/textures/b.png", true, "/textures/sub/textures/b.png"},
        {"c.png", true, "/textures/c.png"},            // from the configured directory
        {"sub\\..\\a.png", true, "/textures/a.png"},   // climbs and comes back: stays inside
        {"/textures/../outside.png", false, nullptr},  // "/outside.png" gets the prefix: not there
        {"../outside.png", false, nullptr},
        {"..\\..\\outside.png", false, nullptr},
        {"missing.png", false, nullptr},
    };
    for (const Case& c : cases) {
        ko::basic_string<char> path;
        EXPECT_EQ(driver.resolve(c.name, path), c.resolves) << c.name;
        if (c.resolves) {
            EXPECT_EQ(path, c.path) << c.name;
        }
    }
    EXPECT_EQ(ko::test::countCapturedLogs(16, "leaves /textures/"), 2u);
}

TEST_F(Names, DefaultDriverResolvesTheHostsWayAndRefusesNamesAboveTheRoot) {
    copyFixture("rgb.png", "textures/a.png");
    copyFixture("rgb.png", "top.png");
    DX11DefTextureDriver driver;
    driver.init(renderer);
    ko::basic_string<char> path;
    EXPECT_TRUE(driver.resolve("a.png", path));
    EXPECT_EQ(path, "textures/a.png");
    EXPECT_TRUE(driver.resolve("top.png", path));
    EXPECT_EQ(path, "top.png");
    EXPECT_FALSE(driver.resolve("../top.png", path));
    EXPECT_EQ(ko::test::countCapturedLogs(16, "climbs above"), 1u);
}

TEST_F(Names, ANameOutsideTexturesGetsTheFallbackAndIsNeverRead) {
    copyFixture("rgb.png", "secret.png");
    TexturePtr t = load("../secret.png");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getState(), TEXTURE_STATE_FAILED);
    EXPECT_EQ(fileImpl(t), nullptr) << "no file driver took the name";
    EXPECT_EQ(ko::test::countCapturedLogs(16, "leaves /textures/"), 1u);
    EXPECT_EQ(ko::test::countCapturedLogs(16, "climbs above"), 1u);
}

TEST_F(Names, TheVfsDriverComesFirstAndTheTextureIsNamedByTheResolvedPath) {
    copyFixture("rgb.png", "textures/first.png");
    TexturePtr t = load("first.png");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getState(), TEXTURE_STATE_READY);
    EXPECT_EQ(dx(t)->desc.name, "/textures/first.png");
    ASSERT_NE(fileImpl(t), nullptr);
    EXPECT_NE(dynamic_cast<DX11VFSTextureDriver*>(fileImpl(t)->driver), nullptr);
    EXPECT_EQ(fileImpl(t)->version, fileImpl(t)->driver->getVersion("/textures/first.png"));
    // An unchanged file is not read again.
    EXPECT_FALSE(fileImpl(t)->reloadWithParams(TextureLoadParams{}));
}

// The manager brings its own drivers: nothing is added by hand, and a file under "textures/"
// comes through the VFS driver, one outside it through the default driver.
TEST_F(Names, AManagerLoadsFilesWithItsOwnDriversInTheirOrder) {
    copyFixture("rgb.png", "textures/own.png");
    copyFixture("rgb.png", "top.png");
    RenderAPI::DX11TextureManager own(renderer);
    auto drivers = own.driverList.snapshot();
    ASSERT_GE(drivers->size(), 2u);
    EXPECT_NE(dynamic_cast<DX11VFSTextureDriver*>((*drivers)[0]), nullptr);
    EXPECT_NE(dynamic_cast<DX11DefTextureDriver*>((*drivers)[1]), nullptr);
    struct Case {
        const char* name;
        const char* loadedAs;
        std::size_t driver;
    } cases[] = {{"own.png", "/textures/own.png", 0}, {"top.png", "top.png", 1}};
    for (const Case& c : cases) {
        TexturePtr t = own.loadTexture(c.name, true, kDefaultLoadParam, 1, "drivers_test");
        ASSERT_TRUE(t) << c.name;
        EXPECT_EQ(t->getState(), TEXTURE_STATE_READY) << c.name;
        EXPECT_EQ(dx(t)->desc.name, c.loadedAs);
        ASSERT_NE(fileImpl(t), nullptr) << c.name;
        EXPECT_EQ(fileImpl(t)->driver, (*drivers)[c.driver]) << c.name;
    }
    EXPECT_EQ(ko::test::countCapturedLogs(32, "not found"), 0u);
}

TEST_F(Names, BothDriversAreRegisteredByTheirFactoryNames) {
    const std::size_t before = manager->driverList.size();
    EXPECT_TRUE(manager->registerTextureDriver("VFSDriver"));
    EXPECT_TRUE(manager->registerTextureDriver("DefDriver"));
    auto drivers = manager->driverList.snapshot();
    ASSERT_EQ(drivers->size(), before + 2);
    EXPECT_NE(dynamic_cast<DX11VFSTextureDriver*>((*drivers)[before]), nullptr);
    EXPECT_NE(dynamic_cast<DX11DefTextureDriver*>((*drivers)[before + 1]), nullptr);
}

TEST_F(Names, ConfiguredDirectoriesMountInOrderAndGoWithTheDriver) {
    std::filesystem::create_directories(root / "second");
    writeFile("extra/both.png", drivers_test::pngOfSize(4, 4));
    writeFile("second/both.png", drivers_test::pngOfSize(8, 8));
    const std::string config = "options = { graphics = { VFSTexturePaths = { '" + (root / "extra").string() + "', '" +
                               (root / "second").string() + "' } } }";
    ASSERT_TRUE(ko::test::resetGlobalConfig(config.c_str()));
    ko::test::resetVfs();
    {
        DX11VFSTextureDriver driver;
        EXPECT_TRUE(driver.init(renderer));
        ko::Ptr<kovfs::IBuffer> bytes = driver.readFile("both.png");
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->size(), drivers_test::pngOfSize(4, 4).size()) << "the first directory listed wins";
    }
    EXPECT_FALSE(kovfs::exists("/textures/both.png")) << "the driver's mounts end with it";
    ASSERT_TRUE(ko::test::resetGlobalConfig("options = {}"));
    DX11VFSTextureDriver unconfigured;
    EXPECT_TRUE(unconfigured.init(renderer));
    EXPECT_FALSE(unconfigured.exists("both.png"));
}

// ---- decoding ---------------------------------------------------------------------------------

struct DecodeCase {
    const char* fixture;
    DXGI_FORMAT format;
    std::uint32_t width, height, depth, mips, type;

    friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.fixture; }
};

class DecodeTable : public DriverFixture, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodeTable, FileBecomesATextureOfItsFormatSizeAndLevels) {
    const DecodeCase& c = GetParam();
    copyFixture(c.fixture, std::string("textures/") + c.fixture);
    TexturePtr t = load(c.fixture);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->getState(), TEXTURE_STATE_READY);
    const TextureDesc& d = dx(t)->desc;
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.depth, c.depth);
    EXPECT_EQ(d.mipLevels, c.mips);
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(d.usage, 1u);
    D3D11_TEXTURE2D_DESC created = desc2D(t);
    EXPECT_EQ(created.Format, c.format);
    EXPECT_EQ(created.MipLevels, c.mips);
    EXPECT_EQ(created.Usage, D3D11_USAGE_IMMUTABLE);
    EXPECT_EQ(dx(t)->memoryBytes.load(), dx(t)->countedMemory());
}

INSTANTIATE_TEST_SUITE_P(
    Files, DecodeTable,
    ::testing::Values(DecodeCase{"bc1.dds", DXGI_FORMAT_BC1_UNORM, 32, 32, 1, 6, 1},
                      DecodeCase{"bc1_nomips.dds", DXGI_FORMAT_BC1_UNORM, 32, 32, 1, 1, 1},
                      DecodeCase{"bc3.dds", DXGI_FORMAT_BC3_UNORM, 32, 32, 1, 6, 1},
                      DecodeCase{"bc4.dds", DXGI_FORMAT_BC4_UNORM, 32, 32, 1, 6, 1},
                      DecodeCase{"bc5.dds", DXGI_FORMAT_BC5_UNORM, 32, 32, 1, 6, 1},
                      DecodeCase{"rgb24.dds", DXGI_FORMAT_R8G8B8A8_UNORM, 32, 32, 1, 1, 1},
                      DecodeCase{"cube.dds", DXGI_FORMAT_B8G8R8X8_UNORM, 16, 16, 6, 1, 4},
                      DecodeCase{"rgba.png", DXGI_FORMAT_R8G8B8A8_UNORM, 32, 32, 1, 6, 1},
                      DecodeCase{"rgba16.png", DXGI_FORMAT_R16G16B16A16_UNORM, 32, 32, 1, 6, 1},
                      DecodeCase{"npot.png", DXGI_FORMAT_R8G8B8A8_UNORM, 30, 20, 1, 1, 1},
                      DecodeCase{"rgb.jpg", DXGI_FORMAT_R8G8B8A8_UNORM, 32, 32, 1, 6, 1},
                      DecodeCase{"rgb24.bmp", DXGI_FORMAT_R8G8B8A8_UNORM, 32, 32, 1, 6, 1},
                      DecodeCase{"rgba32_rle.tga", DXGI_FORMAT_R8G8B8A8_UNORM, 32, 32, 1, 6, 1},
                      DecodeCase{"rgb24.tga", DXGI_FORMAT_R8G8B8A8_UNORM, 32, 32, 1, 6, 1}),
    [](const auto& info) {
        std::string name = info.param.fixture;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(DriverFixture, APowerOfTwoPngGetsItsFullChainWithTheFilesBytesOnTop) {
    writeFile("textures/big.png", drivers_test::pngOfSize(256, 256, 3));
    TexturePtr t = load("big.png");
    ASSERT_EQ(t->getState(), TEXTURE_STATE_READY);
    EXPECT_EQ(dx(t)->desc.mipLevels, 9u);
    DirectX::ScratchImage expected;
    std::vector<std::uint8_t> png = drivers_test::pngOfSize(256, 256, 3);
    ASSERT_EQ(decodeImage(png.data(), png.size(), expected), S_OK);
    ID3D11Texture2D* tex = nullptr;
    ASSERT_EQ(dx(t)->resource->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&tex)), S_OK);
    UINT pitch = 0;
    std::vector<std::uint8_t> level0 = readBack2D(tex, 0, &pitch);
    tex->Release();
    const DirectX::Image& want = *expected.GetImage(0, 0, 0);
    for (std::size_t y = 0; y < want.height; ++y)
        ASSERT_EQ(std::memcmp(level0.data() + y * pitch, want.pixels + y * want.rowPitch, want.rowPitch), 0) << y;
    // The statistics count the whole decoded chain once.
    EXPECT_EQ(statistic(render::TEXTURES_MEMORY) - baselineBytes, std::int64_t(expected.GetPixelsSize()));
}

// ---- mip skip -----------------------------------------------------------------------------------

TEST(MipSkip, LevelsDroppedAsTheParametersAsk) {
    auto meta = [](std::size_t w, std::size_t h, std::size_t depth, std::size_t mips) {
        DirectX::TexMetadata m{};
        m.width = w;
        m.height = h;
        m.depth = depth;
        m.arraySize = 1;
        m.mipLevels = mips;
        m.dimension = depth > 1 ? DirectX::TEX_DIMENSION_TEXTURE3D : DirectX::TEX_DIMENSION_TEXTURE2D;
        return m;
    };
    struct Case {
        DirectX::TexMetadata m;
        TextureLoadParams p;
        std::size_t skip, width, mips;
    } cases[] = {
        {meta(512, 512, 1, 10), {2, 1, true}, 2, 128, 8},
        {meta(4, 4, 1, 3), {5, 1, true}, 2, 1, 1},
        {meta(256, 256, 1, 9), {3, 64, true}, 2, 64, 7},
        {meta(64, 64, 1, 7), {3, 64, true}, 0, 64, 7},
        {meta(64, 64, 8, 7), {3, 1, true}, 0, 64, 7},  // volumes keep every level
        {meta(512, 512, 1, 10), {0, 2, false}, 0, 512, 10},
        {meta(512, 512, 1, 1), {4, 1, true}, 0, 512, 1},
    };
    for (const Case& c : cases) {
        MipSkip s = computeMipSkip(c.m, c.p.skipMips, c.p.minSize);
        EXPECT_EQ(s.skip, c.skip) << c.m.width << " skip " << c.p.skipMips << " min " << c.p.minSize;
        EXPECT_EQ(s.metadata.width, c.width);
        EXPECT_EQ(s.metadata.mipLevels, c.mips);
    }
}

TEST_F(DriverFixture, AnExplicitSkipDropsTopLevelsButCountsTheWholeImage) {
    writeFile("textures/big.png", drivers_test::pngOfSize(256, 256));
    TexturePtr t = load("big.png", 2);  // explicit value 2: {2, 1, true}
    ASSERT_EQ(t->getState(), TEXTURE_STATE_READY);
    EXPECT_EQ(dx(t)->desc.width, 64u);
    EXPECT_EQ(dx(t)->desc.mipLevels, 7u);
    DirectX::ScratchImage whole;
    std::vector<std::uint8_t> png = drivers_test::pngOfSize(256, 256);
    ASSERT_EQ(decodeImage(png.data(), png.size(), whole), S_OK);
    EXPECT_EQ(dx(t)->memoryBytes.load(), whole.GetPixelsSize());
}

TEST_F(DriverFixture, SkippingLevelsOfACubeKeepsEveryFaceInPlace) {
    // A 16x16 cube with two levels, each face its own colour on every level.
    DirectX::ScratchImage cube;
    ASSERT_EQ(cube.InitializeCube(DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16, 1, 2), S_OK);
    for (std::size_t face = 0; face < 6; ++face)
        for (std::size_t level = 0; level < 2; ++level) {
            const DirectX::Image* img = cube.GetImage(level, face, 0);
            std::memset(img->pixels, int(face * 40 + 1), img->slicePitch);
        }
    DirectX::Blob blob;
    ASSERT_EQ(DirectX::SaveToDDSMemory(cube.GetImages(), cube.GetImageCount(), cube.GetMetadata(), DirectX::DDS_FLAGS_NONE, blob), S_OK);
    const auto* bytes = static_cast<const std::uint8_t*>(blob.GetBufferPointer());
    writeFile("textures/cube2.dds", std::vector<std::uint8_t>(bytes, bytes + blob.GetBufferSize()));

    TexturePtr t = load("cube2.dds", 1);
    ASSERT_EQ(t->getState(), TEXTURE_STATE_READY);
    EXPECT_EQ(dx(t)->desc.width, 8u);
    EXPECT_EQ(dx(t)->desc.mipLevels, 1u);
    EXPECT_EQ(dx(t)->desc.type, 4u);
    ID3D11Texture2D* tex = nullptr;
    ASSERT_EQ(dx(t)->resource->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&tex)), S_OK);
    for (UINT face = 0; face < 6; ++face) {
        UINT pitch = 0;
        std::vector<std::uint8_t> px = readBack2D(tex, face, &pitch);
        EXPECT_EQ(px[0], face * 40 + 1) << "face " << face;
    }
    tex->Release();
}

// ---- failures -----------------------------------------------------------------------------------

struct CorruptCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> bytes;
    const char* message;  // expected level-8 message (null: none)
    const char* secondMessage;

    friend void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<std::uint8_t> cutFixture(const char* name, std::size_t keep) {
    std::vector<std::uint8_t> b = drivers_test::readFixture(name);
    b.resize(std::min(keep, b.size()));
    return b;
}

// A DX10 DDS of one RGBA8 image with the given dimension and sizes.
std::vector<std::uint8_t> dx10File(std::uint32_t dimension, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t depth, DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM) {
    std::vector<std::uint8_t> b(148, 0);
    auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    put(0, 0x20534444);
    put(4, 124);
    put(8, 0x1007 | (dimension == 4 ? 0x800000 : 0));
    put(12, height);
    put(16, width);
    put(24, depth);
    put(28, 1);
    put(76, 32);
    put(80, 0x4);
    put(84, 0x30315844);
    put(108, 0x1000);
    put(128, format);
    put(132, dimension);
    put(140, 1);
    std::size_t row = 0, slice = 0;
    DirectX::ComputePitch(format, width, height, row, slice);
    b.resize(148 + slice * std::max<std::uint32_t>(1, depth), 0x40);
    return b;
}

class CorruptTable : public DriverFixture, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptTable, RefusedWithAMessageFailedWithoutAnImageAndNothingLeaked) {
    const CorruptCase& c = GetParam();
    writeFile(std::string("textures/") + c.name, c.bytes());
    const std::int64_t bytesBefore = statistic(render::TEXTURES_MEMORY);
    TexturePtr t = load(c.name);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getState(), TEXTURE_STATE_FAILED);
    EXPECT_EQ(dx(t)->resource, nullptr);
    EXPECT_EQ(dx(t)->srv, nullptr);
    EXPECT_NE(fileImpl(t), nullptr) << "the file driver took the name";
    EXPECT_EQ(statistic(render::TEXTURES_MEMORY), bytesBefore);
    if (c.message) {
        EXPECT_EQ(ko::test::countCapturedLogs(8, c.message), 1u) << c.message;
    } else {
        EXPECT_EQ(ko::test::countCapturedLogs(8), 0u);
    }
    if (c.secondMessage) {
        EXPECT_EQ(ko::test::countCapturedLogs(8, c.secondMessage), 1u) << c.secondMessage;
    }
    // The fixture's end checks that no device object and no counted byte is left.
}

INSTANTIATE_TEST_SUITE_P(
    Files, CorruptTable,
    ::testing::Values(
        CorruptCase{"empty.dds", [] { return std::vector<std::uint8_t>{}; }, nullptr, nullptr},
        CorruptCase{"garbage.dds", [] { return std::vector<std::uint8_t>(3000, 0xAB); }, "Can't load image '/textures/garbage.dds'", nullptr},
        CorruptCase{"cut.dds", [] { return cutFixture("bc1.dds", 300); }, "Can't load image", nullptr},
        CorruptCase{"cut.png", [] { return cutFixture("rgb.png", 100); }, "Can't load image", nullptr},
        CorruptCase{"cut.jpg", [] { return cutFixture("rgb.jpg", 400); }, "Can't load image", nullptr},
        CorruptCase{"cut.tga", [] { return cutFixture("rgb24.tga", 1000); }, "Can't load image", nullptr},
        CorruptCase{"cut.bmp", [] { return cutFixture("rgb24.bmp", 1000); }, "Can't load image", nullptr},
        CorruptCase{"line.dds", [] { return dx10File(2, 16, 1, 0); }, "Can't create 2d texture for '/textures/line.dds'", nullptr},
        CorruptCase{"flat.dds", [] { return dx10File(4, 8, 8, 1); }, "is 3d but has depth == 1.", nullptr},
        CorruptCase{"odd.dds", [] { return dx10File(3, 30, 30, 0, DXGI_FORMAT_BC1_UNORM); },
                    "Failed to create shader resource view for /textures/odd.dds", "BC* formats must be aligned by 4"}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// A volume file decodes to a volume; when the resource made for it is no volume texture the load
// fails with a message and keeps nothing.
TEST_F(DriverFixture, AVolumeWhoseResourceIsNoVolumeFailsWithAMessage) {
    writeFile("textures/volume.dds", dx10File(4, 8, 8, 4));
    writeFile("textures/notvolume.dds", dx10File(4, 8, 8, 4));
    TexturePtr volume = load("volume.dds");
    ASSERT_EQ(volume->getState(), TEXTURE_STATE_READY);
    EXPECT_EQ(dx(volume)->desc.type, TEXTURE_TYPE_3D);
    EXPECT_EQ(dx(volume)->desc.depth, 4u);
    const std::int64_t bytesBefore = statistic(render::TEXTURES_MEMORY);
    d3d11::test::failQueryInterface(__uuidof(ID3D11Texture3D));
    TexturePtr refused = load("notvolume.dds");
    EXPECT_EQ(refused->getState(), TEXTURE_STATE_FAILED);
    EXPECT_EQ(dx(refused)->resource, nullptr);
    EXPECT_EQ(statistic(render::TEXTURES_MEMORY), bytesBefore);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "Can't create 3d texture for '/textures/notvolume.dds'."), 1u);
}

// ---- reload -------------------------------------------------------------------------------------

TEST_F(DriverFixture, AChangedFileIsReloadedAndCountedOnce) {
    std::filesystem::path file = writeFile("textures/live.png", drivers_test::pngOfSize(16, 16));
    const auto stamp = std::filesystem::last_write_time(file);
    TexturePtr t = load("live.png");
    ASSERT_EQ(t->getState(), TEXTURE_STATE_READY);
    const std::int64_t counted = statistic(render::TEXTURES_MEMORY) - baselineBytes;

    // Same stamp: nothing happens.
    t->reload();
    EXPECT_EQ(dx(t)->desc.width, 16u);

    writeFile("textures/live.png", drivers_test::pngOfSize(64, 64));
    std::filesystem::last_write_time(file, stamp + std::chrono::seconds(10));
    t->reload();
    EXPECT_EQ(t->getState(), TEXTURE_STATE_READY);
    EXPECT_EQ(dx(t)->desc.width, 64u);
    EXPECT_EQ(dx(t)->desc.mipLevels, 7u);
    const std::int64_t recounted = statistic(render::TEXTURES_MEMORY) - baselineBytes;
    EXPECT_GT(recounted, counted);
    EXPECT_EQ(recounted, std::int64_t(dx(t)->memoryBytes.load())) << "the new image once, not old and new";

    std::filesystem::remove(file);
    t->reload();
    EXPECT_EQ(t->getState(), TEXTURE_STATE_FAILED);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "Can't reload texture /textures/live.png"), 1u);
}

}  // namespace
