// The renderer object: construction, destruction, the trivial accessors, the handle forwarders,
// the adapter description and the operations that do nothing in this renderer.

#include "Renderer/DX11Renderer.h"

#include <cwchar>
#include <string_view>

#include "Buffers/DX11BufferManager.h"
#include "Buffers/DX11StateCache.h"
#include "Shaders/DX11ShaderManager.h"
#include "Renderer/InertManagers.h"
#include "Textures/DX11TextureManager.h"
#include "Common/Log.h"
#include "ko/utf.h"

namespace RenderAPI {

namespace {

// The buffer manager exists only between a successful init and shutdown.
template <class Handle>
Handle noBufferManager(const char* operation) {
    logMessage(kLogChannel, kLogFailure, "DX11Renderer::%s() called without a buffer manager", operation);
    return Handle();
}

// The state cache exists only between a successful init and shutdown.
template <class Handle>
Handle noStateCache(const char* operation) {
    logMessage(kLogChannel, kLogFailure, "DX11Renderer::%s() called without a state cache", operation);
    return Handle();
}

}  // namespace

DX11Renderer::DX11Renderer() {
    for (auto& stage : boundSRV) {
        for (ID3D11ShaderResourceView*& view : stage) view = nullptr;
    }
}

// Releases no Direct3D object: shutdown has done that before it gets here.
DX11Renderer::~DX11Renderer() {
    delete hmd;
    hmd = nullptr;
}

const char* DX11Renderer::getBackendName() const { return "dx11"; }

void* DX11Renderer::dev() { return device; }
void* DX11Renderer::devCtx() { return context; }

ID3D11Device* DX11Renderer::getDevice() { return device; }
ID3D11DeviceContext* DX11Renderer::getDeviceContext() { return context; }

void DX11Renderer::useTesselatorStage(bool active) { tesselatorActive = active; }
bool DX11Renderer::tesselatorIsActive() const { return tesselatorActive; }

bool DX11Renderer::isDump(enDumpTypes type) { return (dumpFlags & type) != 0; }

RenderAux::Statistics& DX11Renderer::getStatistics() { return statistics; }
const render::IStatistics& DX11Renderer::getStatistics() const { return statistics; }

render::IGpuQuery& DX11Renderer::getGpuQuery() { return gpuQuery; }

const DX11SlotBinder* DX11Renderer::getSlotBinder() const { return slotBinder; }
DX11BufferManager* DX11Renderer::getBufferManager() { return bufferManager; }

IHMDRenderAPI* DX11Renderer::getHMD() { return hmd; }

void DX11Renderer::setDebugEvents(bool) {}

void DX11Renderer::setupDrawInstanced(render::PRIMTYPE_ENUM, int, int, ko::vector<std::uint32_t>&) {}
void DX11Renderer::forceDrawRoutine(int) {}
void DX11Renderer::beginDebugEvent(const wchar_t*) {}
void DX11Renderer::endDebugEvent() {}

// The managers exist only between a successful init and shutdown. Asked before, the host gets
// an inert manager whose operations do nothing, instead of a reference to nothing.
IShaderManager& DX11Renderer::getShaderManager() {
    if (shaderManager) return *shaderManager;
    logMessage(kLogChannel, kLogFailure, "DX11Renderer::getShaderManager() called without a shader manager");
    return inertShaderManager();
}

ITextureManager& DX11Renderer::getTextureManager() {
    if (textureManager) return *textureManager;
    logMessage(kLogChannel, kLogFailure, "DX11Renderer::getTextureManager() called without a texture manager");
    return inertTextureManager();
}

// ---- handles from the buffer manager and the state cache ------------------------------------------
// The buffer creators hand their arguments unchanged to the like-named operation of the buffer
// manager, and the state creators to the state cache; both exist between init and shutdown.
// Asked without one, they log and give the host an empty handle.

VertexBufferPtr DX11Renderer::createVertexBuffer(int count, render::ELEMENTTYPE_ENUM* elements, int elementCount,
                                                 render::BUFFERUSAGE_ENUM usage, const char* module, const void* data) {
    if (!bufferManager) return noBufferManager<VertexBufferPtr>("createVertexBuffer");
    return bufferManager->createVertexBuffer(count, elements, elementCount, usage, module, data);
}

IndexBufferPtr DX11Renderer::createIndexBuffer(int count, int bitsPerIndex, render::PRIMTYPE_ENUM primitiveType,
                                               render::BUFFERUSAGE_ENUM usage, const char* module, const void* data) {
    if (!bufferManager) return noBufferManager<IndexBufferPtr>("createIndexBuffer");
    return bufferManager->createIndexBuffer(count, bitsPerIndex, primitiveType, usage, module, data);
}

ConstantBufferPtr DX11Renderer::createConstantBuffer(int size, int flags, const char* module, const void* data) {
    if (!bufferManager) return noBufferManager<ConstantBufferPtr>("createConstantBuffer");
    return bufferManager->createConstantBuffer(size, flags, module, data);
}

// The fifth argument is not passed on.
StructuredBufferPtr DX11Renderer::createStructuredBuffer(int stride, int count, int flags, const void* data, int,
                                                         const char* module) {
    if (!bufferManager) return noBufferManager<StructuredBufferPtr>("createStructuredBuffer");
    return bufferManager->createStructuredBuffer(stride, count, flags, data, 0, module);
}

StructuredBufferPtr DX11Renderer::openStructuredBuffer(const ko::basic_string<char>& name, int flags,
                                                       const char* module) {
    if (!bufferManager) return noBufferManager<StructuredBufferPtr>("openStructuredBuffer");
    return bufferManager->openStructuredBuffer(name, flags, module);
}

BufferPtr DX11Renderer::createBuffer(render::FMT_ENUM format, int count, int flags, const char* module) {
    if (!bufferManager) return noBufferManager<BufferPtr>("createBuffer");
    return bufferManager->createBuffer(format, count, flags, module);
}

// The state cache's handle of the concrete object converts to the interface handle (one
// reference added, the cache's dropped): the host ends with exactly the references the cache
// gave, two for a state it already held.
BlendStatePtr DX11Renderer::createBlendState(const BlendStateDesc& desc) {
    if (!stateCache) return noStateCache<BlendStatePtr>("createBlendState");
    return stateCache->createBlendState(desc);
}

DepthStencilStatePtr DX11Renderer::createDepthStencilState(const DepthStencilStateDesc& desc) {
    if (!stateCache) return noStateCache<DepthStencilStatePtr>("createDepthStencilState");
    return stateCache->createDepthStencilState(desc);
}

SamplerStatePtr DX11Renderer::createSamplerState(const SamplerStateDesc& desc) {
    if (!stateCache) return noStateCache<SamplerStatePtr>("createSamplerState");
    return stateCache->createSamplerState(desc);
}

RasterizerStatePtr DX11Renderer::createRasterizerState(const RasterizerStateDesc& desc) {
    if (!stateCache) return noStateCache<RasterizerStatePtr>("createRasterizerState");
    return stateCache->createRasterizerState(desc);
}

// ---- adapter -----------------------------------------------------------------------------------

bool DX11Renderer::getAdapterDesc(ID3D11Device* onDevice, DXGI_ADAPTER_DESC* desc) {
    if (!onDevice || !desc) return false;
    IDXGIDevice* dxgiDevice = nullptr;
    if (FAILED(onDevice->QueryInterface(IID_PPV_ARGS(&dxgiDevice))) || !dxgiDevice) return false;
    IDXGIAdapter* adapter = nullptr;
    const HRESULT parent = dxgiDevice->GetParent(IID_PPV_ARGS(&adapter));
    dxgiDevice->Release();
    if (FAILED(parent) || !adapter) return false;
    const HRESULT got = adapter->GetDesc(desc);
    adapter->Release();
    return SUCCEEDED(got);
}

bool DX11Renderer::getAdapterInfo(AdapterInfo& info) {
    if (!device) return false;
    DXGI_ADAPTER_DESC desc{};
    if (!getAdapterDesc(device, &desc)) return false;
    // The description is a fixed array; a driver that fills all of it leaves no terminator.
    const std::size_t length = wcsnlen(desc.Description, sizeof(desc.Description) / sizeof(desc.Description[0]));
    info.description = ko::iconv_utf8_from_wchar(std::wstring_view(desc.Description, length));
    info.vendorId = desc.VendorId;
    info.deviceId = desc.DeviceId;
    info.videoMemory = static_cast<std::uint64_t>(desc.DedicatedVideoMemory);
    return true;
}

}  // namespace RenderAPI
