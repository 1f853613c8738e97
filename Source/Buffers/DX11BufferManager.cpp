#include "Buffers/DX11BufferManager.h"

#include <cstdint>
#include <cstring>

#include "Buffers/BufferAccess.h"
#include "Buffers/DX11Buffers.h"
#include "Buffers/StructuredBufferFile.h"
#include "Renderer/DX11Renderer.h"
#include "DriverAPI/DriverAPI.h"
#include "Common/Formats.h"
#include "Common/Log.h"
#include "ko/vfs.h"

namespace RenderAPI {
namespace {

using namespace render;

// Only the low eight bits of the host's flags are read.
constexpr std::uint32_t flagBits(int flags) { return static_cast<std::uint32_t>(flags) & 0xFFu; }

// Size and vertex format of one element type, so that stride and input format are taken from the
// same row.
struct ElementType {
    std::uint32_t bytes;
    DXGI_FORMAT format;
};
// By render::ELEMENTTYPE_ENUM value.
constexpr ElementType kElementTypes[] = {
    {4, DXGI_FORMAT_R16G16_FLOAT},       {8, DXGI_FORMAT_R16G16B16A16_FLOAT}, {4, DXGI_FORMAT_R32_FLOAT},
    {8, DXGI_FORMAT_R32G32_FLOAT},       {12, DXGI_FORMAT_R32G32B32_FLOAT},   {16, DXGI_FORMAT_R32G32B32A32_FLOAT},
    {4, DXGI_FORMAT_R32_SINT},           {8, DXGI_FORMAT_R32G32_SINT},        {12, DXGI_FORMAT_R32G32B32_SINT},
    {16, DXGI_FORMAT_R32G32B32A32_SINT}, {4, DXGI_FORMAT_R32_UINT},           {8, DXGI_FORMAT_R32G32_UINT},
    {12, DXGI_FORMAT_R32G32B32_UINT},    {16, DXGI_FORMAT_R32G32B32A32_UINT}, {4, DXGI_FORMAT_R8G8B8A8_UNORM},
};
// Bounds the table lookup in createVertexBuffer; it follows the table when rows are added.
constexpr int kElementTypeCount = static_cast<int>(sizeof(kElementTypes) / sizeof(kElementTypes[0]));

// The usage a vertex or index buffer keeps: a shader-resource buffer is a default one with a view.
constexpr std::uint32_t storedUsage(BUFFERUSAGE_ENUM usage) {
    // The view request is lost in the stored value, so callers must test the original `usage` when
    // deciding about views and bind flags.
    return usage == BU_SHADER_RESOURCE ? static_cast<std::uint32_t>(BU_DEFAULT) : static_cast<std::uint32_t>(usage);
}

// A CPU copy of `bytes` zero bytes, or a copy of the creation data when the host gave it, so
// that a later lock of part of the buffer uploads the data around what it writes, not zeros.
void fillShadow(ko::vector<std::uint8_t>& shadow, std::uint32_t bytes, const void* data) {
    // The host's data must hold at least `bytes` bytes, since that many are copied.
    shadow.assign(bytes, 0);
    if (data && bytes) std::memcpy(shadow.data(), data, bytes);
}

// The Windows C runtime prints %p as 16 upper-case hex digits without a prefix, so "0x%016llX" reads
// "0x000001D2A3B4C5D0" there; glibc prints "0x..." or "(nil)" itself. The traces use that Windows
// form on every system.
unsigned long long asPointer(const void* p) { return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)); }

}  // namespace

// The device and context are copied once, so the owner must have both before it constructs its
// manager. A null owner leaves them null, and the create methods need a real one.
DX11BufferManager::DX11BufferManager(DX11Renderer* owner)
    : renderer(owner), device(owner ? owner->device : nullptr), context(owner ? owner->context : nullptr) {
    dummyConstantBuffers.reserve(kPoolCapacity);
}

