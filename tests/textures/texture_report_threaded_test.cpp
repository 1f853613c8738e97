// The resource report and the capture on the rendering thread while pooled loads rename their
// textures to the resolved path and install their images (ASan and TSan runs).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../helpers/scratch_files.h"
#include "TextureDrivers/ITextureDriver.h"
#include "Textures/DX11TextureFromFileInternalImpl.h"
#include "texture_fixture.h"

namespace textures_test {
namespace {

using RenderAPI::DX11Texture;

// Loads as the file drivers do: the texture takes the resolved path as its name while the
// placeholder is installed, then the file implementation (loading), then its image, then state 3.
class RenamingDriver final : public RenderAPI::ITextureDriver {
public:
    bool init(RenderAPI::DX11Renderer* renderer) override {
        owner = renderer;
        return true;
    }
    bool load(DX11Texture* texture, const char* name, const RenderAPI::TextureLoadParams& params) override {
        texture->desc.name = std::string("/textures/resolved/by/the/driver/") + name;
        std::this_thread::yield();
        auto* impl = new RenderAPI::DX11TextureFromFileInternalImpl(this, params);
        texture->setInternal(impl);
        std::this_thread::yield();
        std::vector<std::uint32_t> texels(64, 0x80402010u);
        const D3D11_TEXTURE2D_DESC d = rgbaTextureDesc(8, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_IMMUTABLE);
        const D3D11_SUBRESOURCE_DATA init{texels.data(), 32, 0};
        ID3D11Texture2D* resource = nullptr;
        ID3D11ShaderResourceView* view = nullptr;
        if (FAILED(owner->device->CreateTexture2D(&d, &init, &resource))) {
            impl->finishLoad(false);
            return true;
        }
        owner->device->CreateShaderResourceView(resource, nullptr, &view);
        texture->setResource(RenderAPI::TextureDesc("", 8, 8, 1, 1, render::FMT_R8G8B8A8, 0, RenderAPI::TEXTURE_TYPE_2D,
                                                    0, render::MSAA_NONE),
                             resource, view);
        texture->countMemory(&owner->statistics, 256);
        impl->finishLoad(true);
        return true;
    }
    bool exists(const char*) override { return true; }
    ko::basic_string<char> getVersion(const char*) override { return "1"; }

    RenderAPI::DX11Renderer* owner = nullptr;
};

class TextureReportThreadedTest : public RendererFixture {
protected:
    bool deterministicTasks() const override { return false; }
};

TEST_F(TextureReportThreadedTest, ReportAndCaptureWhilePooledLoadsRename) {
    test_files::ScratchWriteDir dir;
    manager->driverList.add(new RenamingDriver());
    constexpr int kTextures = 96;
    std::vector<RenderAPI::TexturePtr> textures;
    for (int i = 0; i < kTextures; ++i) {
        const std::string name = "t" + std::to_string(i) + ".dds";
        textures.push_back(manager->loadTexture(name.c_str(), false, RenderAPI::kDefaultLoadParam, 1, "pool"));
    }
    const std::string stem = (dir.path() / "capture").string();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int reports = 0;
    int captures = 0;
    bool allDone = false;
    while (!allDone && std::chrono::steady_clock::now() < until) {
        const std::string report = manager->buildResourcesReport();
        EXPECT_NE(report.find("Textures by modules:\n"), std::string::npos);
        (void)renderer->getStatistic(nullptr);
        ++reports;
        allDone = true;
        for (int i = 0; i < kTextures; ++i) {
            if (textures[i]->getState() < RenderAPI::TEXTURE_STATE_FAILED) allDone = false;
        }
        // A load only moves its texture forward, so one captured is still ready afterwards (its
        // state before the call says nothing: the load may finish while the call waits for the lock).
        RenderAPI::TexturePtr& sample = textures[reports % kTextures];
        if (manager->saveTexture(sample, stem.c_str(), 0)) {
            EXPECT_EQ(sample->getState(), RenderAPI::TEXTURE_STATE_READY) << "only a ready texture is captured";
            ++captures;
        }
    }
    ASSERT_TRUE(allDone);
    EXPECT_GE(reports, 1);
    (void)captures;

    // Once the loads are done, every texture is reported under its resolved name.
    const std::string report = manager->buildResourcesReport();
    for (int i = 0; i < kTextures; ++i) {
        const std::string name = "t" + std::to_string(i) + ".dds";
        EXPECT_NE(report.find("module=pool/textures/resolved/by/the/driver/" + name + " alias={" + name + " }"),
                  std::string::npos)
            << name;
    }
    EXPECT_NE(report.find("    'pool': textures=96 size=24.00 KB\n"), std::string::npos) << report;
}

}  // namespace
}  // namespace textures_test
