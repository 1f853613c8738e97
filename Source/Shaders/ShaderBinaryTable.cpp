#include "Shaders/ShaderBinaryTable.h"

#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "Shaders/DX11ShaderBinaries.h"

namespace RenderAPI {

namespace {

constexpr std::size_t kFirstSlots = 16;  // room for 8 entries before the first growth
// Up to this many entries a lookup compares the keys one by one (lengths first) instead of hashing
// the key: cheaper than the hash of a key of some tens of bytes.
constexpr std::size_t kScannedEntries = 16;

}  // namespace

ShaderBinaryTable::ShaderBinaryTable() : slots_(kFirstSlots) {}
ShaderBinaryTable::~ShaderBinaryTable() = default;

std::size_t ShaderBinaryTable::size() const { return entries_.size(); }

std::uint64_t ShaderBinaryTable::hashOf(const ko::basic_string<char>& key) {
    return std::hash<std::string_view>{}(std::string_view(key));
}

bool ShaderBinaryTable::keyIs(const Slot& slot, const ko::basic_string<char>& key, std::uint64_t hash) const {
    return slot.hash == hash && slot.keyLength == key.size() &&
           (key.empty() || std::memcmp(keyText_.data() + slot.keyOffset, key.data(), key.size()) == 0);
}

std::size_t ShaderBinaryTable::probe(const ko::basic_string<char>& key, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    while (slots_[at].entry != 0 && !keyIs(slots_[at], key, hash)) at = (at + 1) & mask;
    return at;
}

ShaderBinary* ShaderBinaryTable::find(const ko::basic_string<char>& key) {
    if (entries_.size() <= kScannedEntries) {
        for (ShaderBinary& entry : entries_)
            if (entry.key == key) return &entry;
        return nullptr;
    }
    const Slot& slot = slots_[probe(key, hashOf(key))];
    return slot.entry ? &entries_[slot.entry - 1] : nullptr;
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
    return ko::Ptr<kovfs::MemBuffer, kovfs::IBuffer::Deleter>(slot.entry ? slot.blob : nullptr);
}

ShaderBinary& ShaderBinaryTable::obtain(const ko::basic_string<char>& key) {
    const std::uint64_t hash = hashOf(key);
    std::size_t at = probe(key, hash);
    if (slots_[at].entry) return entries_[slots_[at].entry - 1];
    // At most half full, so that a probe stays short.
    if ((entries_.size() + 1) * 2 > slots_.size()) {
        grow();
        at = probe(key, hash);
    }
    Slot slot;
    slot.hash = hash;
    slot.keyOffset = static_cast<std::uint32_t>(keyText_.size());
    slot.keyLength = static_cast<std::uint32_t>(key.size());
    keyText_.insert(keyText_.end(), key.begin(), key.end());
    entries_.emplace_back();
    entries_.back().key = key;
    slot.entry = static_cast<std::uint32_t>(entries_.size());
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
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::size_t>(hashOf(entries_[entry - 1].key)) & mask;
    while (slots_[at].entry != entry) at = (at + 1) & mask;
    return at;
}

bool ShaderBinaryTable::erase(const ko::basic_string<char>& key) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = probe(key, hashOf(key));
    const std::uint32_t number = slots_[hole].entry;
    if (!number) return false;
    // The last entry takes the erased one's place in the list.
    const std::uint32_t last = static_cast<std::uint32_t>(entries_.size());
    if (number != last) {
        slots_[slotOfEntry(last)].entry = number;
        entries_[number - 1] = std::move(entries_.back());
    }
    entries_.pop_back();
    // Later slots of the same run move back into the hole when their home lies at or before it,
    // so that no probe meets a free slot before its key.
    slots_[hole] = Slot();
    for (std::size_t at = (hole + 1) & mask; slots_[at].entry; at = (at + 1) & mask) {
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
        if (slot.entry) place(slot);
}

void ShaderBinaryTable::place(const Slot& slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::size_t>(slot.hash) & mask;
    while (slots_[at].entry) at = (at + 1) & mask;
    slots_[at] = slot;
}

}  // namespace RenderAPI
