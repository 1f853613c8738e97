// The texture section of the resource report and the capture of textures into DDS and PNG files.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <DirectXTex.h>

#include "../helpers/scratch_files.h"
#include "Textures/DX11TextureInternalDummy.h"
#include "Textures/DX11TextureInternalImpl.h"
#include "ko/string.h"
#include "texture_fixture.h"

namespace textures_test {
namespace {

using RenderAPI::DX11Texture;
using RenderAPI::TextureDesc;
using RenderAPI::TexturePtr;

class TextureReportTest : public RendererFixture {
protected:
    void TearDown() override {
        // A texture left in the placeholder state would hold its destruction: finish it first.
        for (DX11Texture* texture : pending) texture->setInternal(new RenderAPI::DX11TextureInternalImpl());
        RendererFixture::TearDown();
    }

    // A ready texture of this description (no Direct3D resource) entered in the texture table
    // under each name, as loads and aliases leave them; the manager deletes it at its end.
    DX11Texture* enter(const TextureDesc& desc, const char* module, std::initializer_list<const char*> names,
                       RenderAPI::IDX11TextureInternal* internal = nullptr) {
        auto* texture = new DX11Texture(desc, internal ? internal : new RenderAPI::DX11TextureInternalImpl(), module);
        texture->manager = manager;
        ko::lock_guard guard(manager->registry.mutex);
        for (const char* name : names) manager->registry.textures[name] = texture;
        return texture;
    }

