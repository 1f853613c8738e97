// Large memory blocks: on Linux, blocks of 2 MB and more are whole mappings on 2 MB boundaries,
// advised for large pages, so filling one takes a handful of page faults instead of thousands.
// Released mappings, up to `kKeptBytes` in all, are kept and handed to the next block of the same
// mapped size, with their pages already there. Smaller blocks (and every block elsewhere) are
// heap blocks. Every block is aligned to 16 bytes at least. Thread-safe.
//
// Under AddressSanitizer the bytes a mapping holds past the block's end, and the whole of a kept
// mapping, are poisoned: a write past the end or into a released block is reported.
#pragma once
#include <cstddef>

namespace largeblocks {

inline constexpr std::size_t kLargePage = std::size_t(2) << 20;
inline constexpr std::size_t kMappedFrom = kLargePage;           // blocks from this size on are mappings
inline constexpr std::size_t kKeptBytes = std::size_t(128) << 20;  // released mappings kept, in all

// A block of `size` bytes, or nullptr when the memory cannot be had. `zeroed` (when given) is set
// to true when the bytes are known to read zero (a fresh mapping), false otherwise.
void* allocate(std::size_t size, bool* zeroed = nullptr) noexcept;

// Gives back a block from allocate(); `size` is the size it was allocated with.
void release(void* block, std::size_t size) noexcept;

// Copies `size` bytes; from 1 MB on the stores go around the caches (for a destination that is
// not read again soon: the copy then does not read the lines it fills).
void copyStreaming(void* to, const void* from, std::size_t size) noexcept;

// Bytes of released mappings kept for reuse now.
std::size_t keptBytes() noexcept;

}  // namespace largeblocks
