// A fresh file tree per test: root/base is the file system's base directory (mounted at "/"), so
// "vazov/shaders/..." names root/base/vazov/shaders/...; the host's shader-file registry starts
// empty. ShaderFilesTest adds log capture; a fixture of its own (a started renderer) holds the
// tree as a member.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "RenderAPI/ShadersFilesStorage.h"
#include "ko/md5.h"
#include "ko/test_control.h"
#include "ko/vfs.h"

namespace shader_files {

inline void writeFile(const std::filesystem::path& p, const std::string& content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Little-endian pieces of a shader cache file, and the MD5 digest of a file's content as the
// file records it.
inline std::string u16(std::uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
inline std::string u32(std::uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}
inline std::string text(const std::string& s) { return u32(std::uint32_t(s.size())) + s; }
inline std::string digestOf(const std::string& content) {
    ko::md5 d(content.data(), content.size());
    return std::string(reinterpret_cast<const char*>(d.data()), 16);
}

// The cache file name of a shader key.
inline std::string cacheName(const std::string& key) { return ko::md5(key.data(), key.size()).str() + ".fxo"; }

class ShaderFileTree {
public:
    // Made for the running test; the base directory it replaces comes back in remove().
    void make() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = std::filesystem::temp_directory_path() /
               ("dx11r_shaders_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(root);
        base = root / "base";
        shaders = base / "vazov" / "shaders";
        std::filesystem::create_directories(shaders);
        savedBase = ko::test::vfsBaseDir();
        ASSERT_TRUE(ko::test::setVfsBaseDir(base.c_str()));
        ko::test::resetVfs();
        ShadersFilesStorage::instance().clear();
    }
    void remove() {
        ShadersFilesStorage::instance().clear();
        ko::test::resetVfs();
        ko::test::setVfsBaseDir(savedBase.c_str());
        ko::test::resetVfs();
        std::filesystem::remove_all(root);
    }

    std::filesystem::path root, base, shaders;

private:
    std::string savedBase;
};

class ShaderFilesTest : public ::testing::Test, protected ShaderFileTree {
protected:
    void SetUp() override {
        make();
        ko::test::setLogCapture(true, false);
        ko::test::clearCapturedLogs();
    }
    void TearDown() override {
        ko::test::setLogCapture(false);
        remove();
    }
};

}  // namespace shader_files
