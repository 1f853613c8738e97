// A shader cache directory holds files left by earlier runs (and whatever else landed there):
// this target fills the directory from the input, adds it (under one or two spellings, writable
// or read-only) and checks the listing and delete logic: nothing outside the directory is ever
// deleted (a directory another mount puts at the cache's point, a file a link in the directory
// points at), a read-only directory loses nothing, and a second spelling of the same directory
// deletes nothing more.
//
// Input: byte 0: bit 0 read-only, bits 1-2 the first spelling, bits 3-4 the second (3: none);
// then records of [u8 name length][name][u8 content length][content].
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../fuzz_scratch.h"
#include "RenderAPI/ShadersFilesStorage.h"
#include "Shaders/DX11ShaderBinaries.h"
#include "Shaders/DX11ShaderManager.h"
#include "ko/log.h"
#include "ko/test_control.h"
#include "ko/vfs.h"

namespace fs = std::filesystem;

namespace {

fs::path g_root;
const std::string kCacheName = "0123456789abcdef0123456789abcdef.fxo";

void writeFile(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

std::size_t filesIn(const fs::path& dir) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

std::string spelling(int which) {
    switch (which) {
        case 0: return "cache";
        case 1: return (g_root / "base" / "cache").string();
        case 2: return "./cache/";
        default: return (g_root / "base" / "via_link").string();
    }
}

void fail(const char* what) {
    std::fprintf(stderr, "shader cache directory: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ko_set_max_log_level(0);
    g_root = fuzzScratchDir("dx11r_fuzz_shader_cache_dir");
    fs::create_directories(g_root / "base" / "cache");
    writeFile(g_root / "outside" / kCacheName, "broken, outside");
    writeFile(g_root / "host" / ("f" + kCacheName), "broken, another mount");
    std::error_code ignored;
    fs::create_directory_symlink(g_root / "base" / "cache", g_root / "base" / "via_link", ignored);
    ko::test::setVfsBaseDir((g_root / "base").c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool readOnly = data[0] & 1;
    const int first = (data[0] >> 1) & 3;
    const int second = (data[0] >> 3) & 3;
    const fs::path cache = g_root / "base" / "cache";
    std::error_code ec;
    fs::remove_all(cache, ec);
    fs::create_directories(cache);
    std::size_t at = 1;
    while (at < size) {
        const std::size_t nameLength = data[at++];
        if (at + nameLength > size) break;
        std::string name(reinterpret_cast<const char*>(data + at), nameLength);
        at += nameLength;
        for (char& c : name)
            if (c == '/' || c == '\0') c = '_';
        std::size_t contentLength = at < size ? data[at++] : 0;
        if (at + contentLength > size) contentLength = size - at;
        const std::string content(reinterpret_cast<const char*>(data + at), contentLength);
        at += contentLength;
        if (name.empty() || name == "." || name == "..") continue;
        writeFile(cache / name, content);
    }
    fs::create_symlink(g_root / "outside" / kCacheName, cache / ("l" + kCacheName), ec);
    const std::size_t before = filesIn(cache);

    static RenderAPI::DX11ShaderManager manager(nullptr, true);
    ShadersFilesStorage::instance().clear();
    const kovfs::mount_id host = kovfs::mount((g_root / "host").c_str(), "/shaders_cache", false, "host", true);
    {
        RenderAPI::DX11ShaderBinaries binaries(&manager);
        binaries.addCacheDir(spelling(first).c_str(), readOnly);
        const std::size_t afterFirst = filesIn(cache);
        if (readOnly && afterFirst != before) fail("a read-only directory lost files");
        if (second != 3) {
            binaries.addCacheDir(spelling(second).c_str(), readOnly);
            if (filesIn(cache) != afterFirst) fail("a second spelling of the directory deleted files");
        }
    }
    kovfs::unmount(host);
    if (!fs::exists(g_root / "outside" / kCacheName)) fail("a file outside the directory was deleted");
    if (!fs::exists(g_root / "host" / ("f" + kCacheName))) fail("another mount's file was deleted");
    if (!fs::is_directory(g_root / "base" / "via_link")) fail("the link to the directory is gone");
    return 0;
}
