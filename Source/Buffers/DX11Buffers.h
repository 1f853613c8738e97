#pragma once

// The buffer objects' fields that the renderer core reads directly (copies, bindings). The
// buffer manager creates the objects and fills these fields; their operations come with it.

#include <cstdint>

#include <d3d11.h>

#include "RenderAPI/IBuffers.h"

namespace RenderAPI {

class DX11Renderer;
class DX11BufferManager;

class DX11ConstantBuffer : public IConstantBuffer {
public:
    explicit DX11ConstantBuffer(const char* module) : IConstantBuffer(module) {}

    DX11Renderer* renderer = nullptr;
    DX11BufferManager* manager = nullptr;
    std::uint32_t flags = 0;  // enBufferFlags
    std::uint32_t size = 0;   // bytes
    ID3D11Buffer* buffer = nullptr;  // owned; null until the first update when immutable
};

class DX11StructuredBuffer : public IStructuredBuffer {
public:
    explicit DX11StructuredBuffer(const char* module) : IStructuredBuffer(module) {}

    DX11Renderer* renderer = nullptr;
    DX11BufferManager* manager = nullptr;
    ID3D11Buffer* buffer = nullptr;              // owned
    ID3D11UnorderedAccessView* uav = nullptr;    // owned
    ID3D11ShaderResourceView* srv = nullptr;     // owned
    std::uint32_t byteSize = 0;        // stride * count
    std::uint32_t statisticsSize = 0;  // bytes counted in the statistics
    std::uint32_t stride = 0;          // bytes per element
    std::uint32_t count = 0;           // elements
    std::uint32_t flags = 0;           // enBufferFlags
    std::uint8_t counterResetPending = 1;
};

class DX11Buffer : public IBuffer {
public:
    explicit DX11Buffer(const char* module) : IBuffer(module) {}

    DX11Renderer* renderer = nullptr;
    DX11BufferManager* manager = nullptr;
    ID3D11Buffer* buffer = nullptr;              // owned
    ID3D11UnorderedAccessView* uav = nullptr;    // owned
    ID3D11ShaderResourceView* srv = nullptr;     // owned
    std::uint32_t byteSize = 0;     // elementSize * count
    std::uint32_t elementSize = 0;  // bytes per element of the format
    std::uint32_t count = 0;        // elements
    std::uint32_t flags = 0;        // enBufferFlags
    render::FMT_ENUM format{};
};

}  // namespace RenderAPI
