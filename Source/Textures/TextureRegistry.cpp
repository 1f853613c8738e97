#include "Textures/TextureRegistry.h"

#include <algorithm>
#include <functional>

#include "Textures/DX11RenderTarget.h"
#include "Textures/DX11Texture.h"

namespace RenderAPI {

// ---- name tables --------------------------------------------------------------------------------

namespace {

// Whether `home` lies cyclically in (gap, at]: the slot at `at`, whose probe started at `home`,
// must stay behind a gap at `gap` rather than move into it.
bool staysBehindGap(std::uint32_t gap, std::uint32_t at, std::uint32_t home) {
    return gap <= at ? (gap < home && home <= at) : (gap < home || home <= at);
}

// Removes the slot at `gap` from a linearly probed array of `mask` + 1 slots: each slot after it
// whose probe started at or before the gap moves back into it, so that no lookup stops early at a
// free slot; the slot that ends up free is returned, for the caller to clear. `used` tells a slot
// in use, `home` the hash a slot was probed from.
template <class Slot, class Used, class Home>
std::uint32_t shiftBack(std::vector<Slot>& slots, std::uint32_t mask, std::uint32_t gap, Used used, Home home) {
    for (std::uint32_t at = (gap + 1) & mask; used(slots[at]); at = (at + 1) & mask) {
        if (staysBehindGap(gap, at, home(slots[at]) & mask)) continue;
        slots[gap] = slots[at];
        gap = at;
    }
    return gap;
}

// Slots for `room` entries: a power of two, at least 16, with at most half of them in use.
std::size_t slotsFor(std::size_t room) {
    std::size_t slots = 16;
    while (slots < 2 * room) slots *= 2;
    return slots;
}

}  // namespace

TextureNameTable::TextureNameTable(std::size_t room) {
    entries_.reserve(room);
    entryHashes_.reserve(room);
    rebuild(slotsFor(room));
}

std::uint32_t TextureNameTable::hashOf(const Key& name) {
    const std::uint64_t h = std::hash<Key>{}(name);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

std::uint32_t TextureNameTable::findNameSlot(const Key& name, std::uint32_t hash) const {
    for (std::uint32_t i = hash & mask_;; i = (i + 1) & mask_) {
        const NameSlot& slot = nameSlots_[i];
        if (slot.entry == kNone) return kNone;
        if (slot.hash == hash && entries_[slot.entry].first == name) return i;
    }
}

std::uint32_t TextureNameTable::findTextureSlot(const DX11Texture* texture) const {
    for (std::uint32_t i = hashOf(texture) & mask_;; i = (i + 1) & mask_) {
        const TextureSlot& slot = textureSlots_[i];
        if (slot.entry == kNone) return kNone;
        if (slot.texture == texture) return i;
    }
}

std::uint32_t TextureNameTable::findTextureSlot(const DX11Texture* texture, std::uint32_t entry) const {
    for (std::uint32_t i = hashOf(texture) & mask_;; i = (i + 1) & mask_) {
        const TextureSlot& slot = textureSlots_[i];
        if (slot.entry == entry && slot.texture == texture) return i;
        if (slot.entry == kNone) return kNone;
    }
}

TextureNameTable::const_iterator TextureNameTable::find(const Key& name) const {
    const std::uint32_t slot = findNameSlot(name, hashOf(name));
    return slot == kNone ? end() : begin() + nameSlots_[slot].entry;
}

TextureNameTable::Slot TextureNameTable::operator[](const Key& name) {
    const std::uint32_t hash = hashOf(name);
    const std::uint32_t slot = findNameSlot(name, hash);
    return Slot(*this, slot != kNone ? nameSlots_[slot].entry : append(name, hash, nullptr));
}

bool TextureNameTable::emplace(const Key& name, DX11Texture* texture) {
    const std::uint32_t hash = hashOf(name);
    if (findNameSlot(name, hash) != kNone) return false;
    append(name, hash, texture);
    return true;
}

std::uint32_t TextureNameTable::append(const Key& name, std::uint32_t hash, DX11Texture* texture) {
    reserveOneMore();
    const auto entry = static_cast<std::uint32_t>(entries_.size());
    entries_.emplace_back(name, texture);
    entryHashes_.push_back(hash);
    std::uint32_t i = hash & mask_;
    while (nameSlots_[i].entry != kNone) i = (i + 1) & mask_;
    nameSlots_[i] = NameSlot{hash, entry};
    insertTextureSlot(texture, entry);
    return entry;
}

void TextureNameTable::assign(std::uint32_t entry, DX11Texture* texture) {
    DX11Texture*& held = entries_[entry].second;
    if (held == texture) return;
    removeTextureSlot(findTextureSlot(held, entry));
    held = texture;
    insertTextureSlot(texture, entry);
}

void TextureNameTable::insertTextureSlot(const DX11Texture* texture, std::uint32_t entry) {
    std::uint32_t i = hashOf(texture) & mask_;
    while (textureSlots_[i].entry != kNone) i = (i + 1) & mask_;
    textureSlots_[i] = TextureSlot{texture, entry};
}

void TextureNameTable::removeNameSlot(std::uint32_t gap) {
    gap = shiftBack(
        nameSlots_, mask_, gap, [](const NameSlot& slot) { return slot.entry != kNone; },
        [](const NameSlot& slot) { return slot.hash; });
    nameSlots_[gap].entry = kNone;
}

void TextureNameTable::removeTextureSlot(std::uint32_t gap) {
    gap = shiftBack(
        textureSlots_, mask_, gap, [](const TextureSlot& slot) { return slot.entry != kNone; },
        [](const TextureSlot& slot) { return hashOf(slot.texture); });
    textureSlots_[gap] = TextureSlot{nullptr, kNone};
}

void TextureNameTable::eraseEntry(std::uint32_t entry) {
    // The name slot of an entry is found by its hash and position alone, without a key compare.
    auto nameSlotOf = [this](std::uint32_t e) {
        std::uint32_t i = entryHashes_[e] & mask_;
        while (nameSlots_[i].entry != e) i = (i + 1) & mask_;
        return i;
    };
    removeNameSlot(nameSlotOf(entry));
    removeTextureSlot(findTextureSlot(entries_[entry].second, entry));
    const auto last = static_cast<std::uint32_t>(entries_.size() - 1);
    if (entry != last) {
        // The last entry takes the gap; its slots follow it.
        nameSlots_[nameSlotOf(last)].entry = entry;
        textureSlots_[findTextureSlot(entries_[last].second, last)].entry = entry;
        entries_[entry] = std::move(entries_[last]);
        entryHashes_[entry] = entryHashes_[last];
    }
    entries_.pop_back();
    entryHashes_.pop_back();
}

std::size_t TextureNameTable::erase(const Key& name) {
    const std::uint32_t slot = findNameSlot(name, hashOf(name));
    if (slot == kNone) return 0;
    eraseEntry(nameSlots_[slot].entry);
    return 1;
}

TextureNameTable::const_iterator TextureNameTable::erase(const_iterator entry) {
    const auto at = static_cast<std::uint32_t>(entry - begin());
    eraseEntry(at);
    return begin() + at;
}

void TextureNameTable::clear() {
    entries_.clear();
    entryHashes_.clear();
    std::fill(nameSlots_.begin(), nameSlots_.end(), NameSlot{0, kNone});
    std::fill(textureSlots_.begin(), textureSlots_.end(), TextureSlot{nullptr, kNone});
}

bool TextureNameTable::eraseTexture(const DX11Texture* texture) {
    bool erased = false;
    for (std::uint32_t slot = findTextureSlot(texture); slot != kNone; slot = findTextureSlot(texture)) {
        eraseEntry(textureSlots_[slot].entry);
        erased = true;
    }
    return erased;
}

void TextureNameTable::reserveOneMore() {
    if (2 * (entries_.size() + 1) > nameSlots_.size()) rebuild(2 * nameSlots_.size());
}

void TextureNameTable::rebuild(std::size_t slots) {
    nameSlots_.assign(slots, NameSlot{0, kNone});
    textureSlots_.assign(slots, TextureSlot{nullptr, kNone});
    mask_ = static_cast<std::uint32_t>(slots - 1);
    for (std::uint32_t e = 0; e < entries_.size(); ++e) {
        std::uint32_t i = entryHashes_[e] & mask_;
        while (nameSlots_[i].entry != kNone) i = (i + 1) & mask_;
        nameSlots_[i] = NameSlot{entryHashes_[e], e};
        insertTextureSlot(entries_[e].second, e);
    }
}

// ---- positions ----------------------------------------------------------------------------------

TexturePositions::TexturePositions(std::size_t room) { rebuild(slotsFor(room)); }

std::uint32_t TexturePositions::slotOf(const DX11Texture* texture) const {
    std::uint32_t i = textureSlotHash(texture) & mask_;
    while (slots_[i].position != kNone && slots_[i].texture != texture) i = (i + 1) & mask_;
    return i;
}

std::uint32_t TexturePositions::find(const DX11Texture* texture) const { return slots_[slotOf(texture)].position; }

void TexturePositions::set(const DX11Texture* texture, std::uint32_t position) {
    if (2 * (size_ + 1) > slots_.size()) rebuild(2 * slots_.size());
    Slot& slot = slots_[slotOf(texture)];
    if (slot.position == kNone) ++size_;
    slot = Slot{texture, position};
}

void TexturePositions::erase(const DX11Texture* texture) {
    std::uint32_t gap = slotOf(texture);
    if (slots_[gap].position == kNone) return;
    gap = shiftBack(
        slots_, mask_, gap, [](const Slot& slot) { return slot.position != kNone; },
        [](const Slot& slot) { return textureSlotHash(slot.texture); });
    slots_[gap] = Slot{nullptr, kNone};
    --size_;
}

void TexturePositions::clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{nullptr, kNone});
    size_ = 0;
}

