#include "Buffers/DX11IndexBuffer.h"

#include "Buffers/BufferAccess.h"
#include "Buffers/DX11BufferManager.h"
#include "Common/Log.h"
#include "RenderAPI/RenderTypes.h"

namespace RenderAPI {

DX11IndexBuffer::~DX11IndexBuffer() {
    if (srv) srv->Release();
    if (buffer) buffer->Release();
}

void DX11IndexBuffer::destroy() {
    if (manager) manager->destroyIndexBuffer(this);
    delete this;
}

render::PRIMTYPE_ENUM DX11IndexBuffer::getPrimitiveType() { return primitiveType; }

// Every index buffer with a CPU copy hands it out; only one of usage 2 uploads it at unlock.
void* DX11IndexBuffer::lock(std::uint32_t* outIndexSize) {
    if (shadow.empty()) return nullptr;
    ++lockDepth;
    if (outIndexSize) *outIndexSize = indexSize;
    return shadow.data();
}

void DX11IndexBuffer::unlock() {
    if (lockDepth == 0) {
        if (!shadow.empty()) logMessage(kLogChannel, kLogFailure, "DX11IndexBuffer::unlock() without a lock");
        return;
    }
    if (--lockDepth != 0 || usage != render::BU_DEFAULT || !buffer) return;
    const std::uint32_t size = static_cast<std::uint32_t>(shadow.size());
    if (writeDefaultBufferBytes(contextOf(renderer), buffer, 0, shadow.data(), size, size, false,
                                "DX11IndexBuffer::unlock()")) {
        countBufferUpload(renderer);
    }
}

std::uint32_t DX11IndexBuffer::getIndexSize() { return indexSize; }
std::uint32_t DX11IndexBuffer::getCount() { return count; }
std::uint32_t DX11IndexBuffer::getSize() { return count * indexSize; }
std::uint32_t DX11IndexBuffer::getUsage() { return usage; }

}  // namespace RenderAPI
