#pragma once

// A source of textures by name. The texture manager's driver list offers a name to each driver in
// turn; the first whose load takes it owns the outcome.

#include "RenderAPI/ITexture.h"
#include "TextureDrivers/TextureLoadParams.h"
#include "ko/ptr.h"
#include "ko/string.h"
#include "ko/vfs.h"

namespace RenderAPI {

class DX11Renderer;
class DX11Texture;

// Loads, exists and readFile are called from several pool threads at once: a driver must allow
// concurrent calls.
class ITextureDriver {
public:
    /* 0 */ virtual ~ITextureDriver() = default;
    // Stores the renderer the driver works for; the list ignores the result.
    /* 1 */ virtual bool init(DX11Renderer* renderer) = 0;
    // True when this driver takes the name: it has installed its own implementation in the
    // texture and decided the load (which may still fail, leaving the texture failed).
    /* 2 */ virtual bool load(DX11Texture* texture, const char* name, const TextureLoadParams& params) = 0;
    // The raw bytes of the file the name stands for; empty when the driver has none.
    /* 3 */ virtual ko::Ptr<kovfs::IBuffer> readFile(const char* /*name*/) { return {}; }
    // Whether this driver would take the name.
    /* 4 */ virtual bool exists(const char* name) = 0;
    // A change stamp of the source; a different stamp later means the source changed.
    /* 5 */ virtual ko::basic_string<char> getVersion(const char* name) = 0;
    // Reads and decodes the source again into the texture.
    /* 6 */ virtual void reload(DX11Texture* /*texture*/, const ko::basic_string<char>& /*name*/) {}

    DX11Renderer* owner = nullptr;  // set by init
};

}  // namespace RenderAPI
