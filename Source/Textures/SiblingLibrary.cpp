#include "Textures/SiblingLibrary.h"

#include <cstring>

namespace RenderAPI {

HMODULE loadSiblingLibrary(const char* fileName) {
    // The renderer's own module, found from an address inside it; its folder is the only place
    // looked in, so a file of that name elsewhere on the search path (the working directory
    // among them) is never loaded in its place.
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&loadSiblingLibrary), &self)) {
        return nullptr;
    }
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    char* folderEnd = nullptr;
    for (char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/') folderEnd = p;
    }
    if (!folderEnd) return nullptr;
    const std::size_t folderLength = static_cast<std::size_t>(folderEnd - path) + 1;
    const std::size_t nameLength = std::strlen(fileName);
    if (folderLength + nameLength >= MAX_PATH) return nullptr;
    std::memcpy(path + folderLength, fileName, nameLength + 1);
    return LoadLibraryA(path);
}

}  // namespace RenderAPI
