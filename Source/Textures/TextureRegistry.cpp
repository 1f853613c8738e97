#include "Textures/TextureRegistry.h"

#include "Textures/DX11RenderTarget.h"
#include "Textures/DX11Texture.h"

namespace RenderAPI {

// ---- name tables --------------------------------------------------------------------------------

TextureNameTable::TextureNameTable(std::size_t room) {
    byName_.reserve(room);
    byTexture_.reserve(room);
}

TextureNameTable::Slot TextureNameTable::operator[](const Key& name) {
    auto [entry, inserted] = byName_.try_emplace(name, nullptr);
    if (inserted) byTexture_.emplace(nullptr, &entry->first);
    return Slot(*this, entry);
}

bool TextureNameTable::emplace(const Key& name, DX11Texture* texture) {
    auto [entry, inserted] = byName_.try_emplace(name, texture);
    if (inserted) byTexture_.emplace(texture, &entry->first);
    return inserted;
}

void TextureNameTable::assign(Map::iterator entry, DX11Texture* texture) {
    if (entry->second == texture) return;
    unindex(entry);
    entry->second = texture;
    byTexture_.emplace(texture, &entry->first);
}

void TextureNameTable::unindex(Map::const_iterator entry) {
    auto [first, last] = byTexture_.equal_range(entry->second);
    for (auto it = first; it != last; ++it) {
        if (it->second == &entry->first) {
            byTexture_.erase(it);
            return;
        }
    }
}

std::size_t TextureNameTable::erase(const Key& name) {
    const auto entry = byName_.find(name);
    if (entry == byName_.end()) return 0;
    erase(const_iterator(entry));
    return 1;
}

TextureNameTable::const_iterator TextureNameTable::erase(const_iterator entry) {
    unindex(entry);
    return byName_.erase(entry);
}

void TextureNameTable::clear() {
    byTexture_.clear();
    byName_.clear();
}

bool TextureNameTable::eraseTexture(const DX11Texture* texture) {
    auto [first, last] = byTexture_.equal_range(texture);
    if (first == last) return false;
    for (auto it = first; it != last;) {
        byName_.erase(*it->second);
        it = byTexture_.erase(it);
    }
    return true;
}

// ---- registry -----------------------------------------------------------------------------------

TextureRegistry::TextureRegistry() : textures(4096), renderTargets(512) {
    stagingTextures.reserve(16);
    fileTextures.reserve(1024);
    filePositions_.reserve(1024);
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
    filePositions_[texture] = fileTextures.size();
    fileTextures.push_back(texture);
}

void TextureRegistry::removeFileTexture(DX11Texture* texture) {
    auto position = filePositions_.find(texture);
    if (position == filePositions_.end()) return;
    if (position->second >= fileTextures.size() || fileTextures[position->second] != texture) {
        // Reordered without a reindex: the positions again, then the texture's own.
        reindexFileTextures();
        position = filePositions_.find(texture);
        if (position == filePositions_.end()) return;
    }
    const std::size_t at = position->second;
    filePositions_.erase(position);
    DX11Texture* last = fileTextures.back();
    fileTextures.pop_back();
    if (at < fileTextures.size()) {
        fileTextures[at] = last;
        filePositions_[last] = at;
    }
}

void TextureRegistry::reindexFileTextures() {
    filePositions_.clear();
    for (std::size_t i = 0; i < fileTextures.size(); ++i) filePositions_[fileTextures[i]] = i;
}

void TextureRegistry::clear() {
    textures.clear();
    renderTargets.clear();
    stagingTextures.clear();
    fileTextures.clear();
    filePositions_.clear();
}

}  // namespace RenderAPI
