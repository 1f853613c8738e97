// The registry's tables on their own: the index by texture beside the names agrees with the names
// through every kind of write (a few names, and thousands through the table's growth), a walk
// that erases as it goes meets every entry once, and the file-texture list keeps its
// swap-with-last order while its positions are indexed (also after the list was reordered in
// place). Textures are stand-in
// addresses: the tables never reach through their pointers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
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

// The model's side of eraseTexture: every name of `texture` goes; whether there was one.
bool eraseNamesOf(std::map<std::string, DX11Texture*>& model, const DX11Texture* texture) {
    return std::erase_if(model, [texture](const auto& entry) { return entry.second == texture; }) != 0;
}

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
            case 3:  // every name of one texture
                EXPECT_EQ(eraseNamesOf(model, texture), table.eraseTexture(texture)) << step;
                break;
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

// The same against a plain map with thousands of names, so the table grows through several
// rebuilds and its probes meet long runs of taken slots: names come and go in waves (the table
// fills to most of the names, then empties), many names lead to one texture, and some to none.
TEST(TextureNameTableTest, ThousandsOfNamesThroughGrowthAndRemovalAgreeWithAPlainMap) {
    struct ManyStandIns {
        alignas(16) char storage[64][16] = {};
        DX11Texture* operator[](std::size_t i) { return reinterpret_cast<DX11Texture*>(storage[i]); }
    } textures;
    constexpr std::size_t kTextures = 64;
    constexpr int kNames = 3000;
    TextureNameTable table(4);
    std::map<std::string, DX11Texture*> model;
    std::mt19937 random(3838);
    auto check = [&](int step) {
        ASSERT_EQ(model.size(), table.size()) << step;
        std::map<std::string, DX11Texture*> walked;
        for (const auto& entry : table) ASSERT_TRUE(walked.emplace(entry.first.c_str(), entry.second).second) << step;
        ASSERT_EQ(model, walked) << step;
        for (int i = 0; i < kNames; i += 7) {
            const std::string name = "n" + std::to_string(i);
            const auto hit = table.find(ko::basic_string<char>(name.c_str()));
            const auto expected = model.find(name);
            ASSERT_EQ(expected != model.end(), hit != table.end()) << step << " " << name;
            if (hit != table.end()) {
                ASSERT_EQ(expected->second, hit->second) << step << " " << name;
            }
        }
        for (std::size_t i = 0; i < kTextures; ++i) {
            const bool named = std::any_of(model.begin(), model.end(), [&](const auto& e) { return e.second == textures[i]; });
            ASSERT_EQ(named, table.holds(textures[i])) << step << " texture " << i;
        }
        const bool nullNamed = std::any_of(model.begin(), model.end(), [](const auto& e) { return e.second == nullptr; });
        ASSERT_EQ(nullNamed, table.holds(nullptr)) << step;
    };
    for (int step = 0; step < 40000; ++step) {
        const std::string name = "n" + std::to_string(random() % kNames);
        const ko::basic_string<char> key(name.c_str());
        DX11Texture* texture = random() % 50 == 0 ? nullptr : textures[random() % kTextures];
        const bool filling = (step / 10000) % 2 == 0;
        const unsigned op = random() % 10;
        if (filling ? op < 6 : op < 2) {
            if (op % 2 == 0) {
                table[key] = texture;
                model[name] = texture;
            } else {
                EXPECT_EQ(model.emplace(name, texture).second, table.emplace(key, texture)) << step;
            }
        } else if (op < 8) {
            EXPECT_EQ(model.erase(name), table.erase(key)) << step;
        } else if (op == 8) {
            const auto hit = table.find(key);
            if (hit != table.end()) table.erase(hit);
            model.erase(name);
        } else if (random() % 20 == 0) {  // every name of one texture, now and then
            EXPECT_EQ(eraseNamesOf(model, texture), table.eraseTexture(texture)) << step;
        }
        if (step % 1000 == 999) check(step);
    }
    check(-1);
}

// A walk that erases as it goes (`it = erase(it)`, as a collection does) meets every entry once,
// the erased ones and the kept ones, and leaves exactly the kept ones.
TEST(TextureNameTableTest, ErasingDuringAWalkVisitsEveryEntryOnce) {
    StandIns textures;
    for (int kept : {0, 1, 3, 4}) {  // the names of textures 0 .. kept-1 stay: none, some, most, all
        TextureNameTable table(4);
        std::map<std::string, int> model;  // name -> its texture's index
        for (int i = 0; i < 500; ++i) {
            const std::string name = "w" + std::to_string(i);
            table[ko::basic_string<char>(name.c_str())] = textures[i % 4];
            model[name] = i % 4;
        }
        auto stays = [&](const DX11Texture* texture) {
            for (int t = 0; t < kept; ++t)
                if (texture == textures[t]) return true;
            return false;
        };
        std::map<std::string, int> visits;
        for (auto it = table.begin(); it != table.end();) {
            ++visits[it->first.c_str()];
            it = stays(it->second) ? std::next(it) : table.erase(it);
        }
        EXPECT_EQ(model.size(), visits.size()) << kept;
        for (const auto& [name, count] : visits) EXPECT_EQ(1, count) << kept << " " << name;
        std::size_t left = 0;
        for (const auto& [name, index] : model) {
            left += index < kept;
            EXPECT_EQ(index < kept, table.find(ko::basic_string<char>(name.c_str())) != table.end()) << kept << " " << name;
        }
        EXPECT_EQ(left, table.size()) << kept;
    }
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

// The same order through thousands of additions and removals (the position index grows through
// several rebuilds and its probes meet long runs), with reorders in place now and then, told to
// the registry or not: the list is always the one a plain swap-with-last list would be.
TEST(TextureRegistryTest, FileTextureListFollowsAPlainSwapWithLastListThroughGrowth) {
    struct ManyStandIns {
        alignas(16) char storage[3000][16] = {};
        DX11Texture* operator[](std::size_t i) { return reinterpret_cast<DX11Texture*>(storage[i]); }
    };
    auto t = std::make_unique<ManyStandIns>();
    TextureRegistry registry;
    std::vector<DX11Texture*> model;
    std::vector<bool> listed(3000, false);
    std::mt19937 random(8338);
    for (int step = 0; step < 30000; ++step) {
        const std::size_t i = random() % 3000;
        const bool growing = (step / 7500) % 2 == 0;
        const unsigned op = random() % 100;
        if (op < (growing ? 60u : 25u)) {
            if (listed[i]) continue;  // a texture is loaded by name once
            registry.addFileTexture((*t)[i]);
            model.push_back((*t)[i]);
            listed[i] = true;
        } else if (op < 98) {
            registry.removeFileTexture((*t)[i]);
            const auto at = std::find(model.begin(), model.end(), (*t)[i]);
            if (at != model.end()) {
                *at = model.back();
                model.pop_back();
            }
            listed[i] = false;
        } else {
            std::shuffle(registry.fileTextures.begin(), registry.fileTextures.end(), random);
            model = registry.fileTextures;
            if (op == 98) registry.reindexFileTextures();
        }
        ASSERT_EQ(model, registry.fileTextures) << step;
    }
}

}  // namespace
}  // namespace textures_test
