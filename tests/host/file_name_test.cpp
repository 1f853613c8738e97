#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "RenderAPI/FileName.h"
#include "ko/vfs.h"

namespace {

// The predicate is a plain function, so the files it knows and the questions it was asked live here.
std::set<std::string> gFiles;
std::vector<std::string> gAsked;

int fakeExists(const char* path) {
    gAsked.emplace_back(path);
    return gFiles.count(path) ? 1 : 0;
}

struct Case {
    const char* name;
    std::vector<std::string> files;
    bool found;
    const char* resolved;
    std::vector<std::string> asked;  // every candidate tried, in order
};

}  // namespace

TEST(GetFileName, TriesTheDocumentedCandidatesInOrder) {
    const std::vector<Case> cases = {
        {"rock.dds", {"rock.dds"}, true, "rock.dds", {"rock.dds"}},
        {"rock.tga", {"rock.dds"}, true, "rock.dds", {"rock.tga", "rock.dds"}},
        {"rock", {"textures/rock.dds"}, true, "textures/rock.dds",
         {"rock", "rock.dds", "textures/rock", "textures/rock.dds"}},
        {"a\\b\\rock.png", {"textures/a/b/rock.png"}, true, "textures/a/b/rock.png",
         {"a/b/rock.png", "a/b/rock.dds", "textures/a/b/rock.png"}},
        {"a/x/../rock.DDS", {"a/rock.DDS"}, true, "a/rock.DDS", {"a/rock.DDS"}},
        {"textures/rock.tga", {}, false, "", {"textures/rock.tga", "textures/rock.dds"}},
        {"/textures/rock.tga", {"/textures/rock.dds"}, true, "/textures/rock.dds",
         {"/textures/rock.tga", "/textures/rock.dds"}},
        {"dir.v2/rock", {}, false, "", {"dir.v2/rock", "dir.v2/rock.dds", "textures/dir.v2/rock",
                                        "textures/dir.v2/rock.dds"}},
        {"a/.hidden", {}, false, "", {"a/.hidden", "a/.hidden.dds", "textures/a/.hidden",
                                      "textures/a/.hidden.dds"}},
        {"missing.png", {}, false, "", {"missing.png", "missing.dds", "textures/missing.png",
                                        "textures/missing.dds"}},
    };
    for (const Case& c : cases) {
        gFiles = std::set<std::string>(c.files.begin(), c.files.end());
        gAsked.clear();
        ko::basic_string<char> out = "untouched";
        EXPECT_EQ(render::getFileName(c.name, fakeExists, out), c.found) << c.name;
        EXPECT_EQ(out, c.found ? c.resolved : "untouched") << c.name;
        EXPECT_EQ(gAsked, c.asked) << c.name;
    }
}

TEST(GetFileName, RefusesNamesThatLeaveTheTextureFoldersWithoutAskingThePredicate) {
    const char* refused[] = {
        "../secret.dds",          "textures/../../secret.dds", "a/../../b.dds", "..\\..\\b.dds",
        "/etc/passwd",            "/textures/../etc/passwd",   "C:/Windows/x.dds", "c:x.dds",
        "\\\\server\\share\\x.dds", "file://x.dds",            "",              "textures/",
        "..",
    };
    // Every candidate exists, so only the refusal can give false.
    for (const char* name : refused) {
        gFiles.clear();
        gAsked.clear();
        ko::basic_string<char> out = "untouched";
        struct AlwaysThere {
            static int exists(const char* path) {
                gAsked.emplace_back(path);
                return 1;
            }
        };
        EXPECT_FALSE(render::getFileName(name, AlwaysThere::exists, out)) << name;
        EXPECT_EQ(out, "untouched") << name;
        EXPECT_TRUE(gAsked.empty()) << name << " asked " << (gAsked.empty() ? "" : gAsked.front());
    }
}

TEST(GetFileName, NullNameOrPredicateGivesFalse) {
    ko::basic_string<char> out = "untouched";
    EXPECT_FALSE(render::getFileName(nullptr, fakeExists, out));
    EXPECT_FALSE(render::getFileName("rock.dds", static_cast<render::FileExistsFn>(nullptr), out));
    EXPECT_FALSE(render::getFileName("rock.dds", static_cast<render::FileExistsBoolFn>(nullptr), out));
    EXPECT_EQ(out, "untouched");
}

TEST(GetFileName, ResolvesThroughTheVirtualFileSystemPredicates) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("host_getfilename_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "rock.dds") << "DDS ";
    std::ofstream(dir / "sub" / "moss.png") << "PNG";
    const kovfs::mount_id mount = kovfs::mount(dir.c_str(), "/textures/", true, "host_getfilename_test", false);
    ASSERT_NE(mount, kovfs::INVALID_MOUNT);

    ko::basic_string<char> out;
    EXPECT_TRUE(render::getFileName("/textures/rock.tga", kovfs::exists, out));
    EXPECT_EQ(out, "/textures/rock.dds");
    EXPECT_TRUE(render::getFileName("sub/moss.png", VFS_exists, out));
    EXPECT_EQ(out, "textures/sub/moss.png");
    EXPECT_FALSE(render::getFileName("/textures/none.png", kovfs::exists, out));
    EXPECT_FALSE(render::getFileName("../rock.dds", VFS_exists, out));

    kovfs::unmount(mount);
    fs::remove_all(dir);
}