    std::vector<DX11Texture*> pending;
};

TEST_F(TextureReportTest, EmptyTableGivesOnlyTheTotals) {
    EXPECT_EQ(manager->buildResourcesReport(),
              "Textures by modules:\n"
              "uncompress=0 B\n"
              "fullsize(all textures)=0 B\n"
              "usage default=0 B\n"
              "usage dynamic=0 B\n");
}

TEST_F(TextureReportTest, KnownSetGroupedByFormatLargestFirst) {
    // Made through the manager: counted in TEXTURES_MEMORY (16 KB), the report's "fullsize".
    TexturePtr a = manager->createTexture(TextureDesc("a.dds", 64, 64, 1, 1, render::FMT_R8G8B8A8, 0,
                                                      RenderAPI::TEXTURE_TYPE_2D, 0, render::MSAA_NONE),
                                          "MORVANE");
    ASSERT_TRUE(a);
    // One texture under two names, dynamic.
    enter(TextureDesc("rock.dds", 128, 128, 1, 1, render::FMT_R8G8B8A8, 2, RenderAPI::TEXTURE_TYPE_2D, 0,
                      render::MSAA_NONE),
          "terrain", {"rock.dds", "rock_alias"});
    // Staging: named, counted in no usage sum.
    enter(TextureDesc("readback", 32, 32, 1, 1, render::FMT_R8G8B8A8, 6, RenderAPI::TEXTURE_TYPE_2D, 0,
                      render::MSAA_NONE),
          "terrain", {"readback"});
    // Usage 5 has no name; a multisampled target with a resolve copy is backed (80 KB with it).
    enter(TextureDesc("odd", 16, 16, 1, 1, render::FMT_R8G8B8A8, 5, RenderAPI::TEXTURE_TYPE_2D, 0, render::MSAA_NONE),
          "terrain", {"odd"});
    enter(TextureDesc("msaa", 64, 64, 1, 1, render::FMT_R8G8B8A8, 0, RenderAPI::TEXTURE_TYPE_2D,
                      RenderAPI::TEXTURE_FLAG_COLOR_TARGET | RenderAPI::TEXTURE_FLAG_RESOLVE_COPY, render::MSAA_4X),
          "MORVANE", {"msaa"});
    // Multisampled without a resolve copy: not backed.
    enter(TextureDesc("msaa_plain", 8, 8, 1, 1, render::FMT_R8G8B8A8, 0, RenderAPI::TEXTURE_TYPE_2D,
                      RenderAPI::TEXTURE_FLAG_COLOR_TARGET, render::MSAA_4X),
          "MORVANE", {"msaa_plain"});
    // Compressed: in its group's sum, not in the uncompressed sum.
    enter(TextureDesc("grass.dds", 256, 256, 1, 1, render::FMT_DXT1, 0, RenderAPI::TEXTURE_TYPE_2D, 0, render::MSAA_NONE),
          "terrain", {"grass.dds"});
    // Still loading: reported from the table alone.
    pending.push_back(enter(TextureDesc("resolved/path/far.dds", 512, 512, 1, 1, render::FMT_R8G8B8A8, 0,
                                        RenderAPI::TEXTURE_TYPE_2D, 0, render::MSAA_NONE),
                            "loader", {"far.dds"}, &RenderAPI::DX11TextureInternalDummy::instance));

    EXPECT_EQ(manager->buildResourcesReport(),
              "UNKNOWN:\n"
              "\t0 B [LOADING] 0000*0000*00 usage= msaa=0 mips=00 fmt=0 module=loaderfar.dds alias={far.dds }\n"
              "    SUM=0 B\n"
              "R8G8B8A8:\n"
              "\t80.00 KB [BACKED] 0064*0064*01 usage=Default msaa=2 mips=01 fmt=21 module=MORVANEmsaa alias={msaa }\n"
              "\t64.00 KB 0128*0128*01 usage=Dynamic msaa=0 mips=01 fmt=21 module=terrainrock.dds "
              "alias={rock.dds rock_alias }\n"
              "\t16.00 KB 0064*0064*01 usage=Default msaa=0 mips=01 fmt=21 module=MORVANEa.dds alias={a.dds }\n"
              "\t4.00 KB 0032*0032*01 usage=Staging msaa=0 mips=01 fmt=21 module=terrainreadback alias={readback }\n"
              "\t1.00 KB 0008*0008*01 usage=Default msaa=2 mips=01 fmt=21 module=MORVANEmsaa_plain "
              "alias={msaa_plain }\n"
              "\t1.00 KB 0016*0016*01 usage= msaa=0 mips=01 fmt=21 module=terrainodd alias={odd }\n"
              "    SUM=166.00 KB\n"
              "DXT1:\n"
              "\t32.00 KB 0256*0256*01 usage=Default msaa=0 mips=01 fmt=827611204 module=terraingrass.dds "
              "alias={grass.dds }\n"
              "    SUM=32.00 KB\n"
              "Textures by modules:\n"
              "    'MORVANE': textures=3 size=97.00 KB\n"
              "    'loader': textures=1 size=0 B\n"
              "    'terrain': textures=4 size=101.00 KB\n"
              "uncompress=166.00 KB\n"
              "fullsize(all textures)=16.00 KB\n"
              "usage default=129.00 KB\n"
              "usage dynamic=64.00 KB\n");
}

TEST_F(TextureReportTest, SumsOfLargeTexturesDoNotWrap) {
    // 16384 x 16384 texels of 16 bytes: 4 GiB each, past any 32-bit sum.
    const TextureDesc huge("huge", 16384, 16384, 1, 1, render::FMT_R32G32B32A32F, 0, RenderAPI::TEXTURE_TYPE_2D, 0,
                           render::MSAA_NONE);
    TextureDesc second = huge;
    second.name = "huge2";
    enter(huge, "big", {"huge"});
    enter(second, "big", {"huge2"});
    const std::string report = manager->buildResourcesReport();
    EXPECT_NE(report.find("\t4.00 GB 16384*16384*01 usage=Default"), std::string::npos) << report;
    EXPECT_NE(report.find("    SUM=8.00 GB\n"), std::string::npos) << report;
    EXPECT_NE(report.find("    'big': textures=2 size=8.00 GB\n"), std::string::npos) << report;
    EXPECT_NE(report.find("uncompress=8.00 GB\n"), std::string::npos) << report;
    EXPECT_NE(report.find("usage default=8.00 GB\n"), std::string::npos) << report;
}

TEST_F(TextureReportTest, NullEntryIsLoggedAndSkipped) {
    {
        ko::lock_guard guard(manager->registry.mutex);
        manager->registry.textures["ghost"] = nullptr;
    }
    EXPECT_EQ(manager->buildResourcesReport().rfind("Textures by modules:\n", 0), 0u);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "texture ghost is null"), 1u);
    ko::lock_guard guard(manager->registry.mutex);
    manager->registry.textures.erase("ghost");
}

// ---- capture ------------------------------------------------------------------------------------

std::vector<std::uint8_t> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of one image, row by row without padding.
std::vector<std::uint8_t> tightBytes(const DirectX::Image& image, std::size_t bytesPerTexel) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels + y * image.rowPitch;
        bytes.insert(bytes.end(), row, row + image.width * bytesPerTexel);
    }
    return bytes;
}

