#include "Buffers/DX11VertexBuffer.h"

#include "Buffers/BufferAccess.h"
#include "Buffers/DX11BufferManager.h"
#include "Common/Log.h"
#include "RenderAPI/RenderTypes.h"

namespace RenderAPI {

DX11VertexBuffer::~DX11VertexBuffer() {
    if (rawSRV) rawSRV->Release();
    if (buffer) buffer->Release();
}

void DX11VertexBuffer::destroy() {
    if (manager) manager->destroyVertexBuffer(this);
    delete this;
}

bool DX11VertexBuffer::setLockRange(std::uint32_t first, std::uint32_t rangeCount) {
    if (static_cast<std::uint64_t>(first) + rangeCount > count) {
        logMessage(kLogChannel, kLogFailure,
                   "DX11VertexBuffer::setLockRange() - vertices %u+%u are past the end (%u vertices); range kept",
                   first, rangeCount, count);
        return false;
    }
    lockRangeFirst = first;
    lockRangeCount = rangeCount;
    return true;
}

// Immutable and stream-output vertex buffers cannot be locked: null and nothing changes.
void* DX11VertexBuffer::lock(int element, std::uint32_t* outStride) {
    if (usage != render::BU_DEFAULT || shadow.empty()) return nullptr;
    if (element < 0 || static_cast<std::uint32_t>(element) >= elementCount) {
        logMessage(kLogChannel, kLogFailure, "DX11VertexBuffer::lock() - element %d of a vertex of %u elements",
                   element, elementCount);
        return nullptr;
    }
    // An empty range starting at the end would point past the copy.
    if (lockRangeCount == 0) {
        logMessage(kLogChannel, kLogFailure, "DX11VertexBuffer::lock() - the lock range is empty");
        return nullptr;
    }
    ++lockDepth;
    if (outStride) *outStride = stride;
    return shadow.data() + elementOffsets[element] + static_cast<std::size_t>(lockRangeFirst) * stride;
}

// The unlock that ends the outermost lock uploads the lock range: the bytes written through the
// lock land at the same byte positions in the Direct3D buffer.
void DX11VertexBuffer::unlock() {
    if (usage != render::BU_DEFAULT) return;
    if (lockDepth == 0) {
        if (!shadow.empty()) logMessage(kLogChannel, kLogFailure, "DX11VertexBuffer::unlock() without a lock");
        return;
    }
    if (--lockDepth != 0 || !buffer || lockRangeCount == 0) return;
    const std::uint32_t begin = lockRangeFirst * stride;
    const std::uint32_t size = lockRangeCount * stride;
    if (writeDefaultBufferBytes(contextOf(renderer), buffer, begin, shadow.data() + begin, size,
                                static_cast<std::uint32_t>(shadow.size()), true, "DX11VertexBuffer::unlock()")) {
        countBufferUpload(renderer);
    }
}

std::uint32_t DX11VertexBuffer::getCount() { return count; }
std::uint32_t DX11VertexBuffer::getSize() { return count * stride; }

}  // namespace RenderAPI
