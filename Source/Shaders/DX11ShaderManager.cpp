#include "Shaders/DX11ShaderManager.h"

#include <cstring>
#include <string_view>

namespace RenderAPI {

namespace {
constexpr char kBuiltInMacro[] = "DIRECTX11";
}

DX11ShaderManager::DX11ShaderManager() { globalMacros.emplace_back(kBuiltInMacro, "true"); }

void DX11ShaderManager::setMacros(const ko::vector<ShaderMacro>* macros) {
    globalMacros.clear();
    bool hasBuiltIn = false;
    if (macros) {
        for (const ShaderMacro& m : *macros) {
            globalMacros.push_back(m);
            if (std::strcmp(m.name, kBuiltInMacro) == 0) hasBuiltIn = true;
        }
    }
    if (!hasBuiltIn) globalMacros.emplace_back(kBuiltInMacro, "true");
}

bool DX11ShaderManager::macrosMatchKey(const ko::basic_string<char>& key) const {
    for (const ShaderMacro& m : globalMacros) {
        if (key.find(std::string_view(m.name, std::size_t(m.nameLength))) == ko::basic_string<char>::npos)
            return false;
    }
    return true;
}

}  // namespace RenderAPI
