#pragma once

// The renderer object the host drives through RenderAPI::IRenderAPI, and the library's entry
// point createRenderer.

#include <cstdint>
#include <deque>
#include <unordered_map>

#include <d3d11.h>
#include <dxgi.h>

#include "Renderer/DX11GpuQuery.h"
#include "Renderer/Export.h"
#include "RenderAPI/IRenderAPI.h"
#include "RenderAPI/RenderTypes.h"
#include "Frame/Statistics.h"
#include "ko/string.h"

namespace RenderAPI {

class DX11BufferManager;
class DX11ShaderManager;
class DX11TextureManager;
class DX11FrameBufferManager;
class DX11StateCache;
class DX11SlotBinder;
class DX11FrameBuffer;
class DX11Shader;
struct DX11ShaderTechnique;

// One entry of the frame-buffer stack: the frame buffer and the array-slice range it is bound with.
struct FrameBufferStackEntry {
    DX11FrameBuffer* frameBuffer = nullptr;
    std::int32_t firstSlice = 0;
    std::int32_t sliceCount = 1;
};

// Variant bits handed to pass application.
enum RasterVariantFlags : std::uint32_t {
    RASTER_VARIANT_WIREFRAME = 0x1,
    RASTER_VARIANT_SCISSOR = 0x2,
    RASTER_VARIANT_FLIP_WINDING = 0x4,
};

// Bits of debugSkipMask that switch pieces of drawing off (tests set the field directly).
enum DebugSkipBits : std::uint32_t {
    DEBUG_SKIP_DRAW_CALLS = 0x01,          // the Direct3D draw calls of draw and drawInstanced
    DEBUG_SKIP_DISPATCH = 0x02,            // Dispatch and DispatchIndirect
    DEBUG_SKIP_APPLY = 0x04,               // pass application, the call and its statistics
    DEBUG_SKIP_TECHNIQUE_RESTORE = 0x08,   // IShader::endTechnique's restore
    DEBUG_SKIP_ALL_DRAWS = 0x10,           // draw, drawInstanced, compute, computeIndirect
    DEBUG_SKIP_BUFFER_PARAMS = 0x20,       // buffer parameter setters and their warnings
    DEBUG_SKIP_VERTEX_BUFFERS = 0x40,      // the vertex-buffer binding of setVertexBuffers
};

// The one object the host talks to. It owns the device, the immediate context, the swap chain
// and every manager. The other parts of the library reach it through RenderAPI::pRenderApi and
// read its fields directly, so the fields are public and kept in this order.
//
// The destructor is private: shutdown() is the only way the object ends.
class DX11RENDERER_API DX11Renderer final : public IRenderAPI {
public:
    using ShaderResourceSetter = void (STDMETHODCALLTYPE ID3D11DeviceContext::*)(
        UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views);

    static constexpr int kStageCount = 8;          // enShaderType 0-7
    static constexpr int kTrackedSlots = 128;      // shader-resource slots per stage

    DX11Renderer();
    DX11Renderer(const DX11Renderer&) = delete;
    DX11Renderer& operator=(const DX11Renderer&) = delete;

