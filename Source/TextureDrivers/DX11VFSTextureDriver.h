#pragma once

// The texture driver of the virtual file system's "/textures/" tree: it mounts the directories
// that "options.graphics.VFSTexturePaths" lists there, and resolves every name inside it.

#include "TextureDrivers/DX11FileTextureDriver.h"

namespace RenderAPI {

class DX11VFSTextureDriver final : public DX11FileTextureDriver {
public:
    static constexpr const char kMountPoint[] = "/textures/";
    static constexpr const char kMountTag[] = "DX11VFSTextureDriver";
    static constexpr const char kPathsKey[] = "options.graphics.VFSTexturePaths";

    // Unmounts every directory the driver mounted.
    ~DX11VFSTextureDriver() override;
    // Stores the renderer and mounts the configured directories, in the table's order.
    bool init(DX11Renderer* renderer) override;
    // "%s:%llu": the real directory that holds the file and its modification time (0 when the
    // file is not there).
    ko::basic_string<char> getVersion(const char* name) override;
    // The normalised name, with "/textures/" in front unless it starts so; a name that still
    // climbs out of "/textures/" is refused with a message.
    bool resolve(const char* name, ko::basic_string<char>& out) override;
};

}  // namespace RenderAPI
