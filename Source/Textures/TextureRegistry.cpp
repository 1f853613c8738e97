#include "Textures/TextureRegistry.h"

#include "Textures/DX11RenderTarget.h"
#include "Textures/DX11Texture.h"

namespace RenderAPI {

TextureRegistry::TextureRegistry() {
    textures.reserve(4096);
    renderTargets.reserve(512);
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

void TextureRegistry::removeFileTexture(DX11Texture* texture) {
    for (std::size_t i = 0; i < fileTextures.size();) {
        if (fileTextures[i] == texture) {
            fileTextures[i] = fileTextures.back();
            fileTextures.pop_back();
        } else {
            ++i;
        }
    }
}

bool TextureRegistry::eraseByPointer(std::unordered_map<ko::basic_string<char>, DX11Texture*>& table,
                                     DX11Texture* texture) {
    bool erased = false;
    for (auto it = table.begin(); it != table.end();) {
        if (it->second == texture) {
            it = table.erase(it);
            erased = true;
        } else {
            ++it;
        }
    }
    return erased;
}

bool TextureRegistry::holds(const std::unordered_map<ko::basic_string<char>, DX11Texture*>& table,
                            const DX11Texture* texture) {
    for (const auto& entry : table) {
        if (entry.second == texture) return true;
    }
    return false;
}

}  // namespace RenderAPI
