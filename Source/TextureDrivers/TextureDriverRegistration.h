#pragma once

// Registration of texture driver classes with the core library's factory manager. Each driver
// class has one static registration object, named by its factory name:
//
//   static TextureDriverRegistration<DX11VFSTextureDriver> vfsDriverRegistration("VFSDriver");
//
// The factory manager holds factories of every kind by name. A registration also marks its
// factory as one of texture drivers, and createRegisteredTextureDriver makes drivers only from
// marked factories, so a name of another class's factory never yields an object taken for a driver.

#include <type_traits>

#include "TextureDrivers/ITextureDriver.h"
#include "ko/factory.h"

namespace RenderAPI {

// The mark of a factory whose product is a texture driver.
class TextureDriverFactory {
public:
    virtual ~TextureDriverFactory() = default;
    // A new driver on the heap, its owner null until init.
    virtual ITextureDriver* createDriver() = 0;
};

template <class T>
class TextureDriverRegistration final : public ko::regClass<T, ko::FactoryManager>, public TextureDriverFactory {
    static_assert(std::is_base_of_v<ITextureDriver, T>, "a texture driver registration needs a texture driver");

public:
    explicit TextureDriverRegistration(const char* name) : ko::regClass<T, ko::FactoryManager>(name) {}

    ITextureDriver* createDriver() override { return static_cast<T*>(this->create()); }
};

// The driver made by the factory of `className` (exact, case-sensitive), or null with a message
// when no factory has that name or the factory's product is not a texture driver.
ITextureDriver* createRegisteredTextureDriver(ko::FactoryManager& factories, const char* className);

}  // namespace RenderAPI
