#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Shaders/DX11ShaderBinaries.h"
#include "Shaders/DX11ShaderManager.h"
#include "ko/md5.h"
#include "shader_files_fixture.h"

namespace {

using RenderAPI::DX11ShaderBinaries;
using RenderAPI::DX11ShaderManager;
using shader_files::digestOf;
using shader_files::readFile;
using shader_files::text;
using shader_files::u16;
using shader_files::u32;
using shader_files::cacheName;
using shader_files::writeFile;

// A key is the effect's path, a colon, then NAME=value; for each global macro. The cache file's
// name is the MD5 of this whole text.
const std::string kKey = "vazov/shaders/fx/water.fx:DIRECTX11=true;";
// The explicit length keeps the bytes after the embedded NUL: 16 before it, the NUL and 6 after
// make 23. Code that treats the effect as a C string would cut it at 16.
const std::string kCode = std::string("compiled effect \0 bytes", 23);

class ShaderBinariesTest : public shader_files::ShaderFilesTest {
protected:
    void SetUp() override {
        ShaderFilesTest::SetUp();
        writeFile(shaders / "fx" / "water.fx", "effect source");
        writeFile(shaders / "common.fxh", "include source");
        cacheDir = root / "cache";
    }
    std::vector<ko::basic_string<char>> deps() const { return {"vazov/shaders/fx/water.fx", "vazov/shaders/common.fxh"}; }
    // A cache file as the current sources would give it.
    std::string goodFile(const std::string& key = kKey) const {
        // The layout is a 16-bit version 6, the key, the dependency count, a path and content
        // digest per dependency, then the effect code. The digests come from the literals here,
        // not from disk, so they must repeat what SetUp writes, and the order must follow deps().
        return u16(6) + text(key) + u32(2) + text("vazov/shaders/fx/water.fx") + digestOf("effect source") +
               text("vazov/shaders/common.fxh") + digestOf("include source") + text(kCode);
    }

    // Each cache keeps to this manager through its address, so it is a fixture member and outlives
    // the caches made inside the tests.
    DX11ShaderManager manager{nullptr, true};
    std::filesystem::path cacheDir;
};

TEST_F(ShaderBinariesTest, AddWritesTheFileAndAFreshCacheLoadsIt) {
    {
        // This cache ends with the block, so what the second one finds below can only have come
        // from the file.
        DX11ShaderBinaries cache(&manager);
        cache.addCacheDir(cacheDir.c_str(), false);
        EXPECT_TRUE(std::filesystem::is_directory(cacheDir));
        EXPECT_EQ(cacheDir.string(), cache.getWriteDir());
        auto blob = cache.add(kKey, deps(), kCode.data(), std::uint32_t(kCode.size()));
        ASSERT_TRUE(blob);
        EXPECT_EQ(kCode, std::string(static_cast<const char*>(blob->data()), blob->size()));
    }
    const auto file = cacheDir / cacheName(kKey);
    ASSERT_TRUE(std::filesystem::exists(file));
    // Comparing all the bytes pins the format itself; a round trip alone would also pass if
    // writing and reading changed together.
    EXPECT_EQ(goodFile(), readFile(file));

    ko::test::clearCapturedLogs();
    DX11ShaderBinaries cache(&manager);
    cache.addCacheDir(cacheDir.c_str(), false);
    EXPECT_EQ(1u, ko::test::countCapturedLogs(64, "Loaded 1/1."));
    auto blob = cache.find(kKey);
    ASSERT_TRUE(blob);
    EXPECT_EQ(kCode, std::string(static_cast<const char*>(blob->data()), blob->size()));
    EXPECT_FALSE(cache.find("other key"));
    EXPECT_EQ(1u, ko::test::countCapturedLogs(8, "Can't find precompiled shader other key."));
}

TEST_F(ShaderBinariesTest, AChangedSourceMakesTheEntryOutdated) {
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        // Both passes share this instance, so it is emptied before the sources are set back;
        // otherwise state from the first pass could decide the second.
        ShadersFilesStorage::instance().clear();
        writeFile(shaders / "common.fxh", "include source");
        writeFile(cacheDir / cacheName(kKey), goodFile());
        // The cache file holds the digest of "include source", so it is well formed and its first
        // dependency still matches; the second one alone makes it outdated.
        writeFile(shaders / "common.fxh", "changed include");
        ko::test::clearCapturedLogs();
        DX11ShaderBinaries cache(&manager);
        cache.addCacheDir(cacheDir.c_str(), readOnly);
        EXPECT_FALSE(cache.find(kKey));
        EXPECT_EQ(1u, ko::test::countCapturedLogs(
                          16, ("Shader " + kKey + " is outdated as file vazov/shaders/common.fxh is modified.").c_str()));
        // The outdated file stays in a read-only directory and is deleted from a writable one.
        EXPECT_EQ(readOnly, std::filesystem::exists(cacheDir / cacheName(kKey)));
    }
}

