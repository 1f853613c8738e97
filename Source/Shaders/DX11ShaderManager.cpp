#include "Shaders/DX11ShaderManager.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Renderer/DX11Renderer.h"
#include "Common/Log.h"
#include "Renderer/Stubs.h"

namespace RenderAPI {

namespace {
constexpr char kBuiltInMacro[] = "DIRECTX11";
constexpr char kReloadDisabled[] = "Shader reloading is disabled for performance reasons.";

// A macro's name as the host wrote it: NUL-terminated, but never read past its array.
std::string_view macroName(const ShaderMacro& m) { return {m.name, strnlen(m.name, ShaderMacro::kTextSize)}; }
}  // namespace

DX11ShaderManager::DX11ShaderManager(DX11Renderer* renderer, bool showShaderError)
    : showShaderError(showShaderError),
      renderer(renderer),
      device(renderer ? renderer->device : nullptr),
      binaries(this) {
    globalMacros.emplace_back(kBuiltInMacro, "true");
}

void DX11ShaderManager::logShadersNotBuilt(const char* operation) {
    logNotBuilt(operation, "shader creation and compilation of the shader manager");
}

IShader* DX11ShaderManager::createShader(const char*, const char*, const ShaderMacro*, std::size_t) {
    logShadersNotBuilt("DX11ShaderManager::createShader");
    return nullptr;
}

void* DX11ShaderManager::compileShader(const char*, const ShaderMacro*, std::size_t, const char*, char* errorText,
                                       std::size_t errorTextSize, std::size_t*) {
    logShadersNotBuilt("DX11ShaderManager::compileShader");
    static constexpr char kText[] = "compileShader is not built yet";
    if (errorText && errorTextSize > 0) {
        const std::size_t n = std::min(errorTextSize - 1, sizeof(kText) - 1);
        std::memcpy(errorText, kText, n);
        errorText[n] = '\0';
    }
    return nullptr;
}

// compileShader hands out no blob yet, so there is nothing of this manager's to free.
void DX11ShaderManager::freeBlob(void* blob) {
    if (blob) logShadersNotBuilt("DX11ShaderManager::freeBlob");
}

IShader* DX11ShaderManager::createShaderFromBlob(const void*, std::size_t, const char*) {
    logShadersNotBuilt("DX11ShaderManager::createShaderFromBlob");
    return nullptr;
}

void DX11ShaderManager::getShaderList(ko::vector<ShaderInfo>& out) {
    out.clear();
    logShadersNotBuilt("DX11ShaderManager::getShaderList");
}

void DX11ShaderManager::setMacros(const ko::vector<ShaderMacro>* macros) {
    globalMacros.clear();
    bool hasBuiltIn = false;
    if (macros) {
        for (const ShaderMacro& m : *macros) {
            globalMacros.push_back(m);
            if (macroName(m) == kBuiltInMacro) hasBuiltIn = true;
        }
    }
    if (!hasBuiltIn) globalMacros.emplace_back(kBuiltInMacro, "true");
}

void DX11ShaderManager::reloadShaders() { logMessage(kLogChannel, kLogNotice, "%s", kReloadDisabled); }

void DX11ShaderManager::reloadShader(const char*) { logMessage(kLogChannel, kLogNotice, "%s", kReloadDisabled); }

void DX11ShaderManager::addShaderCache(const char* dir, bool readOnly) { binaries.addCacheDir(dir, readOnly); }

bool DX11ShaderManager::macrosMatchKey(const ko::basic_string<char>& key) const {
    for (const ShaderMacro& m : globalMacros) {
        if (key.find(macroName(m)) == ko::basic_string<char>::npos)
            return false;
    }
    return true;
}

}  // namespace RenderAPI
