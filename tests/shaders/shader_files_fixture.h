// A fresh file tree per test: root/base is the file system's base directory (mounted at "/"), so
// "vazov/shaders/..." names root/base/vazov/shaders/...; the log is captured.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "RenderAPI/ShadersFilesStorage.h"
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

class ShaderFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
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
        ko::test::setLogCapture(true, false);
        ko::test::clearCapturedLogs();
    }
    void TearDown() override {
        ko::test::setLogCapture(false);
        ShadersFilesStorage::instance().clear();
        ko::test::resetVfs();
        ko::test::setVfsBaseDir(savedBase.c_str());
        ko::test::resetVfs();
        std::filesystem::remove_all(root);
    }

    std::filesystem::path root, base, shaders;
    std::string savedBase;
};

}  // namespace shader_files
