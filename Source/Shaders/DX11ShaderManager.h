// The renderer's shader manager (the host's IShaderManager). Built so far: the error mode, the
// global macros (which the precompiled shader cache also consults when it reads a file), the
// reload operations, and the cache directories with the precompiled shader cache they fill.
// Shader creation and compilation, the shader tables, the vertex semantic ids and the input
// layouts are not built yet: those operations log so and give nothing.
#pragma once

#include <d3d11.h>

#include <cstddef>
#include <cstdint>

#include "RenderAPI/IShaderManager.h"
#include "Shaders/DX11ShaderBinaries.h"
#include "ko/string.h"

namespace RenderAPI {

class DX11Renderer;

class DX11ShaderManager final : public IShaderManager {
public:
    // `renderer` may be null (a manager for the cache alone); the device is then null too.
    DX11ShaderManager(DX11Renderer* renderer, bool showShaderError);
    DX11ShaderManager(const DX11ShaderManager&) = delete;
    DX11ShaderManager& operator=(const DX11ShaderManager&) = delete;
    ~DX11ShaderManager() override = default;

    void setErrorMode(std::int32_t mode) override { errorMode = mode; }
    std::int32_t getErrorMode() override { return errorMode; }
    IShader* createShader(const char* file, const char* path, const ShaderMacro* macros, std::size_t count) override;
    void* compileShader(const char* source, const ShaderMacro* macros, std::size_t count, const char* name,
                        char* errorText, std::size_t errorTextSize, std::size_t* blobSize) override;
    void freeBlob(void* blob) override;
    IShader* createShaderFromBlob(const void* data, std::size_t size, const char* name) override;
    // Replaces the global macros: the given ones in their order (duplicates kept), then
    // ("DIRECTX11", "true") unless one of them is named "DIRECTX11". Null leaves only that one.
    void setMacros(const ko::vector<ShaderMacro>* macros) override;
    ko::vector<ShaderMacro> getMacros() override { return globalMacros; }
    void reloadShaders() override;
    void reloadShader(const char* name) override;
    // Adds a directory of the precompiled shader cache and loads what it holds.
    void addShaderCache(const char* dir, bool readOnly) override;
    void getShaderList(ko::vector<ShaderInfo>& out) override;

    // True when the name of every global macro occurs somewhere in the key (a cache file made
    // under other global macros does not match); true when there are none.
    bool macrosMatchKey(const ko::basic_string<char>& key) const;

    // ---- fields, in this order (the cache, declared last, is destroyed first) -------------------
    bool showShaderError;             // false: a failed compilation is only logged
    std::int32_t errorMode = 0;       // 1: a failed compilation throws; otherwise a message box
    DX11Renderer* renderer;
    ID3D11Device* device;             // the renderer's, not counted
    ko::vector<ShaderMacro> globalMacros;
    DX11ShaderBinaries binaries;

private:
    // The operations whose piece is missing: level 8 on every call.
    static void logShadersNotBuilt(const char* operation);
};

}  // namespace RenderAPI
