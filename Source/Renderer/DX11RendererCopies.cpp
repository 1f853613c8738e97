// Buffer copies and the blend and depth-stencil state setters, on the immediate context.

#include <cstdint>

#include "Buffers/DX11Buffers.h"
#include "Buffers/DX11States.h"
#include "Renderer/DX11Renderer.h"
#include "Common/Log.h"

namespace RenderAPI {
namespace {

UINT byteWidth(ID3D11Buffer* buffer) {
    D3D11_BUFFER_DESC desc{};
    buffer->GetDesc(&desc);
    return desc.ByteWidth;
}

// The host's two buffer objects of a copy; logs under `call` and answers false when one is null.
bool givenBoth(const char* call, const void* src, const void* dst) {
    if (src && dst) return true;
    logMessage(kLogChannel, kLogFailure, "DX11Renderer::%s() - null buffer (src %p, dst %p)", call, src, dst);
    return false;
}

// The Direct3D buffers of a copy and the context to copy with; logs under `call` and answers
// false when one is missing.
bool canCopy(const char* call, ID3D11DeviceContext* context, ID3D11Buffer* from, ID3D11Buffer* to) {
    if (context && from && to) return true;
    logMessage(kLogChannel, kLogFailure, "DX11Renderer::%s() - no Direct3D buffer or context to copy with", call);
    return false;
}

// A whole-buffer copy. CopyResource takes the destination first.
void copyWhole(const char* call, ID3D11DeviceContext* context, ID3D11Buffer* from, ID3D11Buffer* to) {
    if (canCopy(call, context, from, to)) context->CopyResource(to, from);
}

}  // namespace

void DX11Renderer::copyStructuredBuffer(const IStructuredBuffer* src, const IStructuredBuffer* dst) {
    if (!givenBoth("copyStructuredBuffer", src, dst)) return;
    copyWhole("copyStructuredBuffer", context, static_cast<const DX11StructuredBuffer*>(src)->buffer,
              static_cast<const DX11StructuredBuffer*>(dst)->buffer);
}

void DX11Renderer::copyStructuredToConstantBuffer(const IStructuredBuffer* src, const IConstantBuffer* dst) {
    if (!givenBoth("copyStructuredToConstantBuffer", src, dst)) return;
    copyWhole("copyStructuredToConstantBuffer", context, static_cast<const DX11StructuredBuffer*>(src)->buffer,
              static_cast<const DX11ConstantBuffer*>(dst)->buffer);
}

// The whole-buffer copy of typed buffers is the same operation as copyStructuredBuffer.
void DX11Renderer::copyBuffer(const IBuffer* src, const IBuffer* dst) {
    if (!givenBoth("copyBuffer", src, dst)) return;
    copyWhole("copyBuffer", context, static_cast<const DX11Buffer*>(src)->buffer,
              static_cast<const DX11Buffer*>(dst)->buffer);
}

// Copies `count` elements from element srcElement of src to element dstElement of dst. Both
// offsets are in units of the source's element size.
void DX11Renderer::copyBuffer(const IBuffer* src, const IBuffer* dst, int srcElement, int dstElement, int count) {
    if (!givenBoth("copyBuffer", src, dst)) return;
    const DX11Buffer* source = static_cast<const DX11Buffer*>(src);
    const DX11Buffer* destination = static_cast<const DX11Buffer*>(dst);
    if (!canCopy("copyBuffer", context, source->buffer, destination->buffer)) return;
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