    // ---- RenderAPI::IRenderAPI, in slot order ---------------------------------------------------
    /* 0 */ const char* getBackendName() const override;
    // Starts the renderer: device, swap chain, managers, the screen frame buffer. A false result
    // has ended the renderer: every failure road calls shutdown, which releases everything init
    // made and deletes this object. After a failed init the host must not touch the object
    // again (not even shutdown); it may make a new renderer with createRenderer.
    /* 1 */ bool init(Lua::Config& config, std::uint64_t window, int width, int height, bool fullscreen,
                      int adapterOutput, int vsync, render::FMT_ENUM depthFormat, render::MSAA_ENUM msaa,
                      const char* unused) override;
    /* 2 */ void* dev() override;
    /* 3 */ void* devCtx() override;
    /* 4 */ void setFullscreen(bool fullscreen) override;
    /* 5 */ int getVSyncMode() override;
    /* 6 */ int getCapability(render::CAPABILITY_ENUM capability) override;
    /* 7 */ int enumModes(ModeInfo* modes, int count) override;
    /* 8 */ void shutdown() override;
    /* 9 */ void flush() override;
    /* 10 */ IShaderManager& getShaderManager() override;
    /* 11 */ ITextureManager& getTextureManager() override;
    /* 12 */ VertexBufferPtr createVertexBuffer(int count, render::ELEMENTTYPE_ENUM* elements, int elementCount,
                                                render::BUFFERUSAGE_ENUM usage, const char* module,
                                                const void* data) override;
    /* 13 */ IndexBufferPtr createIndexBuffer(int count, int bitsPerIndex, render::PRIMTYPE_ENUM primitiveType,
                                              render::BUFFERUSAGE_ENUM usage, const char* module,
                                              const void* data) override;
    /* 14 */ ConstantBufferPtr createConstantBuffer(int size, int flags, const char* module,
                                                    const void* data) override;
    /* 15 */ StructuredBufferPtr createStructuredBuffer(int stride, int count, int flags, const void* data,
                                                        int unused, const char* module) override;
    /* 16 */ StructuredBufferPtr openStructuredBuffer(const ko::basic_string<char>& name, int flags,
                                                      const char* module) override;
    /* 17 */ void copyStructuredBuffer(const IStructuredBuffer* src, const IStructuredBuffer* dst) override;
    /* 18 */ void copyStructuredToConstantBuffer(const IStructuredBuffer* src, const IConstantBuffer* dst) override;
    /* 19 */ BufferPtr createBuffer(render::FMT_ENUM format, int count, int flags, const char* module) override;
    /* 20 */ void copyBuffer(const IBuffer* src, const IBuffer* dst, int srcElement, int dstElement,
                             int count) override;
    /* 21 */ void copyBuffer(const IBuffer* src, const IBuffer* dst) override;
    /* 22 */ BlendStatePtr createBlendState(const BlendStateDesc& desc) override;
    /* 23 */ DepthStencilStatePtr createDepthStencilState(const DepthStencilStateDesc& desc) override;
    /* 24 */ SamplerStatePtr createSamplerState(const SamplerStateDesc& desc) override;
    /* 25 */ RasterizerStatePtr createRasterizerState(const RasterizerStateDesc& desc) override;
    /* 26 */ void setupSlotBinder(int common, int constantBuffer, int sampler) override;
    /* 27 */ void bindResource(std::uint32_t slot, const ISamplerState* sampler) override;
    /* 28 */ void bindResource(std::uint32_t slot, ITexture* texture) override;
    /* 29 */ void bindResource(std::uint32_t slot, const IConstantBuffer* buffer) override;
    /* 30 */ void bindResource(std::uint32_t slot, const IStructuredBuffer* buffer) override;
    /* 31 */ void unbindResource(std::uint32_t slot, render::RESOURCE_TYPE_ENUM type) override;
    /* 32 */ void beginFrame() override;
    /* 33 */ bool endFrame() override;
    /* 34 */ int getCoreIdx() const override;
    /* 35 */ int getCoreCount() const override;
    /* 36 */ void interframeResourceSync(bool sync) override;
    /* 37 */ bool bindStream(IShader* shader, render::ve_handle_s* semantic, IVertexBuffer* buffer,
                             render::stream_handle_s* element,
                             render::VERTEXSTREAMINTERPOLATION_ENUM interpolation) override;
    /* 38 */ bool setIndices(IShader* shader, IIndexBuffer* buffer) override;
    /* 39 */ int setShader(IShader* shader, std::uint64_t technique) override;
    /* 40 */ void draw(int pass, IShader* shader, render::PRIMTYPE_ENUM primitiveType, int first, int count,
                       int instances, const char* name) override;
    /* 41 */ void drawInstanced(int pass, IShader* shader, render::PRIMTYPE_ENUM primitiveType, int first,
                                int count, IBuffer* args, int offset, const char* name) override;
    /* 42 */ void drawInstanced(int pass, IShader* shader, render::PRIMTYPE_ENUM primitiveType, int first,
                                int count, IStructuredBuffer* args, const char* name) override;
    /* 43 */ void setupDrawInstanced(render::PRIMTYPE_ENUM primitiveType, int first, int count,
                                     ko::vector<std::uint32_t>& args) override;
    /* 44 */ osg::Vec2i getTargetDims() override;
    /* 45 */ osg::Vec2i getViewportDims() override;
    /* 46 */ osg::Vec2i getViewportPos() override;
    /* 47 */ bool resize(int width, int height, bool unused) override;
    /* 48 */ IFrameBuffer* createFrameBuffer(const ko::vector<TexturePtr>& colours, TexturePtr depth) override;
    /* 49 */ IFrameBuffer* createFrameBuffer(TextureDesc* descs, int count, const char* module) override;
    /* 50 */ bool copyTexture(ITexture* src, int srcSlice, const osg::Vec4i* srcRect, ITexture* dst,
                              int dstSlice, const osg::Vec4i* dstPos) override;
    /* 51 */ TexturePtr getRenderTarget(const char* name) override;
    /* 52 */ bool isRenderTargetExists(const char* name) override;
    /* 53 */ bool pushFrameBuffer(IFrameBuffer* frameBuffer, int firstSlice, int sliceCount) override;
    /* 54 */ bool popFrameBuffer() override;
    /* 55 */ bool pushStreamOutput(IVertexBuffer* buffer) override;
    /* 56 */ bool popStreamOutput() override;
    /* 57 */ IFrameBuffer* getCurrentFrameBuffer() override;
    /* 58 */ TexturePtr getCurrentColorBuffer(int index) override;
    /* 59 */ TexturePtr getCurrentDepthStencilBuffer() override;
    /* 60 */ void clearFrameBuffer(const osg::Vec4f& colour, float depth, std::uint32_t stencil) override;
    /* 61 */ void clearColor(const osg::Vec4f* colours, int count) override;
    /* 62 */ void clearDepth(float depth) override;
    /* 63 */ void clearStencil(std::uint32_t stencil) override;
    /* 64 */ bool clearUAV(ITexture* texture, const osg::Vec4ui& values) override;
    /* 65 */ bool clearUAV(ITexture* texture, const osg::Vec4f& values) override;
    /* 66 */ void pushScissor(int x, int y, int width, int height) override;
    /* 67 */ void popScissor() override;
    /* 68 */ void pushViewport(int x, int y, int width, int height, float minZ, float maxZ) override;
    /* 69 */ void popViewport() override;
    /* 70 */ void forceWireFrame(bool on) override;
    /* 71 */ void forceFlipPrimitiveWinding(bool on) override;
    /* 72 */ void forceDrawRoutine(int routine) override;
    /* 73 */ bool getAdapterInfo(AdapterInfo& info) override;
    /* 74 */ ko::basic_string<char> getStatistic(const char* name) override;
    /* 75 */ ko::basic_string<char> getResourcesList() override;
    /* 76 */ const render::IStatistics& getStatistics() const override;
    /* 77 */ render::IGpuQuery& getGpuQuery() override;
    /* 78 */ void beginDebugEvent(const wchar_t* name) override;
    /* 79 */ void endDebugEvent() override;
    /* 80 */ void compute(IShader* shader, int x, int y, int z) override;
    /* 81 */ void compute(int pass, IShader* shader, int x, int y, int z) override;
    /* 82 */ void computeIndirect(IShader* shader, IBuffer* args, std::uint32_t offset) override;
    /* 83 */ bool getOption(const ko::basic_string<char>& key, ko::basic_string<char>& value) override;
    /* 84 */ void setOption(const ko::basic_string<char>& key, const ko::basic_string<char>& value) override;
    /* 85 */ ko::basic_string<char> test(const ko::basic_string<char>& command) override;
    /* 86 */ void setDepthStencilState(const IDepthStencilState* state, std::uint8_t stencilRef) override;
    /* 87 */ void setBlendState(const IBlendState* state, const float* blendFactor,
                                std::uint32_t sampleMask) override;
    /* 88 */ IHMDRenderAPI* getHMD() override;

