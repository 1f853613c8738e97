// Large blocks: mappings on large pages with a bounded pool of released ones, heap blocks
// otherwise, and the streaming copy that fills them.
#include "largeblocks.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define LARGEBLOCKS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LARGEBLOCKS_ASAN 1
#endif
#endif
#if defined(LARGEBLOCKS_ASAN)
#include <sanitizer/asan_interface.h>
#define LARGEBLOCKS_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define LARGEBLOCKS_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define LARGEBLOCKS_POISON(p, n) ((void)(p), (void)(n))
#define LARGEBLOCKS_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace largeblocks {
namespace {

constexpr std::align_val_t kHeapAlignment{16};

void* heapBlock(std::size_t size) noexcept { return ::operator new(size ? size : 1, kHeapAlignment, std::nothrow); }
void freeHeapBlock(void* p) noexcept { ::operator delete(p, kHeapAlignment); }

#if defined(__linux__)

// Bytes of the mapping that holds a block of `size` bytes (size >= kMappedFrom).
std::size_t mappedBytes(std::size_t size) { return (size + kLargePage - 1) & ~(kLargePage - 1); }

// Released mappings, oldest first, kept so that a block asked for after one of the same mapped
// size was released finds its pages already there (no faults, no zeroing by the system).
struct KeptMappings {
  std::mutex lock;
  std::vector<std::pair<void*, std::size_t>> mappings;
  std::size_t bytes = 0;
};
KeptMappings& kept() {
  static KeptMappings* k = new KeptMappings;  // never destroyed: a block may be released during exit
  return *k;
}

// A fresh mapping of `bytes` (a multiple of the large page) on a large-page boundary, advised
// for large pages (the advice is a hint: without it the pages are ordinary ones); nullptr when
// the system refuses.
void* mapFresh(std::size_t bytes) {
  const std::size_t span = bytes + kLargePage;
  void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (start + kLargePage - 1) & ~std::uintptr_t(kLargePage - 1);
  if (aligned > start) munmap(p, aligned - start);
  if (const std::uintptr_t end = start + span, used = aligned + bytes; end > used)
    munmap(reinterpret_cast<void*>(used), end - used);
#if defined(MADV_HUGEPAGE)
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

// A kept mapping of exactly `bytes`, the one released last, or nullptr.
void* takeKept(std::size_t bytes) {
  KeptMappings& k = kept();
  std::lock_guard<std::mutex> hold(k.lock);
  for (auto it = k.mappings.rbegin(); it != k.mappings.rend(); ++it)
    if (it->second == bytes) {
      void* p = it->first;
      k.mappings.erase(std::next(it).base());
      k.bytes -= bytes;
      return p;
    }
  return nullptr;
}

void unmap(void* p, std::size_t bytes) {
  // The system may hand these addresses out again: nothing of them may stay poisoned.
  LARGEBLOCKS_UNPOISON(p, bytes);
  munmap(p, bytes);
}

// Keeps a released mapping, dropping the oldest ones beyond the bound.
void keep(void* p, std::size_t bytes) {
  std::vector<std::pair<void*, std::size_t>> dropped;
  {
    KeptMappings& k = kept();
    std::lock_guard<std::mutex> hold(k.lock);
    if (bytes > kKeptBytes) {
      dropped.emplace_back(p, bytes);
    } else {
      // Poisoned while kept (under the lock, before another thread can take it).
      LARGEBLOCKS_POISON(p, bytes);
      try {
        k.mappings.emplace_back(p, bytes);
        k.bytes += bytes;
      } catch (const std::bad_alloc&) {
        dropped.emplace_back(p, bytes);
      }
      std::size_t drop = 0;
      while (k.bytes > kKeptBytes) {
        k.bytes -= k.mappings[drop].second;
        dropped.push_back(k.mappings[drop++]);
      }
      k.mappings.erase(k.mappings.begin(), k.mappings.begin() + std::ptrdiff_t(drop));
    }
  }
  for (const auto& [q, n] : dropped) unmap(q, n);
}

#endif

}  // namespace

void* allocate(std::size_t size, bool* zeroed) noexcept {
  if (zeroed != nullptr) *zeroed = false;
#if defined(__linux__)
  if (size >= kMappedFrom) {
    if (size > SIZE_MAX - kLargePage * 2) return nullptr;
    const std::size_t bytes = mappedBytes(size);
    void* p = takeKept(bytes);
    if (p != nullptr) {
      LARGEBLOCKS_UNPOISON(p, size);
    } else {
      p = mapFresh(bytes);
      if (p == nullptr) return nullptr;
      if (zeroed != nullptr) *zeroed = true;  // the system's fresh pages read zero
      LARGEBLOCKS_POISON(static_cast<std::uint8_t*>(p) + size, bytes - size);
    }
    return p;
  }
#endif
  return heapBlock(size);
}

void release(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
#if defined(__linux__)
  if (size >= kMappedFrom) {
    keep(block, mappedBytes(size));
    return;
  }
#endif
  freeHeapBlock(block);
}

std::size_t keptBytes() noexcept {
#if defined(__linux__)
  KeptMappings& k = kept();
  std::lock_guard<std::mutex> hold(k.lock);
  return k.bytes;
#else
  return 0;
#endif
}

void copyStreaming(void* to, const void* from, std::size_t size) noexcept {
#if defined(__SSE2__)
  constexpr std::size_t kStreamed = std::size_t(1) << 20;
  if (size >= kStreamed) {
    auto* d = static_cast<std::uint8_t*>(to);
    const auto* s = static_cast<const std::uint8_t*>(from);
    const std::size_t head = (16 - (reinterpret_cast<std::uintptr_t>(d) & 15)) & 15;
    std::memcpy(d, s, head);
    std::size_t i = head;
    for (; i + 64 <= size; i += 64) {
      const auto* src = reinterpret_cast<const __m128i*>(s + i);
      auto* dst = reinterpret_cast<__m128i*>(d + i);
      const __m128i a = _mm_loadu_si128(src), b = _mm_loadu_si128(src + 1), c = _mm_loadu_si128(src + 2),
                    e = _mm_loadu_si128(src + 3);
      _mm_stream_si128(dst, a);
      _mm_stream_si128(dst + 1, b);
      _mm_stream_si128(dst + 2, c);
      _mm_stream_si128(dst + 3, e);
    }
    _mm_sfence();
    std::memcpy(d + i, s + i, size - i);
    return;
  }
#endif
  std::memcpy(to, from, size);
}

}  // namespace largeblocks
