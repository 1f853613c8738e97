#pragma once

// A vertex buffer: the vertices in a CPU copy the host writes through nested lock/unlock, the
// Direct3D buffer the outermost unlock uploads the lock range into, and for shader-resource
// usage a raw view of it.

#include <cstdint>

#include <d3d11.h>

#include "RenderAPI/IBuffers.h"
#include "ko/string.h"

namespace RenderAPI {

class DX11Renderer;
class DX11BufferManager;

class DX11VertexBuffer : public IVertexBuffer {
public:
    static constexpr std::uint32_t kMaxElements = 32;

    explicit DX11VertexBuffer(const char* module) : IVertexBuffer(module) {}
    ~DX11VertexBuffer() override;
    DX11VertexBuffer(const DX11VertexBuffer&) = delete;
    DX11VertexBuffer& operator=(const DX11VertexBuffer&) = delete;

    /* 1 */ void destroy() override;
    // False (range kept) when the range reaches past the last vertex.
    /* 2 */ bool setLockRange(std::uint32_t first, std::uint32_t count) override;
    /* 3 */ void* lock(int element, std::uint32_t* outStride) override;
    /* 4 */ void unlock() override;
    /* 5 */ std::uint32_t getCount() override;
    /* 6 */ std::uint32_t getSize() override;

    DX11Renderer* renderer = nullptr;
    DX11BufferManager* manager = nullptr;
    std::uint32_t usage = 0;  // render::BUFFERUSAGE_ENUM as stored (a requested 4 is 2)
    ko::vector<std::uint8_t> shadow;  // CPU copy of the whole buffer; empty for usage 1
    std::uint32_t lockDepth = 0;
    std::uint32_t lockRangeFirst = 0;  // first vertex of the lock range
    std::uint32_t lockRangeCount = 0;  // vertices in the lock range
    std::uint32_t elementOffsets[kMaxElements] = {};  // byte offset of each element in a vertex
    std::uint32_t elementFormats[kMaxElements] = {};  // DXGI_FORMAT of each element
    std::uint32_t stride = 0;  // bytes per vertex
    std::uint32_t count = 0;   // vertices
    ID3D11Buffer* buffer = nullptr;            // owned; null when none was made
    ID3D11ShaderResourceView* rawSRV = nullptr;  // owned; requested usage 4 only
    std::uint32_t elementCount = 0;  // entries of elementOffsets and elementFormats that are set
};

}  // namespace RenderAPI
