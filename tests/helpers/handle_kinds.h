// Objects of every deleter kind a handle can hold, each counting what its last release ran.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "RenderAPI/IBuffers.h"
#include "RenderAPI/IStates.h"
#include "RenderAPI/ITexture.h"
#include "ko/vfs.h"

namespace helpers_test {

struct Events {
    std::atomic<int> finalReleases{0};  // destroy(), release() or the deleting destructor ran
    std::atomic<int> deletions{0};      // the object's destructor ran
};

// Base of the test objects: counts its destruction.
struct Counted {
    explicit Counted(Events& e) : events(e) {}
    ~Counted() { events.deletions.fetch_add(1); }
    Events& events;
};

// Buffers: destroy() leaves the (absent) manager and deletes the object.
struct VertexBuffer final : RenderAPI::IVertexBuffer, Counted {
    static constexpr const char* kKindName = "VertexBuffer";
    explicit VertexBuffer(Events& e) : IVertexBuffer("test"), Counted(e) {}
    void destroy() override { events.finalReleases.fetch_add(1); delete this; }
    bool setLockRange(std::uint32_t, std::uint32_t) override { return false; }
    void* lock(int, std::uint32_t*) override { return nullptr; }
    void unlock() override {}
    std::uint32_t getCount() override { return 0; }
    std::uint32_t getSize() override { return 0; }
};

struct IndexBuffer final : RenderAPI::IIndexBuffer, Counted {
    static constexpr const char* kKindName = "IndexBuffer";
    explicit IndexBuffer(Events& e) : IIndexBuffer("test"), Counted(e) {}
    void destroy() override { events.finalReleases.fetch_add(1); delete this; }
    render::PRIMTYPE_ENUM getPrimitiveType() override { return render::PRIMTYPE_ENUM{}; }
    void* lock(std::uint32_t*) override { return nullptr; }
    void unlock() override {}
    std::uint32_t getIndexSize() override { return 0; }
    std::uint32_t getCount() override { return 0; }
    std::uint32_t getSize() override { return 0; }
    std::uint32_t getUsage() override { return 0; }
};

struct ConstantBuffer final : RenderAPI::IConstantBuffer, Counted {
    static constexpr const char* kKindName = "ConstantBuffer";
    explicit ConstantBuffer(Events& e) : IConstantBuffer("test"), Counted(e) {}
    void destroy() override { events.finalReleases.fetch_add(1); delete this; }
    bool update(const void*, std::uint32_t) override { return false; }
    void* map() override { return nullptr; }
    void unmap() override {}
    std::uint32_t getSize() override { return 0; }
};

struct StructuredBuffer final : RenderAPI::IStructuredBuffer, Counted {
    static constexpr const char* kKindName = "StructuredBuffer";
    explicit StructuredBuffer(Events& e) : IStructuredBuffer("test"), Counted(e) {}
    void destroy() override { events.finalReleases.fetch_add(1); delete this; }
    bool update(std::uint32_t, const void*, std::uint32_t) override { return false; }
    void* map(std::uint32_t) override { return nullptr; }
    void unmap() override {}
    std::uint32_t getStride() override { return 0; }
    std::uint32_t getCount() override { return 0; }
    std::uint32_t getFlags() override { return 0; }
    void resetCounter() override {}
    void reserved9() override {}
    void reserved10() override {}
    bool isCounterResetPending() override { return false; }
    bool copyStructureCount(RenderAPI::IBuffer*, std::uint32_t) override { return false; }
    bool copyStructureCount(RenderAPI::IStructuredBuffer*, std::uint32_t) override { return false; }
    std::uint32_t getSize() override { return 0; }
};

struct TypedBuffer final : RenderAPI::IBuffer, Counted {
    static constexpr const char* kKindName = "TypedBuffer";
    explicit TypedBuffer(Events& e) : IBuffer("test"), Counted(e) {}
    void destroy() override { events.finalReleases.fetch_add(1); delete this; }
    bool update(const void*, int) override { return false; }
    void* map(std::uint32_t) override { return nullptr; }
    void unmap() override {}
    std::uint32_t getSize() override { return 0; }
    std::uint32_t getElementSize() override { return 0; }
    std::uint32_t getCount() override { return 0; }
    std::uint32_t getFlags() override { return 0; }
    render::FMT_ENUM getFormat() override { return render::FMT_UNKNOWN; }
    void reserved10() override {}
    void reserved11() override {}
};

// A file buffer of the core library: destroy() ends it.
struct FileBuffer final : kovfs::IBuffer, Counted {
    static constexpr const char* kKindName = "FileBuffer";
    explicit FileBuffer(Events& e) : Counted(e) {}
    void destroy() override { events.finalReleases.fetch_add(1); delete this; }
};

// A texture whose release() hands it back to a cache, as the texture manager keeps released
// textures; the cache deletes what it holds when it goes.
struct TextureCache {
    ~TextureCache();
    std::vector<RenderAPI::ITexture*> released;
};

struct Texture final : RenderAPI::ITexture, Counted {
    static constexpr const char* kKindName = "Texture";
    Texture(Events& e, TextureCache& c) : ITexture("test"), Counted(e), cache(c) {}
    const RenderAPI::TextureDesc& getDesc() override { return desc; }
    ID3D11Resource* getNativeResource() override { return nullptr; }
    ID3D11ShaderResourceView* getNativeView() override { return nullptr; }
    std::uint32_t getResourceId() override { return 0; }
    RenderAPI::TextureSize getSize() override { return {}; }
    bool lock(void**, const osg::Vec4i*, std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t*) override {
        return false;
    }
    bool unlock() override { return false; }
    bool copyTo(ITexture*, const osg::Vec4i&, const osg::Vec4i&) override { return false; }
    RenderAPI::TexturePtr clone(const char*) override { return {}; }
    int getSliceIndex(const char*) override { return -1; }
    bool loadSlice(const char*, int) override { return false; }
    void loadSliceAsync(const char*, int, void (*callback)(bool, void*), void* userData) override {
        if (callback) callback(false, userData);
    }
    std::uint32_t getState() override { return 3; }
    void reload() override {}
    void release() override {
        events.finalReleases.fetch_add(1);
        cache.released.push_back(this);
    }
    TextureCache& cache;
};

inline TextureCache::~TextureCache() {
    for (RenderAPI::ITexture* t : released) delete t;
}

// State objects: the last release deletes them.
struct BlendState final : RenderAPI::IBlendState, Counted {
    static constexpr const char* kKindName = "BlendState";
    explicit BlendState(Events& e) : Counted(e) {}
    ~BlendState() override { events.finalReleases.fetch_add(1); }
    const RenderAPI::BlendStateDesc& getDesc() override { return desc; }
    RenderAPI::BlendStateDesc desc;
};

struct DepthStencilState final : RenderAPI::IDepthStencilState, Counted {
    static constexpr const char* kKindName = "DepthStencilState";
    explicit DepthStencilState(Events& e) : Counted(e) {}
    ~DepthStencilState() override { events.finalReleases.fetch_add(1); }
    const RenderAPI::DepthStencilStateDesc& getDesc() override { return desc; }
    RenderAPI::DepthStencilStateDesc desc;
};

struct SamplerState final : RenderAPI::ISamplerState, Counted {
    static constexpr const char* kKindName = "SamplerState";
    explicit SamplerState(Events& e) : Counted(e) {}
    ~SamplerState() override { events.finalReleases.fetch_add(1); }
    const RenderAPI::SamplerStateDesc& getDesc() override { return desc; }
    RenderAPI::SamplerStateDesc desc;
};

struct RasterizerState final : RenderAPI::IRasterizerState, Counted {
    static constexpr const char* kKindName = "RasterizerState";
    explicit RasterizerState(Events& e) : Counted(e) {}
    ~RasterizerState() override { events.finalReleases.fetch_add(1); }
    const RenderAPI::RasterizerStateDesc& getDesc() override { return desc; }
    RenderAPI::RasterizerStateDesc desc;
};

// One deleter kind: the handle type the renderer hands out, how to make an object, and whether
// the last release deletes the object (a texture goes back to its cache instead).
template <class Handle, class Object, bool Deletes = true>
struct Kind {
    using HandleType = Handle;
    static constexpr bool kDeletes = Deletes;
    static constexpr const char* kName = Object::kKindName;
    static Object* make(Events& e, TextureCache&) { return new Object(e); }
};

template <>
struct Kind<RenderAPI::TexturePtr, Texture, false> {
    using HandleType = RenderAPI::TexturePtr;
    static constexpr bool kDeletes = false;
    static constexpr const char* kName = Texture::kKindName;
    static Texture* make(Events& e, TextureCache& c) { return new Texture(e, c); }
};

using VertexBufferKind = Kind<RenderAPI::VertexBufferPtr, VertexBuffer>;
using IndexBufferKind = Kind<RenderAPI::IndexBufferPtr, IndexBuffer>;
using ConstantBufferKind = Kind<RenderAPI::ConstantBufferPtr, ConstantBuffer>;
using StructuredBufferKind = Kind<RenderAPI::StructuredBufferPtr, StructuredBuffer>;
using TypedBufferKind = Kind<RenderAPI::BufferPtr, TypedBuffer>;
using FileBufferKind = Kind<ko::Ptr<kovfs::IBuffer, kovfs::IBuffer::Deleter>, FileBuffer>;
using TextureKind = Kind<RenderAPI::TexturePtr, Texture, false>;
using BlendStateKind = Kind<RenderAPI::BlendStatePtr, BlendState>;
using DepthStencilStateKind = Kind<RenderAPI::DepthStencilStatePtr, DepthStencilState>;
using SamplerStateKind = Kind<RenderAPI::SamplerStatePtr, SamplerState>;
using RasterizerStateKind = Kind<RenderAPI::RasterizerStatePtr, RasterizerState>;

// Names the typed tests after their kind.
struct KindNames {
    template <class K>
    static std::string GetName(int) {
        return K::kName;
    }
};

}  // namespace helpers_test
