#pragma once

// Textures made from Windows cursors: the name "cursor <module> <id>" stands for cursor resource
// <id> of a module already loaded in the process, or for system cursor <id> when the module is
// NULL. The cursor's colour and mask bitmaps become one RGBA texture (the mask gives alpha).

#include <regex>

#include "TextureDrivers/ITextureDriver.h"

namespace RenderAPI {

class DX11CursorTextureDriver final : public ITextureDriver {
public:
    static constexpr const char kPattern[] = "cursor\\s+([\\w\\.]+)\\s+(\\d+)";
    // The largest cursor image taken, per side; Windows cursors are at most 256 x 256.
    static constexpr long kMaxSide = 1024;

    DX11CursorTextureDriver();

    bool init(DX11Renderer* renderer) override;
    // A name that matches the pattern as a whole: the cursor's texture, or false with one message
    // when the cursor cannot be read or made into a texture. Other names: false, no message.
    bool load(DX11Texture* texture, const char* name, const TextureLoadParams& params) override;
    bool exists(const char* name) override;
    ko::basic_string<char> getVersion(const char*) override { return {}; }

    // The module and the id of a cursor name; false when the name does not match. Ids past
    // 4294967295 read as that value (the resource id is the low 16 bits).
    bool parse(const char* name, ko::basic_string<char>& module, unsigned long& id) const;

    // ---- fields, in this order (owner is the interface's) ------------------------------------------
    std::regex pattern;
};

}  // namespace RenderAPI
