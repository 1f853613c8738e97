// Resource stores: blocks from the shared large-block pool, and the copy that fills a store
// from initial data.
#include <new>

#include <largeblocks.h>

#include "resource.h"

namespace d3d11 {

void ByteStore::free() {
  largeblocks::release(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

bool ByteStore::allocate(std::size_t size) {
  free();
  bool zeroed = false;
  void* p = largeblocks::allocate(size, &zeroed);
  if (p == nullptr) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(p);
  size_ = size;
  return zeroed;
}

void copyIntoStore(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
  largeblocks::copyStreaming(to, from, size);
}

}  // namespace d3d11
