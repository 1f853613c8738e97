#include "Shaders/ShaderBinaryTable.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "Shaders/DX11ShaderBinaries.h"
#include "Shaders/ShaderKeyHash.h"

namespace RenderAPI {

namespace {

constexpr std::size_t kFirstSlots = 16;  // room for 8 entries before the first growth
// Up to this many entries a lookup compares the keys one by one (lengths first) instead of hashing
// the key: cheaper than the hash of a key of some tens of bytes.
constexpr std::size_t kScannedEntries = 16;

using shader_key_hash::load64;

// A lookup's own work is kept short and inline (no calls, few branches on what memory holds): among
// many entries each lookup waits on memory, and the processor overlaps the waits of consecutive
// lookups only as far as their instructions fit in its window together.

// Whether `size` bytes at `a` and `b` are the same, 8 bytes a step (the last step may overlap the
// one before).
[[gnu::always_inline]] inline bool sameBytes(const char* a, const char* b, std::size_t size) {
    if (size < 8) return size == 0 || std::memcmp(a, b, size) == 0;
    std::uint64_t differ = load64(a + size - 8) ^ load64(b + size - 8);
    for (std::size_t at = 0; at + 8 < size; at += 8) differ |= load64(a + at) ^ load64(b + at);
    return differ == 0;
}

}  // namespace

ShaderBinaryTable::ShaderBinaryTable() : slots_(kFirstSlots) {}
ShaderBinaryTable::~ShaderBinaryTable() = default;

std::size_t ShaderBinaryTable::size() const { return entries_.size(); }

std::uint64_t ShaderBinaryTable::hashOf(const ko::basic_string<char>& key) {
    return shaderKeyHash(key.data(), key.size());
}

ShaderBinaryTable::RecordHead ShaderBinaryTable::headOf(const Slot& slot) const {
    RecordHead head;
    std::memcpy(&head, &keyText_[slot.record - 1], sizeof head);
    return head;
}

void ShaderBinaryTable::setEntryOf(const Slot& slot, std::uint32_t entry) {
    RecordHead head = headOf(slot);
    head.entry = entry;
    std::memcpy(&keyText_[slot.record - 1], &head, sizeof head);
}

bool ShaderBinaryTable::keyIs(const Slot& slot, const ko::basic_string<char>& key, std::uint32_t hash) const {
    if (slot.hash != hash) return false;
    const RecordHead head = headOf(slot);
    return head.length == key.size() &&
           sameBytes(reinterpret_cast<const char*>(&keyText_[slot.record]), key.data(), key.size());
}

std::uint32_t ShaderBinaryTable::addRecord(const ko::basic_string<char>& key, std::uint32_t entry) {
    const std::size_t at = keyText_.size();
    const std::size_t words = 1 + (key.size() + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
    // Slots and heads hold places and lengths in 32 bits: 32 GB of key text, far beyond any cache.
    if (key.size() > UINT32_MAX || at + words >= UINT32_MAX) throw std::length_error("shader cache key block full");
    keyText_.resize(at + words, 0);
    RecordHead head{static_cast<std::uint32_t>(key.size()), entry};
    std::memcpy(&keyText_[at], &head, sizeof head);
    if (!key.empty()) std::memcpy(&keyText_[at + 1], key.data(), key.size());
    return static_cast<std::uint32_t>(at + 1);
}

std::size_t ShaderBinaryTable::probe(const ko::basic_string<char>& key, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t low = static_cast<std::uint32_t>(hash);
    std::size_t at = low & mask;
    // Most keys lie in their home slot or the next one. Both are looked at before anything branches
    // on what they hold, so a key one slot on costs no mispredicted branch (which would throw away
    // the work of the lookups after it) while the slots' line is still on its way from memory.
    const std::size_t next = (at + 1) & mask;
    const bool home = (slots_[at].hash == low) & (slots_[at].record != 0);
    const bool second = (slots_[next].hash == low) & (slots_[next].record != 0);
    const std::size_t likely = home ? at : next;
    if ((home | second) && keyIs(slots_[likely], key, low)) return likely;
    while (slots_[at].record != 0 && !keyIs(slots_[at], key, low)) at = (at + 1) & mask;
    return at;
}

ShaderBinary* ShaderBinaryTable::find(const ko::basic_string<char>& key) {
    if (entries_.size() <= kScannedEntries) {
        for (ShaderBinary& entry : entries_)
            if (entry.key == key) return &entry;
        return nullptr;
    }
    const Slot& slot = slots_[probe(key, hashOf(key))];
    return slot.record ? &entries_[headOf(slot).entry - 1] : nullptr;
}

const ShaderBinary* ShaderBinaryTable::find(const ko::basic_string<char>& key) const {
    return const_cast<ShaderBinaryTable*>(this)->find(key);
}

ko::Ptr<kovfs::MemBuffer, kovfs::IBuffer::Deleter> ShaderBinaryTable::findBlob(const ko::basic_string<char>& key) const {
    if (entries_.size() <= kScannedEntries) {
        const ShaderBinary* entry = find(key);
        return entry ? entry->blob : nullptr;
    }
    // The slot's copy of the pointer: the entry itself is not read.
    const Slot& slot = slots_[probe(key, hashOf(key))];
    return ko::Ptr<kovfs::MemBuffer, kovfs::IBuffer::Deleter>(slot.record ? slot.blob : nullptr);
}

ShaderBinary& ShaderBinaryTable::obtain(const ko::basic_string<char>& key) {
    const std::uint64_t hash = hashOf(key);
    std::size_t at = probe(key, hash);
    if (slots_[at].record) return entries_[headOf(slots_[at]).entry - 1];
    // At most half full, so that a probe stays short.
    if ((entries_.size() + 1) * 2 > slots_.size()) {
        grow();
        at = probe(key, hash);
    }
    Slot slot;
    slot.hash = static_cast<std::uint32_t>(hash);
    slot.record = addRecord(key, static_cast<std::uint32_t>(entries_.size() + 1));
    entries_.emplace_back();
    entries_.back().key = key;
    slots_[at] = slot;
    return entries_.back();
}

ShaderBinary& ShaderBinaryTable::put(ShaderBinary&& binary) {
    ShaderBinary& entry = obtain(binary.key);
    auto blob = std::move(binary.blob);
    entry = std::move(binary);
    setBlob(entry, std::move(blob));
    return entry;
}

void ShaderBinaryTable::setBlob(ShaderBinary& entry, ko::Ptr<kovfs::MemBuffer, kovfs::IBuffer::Deleter> blob) {
    const std::uint32_t number = static_cast<std::uint32_t>(&entry - entries_.data()) + 1;
    slots_[slotOfEntry(number)].blob = blob.get();
    entry.blob = std::move(blob);
}

std::size_t ShaderBinaryTable::slotOfEntry(std::uint32_t entry) const {
    const ko::basic_string<char>& key = entries_[entry - 1].key;
    return probe(key, hashOf(key));
}

bool ShaderBinaryTable::erase(const ko::basic_string<char>& key) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = probe(key, hashOf(key));
    if (!slots_[hole].record) return false;
    const std::uint32_t number = headOf(slots_[hole]).entry;
    // The last entry takes the erased one's place in the list.
    const std::uint32_t last = static_cast<std::uint32_t>(entries_.size());
    if (number != last) {
        setEntryOf(slots_[slotOfEntry(last)], number);
        entries_[number - 1] = std::move(entries_.back());
    }
    entries_.pop_back();
    // Later slots of the same run move back into the hole when their home lies at or before it,
    // so that no probe meets a free slot before its key.
    slots_[hole] = Slot();
    for (std::size_t at = (hole + 1) & mask; slots_[at].record; at = (at + 1) & mask) {
        const std::size_t home = static_cast<std::size_t>(slots_[at].hash) & mask;
        if (((at - home) & mask) >= ((at - hole) & mask)) {
            slots_[hole] = slots_[at];
            slots_[at] = Slot();
            hole = at;
        }
    }
    return true;
}

void ShaderBinaryTable::grow() {
    ko::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old)
        if (slot.record) place(slot);
}

void ShaderBinaryTable::place(const Slot& slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::size_t>(slot.hash) & mask;
    while (slots_[at].record) at = (at + 1) & mask;
    slots_[at] = slot;
}

}  // namespace RenderAPI
