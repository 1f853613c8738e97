// The shared base of every buffer and texture the renderer hands to the host.
#pragma once

#include "RenderAPI/HostConfig.h"
#include "ko/ptr.h"

namespace RenderAPI {

// A counted object (count 0 after construction; the first ko::Ptr adds the first reference) that
// remembers which host module asked for it, for reports and messages.
class RENDERAPI_HOST_API Base : public ko::Shared {
public:
    static constexpr int kModuleNameSize = 128;

    // Copies the module name, cut to 127 characters and always terminated; null gives "".
    explicit Base(const char* module);
    ~Base() override;

    const char* getModuleName() const noexcept { return moduleName; }

    char moduleName[kModuleNameSize];
};

}  // namespace RenderAPI