    // ---- exported non-virtual members ------------------------------------------------------------
    ID3D11Device* getDevice();
    ID3D11DeviceContext* getDeviceContext();
    void useTesselatorStage(bool active);
    bool tesselatorIsActive() const;
    bool isDump(enDumpTypes type);
    RenderAux::Statistics& getStatistics();
    const DX11SlotBinder* getSlotBinder() const;
    DX11BufferManager* getBufferManager();
    void setDebugEvents(bool on);

    // Shader-resource slot tracking (rendering thread only).
    // The views of slots 0 to count - 1 of stage 0-5 (startSlot is not used: the tracking covers
    // slots from 0), bound through `setter` from the first slot whose view changed; slots used
    // before beyond `count` are nulled in the same call. At most 128 views; more are refused.
    void setShaderResources(enShaderType stage, ShaderResourceSetter setter, UINT startSlot, UINT count,
                            ID3D11ShaderResourceView* const* views);
    // Binds max(count, the count last bound) views, null after the caller's `count`; the
    // caller's arrays are read only up to `count`. Views beyond the device's unordered-access
    // slots (8 below feature level 11_1) are refused with a message.
    void setCSUnorderedAccessViews(UINT startSlot, UINT count, ID3D11UnorderedAccessView* const* views,
                                   const UINT* initialCounts);
    // Nulls the tracked views of the stage (8: every stage and both unordered-access sets) and,
    // whatever the stage, the constant buffers below the slot binder's reserved pool on every
    // stage. The counts stay as they were.
    void resetSlots(enShaderType stage);
    // For 5 and 8 only: the compute stage's unordered-access and shader-resource views.
    void resetSlotsSRV(enShaderType stage);
    // The output merger's unordered-access views by the same count rule as the compute stage's.
    // When there are none now and none were bound before, nothing is called at all: the render
    // targets and depth view given are then not bound either. A uavCount of
    // D3D11_KEEP_UNORDERED_ACCESS_VIEWS binds the render targets and keeps the views and their count.
    void setOMRenderTargetsAndUnorderedAccessViews(UINT numViews, ID3D11RenderTargetView* const* renderTargets,
                                                   ID3D11DepthStencilView* depthStencil, UINT uavStartSlot,
                                                   UINT uavCount, ID3D11UnorderedAccessView* const* uavs,
                                                   const UINT* initialCounts);
    UINT getShaderResourcesCount(enShaderType stage);
    // The compute unordered-access views of an effect pass: `count` views from `startSlot` replace
    // every compute view bound before, wherever it lay (the slots up to the bound end that the
    // new range does not cover are nulled in the same call, which never reaches past the device's
    // slots). boundCount[ST_COMPUTE_UAV] becomes `count`. Null `initialCounts`: none are passed.
    void applyComputeUavs(UINT startSlot, UINT count, ID3D11UnorderedAccessView* const* views,
                          const UINT* initialCounts);
    // Unbinds the output merger's unordered-access views the host bound, from the host's start
    // slot (the render targets below it stay valid), keeping the render targets and depth view;
    // boundCount[ST_OUTPUT_UAV] becomes 0.
    void clearOutputUavs();

