#pragma once

// A constant buffer: updated whole from the host's bytes, or mapped with discard when it is
// dynamic. An immutable one gets its Direct3D buffer from its first update.

#include <cstdint>

#include <d3d11.h>

#include "RenderAPI/IBuffers.h"

namespace RenderAPI {

class DX11Renderer;
class DX11BufferManager;

class DX11ConstantBuffer : public IConstantBuffer {
public:
    explicit DX11ConstantBuffer(const char* module) : IConstantBuffer(module) {}
    ~DX11ConstantBuffer() override;
    DX11ConstantBuffer(const DX11ConstantBuffer&) = delete;
    DX11ConstantBuffer& operator=(const DX11ConstantBuffer&) = delete;

    /* 1 */ void destroy() override;
    // `size` must be the buffer's size (an immutable buffer takes at least that many bytes once).
    /* 2 */ bool update(const void* data, std::uint32_t size) override;
    /* 3 */ void* map() override;
    /* 4 */ void unmap() override;
    /* 5 */ std::uint32_t getSize() override;

    DX11Renderer* renderer = nullptr;
    DX11BufferManager* manager = nullptr;
    std::uint32_t flags = 0;  // enBufferFlags; BF_IMMUTABLE and BF_CPU_WRITE act here
    std::uint32_t size = 0;   // bytes
    ID3D11Buffer* buffer = nullptr;  // owned; null until the first update when immutable
};

}  // namespace RenderAPI
