// The file system is used from pool threads (texture loads read files while the rendering thread
// mounts and unmounts texture folders): readers must always see either the old or the new mount
// table, never a torn one, and open files must outlive the mount they came from.
#include "ko/vfs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ko/test_control.h"
#include "vfs_fixture.h"

namespace fs = std::filesystem;

namespace {

using kocore_test::readAll;
using kocore_test::writeFile;

class KocoreVfsThreaded : public kocore_test::VfsTree {
protected:
    KocoreVfsThreaded() : VfsTree("kocore_vfs_mt_") {}
};

}  // namespace

TEST_F(KocoreVfsThreaded, ReadersSeeWholeMountTablesWhileFoldersComeAndGo) {
    // "/textures/a.dds" is in the base directory; the mounted folder overlays it with its own
    // copy and adds "/textures/only.dds".
    writeFile(base / "textures/a.dds", "base-a");
    writeFile(root / "pack/a.dds", "pack-a");
    writeFile(root / "pack/only.dds", "pack-only");
    const std::string pack = (root / "pack").string();
    const std::string packDir = fs::canonical(root / "pack").string();
    const std::string baseDir = fs::canonical(base / "textures").string();

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<long> reads{0};
    auto reader = [&] {
        while (!stop.load(std::memory_order_relaxed)) {
            const std::string a = readAll("/textures/a.dds");
            const std::string only = readAll("/textures/only.dds");
            if (a != "base-a" && a != "pack-a") failures++;
            if (only != "pack-only" && only != "<missing>") failures++;
            const std::string dir = kovfs::get_real_dir("/textures/a.dds");
            if (dir != baseDir && dir != packDir) failures++;
            kovfs::Stat st;
            if (!kovfs::stat("/textures/a.dds", st) || st.size != 6) failures++;
            if (!VFS_exists("textures/a.dds")) failures++;
            if (VFS_FILE* f = VFS_open_read("/textures/only.dds")) {
                char buffer[16] = {};
                if (VFS_getsize(f) != 9 || VFS_read(f, buffer, sizeof buffer) != 9) failures++;
                VFS_close(f);
            }
            reads++;
        }
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) readers.emplace_back(reader);

    for (int round = 0; round < 200; ++round) {
        const kovfs::mount_id id = kovfs::mount(pack.c_str(), "/textures/", true, "vfs_threaded_test", false);
        ASSERT_NE(id, kovfs::INVALID_MOUNT);
        if (round % 2) {
            EXPECT_TRUE(kovfs::unmount(id));
        } else {
            EXPECT_EQ(kovfs::unmount_by_tag("vfs_threaded_test"), 1);
        }
    }
    // Let the readers run against a table that no longer changes as well.
    while (reads.load() < 40) std::this_thread::yield();
    stop = true;
    for (std::thread& t : readers) t.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(readAll("/textures/a.dds"), "base-a");
    EXPECT_FALSE(kovfs::exists("/textures/only.dds"));
}

TEST_F(KocoreVfsThreaded, AnOpenFileOutlivesItsMount) {
    writeFile(root / "cache/entry.fxo", "0123456789");
    const kovfs::mount_id id =
        kovfs::mount((root / "cache").string().c_str(), "/shaders_cache", true, nullptr, true);
    ASSERT_NE(id, kovfs::INVALID_MOUNT);
    kovfs::IFile* file = kovfs::open("/shaders_cache/entry.fxo", kovfs::OPEN_READ, false);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(kovfs::unmount(id));

    // Finished on another thread, as a pool task would.
    std::string got;
    std::thread([&] {
        char buffer[32] = {};
        const std::int64_t n = file->read(buffer, sizeof buffer);
        if (n > 0) got.assign(buffer, static_cast<std::size_t>(n));
        file->close();
    }).join();
    EXPECT_EQ(got, "0123456789");
    EXPECT_FALSE(kovfs::exists("/shaders_cache/entry.fxo"));
}

