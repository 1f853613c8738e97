// Structured buffers read from files under "/textures/": the file check, sharing by path while
// alive, and names that leave the folder.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../helpers/scratch_files.h"
#include "buffers_fixture.h"
#include "ko/vfs.h"

namespace {

using namespace RenderAPI;
using buffers_test::BuffersTest;
using buffers_test::Bytes;
using buffers_test::pattern;

// The file header is eight bytes: the stride, then the count, each least significant byte first.
// header(16, 4) gives 16 0 0 0 4 0 0 0.
Bytes header(std::uint32_t stride, std::uint32_t count) {
    Bytes bytes(8);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(stride >> (8 * i));
        bytes[4 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    }
    return bytes;
}

// elementBytes is separate from stride and count, so a test can write a body that contradicts its
// header. fileOf(16, 4, 63) claims 64 element bytes and carries 63.
Bytes fileOf(std::uint32_t stride, std::uint32_t count, std::size_t elementBytes) {
    Bytes bytes = header(stride, count);
    const Bytes elements = pattern(elementBytes, 5);
    bytes.insert(bytes.end(), elements.begin(), elements.end());
    return bytes;
}

// A scratch folder mounted at "/textures".
class StructuredFileTest : public BuffersTest {
protected:
    void SetUp() override {
        BuffersTest::SetUp();
        scratch = std::make_unique<test_files::ScratchWriteDir>();
        ASSERT_NE(kovfs::mount(scratch->path().c_str(), "/textures", false, "structured_file_test", false),
                  kovfs::INVALID_MOUNT);
    }
    // The base teardown runs first, while the scratch folder behind the mount still exists.
    void TearDown() override {
        BuffersTest::TearDown();
        scratch.reset();
    }
    // Creates missing parent folders, so a name may contain subfolders. An existing file is
    // truncated, which lets a test replace a file's contents under the same name.
    void write(const std::string& name, const Bytes& bytes) {
        const std::filesystem::path path = scratch->path() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::unique_ptr<test_files::ScratchWriteDir> scratch;
};

TEST_F(StructuredFileTest, AFileIsReadIntoABufferOfItsStrideAndCount) {
    const Bytes file = fileOf(16, 4, 64);
    write("data/particles.sb", file);
    const std::int64_t locksBefore = stat(render::BUFFER_LOCK_COUNT);
    StructuredBufferPtr sb = manager->openStructuredBuffer("data/particles.sb", BF_SRV, "m");
    ASSERT_TRUE(sb);
    auto* s = as<DX11StructuredBuffer>(sb);
    EXPECT_EQ(sb->getStride(), 16u);
    EXPECT_EQ(sb->getCount(), 4u);
    ASSERT_NE(s->srv, nullptr);
    // The eight header bytes are not uploaded: the 72-byte file ends up as 64 bytes in the buffer.
    EXPECT_EQ(gpuBytes(s->buffer), Bytes(file.begin() + 8, file.end()));
    // Loading counts as one lock. The read-back above maps its own staging buffer through the
    // context and leaves the counter alone.
    EXPECT_EQ(stat(render::BUFFER_LOCK_COUNT), locksBefore + 1);
    // The cache key is the full virtual path, with the folder in front of the name given to
    // openStructuredBuffer.
    EXPECT_EQ(manager->structuredFileCache.count("/textures/data/particles.sb"), 1u);
    EXPECT_EQ(failures(), 0u);
}

TEST_F(StructuredFileTest, CorruptTruncatedAndLyingFilesAreRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    const char* const kShort = "failed to parse structured buffer. buffer.size()<8.";
    const char* const kSize = "failed to parse structured buffer. buffer.size() != count*stride + 8.";
    // A file that ends right after its header expects kShort, like the shorter ones. The rest have
    // at least one element byte and must match exactly: fileOf(16, 4, 63) is 71 bytes against 4*16
    // + 8 = 72. In the wrapping case a 32-bit product would give 4 + 8 = 12, just the size of that
    // file, so it would be accepted.
    const Case cases[] = {
        {"empty", {}, kShort},
        {"header only", header(16, 4), kShort},
        {"one element byte short", fileOf(16, 4, 63), kSize},
        {"one byte too many", fileOf(16, 4, 65), kSize},
        {"truncated header", Bytes{16, 0, 0}, kShort},
        {"zero stride", fileOf(0, 4, 16), kSize},
        {"zero count", fileOf(16, 0, 16), kSize},
        // 0x40000001 * 4 wraps to 4 in 32 bits: the product is taken in 64.
        {"stride times count wraps", fileOf(0x40000001u, 4, 4), kSize},
        {"count claims 16 exabytes", fileOf(0xFFFFFFFFu, 0xFFFFFFFFu, 8), kSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the counts of one below belong to this file alone.
        ko::test::clearCapturedLogs();
        const std::string name = std::string("bad/") + c.name + ".sb";
        write(name, c.bytes);
        EXPECT_FALSE(manager->openStructuredBuffer(name, BF_SRV, "m"));
        EXPECT_EQ(failures(c.message), 1u);
        EXPECT_EQ(failures("\"/textures/" + name + "\""), 1u) << "the message names the path";
    }
    EXPECT_FALSE(manager->openStructuredBuffer("missing.sb", 0, "m"));
    EXPECT_EQ(failures("failed to read structured buffer. \"/textures/missing.sb\""), 1u);
    // A refused file leaves no cache entry and is turned down before a structured buffer is
    // created.
    EXPECT_TRUE(manager->structuredFileCache.empty());
    EXPECT_EQ(stat(render::STRUCT_BUFFER_N_CREATIONS_PER_FRAME), 0);
}

TEST_F(StructuredFileTest, NamesOutsideTheTextureFolderAreRefused) {
    write("inside.sb", fileOf(4, 2, 8));
    // This file really exists beside the scratch folder, so a refusal below cannot come from a
    // missing file.
    std::ofstream(scratch->path().parent_path() / "outside.sb") << "not for the renderer";
    // The length of 14 keeps the null character and the text after it in the string. Without it
    // the name would end at "inside.sb", which is a valid file.
    for (const std::string& name : {std::string("../outside.sb"), std::string("a/../../outside.sb"),
                                   std::string("inside.sb\0.txt", 14)}) {
        SCOPED_TRACE(name);
        ko::test::clearCapturedLogs();
        EXPECT_FALSE(manager->openStructuredBuffer(name, 0, "m"));
        EXPECT_EQ(failures("is outside \"/textures/\""), 1u);
    }
    std::filesystem::remove(scratch->path().parent_path() / "outside.sb");
    EXPECT_TRUE(manager->openStructuredBuffer("sub/../inside.sb", 0, "m")) << "a name that stays inside is read";
}

TEST_F(StructuredFileTest, OneBufferPerPathWhileItLives) {
    write("shared/table.sb", fileOf(8, 2, 16));
    StructuredBufferPtr first = manager->openStructuredBuffer("Shared/Table.SB", BF_SRV, "m");
    // Letter case does not matter to the lookup, and the path alone decides: asking for other
    // flags still returns the first buffer.
    StructuredBufferPtr second = manager->openStructuredBuffer("shared/table.sb", BF_UAV, "other");
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    // Two handles make two references, so the cache itself holds none and cannot keep the buffer
    // alive.
    EXPECT_EQ(first->refCount(), 2);
    EXPECT_EQ(stat(render::N_STRUCT_BUFFERS), 1);
    first.reset();
    second.reset();
    EXPECT_TRUE(manager->structuredFileCache.empty());
    EXPECT_TRUE(manager->structuredFilePaths.empty());

    // Once the last holder let go, the next open reads the file again.
    const Bytes changed = fileOf(8, 3, 24);
    // Three elements in place of two, so a stale buffer would show in the count as well as in the
    // bytes.
    write("shared/table.sb", changed);
    StructuredBufferPtr again = manager->openStructuredBuffer("shared/table.sb", BF_SRV, "m");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getCount(), 3u);
    EXPECT_EQ(gpuBytes(as<DX11StructuredBuffer>(again)->buffer), Bytes(changed.begin() + 8, changed.end()));
}

// An immutable buffer cannot be written after its creation, so it is made from the elements.
TEST_F(StructuredFileTest, AnImmutableFileBufferIsMadeFromItsElements) {
    const Bytes file = fileOf(4, 16, 64);
    write("static.sb", file);
    const std::int64_t locksBefore = stat(render::BUFFER_LOCK_COUNT);
    StructuredBufferPtr sb = manager->openStructuredBuffer("static.sb", BF_IMMUTABLE, "m");
    ASSERT_TRUE(sb);
    auto* s = as<DX11StructuredBuffer>(sb);
    ASSERT_NE(s->buffer, nullptr);
    EXPECT_EQ(descOf(s->buffer).Usage, D3D11_USAGE_IMMUTABLE);
    EXPECT_EQ(gpuBytes(s->buffer), Bytes(file.begin() + 8, file.end()));
    // The lock counter rises by one here too, as for a buffer that can be written after creation.
    EXPECT_EQ(stat(render::BUFFER_LOCK_COUNT), locksBefore + 1);
    EXPECT_EQ(failures(), 0u);
}

}  // namespace
