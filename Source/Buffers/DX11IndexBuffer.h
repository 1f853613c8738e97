#pragma once

// An index buffer: the indices in a CPU copy the host writes through nested lock/unlock, the
// Direct3D buffer the outermost unlock uploads the whole copy into, and for shader-resource
// usage a typed view of it.

#include <cstdint>

#include <d3d11.h>

#include "RenderAPI/IBuffers.h"
#include "ko/string.h"

namespace RenderAPI {

class DX11Renderer;
class DX11BufferManager;

class DX11IndexBuffer : public IIndexBuffer {
public:
    explicit DX11IndexBuffer(const char* module) : IIndexBuffer(module) {}
    ~DX11IndexBuffer() override;
    DX11IndexBuffer(const DX11IndexBuffer&) = delete;
    DX11IndexBuffer& operator=(const DX11IndexBuffer&) = delete;

    /* 1 */ void destroy() override;
    /* 2 */ render::PRIMTYPE_ENUM getPrimitiveType() override;
    /* 3 */ void* lock(std::uint32_t* outIndexSize) override;
    /* 4 */ void unlock() override;
    /* 5 */ std::uint32_t getIndexSize() override;
    /* 6 */ std::uint32_t getCount() override;
    /* 7 */ std::uint32_t getSize() override;
    /* 8 */ std::uint32_t getUsage() override;

    DX11Renderer* renderer = nullptr;
    DX11BufferManager* manager = nullptr;
    std::uint32_t usage = 0;  // render::BUFFERUSAGE_ENUM as stored (a requested 4 is 2)
    ko::vector<std::uint8_t> shadow;  // CPU copy of the whole buffer; empty for usage 1
    std::uint32_t lockDepth = 0;
    std::uint32_t indexSize = 0;  // bytes per index: 2 or 4
    std::uint32_t count = 0;      // indices
    ID3D11Buffer* buffer = nullptr;          // owned; null when none was made
    ID3D11ShaderResourceView* srv = nullptr;  // owned; requested usage 4 only
    render::PRIMTYPE_ENUM primitiveType{};
};

}  // namespace RenderAPI
