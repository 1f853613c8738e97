// The renderer interface the host drives, the records it fills, and the host's renderer global.
#pragma once

#include <cstdint>

#include <osg/Vec2i>
#include <osg/Vec4f>
#include <osg/Vec4i>
#include <osg/Vec4ui>

#include "RenderAPI/Formats.h"
#include "RenderAPI/HostConfig.h"
#include "RenderAPI/IBuffers.h"
#include "RenderAPI/IFrameBuffer.h"
#include "RenderAPI/IGpuQuery.h"
#include "RenderAPI/IHMDRenderAPI.h"
#include "RenderAPI/IShader.h"
#include "RenderAPI/IShaderManager.h"
#include "RenderAPI/IStates.h"
#include "RenderAPI/IStatistics.h"
#include "RenderAPI/ITexture.h"
#include "RenderAPI/RenderTypes.h"
#include "ko/ptr.h"
#include "ko/string.h"

namespace RenderAPI {

// A display mode. enumModes writes the renderer's multisample mode into `msaa`, the third field.
struct ModeInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t msaa = 0;  // render::MSAA_ENUM
    std::int32_t refreshRate = 0;
};

// The graphics adapter the device runs on.
struct AdapterInfo {
    ko::basic_string<char> description;  // UTF-8
    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
    std::uint64_t videoMemory = 0;  // dedicated video memory in bytes
};

