/*
 * Decides whether buffer and texture descriptions are acceptable, and how many multisample quality
 * levels a format has. Both resource checks share validateUsage for usage, CPU access and bind
 * combinations, and end in a check of the initial data. Texture checks also combine a format's own
 * support bits with those of its typeless family. The order matters in places: the mip count is
 * resolved before the multisample, size and initial-data checks use it. Apart from that resolved
 * count in ResourceInfo, the checks modify nothing, but quality levels can be overridden through
 * the mutex-guarded control state.
 */
#include "validate.h"

#include "control_state.h"
#include "device.h"
#include "format_info.h"

namespace d3d11 {
namespace {

// Any CPU access bit outside these two makes a description invalid, whatever its usage.
constexpr UINT kCpuBits = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
// Bits outside this mask are refused first; buffers and textures then each exclude the known bits
// that do not suit them.
constexpr UINT kKnownBind = D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER |
                            D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_STREAM_OUTPUT | D3D11_BIND_RENDER_TARGET |
                            D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_DECODER |
                            D3D11_BIND_VIDEO_ENCODER;

// Usage against CPU access and bind flags, the same for buffers and textures.
HRESULT validateUsage(UINT usage, UINT bind, UINT cpu, bool hasData) {
  if ((cpu & ~kCpuBits) != 0) return E_INVALIDARG;
  // The usage arrives as a plain integer, so a value outside the enumeration matches no case and
  // reaches the final E_INVALIDARG.
  switch (usage) {
    case D3D11_USAGE_DEFAULT:
      if (cpu != 0) return E_INVALIDARG;  // default resources are not mappable at this feature level
      return S_OK;
    case D3D11_USAGE_IMMUTABLE:
      if (cpu != 0 || !hasData) return E_INVALIDARG;  // immutable contents come only from creation
      if (bind == 0) return E_INVALIDARG;             // it could never be read
      if (bind & (D3D11_BIND_STREAM_OUTPUT | D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL |
                  D3D11_BIND_UNORDERED_ACCESS))
        return E_INVALIDARG;
      return S_OK;
    case D3D11_USAGE_DYNAMIC:
      // Exactly write access is required: neither zero nor read combined with write passes.
      if (cpu != D3D11_CPU_ACCESS_WRITE) return E_INVALIDARG;
      if (bind == 0) return E_INVALIDARG;  // CPU-written data the GPU never reads: use a staging resource
      if (bind & (D3D11_BIND_STREAM_OUTPUT | D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL |
                  D3D11_BIND_UNORDERED_ACCESS))
        return E_INVALIDARG;
      return S_OK;
    case D3D11_USAGE_STAGING:
      if (bind != 0 || cpu == 0) return E_INVALIDARG;  // staging resources are copy targets only
      return S_OK;
  }
  return E_INVALIDARG;
}

}  // namespace

// A typeless resource can be used in any way that some typed member allows, so the members' bits
// are combined. The result says that some member supports a use, not that one member supports them
// all.
std::uint32_t familySupport(DXGI_FORMAT format) {
  const DXGI_FORMAT family = format::familyOf(format);
  // A format without a typeless family has no siblings to collect, so its own bits are the answer.
  if (!format::isTypeless(family)) return format::support(format);
  std::uint32_t bits = 0;
  for (UINT f = 1; f < 192; ++f) {
    const auto candidate = DXGI_FORMAT(f);
    if (format::isKnown(candidate) && format::familyOf(candidate) == family) bits |= format::support(candidate);
  }
  return bits;
}

// No array at all is valid and means uninitialised contents; once an array is given, each of its
// entries must point at data. The caller must supply at least `subresources` entries.
HRESULT validateInitialData(const D3D11_SUBRESOURCE_DATA* initialData, UINT subresources) {
  if (initialData == nullptr) return S_OK;
  for (UINT i = 0; i < subresources; ++i)
    if (initialData[i].pSysMem == nullptr) return E_INVALIDARG;
  return S_OK;
}

// General limits come first, then the usage rules, then the rules for constant, structured and raw
// buffers. A buffer has a single subresource, so only the first initial-data entry is examined.
HRESULT validateBuffer(const Device& device, const D3D11_BUFFER_DESC& desc, const D3D11_SUBRESOURCE_DATA* initialData) {
  if (desc.ByteWidth == 0) return E_INVALIDARG;
  if (desc.ByteWidth > device.maxResourceBytes()) return E_INVALIDARG;
  if ((desc.BindFlags & ~kKnownBind) != 0) return E_INVALIDARG;
  // Buffers may be render targets (through a buffer view), never depth targets.
  if (desc.BindFlags & (D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_DECODER | D3D11_BIND_VIDEO_ENCODER))
    return E_INVALIDARG;
  if (desc.MiscFlags & (D3D11_RESOURCE_MISC_GENERATE_MIPS | D3D11_RESOURCE_MISC_TEXTURECUBE)) return E_INVALIDARG;
  if (HRESULT hr = validateUsage(enumValue(desc.Usage), desc.BindFlags, desc.CPUAccessFlags, initialData != nullptr); FAILED(hr))
    return hr;
  if (initialData && initialData->pSysMem == nullptr) return E_INVALIDARG;

  if (desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER) {
    // A constant buffer binds as nothing else; its size is whole 16-byte constants.
    if (desc.BindFlags != D3D11_BIND_CONSTANT_BUFFER) return E_INVALIDARG;
    // For example, 100 bytes are refused and 112 bytes, seven constants, are accepted.
    if (desc.ByteWidth % 16 != 0) return E_INVALIDARG;
    if (desc.MiscFlags & (D3D11_RESOURCE_MISC_BUFFER_STRUCTURED | D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS |
                          D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS))
      return E_INVALIDARG;
  }
  const bool structured = (desc.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) != 0;
  if (structured) {
    // Strides run from 4 to 2048 in steps of 4. Ruling out zero here also protects the remainder
    // below from dividing by zero.
    if (desc.StructureByteStride == 0 || desc.StructureByteStride % 4 != 0 || desc.StructureByteStride > 2048)
      return E_INVALIDARG;
    // The buffer must hold whole structures: with a stride of 12, 96 bytes hold eight and pass,
    // while 100 leave 4 over and fail.
    if (desc.ByteWidth % desc.StructureByteStride != 0) return E_INVALIDARG;
    // Structured and raw access are mutually exclusive on one buffer.
    if (desc.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS) return E_INVALIDARG;
    if (desc.BindFlags & (D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_STREAM_OUTPUT))
      return E_INVALIDARG;
  }
  if (desc.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS) {
    if (desc.ByteWidth % 4 != 0) return E_INVALIDARG;  // raw views address 32-bit words
  }
  return S_OK;
}

// Zero means the combination is unsupported; otherwise valid quality values run from 0 to the
// result minus one. Swap chains and textures both check their sample description against it.
UINT multisampleQualityLevels(DXGI_FORMAT fmt, UINT sampleCount) {
  {
    ControlState& c = control();
    std::lock_guard<std::mutex> lock(c.mutex);
    // A scripted entry wins outright, even over the format and count checks, and may be zero to
    // make a combination unsupported.
    auto it = c.multisampleLevels.find({fmt, sampleCount});
    if (it != c.multisampleLevels.end()) return it->second;
  }
  if (!format::isKnown(fmt) || (format::info(fmt).flags & format::kVideo)) return 0;
  // Decided before any support bits are read, so single sampling works for every known non-video
  // format, including those that cannot be render targets.
  if (sampleCount == 1) return 1;
  if (sampleCount != 2 && sampleCount != 4 && sampleCount != 8) return 0;
  const std::uint32_t bits = familySupport(fmt);
  // A typeless format is multisampled through its typed views, so one capable family member is
  // enough.
  if (format::isTypeless(fmt)) {
    return (bits & (D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET | D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)) ? 1u : 0u;
  }
  const std::uint32_t own = format::support(fmt);
  if (own & D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET) return 1;
  if (own & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL) return 1;
  return 0;
}

// Takes `info` by reference because a mip count of 0 is replaced by the real one. That change
// remains even if a later check refuses the texture.
HRESULT validateTexture(const Device& device, ResourceInfo& info, const D3D11_SUBRESOURCE_DATA* initialData) {
  const UINT bind = info.bindFlags;
  const UINT misc = info.miscFlags;
  const DXGI_FORMAT fmt = info.format;
  if (info.width == 0 || info.height == 0 || info.depth == 0 || info.arraySize == 0) return E_INVALIDARG;
  if ((bind & ~kKnownBind) != 0) return E_INVALIDARG;
  if (bind & (D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER |
              D3D11_BIND_STREAM_OUTPUT | D3D11_BIND_DECODER | D3D11_BIND_VIDEO_ENCODER))
    return E_INVALIDARG;
  if (misc & (D3D11_RESOURCE_MISC_BUFFER_STRUCTURED | D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS |
              D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS))
    return E_INVALIDARG;

  // Size limits per dimension (feature level 11_0).
  std::uint32_t dimensionSupport = 0;
  // Besides enforcing the limits, this picks the support bit the format must have for the
  // dimension. Buffers and unknown dimensions end in the default case.
  switch (info.dimension) {
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
      if (info.width > D3D11_REQ_TEXTURE1D_U_DIMENSION || info.arraySize > D3D11_REQ_TEXTURE1D_ARRAY_AXIS_DIMENSION)
        return E_INVALIDARG;
      dimensionSupport = D3D11_FORMAT_SUPPORT_TEXTURE1D;
      break;
    case D3D11_RESOURCE_DIMENSION_TEXTURE2D:
      if (info.width > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION || info.height > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
          info.arraySize > D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION)
        return E_INVALIDARG;
      dimensionSupport = D3D11_FORMAT_SUPPORT_TEXTURE2D;
      break;
    case D3D11_RESOURCE_DIMENSION_TEXTURE3D:
      // Volume textures cannot be arrays, so the array size must be exactly 1.
      if (info.width > D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION || info.height > D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION ||
          info.depth > D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION || info.arraySize != 1)
        return E_INVALIDARG;
      dimensionSupport = D3D11_FORMAT_SUPPORT_TEXTURE3D;
      break;
    default:
      return E_INVALIDARG;
  }

  // Format: known, creatable, and usable in this dimension.
  if (!format::isKnown(fmt) || (format::info(fmt).flags & format::kVideo)) return E_INVALIDARG;
  const std::uint32_t own = format::support(fmt);
  const std::uint32_t family = familySupport(fmt);
  const bool typeless = format::isTypeless(fmt);
  // A typed resource is judged by its own format; a typeless one by what its family can do, since
  // views choose the member later.
  const std::uint32_t usable = typeless ? family : own;
  if ((usable & dimensionSupport) == 0) return E_INVALIDARG;

  // Mip chain: 0 means the full chain; more levels than the chain has are refused.
  const UINT full = format::fullMipCount(info.width, info.height, info.depth);
  // A 256x64 texture asking for 0 gets the full nine levels, from 256 down to 1.
  if (info.mipLevels == 0) info.mipLevels = full;
  if (info.mipLevels > full || info.mipLevels > D3D11_REQ_MIP_LEVELS) return E_INVALIDARG;

  // Block-compressed formats: the top level is whole 4x4 blocks.
  if (format::isBlockCompressed(fmt)) {
    // Only the top level is tested: 8x8 passes although its smaller levels are below one block,
    // while 6x8 is refused.
    if (info.width % 4 != 0 || (info.dimension != D3D11_RESOURCE_DIMENSION_TEXTURE1D && info.height % 4 != 0))
      return E_INVALIDARG;
    if (info.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE1D) return E_INVALIDARG;
    if (bind & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_UNORDERED_ACCESS))
      return E_INVALIDARG;
  }

