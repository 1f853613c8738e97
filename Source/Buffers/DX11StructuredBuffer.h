#pragma once

// A structured buffer: elements of one stride, with the views its flags ask for, updated by
// byte range or mapped, and for append buffers the reset of the hidden counter at the next
// binding.

#include <cstdint>

#include <d3d11.h>

#include "RenderAPI/IBuffers.h"

namespace RenderAPI {

class DX11Renderer;
class DX11BufferManager;

class DX11StructuredBuffer : public IStructuredBuffer {
public:
    explicit DX11StructuredBuffer(const char* module) : IStructuredBuffer(module) {}
    ~DX11StructuredBuffer() override;
    DX11StructuredBuffer(const DX11StructuredBuffer&) = delete;
    DX11StructuredBuffer& operator=(const DX11StructuredBuffer&) = delete;

    /* 1 */ void destroy() override;
    /* 2 */ bool update(std::uint32_t offset, const void* data, std::uint32_t size) override;
    /* 3 */ void* map(std::uint32_t mode) override;
    /* 4 */ void unmap() override;
    /* 5 */ std::uint32_t getStride() override;
    /* 6 */ std::uint32_t getCount() override;
    /* 7 */ std::uint32_t getFlags() override;
    /* 8 */ void resetCounter() override;
    /* 9 */ void reserved9() override;
    /* 10 */ void reserved10() override;
    /* 11 */ bool isCounterResetPending() override;
    /* 12 */ bool copyStructureCount(IBuffer* destination, std::uint32_t byteOffset) override;
    // Silent about a pending counter reset while the renderer skips buffer parameters.
    /* 13 */ bool copyStructureCount(IStructuredBuffer* destination, std::uint32_t byteOffset) override;
    /* 14 */ std::uint32_t getSize() override;

    DX11Renderer* renderer = nullptr;
    DX11BufferManager* manager = nullptr;
    ID3D11Buffer* buffer = nullptr;            // owned
    ID3D11UnorderedAccessView* uav = nullptr;  // owned
    ID3D11ShaderResourceView* srv = nullptr;   // owned
    std::uint32_t byteSize = 0;        // stride * count
    std::uint32_t statisticsSize = 0;  // bytes counted in the statistics
    std::uint32_t stride = 0;          // bytes per element
    std::uint32_t count = 0;           // elements
    std::uint32_t flags = 0;           // enBufferFlags (BF_SRV added when BF_IMMUTABLE is given)
    std::uint8_t counterResetPending = 1;

private:
    bool copyCounterInto(ID3D11Buffer* destination, std::uint32_t byteOffset, bool warnPending);
};

}  // namespace RenderAPI
