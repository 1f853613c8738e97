#include "ko/vfs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ko/test_control.h"
#include "vfs_fixture.h"

namespace fs = std::filesystem;

namespace {

using kocore_test::readAll;
using kocore_test::writeFile;

// A fresh tree per test: base/ is the VFS base directory, outside/ lies beside it.
class KocoreVfs : public kocore_test::VfsTree {
protected:
    KocoreVfs() : VfsTree("kocore_vfs_") {}
    void SetUp() override {
        VfsTree::SetUp();
        // A failed ASSERT in VfsTree::SetUp leaves only that function, so it has to be checked
        // here before building on a tree that may be half set up.
        if (HasFatalFailure()) return;
        outside = root / "outside";
        fs::create_directories(outside);
        writeFile(outside / "secret.txt", "secret");
        // Capture starts last, so the counts in the tests do not include messages from setting up
        // the tree.
        ko::test::setLogCapture(true, false);
    }
    // GoogleTest calls this even when SetUp returned early. Capture ends before the base class
    // tears down the VFS and the tree.
    void TearDown() override {
        ko::test::setLogCapture(false);
        ko::test::clearCapturedLogs();
        VfsTree::TearDown();
    }
    // Lies directly under root, so "../outside" from base/ reaches it, and it is deleted together
    // with root.
    fs::path outside;
};

TEST_F(KocoreVfs, BaseDirectoryIsTheRoot) {
    writeFile(base / "vazov/shaders/common.fxh", "float4 x;");
    EXPECT_EQ(readAll("vazov/shaders/common.fxh"), "float4 x;");
    EXPECT_EQ(readAll("/vazov/shaders/common.fxh"), "float4 x;");
    EXPECT_EQ(readAll("\\vazov\\shaders\\common.fxh"), "float4 x;");
    // No directory named inter exists, so the ".." has to be resolved on the path text: inter/..
    // cancels out and leaves vazov/shaders/common.fxh.
    EXPECT_EQ(readAll("vazov/shaders/inter/../common.fxh"), "float4 x;");
    EXPECT_FALSE(kovfs::read_file("vazov/missing.fxh"));
    // A null path counts as a miss, like a name that does not exist.
    EXPECT_FALSE(kovfs::read_file(nullptr));
    EXPECT_FALSE(kovfs::read_file("vazov/shaders"));  // a directory is no file
    EXPECT_TRUE(kovfs::exists("vazov/shaders"));
    EXPECT_TRUE(kovfs::is_directory("/vazov"));
}

TEST_F(KocoreVfs, MountsOverlayInSearchOrder) {
    writeFile(root / "one/a.dds", "one-a");
    writeFile(root / "two/a.dds", "two-a");
    writeFile(root / "two/b.dds", "two-b");
    writeFile(root / "zero/a.dds", "zero-a");
    auto one = kovfs::mount((root / "one").string().c_str(), "/textures/", true, "T", false);
    auto two = kovfs::mount((root / "two").string().c_str(), "/textures/", true, "T", false);
    ASSERT_NE(one, kovfs::INVALID_MOUNT);
    ASSERT_NE(two, kovfs::INVALID_MOUNT);
    EXPECT_EQ(readAll("/textures/a.dds"), "one-a");
    EXPECT_EQ(readAll("/textures/b.dds"), "two-b");
    // Not appended: searched first.
    auto zero = kovfs::mount((root / "zero").string().c_str(), "/textures", false, nullptr, false);
    EXPECT_EQ(readAll("/textures/a.dds"), "zero-a");
    EXPECT_TRUE(kovfs::unmount(zero));
    EXPECT_FALSE(kovfs::unmount(zero));
    EXPECT_EQ(readAll("/textures/a.dds"), "one-a");
    EXPECT_EQ(kovfs::get_real_dir("/textures/b.dds"), fs::canonical(root / "two").string());
    EXPECT_EQ(kovfs::mount((root / "nope").string().c_str(), "/textures", true, "T", false), kovfs::INVALID_MOUNT);
}

TEST_F(KocoreVfs, UnmountByTagRemovesTheWholeGroup) {
    writeFile(root / "one/a.dds", "1");
    writeFile(root / "two/b.dds", "2");
    writeFile(root / "three/c.dds", "3");
    kovfs::mount((root / "one").string().c_str(), "/textures/", true, "DX11VFSTextureDriver", false);
    kovfs::mount((root / "two").string().c_str(), "/textures/", true, "DX11VFSTextureDriver", false);
    kovfs::mount((root / "three").string().c_str(), "/other/", true, "Else", false);
    EXPECT_EQ(kovfs::unmount_by_tag("DX11VFSTextureDriver"), 2);
    EXPECT_FALSE(kovfs::exists("/textures/a.dds"));
    EXPECT_FALSE(kovfs::exists("/textures/b.dds"));
    EXPECT_TRUE(kovfs::exists("/other/c.dds"));
    EXPECT_EQ(kovfs::unmount_by_tag("DX11VFSTextureDriver"), 0);
    EXPECT_EQ(kovfs::unmount_by_tag(nullptr), 0);
}

TEST_F(KocoreVfs, PathsCannotLeaveTheirMounts) {
    writeFile(root / "tex/a.dds", "a");
    writeFile(base / "cfg.lua", "cfg");
    ASSERT_NE(kovfs::mount((root / "tex").string().c_str(), "/textures/", true, "T", false), kovfs::INVALID_MOUNT);
    // Where the system makes no links the link rows name nothing, and are refused all the same.
    const bool links = kocore_test::makeLink(outside / "secret.txt", root / "tex/link_out.dds") &&
                       kocore_test::makeLink(outside, root / "tex/dir_out") && kocore_test::makeLink(root / "tex/a.dds", root / "tex/link_in.dds") &&
                       kocore_test::makeLink(outside / "secret.txt", base / "base_link_out.txt");

    const char* refused[] = {
        "/textures/../../outside/secret.txt",
        "../outside/secret.txt",
        "/../outside/secret.txt",
        "..\\..\\outside\\secret.txt",
        "/textures/link_out.dds",
        "/textures/dir_out/secret.txt",
        "/base_link_out.txt",
        "C:/outside/secret.txt",
        "/textures/a.dds:stream",
    };
    for (const char* p : refused) {
        EXPECT_FALSE(kovfs::exists(p)) << p;
        EXPECT_FALSE(kovfs::read_file(p)) << p;
        EXPECT_EQ(VFS_open_read(p), nullptr) << p;
        kovfs::Stat st;
        EXPECT_FALSE(kovfs::stat(p, st)) << p;
    }
    // An absolute OS path is a virtual path: it names nothing outside the tree.
    std::string abs = (outside / "secret.txt").string();
    EXPECT_FALSE(kovfs::exists(abs.c_str()));
    // ".." that stays inside, and a link that stays inside, are fine.
    EXPECT_EQ(readAll("/textures/../textures/a.dds"), "a");
    if (links) {
        EXPECT_EQ(readAll("/textures/link_in.dds"), "a");
    }
    EXPECT_EQ(readAll("/cfg.lua"), "cfg");
    // The enumeration does not show links that lead out.
    auto names = kovfs::list("/textures");
    const ko::vector<ko::string> shown =
        links ? ko::vector<ko::string>{"a.dds", "link_in.dds"} : ko::vector<ko::string>{"a.dds"};
    EXPECT_EQ(names, shown);
}

// Links among the directories above a file's name: those that stay inside the mount lead to the
// file, from any depth and with ".." in their targets; those that lead out are refused.
TEST_F(KocoreVfs, DirectoryLinksOnTheWayAreResolvedInsideTheMount) {
    if (!kocore_test::systemMakesLinks()) GTEST_SKIP() << "this system makes no symbolic links";
    const fs::path tex = root / "tex";
    writeFile(tex / "real/b.dds", "b");
    writeFile(tex / "deep/top.dds", "top");
    writeFile(tex / "deep/a/b/c.dds", "c");
    writeFile(outside / "x/b.dds", "outside-b");
    ASSERT_TRUE(kocore_test::makeLink("real", tex / "rel_in"));
    ASSERT_TRUE(kocore_test::makeLink(tex / "real", tex / "abs_in"));
    ASSERT_TRUE(kocore_test::makeLink("../../top.dds", tex / "deep/a/b/up.dds"));
    ASSERT_TRUE(kocore_test::makeLink("../../../../outside/secret.txt", tex / "deep/a/b/climb.dds"));
    ASSERT_TRUE(kocore_test::makeLink("../..", tex / "deep/a/b/back"));
    ASSERT_TRUE(kocore_test::makeLink(outside / "x", tex / "deep/a/out"));
    ASSERT_TRUE(kocore_test::makeLink("../../../outside/x", tex / "deep/rel_out"));
    ASSERT_NE(kovfs::mount(tex.string().c_str(), "/textures", true, nullptr, false), kovfs::INVALID_MOUNT);
    struct Row {
        const char* path;
        const char* content;  // "<missing>" when refused
    } rows[] = {
        {"/textures/rel_in/b.dds", "b"},
        {"/textures/abs_in/b.dds", "b"},
        {"/textures/deep/a/b/c.dds", "c"},
        {"/textures/deep/a/b/up.dds", "top"},
        {"/textures/deep/a/b/back/top.dds", "top"},
        {"/textures/deep/a/b/back/a/b/c.dds", "c"},
        {"/textures/deep/a/b/climb.dds", "<missing>"},
        {"/textures/deep/a/out/b.dds", "<missing>"},
        {"/textures/deep/rel_out/b.dds", "<missing>"},
        {"/textures/deep/a/b/back/a/out/b.dds", "<missing>"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(readAll(r.path), r.content) << r.path;
        kovfs::Stat st;
        EXPECT_EQ(kovfs::stat(r.path, st), std::string(r.content) != "<missing>") << r.path;
    }
}

// Nothing found by one read decides the next: a directory replaced between two reads by another
// directory gives the new one's file, and one replaced by a link that leads outside the mount
// gives nothing, for reads, listings and writes alike.
TEST_F(KocoreVfs, ADirectoryReplacedBetweenCallsIsMetAsItIsNow) {
    const fs::path tex = root / "tex";
    writeFile(tex / "pack/sub/a.dds", "first");
    writeFile(root / "next/sub/a.dds", "second");
    writeFile(outside / "sub/a.dds", "outside");
    ASSERT_NE(kovfs::mount(tex.string().c_str(), "/textures", true, nullptr, true), kovfs::INVALID_MOUNT);
    EXPECT_EQ(readAll("/textures/pack/sub/a.dds"), "first");
    EXPECT_EQ(kovfs::list("/textures/pack/sub"), ko::vector<ko::string>{"a.dds"});

    fs::rename(tex / "pack", root / "old_pack");
    fs::rename(root / "next", tex / "pack");
    EXPECT_EQ(readAll("/textures/pack/sub/a.dds"), "second");

    if (!kocore_test::systemMakesLinks()) return;
    fs::rename(tex / "pack", root / "next");
    ASSERT_TRUE(kocore_test::makeLink(outside, tex / "pack"));
    EXPECT_EQ(readAll("/textures/pack/sub/a.dds"), "<missing>");
    EXPECT_FALSE(kovfs::exists("/textures/pack/sub/a.dds"));
    EXPECT_TRUE(kovfs::list("/textures/pack/sub").empty());
    const std::string through = fs::canonical(tex).string() + "/pack/sub/new.dds";
    EXPECT_EQ(kovfs::open(through.c_str(), kovfs::OPEN_WRITE, false), nullptr);
    EXPECT_EQ(VFS_remove((fs::canonical(tex).string() + "/pack/sub/a.dds").c_str()), 0);
    EXPECT_FALSE(fs::exists(outside / "sub/new.dds"));
    EXPECT_TRUE(fs::exists(outside / "sub/a.dds"));
}

TEST_F(KocoreVfs, EnumerateReportsDirectoryAndEachNameOnce) {
    writeFile(root / "one/x.fxo", "1");
    writeFile(root / "two/x.fxo", "2");
    writeFile(root / "two/y.fxo", "3");
    kovfs::mount((root / "one").string().c_str(), "/shaders_cache", true, nullptr, true);
    kovfs::mount((root / "two").string().c_str(), "/shaders_cache", true, nullptr, true);
    kovfs::mount((root / "one").string().c_str(), "/deep/er/mount", true, nullptr, false);
    struct Seen {
        ko::vector<std::pair<ko::string, ko::string>> items;
    } seen;
    kovfs::enumerate("shaders_cache/", [](void* ctx, const char* dir, const char* name) {
        static_cast<Seen*>(ctx)->items.emplace_back(dir, name);
    }, &seen);
    ASSERT_EQ(seen.items.size(), 2u);
    EXPECT_EQ(seen.items[0], (std::pair<ko::string, ko::string>{"/shaders_cache", "x.fxo"}));
    EXPECT_EQ(seen.items[1], (std::pair<ko::string, ko::string>{"/shaders_cache", "y.fxo"}));
    // Mount points show up as directories of the tree above them.
    auto top = kovfs::list("/");
    EXPECT_NE(std::find(top.begin(), top.end(), "deep"), top.end());
    EXPECT_NE(std::find(top.begin(), top.end(), "shaders_cache"), top.end());
    EXPECT_EQ(kovfs::list("/deep/er"), (ko::vector<ko::string>{"mount"}));
    EXPECT_TRUE(kovfs::is_directory("/deep/er"));
}

TEST_F(KocoreVfs, WriteDirectoryAndRealPathChanges) {
    ko::string wd = VFS_get_writedir();
    EXPECT_EQ(wd, fs::canonical(base).generic_string() + "/");
    EXPECT_EQ(ko::string(VFS_get_write_dir_vorn()) + "/", wd);
    ASSERT_TRUE(kovfs::set_write_dir((root / "write").string().c_str()));
    const char* oldText = VFS_get_writedir();
    EXPECT_EQ(ko::string(oldText), fs::canonical(root / "write").generic_string() + "/");

    // Relative real paths land in the base directory.
    EXPECT_EQ(VFS_mkdir("cache/shaders"), 1);
    EXPECT_TRUE(fs::is_directory(base / "cache/shaders"));
    kovfs::IFile* f = kovfs::open("cache/shaders/abc.fxo", kovfs::OPEN_WRITE, false);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->write("hello", 5), 5);
    EXPECT_EQ(f->read(nullptr, 0) <= 0, true);
    f->close();
    EXPECT_EQ(readAll("/cache/shaders/abc.fxo"), "hello");
    // Into the write directory by its real path.
    VFS_FILE* w = VFS_open_write((std::string(VFS_get_writedir()) + "Logs.txt").c_str());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(VFS_write(w, "tdr", 3), 3);
    VFS_close(w);
    EXPECT_TRUE(fs::exists(root / "write/Logs.txt"));

    // Nothing outside the base, the write directory and writable mounts.
    std::string outsideFile = (outside / "new.txt").string();
    EXPECT_EQ(kovfs::open(outsideFile.c_str(), kovfs::OPEN_WRITE, false), nullptr);
    EXPECT_EQ(kovfs::open("../outside/new.txt", kovfs::OPEN_WRITE, false), nullptr);
    EXPECT_EQ(VFS_remove((outside / "secret.txt").string().c_str()), 0);
    EXPECT_EQ(VFS_remove("../outside/secret.txt"), 0);
    const bool links = kocore_test::makeLink(outside, base / "out_dir");
    EXPECT_EQ(kovfs::open("out_dir/new.txt", kovfs::OPEN_WRITE, false), nullptr);
    EXPECT_EQ(VFS_remove("out_dir/secret.txt"), 0);
    EXPECT_TRUE(fs::exists(outside / "secret.txt"));
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_EQ(ko::test::countCapturedLogs(8, "outside the writable directories"), links ? 6u : 4u);
    // Directories may be made anywhere; files in them only once the directory is mounted writable.
    EXPECT_EQ(VFS_mkdir((outside / "made").string().c_str()), 1);
    std::string inMade = (outside / "made/x.fxo").string();
    EXPECT_EQ(kovfs::open(inMade.c_str(), kovfs::OPEN_WRITE, false), nullptr);
    auto madeMount = kovfs::mount((outside / "made").string().c_str(), "/made", true, nullptr, true);
    ASSERT_NE(madeMount, kovfs::INVALID_MOUNT);
    kovfs::unmount(madeMount);
    kovfs::IFile* made = kovfs::open(inMade.c_str(), kovfs::OPEN_WRITE, false);
    ASSERT_NE(made, nullptr);
    made->close();

    // A writable mount opens its directory for changes; removing a link removes only the link.
    writeFile(root / "cache2/old.fxo", "x");
    ASSERT_NE(kovfs::mount((root / "cache2").string().c_str(), "/shaders_cache", true, nullptr, true), kovfs::INVALID_MOUNT);
    if (kocore_test::makeLink(outside / "secret.txt", root / "cache2/link.fxo")) {
        EXPECT_EQ(VFS_remove((root / "cache2/link.fxo").string().c_str()), 1);
    }
    EXPECT_TRUE(fs::exists(outside / "secret.txt"));
    std::string realDir = kovfs::get_real_dir("/shaders_cache/old.fxo");
    EXPECT_EQ(VFS_remove((realDir + "/old.fxo").c_str()), 1);
    EXPECT_FALSE(kovfs::exists("/shaders_cache/old.fxo"));
    f = kovfs::open("/shaders_cache/new.fxo", kovfs::OPEN_WRITE, false);
    ASSERT_NE(f, nullptr);
    f->close();
    EXPECT_TRUE(fs::exists(root / "cache2/new.fxo"));
    EXPECT_STREQ(oldText, (fs::canonical(root / "write").generic_string() + "/").c_str());
}

TEST_F(KocoreVfs, CFileFunctionsAndTimes) {
    writeFile(base / "inc/a.fxh", "0123456789");
    VFS_FILE* h = VFS_open_read("inc/a.fxh");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(VFS_getsize(h), 10);
    // Zero-filled, so after ten bytes have been read buf[10] still ends the string for the
    // comparison below.
    char buf[16] = {};
    EXPECT_EQ(VFS_read(h, buf, 4), 4);
    // Four of the ten bytes are consumed, so a request for 100 returns the remaining 6. The next
    // read is at the end of the file and returns 0, not an error.
    EXPECT_EQ(VFS_read(h, buf + 4, 100), 6);
    EXPECT_EQ(VFS_read(h, buf, 1), 0);
    EXPECT_EQ(VFS_write(h, "x", 1), -1);  // opened for reading
    EXPECT_STREQ(buf, "0123456789");
    VFS_close(h);
    VFS_close(nullptr);
    EXPECT_EQ(VFS_getsize(nullptr), -1);
    EXPECT_EQ(VFS_read(nullptr, buf, 1), -1);
    EXPECT_EQ(VFS_exists("inc/a.fxh"), 1);
    EXPECT_EQ(VFS_exists("inc/b.fxh"), 0);

    // Two days back, so a time that merely reflects the file's creation a moment ago cannot pass.
    auto when = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(base / "inc/a.fxh", when);
    kovfs::Stat st;
    ASSERT_TRUE(kovfs::stat("/inc/a.fxh", st));
    EXPECT_EQ(st.size, 10u);
    EXPECT_FALSE(st.isDirectory);
    EXPECT_EQ(VFS_get_mod_time("inc/a.fxh"), st.modTime);
    // The file clock may count from a different epoch than the system clock, so the time is
    // converted before its whole seconds are compared with modTime.
    auto sysWhen = std::chrono::file_clock::to_sys(when);
    EXPECT_EQ(static_cast<long long>(st.modTime),
              std::chrono::duration_cast<std::chrono::seconds>(sysWhen.time_since_epoch()).count());
    // A missing file has time 0, so callers cannot tell it from a file dated at the epoch by this
    // value alone.
    EXPECT_EQ(VFS_get_mod_time("inc/none.fxh"), 0ul);
}

TEST_F(KocoreVfs, BuffersAndTerminator) {
    writeFile(base / "t.txt", "abc");
    auto buf = kovfs::read_file("t.txt", true);
    ASSERT_TRUE(buf);
    // The terminator is not counted in the size: three characters are reported, and the zero byte
    // the next check relies on lies just past them.
    EXPECT_EQ(buf->size(), 3u);
    EXPECT_STREQ(static_cast<const char*>(buf->data()), "abc");
    writeFile(base / "empty.txt", "");
    auto empty = kovfs::read_file("empty.txt", false);
    // An empty file gives a valid buffer of size 0, which keeps it distinct from a missing file,
    // where the result is null.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);

    auto mem = kovfs::MemBuffer::create(64);
    ASSERT_TRUE(mem);
    EXPECT_EQ(mem->size(), 64u);
    EXPECT_EQ(static_cast<unsigned char*>(mem->data())[63], 0);
    ko::Ptr<kovfs::IBuffer> asBuffer = mem;
    // Both pointers share one object, so the count is 2, and the truncation below shows through
    // asBuffer as well.
    EXPECT_EQ(mem->refCount(), 2);
    // Truncating can shrink but not grow: 65 exceeds the 64 bytes held and is refused, while 10 is
    // accepted.
    EXPECT_FALSE(mem->truncate(65));
    EXPECT_TRUE(mem->truncate(10));
    EXPECT_EQ(asBuffer->size(), 10u);
}

// A write never follows a symbolic link at the file's name, dangling or not, in any writable
// place; a link among the directories above it may not lead outside the place either.
TEST_F(KocoreVfs, DanglingLinksAreNeverFollowedByAWrite) {
    if (!kocore_test::systemMakesLinks()) GTEST_SKIP() << "this system makes no symbolic links";
    ASSERT_TRUE(kovfs::set_write_dir((root / "write").string().c_str()));
    fs::create_directories(root / "cache");
    ASSERT_NE(kovfs::mount((root / "cache").string().c_str(), "/shaders_cache", true, nullptr, true), kovfs::INVALID_MOUNT);
    struct Place {
        const char* what;
        fs::path dir;        // where the links are made
        std::string prefix;  // how a write names a file there
    };
    const Place places[] = {
        {"base directory, relative real path", base, ""},
        {"write directory, real path", root / "write", fs::canonical(root / "write").generic_string() + "/"},
        {"writable mount, virtual path", root / "cache", "/shaders_cache/"},
        {"writable mount, real path", root / "cache", fs::canonical(root / "cache").string() + "/"},
    };
    int n = 0;
    for (const Place& p : places) {
        struct Link {
            std::string name;
            fs::path target;
        };
        const std::string tag = std::to_string(n++);
        const Link links[] = {
            {"up" + tag + ".fxo", fs::path("../../outside") / ("up" + tag + ".txt")},  // relative, climbing out
            {"abs" + tag + ".fxo", outside / ("abs" + tag + ".txt")},                   // absolute, outside
            {"in" + tag + ".fxo", p.dir / ("missing" + tag + ".txt")},                  // inside, missing
            {"secret" + tag + ".fxo", outside / "secret.txt"},                          // an existing outside file
        };
        for (const Link& l : links) {
            kocore_test::makeLink(l.target, p.dir / l.name);
            const std::string path = p.prefix + l.name;
            EXPECT_EQ(kovfs::open(path.c_str(), kovfs::OPEN_WRITE, false), nullptr) << p.what << ": " << l.name;
            EXPECT_EQ(kovfs::open(path.c_str(), kovfs::OPEN_WRITE, true), nullptr) << p.what << ": " << l.name;
            EXPECT_EQ(VFS_open_write(path.c_str()), nullptr) << p.what << ": " << l.name;
            const fs::path resolved = l.target.is_relative() ? p.dir / l.target : l.target;
            if (l.name.rfind("secret", 0) != 0) {
                EXPECT_FALSE(fs::exists(resolved)) << p.what << ": " << l.name;
            }
            // Removing the name removes the link only.
            EXPECT_EQ(VFS_remove(path.c_str()), 1) << p.what << ": " << l.name;
            EXPECT_FALSE(fs::is_symlink(fs::symlink_status(p.dir / l.name))) << p.what << ": " << l.name;
        }
        // A directory link above the name that leads outside.
        kocore_test::makeLink(outside, p.dir / ("out" + tag));
        const std::string through = p.prefix + "out" + tag + "/new.txt";
        EXPECT_EQ(kovfs::open(through.c_str(), kovfs::OPEN_WRITE, false), nullptr) << p.what;
        EXPECT_FALSE(fs::exists(outside / "new.txt")) << p.what;
    }
    EXPECT_EQ(readAll("/../outside/secret.txt"), "<missing>");
    std::ifstream secret(outside / "secret.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "secret");
    EXPECT_GE(ko::test::countCapturedLogs(8, "a symbolic link"), 1u);
    // Plain files in the same places are still written.
    for (const Place& p : places) {
        const std::string path = p.prefix + "plain.fxo";
        kovfs::IFile* f = kovfs::open(path.c_str(), kovfs::OPEN_WRITE, false);
        ASSERT_NE(f, nullptr) << p.what;
        EXPECT_EQ(f->write("ok", 2), 2);
        f->close();
        EXPECT_TRUE(fs::is_regular_file(p.dir / "plain.fxo")) << p.what;
    }
}

#if !defined(_WIN32)  // no FIFOs in a Windows file system
// A FIFO (or anything but a regular file or a directory) in a mount is refused at once by every
// read and write, instead of blocking the reading thread forever.
TEST_F(KocoreVfs, FifosAreRefusedWithoutBlocking) {
    fs::create_directories(root / "cache");
    ASSERT_EQ(::mkfifo((base / "pipe.lua").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((root / "cache/pipe.fxo").c_str(), 0600), 0);
    ASSERT_NE(kovfs::mount((root / "cache").string().c_str(), "/shaders_cache", true, nullptr, true), kovfs::INVALID_MOUNT);
    for (const char* p : {"/pipe.lua", "/shaders_cache/pipe.fxo"}) {
        EXPECT_FALSE(kovfs::read_file(p)) << p;
        EXPECT_EQ(kovfs::open(p, kovfs::OPEN_READ), nullptr) << p;
        EXPECT_EQ(VFS_open_read(p), nullptr) << p;
        EXPECT_TRUE(kovfs::exists(p)) << p;  // it is there, it just is no file to read
    }
    const std::string real = fs::canonical(root / "cache").string() + "/pipe.fxo";
    EXPECT_EQ(kovfs::open_mounted_real(real.c_str()), nullptr);
    EXPECT_EQ(kovfs::open(real.c_str(), kovfs::OPEN_WRITE, false), nullptr);
    EXPECT_EQ(kovfs::open("pipe.lua", kovfs::OPEN_WRITE, true), nullptr);
    EXPECT_GE(ko::test::countCapturedLogs(8, "not a regular file"), 5u);
}
#endif

// Only what the host mounts is visible: without a base directory the current directory is not
// readable through the VFS, and "/" is refused as a base, write directory or writable mount.
TEST_F(KocoreVfs, NothingIsMountedUnlessAsked) {
    writeFile(root / "cwd/here.txt", "here");
    const fs::path savedCwd = fs::current_path();
    fs::current_path(root / "cwd");
    ASSERT_TRUE(ko::test::setVfsBaseDir(""));
    EXPECT_EQ(ko::test::vfsBaseDir(), "");
    const bool visible = kovfs::exists("here.txt") || kovfs::exists("/here.txt") || kovfs::read_file("here.txt");
    const auto top = kovfs::list("/");
    fs::current_path(savedCwd);
    EXPECT_FALSE(visible);
    EXPECT_TRUE(top.empty());
    EXPECT_TRUE(kovfs::is_directory("/"));

    EXPECT_FALSE(ko::test::setVfsBaseDir("/"));
    EXPECT_FALSE(kovfs::set_write_dir("/"));
    EXPECT_EQ(kovfs::mount("/", "/everything", true, nullptr, true), kovfs::INVALID_MOUNT);
    EXPECT_EQ(kovfs::mount("/.", "/everything", true, nullptr, true), kovfs::INVALID_MOUNT);
    EXPECT_EQ(kovfs::open((outside / "x.txt").string().c_str(), kovfs::OPEN_WRITE, false), nullptr);
    EXPECT_FALSE(fs::exists(outside / "x.txt"));
    EXPECT_GE(ko::test::countCapturedLogs(8, "the whole file system cannot be a writable place"), 3u);
}

// A real path is read only inside a mounted directory, resolved beneath it like a virtual path.
TEST_F(KocoreVfs, RealPathsAreReadOnlyInsideMounts) {
    if (!kocore_test::systemMakesLinks()) GTEST_SKIP() << "this system makes no symbolic links";
    writeFile(root / "src/a.fx", "source");
    kocore_test::makeLink(outside / "secret.txt", root / "src/out.fx");
    ASSERT_NE(kovfs::mount((root / "src").string().c_str(), "/src", true, nullptr, false), kovfs::INVALID_MOUNT);
    auto readReal = [](const fs::path& p) -> std::string {
        kovfs::IFile* f = kovfs::open_mounted_real(p.string().c_str());
        if (!f) return "<refused>";
        char buffer[64] = {};
        const std::int64_t n = f->read(buffer, sizeof buffer);
        f->close();
        return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    };
    EXPECT_EQ(readReal(root / "src/a.fx"), "source");
    EXPECT_EQ(readReal(root / "src/../src/a.fx"), "source");
    EXPECT_EQ(readReal(root / "src/out.fx"), "<refused>");
    EXPECT_EQ(readReal(outside / "secret.txt"), "<refused>");
    EXPECT_EQ(readReal(root / "src"), "<refused>");
    EXPECT_EQ(kovfs::open_mounted_real(nullptr), nullptr);
}

}  // namespace
