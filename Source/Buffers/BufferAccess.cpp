#include "Buffers/BufferAccess.h"

#include <cstring>

#include "Renderer/DX11Renderer.h"
#include "Common/Log.h"
#include "RenderAPI/RenderTypes.h"

namespace RenderAPI {

namespace {

// Shared guard of the writers: it runs before the buffer is dereferenced, and its log line carries
// the caller's name in `who`.
bool canWrite(ID3D11DeviceContext* context, ID3D11Buffer* buffer, const char* who) {
    if (context && buffer) return true;
    logMessage(kLogChannel, kLogFailure, "%s - no Direct3D buffer or context to write to", who);
    return false;
}

// For a buffer the box counts bytes along x, with y and z fixed at 0 to 1: offset 16 and size 32
// give left 16, right 48. A null box means the entire resource, so it is used only when the range
// is whole and the caller did not insist on a box.
void updateSubresource(ID3D11DeviceContext* context, ID3D11Buffer* buffer, std::uint32_t offset, const void* data,
                       std::uint32_t size, bool whole, bool boxed) {
    if (whole && !boxed) {
        context->UpdateSubresource(buffer, 0, nullptr, data, 0, 0);
    } else {
        const D3D11_BOX box{offset, 0, 0, offset + size, 1, 1};
        context->UpdateSubresource(buffer, 0, &box, data, 0, 0);
    }
}

// The whole of a DYNAMIC buffer: mapped with discard and copied into.
bool replaceMapped(ID3D11DeviceContext* context, ID3D11Buffer* buffer, const void* data, std::uint32_t size,
                   const char* who) {
    void* mapped = mapBuffer(context, buffer, D3D11_MAP_WRITE_DISCARD, who);
    if (!mapped) return false;
    // Discard leaves the old contents undefined, so `size` must cover all the bytes that will be
    // read later; bytes not copied here are not preserved.
    std::memcpy(mapped, data, size);
    context->Unmap(buffer, 0);
    return true;
}

}  // namespace

bool writeDynamicBufferWhole(ID3D11DeviceContext* context, ID3D11Buffer* buffer, const void* data,
                             std::uint32_t size, const char* who) {
    return canWrite(context, buffer, who) && replaceMapped(context, buffer, data, size, who);
}

bool writeDefaultBufferBytes(ID3D11DeviceContext* context, ID3D11Buffer* buffer, std::uint32_t offset,
                             const void* data, std::uint32_t size, std::uint32_t bufferSize, bool boxed,
                             const char* who) {
    if (!canWrite(context, buffer, who)) return false;
    // Wholeness is judged from the caller's `bufferSize`, so a wrong value here would drop the box
    // and make Direct3D read a full buffer's worth from `data`.
    updateSubresource(context, buffer, offset, data, size, offset == 0 && size == bufferSize, boxed);
    return true;
}

bool writeBufferBytes(ID3D11DeviceContext* context, ID3D11Buffer* buffer, std::uint32_t offset, const void* data,
                      std::uint32_t size, bool boxed, const char* who) {
    if (!canWrite(context, buffer, who)) return false;
    D3D11_BUFFER_DESC desc{};
    buffer->GetDesc(&desc);
    const bool whole = offset == 0 && size == desc.ByteWidth;
    switch (desc.Usage) {
        case D3D11_USAGE_DYNAMIC: {
            if (!whole) {
                logMessage(kLogChannel, kLogFailure,
                           "%s - a dynamic buffer is written whole (%u bytes), not %u bytes at %u", who,
                           desc.ByteWidth, size, offset);
                return false;
            }
            return replaceMapped(context, buffer, data, size, who);
        }
        case D3D11_USAGE_STAGING: {
            // UpdateSubresource cannot write a staging buffer either; the CPU writes it mapped.
            if (!(desc.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE)) {
                logMessage(kLogChannel, kLogFailure, "%s - a staging buffer the CPU only reads cannot be written",
                           who);
                return false;
            }
            void* mapped = mapBuffer(context, buffer, D3D11_MAP_WRITE, who);
            if (!mapped) return false;
            // Plain write mapping keeps the bytes outside the range, which is why a staging buffer
            // accepts a partial write and a dynamic one does not.
            std::memcpy(static_cast<std::uint8_t*>(mapped) + offset, data, size);
            context->Unmap(buffer, 0);
            return true;
        }
        case D3D11_USAGE_IMMUTABLE:
            logMessage(kLogChannel, kLogFailure, "%s - an immutable buffer cannot be written", who);
            return false;
        // What remains is DEFAULT usage, which takes the UpdateSubresource path below the switch.
        default:
            break;
    }
    updateSubresource(context, buffer, offset, data, size, whole, boxed);
    return true;
}

void* mapBuffer(ID3D11DeviceContext* context, ID3D11Buffer* buffer, D3D11_MAP type, const char* who) {
    if (!context || !buffer) {
        logMessage(kLogChannel, kLogFailure, "%s - no Direct3D buffer or context to map", who);
        return nullptr;
    }
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const HRESULT hr = context->Map(buffer, 0, type, 0, &mapped);
    if (FAILED(hr)) {
        logMessage(kLogChannel, kLogFailure, "%s - Map failed. Reason: %s", who, getHResultName(hr));
        return nullptr;
    }
    // The address is valid only until the matching Unmap.
    return mapped.pData;
}

bool unmapBuffer(ID3D11DeviceContext* context, ID3D11Buffer* buffer) {
    if (!context || !buffer) return false;
    context->Unmap(buffer, 0);
    return true;
}

D3D11_MAP bufferMapType(std::uint32_t flags, std::uint32_t mode) {
    // Tested before the CPU flags, so mode 1 gives discard even for a read-only buffer; with mode
    // 0, BF_CPU_READ alone gives D3D11_MAP_READ.
    if (mode & 1u) return D3D11_MAP_WRITE_DISCARD;
    const bool read = (flags & BF_CPU_READ) != 0;
    const bool write = (flags & BF_CPU_WRITE) != 0;
    if (read && write) return D3D11_MAP_READ_WRITE;
    if (write) return D3D11_MAP_WRITE;
    return D3D11_MAP_READ;
}

void countBufferUpload(DX11Renderer* renderer) {
    if (renderer) renderer->statistics.add(render::BUFFER_LOCK_COUNT, 1);
}

ID3D11DeviceContext* contextOf(DX11Renderer* renderer) { return renderer ? renderer->context : nullptr; }

}  // namespace RenderAPI
