#include "validate.h"

#include <iterator>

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

constexpr UINT kOutputBinds = D3D11_BIND_STREAM_OUTPUT | D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL |
                             D3D11_BIND_UNORDERED_ACCESS;

// Usage against CPU access and bind flags, the same for buffers and textures: one row per usage.
struct UsageRule {
  UINT cpu;            // the CPU access flags allowed
  bool cpuRequired;    // some CPU access must be asked for
  UINT cpuWhenOnly;    // any CPU access is allowed when the bindings are only these (0: never)
  bool needsData;      // contents come only from creation
  bool needsBind;      // a resource nothing could ever read is refused
  UINT refusedBind;
};
constexpr UsageRule kUsageRules[] = {
    // DEFAULT: GPU memory; an 11.2 device (ID3D11Device2) takes CPU access on shader-resource
    // and unordered-access resources.
    {0, false, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS, false, false, 0},
    // IMMUTABLE: initial data only, read by the GPU, never written.
    {0, false, 0, true, true, kOutputBinds},
    // DYNAMIC: written by the CPU (WRITE exactly), read by the GPU; for CPU-only data use STAGING.
    {D3D11_CPU_ACCESS_WRITE, true, 0, false, true, kOutputBinds},
    // STAGING: copy targets the CPU maps; no binding at all.
    {kCpuBits, true, 0, false, false, ~0u},
};

HRESULT validateUsage(UINT usage, UINT bind, UINT cpu, bool hasData) {
  if ((cpu & ~kCpuBits) != 0 || usage >= std::size(kUsageRules)) return E_INVALIDARG;
  const UsageRule& rule = kUsageRules[usage];
  const UINT allowed = rule.cpuWhenOnly != 0 && bind != 0 && (bind & ~rule.cpuWhenOnly) == 0 ? kCpuBits : rule.cpu;
  if ((cpu & ~allowed) != 0 || (rule.cpuRequired && cpu == 0)) return E_INVALIDARG;
  if ((rule.needsData && !hasData) || (rule.needsBind && bind == 0) || (bind & rule.refusedBind) != 0)
    return E_INVALIDARG;
  return S_OK;
}

// Sharing flags: SHARED and SHARED_KEYEDMUTEX exclude each other; SHARED_NTHANDLE goes with one
// of them.
bool sharingRefused(UINT misc) {
  const bool shared = (misc & D3D11_RESOURCE_MISC_SHARED) != 0;
  const bool keyed = (misc & D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX) != 0;
  if (shared && keyed) return true;
  return (misc & D3D11_RESOURCE_MISC_SHARED_NTHANDLE) != 0 && !shared && !keyed;
}

}  // namespace

std::uint32_t familySupport(DXGI_FORMAT format) { return format::familySupportAt(format, D3D_FEATURE_LEVEL_11_0); }

// No array at all is valid and means uninitialised contents; once an array is given, each of its
// entries must point at data. The caller must supply at least `subresources` entries.
HRESULT validateInitialData(const D3D11_SUBRESOURCE_DATA* initialData, UINT subresources) {
  if (initialData == nullptr) return S_OK;
  for (UINT i = 0; i < subresources; ++i)
    if (initialData[i].pSysMem == nullptr) return E_INVALIDARG;
  return S_OK;
}

