#pragma once

// What the two file texture drivers share: each resolves names its own way; loading, reading
// and reloading the resolved file are the same for both.

#include "TextureDrivers/ITextureDriver.h"

namespace RenderAPI {

class DX11FileTextureDriver : public ITextureDriver {
public:
    bool init(DX11Renderer* renderer) override;
    // False when the name does not resolve (the texture is untouched); else the load runs here,
    // on the calling thread, and the answer is true whatever it gives.
    bool load(DX11Texture* texture, const char* name, const TextureLoadParams& params) override;
    ko::Ptr<kovfs::IBuffer> readFile(const char* name) override;
    bool exists(const char* name) override;
    // Reads `name` as it stands (the texture's resolved path), decodes and creates again.
    void reload(DX11Texture* texture, const ko::basic_string<char>& name) override;

    // The file a texture name stands for: true with its path in `out`.
    virtual bool resolve(const char* name, ko::basic_string<char>& out) = 0;
};

}  // namespace RenderAPI