  // Bind flags the format must support (typeless resources: some member of the family).
  if ((bind & D3D11_BIND_SHADER_RESOURCE) && !(usable & (D3D11_FORMAT_SUPPORT_SHADER_LOAD | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE)))
    return E_INVALIDARG;  // e.g. a depth format itself cannot be sampled: use its typeless family
  if ((bind & D3D11_BIND_RENDER_TARGET) && !(usable & D3D11_FORMAT_SUPPORT_RENDER_TARGET)) return E_INVALIDARG;
  // Depth textures cannot also be render targets, and cannot be volumes.
  if (bind & D3D11_BIND_DEPTH_STENCIL) {
    if (!(usable & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)) return E_INVALIDARG;
    if (bind & D3D11_BIND_RENDER_TARGET) return E_INVALIDARG;
    if (info.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D) return E_INVALIDARG;
  }
  if ((bind & D3D11_BIND_UNORDERED_ACCESS) && !(usable & D3D11_FORMAT_SUPPORT_TYPED_UNORDERED_ACCESS_VIEW))
    return E_INVALIDARG;

  if (HRESULT hr = validateUsage(info.usage, bind, info.cpuAccessFlags, initialData != nullptr); FAILED(hr)) return hr;

  // Multisampling: one level, GPU-only, a render or depth target, a supported quality.
  if (info.sample.Count == 0) return E_INVALIDARG;
  if (info.sample.Count > 1) {
    if (info.dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D) return E_INVALIDARG;
    // The count is already resolved, so 0 on a multisampled 4x4 texture has become 3 and is
    // refused here.
    if (info.mipLevels != 1) return E_INVALIDARG;
    if (bind & D3D11_BIND_UNORDERED_ACCESS) return E_INVALIDARG;
    if (info.usage != D3D11_USAGE_DEFAULT) return E_INVALIDARG;
    if (!(bind & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL))) return E_INVALIDARG;
    if (initialData != nullptr) return E_INVALIDARG;
    if (misc & D3D11_RESOURCE_MISC_GENERATE_MIPS) return E_INVALIDARG;
  }
  const UINT levels = multisampleQualityLevels(fmt, info.sample.Count);
  // The two standard patterns are special quality values lying outside the normal range, so they
  // skip the level comparison. They need real multisampling and a supported combination instead.
  if (info.sample.Quality != D3D11_STANDARD_MULTISAMPLE_PATTERN && info.sample.Quality != D3D11_CENTER_MULTISAMPLE_PATTERN) {
    if (info.sample.Quality >= levels) return E_INVALIDARG;
  } else if (info.sample.Count == 1 || levels == 0) {
    return E_INVALIDARG;
  }

  // Cubes: 2D arrays of at least six faces. An array size that is not a multiple of six is
  // allowed: views decide how many whole cubes they see.
  if (misc & D3D11_RESOURCE_MISC_TEXTURECUBE) {
    if (info.dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D) return E_INVALIDARG;
    if (info.arraySize < 6) return E_INVALIDARG;
    if (info.sample.Count > 1) return E_INVALIDARG;
  }
  // Mip generation renders into the levels and samples from them: it needs both bindings.
  if (misc & D3D11_RESOURCE_MISC_GENERATE_MIPS) {
    // Comparing the masked bits with the full pair demands both; a plain non-zero test would
    // accept either one.
    if ((bind & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE)) !=
        (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE))
      return E_INVALIDARG;
    if (info.usage != D3D11_USAGE_DEFAULT) return E_INVALIDARG;
    if (!(usable & D3D11_FORMAT_SUPPORT_MIP_AUTOGEN)) return E_INVALIDARG;
  }

  // The total covers all mips, slices and samples in 64 bits, so a large texture is compared with
  // the limit without wrapping at 32 bits.
  const std::uint64_t bytes = format::textureSize(fmt, info.width, info.height, info.depth, info.mipLevels,
                                                  info.arraySize, info.sample.Count);
  if (bytes > device.maxResourceBytes()) return E_INVALIDARG;
  // One entry per mip of each slice: 4 levels in 6 slices need 24 valid pointers.
  return validateInitialData(initialData, info.mipLevels * info.arraySize);
}

}  // namespace d3d11