HRESULT validateBuffer(const Device& device, const D3D11_BUFFER_DESC& desc, const D3D11_SUBRESOURCE_DATA* initialData) {
  if (desc.ByteWidth == 0) return E_INVALIDARG;
  if (desc.ByteWidth > device.maxResourceBytes()) return E_INVALIDARG;
  if ((desc.BindFlags & ~kKnownBind) != 0) return E_INVALIDARG;
  // Buffers may be render targets (through a buffer view), never depth targets.
  if (desc.BindFlags & (D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_DECODER | D3D11_BIND_VIDEO_ENCODER))
    return E_INVALIDARG;
  if (desc.MiscFlags & (D3D11_RESOURCE_MISC_GENERATE_MIPS | D3D11_RESOURCE_MISC_TEXTURECUBE)) return E_INVALIDARG;
  if (sharingRefused(desc.MiscFlags)) return E_INVALIDARG;
  if (HRESULT hr = validateUsage(enumValue(desc.Usage), desc.BindFlags, desc.CPUAccessFlags, initialData != nullptr); FAILED(hr))
    return hr;
  if (initialData && initialData->pSysMem == nullptr) return E_INVALIDARG;

  if (desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER) {
    // A constant buffer binds as nothing else; its size is whole 16-byte constants.
    if (desc.BindFlags != D3D11_BIND_CONSTANT_BUFFER) return E_INVALIDARG;
    if (desc.ByteWidth % 16 != 0) return E_INVALIDARG;
    if (desc.MiscFlags & (D3D11_RESOURCE_MISC_BUFFER_STRUCTURED | D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS |
                          D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS))
      return E_INVALIDARG;
  }
  const bool structured = (desc.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) != 0;
  if (structured) {
    if (desc.StructureByteStride == 0 || desc.StructureByteStride % 4 != 0 || desc.StructureByteStride > 2048)
      return E_INVALIDARG;
    if (desc.ByteWidth % desc.StructureByteStride != 0) return E_INVALIDARG;
    if (desc.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS) return E_INVALIDARG;
    if (desc.BindFlags & (D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_STREAM_OUTPUT))
      return E_INVALIDARG;
  }
  if (desc.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS) {
    if (desc.ByteWidth % 4 != 0) return E_INVALIDARG;  // raw views address 32-bit words
  }
  return S_OK;
}

UINT multisampleQualityLevels(DXGI_FORMAT fmt, UINT sampleCount) {
  if (ControlState& c = control(); c.anyMultisampleLevels.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.multisampleLevels.find({fmt, sampleCount});
    if (it != c.multisampleLevels.end()) return it->second;
  }
  if (!format::isKnown(fmt) || (format::info(fmt).flags & format::kVideo)) return 0;
  if (sampleCount == 1) return 1;
  if (sampleCount != 2 && sampleCount != 4 && sampleCount != 8) return 0;
  const std::uint32_t bits = familySupport(fmt);
  if (format::isTypeless(fmt)) {
    return (bits & (D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET | D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)) ? 1u : 0u;
  }
  const std::uint32_t own = format::support(fmt);
  if (own & D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET) return 1;
  if (own & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL) return 1;
  return 0;
}

// ---- textures ------------------------------------------------------------------------------------
//
// A texture description passes when no row of kTextureRules refuses it. The rows read the
// facts worked out once (the dimension's limits, the format's support at the device's feature
// level); each row is one documented rule.