DX11BufferManager::~DX11BufferManager() {
    for (DummyConstantBuffer& entry : dummyConstantBuffers) {
        logMessage(kLogChannel, kLogTrace, "destroy dummy constant buffer 0x%016llX", asPointer(entry.buffer));
        if (entry.buffer) entry.buffer->Release();
        entry.buffer = nullptr;
    }
    if (!heldBuffers.empty()) {
        logMessage(kLogChannel, kLogFailure,
                   "DX11BufferManager: %llu buffer(s) still held; every buffer must be released before shutdown "
                   "(they are detached)",
                   static_cast<unsigned long long>(heldBuffers.size()));
    }
    // A detached buffer's last release deletes it without calling back into the manager, and its
    // other calls find no renderer.
    for (auto& entry : heldBuffers) {
        *entry.second.renderer = nullptr;
        *entry.second.manager = nullptr;
    }
    heldBuffers.clear();
}

// ---- creation --------------------------------------------------------------------------------------

VertexBufferPtr DX11BufferManager::createVertexBuffer(int count, const ELEMENTTYPE_ENUM* elements, int elementCount,
                                                      BUFFERUSAGE_ENUM usage, const char* module, const void* data) {
    if (count < 0 || elementCount < 0 || elementCount > static_cast<int>(DX11VertexBuffer::kMaxElements) ||
        (elementCount > 0 && !elements)) {
        logMessage(kLogChannel, kLogFailure,
                   "invalid args for createVertexBuffer(): count=%d, elements=%d (at most %u), module \"%s\"", count,
                   elementCount, DX11VertexBuffer::kMaxElements, module ? module : "");
        return {};
    }
    // A type outside the element table adds no bytes: as the last element its offset would be
    // the stride, and a lock of it would point past the vertex (past the CPU copy at the last one).
    if (elementCount > 0) {
        const int last = static_cast<int>(elements[elementCount - 1]);
        if (last < 0 || last >= kElementTypeCount) {
            logMessage(kLogChannel, kLogFailure,
                       "invalid args for createVertexBuffer(): the last element has type %d, which is no element "
                       "type, module \"%s\"",
                       last, module ? module : "");
            return {};
        }
    }
    DX11VertexBuffer* vb = new DX11VertexBuffer(module);
    // Each element starts where the previous one ended; a type outside the table adds no bytes
    // and records no format.
    for (int i = 0; i < elementCount; ++i) {
        vb->elementOffsets[i] = vb->stride;
        const int type = static_cast<int>(elements[i]);
        if (type >= 0 && type < kElementTypeCount) {
            vb->stride += kElementTypes[type].bytes;
            vb->elementFormats[i] = kElementTypes[type].format;
        }
    }
    vb->elementCount = static_cast<std::uint32_t>(elementCount);
    const std::uint64_t bytes = static_cast<std::uint64_t>(vb->stride) * static_cast<std::uint64_t>(count);
    if (bytes > UINT32_MAX) {
        logMessage(kLogChannel, kLogFailure,
                   "invalid args for createVertexBuffer(): %d vertices of %u bytes exceed 4 GB, module \"%s\"", count,
                   vb->stride, module ? module : "");
        delete vb;
        return {};
    }
    VertexBufferPtr handle(vb);
    vb->renderer = renderer;
    vb->manager = this;
    vb->count = static_cast<std::uint32_t>(count);
    vb->usage = storedUsage(usage);
    vb->lockRangeFirst = 0;
    vb->lockRangeCount = vb->count;
    if (vb->usage != BU_IMMUTABLE) fillShadow(vb->shadow, static_cast<std::uint32_t>(bytes), data);
    if (vb->usage == BU_IMMUTABLE || vb->usage == BU_DEFAULT || vb->usage == BU_STREAM_OUTPUT) {
        vb->buffer = createD3DVertexBuffer(vb, data, usage == BU_SHADER_RESOURCE);
    }
    if (usage == BU_SHADER_RESOURCE) vb->rawSRV = createRawBufferSRV(vb->buffer, vb->stride, vb->count);
    renderer->statistics.add(VERTEX_BUFFER_N_CREATIONS_PER_FRAME, 1);
    renderer->statistics.add(VERTEX_BUFFERS_MEMORY, static_cast<std::int64_t>(bytes));
    hold(vb);
    logMessage(kLogChannel, kLogTrace, "vertex buffer (stride:%d count:%d) 0x%016llX, module:%s",
               static_cast<int>(vb->stride), count, asPointer(vb->buffer), vb->getModuleName());
    return handle;
}

