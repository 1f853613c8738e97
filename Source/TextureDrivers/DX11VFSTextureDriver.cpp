#include "TextureDrivers/DX11VFSTextureDriver.h"

#include <cinttypes>
#include <cstdio>

#include "Common/Log.h"
#include "RenderAPI/FileName.h"
#include "TextureDrivers/TextureDriverRegistration.h"
#include "TextureDrivers/TextureDriversCommon.h"
#include "ko/lua_config.h"

namespace RenderAPI {
namespace {

TextureDriverRegistration<DX11VFSTextureDriver> vfsDriverRegistration("VFSDriver");

bool startsWith(const ko::basic_string<char>& s, const char* prefix) {
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

DX11VFSTextureDriver::~DX11VFSTextureDriver() { kovfs::unmount_by_tag(kMountTag); }

bool DX11VFSTextureDriver::init(DX11Renderer* renderer) {
    owner = renderer;
    if (!Lua::globalConfig) return true;
    ko::vector<ko::basic_string<char>> directories;
    {
        // The view puts the Lua stack back as it found it.
        Lua::Config config(Lua::globalConfig);
        if (config.open(kPathsKey)) {
            ko::basic_string<char> directory;
            while (config.iterate_pop(directory)) directories.push_back(directory);
        }
    }
    for (const ko::basic_string<char>& directory : directories) {
        if (kovfs::mount(directory.c_str(), kMountPoint, true, kMountTag, false) == kovfs::INVALID_MOUNT)
            logMessage(kLogChannel, kLogWarning, "texture directory '%s' could not be mounted at %s",
                       directory.c_str(), kMountPoint);
    }
    return true;
}

ko::basic_string<char> DX11VFSTextureDriver::getVersion(const char* name) {
    const char* path = name ? name : "";
    kovfs::Stat st;
    const std::uint64_t modified = kovfs::stat(path, st) ? st.modTime : 0;
    const ko::basic_string<char> directory = kovfs::get_real_dir(path);
    char time[32];
    std::snprintf(time, sizeof time, ":%" PRIu64, modified);
    return directory + time;
}

bool DX11VFSTextureDriver::resolve(const char* name, ko::basic_string<char>& out) {
    if (!name) return false;
    ko::basic_string<char> path = ko::normalizePath(name, true);
    if (!startsWith(path, kMountPoint)) path = ko::normalizePath(kMountPoint + path, true);
    // Normalising after the prefix folds a leading "..": what is left must still be inside.
    if (climbsOut(path) || !startsWith(path, kMountPoint)) {
        logMessage(kLogChannel, kLogWarning, "texture name '%s' leaves %s; refused", name, kMountPoint);
        return false;
    }
    return render::getFileName(path.c_str(), &kovfs::exists, out);
}

}  // namespace RenderAPI
