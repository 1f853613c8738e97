#pragma once

// The texture manager's tables. Plain pointers, no references: each texture knows its manager and
// reports its last release to it. The caller of find and add holds `mutex`.
//
// Every lookup, insert and removal costs the same whatever the number of live textures: the name
// tables keep an index by texture beside the names, and the file-texture list an index of each
// texture's position, so release and collection find a texture by pointer without a walk.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "RenderAPI/ITexture.h"
#include "ko/mutex.h"
#include "ko/string.h"

namespace RenderAPI {

class DX11Texture;
class DX11StagingTexture;

// The slot hash of a texture's address for the tables below: nearby addresses take nearby slots,
// so a texture made where one was just released (as the allocator hands freed blocks back) finds
// its slot in a line the last lookup brought into cache, where a mixing hash sends every texture
// to a line of its own. The bits above a table's reach are folded in, so that addresses a
// multiple of its span apart part ways.
inline std::uint32_t textureSlotHash(const DX11Texture* texture) {
    const auto p = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(texture));
    return static_cast<std::uint32_t>((p >> 4) ^ (p >> 22) ^ (p >> 40));
}

// A hash table from name to texture with a second index from texture to its names (one texture
// may stand under several names, and a name may stand with no texture). Every write goes through
// the table so that both indexes agree.
//
// The entries lie in one dense array, in no order a caller may rely on (a removal moves the last
// entry into the gap), and iteration walks that array. Both indexes are open-addressed arrays of
// small slots probed linearly from a hash, so a lookup reads one or two cache lines whatever the
// number of entries, where a table of one heap node per entry reads a bucket and then a node or
// two elsewhere; a removal shifts the slots after it back instead of leaving markers. The arrays
// grow by doubling and never shrink (a collection that empties the table keeps the room for the
// textures that come next).
class TextureNameTable {
public:
    using Key = ko::basic_string<char>;
    using value_type = std::pair<Key, DX11Texture*>;
    using const_iterator = std::vector<value_type>::const_iterator;
    using iterator = const_iterator;

    // `table[name] = texture` registers or replaces; reading it gives the texture (null when the
    // name was absent, which then stands with a null texture, as a map's operator[] does).
    class Slot {
    public:
        Slot& operator=(DX11Texture* texture) {
            table_.assign(entry_, texture);
            return *this;
        }
        operator DX11Texture*() const { return table_.entries_[entry_].second; }
        DX11Texture* operator->() const { return table_.entries_[entry_].second; }

    private:
        friend class TextureNameTable;
        Slot(TextureNameTable& table, std::uint32_t entry) : table_(table), entry_(entry) {}
        TextureNameTable& table_;
        std::uint32_t entry_;
    };

    explicit TextureNameTable(std::size_t room);

    Slot operator[](const Key& name);
    // Adds `name` -> texture unless the name stands already; whether it was added.
    bool emplace(const Key& name, DX11Texture* texture);
    std::size_t erase(const Key& name);
    // Erases the entry; the iterator returned is the next entry to visit (the one moved into its
    // place, or end), so that `it = erase(it)` in a walk visits every entry once.
    const_iterator erase(const_iterator entry);
    void clear();

    const_iterator find(const Key& name) const;
    std::size_t count(const Key& name) const { return find(name) != end() ? 1 : 0; }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // Whether any name leads to `texture`.
    bool holds(const DX11Texture* texture) const { return findTextureSlot(texture) != kNone; }
    // Starts bringing the slot where `texture` would be entered into cache (no effect otherwise):
    // a caller that will register a texture after slower work asks for it first.
    void prefetchTextureSlot(const DX11Texture* texture) const {
        __builtin_prefetch(&textureSlots_[hashOf(texture) & mask_], 1);
    }
    // Erases every entry that holds `texture`; true when there was one.
    bool eraseTexture(const DX11Texture* texture);

private:
    static constexpr std::uint32_t kNone = 0xffffffffu;
    // A name slot: the name's hash and its entry's position; `entry` kNone when the slot is free.
    struct NameSlot {
        std::uint32_t hash;
        std::uint32_t entry;
    };
    // A texture slot: the texture and the position of one entry naming it; `entry` kNone when free
    // (a null texture is a texture like any other here).
    struct TextureSlot {
        const DX11Texture* texture;
        std::uint32_t entry;
    };

    static std::uint32_t hashOf(const Key& name);
    static std::uint32_t hashOf(const DX11Texture* texture) { return textureSlotHash(texture); }
    // The name slot of `name` (hash `hash`), kNone when absent.
    std::uint32_t findNameSlot(const Key& name, std::uint32_t hash) const;
    // The first texture slot holding `texture`, kNone when none does.
    std::uint32_t findTextureSlot(const DX11Texture* texture) const;
    // The texture slot holding (texture, entry).
    std::uint32_t findTextureSlot(const DX11Texture* texture, std::uint32_t entry) const;
    // Appends an entry (the name is known to be absent); its position.
    std::uint32_t append(const Key& name, std::uint32_t hash, DX11Texture* texture);
    void assign(std::uint32_t entry, DX11Texture* texture);
    void eraseEntry(std::uint32_t entry);
    void insertTextureSlot(const DX11Texture* texture, std::uint32_t entry);
    void removeTextureSlot(std::uint32_t slot);
    void removeNameSlot(std::uint32_t slot);
    // Room for one more entry in both indexes (at most half their slots in use).
    void reserveOneMore();
    void rebuild(std::size_t slots);

    std::vector<value_type> entries_;
    std::vector<std::uint32_t> entryHashes_;  // each entry's name hash, beside it
    std::vector<NameSlot> nameSlots_;         // a power of two in size
    std::vector<TextureSlot> textureSlots_;   // as many as name slots
    std::uint32_t mask_ = 0;                  // slots - 1
};

// A texture's position in a list: an open-addressed array of (texture, position) slots probed
// linearly from the texture's address (as the name table's texture index is), a removal shifting
// the slots after it back. One texture has at most one position.
class TexturePositions {
public:
    static constexpr std::uint32_t kNone = 0xffffffffu;

    explicit TexturePositions(std::size_t room);

    // The texture's position, kNone when it has none.
    std::uint32_t find(const DX11Texture* texture) const;
    // Gives the texture its position (a new entry, or a move of the one it has).
    void set(const DX11Texture* texture, std::uint32_t position);
    void erase(const DX11Texture* texture);
    void clear();
    std::size_t size() const { return size_; }

private:
    struct Slot {
        const DX11Texture* texture;
        std::uint32_t position;  // kNone: the slot is free
    };
    // The slot holding `texture`, or the free slot where its probe ends.
    std::uint32_t slotOf(const DX11Texture* texture) const;
    void rebuild(std::size_t slots);

    std::vector<Slot> slots_;  // a power of two in size, at most half in use
    std::uint32_t mask_ = 0;
    std::size_t size_ = 0;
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
    // The texture (a render target or not) will be added after the device has made its views:
    // its slot is fetched meanwhile.
    void prefetchForAdd(const DX11Texture* texture, bool renderTarget) const {
        (renderTarget ? renderTargets : textures).prefetchTextureSlot(texture);
    }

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
    TexturePositions filePositions_;
};

}  // namespace RenderAPI
