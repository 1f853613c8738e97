#include "Buffers/DX11StructuredBuffer.h"

#include "Buffers/BufferAccess.h"
#include "Buffers/DX11Buffer.h"
#include "Buffers/DX11BufferManager.h"
#include "Renderer/DX11Renderer.h"
#include "Common/Log.h"
#include "RenderAPI/RenderTypes.h"

namespace RenderAPI {

DX11StructuredBuffer::~DX11StructuredBuffer() {
    if (srv) srv->Release();
    if (uav) uav->Release();
    if (buffer) buffer->Release();
}

void DX11StructuredBuffer::destroy() {
    if (manager) manager->destroyStructuredBuffer(this);
    delete this;
}

bool DX11StructuredBuffer::update(std::uint32_t offset, const void* data, std::uint32_t size) {
    if (static_cast<std::uint64_t>(offset) + size > byteSize) {
        logMessage(kLogChannel, kLogFailure,
                   "DX11StructuredBuffer::update() - bytes %u+%u are past the end (%u bytes)", offset, size, byteSize);
        return false;
    }
    if (!data) {
        logMessage(kLogChannel, kLogFailure, "DX11StructuredBuffer::update() - no data");
        return false;
    }
    if (!writeBufferBytes(contextOf(renderer), buffer, offset, data, size, true, "DX11StructuredBuffer::update()")) {
        return false;
    }
    countBufferUpload(renderer);
    return true;
}

void* DX11StructuredBuffer::map(std::uint32_t mode) {
    return mapBuffer(contextOf(renderer), buffer, bufferMapType(flags, mode), "DX11StructuredBuffer::map()");
}

void DX11StructuredBuffer::unmap() {
    if (unmapBuffer(contextOf(renderer), buffer)) countBufferUpload(renderer);
}

std::uint32_t DX11StructuredBuffer::getStride() { return stride; }
std::uint32_t DX11StructuredBuffer::getCount() { return count; }
std::uint32_t DX11StructuredBuffer::getFlags() { return flags; }
void DX11StructuredBuffer::resetCounter() { counterResetPending = 1; }
void DX11StructuredBuffer::reserved9() {}
void DX11StructuredBuffer::reserved10() {}

bool DX11StructuredBuffer::isCounterResetPending() { return (flags & BF_APPEND) != 0 && counterResetPending != 0; }

bool DX11StructuredBuffer::copyStructureCount(IBuffer* destination, std::uint32_t byteOffset) {
    return copyCounterInto(destination ? static_cast<DX11Buffer*>(destination)->buffer : nullptr, byteOffset, true);
}

bool DX11StructuredBuffer::copyStructureCount(IStructuredBuffer* destination, std::uint32_t byteOffset) {
    const bool skipBufferParams = renderer && (renderer->debugSkipMask & DEBUG_SKIP_BUFFER_PARAMS) != 0;
    return copyCounterInto(destination ? static_cast<DX11StructuredBuffer*>(destination)->buffer : nullptr,
                           byteOffset, !skipBufferParams);
}

// The hidden counter is copied even while its reset is pending (the copy then reads whatever
// the counter held before the reset); the message says so. `counterResetPending` stays.
bool DX11StructuredBuffer::copyCounterInto(ID3D11Buffer* destination, std::uint32_t byteOffset, bool warnPending) {
    if (warnPending && (flags & BF_APPEND) && counterResetPending) {
        logMessage(kLogChannel, kLogFailure, "call copyStructureCount for reseted buffer");
    }
    ID3D11DeviceContext* context = contextOf(renderer);
    if (!context || !uav || !destination) {
        logMessage(kLogChannel, kLogFailure,
                   "DX11StructuredBuffer::copyStructureCount() - no unordered access view or destination buffer");
        return false;
    }
    context->CopyStructureCount(destination, byteOffset, uav);
    return true;
}

std::uint32_t DX11StructuredBuffer::getSize() { return byteSize; }

}  // namespace RenderAPI
