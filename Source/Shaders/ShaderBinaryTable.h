// The precompiled shader cache's entries by shader key: a hash table laid out for lookups among
// many live entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ko/string.h"
#include "ko/vfs.h"

namespace RenderAPI {

struct ShaderBinary;

// The entries themselves lie in one list, in the order they were made. Beside it an open-addressed
// index (linear probing, at most half full) holds per entry the key's full hash, where its bytes
// are in one shared block of key text, and its compiled effect. A lookup reads one slot (two per
// cache line) and compares the key's bytes: with tens of thousands of live entries that is two
// reads from memory (the key's bytes and the effect's reference count, which do not depend on each
// other) instead of the four a table of separately allocated nodes needs (bucket, the node before,
// the node, its key's bytes).
//
// A table of a few entries is looked up by comparing the keys in turn, without hashing.
//
// Entries are only made, replaced and (rarely) erased. An entry's `key` is the key it is filed
// under; its `blob` may be changed only through setBlob, which keeps the index's copy in step.
class ShaderBinaryTable {
public:
    ShaderBinaryTable();
    ~ShaderBinaryTable();
    ShaderBinaryTable(const ShaderBinaryTable&) = delete;
    ShaderBinaryTable& operator=(const ShaderBinaryTable&) = delete;

    // The entry of `key`, null when there is none.
    ShaderBinary* find(const ko::basic_string<char>& key);
    const ShaderBinary* find(const ko::basic_string<char>& key) const;
    // The compiled effect of `key` with one more reference, empty when there is no entry (or the
    // entry has no effect).
    ko::Ptr<kovfs::MemBuffer, kovfs::IBuffer::Deleter> findBlob(const ko::basic_string<char>& key) const;
    bool contains(const ko::basic_string<char>& key) const { return find(key) != nullptr; }

    // The entry of `key`, made empty (with its key set) when there is none.
    ShaderBinary& obtain(const ko::basic_string<char>& key);
    // Files `binary` under its key, in place of an entry of the same key.
    ShaderBinary& put(ShaderBinary&& binary);
    // `entry` (of this table) takes the effect `blob`.
    void setBlob(ShaderBinary& entry, ko::Ptr<kovfs::MemBuffer, kovfs::IBuffer::Deleter> blob);
    // Removes the entry of `key`; false when there is none.
    bool erase(const ko::basic_string<char>& key);

    std::size_t size() const;

private:
    struct Slot {
        std::uint64_t hash = 0;
        kovfs::MemBuffer* blob = nullptr;  // the entry's, not counted: the entry holds it
        std::uint32_t keyOffset = 0;       // in keyText
        std::uint32_t keyLength = 0;
        std::uint32_t entry = 0;  // 1 + the entry's place in `entries`; 0 for a free slot
    };

    static std::uint64_t hashOf(const ko::basic_string<char>& key);
    // The slot of `key`, or of the free slot where its probe sequence ends.
    std::size_t probe(const ko::basic_string<char>& key, std::uint64_t hash) const;
    bool keyIs(const Slot& slot, const ko::basic_string<char>& key, std::uint64_t hash) const;
    void grow();
    void place(const Slot& slot);
    // The slot that points at entry number `entry`.
    std::size_t slotOfEntry(std::uint32_t entry) const;

    ko::vector<Slot> slots_;     // a power of two in size
    ko::vector<ShaderBinary> entries_;  // complete where the members are defined
    ko::vector<char> keyText_;   // every key filed, back to back (an erased key's bytes stay)
};

}  // namespace RenderAPI
