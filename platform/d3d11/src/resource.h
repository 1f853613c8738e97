// Resources hold real bytes: one contiguous store per resource, subresource i at
// layout(i).offset (index = mip + slice * mipLevels), laid out by format_info. Contents are
// read and written by the context (one thread); creation happens on any thread.
#pragma once
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <d3d11.h>

#include "format_info.h"
#include "object.h"

namespace d3d11 {

// The bytes of one resource, allocated once when it is made and left unwritten: a block of the
// process's large-block pool (<largeblocks.h>). Stores of 2 MB and more are whole mappings on
// large pages (a 16 MB texture then takes a handful of page faults instead of thousands), reused
// once released; a fresh mapping reads zero. Smaller stores are heap blocks.
class ByteStore {
 public:
  ByteStore() = default;
  ByteStore(const ByteStore&) = delete;
  ByteStore& operator=(const ByteStore&) = delete;
  ~ByteStore() { free(); }
  // Allocates `size` bytes in place of any earlier ones (throws std::bad_alloc); true when
  // they are known to read zero.
  bool allocate(std::size_t size);
  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::uint8_t& operator[](std::size_t i) { return data_[i]; }
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }

 private:
  void free();
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Copies initial data into a store: large copies bypass the caches (the store is not read back
// soon, and the copy then does not read the lines it fills).
void copyIntoStore(std::uint8_t* to, const std::uint8_t* from, std::size_t size);

// What a resource is, independent of its interface.
struct ResourceInfo {
  D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;  // buffers: UNKNOWN
  UINT width = 0, height = 1, depth = 1;     // buffers: width = ByteWidth
  UINT mipLevels = 1, arraySize = 1;
  DXGI_SAMPLE_DESC sample = {1, 0};
  D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
  UINT bindFlags = 0, cpuAccessFlags = 0, miscFlags = 0;
  UINT structureByteStride = 0;  // buffers
};

// Shared part of ID3D11Buffer / ID3D11Texture1D/2D/3D implementations. The concrete classes
// (Buffer, Texture1D, Texture2D, Texture3D in resource.cpp) derive from Object<ID3D11Xxx, ...>
// and hold one ResourceCore; `resourceCore(ID3D11Resource*)` finds it.
struct ResourceCore {
  Device* device = nullptr;
  ResourceInfo info;
  ByteStore bytes;                                        // the whole store
  std::vector<format::SubresourceLayout> layouts;         // one per subresource
  std::vector<std::uint8_t> mapped;                       // per subresource: 1 while mapped
  std::uint32_t uavCounter = 0;                           // hidden counter of append/counter UAVs
  float minLod = 0.0f;
  bool isBackBuffer = false;                              // owned by a swap chain
  // Context bindings of the resource or of its views (context thread only): the input-output
  // hazard checks look at the bound slots only when the other side's count is not zero.
  std::uint32_t inputBindings = 0;   // shader resources; vertex, index and constant buffers
  std::uint32_t outputBindings = 0;  // render targets, depth-stencil, UAVs, stream-output targets

  UINT subresourceCount() const { return UINT(layouts.size()); }
  std::uint8_t* data(UINT subresource) { return bytes.data() + layouts[subresource].offset; }
};

// Device side provides (resource.cpp):
//   Create* from validated descriptions and initial data; the back buffer of a swap chain.
//   ResourceCore* resourceCore(ID3D11Resource*)  - nullptr for objects of another device/type.
//   ObjectBase*   resourceObject(ID3D11Resource*) - for internal references.
ResourceCore* resourceCore(ID3D11Resource* resource);
ObjectBase* resourceObject(ID3D11Resource* resource);

// A swap chain's back buffer (DEFAULT usage, no initial data); not counted as a CreateTexture2D
// call and never failed by a script. `core.isBackBuffer` is set.
HRESULT createBackBuffer(Device& device, const D3D11_TEXTURE2D_DESC& desc, ID3D11Texture2D** texture);

}  // namespace d3d11
