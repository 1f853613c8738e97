// File helpers shared by the tests that make the renderer write files: a scratch write
// directory for the core library, and reading back what was written.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "ko/test_control.h"
#include "ko/vfs.h"

namespace test_files {

// Scratch directories still alive, removed at exit: a death test's child ends through exit()
// without running destructors, and would otherwise leave its directory behind.
class ScratchRegistry {
public:
    static ScratchRegistry& instance() {
        static ScratchRegistry* registry = [] {
            auto* r = new ScratchRegistry;  // never destroyed: the exit handler still needs it
            std::atexit([] { instance().removeAll(); });
            return r;
        }();
        return *registry;
    }
    void add(const std::filesystem::path& p) {
        std::lock_guard<std::mutex> lock(mutex_);
        paths_.insert(p);
    }
    void remove(const std::filesystem::path& p) {
        std::error_code ignored;
        std::filesystem::remove_all(p, ignored);
        std::lock_guard<std::mutex> lock(mutex_);
        paths_.erase(p);
    }

private:
    void removeAll() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::error_code ignored;
        for (const auto& p : paths_) std::filesystem::remove_all(p, ignored);
        paths_.clear();
    }
    std::mutex mutex_;
    std::set<std::filesystem::path> paths_;
};

// "<suite>_<test>" of the running test, usable as a file name (parameterised names lose their '/').
inline std::string runningTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name;
}

// A fresh directory made the core library's write directory for the scope, named after the
// process and the running test so that parallel test processes never share one.
class ScratchWriteDir {
public:
    ScratchWriteDir() {
        const std::string name = runningTestName();
        path_ = std::filesystem::temp_directory_path() / ("scratch_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        ScratchRegistry::instance().add(path_);
        EXPECT_TRUE(kovfs::set_write_dir(path_.c_str()));
    }
    ScratchWriteDir(const ScratchWriteDir&) = delete;
    ScratchWriteDir& operator=(const ScratchWriteDir&) = delete;
    ~ScratchWriteDir() {
        ko::test::resetVfs();
        ScratchRegistry::instance().remove(path_);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A write directory for a death test. The child process runs the test again from its start, so
// the path depends only on the test's name (under the working directory of the test run), never
// on the process. The statement of the death test calls use() to make it the core library's write
// directory; the parent reads what the child wrote once the child has ended, and the scope's end
// removes it (the child ends through exit, which runs no destructor of the scope).
class DeathTestWriteDir {
public:
    DeathTestWriteDir() {
        const std::string name = runningTestName();
        path_ = std::filesystem::current_path() / ("death_" + name);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    DeathTestWriteDir(const DeathTestWriteDir&) = delete;
    DeathTestWriteDir& operator=(const DeathTestWriteDir&) = delete;
    ~DeathTestWriteDir() {
        ko::test::resetVfs();
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    void use() const {
        std::filesystem::create_directories(path_);
        kovfs::set_write_dir(path_.c_str());
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::vector<std::string> readLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The entries of `dir`; none when it does not exist.
inline std::vector<std::filesystem::path> filesIn(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::is_directory(dir)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
    return files;
}

}  // namespace test_files
