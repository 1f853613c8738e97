// A fresh file tree per test for the file-system tests: root/base/ is the VFS base directory,
// and the base directory in use before the test comes back after it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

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
        ASSERT_TRUE(ko::test::setVfsBaseDir(base.c_str()));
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
