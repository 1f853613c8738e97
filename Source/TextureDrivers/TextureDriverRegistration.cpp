#include "TextureDrivers/TextureDriverRegistration.h"

#include "Common/Log.h"

namespace RenderAPI {

ITextureDriver* createRegisteredTextureDriver(ko::FactoryManager& factories, const char* className) {
    const char* name = className ? className : "";
    ko::Factory* factory = factories.find(name);
    if (!factory) {
        logMessage(kLogChannel, kLogFailure, "texture driver class '%s' is not registered", name);
        return nullptr;
    }
    auto* driverFactory = dynamic_cast<TextureDriverFactory*>(factory);
    if (!driverFactory) {
        logMessage(kLogChannel, kLogFailure, "class '%s' is not a texture driver", name);
        return nullptr;
    }
    return driverFactory->createDriver();
}

}  // namespace RenderAPI
