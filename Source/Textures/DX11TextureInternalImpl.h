#pragma once

// The implementation of a texture made in memory (created textures, render targets, staging and
// built-in textures, and the failed-load fallback): a clear value, mip generation once per change,
// and CPU access to the resource by map or through a CPU shadow copy, by the texture's usage.

#include <cstdint>
#include <vector>

#include "Textures/IDX11TextureInternal.h"

namespace RenderAPI {

class DX11TextureInternalImpl final : public IDX11TextureInternal {
public:
    explicit DX11TextureInternalImpl(std::uint32_t initialState = TEXTURE_STATE_READY) : state(initialState) {}

    void attach(DX11Texture* texture) override { owner = texture; }
    void setClearValue(const osg::Vec4f& value) override { clearValue = value; }
    bool getClearValue(osg::Vec4f& out) override;
    std::uint32_t getState() override { return state; }
    void waitLoaded() override {}
    TextureSize getSize() override;
    void invalidateMips() override { mipsValid = 0; }
    void generateMips() override;
    // Usages 1 and 3 hand out a CPU shadow that unlock writes back; 2, 4 and 7 map with discard;
    // the others map for reading and writing. Refused (false, nothing written, a message): no
    // manager, a failed texture (its resource is a shared fallback's), a mip or slice the
    // resource does not have, a rectangle outside the mip, a format without a byte size, a lock
    // already open, a built-in or cursor texture.
    bool lock(void** data, const osg::Vec4i* rect, std::uint32_t slice, std::uint32_t mip,
              std::uint32_t* rowPitch, std::uint32_t* depthPitch) override;
    bool unlock() override;
    void restore() override {}
    bool evict() override { return false; }
    void reload() override {}
    bool reloadWithParams(const TextureLoadParams&) override { return false; }
    int getSliceIndex(const char*) override { return -1; }
    ko::basic_string<char> getSliceName(int) override { return ko::basic_string<char>(); }
    void destroy() override { delete this; }

    // ---- fields, in this order ---------------------------------------------------------------------
    DX11Texture* owner = nullptr;
    osg::Vec4f clearValue{0.0f, 0.0f, 0.0f, 0.0f};
    std::uint32_t lockedMip = 0;
    std::uint32_t lockedSlice = 0;
    osg::Vec4i lockRect{0, 0, 0, 0};  // left, top, right, bottom of the last shadow lock
    std::vector<std::uint8_t> shadow;  // CPU copy for usages 1 and 3, kept between locks
    std::uint32_t state;
    std::uint8_t mipsValid = 0;
    // Set for built-in and cursor textures: their resources are immutable or dynamic, which
    // neither a shadow copy nor a map can update, so lock is refused.
    bool refusesLock = false;

private:
    enum class LockKind : std::uint8_t { None, Shadow, Map };
    LockKind openLock_ = LockKind::None;
    std::uint32_t lockedSubresource_ = 0;
    std::uint32_t shadowRowPitch_ = 0;
    std::uint32_t lockedDepthSlice_ = 0;  // volume: the depth slice of a shadow lock
};

}  // namespace RenderAPI
