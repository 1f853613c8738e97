// The texture interface and the texture manager interface of the host.
#pragma once

#include <cstdint>

#include <osg/Vec4f>
#include <osg/Vec4i>

#include "RenderAPI/Base.h"
#include "RenderAPI/HostConfig.h"
#include "RenderAPI/TextureDesc.h"
#include "ko/ptr.h"
#include "ko/string.h"

namespace RenderAPI {

// Width, height and depth (or slice count) of a texture, as ITexture::getSize reports them.
struct TextureSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t depth = 0;
};

// A texture or render target. The virtual operations are in a fixed slot order (slot 0 is the
// destructor); only getSliceName and getClearValue have bodies here.
class ITexture : public Base {
public:
    // The last release of a handle hands the texture back through release(), never delete.
    struct Deleter {
        void operator()(ITexture* texture) const noexcept { texture->release(); }
    };

    explicit ITexture(const char* module) : Base(module) {}
    ~ITexture() override = default;

    /* 1 */ virtual const TextureDesc& getDesc() = 0;
    /* 2 */ virtual ID3D11Resource* getNativeResource() = 0;
    /* 3 */ virtual ID3D11ShaderResourceView* getNativeView() = 0;
    /* 4 */ virtual std::uint32_t getResourceId() = 0;
    /* 5 */ virtual TextureSize getSize() = 0;
    /* 6 */ virtual bool lock(void** data, const osg::Vec4i* rect, std::uint32_t slice, std::uint32_t mip,
                              std::uint32_t* rowPitch, std::uint32_t* depthPitch) = 0;
    /* 7 */ virtual bool unlock() = 0;
    // A rectangle {x, y, width, height} or position whose four components are all 0 means none.
    /* 8 */ virtual bool copyTo(ITexture* dst, const osg::Vec4i& srcRect, const osg::Vec4i& dstPos) = 0;
    /* 9 */ virtual ko::Ptr<ITexture, Deleter> clone(const char* module) = 0;
    /* 10 */ virtual int getSliceIndex(const char* name) = 0;
    /* 11 */ virtual ko::basic_string<char> getSliceName(int /*index*/) { return ko::basic_string<char>(); }
    /* 12 */ virtual bool loadSlice(const char* file, int index) = 0;
    /* 13 */ virtual void loadSliceAsync(const char* file, int index, void (*callback)(bool ok, void* userData),
                                        void* userData) = 0;
    // 0 placeholder installed, 1 loading, 2 failed, 3 ready.
    /* 14 */ virtual std::uint32_t getState() = 0;
    /* 15 */ virtual bool getClearValue(osg::Vec4f& /*out*/) { return false; }
    /* 16 */ virtual void reload() = 0;
    // Run by Deleter when the last reference goes.
    /* 17 */ virtual void release() = 0;

    // The texture's own description; getDesc may answer a default one while the texture loads.
    TextureDesc desc;
};

using TexturePtr = ko::Ptr<ITexture, ITexture::Deleter>;

// The renderer's texture manager: registry by name, loading, arrays, capture, memory watch.
class ITextureManager {
public:
    /* 0 */ virtual ~ITextureManager() = default;
    /* 1 */ virtual bool registerTextureDriver(const char* className) = 0;
    /* 2 */ virtual TexturePtr createTexture(const TextureDesc& desc, const char* module) = 0;
    // loadParam all ones: the manager's default load parameters; kind 2 asks for a volume fallback.
    /* 3 */ virtual TexturePtr loadTexture(const char* name, bool immediate, std::uint32_t loadParam,
                                           std::uint32_t kind, const char* module) = 0;
    /* 4 */ virtual TexturePtr loadTextureArray(const char* listFile, bool immediate, const char* module) = 0;
    /* 5 */ virtual TexturePtr createTextureArray(const ko::vector<ko::basic_string<char>>& names,
                                                  const char* arrayName, bool immediate, const char* module) = 0;
    // format 0: "<path>.dds"; format 1: PNG files.
    /* 6 */ virtual bool saveTexture(TexturePtr texture, const char* path, int format) = 0;
    /* 7 */ virtual bool textureExists(const char* name) = 0;
    /* 8 */ virtual void startMemoryWatch(double interval) = 0;
    /* 9 */ virtual void stopMemoryWatch() = 0;
    /* 10 */ virtual void reloadTextures() = 0;
    /* 11 */ virtual void setDefaultLoadParams(std::uint32_t skipMips, std::uint32_t minSize) = 0;
    /* 12 */ virtual void collectGarbage() = 0;
};

}  // namespace RenderAPI
