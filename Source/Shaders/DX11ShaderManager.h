// The shader manager's global macro list, which the precompiled shader cache consults when it
// reads a file. Compilation, the shader table and the IShaderManager operations are not built
// yet: the renderer still hands out the inert manager.
#pragma once

#include "RenderAPI/IShaderManager.h"
#include "ko/string.h"

namespace RenderAPI {

class DX11ShaderManager {
public:
    DX11ShaderManager();

    // Replaces the global macros: the given ones in their order (duplicates kept), then
    // ("DIRECTX11", "true") unless one of them is named "DIRECTX11". Null leaves only that one.
    void setMacros(const ko::vector<ShaderMacro>* macros);
    ko::vector<ShaderMacro> getMacros() const { return globalMacros; }

    // True when the name of every global macro occurs somewhere in the key (a cache file made
    // under other global macros does not match); true when there are none.
    bool macrosMatchKey(const ko::basic_string<char>& key) const;

private:
    ko::vector<ShaderMacro> globalMacros;
};

}  // namespace RenderAPI
