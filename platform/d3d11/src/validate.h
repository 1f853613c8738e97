// Description checks shared by the creation calls: what the runtime refuses, with its HRESULT.
// Each check returns S_OK or the failure (E_INVALIDARG for every description the runtime
// rejects) and logs nothing; the caller decides.
#pragma once
#include <cstdint>
#include <cstring>

#include <d3d11.h>

#include "resource.h"

namespace d3d11 {

class Device;

// The number a caller stored in an enumeration field. The caller may store any value, and
// loading one outside the enumeration as the enumeration type is undefined; checks read it so.
template <class E>
UINT enumValue(const E& field) {
  static_assert(sizeof(E) == sizeof(UINT));
  UINT v;
  std::memcpy(&v, &field, sizeof v);
  return v;
}

// Buffers: sizes, usage/CPU-access/bind combinations, constant and structured buffer rules,
// immutable buffers without data.
HRESULT validateBuffer(const Device& device, const D3D11_BUFFER_DESC& desc, const D3D11_SUBRESOURCE_DATA* initialData);

// Textures of any dimension, described by `info` (MipLevels 0 is resolved to the full chain
// in place). Sizes and limits, formats per dimension and bind flag, usage rules, multisampling,
// cube and mip-generation rules, block-compressed alignment, immutable textures without data.
HRESULT validateTexture(const Device& device, ResourceInfo& info, const D3D11_SUBRESOURCE_DATA* initialData);

// Initial data: every subresource needs a non-null pointer.
HRESULT validateInitialData(const D3D11_SUBRESOURCE_DATA* initialData, UINT subresources);

// Quality levels for a format and sample count (scripted overrides first, then the default:
// 1 for counts 1, 2, 4 and 8 on formats that can be multisampled render targets or depth, else 0).
UINT multisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount);

// Union of the support bits of a format's typeless family (the format itself when it has none).
std::uint32_t familySupport(DXGI_FORMAT format);

}  // namespace d3d11
