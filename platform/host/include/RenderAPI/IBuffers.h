// The buffer interfaces of the host: vertex, index, constant, structured and typed buffers.
#pragma once

#include <cstdint>

#include "RenderAPI/Base.h"
#include "RenderAPI/Formats.h"
#include "RenderAPI/RenderTypes.h"
#include "ko/ptr.h"

namespace RenderAPI {

// Every buffer is a Base (module name, count from 0). Slot 0 of each interface is the virtual
// destructor, slot 1 destroy(): the last release of a handle runs destroy(), which tells the
// owning manager and then deletes the object, so a Deleter never calls delete itself.

class IVertexBuffer : public Base {
public:
    struct Deleter {
        void operator()(IVertexBuffer* buffer) const noexcept { buffer->destroy(); }
    };

    explicit IVertexBuffer(const char* module) : Base(module) {}
    ~IVertexBuffer() override = default;

    /* 1 */ virtual void destroy() = 0;
    /* 2 */ virtual bool setLockRange(std::uint32_t first, std::uint32_t count) = 0;
    // Element `element` of the first vertex of the lock range; the host steps *outStride bytes.
    /* 3 */ virtual void* lock(int element, std::uint32_t* outStride) = 0;
    /* 4 */ virtual void unlock() = 0;
    /* 5 */ virtual std::uint32_t getCount() = 0;
    /* 6 */ virtual std::uint32_t getSize() = 0;
};

class IIndexBuffer : public Base {
public:
    struct Deleter {
        void operator()(IIndexBuffer* buffer) const noexcept { buffer->destroy(); }
    };

    explicit IIndexBuffer(const char* module) : Base(module) {}
    ~IIndexBuffer() override = default;

    /* 1 */ virtual void destroy() = 0;
    /* 2 */ virtual render::PRIMTYPE_ENUM getPrimitiveType() = 0;
    /* 3 */ virtual void* lock(std::uint32_t* outIndexSize) = 0;
    /* 4 */ virtual void unlock() = 0;
    /* 5 */ virtual std::uint32_t getIndexSize() = 0;
    /* 6 */ virtual std::uint32_t getCount() = 0;
    /* 7 */ virtual std::uint32_t getSize() = 0;
    /* 8 */ virtual std::uint32_t getUsage() = 0;  // render::BUFFERUSAGE_ENUM as stored
};

class IConstantBuffer : public Base {
public:
    struct Deleter {
        void operator()(IConstantBuffer* buffer) const noexcept { buffer->destroy(); }
    };

    explicit IConstantBuffer(const char* module) : Base(module) {}
    ~IConstantBuffer() override = default;

    /* 1 */ virtual void destroy() = 0;
    /* 2 */ virtual bool update(const void* data, std::uint32_t size) = 0;
    /* 3 */ virtual void* map() = 0;
    /* 4 */ virtual void unmap() = 0;
    /* 5 */ virtual std::uint32_t getSize() = 0;
};

class IBuffer;

class IStructuredBuffer : public Base {
public:
    struct Deleter {
        void operator()(IStructuredBuffer* buffer) const noexcept { buffer->destroy(); }
    };

    explicit IStructuredBuffer(const char* module) : Base(module) {}
    ~IStructuredBuffer() override = default;

    /* 1 */ virtual void destroy() = 0;
    /* 2 */ virtual bool update(std::uint32_t offset, const void* data, std::uint32_t size) = 0;
    // Bit 0 of mode maps with discard whatever the buffer's flags say.
    /* 3 */ virtual void* map(std::uint32_t mode) = 0;
    /* 4 */ virtual void unmap() = 0;
    /* 5 */ virtual std::uint32_t getStride() = 0;
    /* 6 */ virtual std::uint32_t getCount() = 0;
    /* 7 */ virtual std::uint32_t getFlags() = 0;  // enBufferFlags
    /* 8 */ virtual void resetCounter() = 0;
    /* 9 */ virtual void reserved9() = 0;
    /* 10 */ virtual void reserved10() = 0;
    /* 11 */ virtual bool isCounterResetPending() = 0;
    // Copies the hidden append counter into the destination buffer at byteOffset.
    /* 12 */ virtual bool copyStructureCount(IBuffer* destination, std::uint32_t byteOffset) = 0;
    /* 13 */ virtual bool copyStructureCount(IStructuredBuffer* destination, std::uint32_t byteOffset) = 0;
    /* 14 */ virtual std::uint32_t getSize() = 0;
};

class IBuffer : public Base {
public:
    struct Deleter {
        void operator()(IBuffer* buffer) const noexcept { buffer->destroy(); }
    };

    explicit IBuffer(const char* module) : Base(module) {}
    ~IBuffer() override = default;

    /* 1 */ virtual void destroy() = 0;
    /* 2 */ virtual bool update(const void* data, int size) = 0;
    /* 3 */ virtual void* map(std::uint32_t mode) = 0;
    /* 4 */ virtual void unmap() = 0;
    /* 5 */ virtual std::uint32_t getSize() = 0;
    /* 6 */ virtual std::uint32_t getElementSize() = 0;
    /* 7 */ virtual std::uint32_t getCount() = 0;
    /* 8 */ virtual std::uint32_t getFlags() = 0;  // enBufferFlags
    /* 9 */ virtual render::FMT_ENUM getFormat() = 0;
    /* 10 */ virtual void reserved10() = 0;
    /* 11 */ virtual void reserved11() = 0;
};

using VertexBufferPtr = ko::Ptr<IVertexBuffer, IVertexBuffer::Deleter>;
using IndexBufferPtr = ko::Ptr<IIndexBuffer, IIndexBuffer::Deleter>;
using ConstantBufferPtr = ko::Ptr<IConstantBuffer, IConstantBuffer::Deleter>;
using StructuredBufferPtr = ko::Ptr<IStructuredBuffer, IStructuredBuffer::Deleter>;
using BufferPtr = ko::Ptr<IBuffer, IBuffer::Deleter>;

}  // namespace RenderAPI
