#pragma once

// The texture manager's tables. Plain pointers, no references: each texture knows its manager and
// reports its last release to it. The caller of find and add holds `mutex`.
//
// Every lookup, insert and removal costs the same whatever the number of live textures: the name
// tables keep an index by texture beside the names, and the file-texture list an index of each
// texture's position, so release and collection find a texture by pointer without a walk.

#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "RenderAPI/ITexture.h"
#include "ko/mutex.h"
#include "ko/string.h"

namespace RenderAPI {

class DX11Texture;
class DX11StagingTexture;

// A hash map from name to texture with a second index from texture to its names (one texture may
// stand under several names). Reads and iteration are those of the map; every write goes through
// the table so that both indexes agree.
class TextureNameTable {
public:
    using Key = ko::basic_string<char>;
    using Map = std::unordered_map<Key, DX11Texture*>;
    using const_iterator = Map::const_iterator;
    using iterator = const_iterator;
    using value_type = Map::value_type;

    // `table[name] = texture` registers or replaces; reading it gives the texture (null when the
    // name was absent, which then stands with a null texture, as a map's operator[] does).
    class Slot {
    public:
        Slot& operator=(DX11Texture* texture) {
            table_.assign(entry_, texture);
            return *this;
        }
        operator DX11Texture*() const { return entry_->second; }
        DX11Texture* operator->() const { return entry_->second; }

    private:
        friend class TextureNameTable;
        Slot(TextureNameTable& table, Map::iterator entry) : table_(table), entry_(entry) {}
        TextureNameTable& table_;
        Map::iterator entry_;
    };

    explicit TextureNameTable(std::size_t room);

    Slot operator[](const Key& name);
    // Adds `name` -> texture unless the name stands already; whether it was added.
    bool emplace(const Key& name, DX11Texture* texture);
    std::size_t erase(const Key& name);
    const_iterator erase(const_iterator entry);
    void clear();

    const_iterator find(const Key& name) const { return byName_.find(name); }
    std::size_t count(const Key& name) const { return byName_.count(name); }
    const_iterator begin() const { return byName_.begin(); }
    const_iterator end() const { return byName_.end(); }
    std::size_t size() const { return byName_.size(); }
    bool empty() const { return byName_.empty(); }

    // Whether any name leads to `texture`.
    bool holds(const DX11Texture* texture) const { return byTexture_.count(texture) != 0; }
    // Erases every entry that holds `texture`; true when there was one.
    bool eraseTexture(const DX11Texture* texture);

private:
    void assign(Map::iterator entry, DX11Texture* texture);
    void unindex(Map::const_iterator entry);

    Map byName_;
    // Each texture's names, as pointers to the keys inside the map's nodes (stable while the entry
    // stands).
    std::unordered_multimap<const DX11Texture*, const Key*> byTexture_;
};

class TextureRegistry {
public:
    TextureRegistry();

    // Render targets first, then textures; a hit comes back with one more reference (a texture
    // cached at count 0 is thereby in use again). An empty name or no hit: an empty handle.
    TexturePtr find(const ko::basic_string<char>& name);
    // Registers under the name of the texture's description: render targets (flags 1, 2 or 4)
    // in their own table, others in the texture table. A name present in either table: false.
    bool add(DX11Texture* texture);
    // Whether a name stands in either table (no reference taken).
    bool contains(const ko::basic_string<char>& name) const;

    // Appends to fileTextures.
    void addFileTexture(DX11Texture* texture);
    // Removes the texture from fileTextures when it stands there; the last element takes its place.
    void removeFileTexture(DX11Texture* texture);
    // After fileTextures was reordered in place (the memory watch sorts it): the positions again.
    void reindexFileTextures();
    // Empties every table.
    void clear();

    // ---- fields, in this order ---------------------------------------------------------------------
    TextureNameTable textures;
    TextureNameTable renderTargets;
    std::unordered_set<DX11StagingTexture*> stagingTextures;
    std::vector<DX11Texture*> fileTextures;  // loaded by name, in request order; only these evict
    mutable ko::mutex mutex;

private:
    // Each file texture's position in fileTextures.
    std::unordered_map<const DX11Texture*, std::size_t> filePositions_;
};

}  // namespace RenderAPI
