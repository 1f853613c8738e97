// The shader cache's start-up as one process makes it, for counting its system calls:
//   dx11r_shader_cache_syscalls FILES LOADS
// writes FILES cache files (each effect with three sources: its own effect file and two includes
// that all effects share) into a cache directory once, then loads that directory LOADS times, each
// time as a new process does (an empty source registry, a new cache, the directory added
// writable). Run it under `strace -f -c` with LOADS 1 and LOADS 101: the difference divided by
// 100 * FILES is the system calls per cached file. It prints the files loaded by the last load.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RenderAPI/ShadersFilesStorage.h"
#include "Shaders/DX11ShaderBinaries.h"
#include "Shaders/DX11ShaderManager.h"
#include "ko/log.h"
#include "ko/test_control.h"

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILES LOADS\n", argv[0]);
        return 2;
    }
    const int files = std::atoi(argv[1]);
    const int loads = std::atoi(argv[2]);
    if (files < 1 || loads < 1) {
        std::fprintf(stderr, "FILES and LOADS must be at least 1\n");
        return 2;
    }
    ko_set_max_log_level(8);
    const fs::path root = fs::temp_directory_path() / ("dx11r_shader_cache_syscalls_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path shaders = root / "base" / "vazov" / "shaders";
    writeFile(shaders / "common.fxh", std::string(2048, 'c'));
    writeFile(shaders / "fx" / "lighting.fxh", std::string(4096, 'l'));
    const std::string cacheDir = (root / "cache").string();
    if (!ko::test::setVfsBaseDir((root / "base").c_str())) return 1;
    ko::test::resetVfs();

    const std::string code(3659, 'e');  // about the size of a small compiled effect
    std::vector<std::string> keys;
    {
        RenderAPI::DX11ShaderManager manager(nullptr, true);
        manager.addShaderCache(cacheDir.c_str(), false);
        for (int i = 0; i < files; ++i) {
            const std::string effect = "vazov/shaders/fx/effect" + std::to_string(i) + ".fx";
            writeFile(root / "base" / effect, "technique11 T" + std::to_string(i) + " {}");
            keys.push_back(effect + ":DIRECTX11=true;");
            const ko::vector<ko::basic_string<char>> dependencies = {
                effect.c_str(), "vazov/shaders/common.fxh", "vazov/shaders/fx/lighting.fxh"};
            manager.binaries.add(keys.back().c_str(), dependencies, code.data(), std::uint32_t(code.size()));
        }
    }

    // The manager answers the cache's macro check; each load gets a cache of its own.
    RenderAPI::DX11ShaderManager manager(nullptr, true);
    std::size_t loaded = 0;
    for (int i = 0; i < loads; ++i) {
        ShadersFilesStorage::instance().clear();
        RenderAPI::DX11ShaderBinaries cache(&manager);
        cache.addCacheDir(cacheDir.c_str(), false);
        loaded = cache.size();
    }
    std::printf("loaded %zu of %d cache files\n", loaded, files);

    ShadersFilesStorage::instance().clear();
    ko::test::resetVfs();
    fs::remove_all(root);
    return loaded == std::size_t(files) ? 0 : 1;
}
