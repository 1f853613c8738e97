// A set of render targets that draws write to, as the host sees it.
#pragma once

#include <osg/Vec2i>

#include "RenderAPI/Formats.h"
#include "RenderAPI/ITexture.h"

namespace RenderAPI {

// Slot order: 0 destructor, 1 release, 2 getSize, 3 getId, 4 getColorBuffersCount,
// 5 getColorBuffer, 6 getDepthStencilBuffer, 7 getMSAA, 8 getSliceRange. The host ends a frame
// buffer it created with release().
class IFrameBuffer {
public:
    /* 0 */ virtual ~IFrameBuffer() = default;
    /* 1 */ virtual void release() = 0;
    /* 2 */ virtual osg::Vec2i getSize() = 0;
    /* 3 */ virtual int getId() = 0;
    /* 4 */ virtual int getColorBuffersCount() { return 0; }
    // A new reference to colour target i; empty outside 0 .. count - 1.
    /* 5 */ virtual TexturePtr getColorBuffer(int /*index*/) { return TexturePtr(); }
    /* 6 */ virtual TexturePtr getDepthStencilBuffer() { return TexturePtr(); }
    /* 7 */ virtual render::MSAA_ENUM getMSAA() { return render::MSAA_NONE; }
    // The array-slice range of the last binding (a count below 1 means every slice).
    /* 8 */ virtual void getSliceRange(int* firstSlice, int* sliceCount) = 0;
};

}  // namespace RenderAPI
