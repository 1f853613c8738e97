#pragma once

// The texture driver that resolves names the host's way, anywhere in the virtual file system.

#include "TextureDrivers/DX11FileTextureDriver.h"

namespace RenderAPI {

class DX11DefTextureDriver final : public DX11FileTextureDriver {
public:
    // The file's modification time as a decimal number (0 when it is not there).
    ko::basic_string<char> getVersion(const char* name) override;
    // The host's resolution of the normalised name; a name that climbs above the root of the
    // virtual file system is refused with a message.
    bool resolve(const char* name, ko::basic_string<char>& out) override;
};

}  // namespace RenderAPI
