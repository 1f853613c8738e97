#pragma once

// The shared placeholder implementation: every texture whose load is queued or running points to
// the one process-wide instance. It has no state of its own and is never deleted.

#include "Textures/IDX11TextureInternal.h"

namespace RenderAPI {

class DX11TextureInternalDummy final : public IDX11TextureInternal {
public:
    constexpr DX11TextureInternalDummy() = default;

    void attach(DX11Texture*) override {}
    void setClearValue(const osg::Vec4f&) override {}
    bool getClearValue(osg::Vec4f&) override { return false; }
    std::uint32_t getState() override { return TEXTURE_STATE_PLACEHOLDER; }
    void waitLoaded() override {}
    TextureSize getSize() override { return TextureSize{}; }
    void invalidateMips() override {}
    void generateMips() override {}
    bool lock(void**, const osg::Vec4i*, std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t*) override {
        return false;
    }
    bool unlock() override { return false; }
    void restore() override {}
    bool evict() override { return false; }
    void reload() override {}
    bool reloadWithParams(const TextureLoadParams&) override { return false; }
    int getSliceIndex(const char*) override { return -1; }
    ko::basic_string<char> getSliceName(int) override { return ko::basic_string<char>(); }
    void destroy() override {}

    // Constant-initialised, so it exists before any static initialiser of the library runs.
    static DX11TextureInternalDummy instance;
};

}  // namespace RenderAPI
