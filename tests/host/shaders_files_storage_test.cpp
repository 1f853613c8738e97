#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "RenderAPI/ShadersFilesStorage.h"
#include "ko/md5.h"
#include "ko/vfs.h"

namespace fs = std::filesystem;

namespace {

class ShadersFilesStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("host_sfs_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ShadersFilesStorage::instance().clear();
    }
    void TearDown() override {
        ShadersFilesStorage::instance().clear();
        fs::remove_all(dir_);
    }

    std::string write(const std::string& name, const std::string& content) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    static ko::md5 digestOf(const std::string& content) { return ko::md5(content.data(), content.size()); }

    fs::path dir_;
    ShadersFilesStorage& storage_ = ShadersFilesStorage::instance();
};

}  // namespace

TEST_F(ShadersFilesStorageTest, AddRecordsTheDigestOfTheFileContent) {
    const std::string path = write("a.fx", "float4 main() : SV_Target { return 1; }");
    const std::uint64_t id = storage_.add(path.c_str(), true);
    ASSERT_NE(id, ShadersFilesStorage::kInvalidId);

    ko::md5 digest;
    EXPECT_EQ(storage_.get(id, digest), path);
    EXPECT_EQ(digest, digestOf("float4 main() : SV_Target { return 1; }"));
    // The same file, however spelled, keeps its id.
    const std::string respelled = (dir_ / "." / "a.fx").string();
    EXPECT_EQ(storage_.add(respelled.c_str(), true), id);
    EXPECT_NE(storage_.add(write("b.fx", "other").c_str(), true), id);
}

TEST_F(ShadersFilesStorageTest, AChangedFileReadsAsOutdated) {
    const std::string path = write("common.fxh", "#define A 1\n");
    const ko::md5 recorded = digestOf("#define A 1\n");

    std::uint64_t id = ShadersFilesStorage::kInvalidId;
    ASSERT_TRUE(storage_.checkAndAdd(path.c_str(), recorded, id));
    ASSERT_NE(id, ShadersFilesStorage::kInvalidId);
    const std::uint64_t firstId = id;

    write("common.fxh", "#define A 2\n");
    std::uint64_t untouched = ShadersFilesStorage::kInvalidId;
    EXPECT_FALSE(storage_.checkAndAdd(path.c_str(), recorded, untouched));
    EXPECT_EQ(untouched, ShadersFilesStorage::kInvalidId);

    // get reports the current content, and a check against it succeeds with the same id.
    ko::md5 current;
    EXPECT_EQ(storage_.get(firstId, current), path);
    EXPECT_EQ(current, digestOf("#define A 2\n"));
    EXPECT_TRUE(storage_.checkAndAdd(path.c_str(), current, id));
    EXPECT_EQ(id, firstId);
}

TEST_F(ShadersFilesStorageTest, AddWithoutRefreshKeepsTheRecordedDigestOfAKnownFile) {
    const std::string path = write("a.fx", "one");
    const std::uint64_t id = storage_.add(path.c_str(), true);
    write("a.fx", "two");
    EXPECT_EQ(storage_.add(path.c_str(), false), id);
    // get always reads the file again.
    ko::md5 digest;
    storage_.get(id, digest);
    EXPECT_EQ(digest, digestOf("two"));
}

TEST_F(ShadersFilesStorageTest, MissingFilesAndBadArguments) {
    const std::string missing = (dir_ / "missing.fx").string();
    std::uint64_t id = 42;
    EXPECT_FALSE(storage_.checkAndAdd(missing.c_str(), digestOf(""), id));
    EXPECT_FALSE(storage_.checkAndAdd(missing.c_str(), ko::md5(), id));
    EXPECT_FALSE(storage_.checkAndAdd(nullptr, ko::md5(), id));
    EXPECT_FALSE(storage_.checkAndAdd("", ko::md5(), id));
    EXPECT_EQ(id, 42u);

    // A missing file can be registered; its digest is all zero until it appears.
    const std::uint64_t missingId = storage_.add(missing.c_str(), true);
    ASSERT_NE(missingId, ShadersFilesStorage::kInvalidId);
    ko::md5 digest = digestOf("x");
    EXPECT_EQ(storage_.get(missingId, digest), missing);
    EXPECT_EQ(digest, ko::md5());

    EXPECT_EQ(storage_.add(nullptr, true), ShadersFilesStorage::kInvalidId);
    EXPECT_EQ(storage_.add("", true), ShadersFilesStorage::kInvalidId);

    digest = digestOf("x");
    EXPECT_EQ(storage_.get(0, digest), "");
    EXPECT_EQ(digest, ko::md5());
    EXPECT_EQ(storage_.get(ShadersFilesStorage::kInvalidId, digest), "");
    EXPECT_EQ(storage_.get(missingId + 100, digest), "");
}

TEST_F(ShadersFilesStorageTest, ReadsThroughTheVirtualFileSystem) {
    write("vfs_only.fx", "from the mount");
    const kovfs::mount_id mount = kovfs::mount(dir_.c_str(), "/host_sfs_mount", true, "host_sfs_test", false);
    ASSERT_NE(mount, kovfs::INVALID_MOUNT);

    // The virtual path exists only inside the mount, not on the operating system's file system.
    const char* virtualPath = "/host_sfs_mount/vfs_only.fx";
    ASSERT_FALSE(fs::exists(virtualPath));
    std::uint64_t id = ShadersFilesStorage::kInvalidId;
    EXPECT_TRUE(storage_.checkAndAdd(virtualPath, digestOf("from the mount"), id));
    ko::md5 digest;
    EXPECT_EQ(storage_.get(id, digest), virtualPath);
    EXPECT_EQ(digest, digestOf("from the mount"));

    kovfs::unmount(mount);
}

TEST_F(ShadersFilesStorageTest, ConcurrentRegistrationGivesOneIdPerFile) {
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) paths.push_back(write("f" + std::to_string(i) + ".fx", "content " + std::to_string(i)));

    std::vector<std::vector<std::uint64_t>> ids(4, std::vector<std::uint64_t>(paths.size()));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < ids.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (std::size_t i = 0; i < paths.size(); ++i) {
                    ids[t][i] = storage_.add(paths[i].c_str(), (round & 1) != 0);
                    ko::md5 digest;
                    storage_.get(ids[t][i], digest);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::set<std::uint64_t> distinct;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        for (std::size_t t = 1; t < ids.size(); ++t) EXPECT_EQ(ids[t][i], ids[0][i]);
        distinct.insert(ids[0][i]);
        ko::md5 digest;
        EXPECT_EQ(storage_.get(ids[0][i], digest), paths[i]);
        EXPECT_EQ(digest, digestOf("content " + std::to_string(i)));
    }
    EXPECT_EQ(distinct.size(), paths.size());
}