namespace {

constexpr std::uint32_t kTexture1D = D3D11_FORMAT_SUPPORT_TEXTURE1D, kTexture2D = D3D11_FORMAT_SUPPORT_TEXTURE2D,
                        kTexture3D = D3D11_FORMAT_SUPPORT_TEXTURE3D;

// The limits of each texture dimension (feature level 11_0), by D3D11_RESOURCE_DIMENSION - 2.
struct TextureDimension {
  UINT maxWidth, maxHeight, maxDepth, maxArray;
  std::uint32_t support;                     // the format support bit the dimension needs
  bool blocks, depthStencil, multisample, cube;  // what the dimension may have
};
constexpr TextureDimension kTextureDimensions[] = {
    {D3D11_REQ_TEXTURE1D_U_DIMENSION, 1, 1, D3D11_REQ_TEXTURE1D_ARRAY_AXIS_DIMENSION, kTexture1D, false, true, false, false},
    {D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION, D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION, 1,
     D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION, kTexture2D, true, true, true, true},
    {D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION, D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION,
     D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION, 1, kTexture3D, true, false, false, false},
};

struct TextureFacts {
  const ResourceInfo& r;
  const TextureDimension& dim;
  std::uint32_t usable;  // the format's support at the device's level (a typeless format: its family's)
  std::uint32_t family;  // the family's support at the device's level
  std::uint64_t maxBytes;
  bool hasData;
  bool multisampled() const { return r.sample.Count > 1; }
  bool binds(UINT bits) const { return (r.bindFlags & bits) != 0; }
  bool has(UINT misc) const { return (r.miscFlags & misc) != 0; }
};

constexpr UINT kBufferOnlyBind = D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER |
                                 D3D11_BIND_STREAM_OUTPUT | D3D11_BIND_DECODER | D3D11_BIND_VIDEO_ENCODER;
constexpr UINT kBufferOnlyMisc = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED | D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS |
                                 D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS;
constexpr UINT kRead = D3D11_FORMAT_SUPPORT_SHADER_LOAD | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE;

using TextureRule = bool (*)(const TextureFacts&);  // true: the description is refused

constexpr TextureRule kTextureRules[] = {
    // Bind and misc flags of buffers only.
    [](const TextureFacts& t) { return t.binds(kBufferOnlyBind) || t.has(kBufferOnlyMisc); },
    // Sizes within the dimension's limits.
    [](const TextureFacts& t) {
      return t.r.width > t.dim.maxWidth || t.r.height > t.dim.maxHeight || t.r.depth > t.dim.maxDepth ||
             t.r.arraySize > t.dim.maxArray;
    },
    // The format exists in this dimension (at the device's feature level).
    [](const TextureFacts& t) { return (t.usable & t.dim.support) == 0; },
    // No more levels than the full chain has.
    [](const TextureFacts& t) {
      return t.r.mipLevels > format::fullMipCount(t.r.width, t.r.height, t.r.depth) ||
             t.r.mipLevels > D3D11_REQ_MIP_LEVELS;
    },
    // Block-compressed formats: a dimension with blocks, whole 4x4 blocks at the top level, no output binding.
    [](const TextureFacts& t) {
      if (!format::isBlockCompressed(t.r.format)) return false;
      return !t.dim.blocks || t.r.width % 4 != 0 || t.r.height % 4 != 0 ||
             t.binds(D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_UNORDERED_ACCESS);
    },
    // A shader resource the format can be read as (a depth format itself cannot: use its typeless family).
    [](const TextureFacts& t) { return t.binds(D3D11_BIND_SHADER_RESOURCE) && !(t.usable & kRead); },
    [](const TextureFacts& t) { return t.binds(D3D11_BIND_RENDER_TARGET) && !(t.usable & D3D11_FORMAT_SUPPORT_RENDER_TARGET); },
    [](const TextureFacts& t) { return t.binds(D3D11_BIND_DEPTH_STENCIL) && !(t.usable & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL); },
    // A depth-stencil texture is no render target and no unordered-access resource, and not 3D.
    [](const TextureFacts& t) {
      return t.binds(D3D11_BIND_DEPTH_STENCIL) &&
             (t.binds(D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS) || !t.dim.depthStencil);
    },
    // Unordered access: some member of the format's family has typed UAVs (an sRGB texture may
    // be created so; only its views need a format without sRGB).
    [](const TextureFacts& t) {
      return t.binds(D3D11_BIND_UNORDERED_ACCESS) && !(t.family & D3D11_FORMAT_SUPPORT_TYPED_UNORDERED_ACCESS_VIEW);
    },
    // Usage against CPU access and bindings.
    [](const TextureFacts& t) {
      return FAILED(validateUsage(t.r.usage, t.r.bindFlags, t.r.cpuAccessFlags, t.hasData));
    },
    // Sharing flags.
    [](const TextureFacts& t) { return sharingRefused(t.r.miscFlags); },
    // At least one sample.
    [](const TextureFacts& t) { return t.r.sample.Count == 0; },
    // Multisampling: a dimension with samples, one level, GPU-only, a render or depth target,
    // no unordered access, no initial data, no mip generation.
    [](const TextureFacts& t) {
      if (!t.multisampled()) return false;
      return !t.dim.multisample || t.r.mipLevels != 1 || t.binds(D3D11_BIND_UNORDERED_ACCESS) ||
             t.r.usage != D3D11_USAGE_DEFAULT || !t.binds(D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL) ||
             t.hasData || t.has(D3D11_RESOURCE_MISC_GENERATE_MIPS);
    },
    // A quality the format and count have (the standard and center patterns need some quality level).
    [](const TextureFacts& t) {
      const UINT levels = multisampleQualityLevels(t.r.format, t.r.sample.Count);
      const UINT q = t.r.sample.Quality;
      if (q == D3D11_STANDARD_MULTISAMPLE_PATTERN || q == D3D11_CENTER_MULTISAMPLE_PATTERN)
        return t.r.sample.Count == 1 || levels == 0;
      return q >= levels;
    },
    // Cubes: 2D arrays of at least six faces, single-sampled. An array size that is not a
    // multiple of six is allowed: views decide how many whole cubes they see.
    [](const TextureFacts& t) {
      return t.has(D3D11_RESOURCE_MISC_TEXTURECUBE) && (!t.dim.cube || t.r.arraySize < 6 || t.multisampled());
    },
    // Mip generation renders into the levels and samples from them: both bindings, DEFAULT usage,
    // a format that generates mips.
    [](const TextureFacts& t) {
      if (!t.has(D3D11_RESOURCE_MISC_GENERATE_MIPS)) return false;
      return !t.binds(D3D11_BIND_RENDER_TARGET) || !t.binds(D3D11_BIND_SHADER_RESOURCE) ||
             t.r.usage != D3D11_USAGE_DEFAULT || !(t.usable & D3D11_FORMAT_SUPPORT_MIP_AUTOGEN);
    },
    // GDI-compatible textures: a 2D render target of one level, DEFAULT usage, single-sampled,
    // of a B8G8R8A8 (or B8G8R8X8) format.
    [](const TextureFacts& t) {
      if (!t.has(D3D11_RESOURCE_MISC_GDI_COMPATIBLE)) return false;
      const DXGI_FORMAT f = t.r.format;
      const bool bgra = f == DXGI_FORMAT_B8G8R8A8_UNORM || f == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB ||
                        f == DXGI_FORMAT_B8G8R8A8_TYPELESS || f == DXGI_FORMAT_B8G8R8X8_UNORM;
      return !bgra || t.r.dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D || !t.binds(D3D11_BIND_RENDER_TARGET) ||
             t.r.mipLevels != 1 || t.r.usage != D3D11_USAGE_DEFAULT || t.multisampled();
    },
    // The whole texture within the largest resource the device makes.
    [](const TextureFacts& t) {
      return format::textureSize(t.r.format, t.r.width, t.r.height, t.r.depth, t.r.mipLevels, t.r.arraySize,
                                 t.r.sample.Count) > t.maxBytes;
    },
};

}  // namespace

