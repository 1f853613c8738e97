#include "Buffers/DX11Buffer.h"

#include "Buffers/BufferAccess.h"
#include "Buffers/DX11BufferManager.h"
#include "Common/Log.h"
#include "RenderAPI/RenderTypes.h"

namespace RenderAPI {

DX11Buffer::~DX11Buffer() {
    if (srv) srv->Release();
    if (uav) uav->Release();
    if (buffer) buffer->Release();
}

// The manager reads the size and the buffer pointer for its statistics and log, so it is told
// before the delete. The object is gone when this returns.
void DX11Buffer::destroy() {
    if (manager) manager->destroyBuffer(this);
    delete this;
}

// An immutable buffer is made from the first update's bytes, which must cover the whole buffer,
// together with its shader resource view; later updates change nothing and nothing is counted.
// Any other buffer takes `size` bytes from its start.
bool DX11Buffer::update(const void* data, int size) {
    if (!data || size < 0) {
        logMessage(kLogChannel, kLogFailure, "DX11Buffer::update() - no data or a negative size (%d)", size);
        return false;
    }
    const std::uint32_t dataSize = static_cast<std::uint32_t>(size);
    if (flags & BF_IMMUTABLE) {
        if (buffer) return true;
        // Extra bytes are accepted; creation reads just the first `byteSize` of them.
        if (dataSize < byteSize) {
            logMessage(kLogChannel, kLogFailure,
                       "DX11Buffer::update() - an immutable buffer of %u bytes is made from %u bytes", byteSize,
                       dataSize);
            return false;
        }
        if (!manager) return false;
        buffer = manager->createD3DBuffer(byteSize, elementSize, flags, 0, data);
        if (buffer) srv = manager->createBufferSRV(buffer, format, flags, count);
        return buffer != nullptr;
    }
    if (dataSize > byteSize) {
        logMessage(kLogChannel, kLogFailure, "DX11Buffer::update() - %u bytes for a buffer of %u bytes", dataSize,
                   byteSize);
        return false;
    }
    // With 256 bytes of DEFAULT buffer, 64 bytes go through a box from 0 to 64 and 256 bytes go
    // without one. A dynamic buffer refuses the shorter write.
    if (!writeBufferBytes(contextOf(renderer), buffer, 0, data, dataSize, false, "DX11Buffer::update()")) return false;
    countBufferUpload(renderer);
    return true;
}

void* DX11Buffer::map(std::uint32_t mode) {
    return mapBuffer(contextOf(renderer), buffer, bufferMapType(flags, mode), "DX11Buffer::map()");
}

void DX11Buffer::unmap() {
    // The upload is counted on unmap, so a map and unmap pair adds one, even when the mapping was
    // for reading.
    if (unmapBuffer(contextOf(renderer), buffer)) countBufferUpload(renderer);
}

std::uint32_t DX11Buffer::getSize() { return byteSize; }
std::uint32_t DX11Buffer::getElementSize() { return elementSize; }
std::uint32_t DX11Buffer::getCount() { return count; }
std::uint32_t DX11Buffer::getFlags() { return flags; }
render::FMT_ENUM DX11Buffer::getFormat() { return format; }
void DX11Buffer::reserved10() {}
void DX11Buffer::reserved11() {}

}  // namespace RenderAPI