// Effects of one directory share their includes: each file is checked against the sources as
// they are when the directory is loaded, whichever file names a source first. A file that names
// the shared include with an old digest is outdated, before or after the files that name it with
// the current one.
TEST_F(ShaderBinariesTest, FilesSharingASourceAreEachCheckedAgainstIt) {
    const std::string keys[] = {"vazov/shaders/fx/water.fx:A;DIRECTX11=true;",
                                "vazov/shaders/fx/water.fx:B;DIRECTX11=true;",
                                "vazov/shaders/fx/water.fx:C;DIRECTX11=true;"};
    for (const std::string& outdated : keys) {
        SCOPED_TRACE(outdated);
        ShadersFilesStorage::instance().clear();
        std::filesystem::remove_all(cacheDir);
        for (const std::string& key : keys) {
            const std::string include = key == outdated ? "old include" : "include source";
            writeFile(cacheDir / cacheName(key), u16(6) + text(key) + u32(2) + text("vazov/shaders/fx/water.fx") +
                                                     digestOf("effect source") + text("vazov/shaders/common.fxh") +
                                                     digestOf(include) + text(kCode));
        }
        ko::test::clearCapturedLogs();
        DX11ShaderBinaries cache(&manager);
        cache.addCacheDir(cacheDir.c_str(), false);
        EXPECT_EQ(1u, ko::test::countCapturedLogs(64, "Loaded 2/3."));
        EXPECT_EQ(1u, ko::test::countCapturedLogs(16, ("Shader " + outdated +
                                                        " is outdated as file vazov/shaders/common.fxh is modified.")
                                                           .c_str()));
        for (const std::string& key : keys) {
            EXPECT_EQ(key != outdated, bool(cache.find(key))) << key;
            EXPECT_EQ(key != outdated, std::filesystem::exists(cacheDir / cacheName(key))) << key;
        }
    }
}

// Files of every size read back whole: a key and effects smaller and larger than the pieces the
// reader takes from the file at once, and an effect that ends exactly at a piece's end.
TEST_F(ShaderBinariesTest, LargeKeysAndEffectsReadBackWhole) {
    struct Case {
        std::size_t keyLength, effectSize;
    } cases[] = {{40, 0}, {40, 1}, {40, 65536 - 143}, {40, 65536}, {40, 300000}, {70000, 10}, {70000, 200000}};
    std::uint32_t serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.keyLength) + " key bytes, " + std::to_string(c.effectSize) + " effect bytes");
        std::string key = "vazov/shaders/fx/water.fx:DIRECTX11=true;" + std::to_string(serial++);
        key.resize(c.keyLength, 'k');
        std::string code(c.effectSize, '\0');
        for (std::size_t i = 0; i < code.size(); ++i) code[i] = char((i * 131 + c.keyLength) & 0xFF);
        {
            DX11ShaderBinaries writer(&manager);
            writer.addCacheDir(cacheDir.c_str(), false);
            ASSERT_TRUE(writer.add(key, deps(), code.data(), std::uint32_t(code.size())));
        }
        ShadersFilesStorage::instance().clear();
        DX11ShaderBinaries cache(&manager);
        cache.addCacheDir(cacheDir.c_str(), true);
        auto blob = cache.find(key);
        ASSERT_TRUE(blob);
        EXPECT_EQ(code, std::string(static_cast<const char*>(blob->data()), blob->size()));
        std::filesystem::remove_all(cacheDir);
    }
}

