#pragma once

// The texture manager's tables. Plain pointers, no references: each texture knows its manager and
// reports its last release to it. The caller of find and add holds `mutex`.

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "RenderAPI/ITexture.h"
#include "ko/mutex.h"
#include "ko/string.h"

namespace RenderAPI {

class DX11Texture;
class DX11StagingTexture;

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

    // Removes every occurrence from fileTextures; the last element takes each one's place.
    void removeFileTexture(DX11Texture* texture);
    // Erases every entry of `table` that holds `texture`; true when there was one.
    static bool eraseByPointer(std::unordered_map<ko::basic_string<char>, DX11Texture*>& table, DX11Texture* texture);
    static bool holds(const std::unordered_map<ko::basic_string<char>, DX11Texture*>& table, const DX11Texture* texture);

    // ---- fields, in this order ---------------------------------------------------------------------
    std::unordered_map<ko::basic_string<char>, DX11Texture*> textures;
    std::unordered_map<ko::basic_string<char>, DX11Texture*> renderTargets;
    std::unordered_set<DX11StagingTexture*> stagingTextures;
    std::vector<DX11Texture*> fileTextures;  // loaded by name, in request order; only these evict
    mutable ko::mutex mutex;
};

}  // namespace RenderAPI
