#include "ko/block_pool.h"

#include <cstdint>
#include <cstdlib>
#if defined(_WIN32)
#include <malloc.h>
#endif
#include <new>

#include "ko/log.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KO_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KO_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KO_POISON(p, n) ((void)(p), (void)(n))
#define KO_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Aligned blocks for the chunks: the C runtime's own form on Windows, which has no aligned_alloc
// (memory from _aligned_malloc must go back through _aligned_free).
void* alignedAlloc(std::size_t alignment, std::size_t size) {
#if defined(_WIN32)
    return _aligned_malloc(size, alignment);
#else
    return std::aligned_alloc(alignment, size);
#endif
}

void alignedFree(void* p) {
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

}  // namespace

namespace ko {

struct BlockPool::Chunk {
    unsigned char* memory = nullptr;
    ko::vector<bool> live;
};

namespace {
constexpr const char* kChannel = "KOCORE";

bool isPowerOfTwo(std::size_t v) { return v && (v & (v - 1)) == 0; }
}  // namespace

BlockPool::BlockPool(std::size_t blockSize, std::size_t blocksPerChunk, const char* name, std::size_t alignment)
    : blockSize_(blockSize ? blockSize : 1),
      blocksPerChunk_(blocksPerChunk ? blocksPerChunk : 64),
      alignment_(isPowerOfTwo(alignment) && alignment >= sizeof(void*) ? alignment : 16),
      name_(name ? name : "") {
    std::size_t size = std::max(blockSize_, sizeof(void*));
    stride_ = (size + alignment_ - 1) / alignment_ * alignment_;
}

BlockPool::~BlockPool() {
    if (live_) ko_logf(kChannel, 16, "BlockPool '%s' destroyed with %zu blocks in use", name_.c_str(), live_);
    for (Chunk* c : chunks_) {
        KO_UNPOISON(c->memory, stride_ * blocksPerChunk_);
        alignedFree(c->memory);
        delete c;
    }
}

bool BlockPool::owns(const void* p, Chunk** chunk, std::size_t* index) const {
    auto addr = reinterpret_cast<std::uintptr_t>(p);
    for (Chunk* c : chunks_) {
        auto start = reinterpret_cast<std::uintptr_t>(c->memory);
        if (addr < start || addr >= start + stride_ * blocksPerChunk_) continue;
        if ((addr - start) % stride_ != 0) return false;
        *chunk = c;
        *index = (addr - start) / stride_;
        return true;
    }
    return false;
}

void* BlockPool::alloc() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!freeList_) {
        auto* c = new (std::nothrow) Chunk;
        if (!c) return nullptr;
        c->memory = static_cast<unsigned char*>(alignedAlloc(alignment_, stride_ * blocksPerChunk_));
        if (!c->memory) {
            delete c;
            ko_logf(kChannel, 8, "BlockPool '%s': out of memory", name_.c_str());
            return nullptr;
        }
        c->live.assign(blocksPerChunk_, false);
        chunks_.push_back(c);
        // Thread the new blocks onto the free list, first block first.
        for (std::size_t i = blocksPerChunk_; i-- > 0;) {
            void* block = c->memory + i * stride_;
            *static_cast<void**>(block) = freeList_;
            freeList_ = block;
            KO_POISON(block, stride_);
        }
    }
    void* block = freeList_;
    KO_UNPOISON(block, sizeof(void*));
    freeList_ = *static_cast<void**>(block);
    KO_UNPOISON(block, blockSize_);
    Chunk* c = nullptr;
    std::size_t index = 0;
    owns(block, &c, &index);
    c->live[index] = true;
    ++live_;
    return block;
}

void BlockPool::free(void* block) {
    if (!block) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Chunk* c = nullptr;
    std::size_t index = 0;
    if (!owns(block, &c, &index) || !c->live[index]) {
        ko_logf(kChannel, 8, "BlockPool '%s': refused to free %p (not a live block of this pool)", name_.c_str(), block);
        return;
    }
    c->live[index] = false;
    --live_;
    KO_UNPOISON(block, sizeof(void*));
    *static_cast<void**>(block) = freeList_;
    freeList_ = block;
    KO_POISON(block, stride_);
}

std::size_t BlockPool::liveBlocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_;
}

}  // namespace ko