void TexturePositions::rebuild(std::size_t slots) {
    std::vector<Slot> old(slots, Slot{nullptr, kNone});
    old.swap(slots_);
    mask_ = static_cast<std::uint32_t>(slots - 1);
    for (const Slot& slot : old) {
        if (slot.position != kNone) slots_[slotOf(slot.texture)] = slot;
    }
}

// ---- registry -----------------------------------------------------------------------------------

TextureRegistry::TextureRegistry() : textures(4096), renderTargets(512), filePositions_(1024) {
    stagingTextures.reserve(16);
    fileTextures.reserve(1024);
}

TexturePtr TextureRegistry::find(const ko::basic_string<char>& name) {
    if (name.empty()) return {};
    if (auto it = renderTargets.find(name); it != renderTargets.end()) return TexturePtr(it->second);
    if (auto it = textures.find(name); it != textures.end()) return TexturePtr(it->second);
    return {};
}

bool TextureRegistry::contains(const ko::basic_string<char>& name) const {
    return !name.empty() && (renderTargets.count(name) != 0 || textures.count(name) != 0);
}

bool TextureRegistry::add(DX11Texture* texture) {
    const ko::basic_string<char>& name = texture->getDesc().name;
    if (renderTargets.count(name) != 0 || textures.count(name) != 0) return false;
    // By what the texture is, not by its flags: a volume with a depth flag is a plain texture.
    const bool target = dynamic_cast<DX11RenderTarget*>(texture) != nullptr;
    (target ? renderTargets : textures).emplace(name, texture);
    return true;
}