// The renderer. Its 89 virtual operations are declared in slot order (0 getBackendName to
// 88 getHMD): the host calls them by slot, and the compilers this builds with lay the table out
// in declaration order, overloads included. There is no virtual destructor: shutdown() ends the
// object.
class IRenderAPI {
public:
    /* 0 */ virtual const char* getBackendName() const = 0;
    /* 1 */ virtual bool init(Lua::Config& config, std::uint64_t window, int width, int height, bool fullscreen,
                              int adapterOutput, int vsync, render::FMT_ENUM depthFormat, render::MSAA_ENUM msaa,
                              const char* unused) = 0;
    /* 2 */ virtual void* dev() = 0;
    /* 3 */ virtual void* devCtx() = 0;
    /* 4 */ virtual void setFullscreen(bool fullscreen) = 0;
    /* 5 */ virtual int getVSyncMode() = 0;
    /* 6 */ virtual int getCapability(render::CAPABILITY_ENUM capability) = 0;
    /* 7 */ virtual int enumModes(ModeInfo* modes, int count) = 0;
    /* 8 */ virtual void shutdown() = 0;
    /* 9 */ virtual void flush() = 0;
    /* 10 */ virtual IShaderManager& getShaderManager() = 0;
    /* 11 */ virtual ITextureManager& getTextureManager() = 0;
    /* 12 */ virtual VertexBufferPtr createVertexBuffer(int count, render::ELEMENTTYPE_ENUM* elements, int elementCount,
                                                        render::BUFFERUSAGE_ENUM usage, const char* module,
                                                        const void* data) = 0;
    /* 13 */ virtual IndexBufferPtr createIndexBuffer(int count, int bitsPerIndex, render::PRIMTYPE_ENUM primitiveType,
                                                      render::BUFFERUSAGE_ENUM usage, const char* module,
                                                      const void* data) = 0;
    /* 14 */ virtual ConstantBufferPtr createConstantBuffer(int size, int flags, const char* module,
                                                            const void* data) = 0;
    /* 15 */ virtual StructuredBufferPtr createStructuredBuffer(int stride, int count, int flags, const void* data,
                                                                int unused, const char* module) = 0;
    /* 16 */ virtual StructuredBufferPtr openStructuredBuffer(const ko::basic_string<char>& name, int flags,
                                                              const char* module) = 0;
    /* 17 */ virtual void copyStructuredBuffer(const IStructuredBuffer* src, const IStructuredBuffer* dst) = 0;
    /* 18 */ virtual void copyStructuredToConstantBuffer(const IStructuredBuffer* src, const IConstantBuffer* dst) = 0;
    /* 19 */ virtual BufferPtr createBuffer(render::FMT_ENUM format, int count, int flags, const char* module) = 0;
    /* 20 */ virtual void copyBuffer(const IBuffer* src, const IBuffer* dst, int srcElement, int dstElement,
                                     int count) = 0;
    /* 21 */ virtual void copyBuffer(const IBuffer* src, const IBuffer* dst) = 0;
    /* 22 */ virtual BlendStatePtr createBlendState(const BlendStateDesc& desc) = 0;
    /* 23 */ virtual DepthStencilStatePtr createDepthStencilState(const DepthStencilStateDesc& desc) = 0;
    /* 24 */ virtual SamplerStatePtr createSamplerState(const SamplerStateDesc& desc) = 0;
    /* 25 */ virtual RasterizerStatePtr createRasterizerState(const RasterizerStateDesc& desc) = 0;
    /* 26 */ virtual void setupSlotBinder(int common, int constantBuffer, int sampler) = 0;
    /* 27 */ virtual void bindResource(std::uint32_t slot, const ISamplerState* sampler) = 0;
    /* 28 */ virtual void bindResource(std::uint32_t slot, ITexture* texture) = 0;
    /* 29 */ virtual void bindResource(std::uint32_t slot, const IConstantBuffer* buffer) = 0;
    /* 30 */ virtual void bindResource(std::uint32_t slot, const IStructuredBuffer* buffer) = 0;
    /* 31 */ virtual void unbindResource(std::uint32_t slot, render::RESOURCE_TYPE_ENUM type) = 0;
    /* 32 */ virtual void beginFrame() = 0;
    /* 33 */ virtual bool endFrame() = 0;
    /* 34 */ virtual int getCoreIdx() const = 0;
    /* 35 */ virtual int getCoreCount() const = 0;
    /* 36 */ virtual void interframeResourceSync(bool sync) = 0;
    /* 37 */ virtual bool bindStream(IShader* shader, render::ve_handle_s* semantic, IVertexBuffer* buffer,
                                     render::stream_handle_s* element,
                                     render::VERTEXSTREAMINTERPOLATION_ENUM interpolation) = 0;
    /* 38 */ virtual bool setIndices(IShader* shader, IIndexBuffer* buffer) = 0;
    // Selects the shader and technique for the following draws; returns the pass count.
    /* 39 */ virtual int setShader(IShader* shader, std::uint64_t technique) = 0;
    /* 40 */ virtual void draw(int pass, IShader* shader, render::PRIMTYPE_ENUM primitiveType, int first, int count,
                               int instances, const char* name) = 0;
    /* 41 */ virtual void drawInstanced(int pass, IShader* shader, render::PRIMTYPE_ENUM primitiveType, int first,
                                        int count, IBuffer* args, int offset, const char* name) = 0;
    /* 42 */ virtual void drawInstanced(int pass, IShader* shader, render::PRIMTYPE_ENUM primitiveType, int first,
                                        int count, IStructuredBuffer* args, const char* name) = 0;
    /* 43 */ virtual void setupDrawInstanced(render::PRIMTYPE_ENUM primitiveType, int first, int count,
                                             ko::vector<std::uint32_t>& args) = 0;
    /* 44 */ virtual osg::Vec2i getTargetDims() = 0;
    /* 45 */ virtual osg::Vec2i getViewportDims() = 0;
    /* 46 */ virtual osg::Vec2i getViewportPos() = 0;
    /* 47 */ virtual bool resize(int width, int height, bool unused) = 0;
    /* 48 */ virtual IFrameBuffer* createFrameBuffer(const ko::vector<TexturePtr>& colours, TexturePtr depth) = 0;
    /* 49 */ virtual IFrameBuffer* createFrameBuffer(TextureDesc* descs, int count, const char* module) = 0;
    /* 50 */ virtual bool copyTexture(ITexture* src, int srcSlice, const osg::Vec4i* srcRect, ITexture* dst,
                                      int dstSlice, const osg::Vec4i* dstPos) = 0;
    /* 51 */ virtual TexturePtr getRenderTarget(const char* name) = 0;
    /* 52 */ virtual bool isRenderTargetExists(const char* name) = 0;
    /* 53 */ virtual bool pushFrameBuffer(IFrameBuffer* frameBuffer, int firstSlice, int sliceCount) = 0;
    /* 54 */ virtual bool popFrameBuffer() = 0;
    /* 55 */ virtual bool pushStreamOutput(IVertexBuffer* buffer) = 0;
    /* 56 */ virtual bool popStreamOutput() = 0;
    /* 57 */ virtual IFrameBuffer* getCurrentFrameBuffer() = 0;
    /* 58 */ virtual TexturePtr getCurrentColorBuffer(int index) = 0;
    /* 59 */ virtual TexturePtr getCurrentDepthStencilBuffer() = 0;
    /* 60 */ virtual void clearFrameBuffer(const osg::Vec4f& colour, float depth, std::uint32_t stencil) = 0;
    /* 61 */ virtual void clearColor(const osg::Vec4f* colours, int count) = 0;
    /* 62 */ virtual void clearDepth(float depth) = 0;
    /* 63 */ virtual void clearStencil(std::uint32_t stencil) = 0;
    /* 64 */ virtual bool clearUAV(ITexture* texture, const osg::Vec4ui& values) = 0;
    /* 65 */ virtual bool clearUAV(ITexture* texture, const osg::Vec4f& values) = 0;
    /* 66 */ virtual void pushScissor(int x, int y, int width, int height) = 0;
    /* 67 */ virtual void popScissor() = 0;
    /* 68 */ virtual void pushViewport(int x, int y, int width, int height, float minZ, float maxZ) = 0;
    /* 69 */ virtual void popViewport() = 0;
    /* 70 */ virtual void forceWireFrame(bool on) = 0;
    /* 71 */ virtual void forceFlipPrimitiveWinding(bool on) = 0;
    /* 72 */ virtual void forceDrawRoutine(int routine) = 0;
    /* 73 */ virtual bool getAdapterInfo(AdapterInfo& info) = 0;
    /* 74 */ virtual ko::basic_string<char> getStatistic(const char* name) = 0;
    /* 75 */ virtual ko::basic_string<char> getResourcesList() = 0;
    /* 76 */ virtual const render::IStatistics& getStatistics() const = 0;
    /* 77 */ virtual render::IGpuQuery& getGpuQuery() = 0;
    /* 78 */ virtual void beginDebugEvent(const wchar_t* name) = 0;
    /* 79 */ virtual void endDebugEvent() = 0;
    /* 80 */ virtual void compute(IShader* shader, int x, int y, int z) = 0;
    /* 81 */ virtual void compute(int pass, IShader* shader, int x, int y, int z) = 0;
    /* 82 */ virtual void computeIndirect(IShader* shader, IBuffer* args, std::uint32_t offset) = 0;
    /* 83 */ virtual bool getOption(const ko::basic_string<char>& key, ko::basic_string<char>& value) = 0;
    /* 84 */ virtual void setOption(const ko::basic_string<char>& key, const ko::basic_string<char>& value) = 0;
    /* 85 */ virtual ko::basic_string<char> test(const ko::basic_string<char>& command) = 0;
    /* 86 */ virtual void setDepthStencilState(const IDepthStencilState* state, std::uint8_t stencilRef) = 0;
    /* 87 */ virtual void setBlendState(const IBlendState* state, const float* blendFactor,
                                        std::uint32_t sampleMask) = 0;
    /* 88 */ virtual IHMDRenderAPI* getHMD() = 0;

protected:
    ~IRenderAPI() = default;
};

// The renderer the host made with createRenderer; set before any shader, texture or buffer work.
RENDERAPI_HOST_API extern IRenderAPI* pRenderApi;

}  // namespace RenderAPI
