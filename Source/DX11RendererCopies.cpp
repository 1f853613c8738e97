// Buffer copies and the blend and depth-stencil state setters, on the immediate context.

#include <cstdint>

#include "Buffers/DX11Buffers.h"
#include "Buffers/DX11States.h"
#include "DX11Renderer.h"
#include "Log.h"

namespace RenderAPI {
namespace {

UINT byteWidth(ID3D11Buffer* buffer) {
    D3D11_BUFFER_DESC desc{};
    buffer->GetDesc(&desc);
    return desc.ByteWidth;
}

}  // namespace

// CopyResource takes the destination first.
void DX11Renderer::copyStructuredBuffer(const IStructuredBuffer* src, const IStructuredBuffer* dst) {
    if (!src || !dst) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::copyStructuredBuffer() - null buffer (src %p, dst %p)",
                   static_cast<const void*>(src), static_cast<const void*>(dst));
        return;
    }
    ID3D11Buffer* from = static_cast<const DX11StructuredBuffer*>(src)->buffer;
    ID3D11Buffer* to = static_cast<const DX11StructuredBuffer*>(dst)->buffer;
    if (!context || !from || !to) {
        logMessage(kLogChannel, kLogFailure,
                   "DX11Renderer::copyStructuredBuffer() - no Direct3D buffer or context to copy with");
        return;
    }
    context->CopyResource(to, from);
}

void DX11Renderer::copyStructuredToConstantBuffer(const IStructuredBuffer* src, const IConstantBuffer* dst) {
    if (!src || !dst) {
        logMessage(kLogChannel, kLogFailure,
                   "DX11Renderer::copyStructuredToConstantBuffer() - null buffer (src %p, dst %p)",
                   static_cast<const void*>(src), static_cast<const void*>(dst));
        return;
    }
    ID3D11Buffer* from = static_cast<const DX11StructuredBuffer*>(src)->buffer;
    ID3D11Buffer* to = static_cast<const DX11ConstantBuffer*>(dst)->buffer;
    if (!context || !from || !to) {
        logMessage(kLogChannel, kLogFailure,
                   "DX11Renderer::copyStructuredToConstantBuffer() - no Direct3D buffer or context to copy with");
        return;
    }
    context->CopyResource(to, from);
}

// The whole-buffer copy of typed buffers is the same operation as copyStructuredBuffer.
void DX11Renderer::copyBuffer(const IBuffer* src, const IBuffer* dst) {
    if (!src || !dst) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::copyBuffer() - null buffer (src %p, dst %p)",
                   static_cast<const void*>(src), static_cast<const void*>(dst));
        return;
    }
    ID3D11Buffer* from = static_cast<const DX11Buffer*>(src)->buffer;
    ID3D11Buffer* to = static_cast<const DX11Buffer*>(dst)->buffer;
    if (!context || !from || !to) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::copyBuffer() - no Direct3D buffer or context to copy with");
        return;
    }
    context->CopyResource(to, from);
}

// Copies `count` elements from element srcElement of src to element dstElement of dst. Both
// offsets are in units of the source's element size.
void DX11Renderer::copyBuffer(const IBuffer* src, const IBuffer* dst, int srcElement, int dstElement, int count) {
    if (!src || !dst) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::copyBuffer() - null buffer (src %p, dst %p)",
                   static_cast<const void*>(src), static_cast<const void*>(dst));
        return;
    }
    const DX11Buffer* source = static_cast<const DX11Buffer*>(src);
    const DX11Buffer* destination = static_cast<const DX11Buffer*>(dst);
    if (!context || !source->buffer || !destination->buffer) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::copyBuffer() - no Direct3D buffer or context to copy with");
        return;
    }
    if (srcElement < 0 || dstElement < 0 || count < 0) {
        logMessage(kLogChannel, kLogFailure,
                   "DX11Renderer::copyBuffer() - negative element range (src %d, dst %d, count %d)", srcElement,
                   dstElement, count);
        return;
    }
    if (count == 0) return;

    // 64-bit arithmetic: the products of host values must not wrap into a small, valid-looking box.
    const std::uint64_t stride = source->elementSize;
    const std::uint64_t srcBegin = static_cast<std::uint64_t>(srcElement) * stride;
    const std::uint64_t srcEnd = (static_cast<std::uint64_t>(srcElement) + static_cast<std::uint64_t>(count)) * stride;
    const std::uint64_t dstBegin = static_cast<std::uint64_t>(dstElement) * stride;
    const std::uint64_t dstEnd = dstBegin + (srcEnd - srcBegin);
    const std::uint64_t srcSize = byteWidth(source->buffer);
    const std::uint64_t dstSize = byteWidth(destination->buffer);
    if (stride == 0 || srcEnd > srcSize || dstEnd > dstSize) {
        logMessage(kLogChannel, kLogFailure,
                   "DX11Renderer::copyBuffer() - element range out of bounds (src %d, dst %d, count %d, stride %u, "
                   "source %llu bytes, destination %llu bytes)",
                   srcElement, dstElement, count, static_cast<unsigned>(stride),
                   static_cast<unsigned long long>(srcSize), static_cast<unsigned long long>(dstSize));
        return;
    }
    // Within one buffer the two ranges must not overlap, or the result is undefined.
    if (source->buffer == destination->buffer && srcBegin < dstEnd && dstBegin < srcEnd) {
        logMessage(kLogChannel, kLogFailure,
                   "DX11Renderer::copyBuffer() - overlapping ranges in one buffer (src %d, dst %d, count %d)",
                   srcElement, dstElement, count);
        return;
    }

    D3D11_BOX box{};
    box.left = static_cast<UINT>(srcBegin);
    box.right = static_cast<UINT>(srcEnd);
    box.top = 0;
    box.bottom = 1;
    box.front = 0;
    box.back = 1;
    context->CopySubresourceRegion(destination->buffer, 0, static_cast<UINT>(dstBegin), 0, 0, source->buffer, 0,
                                   &box);
}

// A null state binds the Direct3D default state.
void DX11Renderer::setDepthStencilState(const IDepthStencilState* state, std::uint8_t stencilRef) {
    if (!context) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::setDepthStencilState() - no device context");
        return;
    }
    ID3D11DepthStencilState* native = state ? static_cast<const DX11DepthStencilState*>(state)->state : nullptr;
    context->OMSetDepthStencilState(native, stencilRef);
}

void DX11Renderer::setBlendState(const IBlendState* state, const float* blendFactor, std::uint32_t sampleMask) {
    if (!context) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::setBlendState() - no device context");
        return;
    }
    ID3D11BlendState* native = state ? static_cast<const DX11BlendState*>(state)->state : nullptr;
    context->OMSetBlendState(native, blendFactor, sampleMask);
}

}  // namespace RenderAPI