// Every corrupt file is rejected without asking for memory it does not hold, and deleted only
// from a writable directory.
TEST_F(ShaderBinariesTest, CorruptFilesAreRejected) {
    // The cases cut or extend this valid file. For example, the first 4 bytes are the version and
    // half of the key length, and the first 10 add the full length and 4 bytes of the key.
    // Dropping kCode.size() + 4 bytes from the end removes the effect code with its length.
    const std::string good = goodFile();
    const std::string header = u16(6) + text(kKey);
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;  // a level-16 message the rejection gives, or null
    } cases[] = {
        {"wrong version", u16(5) + good.substr(2), nullptr},
        {"empty", "", nullptr},
        {"truncated version", good.substr(0, 1), nullptr},
        {"truncated key length", good.substr(0, 4), nullptr},
        {"truncated key", good.substr(0, 10), nullptr},
        {"key length far past the file", u16(6) + u32(0xFFFFFFFFu) + "abc", nullptr},
        {"no dependency count", header, nullptr},
        {"dependency count far past the file", header + u32(0xFFFFFFFFu) + u32(0), nullptr},
        {"path length far past the file", header + u32(1) + u32(0xFFFFFFFFu) + std::string(40, 'x'), nullptr},
        {"truncated digest", header + u32(1) + text("vazov/shaders/fx/water.fx") + "0123", nullptr},
        {"no effect size", good.substr(0, good.size() - kCode.size() - 4), nullptr},
        {"effect size far past the file", good.substr(0, good.size() - kCode.size() - 4) + u32(0xFFFFFFFFu) + "x",
         "is broken."},
        {"truncated effect", good.substr(0, good.size() - 3), "is broken."},
    };
    for (bool readOnly : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (readOnly ? " (read-only)" : ""));
            // Leaves the directory with the one file under test, which the total in "Loaded 0/1."
            // relies on; a read-only pass keeps its rejected file.
            std::filesystem::remove_all(cacheDir);
            writeFile(cacheDir / cacheName(kKey), c.bytes);
            ko::test::clearCapturedLogs();
            DX11ShaderBinaries cache(&manager);
            cache.addCacheDir(cacheDir.c_str(), readOnly);
            EXPECT_EQ(0u, cache.size());
            EXPECT_EQ(1u, ko::test::countCapturedLogs(64, "Loaded 0/1."));
            if (c.message) {
                EXPECT_EQ(1u, ko::test::countCapturedLogs(16, c.message));
            }
            EXPECT_EQ(readOnly, std::filesystem::exists(cacheDir / cacheName(kKey)));
        }
    }
}

TEST_F(ShaderBinariesTest, FileNamesDirectoriesAndTheFirstKeyWin) {
    // 35 characters are no cache file; capitals in the ending are.
    writeFile(cacheDir / (cacheName(kKey).substr(1)), goodFile());
    // The first 32 characters are the hex digits of the digest, so just the ending differs from
    // the usual name.
    const std::string upper = cacheName(kKey).substr(0, 32) + ".FXO";
    writeFile(cacheDir / upper, goodFile());
    const auto second = root / "second";
    writeFile(second / cacheName(kKey), goodFile());
    const auto readOnlyDir = root / "not_made";

    DX11ShaderBinaries cache(&manager);
    // Two files lie in the directory, yet the message counts 1/1: the one with the short name is
    // passed over and not counted as a failure.
    cache.addCacheDir(cacheDir.c_str(), false);
    EXPECT_TRUE(cache.find(kKey));
    EXPECT_EQ(1u, ko::test::countCapturedLogs(64, "Loaded 1/1."));
    // The same directory in another spelling is not loaded again.
    ko::test::clearCapturedLogs();
    cache.addCacheDir((root / "second" / ".." / "cache").c_str(), false);
    EXPECT_EQ(0u, ko::test::countCapturedLogs(64, "loadCache"));
    // A second directory with the same key: the first one's entry stays, the duplicate is deleted.
    cache.addCacheDir(second.c_str(), false);
    EXPECT_FALSE(std::filesystem::exists(second / cacheName(kKey)));
    EXPECT_TRUE(std::filesystem::exists(cacheDir / upper));
    // The writable directory added last becomes the write directory, even though its one file was
    // a duplicate.
    EXPECT_EQ(second.string(), cache.getWriteDir());
    // A read-only directory is neither made nor the write directory.
    cache.addCacheDir(readOnlyDir.c_str(), true);
    EXPECT_FALSE(std::filesystem::exists(readOnlyDir));
    EXPECT_EQ(second.string(), cache.getWriteDir());
}

