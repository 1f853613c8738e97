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

// An allocator whose default construction leaves a byte unwritten, so that a store sized with
// resize is not zeroed first: a resource zeroes it itself unless its initial data covers it.
template <class T>
struct UnfilledAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };
  UnfilledAllocator() = default;
  template <class U>
  UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using ByteStore = std::vector<std::uint8_t, UnfilledAllocator<std::uint8_t>>;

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
