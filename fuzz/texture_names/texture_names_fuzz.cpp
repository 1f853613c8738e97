// Texture names come from data (materials, list files, scripts): this target resolves the input
// as a name through the VFS driver (with a configured directory mounted at "/textures/") and the
// default driver, asks whether it exists and reads it, and checks that nothing outside the
// file system's directories is ever read.
//
// Input: the whole input is the name (a 0 byte ends it early, as a C string would).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../fuzz_scratch.h"
#include "TextureDrivers/DX11DefTextureDriver.h"
#include "TextureDrivers/DX11VFSTextureDriver.h"
#include "ko/log.h"
#include "ko/test_control.h"

namespace {

constexpr const char kSecret[] = "SECRET-OUTSIDE-THE-FILE-SYSTEM";

RenderAPI::DX11VFSTextureDriver* g_vfs = nullptr;
RenderAPI::DX11DefTextureDriver* g_def = nullptr;

void writeFile(const std::filesystem::path& p, const std::string& content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

void checkRead(RenderAPI::DX11FileTextureDriver& driver, const char* name) {
    ko::basic_string<char> path;
    driver.resolve(name, path);
    driver.exists(name);
    ko::Ptr<kovfs::IBuffer> buffer = driver.readFile(name);
    if (buffer && buffer->size() >= sizeof(kSecret) - 1 &&
        std::memcmp(buffer->data(), kSecret, sizeof(kSecret) - 1) == 0) {
        std::fprintf(stderr, "texture name '%s' read a file outside the file system\n", name);
        std::abort();
    }
    driver.getVersion(name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ko_set_max_log_level(0);
    const auto root = fuzzScratchDir("dx11r_fuzz_texture_names");
    writeFile(root / "base" / "textures" / "a.png", "inside a");
    writeFile(root / "base" / "textures" / "sub" / "textures" / "b.dds", "inside b");
    writeFile(root / "base" / "top.tga", "inside top");
    writeFile(root / "extra" / "c.png", "inside c");
    writeFile(root / "secret.png", kSecret);
    writeFile(root / "extra_secret" / "d.png", kSecret);
    std::error_code ignored;
    std::filesystem::create_symlink(root / "secret.png", root / "base" / "textures" / "link.png", ignored);
    ko::test::setVfsBaseDir((root / "base").c_str());
    const std::string config = "options = { graphics = { VFSTexturePaths = { '" + (root / "extra").string() + "' } } }";
    ko::test::resetGlobalConfig(config.c_str());
    g_vfs = new RenderAPI::DX11VFSTextureDriver();
    g_vfs->init(nullptr);
    g_def = new RenderAPI::DX11DefTextureDriver();
    g_def->init(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    checkRead(*g_vfs, name.c_str());
    checkRead(*g_def, name.c_str());
    return 0;
}