IndexBufferPtr DX11BufferManager::createIndexBuffer(int count, int bitsPerIndex, PRIMTYPE_ENUM primitiveType,
                                                    BUFFERUSAGE_ENUM usage, const char* module, const void* data) {
    // Direct3D indexes with 16 or 32 bits only; any other size would be read as 16-bit indices.
    if (count < 0 || (bitsPerIndex != 16 && bitsPerIndex != 32)) {
        logMessage(kLogChannel, kLogFailure,
                   "invalid args for createIndexBuffer(): count=%d, bits per index=%d (16 or 32), module \"%s\"",
                   count, bitsPerIndex, module ? module : "");
        return {};
    }
    const std::uint32_t indexSize = static_cast<std::uint32_t>(bitsPerIndex) / 8;
    const std::uint64_t bytes = static_cast<std::uint64_t>(indexSize) * static_cast<std::uint64_t>(count);
    if (bytes > UINT32_MAX) {
        logMessage(kLogChannel, kLogFailure,
                   "invalid args for createIndexBuffer(): %d indices of %u bytes exceed 4 GB, module \"%s\"", count,
                   indexSize, module ? module : "");
        return {};
    }
    DX11IndexBuffer* ib = new DX11IndexBuffer(module);
    IndexBufferPtr handle(ib);
    ib->renderer = renderer;
    ib->manager = this;
    ib->indexSize = indexSize;
    ib->count = static_cast<std::uint32_t>(count);
    ib->usage = storedUsage(usage);
    ib->primitiveType = primitiveType;
    if (ib->usage != BU_IMMUTABLE) fillShadow(ib->shadow, static_cast<std::uint32_t>(bytes), data);
    if (ib->usage == BU_IMMUTABLE || ib->usage == BU_DEFAULT) {
        ib->buffer = createD3DIndexBuffer(ib, data, usage == BU_SHADER_RESOURCE);
    }
    if (usage == BU_SHADER_RESOURCE) {
        D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
        desc.Format = dxgiFormatFromFmt(indexSize == 4 ? FMT_R32_UINT : FMT_R16_UINT, FORMAT_VIEW_PLAIN);
        desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
        desc.Buffer.FirstElement = 0;
        desc.Buffer.NumElements = ib->count;
        ib->srv = makeShaderResourceView(ib->buffer, desc);
    }
    renderer->statistics.add(INDEX_BUFFER_N_CREATIONS_PER_FRAME, 1);
    renderer->statistics.add(INDEX_BUFFERS_MEMORY, static_cast<std::int64_t>(bytes));
    hold(ib);
    logMessage(kLogChannel, kLogTrace, "index buffer (stride:%d count:%d) 0x%016llX, module:%s",
               static_cast<int>(indexSize), count, asPointer(ib->buffer), ib->getModuleName());
    return handle;
}

// An immutable constant buffer ignores `data` here: its first update makes it.
ConstantBufferPtr DX11BufferManager::createConstantBuffer(int size, int flags, const char* module, const void* data) {
    if (size < 0) {
        logMessage(kLogChannel, kLogFailure, "invalid args for createConstantBuffer(): size=%d, module \"%s\"", size,
                   module ? module : "");
        return {};
    }
    DX11ConstantBuffer* cb = new DX11ConstantBuffer(module);
    ConstantBufferPtr handle(cb);
    cb->renderer = renderer;
    cb->manager = this;
    cb->size = static_cast<std::uint32_t>(size);
    cb->flags = flagBits(flags);
    if (!(cb->flags & BF_IMMUTABLE)) cb->buffer = createD3DConstantBuffer(cb, data);
    renderer->statistics.add(CONST_BUFFER_N_CREATIONS_PER_FRAME, 1);
    renderer->statistics.add(CONST_BUFFERS_MEMORY, cb->size);
    hold(cb);
    logMessage(kLogChannel, kLogTrace, "constant buffer (size:%d) 0x%016llX, module:%s", size, asPointer(cb->buffer),
               cb->getModuleName());
    return handle;
}

