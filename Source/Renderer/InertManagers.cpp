#include "Renderer/InertManagers.h"

#include <algorithm>
#include <cstring>

namespace RenderAPI {
namespace {

class InertShaderManager final : public IShaderManager {
public:
    void setErrorMode(std::int32_t) override {}
    std::int32_t getErrorMode() override { return 0; }
    IShader* createShader(const char*, const char*, const ShaderMacro*, std::size_t) override { return nullptr; }
    void* compileShader(const char*, const ShaderMacro*, std::size_t, const char*, char* errorText,
                        std::size_t errorTextSize, std::size_t* blobSize) override {
        static constexpr char kText[] = "no shader manager";
        if (errorText && errorTextSize > 0) {
            const std::size_t n = std::min(errorTextSize - 1, sizeof(kText) - 1);
            std::memcpy(errorText, kText, n);
            errorText[n] = 0;
        }
        if (blobSize) *blobSize = 0;
        return nullptr;
    }
    void freeBlob(void*) override {}
    IShader* createShaderFromBlob(const void*, std::size_t, const char*) override { return nullptr; }
    void setMacros(const ko::vector<ShaderMacro>*) override {}
    ko::vector<ShaderMacro> getMacros() override { return {}; }
    void reloadShaders() override {}
    void reloadShader(const char*) override {}
    void addShaderCache(const char*, bool) override {}
    void getShaderList(ko::vector<ShaderInfo>& out) override { out.clear(); }
};

class InertTextureManager final : public ITextureManager {
public:
    bool registerTextureDriver(const char*) override { return false; }
    TexturePtr createTexture(const TextureDesc&, const char*) override { return {}; }
    TexturePtr loadTexture(const char*, bool, std::uint32_t, std::uint32_t, const char*) override { return {}; }
    TexturePtr loadTextureArray(const char*, bool, const char*) override { return {}; }
    TexturePtr createTextureArray(const ko::vector<ko::basic_string<char>>&, const char*, bool,
                                  const char*) override {
        return {};
    }
    bool saveTexture(TexturePtr, const char*, int) override { return false; }
    bool textureExists(const char*) override { return false; }
    void startMemoryWatch(double) override {}
    void stopMemoryWatch() override {}
    void reloadTextures() override {}
    void setDefaultLoadParams(std::uint32_t, std::uint32_t) override {}
    void collectGarbage() override {}
};

}  // namespace

IShaderManager& inertShaderManager() {
    static InertShaderManager manager;
    return manager;
}

ITextureManager& inertTextureManager() {
    static InertTextureManager manager;
    return manager;
}

}  // namespace RenderAPI