class SaveTextureTest : public RendererFixture {
protected:
    // A ready RGBA8 2D texture of `slices` x `mips` subresources whose bytes differ per
    // subresource; `images` keeps each subresource's bytes in the capture's order.
    TexturePtr makeTexture(UINT side, UINT mips, UINT slices, DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM,
                           UINT texelBytes = 4) {
        D3D11_TEXTURE2D_DESC d = rgbaTextureDesc(side, D3D11_BIND_SHADER_RESOURCE);
        d.MipLevels = mips;
        d.ArraySize = slices;
        d.Format = format;
        std::vector<D3D11_SUBRESOURCE_DATA> init;
        images.clear();
        images.reserve(mips * slices);
        for (UINT slice = 0; slice < slices; ++slice) {
            for (UINT mip = 0; mip < mips; ++mip) {
                const UINT size = std::max(1u, side >> mip);
                std::vector<std::uint8_t> bytes(size * size * texelBytes);
                for (std::size_t i = 0; i < bytes.size(); ++i) {
                    bytes[i] = static_cast<std::uint8_t>(i * 7 + slice * 50 + mip * 20 + 1);
                }
                images.push_back(std::move(bytes));
                init.push_back(D3D11_SUBRESOURCE_DATA{images.back().data(), size * texelBytes, 0});
            }
        }
        ID3D11Texture2D* resource = nullptr;
        EXPECT_EQ(S_OK, device()->CreateTexture2D(&d, init.data(), &resource));
        auto* texture = new DX11Texture(TextureDesc("captured", side, side, slices, mips, render::FMT_R8G8B8A8, 0,
                                                    slices > 1 ? RenderAPI::TEXTURE_TYPE_2D_ARRAY
                                                               : RenderAPI::TEXTURE_TYPE_2D,
                                                    0, render::MSAA_NONE),
                                        new RenderAPI::DX11TextureInternalImpl(), "tests");
        texture->resource = resource;
        return TexturePtr(texture);
    }

    std::string stem(const char* name) const { return (dir.path() / name).string(); }
    std::vector<std::filesystem::path> written() const { return test_files::filesIn(dir.path()); }

    // No thread holds the manager's lock.
    bool lockIsFree() {
        bool free = false;
        std::thread probe([&] {
            free = manager->registry.mutex.try_lock();
            if (free) manager->registry.mutex.unlock();
        });
        probe.join();
        return free;
    }

    test_files::ScratchWriteDir dir;
    std::vector<std::vector<std::uint8_t>> images;
};

