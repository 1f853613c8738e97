/*
 * Exercises the process-wide store that gives shader source files ids and MD5 digests. The fixture
 * creates a directory, mounts it in the virtual file system and empties the store; tests then
 * write files and pass their paths to add or checkAndAdd, and use get to turn an id back into a
 * path and a digest of the current content. Since the store is a singleton, clearing it before and
 * after a test keeps ids and records from leaking into the next one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "RenderAPI/ShadersFilesStorage.h"
#include "ko/md5.h"
#include "ko/vfs.h"

namespace fs = std::filesystem;

namespace {

class ShadersFilesStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run at the same time out of
        // each other's directory.
        dir_ = fs::temp_directory_path() /
               ("host_sfs_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A crashed earlier run with the same process id may have left files behind.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ShadersFilesStorage::instance().clear();
        // Files are read through the virtual file system only: the test's directory is mounted,
        // so its real paths are readable too.
        mount_ = kovfs::mount(dir_.c_str(), "/host_sfs", true, "host_sfs_test", false);
        ASSERT_NE(mount_, kovfs::INVALID_MOUNT);
    }
    void TearDown() override {
        // The mount goes first, so that it never refers to a directory that has already been
        // removed.
        kovfs::unmount(mount_);
        ShadersFilesStorage::instance().clear();
        fs::remove_all(dir_);
    }

    // Creates or overwrites a file and returns its real path. The temporary stream closes at the
    // end of its statement, so the content is on disk before the caller hands the path to the
    // store.
    std::string write(const std::string& name, const std::string& content) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    static ko::md5 digestOf(const std::string& content) { return ko::md5(content.data(), content.size()); }

    fs::path dir_;
    kovfs::mount_id mount_ = kovfs::INVALID_MOUNT;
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
    // A digest mismatch must fail without writing the output id, which is why a separate variable
    // with the invalid id is passed.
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
    // With false, a known path still gives back its existing id although the content has changed.
    EXPECT_EQ(storage_.add(path.c_str(), false), id);
    // get always reads the file again.
    ko::md5 digest;
    storage_.get(id, digest);
    EXPECT_EQ(digest, digestOf("two"));
}

TEST_F(ShadersFilesStorageTest, MissingFilesAndBadArguments) {
    const std::string missing = (dir_ / "missing.fx").string();
    // An arbitrary marker: after four failed checks it must still be there.
    std::uint64_t id = 42;
    EXPECT_FALSE(storage_.checkAndAdd(missing.c_str(), digestOf(""), id));
    // The all-zero digest is what get reports for an unreadable file, yet it must not count as a
    // match for one.
    EXPECT_FALSE(storage_.checkAndAdd(missing.c_str(), ko::md5(), id));
    EXPECT_FALSE(storage_.checkAndAdd(nullptr, ko::md5(), id));
    EXPECT_FALSE(storage_.checkAndAdd("", ko::md5(), id));
    EXPECT_EQ(id, 42u);

    // A missing file can be registered; its digest is all zero until it appears.
    const std::uint64_t missingId = storage_.add(missing.c_str(), true);
    ASSERT_NE(missingId, ShadersFilesStorage::kInvalidId);
    // Starts from a nonzero digest, so the zero seen afterwards must have been written by get.
    ko::md5 digest = digestOf("x");
    EXPECT_EQ(storage_.get(missingId, digest), missing);
    EXPECT_EQ(digest, ko::md5());

    EXPECT_EQ(storage_.add(nullptr, true), ShadersFilesStorage::kInvalidId);
    EXPECT_EQ(storage_.add("", true), ShadersFilesStorage::kInvalidId);

    digest = digestOf("x");
    // Ids that were never handed out give an empty path, and the digest is reset instead of
    // keeping its old value.
    EXPECT_EQ(storage_.get(0, digest), "");
    EXPECT_EQ(digest, ko::md5());
    EXPECT_EQ(storage_.get(ShadersFilesStorage::kInvalidId, digest), "");
    EXPECT_EQ(storage_.get(missingId + 100, digest), "");
}

TEST_F(ShadersFilesStorageTest, ReadsThroughTheVirtualFileSystem) {
    write("vfs_only.fx", "from the mount");
    // Mounts the same directory a second time under another virtual root, next to the fixture's
    // own mount.
    const kovfs::mount_id mount = kovfs::mount(dir_.c_str(), "/host_sfs_mount", true, "host_sfs_test", false);
    ASSERT_NE(mount, kovfs::INVALID_MOUNT);

    // The virtual path exists only inside the mount, not on the operating system's file system.
    const char* virtualPath = "/host_sfs_mount/vfs_only.fx";
    ASSERT_FALSE(fs::exists(virtualPath));
    std::uint64_t id = ShadersFilesStorage::kInvalidId;
    EXPECT_TRUE(storage_.checkAndAdd(virtualPath, digestOf("from the mount"), id));
    ko::md5 digest;
    // The path comes back as it was registered, in its virtual form, not translated to the real
    // directory.
    EXPECT_EQ(storage_.get(id, digest), virtualPath);
    EXPECT_EQ(digest, digestOf("from the mount"));

    kovfs::unmount(mount);
}

// Dependency paths come from precompiled shader files, which are data: only regular files of a
// source's size inside the mounted directories are read. A device ended the process (an endless
// read into memory), a FIFO blocked it, a file outside every mount was read.
TEST_F(ShadersFilesStorageTest, ReadsOnlyBoundedRegularFilesInsideMounts) {
    // Opening a FIFO for reading normally waits for a writer, and none exists here. A store that
    // opened it that way would hang this test rather than fail it.
    ASSERT_EQ(::mkfifo((dir_ / "pipe.fxh").c_str(), 0600), 0);
    { std::ofstream(dir_ / "huge.fxh", std::ios::binary) << "x"; }
    fs::resize_file(dir_ / "huge.fxh", 17u * 1024u * 1024u);  // sparse, past the 16 MB cap
    // A sibling of the mounted directory, not a child, so no mount covers it. TearDown does not
    // know about it, hence the separate removal at the end.
    const fs::path outsideDir = dir_.string() + "_outside";
    fs::create_directories(outsideDir);
    { std::ofstream(outsideDir / "a.fx", std::ios::binary) << "outside"; }
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"device", "/dev/zero"},
        {"FIFO in a mount", (dir_ / "pipe.fxh").string()},
        {"FIFO by its virtual path", "/host_sfs/pipe.fxh"},
        {"file past the size cap", (dir_ / "huge.fxh").string()},
        {"file outside every mount", (outsideDir / "a.fx").string()},
    };
    for (const Case& c : cases) {
        std::uint64_t id = ShadersFilesStorage::kInvalidId;
        // The digest is the true one for the file outside the mounts, so for that case the refusal
        // can come from its location alone and not from a mismatch.
        EXPECT_FALSE(storage_.checkAndAdd(c.path.c_str(), digestOf("outside"), id)) << c.what;
        EXPECT_FALSE(storage_.checkAndAdd(c.path.c_str(), ko::md5(), id)) << c.what;
        // It can be registered, as a missing file can, with the all-zero digest.
        const std::uint64_t added = storage_.add(c.path.c_str(), true);
        ASSERT_NE(added, ShadersFilesStorage::kInvalidId) << c.what;
        ko::md5 digest = digestOf("x");
        storage_.get(added, digest);
        EXPECT_EQ(digest, ko::md5()) << c.what;
    }
    fs::remove_all(outsideDir);
}

TEST_F(ShadersFilesStorageTest, ConcurrentRegistrationGivesOneIdPerFile) {
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) paths.push_back(write("f" + std::to_string(i) + ".fx", "content " + std::to_string(i)));

    // Rows are sized up front and each thread writes its own row, so the results need no lock; the
    // store is the one thing the threads contend for.
    std::vector<std::vector<std::uint64_t>> ids(4, std::vector<std::uint64_t>(paths.size()));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < ids.size(); ++t) {
        // t is captured by value because the loop changes it while earlier threads are still
        // running.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (std::size_t i = 0; i < paths.size(); ++i) {
                    // Odd rounds refresh the digest and even rounds do not, which mixes both paths
                    // of add across the threads.
                    ids[t][i] = storage_.add(paths[i].c_str(), (round & 1) != 0);
                    ko::md5 digest;
                    storage_.get(ids[t][i], digest);
                }
            }
        });
    }
    // ids may be read only after all writers have finished.
    for (std::thread& thread : threads) thread.join();

    std::set<std::uint64_t> distinct;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Whichever thread registered a file first, the others must have received the same id; row
        // 0 serves as the reference.
        for (std::size_t t = 1; t < ids.size(); ++t) EXPECT_EQ(ids[t][i], ids[0][i]);
        distinct.insert(ids[0][i]);
        ko::md5 digest;
        EXPECT_EQ(storage_.get(ids[0][i], digest), paths[i]);
        EXPECT_EQ(digest, digestOf("content " + std::to_string(i)));
    }
    // Eight files must give eight ids, which rules out two files sharing one.
    EXPECT_EQ(distinct.size(), paths.size());
}