    // A frame buffer that is being released leaves the frame-buffer stack (with a message when it
    // was still on it) and the entry below it is bound again.
    void forgetFrameBuffer(DX11FrameBuffer* frameBuffer);

    // ---- fields, in this order -------------------------------------------------------------------
    bool initialised = false;
    std::uint64_t frameCounter = 0;
    D3D_FEATURE_LEVEL featureLevel{};
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGISwapChain* swapChain = nullptr;
    DX11BufferManager* bufferManager = nullptr;          // owned
    DX11ShaderManager* shaderManager = nullptr;          // owned
    DX11TextureManager* textureManager = nullptr;        // owned
    DX11FrameBufferManager* frameBufferManager = nullptr;  // owned
    DX11StateCache* stateCache = nullptr;                // owned
    DX11SlotBinder* slotBinder = nullptr;                // owned
    IHMDRenderAPI* hmd = nullptr;                        // owned
    std::int32_t computeGroupSize = 128;
    bool driverConcurrentCreates = false;
    std::int32_t vsyncMode = 0;
    render::MSAA_ENUM msaa{};
    render::FMT_ENUM depthFormat{};
    DX11FrameBuffer* screenFrameBuffer = nullptr;  // owned
    std::deque<FrameBufferStackEntry> frameBufferStack;
    std::uint32_t computeApplyFlags = 0;
    std::uint32_t drawApplyFlags = 0;  // RasterVariantFlags
    bool tesselatorActive = false;
    IShader* currentShader = nullptr;
    std::uint64_t currentTechnique = 0;  // 1-based; 0 = none
    bool forceWireFrameFlag = false;
    bool forceFlipWindingFlag = false;
    std::uint32_t dumpFlags = 0;  // enDumpTypes
    std::unordered_map<ko::basic_string<char>, ko::basic_string<char>> options;
    std::uint32_t boundCount[kStageCount] = {};
    // The end (start slot + count) of the unordered-access slots that may still hold views of
    // earlier calls, compute [0] and output merger [1]: the count alone describes slots from 0,
    // and views bound from a start slot above 0 reach past it. The resets null up to it.
    std::uint32_t uavBoundEnd[2] = {};
    // Compute [0]: the lowest slot that may still hold a view of an earlier call (read only while
    // uavBoundEnd[0] is not 0). Output merger [1]: the start slot of the host's last binding of
    // views; a binding there nulls every slot outside its range, so none lies below it.
    std::uint32_t uavBoundStart[2] = {};
    // Only the entries below boundCount[stage] are meaningful; not owning.
    ID3D11ShaderResourceView* boundSRV[kStageCount][kTrackedSlots];
    DX11GpuQuery gpuQuery;
    RenderAux::Statistics statistics;
    std::uint32_t debugSkipMask = 0;  // DebugSkipBits

protected:
    void setVertexBuffers(DX11Shader* shader, DX11ShaderTechnique& technique, int pass);

private:
    ~DX11Renderer();

