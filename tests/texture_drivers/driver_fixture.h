// A texture manager with its own drivers (the VFS and default file drivers first), over a scratch tree:
// <root>/textures/ is the virtual file system's base directory's texture folder and <root>/extra
// is mounted at "/textures/" through "options.graphics.VFSTexturePaths".
#pragma once

#include <DirectXTex.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TextureDrivers/DX11DefTextureDriver.h"
#include "TextureDrivers/DX11VFSTextureDriver.h"
#include "Textures/DX11TextureFromFileInternalImpl.h"
#include "ko/lua_config.h"
#include "scratch_files.h"
#include "texture_fixture.h"

namespace drivers_test {

inline std::vector<std::uint8_t> readFixture(const std::string& name) {
    std::ifstream in(std::string(IMAGE_FIXTURES) + "/" + name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A PNG of the given size (an RGBA pattern) written by the image library.
inline std::vector<std::uint8_t> pngOfSize(std::size_t width, std::size_t height, std::uint8_t seed = 0) {
    DirectX::ScratchImage image;
    image.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM, width, height, 1, 1);
    for (std::size_t i = 0; i < image.GetPixelsSize(); ++i) image.GetPixels()[i] = std::uint8_t(i * 7 + seed);
    DirectX::Blob blob;
    DirectX::SaveToWICMemory(*image.GetImages(), DirectX::WIC_FLAGS_NONE, GUID_ContainerFormatPng, blob);
    const auto* p = static_cast<const std::uint8_t*>(blob.GetBufferPointer());
    return std::vector<std::uint8_t>(p, p + blob.GetBufferSize());
}

class DriverFixture : public textures_test::RendererFixture {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("drivers_" + std::to_string(::getpid()) + "_" + test_files::runningTestName());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "textures");
        std::filesystem::create_directories(root / "extra");
        test_files::ScratchRegistry::instance().add(root);
        ASSERT_TRUE(ko::test::setVfsBaseDir(root.c_str()));
        const std::string config = "options = { graphics = { VFSTexturePaths = { '" + (root / "extra").string() + "' } } }";
        ASSERT_TRUE(ko::test::resetGlobalConfig(config.c_str()));
        RendererFixture::SetUp();
    }
    void TearDown() override {
        RendererFixture::TearDown();
        ko::test::resetVfs();
        ko::test::resetGlobalConfig(nullptr);
        test_files::ScratchRegistry::instance().remove(root);
    }

    // Writes a file under <root>/<relative>.
    std::filesystem::path writeFile(const std::string& relative, const std::vector<std::uint8_t>& bytes) {
        std::filesystem::path p = root / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
    void copyFixture(const std::string& fixture, const std::string& relative) { writeFile(relative, readFixture(fixture)); }

    // An immediate load through the manager (explicit skip value, or the manager's defaults).
    RenderAPI::TexturePtr load(const char* name, std::uint32_t loadParam = RenderAPI::kDefaultLoadParam,
                               std::uint32_t kind = 1) {
        return manager->loadTexture(name, true, loadParam, kind, "drivers_test");
    }
    static RenderAPI::DX11Texture* dx(const RenderAPI::TexturePtr& t) { return static_cast<RenderAPI::DX11Texture*>(t.get()); }
    static RenderAPI::DX11TextureFromFileInternalImpl* fileImpl(const RenderAPI::TexturePtr& t) {
        return dynamic_cast<RenderAPI::DX11TextureFromFileInternalImpl*>(dx(t)->getInternal());
    }
    // The created texture's own description.
    static D3D11_TEXTURE2D_DESC desc2D(const RenderAPI::TexturePtr& t) {
        D3D11_TEXTURE2D_DESC d{};
        ID3D11Texture2D* tex = nullptr;
        if (dx(t)->resource && SUCCEEDED(dx(t)->resource->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&tex)))) {
            tex->GetDesc(&d);
            tex->Release();
        }
        return d;
    }

    std::filesystem::path root;
};

}  // namespace drivers_test
