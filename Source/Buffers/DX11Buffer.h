#pragma once

// A typed buffer: `count` elements of one format, with the views its flags ask for, updated
// from its start or mapped. An immutable one gets its Direct3D buffer from its first update.

#include <cstdint>

#include <d3d11.h>

#include "RenderAPI/IBuffers.h"

namespace RenderAPI {

class DX11Renderer;
class DX11BufferManager;

class DX11Buffer : public IBuffer {
public:
    explicit DX11Buffer(const char* module) : IBuffer(module) {}
    ~DX11Buffer() override;
    DX11Buffer(const DX11Buffer&) = delete;
    DX11Buffer& operator=(const DX11Buffer&) = delete;

    /* 1 */ void destroy() override;
    /* 2 */ bool update(const void* data, int size) override;
    /* 3 */ void* map(std::uint32_t mode) override;
    /* 4 */ void unmap() override;
    /* 5 */ std::uint32_t getSize() override;
    /* 6 */ std::uint32_t getElementSize() override;
    /* 7 */ std::uint32_t getCount() override;
    /* 8 */ std::uint32_t getFlags() override;
    /* 9 */ render::FMT_ENUM getFormat() override;
    /* 10 */ void reserved10() override;
    /* 11 */ void reserved11() override;

    DX11Renderer* renderer = nullptr;
    DX11BufferManager* manager = nullptr;
    ID3D11Buffer* buffer = nullptr;            // owned
    ID3D11UnorderedAccessView* uav = nullptr;  // owned
    ID3D11ShaderResourceView* srv = nullptr;   // owned
    std::uint32_t byteSize = 0;     // elementSize * count
    std::uint32_t elementSize = 0;  // bytes per element of the format
    std::uint32_t count = 0;        // elements
    std::uint32_t flags = 0;        // enBufferFlags
    render::FMT_ENUM format{};
};

}  // namespace RenderAPI
