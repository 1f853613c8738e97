#pragma once

// The implementation of a texture loaded from a file by a texture driver: it knows its driver and
// the driver's change stamp of the file, reloads when the stamp or the default load parameters
// change, and restores itself after eviction by loading again through the driver list.

#include <atomic>
#include <cstdint>

#include "Textures/IDX11TextureInternal.h"
#include "ko/string.h"

namespace RenderAPI {

class ITextureDriver;

class DX11TextureFromFileInternalImpl final : public IDX11TextureInternal {
public:
    // Made by a driver in the loading state (1), with an empty change stamp.
    DX11TextureFromFileInternalImpl(ITextureDriver* loadingDriver, const TextureLoadParams& params);

    // Also reads the driver's change stamp of the owner's name.
    void attach(DX11Texture* texture) override;
    void setClearValue(const osg::Vec4f&) override {}
    bool getClearValue(osg::Vec4f&) override { return false; }
    std::uint32_t getState() override { return state.load(std::memory_order_acquire); }
    // Returns once the load has ended (state 2 or 3), blocking meanwhile.
    void waitLoaded() override;
    TextureSize getSize() override;
    void invalidateMips() override {}
    void generateMips() override {}
    bool lock(void**, const osg::Vec4i*, std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t*) override;
    bool unlock() override;
    // Puts the placeholder back (this implementation is deleted) and loads the texture again:
    // at once on this thread when it was loaded synchronously, else as one pooled "TextureLoad"
    // task holding the manager's load barrier.
    void restore() override;
    bool evict() override { return true; }
    void reload() override { reloadWithParams(loadParams); }
    bool reloadWithParams(const TextureLoadParams& params) override;
    int getSliceIndex(const char*) override { return -1; }
    ko::basic_string<char> getSliceName(int) override { return ko::basic_string<char>(); }
    void destroy() override { delete this; }

    // The last write of a load: 2 failed or 3 ready, published with release order after the
    // texture's resource and views; a waiter then wakes.
    void finishLoad(bool ok);

    // ---- fields, in this order ---------------------------------------------------------------------
    DX11Texture* owner = nullptr;
    std::atomic<std::uint32_t> state{TEXTURE_STATE_LOADING};
    ko::basic_string<char> version;
    ITextureDriver* driver = nullptr;
    TextureLoadParams loadParams;
};

}  // namespace RenderAPI