// One directory named relatively (from the base directory), absolutely and with "./" is one
// cache: it is loaded once and its files are not taken for duplicates of themselves; another
// directory is still loaded.
TEST_F(ShaderBinariesTest, OneDirectoryUnderSeveralSpellingsIsLoadedOnce) {
    const auto own = base / "cache";
    writeFile(own / cacheName(kKey), goodFile());
    const auto other = root / "other";
    const std::string otherKey = "vazov/shaders/fx/other.fx:DIRECTX11=true;";
    writeFile(other / cacheName(otherKey), u16(6) + text(otherKey) + u32(0) + text(kCode));
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        ShadersFilesStorage::instance().clear();
        ko::test::clearCapturedLogs();
        DX11ShaderBinaries cache(&manager);
        const std::string spellings[] = {"cache", own.string(), "./cache", (own / ".").string(), own.string() + "/"};
        for (const std::string& dir : spellings) cache.addCacheDir(dir.c_str(), readOnly);
        EXPECT_EQ(1u, ko::test::countCapturedLogs(64, "Loaded "));
        EXPECT_TRUE(std::filesystem::exists(own / cacheName(kKey)));
        EXPECT_TRUE(cache.find(kKey));
        cache.addCacheDir(other.c_str(), readOnly);
        EXPECT_EQ(2u, ko::test::countCapturedLogs(64, "Loaded 1/1."));
        EXPECT_TRUE(cache.find(otherKey));
        EXPECT_TRUE(std::filesystem::exists(other / cacheName(otherKey)));
    }
}

// A directory the host mounted writable at the cache's point answers for names too: its files
// are read with the others, but a failed file is deleted only from the directory being loaded.
TEST_F(ShaderBinariesTest, FailedFilesAreDeletedOnlyFromTheDirectoryBeingLoaded) {
    const auto hostDir = root / "host";
    writeFile(hostDir / cacheName("host key"), "broken");
    writeFile(cacheDir / cacheName("own key"), "broken too");
    // Mounted before the cache directory is added, so the load sees both files and reports 0/2.
    ASSERT_NE(kovfs::INVALID_MOUNT, kovfs::mount(hostDir.c_str(), "/shaders_cache", false, "host", true));
    DX11ShaderBinaries cache(&manager);
    cache.addCacheDir(cacheDir.c_str(), false);
    EXPECT_EQ(1u, ko::test::countCapturedLogs(64, "Loaded 0/2."));
    EXPECT_TRUE(std::filesystem::exists(hostDir / cacheName("host key")));
    EXPECT_FALSE(std::filesystem::exists(cacheDir / cacheName("own key")));
    // Removes the mount by the tag it was given, so it does not stay at the cache's point after
    // this test.
    kovfs::unmount_by_tag("host");
}

TEST_F(ShaderBinariesTest, AFileMadeUnderOtherGlobalMacrosIsRejected) {
    writeFile(cacheDir / cacheName(kKey), goodFile());
    ko::vector<RenderAPI::ShaderMacro> macros{RenderAPI::ShaderMacro("QUALITY", "2")};
    manager.setMacros(&macros);
    // The key names DIRECTX11 alone while the manager now has QUALITY=2 as well, so a file that is
    // otherwise valid is rejected. The matching key below lists DIRECTX11 first, although
    // setMacros puts it after the given macros.
    EXPECT_FALSE(manager.macrosMatchKey(kKey));
    EXPECT_TRUE(manager.macrosMatchKey("a.fx:DIRECTX11=true;QUALITY=2;"));
    DX11ShaderBinaries cache(&manager);
    cache.addCacheDir(cacheDir.c_str(), false);
    EXPECT_FALSE(cache.find(kKey));
    EXPECT_FALSE(std::filesystem::exists(cacheDir / cacheName(kKey)));
}

