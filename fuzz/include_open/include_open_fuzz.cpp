// Include names come from effect sources (data): this target opens the input as an include of
// the shader compiler through IncludesProvider::Open, over a tree with includes inside
// "vazov/shaders/", a file beside it and one outside the file system, and checks that only files
// inside the shader folder are handed out and recorded.
//
// Input: up to the first '\n' the shader's base folder, the rest the include name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../fuzz_scratch.h"
#include "Shaders/IncludesProvider.h"
#include "ko/log.h"
#include "ko/test_control.h"

namespace {

constexpr const char kSecret[] = "SECRET-OUTSIDE-THE-SHADER-FOLDER";

void writeFile(const std::filesystem::path& p, const std::string& content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ko_set_max_log_level(0);
    const auto root = fuzzScratchDir("dx11r_fuzz_include_open");
    const auto shaders = root / "base" / "vazov" / "shaders";
    writeFile(shaders / "common.fxh", "float4 common;");
    writeFile(shaders / "..common.fxh", "float4 dots;");
    writeFile(shaders / "fx" / "inc" / "deep.fxh", "float4 deep;");
    writeFile(shaders / "empty.fxh", "");
    writeFile(root / "base" / "vazov" / "beside.fxh", kSecret);
    writeFile(root / "outside.fxh", kSecret);
    std::error_code ignored;
    std::filesystem::create_symlink(root / "outside.fxh", shaders / "link.fxh", ignored);
    ko::test::setVfsBaseDir((root / "base").c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    RenderAPI::IncludesProvider provider;
    provider.baseFolder = split == std::string::npos ? "" : input.substr(0, split).c_str();
    const std::string name = split == std::string::npos ? input : input.substr(split + 1);
    LPCVOID text = nullptr;
    UINT bytes = 0;
    provider.Open(D3D_INCLUDE_LOCAL, name.c_str(), nullptr, &text, &bytes);
    if (text) {
        if (bytes >= sizeof(kSecret) - 1 && std::memcmp(text, kSecret, sizeof(kSecret) - 1) == 0) {
            std::fprintf(stderr, "include '%s' read a file outside the shader folder\n", name.c_str());
            std::abort();
        }
        provider.Close(text);
    }
    for (const auto& path : provider.openedFiles) {
        if (path.compare(0, 14, "vazov/shaders/") != 0) {
            std::fprintf(stderr, "include '%s' recorded '%s'\n", name.c_str(), path.c_str());
            std::abort();
        }
    }
    return 0;
}