// The fifth argument is not read.
StructuredBufferPtr DX11BufferManager::createStructuredBuffer(int stride, int count, int flags, const void* data, int,
                                                              const char* module) {
    const std::uint64_t byteSize = static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(count);
    // Statistics count every element at a multiple of 16 bytes.
    const std::uint64_t statisticsSize =
        (static_cast<std::uint64_t>(stride) + 15) / 16 * static_cast<std::uint64_t>(count) * 16;
    if (stride <= 0 || count <= 0 || statisticsSize > UINT32_MAX) {
        logMessage(kLogChannel, kLogFailure,
                   "invalid args for createStructuredBuffer(): stride=%d, count=%d, module \"%s\"", stride, count,
                   module ? module : "");
        return {};
    }
    DX11StructuredBuffer* sb = new DX11StructuredBuffer(module);
    StructuredBufferPtr handle(sb);
    sb->renderer = renderer;
    sb->manager = this;
    sb->counterResetPending = 1;
    sb->stride = static_cast<std::uint32_t>(stride);
    sb->count = static_cast<std::uint32_t>(count);
    sb->byteSize = static_cast<std::uint32_t>(byteSize);
    sb->flags = flagBits(flags);
    if (sb->flags & BF_IMMUTABLE) sb->flags |= BF_SRV;
    sb->buffer = createD3DBuffer(sb->byteSize, sb->stride, sb->flags, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, data);
    sb->srv = createBufferSRV(sb->buffer, FMT_UNKNOWN, sb->flags, sb->count);
    if (!(sb->flags & BF_IMMUTABLE)) sb->uav = createBufferUAV(sb->buffer, FMT_UNKNOWN, sb->flags, sb->count);
    logMessage(kLogChannel, kLogTrace, "structured buffer (stride:%d count:%d) 0x%016llX, module:%s", stride, count,
               asPointer(sb->buffer), sb->getModuleName());
    sb->statisticsSize = static_cast<std::uint32_t>(statisticsSize);
    renderer->statistics.add(STRUCT_BUFFER_N_CREATIONS_PER_FRAME, 1);
    renderer->statistics.add(STRUCT_BUFFERS_MEMORY, sb->statisticsSize);
    hold(sb);
    return handle;
}

StructuredBufferPtr DX11BufferManager::openStructuredBuffer(const ko::basic_string<char>& name, int flags,
                                                            const char* module) {
    // Lower-casing makes names that differ only in case share one entry: "Noise.BIN" becomes
    // "/textures/noise.bin". Flags and module are not part of the key, so a hit returns the
    // existing buffer with the flags it was first created with.
    const ko::basic_string<char> key = ko::toLower("/textures/" + name);
    if (const auto cached = structuredFileCache.find(key); cached != structuredFileCache.end()) {
        return StructuredBufferPtr(cached->second);
    }
    // The file is read at the key; a name that climbs out of the folder, or one the C string of
    // the path would cut short, reads nothing.
    const ko::basic_string<char> normalized = ko::normalizePath(key);
    if (key.find('\0') != ko::basic_string<char>::npos || !ko::hasPrefix(normalized, "/textures/") ||
        ko::pathEscapes(normalized)) {
        logMessage(kLogChannel, kLogFailure, "failed to read structured buffer. \"%s\" is outside \"/textures/\"",
                   key.c_str());
        return {};
    }
    const kovfs::BufferPtr file = kovfs::read_file(key.c_str(), false);
    if (!file) {
        logMessage(kLogChannel, kLogFailure, "failed to read structured buffer. \"%s\"", key.c_str());
        return {};
    }
    return createStructuredBufferFromFile(key, static_cast<const std::uint8_t*>(file->data()), file->size(), flags,
                                          module);
}

