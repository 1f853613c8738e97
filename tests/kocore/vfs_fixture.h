// A fresh file tree per test for the file-system tests: root/base/ is the VFS base directory,
// and the base directory in use before the test comes back after it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>

#include "ko/test_control.h"
#include "ko/vfs.h"

namespace kocore_test {

inline void writeFile(const std::filesystem::path& p, const std::string& content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// Makes a symbolic link; false when the system made none (Wine answers the call without making
// one, and the C++ library of the Windows toolchain has no link support of its own).
inline bool makeLink(const std::filesystem::path& target, const std::filesystem::path& link) {
#if defined(_WIN32)
    std::error_code error;
    const DWORD flags = (std::filesystem::is_directory(target, error) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    std::filesystem::path native = target;
    native.make_preferred();
    return CreateSymbolicLinkW(link.c_str(), native.c_str(), flags) &&
           GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    return !error;
#endif
}

// Whether this system makes symbolic links at all (tried once, in a folder of its own).
inline bool systemMakesLinks() {
    static const bool makes = [] {
        std::error_code error;
        const auto dir = std::filesystem::temp_directory_path() / ("kocore_link_probe_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir, error);
        std::ofstream(dir / "target", std::ios::binary) << "x";
        const bool made = makeLink(dir / "target", dir / "link");
        std::filesystem::remove_all(dir, error);
        return made;
    }();
    return makes;
}

inline std::string readAll(const char* vpath) {
    auto buf = kovfs::read_file(vpath, false);
    if (!buf) return "<missing>";
    return std::string(static_cast<const char*>(buf->data()), buf->size());
}

class VfsTree : public ::testing::Test {
protected:
    // The prefix keeps the trees of different test programs apart when they run at once.
    explicit VfsTree(const char* prefix) : prefix_(prefix) {}

    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               (prefix_ + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        base = root / "base";
        std::filesystem::create_directories(base);
        savedBase = ko::test::vfsBaseDir();
        ASSERT_TRUE(ko::test::setVfsBaseDir(base.string().c_str()));
        ko::test::resetVfs();
    }
    void TearDown() override {
        ko::test::resetVfs();
        ko::test::setVfsBaseDir(savedBase.c_str());
        ko::test::resetVfs();
        std::filesystem::remove_all(root);
    }

    std::filesystem::path root, base;
    std::string savedBase;

private:
    std::string prefix_;
};

}  // namespace kocore_test
