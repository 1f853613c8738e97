#include "RenderAPI/Base.h"

#include <cstring>

#include "RenderAPI/IRenderAPI.h"

namespace RenderAPI {

IRenderAPI* pRenderApi = nullptr;

Base::Base(const char* module) {
    std::size_t length = 0;
    if (module) {
        while (length < kModuleNameSize - 1 && module[length] != '\0') ++length;
        std::memcpy(moduleName, module, length);
    }
    // The rest is zeroed so the array never carries stale bytes into reports.
    std::memset(moduleName + length, 0, kModuleNameSize - length);
}

Base::~Base() = default;

}  // namespace RenderAPI
