#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Shaders/IncludesProvider.h"
#include "shader_files_fixture.h"

namespace {

using RenderAPI::DummyIncludesProvider;
using RenderAPI::IncludesProvider;
using shader_files::writeFile;

class IncludesProviderTest : public shader_files::ShaderFilesTest {
protected:
    // Opens one include; the text it handed out (or "<none>"), closed again.
    std::string open(IncludesProvider& provider, const char* name) {
        // Both outputs start with values Open has to overwrite; starting from null and 0 would
        // hide an Open that leaves them untouched.
        LPCVOID data = reinterpret_cast<LPCVOID>(1);
        UINT bytes = 99;
        EXPECT_EQ(S_OK, provider.Open(D3D_INCLUDE_LOCAL, name, nullptr, &data, &bytes));
        // Null data means no file was found. An empty file gives a non-null pointer with 0 bytes,
        // so "empty.fxh" yields "" and not the marker.
        if (!data) {
            EXPECT_EQ(0u, bytes);
            return "<none>";
        }
        std::string text(static_cast<const char*>(data), bytes);
        EXPECT_EQ(S_OK, provider.Close(data));
        return text;
    }

    // An include name, the text it must give and the path it must be recorded under.
    struct ReadCase {
        const char* name;
        const char* text;
        const char* recorded;
    };
    template <std::size_t N>
    void expectReads(IncludesProvider& provider, const ReadCase (&cases)[N]) {
        for (const ReadCase& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.text, open(provider, c.name));
            EXPECT_EQ(1u, provider.openedFiles.count(c.recorded));
        }
    }
};

TEST_F(IncludesProviderTest, ResolvesUnderTheShadersFolderFirstThenTheRoot) {
    writeFile(shaders / "common.fxh", "root common");
    writeFile(shaders / "fx" / "common.fxh", "folder common");
    writeFile(shaders / "only_root.fxh", "only at the root");
    writeFile(shaders / "fx" / "sub" / "deep.fxh", "deep");
    writeFile(shaders / "empty.fxh", "");

    IncludesProvider provider;
    provider.baseFolder = "fx/";
    const ReadCase cases[] = {
        {"common.fxh", "folder common", "vazov/shaders/fx/common.fxh"},
        {"only_root.fxh", "only at the root", "vazov/shaders/only_root.fxh"},
        {"sub/deep.fxh", "deep", "vazov/shaders/fx/sub/deep.fxh"},
        {"./sub/../common.fxh", "folder common", "vazov/shaders/fx/common.fxh"},
        {"empty.fxh", "", "vazov/shaders/empty.fxh"},
    };
    expectReads(provider, cases);
    // The same file included twice is recorded once.
    EXPECT_EQ(4u, provider.openedFiles.size());
}

TEST_F(IncludesProviderTest, MissingAndEscapingNamesGiveNoTextAndAreNotRecorded) {
    writeFile(base / "secret.txt", "outside the shader folder");
    writeFile(root / "outside.txt", "outside the file system");
    IncludesProvider provider;
    provider.baseFolder = "fx/";
    // From "vazov/shaders/fx/" the name "../../secret.txt" gives "vazov/secret.txt", and from
    // "vazov/shaders/" it gives "secret.txt", a file that exists but lies above the shader root.
    const char* names[] = {"missing.fxh", "../../secret.txt", "../../../outside.txt", "fx/../../../secret.txt"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Cleared for each name, so the count shows that a failed include logs one message
        // although two places are searched.
        ko::test::clearCapturedLogs();
        EXPECT_EQ("<none>", open(provider, name));
        EXPECT_EQ(1u, ko::test::countCapturedLogs(8, "Can't open include file: "));
    }
    EXPECT_TRUE(provider.openedFiles.empty());
}

// Dots inside a name are no climb: only a whole ".." component leads out of the folder.
TEST_F(IncludesProviderTest, NamesWithDotsInsideAComponentAreRead) {
    writeFile(shaders / "..common.fxh", "dots first");
    writeFile(shaders / "fx" / "a..b" / "c...fxh", "dots inside");
    writeFile(shaders / "fx" / "x.." / "..y" / "z.fxh", "dot folders");
    IncludesProvider provider;
    provider.baseFolder = "fx/";
    const ReadCase cases[] = {
        {"..common.fxh", "dots first", "vazov/shaders/..common.fxh"},
        {"a..b/c...fxh", "dots inside", "vazov/shaders/fx/a..b/c...fxh"},
        {"x../..y/z.fxh", "dot folders", "vazov/shaders/fx/x../..y/z.fxh"},
        {"../..common.fxh", "dots first", "vazov/shaders/..common.fxh"},
    };
    expectReads(provider, cases);
}

// An include larger than any shader source is refused before a buffer is asked for.
TEST_F(IncludesProviderTest, AnIncludeOverTheSizeCapIsRefused) {
    const auto big = shaders / "big.fxh";
    writeFile(big, "");
    std::filesystem::resize_file(big, IncludesProvider::kMaxIncludeSize + 1);
    writeFile(shaders / "at_cap.fxh", "");
    std::filesystem::resize_file(shaders / "at_cap.fxh", IncludesProvider::kMaxIncludeSize);
    IncludesProvider provider;
    EXPECT_TRUE(open(provider, "big.fxh") == "<none>") << "the oversized include was read";
    EXPECT_EQ(1u, ko::test::countCapturedLogs(8, "Can't read include from file: vazov/shaders/big.fxh."));
    EXPECT_EQ(0u, ko::test::countCapturedLogs(8, "Out of memory"));
    EXPECT_EQ(IncludesProvider::kMaxIncludeSize, open(provider, "at_cap.fxh").size());
    EXPECT_EQ(1u, provider.openedFiles.size());
}

TEST_F(IncludesProviderTest, DummyProviderGivesEveryIncludeEmpty) {
    writeFile(shaders / "common.fxh", "text");
    DummyIncludesProvider provider;
    LPCVOID data = reinterpret_cast<LPCVOID>(1);
    UINT bytes = 7;
    EXPECT_EQ(S_OK, provider.Open(D3D_INCLUDE_SYSTEM, "common.fxh", nullptr, &data, &bytes));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0u, bytes);
    EXPECT_EQ(S_OK, provider.Close(nullptr));
}

TEST(MakeNormalizedPath, NormalizesWithForwardSlashes) {
    EXPECT_EQ("vazov/shaders/a/b.fx", RenderAPI::makeNormalizedPath("vazov\\shaders/./a//b.fx"));
    EXPECT_EQ("a/c", RenderAPI::makeNormalizedPath("a/b/../c"));
    EXPECT_EQ("", RenderAPI::makeNormalizedPath(nullptr));
}

}  // namespace
