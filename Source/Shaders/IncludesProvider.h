// Include handlers of the effect compiler.
#pragma once

#include <d3dcommon.h>

#include <cstdint>
#include <unordered_set>

#include "ko/string.h"

namespace RenderAPI {

// `ko::normalizePath` of `path` with forward slashes, as a string of its own.
ko::basic_string<char> makeNormalizedPath(const char* path);

// Serves the includes of an effect file compiled by the shader manager. Every include, nested
// ones too, is looked up in the virtual file system first under the shader's folder
// ("vazov/shaders/" + baseFolder + name), then under "vazov/shaders/" itself, and read whole. The
// normalized path of every file read is recorded in openedFiles: those are the compiled effect's
// dependencies in the precompiled shader cache.
//
// A missing or unreadable include is logged and reaches the compiler as no text (S_OK), as an
// optional include does. A name that would lead outside "vazov/shaders/" ("..") is refused the
// same way: effect sources are data.
class IncludesProvider : public ID3DInclude {
public:
    HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE type, LPCSTR fileName, LPCVOID parentData, LPCVOID* data,
                                   UINT* bytes) override;
    HRESULT STDMETHODCALLTYPE Close(LPCVOID data) override;

    // The largest include read, as for any shader source file: a larger one is refused before a
    // buffer is asked for.
    static constexpr std::uint64_t kMaxIncludeSize = 16 * 1024 * 1024;

    std::unordered_set<ko::basic_string<char>> openedFiles;
    ko::basic_string<char> baseFolder;
};

// Serves the includes of effect source compiled from memory: every include is empty.
class DummyIncludesProvider : public ID3DInclude {
public:
    HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE type, LPCSTR fileName, LPCVOID parentData, LPCVOID* data,
                                   UINT* bytes) override;
    HRESULT STDMETHODCALLTYPE Close(LPCVOID data) override;
};

}  // namespace RenderAPI