StructuredBufferPtr DX11BufferManager::createStructuredBufferFromFile(const ko::basic_string<char>& key,
                                                                      const std::uint8_t* bytes, std::size_t size,
                                                                      int flags, const char* module) {
    // Repeated here for callers that come with bytes already read. Without it a second buffer
    // could be recorded under a key already in use, and destroying that one would erase the first
    // one's cache entry.
    if (const auto cached = structuredFileCache.find(key); cached != structuredFileCache.end()) {
        return StructuredBufferPtr(cached->second);
    }
    StructuredBufferFile parsed;
    if (!parseStructuredBufferFile(bytes, size, key.c_str(), parsed)) return {};
    // An immutable buffer cannot be written after its creation: it is made from the elements,
    // which counts as the one upload a later update would have made.
    const bool immutable = (flagBits(flags) & BF_IMMUTABLE) != 0;
    StructuredBufferPtr handle =
        createStructuredBuffer(static_cast<int>(parsed.stride), static_cast<int>(parsed.count), flags,
                               immutable ? parsed.elements : nullptr, 0, module);
    if (!handle) return handle;
    // The downcast holds because createStructuredBuffer makes no other class behind this handle.
    DX11StructuredBuffer* sb = static_cast<DX11StructuredBuffer*>(handle.get());
    // The two maps are kept as a pair: key to buffer for lookups, buffer to key so that
    // destroyStructuredBuffer can find the entry to remove. An insertion into one needs the other.
    structuredFileCache.emplace(key, sb);
    structuredFilePaths.emplace(sb, key);
    if (immutable) {
        // Counted only when the Direct3D buffer exists, as a failed creation uploaded nothing.
        if (sb->buffer) countBufferUpload(renderer);
    } else {
        sb->update(0, parsed.elements, parsed.elementBytes);
    }
    return handle;
}

// Typed buffers start empty; an immutable one is made by its first update.
BufferPtr DX11BufferManager::createBuffer(FMT_ENUM format, int count, int flags, const char* module) {
    const std::uint32_t elementSize = static_cast<std::uint32_t>(getFormatSize(format));
    const std::uint64_t byteSize = static_cast<std::uint64_t>(elementSize) * static_cast<std::uint64_t>(count);
    if (count < 0 || byteSize > UINT32_MAX) {
        logMessage(kLogChannel, kLogFailure, "invalid args for createBuffer(): format=%d, count=%d, module \"%s\"",
                   static_cast<int>(format), count, module ? module : "");
        return {};
    }
    DX11Buffer* b = new DX11Buffer(module);
    BufferPtr handle(b);
    b->renderer = renderer;
    b->manager = this;
    b->elementSize = elementSize;
    b->byteSize = static_cast<std::uint32_t>(byteSize);
    b->count = static_cast<std::uint32_t>(count);
    b->flags = flagBits(flags);
    b->format = format;
    if (!(b->flags & BF_IMMUTABLE)) {
        b->buffer = createD3DBuffer(b->byteSize, elementSize, b->flags, 0, nullptr);
        b->srv = createBufferSRV(b->buffer, format, b->flags, b->count);
        b->uav = createBufferUAV(b->buffer, format, b->flags, b->count);
    }
    renderer->statistics.add(COMMON_BUFFER_N_CREATIONS_PER_FRAME, 1);
    renderer->statistics.add(COMMON_BUFFERS_MEMORY, b->byteSize);
    hold(b);
    logMessage(kLogChannel, kLogTrace, "buffer (stride:%d count:%d) 0x%016llX, module:%s", static_cast<int>(elementSize),
               count, asPointer(b->buffer), b->getModuleName());
    return handle;
}

// ---- destruction: the sizes subtracted are those added at creation ----------------------------------

void DX11BufferManager::destroyVertexBuffer(DX11VertexBuffer* vb) {
    logMessage(kLogChannel, kLogTrace, "destroy vertex buffer 0x%016llX", asPointer(vb->buffer));
    renderer->statistics.add(VERTEX_BUFFER_N_KILLS_PER_FRAME, 1);
    renderer->statistics.subtract(VERTEX_BUFFERS_MEMORY, static_cast<std::int64_t>(vb->stride) * vb->count);
    heldBuffers.erase(vb);
}

void DX11BufferManager::destroyIndexBuffer(DX11IndexBuffer* ib) {
    logMessage(kLogChannel, kLogTrace, "destroy index buffer 0x%016llX", asPointer(ib->buffer));
    renderer->statistics.add(INDEX_BUFFER_N_KILLS_PER_FRAME, 1);
    renderer->statistics.subtract(INDEX_BUFFERS_MEMORY, static_cast<std::int64_t>(ib->indexSize) * ib->count);
    heldBuffers.erase(ib);
}

