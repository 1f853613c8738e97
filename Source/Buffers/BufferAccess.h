#pragma once

// What the buffer objects share for reaching their Direct3D buffer from the CPU: writing a byte
// range by the buffer's usage, mapping, the map type of the host's flags, and counting uploads.

#include <cstdint>

#include <d3d11.h>

namespace RenderAPI {

class DX11Renderer;

// Writes `size` bytes of `data` at byte `offset` of `buffer`. A DEFAULT buffer takes them
// through UpdateSubresource, with a destination box unless `boxed` is false and the range is
// the whole buffer. UpdateSubresource cannot write the other usages: a DYNAMIC buffer is mapped
// with discard and copied into when the range is the whole buffer, a STAGING buffer the CPU
// writes is mapped for writing and copied into at the range. An IMMUTABLE buffer, part of a
// DYNAMIC one and a STAGING one the CPU only reads cannot be written: false, logged under `who`.
// The range must lie inside the buffer (the callers check it against their own size).
bool writeBufferBytes(ID3D11DeviceContext* context, ID3D11Buffer* buffer, std::uint32_t offset, const void* data,
                      std::uint32_t size, bool boxed, const char* who);

// The same for a buffer whose caller knows its usage, without asking the buffer for its
// description (the per-draw uploads of vertex, index and constant buffers): a DEFAULT buffer of
// `bufferSize` bytes, or the whole of a DYNAMIC one of `size` bytes.
bool writeDefaultBufferBytes(ID3D11DeviceContext* context, ID3D11Buffer* buffer, std::uint32_t offset,
                             const void* data, std::uint32_t size, std::uint32_t bufferSize, bool boxed,
                             const char* who);
bool writeDynamicBufferWhole(ID3D11DeviceContext* context, ID3D11Buffer* buffer, const void* data,
                             std::uint32_t size, const char* who);

// Maps subresource 0 of `buffer`; the address, or null (logged under `who`) when the device
// refuses.
void* mapBuffer(ID3D11DeviceContext* context, ID3D11Buffer* buffer, D3D11_MAP type, const char* who);

// Unmaps subresource 0; false (nothing done) without a context or a buffer.
bool unmapBuffer(ID3D11DeviceContext* context, ID3D11Buffer* buffer);

// The map type of a structured or typed buffer: read-write, read or write by its CPU flags
// (read when it has neither); bit 0 of `mode` asks for write-discard whatever the flags say.
D3D11_MAP bufferMapType(std::uint32_t flags, std::uint32_t mode);

// One upload on the renderer's BUFFER_LOCK_COUNT.
void countBufferUpload(DX11Renderer* renderer);

// The immediate context of the renderer that made a buffer (null without one).
ID3D11DeviceContext* contextOf(DX11Renderer* renderer);

}  // namespace RenderAPI
