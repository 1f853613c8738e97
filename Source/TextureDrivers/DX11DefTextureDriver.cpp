#include "TextureDrivers/DX11DefTextureDriver.h"

#include <cinttypes>
#include <cstdio>

#include "Common/Log.h"
#include "RenderAPI/FileName.h"
#include "TextureDrivers/TextureDriverRegistration.h"
#include "TextureDrivers/TextureDriversCommon.h"

namespace RenderAPI {
namespace {

TextureDriverRegistration<DX11DefTextureDriver> defDriverRegistration("DefDriver");

int fileExists(const char* path) { return VFS_exists(path); }

}  // namespace

ko::basic_string<char> DX11DefTextureDriver::getVersion(const char* name) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64, static_cast<std::uint64_t>(VFS_get_mod_time(name ? name : "")));
    return text;
}

bool DX11DefTextureDriver::resolve(const char* name, ko::basic_string<char>& out) {
    if (!name) return false;
    const ko::basic_string<char> path = ko::normalizePath(name, true);
    if (climbsOut(path)) {
        logMessage(kLogChannel, kLogWarning, "texture name '%s' climbs above the file system's root; refused", name);
        return false;
    }
    return render::getFileName(path.c_str(), &fileExists, out);
}

}  // namespace RenderAPI