void DX11BufferManager::destroyConstantBuffer(DX11ConstantBuffer* cb) {
    renderer->statistics.add(CONST_BUFFER_N_KILLS_PER_FRAME, 1);
    renderer->statistics.subtract(CONST_BUFFERS_MEMORY, cb->size);
    logMessage(kLogChannel, kLogTrace, "destroy constant buffer 0x%016llX", asPointer(cb->buffer));
    heldBuffers.erase(cb);
}

void DX11BufferManager::destroyStructuredBuffer(DX11StructuredBuffer* sb) {
    if (const auto path = structuredFilePaths.find(sb); path != structuredFilePaths.end()) {
        structuredFileCache.erase(path->second);
        structuredFilePaths.erase(path);
    }
    logMessage(kLogChannel, kLogTrace, "destroy structured buffer 0x%016llX", asPointer(sb->buffer));
    renderer->statistics.add(STRUCT_BUFFER_N_KILLS_PER_FRAME, 1);
    renderer->statistics.subtract(STRUCT_BUFFERS_MEMORY, sb->statisticsSize);
    heldBuffers.erase(sb);
}

void DX11BufferManager::destroyBuffer(DX11Buffer* b) {
    renderer->statistics.add(COMMON_BUFFER_N_KILLS_PER_FRAME, 1);
    renderer->statistics.subtract(COMMON_BUFFERS_MEMORY, b->byteSize);
    logMessage(kLogChannel, kLogTrace, "destroy buffer 0x%016llX", asPointer(b->buffer));
    heldBuffers.erase(b);
}

// ---- shared constant buffers ----------------------------------------------------------------------

ID3D11Buffer* DX11BufferManager::getDummyConstantBuffer(std::uint32_t size) {
    for (const DummyConstantBuffer& entry : dummyConstantBuffers) {
        if (entry.size == size) return entry.buffer;
    }
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = size;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    ID3D11Buffer* made = nullptr;
    const HRESULT hr = device->CreateBuffer(&desc, nullptr, &made);
    // The entry stays even when the creation failed, so that size is not tried again.
    dummyConstantBuffers.push_back(DummyConstantBuffer{size, SUCCEEDED(hr) ? made : nullptr});
    if (FAILED(hr)) {
        logMessage(kLogChannel, kLogFailure, "failed to create dummy constant buffer. Reason: %s", getHResultName(hr));
        return nullptr;
    }
    logMessage(kLogChannel, kLogTrace, "dummy constant buffer (size:%d) 0x%016llX", static_cast<int>(size),
               asPointer(made));
    return made;
}

// ---- Direct3D buffers and views ---------------------------------------------------------------------

ID3D11Buffer* DX11BufferManager::makeBuffer(const D3D11_BUFFER_DESC& desc, const void* data, bool vendorLayer,
                                            const char* kind) {
    D3D11_SUBRESOURCE_DATA initial{};
    initial.pSysMem = data;
    // Without data the pointer must be null rather than a description with a null address.
    // Direct3D creates such a buffer with undefined contents, and refuses it for immutable usage.
    const D3D11_SUBRESOURCE_DATA* initialData = data ? &initial : nullptr;
    ID3D11Buffer* made = nullptr;
    // The driver layer is used only when there is data, the caller allows it and the layer is
    // present; otherwise the device creates the buffer. Vertex and index buffers do not allow it.
    // Either way the new reference passes to the caller.
    const HRESULT hr = data && vendorLayer && driverApi ? driverApi->createBuffer(&desc, initialData, &made)
                                                        : device->CreateBuffer(&desc, initialData, &made);
    if (FAILED(hr)) {
        logMessage(kLogChannel, kLogFailure, "failed to create %s buffer. Reason: %s", kind, getHResultName(hr));
        return nullptr;
    }
    return made;
}