HRESULT validateTexture(const Device& device, ResourceInfo& info, const D3D11_SUBRESOURCE_DATA* initialData) {
  // What the facts need: sizes, known bindings, a dimension, a creatable format.
  if (info.width == 0 || info.height == 0 || info.depth == 0 || info.arraySize == 0) return E_INVALIDARG;
  if ((info.bindFlags & ~kKnownBind) != 0) return E_INVALIDARG;
  const UINT dimension = UINT(info.dimension) - UINT(D3D11_RESOURCE_DIMENSION_TEXTURE1D);
  if (dimension >= std::size(kTextureDimensions)) return E_INVALIDARG;
  if (!format::isKnown(info.format) || (format::info(info.format).flags & format::kVideo)) return E_INVALIDARG;
  // MipLevels 0 means the full chain.
  if (info.mipLevels == 0) info.mipLevels = format::fullMipCount(info.width, info.height, info.depth);

  const D3D_FEATURE_LEVEL level = device.state.featureLevel;
  const std::uint32_t family = format::familySupportAt(info.format, level);
  const TextureFacts facts{info,
                           kTextureDimensions[dimension],
                           format::isTypeless(info.format) ? family : format::supportAt(info.format, level),
                           family,
                           device.maxResourceBytes(),
                           initialData != nullptr};
  for (TextureRule refuses : kTextureRules)
    if (refuses(facts)) return E_INVALIDARG;
  return validateInitialData(initialData, info.mipLevels * info.arraySize);
}

}  // namespace d3d11
