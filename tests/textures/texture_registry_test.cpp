// The registry's tables on their own: the index by texture beside the names agrees with the names
// through every kind of write, and the file-texture list keeps its swap-with-last order while its
// positions are indexed (also after the list was reordered in place). Textures are stand-in
// addresses: the tables never reach through their pointers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Textures/TextureRegistry.h"

namespace textures_test {
namespace {

using RenderAPI::DX11Texture;
using RenderAPI::TextureNameTable;
using RenderAPI::TextureRegistry;

struct StandIns {
    alignas(16) char storage[8][16] = {};
    DX11Texture* operator[](int i) { return reinterpret_cast<DX11Texture*>(storage[i]); }
};

// A random walk of writes against a plain map; after each, every texture is held exactly when a
// name leads to it, and the table's entries are the model's.
TEST(TextureNameTableTest, IndexByTextureAgreesWithTheNamesThroughEveryWrite) {
    StandIns textures;
    constexpr int kTextures = 4;
    const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f"};
    TextureNameTable table(8);
    std::map<std::string, DX11Texture*> model;
    std::mt19937 random(38);
    for (int step = 0; step < 3000; ++step) {
        const std::string& name = names[random() % names.size()];
        DX11Texture* texture = random() % 8 == 0 ? nullptr : textures[static_cast<int>(random() % kTextures)];
        const ko::basic_string<char> key(name.c_str());
        switch (random() % 5) {
            case 0:  // assignment through the slot, registering or replacing
                table[key] = texture;
                model[name] = texture;
                break;
            case 1:  // emplace leaves a standing name alone
                EXPECT_EQ(model.count(name) == 0, table.emplace(key, texture)) << step;
                model.emplace(name, texture);
                break;
            case 2:
                EXPECT_EQ(model.erase(name), table.erase(key)) << step;
                break;
            case 3: {  // every name of one texture
                bool had = false;
                for (auto it = model.begin(); it != model.end();) {
                    if (it->second == texture) {
                        it = model.erase(it);
                        had = true;
                    } else {
                        ++it;
                    }
                }
                EXPECT_EQ(had, table.eraseTexture(texture)) << step;
                break;
            }
            case 4: {  // erase by iterator, as collection does
                const auto entry = table.find(key);
                if (entry != table.end()) table.erase(entry);
                model.erase(name);
                break;
            }
        }
        ASSERT_EQ(model.size(), table.size()) << step;
        for (const auto& [modelName, modelTexture] : model) {
            const auto entry = table.find(ko::basic_string<char>(modelName.c_str()));
            ASSERT_NE(table.end(), entry) << step << " " << modelName;
            ASSERT_EQ(modelTexture, static_cast<DX11Texture*>(table[entry->first])) << step;
        }
        for (int i = 0; i < kTextures; ++i) {
            const bool named = std::any_of(model.begin(), model.end(), [&](const auto& e) { return e.second == textures[i]; });
            ASSERT_EQ(named, table.holds(textures[i])) << step << " texture " << i;
        }
    }
    table.clear();
    EXPECT_TRUE(table.empty());
    for (int i = 0; i < kTextures; ++i) EXPECT_FALSE(table.holds(textures[i]));
}

// Removal moves the last element into the removed one's place; a texture that is not a file
// texture changes nothing; a reorder in place is followed, with or without the reindex call.
TEST(TextureRegistryTest, FileTextureRemovalKeepsSwapWithLastOrder) {
    StandIns t;
    struct Step {
        const char* what;
        int remove;            // index of the stand-in to remove, -1 for none
        bool reverseFirst;     // reverse the list in place before the removal
        bool reindex;          // tell the registry about the reorder
        std::vector<int> after;
    };
    const Step steps[] = {
        {"middle: the last takes its place", 2, false, false, {0, 1, 4, 3}},
        {"first", 0, false, false, {3, 1, 4}},
        {"not a file texture", 6, false, false, {3, 1, 4}},
        {"after a reorder and reindex", 1, true, true, {4, 3}},
        {"after a reorder without reindex", 4, true, false, {3}},
        {"the last one", 3, false, false, {}},
        {"again, once gone", 3, false, false, {}},
    };
    TextureRegistry registry;
    for (int i = 0; i < 5; ++i) registry.addFileTexture(t[i]);
    for (const Step& step : steps) {
        if (step.reverseFirst) std::reverse(registry.fileTextures.begin(), registry.fileTextures.end());
        if (step.reindex) registry.reindexFileTextures();
        if (step.remove >= 0) registry.removeFileTexture(t[step.remove]);
        std::vector<DX11Texture*> expected;
        for (int i : step.after) expected.push_back(t[i]);
        EXPECT_EQ(expected, registry.fileTextures) << step.what;
    }
    registry.addFileTexture(t[5]);
    registry.clear();
    EXPECT_TRUE(registry.fileTextures.empty());
    registry.removeFileTexture(t[5]);  // gone with the clear
    EXPECT_TRUE(registry.fileTextures.empty());
}

}  // namespace
}  // namespace textures_test