void TextureRegistry::addFileTexture(DX11Texture* texture) {
    filePositions_.set(texture, static_cast<std::uint32_t>(fileTextures.size()));
    fileTextures.push_back(texture);
}

void TextureRegistry::removeFileTexture(DX11Texture* texture) {
    std::uint32_t at = filePositions_.find(texture);
    if (at == TexturePositions::kNone) return;
    if (at >= fileTextures.size() || fileTextures[at] != texture) {
        // Reordered without a reindex: the positions again, then the texture's own.
        reindexFileTextures();
        at = filePositions_.find(texture);
        if (at == TexturePositions::kNone) return;
    }
    filePositions_.erase(texture);
    DX11Texture* last = fileTextures.back();
    fileTextures.pop_back();
    if (at < fileTextures.size()) {
        fileTextures[at] = last;
        filePositions_.set(last, at);
    }
}

void TextureRegistry::reindexFileTextures() {
    filePositions_.clear();
    for (std::size_t i = 0; i < fileTextures.size(); ++i) filePositions_.set(fileTextures[i], static_cast<std::uint32_t>(i));
}

void TextureRegistry::clear() {
    textures.clear();
    renderTargets.clear();
    stagingTextures.clear();
    fileTextures.clear();
    filePositions_.clear();
}

}  // namespace RenderAPI
