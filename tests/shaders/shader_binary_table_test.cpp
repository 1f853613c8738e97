// The shader cache's table of entries against a plain map doing the same: long runs of makes,
// replacements and erasures (which move entries and index slots about) leave every key findable
// with its own entry and effect, and nothing else findable.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "Shaders/DX11ShaderBinaries.h"
#include "Shaders/ShaderBinaryTable.h"

namespace {

using RenderAPI::ShaderBinary;
using RenderAPI::ShaderBinaryTable;
using Blob = ko::Ptr<kovfs::MemBuffer, kovfs::IBuffer::Deleter>;

Blob blobOf(std::uint32_t tag) {
    Blob blob = kovfs::MemBuffer::create(sizeof tag);
    std::memcpy(blob->data(), &tag, sizeof tag);
    return blob;
}

std::uint32_t tagOf(const Blob& blob) {
    std::uint32_t tag = 0;
    std::memcpy(&tag, blob->data(), sizeof tag);
    return tag;
}

// Each entry carries its tag as its first dependency id and in its effect's bytes.
void expectSame(const ShaderBinaryTable& table, const std::map<std::string, std::uint32_t>& model, int step) {
    ASSERT_EQ(table.size(), model.size()) << "step " << step;
    for (const auto& [key, tag] : model) {
        const ShaderBinary* entry = table.find(key);
        ASSERT_NE(entry, nullptr) << key << " at step " << step;
        EXPECT_EQ(entry->key, key);
        ASSERT_EQ(entry->dependencyIds.size(), 1u);
        EXPECT_EQ(entry->dependencyIds[0], tag) << key;
        const Blob blob = table.findBlob(key);
        ASSERT_TRUE(blob) << key;
        EXPECT_EQ(blob.get(), entry->blob.get());
        EXPECT_EQ(tagOf(blob), tag) << key;
    }
}

TEST(ShaderBinaryTable, RunsOfChangesMatchAPlainMap) {
    struct Run {
        const char* what;
        int keys;    // keys drawn from 0 .. keys - 1
        int steps;
        int eraseOneIn;  // one step in this many erases
    } runs[] = {
        {"few keys, many erasures", 12, 4000, 2},
        {"growth through several sizes", 3000, 12000, 5},
        {"keys sharing long prefixes", 400, 6000, 3},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        std::mt19937 random(7);
        ShaderBinaryTable table;
        std::map<std::string, std::uint32_t> model;
        const std::string prefix = std::string(run.keys == 400 ? 200 : 0, 'p') + "vazov/shaders/fx/e";
        for (int step = 0; step < run.steps; ++step) {
            const std::string key = prefix + std::to_string(random() % run.keys) + ":DIRECTX11=true;";
            const std::uint32_t tag = std::uint32_t(step) + 1;
            if (random() % run.eraseOneIn == 0) {
                EXPECT_EQ(table.erase(key), model.erase(key) == 1) << key;
            } else if (step % 2) {
                ShaderBinary& entry = table.obtain(key);
                entry.dependencyIds.assign(1, tag);
                table.setBlob(entry, blobOf(tag));
                model[key] = tag;
            } else {
                ShaderBinary binary;
                binary.key = key;
                binary.dependencyIds.assign(1, tag);
                binary.blob = blobOf(tag);
                table.put(std::move(binary));
                model[key] = tag;
            }
            if (step % 500 == 0) expectSame(table, model, step);
            const std::string absent = prefix + "absent" + std::to_string(step % 7);
            EXPECT_FALSE(table.contains(absent));
            EXPECT_FALSE(table.findBlob(absent));
        }
        expectSame(table, model, run.steps);
    }
}

// An empty key is a key like any other; a key that differs only past the first bytes, or only in
// length, is another key.
TEST(ShaderBinaryTable, KeysAreComparedWhole) {
    ShaderBinaryTable table;
    const std::string keys[] = {"", "a", "ab", std::string("a\0b", 3), std::string(300, 'x'), std::string(300, 'x') + "y"};
    std::uint32_t tag = 1;
    for (const std::string& key : keys) {
        ShaderBinary& entry = table.obtain(key);
        entry.dependencyIds.assign(1, tag);
        table.setBlob(entry, blobOf(tag++));
    }
    ASSERT_EQ(table.size(), std::size(keys));
    tag = 1;
    for (const std::string& key : keys) {
        ASSERT_TRUE(table.findBlob(key));
        EXPECT_EQ(tagOf(table.findBlob(key)), tag++) << key.size();
    }
    EXPECT_FALSE(table.contains(std::string(299, 'x')));
    EXPECT_TRUE(table.erase(""));
    EXPECT_FALSE(table.erase(""));
    EXPECT_FALSE(table.contains(""));
    EXPECT_TRUE(table.contains("a"));
}

// An entry made without an effect is found, but gives no effect.
TEST(ShaderBinaryTable, AnEntryWithoutAnEffectGivesNone) {
    ShaderBinaryTable table;
    table.obtain("key");
    EXPECT_TRUE(table.contains("key"));
    EXPECT_FALSE(table.findBlob("key"));
}

// Among 100,000 entries the index compares only some bits of the keys' hashes before the keys
// themselves, so some keys that are not filed meet a slot whose bits match theirs: each must still
// be told apart by its bytes, and every filed key still finds its own entry.
TEST(ShaderBinaryTable, KeysWhoseHashBitsMeetAreToldApartByTheirBytes) {
    ShaderBinaryTable table;
    constexpr std::uint32_t kFiled = 100000;
    auto filed = [](std::uint32_t i) { return "vazov/shaders/fx/e" + std::to_string(i) + ":DIRECTX11=true;"; };
    for (std::uint32_t i = 0; i < kFiled; ++i) {
        ShaderBinary& entry = table.obtain(filed(i));
        entry.dependencyIds.assign(1, i);
        table.setBlob(entry, blobOf(i));
    }
    int wrong = 0;
    for (std::uint32_t i = 0; i < kFiled; ++i) {
        // Same lengths and shapes as the filed keys, so only their bytes differ.
        const std::string absent = "vazov/shaders/fx/f" + std::to_string(i) + ":DIRECTX11=true;";
        if (table.contains(absent) || table.findBlob(absent)) ++wrong;
        const ShaderBinary* entry = table.find(filed(i));
        if (!entry || entry->dependencyIds[0] != i || tagOf(table.findBlob(filed(i))) != i) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
