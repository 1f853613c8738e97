#include "Shaders/IncludesProvider.h"

#include <cstdint>
#include <new>

#include "Common/Log.h"
#include "ko/vfs.h"

namespace RenderAPI {

namespace {

constexpr char kShaderRoot[] = "vazov/shaders/";

// A normalized candidate stays a shader file only while it lies below the shader folder: no
// whole ".." component is left in it (dots inside a name, "..common.fxh", are no climb).
bool insideShaderRoot(const ko::basic_string<char>& candidate) {
    if (candidate.compare(0, sizeof(kShaderRoot) - 1, kShaderRoot) != 0) return false;
    std::size_t start = 0;
    while (start <= candidate.size()) {
        std::size_t end = candidate.find('/', start);
        if (end == ko::basic_string<char>::npos) end = candidate.size();
        if (candidate.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// Opens a candidate for reading, or null when it is missing or leads outside the shader folder.
VFS_FILE* openCandidate(const ko::basic_string<char>& candidate) {
    if (!insideShaderRoot(candidate)) return nullptr;
    return VFS_open_read(candidate.c_str());
}

// Closes the file on every way out of Open.
struct FileCloser {
    VFS_FILE* file;
    ~FileCloser() { VFS_close(file); }
};

}  // namespace

ko::basic_string<char> makeNormalizedPath(const char* path) {
    ko::basic_string<char> out;
    ko::normalizePath(path ? path : "", out, true);
    return out;
}

HRESULT STDMETHODCALLTYPE IncludesProvider::Open(D3D_INCLUDE_TYPE, LPCSTR fileName, LPCVOID, LPCVOID* data,
                                                 UINT* bytes) {
    if (bytes) *bytes = 0;
    if (data) *data = nullptr;
    if (!data || !bytes) return E_INVALIDARG;
    const char* name = fileName ? fileName : "";

    const ko::basic_string<char> relative = makeNormalizedPath((baseFolder + name).c_str());
    ko::basic_string<char> path = makeNormalizedPath((ko::basic_string<char>(kShaderRoot) + relative).c_str());
    VFS_FILE* file = openCandidate(path);
    if (!file) {
        path = makeNormalizedPath((ko::basic_string<char>(kShaderRoot) + name).c_str());
        file = openCandidate(path);
        if (!file) {
            logMessage(kLogChannel, kLogFailure, "Can't open include file: %s.", path.c_str());
            return S_OK;
        }
    }
    FileCloser closer{file};

    const std::int64_t size = VFS_getsize(file);
    if (size < 0) {
        logMessage(kLogChannel, kLogFailure, "Can't read include from file: %s. Reason: IO Error.", path.c_str());
        return S_OK;
    }
    // No shader source is this large; a larger file (a device, a stray data file) is refused
    // before a buffer is asked for.
    if (std::uint64_t(size) > kMaxIncludeSize) {
        logMessage(kLogChannel, kLogFailure, "Can't read include from file: %s. Reason: %lld bytes, at most %llu are read.",
                   path.c_str(), static_cast<long long>(size), static_cast<unsigned long long>(kMaxIncludeSize));
        return S_OK;
    }
    // One extra byte so that an empty file still hands out a buffer of its own.
    char* buffer = new (std::nothrow) char[std::size_t(size) + 1];
    if (!buffer) {
        logMessage(kLogChannel, kLogFailure, "Out of memory when trying to allocate %ld bytes.", long(size));
        return S_OK;
    }
    if (VFS_read(file, buffer, std::uint64_t(size)) != size) {
        delete[] buffer;
        logMessage(kLogChannel, kLogFailure, "Can't read include from file: %s. Reason: IO Error.", path.c_str());
        return S_OK;
    }
    *bytes = UINT(size);
    *data = buffer;
    openedFiles.insert(path);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE IncludesProvider::Close(LPCVOID data) {
    delete[] static_cast<const char*>(data);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DummyIncludesProvider::Open(D3D_INCLUDE_TYPE, LPCSTR, LPCVOID, LPCVOID* data, UINT* bytes) {
    if (data) *data = nullptr;
    if (bytes) *bytes = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DummyIncludesProvider::Close(LPCVOID) { return S_OK; }

}  // namespace RenderAPI