    // What the two indirect draws hand to their shared road once their own argument checks passed.
    struct IndirectDraw {
        int pass;
        int count;
        int type;         // render::PRIMTYPE_ENUM
        bool patchLists;  // the buffer form also sets the patch-list topologies
        int line;         // of the invalid-pass message
        ID3D11Buffer* buffer;
        UINT byteOffset;
        const void* argumentObject;  // recorded: the argument buffer, its size, and the third value
        std::uint32_t argumentSize;
        std::uint32_t thirdRecorded;
    };
    // The common start, the streams, the topology, the pass, the recorded indirect call and the
    // counters of both drawInstanced forms.
    void drawIndirect(const IndirectDraw& draw);

    HRESULT initDevice(D3D_DRIVER_TYPE driverType, int width, int height, bool fullscreen, int unused, int vsync,
                       HWND window, render::MSAA_ENUM msaa, bool debug);
    HRESULT initDevice2(int width, int height, bool fullscreen, int adapter, int output, int vsync, HWND window,
                        render::MSAA_ENUM msaa, bool debug);
    IDXGIFactory* getDeviceFactory(ID3D11Device* device);
    bool getAdapterDesc(ID3D11Device* device, DXGI_ADAPTER_DESC* desc);
    bool initializeScreenFrameBuffer(int width, int height, bool withDepth);
    void turnOffSpecificWarnings();
    // The per-stage rule for stage 0-5: rebinds from the first slot whose view changes and nulls
    // the slots used before beyond `count`, in one call; null `views` means all null.
    void applyShaderResources(enShaderType stage, ShaderResourceSetter setter, UINT count,
                              ID3D11ShaderResourceView* const* views);
    // Nulls the compute unordered-access views last bound; the count stays.
    void unbindComputeUavs();
    void unbindOutputUavs();
    // The first output of any adapter of `factory` whose device name is a prefix of `name`, with
    // one reference for the caller; null when none matches.
    static IDXGIOutput* findNamedOutput(IDXGIFactory* factory, const ko::basic_string<WCHAR>& name);
    // The threading report of the new device into driverConcurrentCreates; the failed call's
    // result otherwise (logged under the device road's name).
    HRESULT readThreadingSupport(bool adapterRoad);
    // The swap chain's description, the same on both device roads; drops msaa to none when the
    // device cannot sample the back buffer's format that way.
    DXGI_SWAP_CHAIN_DESC makeSwapChainDesc(int width, int height, bool fullscreen, HWND window);
    TexturePtr getRenderTargetInternal(const char* name);
    void setFrameBuffer(DX11FrameBuffer* frameBuffer, int firstSlice, int sliceCount);
    void bakeFrameBuffer(DX11FrameBuffer* frameBuffer);
    // The host's frame buffer when it is one of this renderer's; null with a message otherwise.
    DX11FrameBuffer* ownFrameBuffer(IFrameBuffer* frameBuffer, const char* operation);
    // drawApplyFlags from the forced modes and the current frame buffer's scissor stack.
    void updateDrawApplyFlags();

    // Releases what exists, in shutdown's order, before the object ends.
    void releaseResources();
    // Releases the screen frame buffer's targets and viewports (resize), with a message for a
    // target that someone else still holds.
    void dropScreenTargets();
    // Unregisters and closes the removal event, empties the GPU command ring and forgets the
    // process-wide copies of the device, so that a later renderer starts clean.
    void releaseProcessDeviceState();

    // Whether resize rebuilds "screenDepthBuffer": whether the screen frame buffer had one when
    // a resize dropped its targets, kept for the retry after a failed resize.
    bool screenDepthOnRebuild_ = false;
};

}  // namespace RenderAPI

// The library's entry point: initialises COM for the calling thread (multithreaded) and makes
// one renderer. Nothing else is created until init.
extern "C" DX11RENDERER_API RenderAPI::IRenderAPI* createRenderer();
