// The renderer's shader manager (the host's IShaderManager). It turns an effect file, a logical
// path and macros into a shader: the caller's macros merged with the global ones make the shader
// key; a key's shader is made once and shared; its compiled effect comes from the precompiled
// shader cache or from the compiler (fx_5_0, includes through the virtual file system), with the
// error road the error mode chooses. It also compiles effect source from memory, makes shaders
// from compiled blobs, keeps the vertex semantic ids and makes the input layouts of draws.
#pragma once

#include <d3d11.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "RenderAPI/IShaderManager.h"
#include "Shaders/DX11Shader.h"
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
    // The cache first, then every shader (from blobs, then from files).
    ~DX11ShaderManager() override;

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

    // The vertex semantics: ten names, each with an index 0-31 ("TEXCOORD1"); id = name index *
    // 32 + semantic index.
    static constexpr std::uint32_t kSemanticCount = 320;
    static const char* const vertexSemanticNames[10];
    // The id of a semantic string, -1 for one outside the 320 (or null).
    std::int32_t getSemanticId(const char* semantic) const;

    // Makes the input layout of `streams` for pass `pass` of `technique` current: the pass's
    // current one when the bindings are the same, else one from the pass's cache, else a new one
    // (kept in the cache, also when its creation failed, so that it is not tried again). False
    // when the pass does not exist, its vertex shader cannot be read or the creation failed.
    bool getInputLayout(DX11ShaderTechnique& technique, const InputLayoutKey& streams, std::int32_t pass);

    // ---- fields, in this order (the cache, declared last, is destroyed first) -------------------
    bool showShaderError;             // false: a failed compilation is only logged
    std::int32_t errorMode = 0;       // 1: a failed compilation throws; otherwise a message box
    DX11Renderer* renderer;
    ID3D11Device* device;             // the renderer's, not counted
    ko::vector<ShaderMacro> globalMacros;
    std::unordered_map<ko::basic_string<char>, std::uint32_t> semanticIds;
    std::unordered_map<ko::basic_string<char>, DX11Shader*> shadersByKey;  // owned
    struct DigestHash {
        std::size_t operator()(const std::array<unsigned char, 16>& d) const;
    };
    std::unordered_map<std::array<unsigned char, 16>, DX11Shader*, DigestHash> shadersByBlob;  // owned
    // Keys whose precompiled effect the runtime refused and that were compiled from source again
    // in this run: a second refusal fails the key.
    std::unordered_set<ko::basic_string<char>> recompiledKeys;
    // The shader of each request answered so far (path and caller macros as given, under the
    // current global macros), so that asking again builds no key; emptied by setMacros.
    std::unordered_map<ko::basic_string<char>, DX11Shader*> shadersByRequest;
    ko::basic_string<char> requestScratch;  // the request being looked up (its capacity is kept)
    DX11ShaderBinaries binaries;

private:
    // Deletes one shader, first clearing the renderer's selection when it is that shader.
    static void destroyShader(DX11Shader* shader);
    // The compiled effect of `key` from the effect file, or empty after the failure was reported
    // (logged, thrown or shown as the error mode says).
    ko::Ptr<kovfs::MemBuffer, kovfs::IBuffer::Deleter> compileShaderFromFile(
        const char* file, const ko::basic_string<char>& normalizedPath, const ko::vector<ShaderMacro>& merged,
        const ko::basic_string<char>& key);
    // A new shader over `effect` (which it takes over), registered nowhere yet.
    DX11Shader* makeShader(ID3DX11Effect* effect, const ko::basic_string<char>& path, const ko::basic_string<char>& key,
                           const ko::vector<ShaderMacro>& macros);
};

}  // namespace RenderAPI
