#pragma once

// The exchangeable part of a texture: what depends on how the texture came to be (made in memory,
// loaded from a file, still loading, an array of files). It also carries the load state.

#include <cstdint>

#include <osg/Vec4f>
#include <osg/Vec4i>

#include "RenderAPI/ITexture.h"
#include "TextureDrivers/TextureLoadParams.h"
#include "ko/string.h"

namespace RenderAPI {

class DX11Texture;

// Load states of a texture (the value of getState).
enum TextureLoadState : std::uint32_t {
    TEXTURE_STATE_PLACEHOLDER = 0,  // the shared placeholder is installed: a load is queued or running
    TEXTURE_STATE_LOADING = 1,      // a file implementation is reading and decoding its image
    TEXTURE_STATE_FAILED = 2,       // no image, or the image of a missing-texture fallback
    TEXTURE_STATE_READY = 3,
};

class IDX11TextureInternal {
public:
    /* 0 */ virtual ~IDX11TextureInternal() = default;
    /* 1 */ virtual void attach(DX11Texture* owner) = 0;
    /* 2 */ virtual void setClearValue(const osg::Vec4f& value) = 0;
    /* 3 */ virtual bool getClearValue(osg::Vec4f& out) = 0;
    /* 4 */ virtual std::uint32_t getState() = 0;
    /* 5 */ virtual void waitLoaded() = 0;
    /* 6 */ virtual TextureSize getSize() = 0;
    /* 7 */ virtual void invalidateMips() = 0;
    /* 8 */ virtual void generateMips() = 0;
    /* 9 */ virtual bool lock(void** data, const osg::Vec4i* rect, std::uint32_t slice, std::uint32_t mip,
                              std::uint32_t* rowPitch, std::uint32_t* depthPitch) = 0;
    /* 10 */ virtual bool unlock() = 0;
    /* 11 */ virtual void restore() = 0;
    /* 12 */ virtual bool evict() = 0;
    /* 13 */ virtual void reload() = 0;
    /* 14 */ virtual bool reloadWithParams(const TextureLoadParams& params) = 0;
    /* 15 */ virtual int getSliceIndex(const char* name) = 0;
    /* 16 */ virtual ko::basic_string<char> getSliceName(int index) = 0;
    // Deletes the implementation, except the shared placeholder, which stays.
    /* 17 */ virtual void destroy() = 0;
};

}  // namespace RenderAPI