TEST_F(SaveTextureTest, WritesDdsAndPngsThatReadBackAsTheTexture) {
    struct Case {
        const char* what;
        UINT side, mips, slices;
        int format;
        std::vector<std::string> files;  // in the capture's image order
    };
    const Case cases[] = {
        {"dds of a mip chain", 8, 4, 1, 0, {"t.dds"}},
        {"dds of an array", 4, 2, 2, 0, {"t.dds"}},
        {"png of one image", 4, 1, 1, 1, {"t.png"}},
        {"numbered pngs of the mips", 8, 4, 1, 1, {"t0.png", "t1.png", "t2.png", "t3.png"}},
        {"numbered pngs of slices and mips", 4, 2, 2, 1, {"t0.png", "t1.png", "t2.png", "t3.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        TexturePtr texture = makeTexture(c.side, c.mips, c.slices);
        ASSERT_TRUE(manager->saveTexture(texture, stem("t").c_str(), c.format));
        ASSERT_EQ(written().size(), c.files.size());
        if (c.format == 0) {
            const std::vector<std::uint8_t> file = readFile(dir.path() / "t.dds");
            DirectX::TexMetadata meta{};
            DirectX::ScratchImage loaded;
            ASSERT_EQ(S_OK, DirectX::LoadFromDDSMemory(file.data(), file.size(), DirectX::DDS_FLAGS_NONE, &meta, loaded));
            EXPECT_EQ(meta.width, c.side);
            EXPECT_EQ(meta.mipLevels, c.mips);
            EXPECT_EQ(meta.arraySize, c.slices);
            ASSERT_EQ(loaded.GetImageCount(), images.size());
            for (std::size_t i = 0; i < images.size(); ++i) EXPECT_EQ(tightBytes(loaded.GetImages()[i], 4), images[i]) << i;
            continue;
        }
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            const std::vector<std::uint8_t> file = readFile(dir.path() / c.files[i]);
            ASSERT_FALSE(file.empty()) << c.files[i];
            DirectX::ScratchImage loaded;
            ASSERT_EQ(S_OK, DirectX::LoadFromWICMemory(file.data(), file.size(), DirectX::WIC_FLAGS_NONE, nullptr, loaded));
            EXPECT_EQ(tightBytes(*loaded.GetImage(0, 0, 0), 4), images[i]) << c.files[i];
        }
    }
}

TEST_F(SaveTextureTest, RefusalsWriteNothing) {
    TexturePtr ready = makeTexture(4, 1, 1);
    // A ready texture whose resource is gone (an evicted one).
    TexturePtr bare(new DX11Texture(TextureDesc("bare", 4, 4, 1, 1, render::FMT_R8G8B8A8, 0, RenderAPI::TEXTURE_TYPE_2D,
                                                0, render::MSAA_NONE),
                                    new RenderAPI::DX11TextureInternalImpl(), "tests"));
    // Loading and failed textures: a load task owns what they hold.
    TexturePtr loading = makeTexture(4, 1, 1);
    static_cast<DX11Texture*>(loading.get())->setInternal(new RenderAPI::DX11TextureInternalImpl(RenderAPI::TEXTURE_STATE_LOADING));
    TexturePtr failed = makeTexture(4, 1, 1);
    static_cast<DX11Texture*>(failed.get())->setInternal(new RenderAPI::DX11TextureInternalImpl(RenderAPI::TEXTURE_STATE_FAILED));
    const std::string path = stem("t");
    struct Case {
        const char* what;
        TexturePtr texture;
        const char* path;
        int format;
    };
    const Case cases[] = {
        {"null texture", TexturePtr(), path.c_str(), 0},
        {"null path", ready, nullptr, 1},
        {"no resource", bare, path.c_str(), 0},
        {"unknown format", ready, path.c_str(), 2},
        {"negative format", ready, path.c_str(), -1},
        {"still loading", loading, path.c_str(), 1},
        {"failed load", failed, path.c_str(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(manager->saveTexture(c.texture, c.path, c.format));
        EXPECT_TRUE(written().empty());
        EXPECT_TRUE(lockIsFree());
    }
    EXPECT_EQ(ko::test::countCapturedLogs(8, "failed"), 0u);
}

TEST_F(SaveTextureTest, FailuresReleaseEverythingAndTheNextCallWorks) {
    TexturePtr texture = makeTexture(4, 1, 1);
    ID3D11Resource* resource = static_cast<DX11Texture*>(texture.get())->resource;
    resource->AddRef();
    const ULONG references = resource->Release();

    // The capture's staging texture cannot be made.
    d3d11::test::failCall(d3d11::test::CallKind::CreateTexture2D, 1, E_OUTOFMEMORY);
    EXPECT_FALSE(manager->saveTexture(texture, stem("t").c_str(), 0));
    EXPECT_EQ(ko::test::countCapturedLogs(8, "DirectX::CaptureTexture() failed"), 1u);
    // A folder that does not exist: the writers fail.
    EXPECT_FALSE(manager->saveTexture(texture, (dir.path() / "absent" / "t").string().c_str(), 0));
    EXPECT_EQ(ko::test::countCapturedLogs(8, "DirectX::SaveToDDSFile() failed"), 1u);
    EXPECT_FALSE(manager->saveTexture(texture, (dir.path() / "absent" / "t").string().c_str(), 1));
    EXPECT_EQ(ko::test::countCapturedLogs(8, "DirectX::SaveToWICFile() failed"), 1u);
    // A format the PNG writer does not take.
    TexturePtr floats = makeTexture(4, 1, 1, DXGI_FORMAT_R32G32_UINT, 8);
    EXPECT_FALSE(manager->saveTexture(floats, stem("f").c_str(), 1));
    EXPECT_EQ(ko::test::countCapturedLogs(8, "DirectX::SaveToWICFile() failed"), 2u);
    EXPECT_TRUE(written().empty());

    EXPECT_TRUE(lockIsFree());
    resource->AddRef();
    EXPECT_EQ(resource->Release(), references) << "the capture keeps no reference";
    EXPECT_TRUE(manager->saveTexture(texture, stem("t").c_str(), 0));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "t.dds"));
}

}  // namespace
}  // namespace textures_test
