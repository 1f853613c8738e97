// Fixed-size block allocator. Thread-safe.
#pragma once

#include <cstddef>
#include <mutex>

#include "ko/string.h"

namespace ko {

class BlockPool {
public:
    // Blocks of `blockSize` bytes, carved from chunks of `blocksPerChunk` blocks, each block aligned
    // to `alignment` (a power of two; others become 16). `name` labels messages.
    BlockPool(std::size_t blockSize, std::size_t blocksPerChunk, const char* name, std::size_t alignment);
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A block (contents unspecified), null when memory runs out.
    void* alloc();
    // Returns a block; null is ignored; a pointer that is not a live block of this pool is refused
    // with a level-8 message.
    void free(void* block);

    std::size_t blockSize() const { return blockSize_; }
    std::size_t liveBlocks() const;

private:
    struct Chunk;
    bool owns(const void* p, Chunk** chunk, std::size_t* index) const;

    std::size_t blockSize_;
    std::size_t stride_;
    std::size_t blocksPerChunk_;
    std::size_t alignment_;
    ko::basic_string<char> name_;
    mutable std::mutex mutex_;
    ko::vector<Chunk*> chunks_;
    void* freeList_ = nullptr;
    std::size_t live_ = 0;
};

}  // namespace ko
