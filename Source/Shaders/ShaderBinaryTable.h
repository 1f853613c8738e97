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
// index (linear probing, at most half full) holds per entry 16 bytes: 32 bits of the key's hash,
// where its record is in one shared block of key text, and its compiled effect. A record is the
// key's length, its entry's number and its bytes. A lookup reads one slot (four share a cache
// line) and then, at once, the key's record and the effect's reference count: with a hundred
// thousand live entries the index, the key block and the counts together stay small enough to be
// mostly in the processor's last cache level.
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
        std::uint32_t hash = 0;            // the low 32 bits of the key's hash
        std::uint32_t record = 0;          // 1 + the key record's place in keyText_; 0 for a free slot
        kovfs::MemBuffer* blob = nullptr;  // the entry's, not counted: the entry holds it
    };
    static_assert(sizeof(Slot) == 16, "four index slots to a cache line");
    // The head of a key record in keyText_; the key's bytes follow, padded to whole words.
    struct RecordHead {
        std::uint32_t length;
        std::uint32_t entry;  // 1 + the entry's place in `entries_`
    };

    static std::uint64_t hashOf(const ko::basic_string<char>& key);
    // The slot of `key`, or of the free slot where its probe sequence ends. Inline in the lookups.
    [[gnu::always_inline]] inline std::size_t probe(const ko::basic_string<char>& key, std::uint64_t hash) const;
    RecordHead headOf(const Slot& slot) const;
    void setEntryOf(const Slot& slot, std::uint32_t entry);
    bool keyIs(const Slot& slot, const ko::basic_string<char>& key, std::uint32_t hash) const;
    // Appends the record of `key` for entry number `entry`; its place, for Slot::record.
    std::uint32_t addRecord(const ko::basic_string<char>& key, std::uint32_t entry);
    void grow();
    void place(const Slot& slot);
    // The slot that points at entry number `entry`.
    std::size_t slotOfEntry(std::uint32_t entry) const;

    ko::vector<Slot> slots_;            // a power of two in size
    ko::vector<ShaderBinary> entries_;  // complete where the members are defined
    // Every key filed, as records back to back in 8-byte words (an erased key's record stays).
    ko::vector<std::uint64_t> keyText_;
};

}  // namespace RenderAPI