namespace {

// Reads `vpath` on four threads while `swap` runs again and again on a fifth; how many reads gave
// the outside file ("secret") and how many the inside one ("inside").
struct SwappedReads {
    int leaked = 0;
    int inside = 0;
};

SwappedReads readWhileSwapping(const char* vpath, const std::function<void()>& swap) {
    std::atomic<bool> stop{false};
    std::atomic<int> leaked{0}, inside{0};
    constexpr int kReadsPerThread = 4000;
    auto reader = [&] {
        for (int i = 0; i < kReadsPerThread; ++i) {
            const std::string got = readAll(vpath);
            if (got == "secret") leaked++;
            if (got == "inside") inside++;
            if (VFS_FILE* f = VFS_open_read(vpath)) {
                char buffer[8] = {};
                if (VFS_read(f, buffer, 6) == 6 && std::string(buffer, 6) == "secret") leaked++;
                VFS_close(f);
            }
        }
    };
    std::thread swapper([&] {
        while (!stop.load(std::memory_order_relaxed)) swap();
    });
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) readers.emplace_back(reader);
    for (std::thread& t : readers) t.join();
    stop = true;
    swapper.join();
    return {leaked.load(), inside.load()};
}

}  // namespace

// A name inside a mount keeps changing between a file of the mount and a link to a file outside
// it (each change one atomic rename). Every read gives the inside file or nothing, never the
// outside one: the read opens what it checked, relative to the mount's directory, so no change
// between a check and an open can lead it out.
TEST_F(KocoreVfsThreaded, ALinkSwappedDuringReadsNeverLeadsOutside) {
    if (!kocore_test::systemMakesLinks()) GTEST_SKIP() << "this system makes no symbolic links";
    writeFile(root / "outside/secret.dds", "secret");
    writeFile(root / "tex/a.dds", "inside");
    ASSERT_NE(kovfs::mount((root / "tex").string().c_str(), "/textures/", true, nullptr, false), kovfs::INVALID_MOUNT);
    const fs::path name = root / "tex/a.dds";
    const fs::path nextLink = root / "tex/.next_link";
    const fs::path nextFile = root / "tex/.next_file";
    const SwappedReads reads = readWhileSwapping("/textures/a.dds", [&] {
        std::error_code ec;
        fs::remove(nextLink, ec);
        kocore_test::makeLink(root / "outside/secret.dds", nextLink);
        fs::rename(nextLink, name, ec);
        std::ofstream(nextFile, std::ios::binary) << "inside";
        fs::rename(nextFile, name, ec);
    });
    EXPECT_EQ(reads.leaked, 0);
    EXPECT_GT(reads.inside, 0);
}

// The same for a directory on the way to the file: it keeps changing between a directory of the
// mount and a link to a directory outside it. Every read gives the inside file or nothing.
TEST_F(KocoreVfsThreaded, ADirectorySwappedForALinkDuringReadsNeverLeadsOutside) {
    if (!kocore_test::systemMakesLinks()) GTEST_SKIP() << "this system makes no symbolic links";
    writeFile(root / "outside/sub/a.dds", "secret");
    writeFile(root / "tex/pack/sub/a.dds", "inside");
    ASSERT_NE(kovfs::mount((root / "tex").string().c_str(), "/textures/", true, nullptr, false), kovfs::INVALID_MOUNT);
    const fs::path name = root / "tex/pack";
    const fs::path nextLink = root / "tex/.next_link";
    const fs::path nextDir = root / "tex/.next_dir";
    const SwappedReads reads = readWhileSwapping("/textures/pack/sub/a.dds", [&] {
        // The directory goes aside, a link takes its name, then the directory again.
        std::error_code ec;
        fs::remove(nextLink, ec);
        kocore_test::makeLink(root / "outside", nextLink);
        fs::rename(name, nextDir, ec);
        fs::rename(nextLink, name, ec);
        fs::remove(name, ec);
        fs::rename(nextDir, name, ec);
    });
    EXPECT_EQ(reads.leaked, 0);
    EXPECT_GT(reads.inside, 0);
}