// Initial data is the host's when given, else the CPU copy (none for an immutable buffer, which
// Direct3D then refuses).
ID3D11Buffer* DX11BufferManager::createD3DVertexBuffer(DX11VertexBuffer* vb, const void* data, bool rawView) {
    D3D11_BUFFER_DESC desc{};
    // The 32-bit product cannot wrap, because createVertexBuffer has already refused anything
    // above UINT32_MAX.
    desc.ByteWidth = vb->count * vb->stride;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    if (rawView) {
        // A raw view needs both the shader-resource binding and the raw-views flag at creation;
        // createRawBufferSRV would fail on a buffer made without them.
        desc.BindFlags |= D3D11_BIND_SHADER_RESOURCE;
        desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    }
    desc.Usage = vb->usage == BU_IMMUTABLE ? D3D11_USAGE_IMMUTABLE : D3D11_USAGE_DEFAULT;
    // The usage stays DEFAULT, since here the GPU writes the buffer.
    if (vb->usage == BU_STREAM_OUTPUT) desc.BindFlags |= D3D11_BIND_STREAM_OUTPUT;
    return makeBuffer(desc, data ? data : vb->shadow.data(), false, "vertex");
}

ID3D11Buffer* DX11BufferManager::createD3DIndexBuffer(DX11IndexBuffer* ib, const void* data, bool view) {
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = ib->count * ib->indexSize;
    desc.BindFlags = D3D11_BIND_INDEX_BUFFER;
    // The index view is typed rather than raw, so the binding alone is enough and no misc flag is
    // set.
    if (view) desc.BindFlags |= D3D11_BIND_SHADER_RESOURCE;
    desc.Usage = ib->usage == BU_IMMUTABLE ? D3D11_USAGE_IMMUTABLE : D3D11_USAGE_DEFAULT;
    return makeBuffer(desc, data ? data : ib->shadow.data(), false, "index");
}

ID3D11Buffer* DX11BufferManager::createD3DConstantBuffer(DX11ConstantBuffer* cb, const void* data) {
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = cb->size;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    // Immutable is tested first and so wins over BF_CPU_WRITE. A CPU-writable buffer becomes
    // DYNAMIC, which must then be written whole, and the rest are DEFAULT and take
    // UpdateSubresource.
    if (cb->flags & BF_IMMUTABLE) {
        desc.Usage = D3D11_USAGE_IMMUTABLE;
    } else if (cb->flags & BF_CPU_WRITE) {
        desc.Usage = D3D11_USAGE_DYNAMIC;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    } else {
        desc.Usage = D3D11_USAGE_DEFAULT;
    }
    return makeBuffer(desc, data, true, "const");
}

// The host's flags become the description by this rule order; the two refusals log and give null.
ID3D11Buffer* DX11BufferManager::createD3DBuffer(std::uint32_t byteWidth, std::uint32_t structureStride,
                                                 std::uint32_t flags, std::uint32_t miscFlags, const void* data) {
    flags &= 0xFFu;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = byteWidth;
    desc.StructureByteStride = structureStride;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.MiscFlags = miscFlags;
    // Added to the caller's misc flags, so a structured buffer keeps its structured bit at this
    // point.
    if (flags & BF_DRAW_INDIRECT) desc.MiscFlags |= D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS;
    if (flags & BF_SRV) desc.BindFlags |= D3D11_BIND_SHADER_RESOURCE;
    if (flags & (BF_UAV | BF_APPEND)) desc.BindFlags |= D3D11_BIND_UNORDERED_ACCESS;
    // CPU access means STAGING usage, and Direct3D does not let a staging buffer be bound to the
    // pipeline. Requests that also want shader views are therefore refused, and the bind and misc
    // flags gathered above are cleared.
    if (flags & (BF_CPU_READ | BF_CPU_WRITE)) {
        if (flags & (BF_SRV | BF_UAV)) {
            logMessage(kLogChannel, kLogFailure, "Cpu read buffer can not be Compute read/write buffer");
            return nullptr;
        }
        desc.CPUAccessFlags = 0;
        if (flags & BF_CPU_READ) desc.CPUAccessFlags |= D3D11_CPU_ACCESS_READ;
        if (flags & BF_CPU_WRITE) desc.CPUAccessFlags |= D3D11_CPU_ACCESS_WRITE;
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.MiscFlags = 0;
    }
    // Placed after the CPU rule so that it has the last word on usage and access. BF_SRV with
    // BF_DYNAMIC gives a shader resource of DYNAMIC usage with CPU write access, which
    // writeBufferBytes then fills by a discard map.
    if (flags & BF_DYNAMIC) {
        desc.Usage = D3D11_USAGE_DYNAMIC;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    }
    if (flags & BF_IMMUTABLE) {
        // Refused before Direct3D is asked, so the log names the conflicting flags instead of a
        // bare result code.
        if (flags & (BF_UAV | BF_CPU_READ | BF_CPU_WRITE)) {
            logMessage(kLogChannel, kLogFailure,
                       "Static buffer cannot be written by CPU/compute shader and cannot be read by CPU");
            return nullptr;
        }
        desc.Usage = D3D11_USAGE_IMMUTABLE;
    }
    return makeBuffer(desc, data, true, "structed");
}

