// Resource stores: heap blocks for small ones, whole mappings on large pages for large ones,
// and the copy that fills a store from initial data.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "resource.h"

namespace d3d11 {
namespace {

#if defined(__linux__)
constexpr std::size_t kLargePage = std::size_t(2) << 20;
constexpr std::size_t kLargeStore = kLargePage;         // stores from this size on are mappings
constexpr std::size_t kKeptBytes = std::size_t(64) << 20;  // released mappings kept for reuse, in all

// Released mappings, oldest first, kept so that a resource made after one of the same mapped
// size was released finds its pages already there (no faults, no zeroing by the system).
struct KeptMappings {
  std::mutex lock;
  std::vector<std::pair<void*, std::size_t>> mappings;
  std::size_t bytes = 0;
};
KeptMappings& kept() {
  static KeptMappings* k = new KeptMappings;  // never destroyed: a store may be released during exit
  return *k;
}

// A fresh mapping of `bytes` (a multiple of the large page) on a large-page boundary, advised
// for large pages (the advice is a hint: without it the pages are ordinary ones).
void* mapFresh(std::size_t bytes) {
  const std::size_t span = bytes + kLargePage;
  void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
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

// A kept mapping of exactly `bytes`, or nullptr.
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

void release(void* p, std::size_t bytes) {
  std::vector<std::pair<void*, std::size_t>> dropped;
  {
    KeptMappings& k = kept();
    std::lock_guard<std::mutex> hold(k.lock);
    if (bytes > kKeptBytes) {
      dropped.emplace_back(p, bytes);
    } else {
      k.mappings.emplace_back(p, bytes);
      k.bytes += bytes;
      std::size_t drop = 0;
      while (k.bytes > kKeptBytes) {
        k.bytes -= k.mappings[drop].second;
        dropped.push_back(k.mappings[drop++]);
      }
      k.mappings.erase(k.mappings.begin(), k.mappings.begin() + std::ptrdiff_t(drop));
    }
  }
  for (const auto& [q, n] : dropped) munmap(q, n);
}
#endif

}  // namespace

void ByteStore::free() {
  if (data_ == nullptr) return;
#if defined(__linux__)
  if (mapped_ != 0) release(data_, mapped_);
  else ::operator delete(data_);
#else
  ::operator delete(data_);
#endif
  data_ = nullptr;
  size_ = mapped_ = 0;
}

bool ByteStore::allocate(std::size_t size) {
  free();
#if defined(__linux__)
  if (size >= kLargeStore) {
    if (size > SIZE_MAX - kLargePage * 2) throw std::bad_alloc();
    const std::size_t bytes = (size + kLargePage - 1) & ~(kLargePage - 1);
    void* p = takeKept(bytes);
    const bool fresh = p == nullptr;
    if (fresh) p = mapFresh(bytes);
    data_ = static_cast<std::uint8_t*>(p);
    size_ = size;
    mapped_ = bytes;
    return fresh;  // the system's fresh pages read zero
  }
#endif
  data_ = static_cast<std::uint8_t*>(::operator new(size));
  size_ = size;
  return false;
}

void copyIntoStore(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
#if defined(__SSE2__)
  // Large copies go around the caches: the store is not read back soon, and stores that skip
  // reading the lines they fill move fewer bytes.
  constexpr std::size_t kStreamed = std::size_t(1) << 20;
  if (size >= kStreamed) {
    const std::size_t head = (16 - (reinterpret_cast<std::uintptr_t>(to) & 15)) & 15;
    std::memcpy(to, from, head);
    std::size_t i = head;
    for (; i + 64 <= size; i += 64) {
      const auto* s = reinterpret_cast<const __m128i*>(from + i);
      auto* d = reinterpret_cast<__m128i*>(to + i);
      const __m128i a = _mm_loadu_si128(s), b = _mm_loadu_si128(s + 1), c = _mm_loadu_si128(s + 2),
                    e = _mm_loadu_si128(s + 3);
      _mm_stream_si128(d, a);
      _mm_stream_si128(d + 1, b);
      _mm_stream_si128(d + 2, c);
      _mm_stream_si128(d + 3, e);
    }
    _mm_sfence();
    std::memcpy(to + i, from + i, size - i);
    return;
  }
#endif
  std::memcpy(to, from, size);
}

}  // namespace d3d11
