#pragma once

// The one object that creates and destroys a renderer's GPU buffers: it builds the buffer
// objects, turns the host's usage values and flag bits into Direct3D descriptions and views,
// counts every creation, destruction and byte in the renderer's statistics, reads structured
// buffers from files under "/textures/" (shared by path while alive), and owns the shared
// constant buffers, one per byte size. Everything runs on the host's rendering thread.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include <d3d11.h>

#include "RenderAPI/Formats.h"
#include "RenderAPI/IBuffers.h"
#include "RenderAPI/RenderTypes.h"
#include "ko/string.h"

namespace RenderAPI {

class DX11Renderer;
class DX11VertexBuffer;
class DX11IndexBuffer;
class DX11ConstantBuffer;
class DX11StructuredBuffer;
class DX11Buffer;

// One shared constant buffer of the pool; `buffer` is null when its creation failed.
struct DummyConstantBuffer {
    std::uint32_t size = 0;
    ID3D11Buffer* buffer = nullptr;  // owned by the pool
};

class DX11BufferManager {
public:
    static constexpr std::size_t kPoolCapacity = 50;

    explicit DX11BufferManager(DX11Renderer* renderer);
    // Releases the shared constant buffers. Buffer objects still alive are not touched.
    ~DX11BufferManager();
    DX11BufferManager(const DX11BufferManager&) = delete;
    DX11BufferManager& operator=(const DX11BufferManager&) = delete;

    // Each creator returns the new object in a handle holding its one reference. A Direct3D
    // creation that fails is logged and still yields the object, without its Direct3D buffer;
    // arguments that describe no buffer (negative sizes, too many elements, byte sizes past
    // 32 bits) are logged and give an empty handle.
    VertexBufferPtr createVertexBuffer(int count, const render::ELEMENTTYPE_ENUM* elements, int elementCount,
                                       render::BUFFERUSAGE_ENUM usage, const char* module, const void* data);
    IndexBufferPtr createIndexBuffer(int count, int bitsPerIndex, render::PRIMTYPE_ENUM primitiveType,
                                     render::BUFFERUSAGE_ENUM usage, const char* module, const void* data);
    ConstantBufferPtr createConstantBuffer(int size, int flags, const char* module, const void* data);
    StructuredBufferPtr createStructuredBuffer(int stride, int count, int flags, const void* data, int unused,
                                               const char* module);
    // "/textures/" + name, lower-cased, read through the virtual file system; a buffer of that
    // path that is still alive is shared. Empty on failure.
    StructuredBufferPtr openStructuredBuffer(const ko::basic_string<char>& name, int flags, const char* module);
    BufferPtr createBuffer(render::FMT_ENUM format, int count, int flags, const char* module);

    // A structured buffer from the bytes of a structured-buffer file already read, entered in
    // the file cache under `key`. Empty (with a message naming `key`) when the bytes are not a
    // structured-buffer file.
    StructuredBufferPtr createStructuredBufferFromFile(const ko::basic_string<char>& key, const std::uint8_t* bytes,
                                                       std::size_t size, int flags, const char* module);

    // Called by each object's destroy just before it is deleted: trace and statistics.
    void destroyVertexBuffer(DX11VertexBuffer* buffer);
    void destroyIndexBuffer(DX11IndexBuffer* buffer);
    void destroyConstantBuffer(DX11ConstantBuffer* buffer);
    void destroyStructuredBuffer(DX11StructuredBuffer* buffer);
    void destroyBuffer(DX11Buffer* buffer);

    // The shared constant buffer of `size` bytes, made on first request; borrowed (no reference
    // added). Null when it could not be made; a size that failed once is not tried again.
    ID3D11Buffer* getDummyConstantBuffer(std::uint32_t size);

    // The buffers section of the renderer's resource report, as pretty-printed JSON: the shared
    // constant buffers the manager holds ("Runtime"), the modules whose statistics counters differ
    // from that view, and the total video memory (with the buffer counters' own sum when it does
    // not add up). Reads the pool and the statistics, changes neither.
    ko::basic_string<char> getResourcesList() const;

    // Direct3D creation, also used by the objects for their deferred buffers. Null on failure.
    ID3D11Buffer* createD3DVertexBuffer(DX11VertexBuffer* buffer, const void* data, bool rawView);
    ID3D11Buffer* createD3DIndexBuffer(DX11IndexBuffer* buffer, const void* data, bool view);
    ID3D11Buffer* createD3DConstantBuffer(DX11ConstantBuffer* buffer, const void* data);
    ID3D11Buffer* createD3DBuffer(std::uint32_t byteWidth, std::uint32_t structureStride, std::uint32_t flags,
                                  std::uint32_t miscFlags, const void* data);
    ID3D11ShaderResourceView* createBufferSRV(ID3D11Buffer* buffer, render::FMT_ENUM format, std::uint32_t flags,
                                              std::uint32_t count);
    ID3D11ShaderResourceView* createRawBufferSRV(ID3D11Buffer* buffer, std::uint32_t stride, std::uint32_t count);
    ID3D11UnorderedAccessView* createBufferUAV(ID3D11Buffer* buffer, render::FMT_ENUM format, std::uint32_t flags,
                                               std::uint32_t count);

    DX11Renderer* renderer = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    // Structured buffers read from files, by lower-cased path, and the reverse; not owning.
    std::unordered_map<ko::basic_string<char>, DX11StructuredBuffer*> structuredFileCache;
    std::unordered_map<DX11StructuredBuffer*, ko::basic_string<char>> structuredFilePaths;
    ko::vector<DummyConstantBuffer> dummyConstantBuffers;  // in order of first request; never shrinks
    // Where a buffer object made and not yet destroyed keeps its renderer and its manager, by
    // object: the manager's destructor reports and detaches the buffers still held.
    struct HeldBuffer {
        DX11Renderer** renderer = nullptr;
        DX11BufferManager** manager = nullptr;
    };
    std::unordered_map<const void*, HeldBuffer> heldBuffers;

private:
    template <class Buffer>
    void hold(Buffer* buffer) {
        heldBuffers[buffer] = HeldBuffer{&buffer->renderer, &buffer->manager};
    }
    // A Direct3D buffer with initial data goes through the vendor multi-GPU layer when one is
    // active and `vendorLayer` allows it; everything else through the device. Null after the
    // failure message "failed to create <kind> buffer".
    ID3D11Buffer* makeBuffer(const D3D11_BUFFER_DESC& desc, const void* data, bool vendorLayer, const char* kind);
    // A view on the device; null after the failure message.
    ID3D11ShaderResourceView* makeShaderResourceView(ID3D11Buffer* buffer, const D3D11_SHADER_RESOURCE_VIEW_DESC& desc);
};

}  // namespace RenderAPI