TEST_F(ShaderBinariesTest, WithoutAWritableDirectoryAddWritesTheBareName) {
    DX11ShaderBinaries cache(&manager);
    EXPECT_TRUE(cache.add(kKey, deps(), kCode.data(), std::uint32_t(kCode.size())));
    // With no write directory the file name is used without a folder, which lands in the base
    // directory.
    EXPECT_TRUE(std::filesystem::exists(base / cacheName(kKey)));
    EXPECT_TRUE(cache.find(kKey));
}

// A blob that cannot be allocated leaves no entry behind: the key's cache file still loads
// later instead of counting as a duplicate, and an entry already held keeps its bytes.
TEST_F(ShaderBinariesTest, AFailedAllocationInAddLeavesNoEntry) {
    DX11ShaderBinaries cache(&manager);
    // One creation fails and later ones succeed, so the load further down can allocate its blob.
    ko::test::failMemBufferCreates(1);
    EXPECT_FALSE(cache.add(kKey, deps(), kCode.data(), std::uint32_t(kCode.size())));
    EXPECT_EQ(1u, ko::test::countCapturedLogs(8, "Out of memory when trying to allocate 23 bytes."));
    EXPECT_EQ(0u, cache.size());
    EXPECT_FALSE(std::filesystem::exists(base / cacheName(kKey))) << "nothing to write";

    writeFile(cacheDir / cacheName(kKey), goodFile());
    ko::test::clearCapturedLogs();
    cache.addCacheDir(cacheDir.c_str(), false);
    EXPECT_EQ(1u, ko::test::countCapturedLogs(64, "Loaded 1/1."));
    EXPECT_TRUE(std::filesystem::exists(cacheDir / cacheName(kKey)));

    // Now the key already has an entry. The failed add must change neither the held blob nor the
    // file on disk, so both are compared with the first effect.
    ko::test::failMemBufferCreates(1);
    const std::string other = "other effect";
    EXPECT_FALSE(cache.add(kKey, deps(), other.data(), std::uint32_t(other.size())));
    auto blob = cache.find(kKey);
    ASSERT_TRUE(blob);
    EXPECT_EQ(kCode, std::string(static_cast<const char*>(blob->data()), blob->size()));
    EXPECT_EQ(goodFile(), readFile(cacheDir / cacheName(kKey)));
}

TEST(ShaderManagerMacros, SetMacrosKeepsTheBuiltInOne) {
    DX11ShaderManager manager{nullptr, true};
    ASSERT_EQ(1u, manager.getMacros().size());
    EXPECT_STREQ("DIRECTX11", manager.getMacros()[0].name);
    // Two macros of the same name are both kept, and the built-in one is appended after them, at
    // index 2.
    ko::vector<RenderAPI::ShaderMacro> macros{RenderAPI::ShaderMacro("A", "1"), RenderAPI::ShaderMacro("A", "2")};
    manager.setMacros(&macros);
    ASSERT_EQ(3u, manager.getMacros().size());
    EXPECT_STREQ("DIRECTX11", manager.getMacros()[2].name);
    // A given DIRECTX11 takes the place of the built-in one, so the list has one entry with the
    // value "false".
    ko::vector<RenderAPI::ShaderMacro> own{RenderAPI::ShaderMacro("DIRECTX11", "false")};
    manager.setMacros(&own);
    ASSERT_EQ(1u, manager.getMacros().size());
    EXPECT_STREQ("false", manager.getMacros()[0].value);
    // Null drops the given macros and brings back the built-in value, so a key with DIRECTX11=true
    // matches again and one without macros does not.
    manager.setMacros(nullptr);
    ASSERT_EQ(1u, manager.getMacros().size());
    EXPECT_TRUE(manager.macrosMatchKey("x:DIRECTX11=true;"));
    EXPECT_FALSE(manager.macrosMatchKey("x:"));
}

}  // namespace
