#include "Buffers/DX11ConstantBuffer.h"

#include "Buffers/BufferAccess.h"
#include "Buffers/DX11BufferManager.h"
#include "Common/Log.h"
#include "RenderAPI/RenderTypes.h"

namespace RenderAPI {

DX11ConstantBuffer::~DX11ConstantBuffer() {
    if (buffer) buffer->Release();
}

void DX11ConstantBuffer::destroy() {
    if (manager) manager->destroyConstantBuffer(this);
    delete this;
}

// An immutable buffer is made from the first update's bytes, which must cover the whole
// buffer (Direct3D reads `size` bytes from them); later updates change nothing. Any other
// buffer is written whole. Constant-buffer updates are not counted as uploads.
bool DX11ConstantBuffer::update(const void* data, std::uint32_t dataSize) {
    if (!data) {
        logMessage(kLogChannel, kLogFailure, "DX11ConstantBuffer::update() - no data");
        return false;
    }
    if (flags & BF_IMMUTABLE) {
        if (buffer) return true;
        if (dataSize < size) {
            logMessage(kLogChannel, kLogFailure,
                       "DX11ConstantBuffer::update() - an immutable buffer of %u bytes is made from %u bytes", size,
                       dataSize);
            return false;
        }
        if (manager) buffer = manager->createD3DConstantBuffer(this, data);
        return buffer != nullptr;
    }
    if (dataSize != size) {
        logMessage(kLogChannel, kLogFailure, "DX11ConstantBuffer::update() - %u bytes for a buffer of %u bytes",
                   dataSize, size);
        return false;
    }
    // Only a buffer the CPU writes is dynamic (mapped with discard); any other is a default one.
    if (flags & BF_CPU_WRITE) {
        return writeDynamicBufferWhole(contextOf(renderer), buffer, data, size, "DX11ConstantBuffer::update()");
    }
    return writeDefaultBufferBytes(contextOf(renderer), buffer, 0, data, size, size, false,
                                   "DX11ConstantBuffer::update()");
}

void* DX11ConstantBuffer::map() {
    return mapBuffer(contextOf(renderer), buffer, D3D11_MAP_WRITE_DISCARD, "DX11ConstantBuffer::map()");
}

void DX11ConstantBuffer::unmap() { unmapBuffer(contextOf(renderer), buffer); }

std::uint32_t DX11ConstantBuffer::getSize() { return size; }

}  // namespace RenderAPI