ID3D11ShaderResourceView* DX11BufferManager::makeShaderResourceView(ID3D11Buffer* buffer,
                                                                    const D3D11_SHADER_RESOURCE_VIEW_DESC& desc) {
    // The view's reference goes to the caller, who stores it in the wrapper that will release it.
    // Null is returned on failure.
    ID3D11ShaderResourceView* view = nullptr;
    const HRESULT hr = device->CreateShaderResourceView(buffer, &desc, &view);
    if (FAILED(hr)) {
        logMessage(kLogChannel, kLogFailure, "CreateShaderResourceView FAILED. Reason: %s", getHResultName(hr));
        return nullptr;
    }
    return view;
}

ID3D11ShaderResourceView* DX11BufferManager::createBufferSRV(ID3D11Buffer* buffer, FMT_ENUM format,
                                                             std::uint32_t flags, std::uint32_t count) {
    // A missing flag gives null silently, so null alone does not tell a view that was not
    // requested from one that failed; only the failure is logged.
    if (!(flags & BF_SRV)) return nullptr;
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = dxgiFormatFromFmt(format, FORMAT_VIEW_PLAIN);
    desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    desc.Buffer.FirstElement = 0;
    // Counted in elements, not bytes. Structured buffers pass FMT_UNKNOWN as format, and Direct3D
    // then takes the element size from the buffer's structure stride.
    desc.Buffer.NumElements = count;
    return makeShaderResourceView(buffer, desc);
}

ID3D11ShaderResourceView* DX11BufferManager::createRawBufferSRV(ID3D11Buffer* buffer, std::uint32_t stride,
                                                                std::uint32_t count) {
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = DXGI_FORMAT_R32_TYPELESS;
    desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
    desc.BufferEx.FirstElement = 0;
    // Raw views count 4-byte words: stride 24 and 100 vertices give 600. The division leaves no
    // remainder, as every element size in the table is a multiple of 4.
    desc.BufferEx.NumElements = stride * count / 4;
    desc.BufferEx.Flags = D3D11_BUFFEREX_SRV_FLAG_RAW;
    return makeShaderResourceView(buffer, desc);
}

ID3D11UnorderedAccessView* DX11BufferManager::createBufferUAV(ID3D11Buffer* buffer, FMT_ENUM format,
                                                              std::uint32_t flags, std::uint32_t count) {
    // Either flag is enough, matching the bind flag rule in createD3DBuffer; the two conditions
    // must stay the same or the view would be asked of a buffer not bound for it.
    if (!(flags & (BF_UAV | BF_APPEND))) return nullptr;
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
    desc.Format = dxgiFormatFromFmt(format, FORMAT_VIEW_PLAIN);
    desc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    desc.Buffer.FirstElement = 0;
    desc.Buffer.NumElements = count;
    desc.Buffer.Flags = 0;
    // This flag gives the view the hidden counter that append and consume buffers in shaders work
    // with.
    if (flags & BF_APPEND) desc.Buffer.Flags = D3D11_BUFFER_UAV_FLAG_APPEND;
    ID3D11UnorderedAccessView* view = nullptr;
    const HRESULT hr = device->CreateUnorderedAccessView(buffer, &desc, &view);
    if (FAILED(hr)) {
        logMessage(kLogChannel, kLogFailure, "CreateUnorderedAccessView FAILED. Reason: %s", getHResultName(hr));
        return nullptr;
    }
    return view;
}

}  // namespace RenderAPI
