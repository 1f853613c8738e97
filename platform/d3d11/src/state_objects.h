// Blend, depth-stencil, rasterizer and sampler states. Identical descriptions share one object:
// the device keys DeviceState::stateCache by (type, description bytes) after normalising the
// description (fields the runtime ignores are zeroed); a second create returns the same object
// with one more public reference. The cache entry goes when the object is destroyed.
#pragma once
#include <string>

#include <d3d11.h>

#include "object.h"

namespace d3d11 {

class StateObjectBase {
 public:
  virtual ~StateObjectBase() = default;
  std::string key;  // cache key: type tag followed by the normalised description bytes
};

// Device side provides (state_objects.cpp); the context reads descriptions through GetDesc.
ObjectBase* stateObject(IUnknown* state);

}  // namespace d3d11
