// Direct3D 11 textures from images, and images back from textures, through the device's own
// calls only: the device validates and refuses as it does for any caller.
#include <cstring>

#include "texlib_internal.h"

namespace DirectX {
namespace {

// Releases a COM pointer at scope end.
template <class T>
struct ComHolder {
  T* p = nullptr;
  ComHolder() = default;
  ComHolder(const ComHolder&) = delete;
  ComHolder& operator=(const ComHolder&) = delete;
  ~ComHolder() {
    if (p) p->Release();
  }
  T** out() { return &p; }
};

DXGI_FORMAT creationFormat(DXGI_FORMAT fmt, CREATETEX_FLAGS flags) {
  if (flags & CREATETEX_FORCE_SRGB) return MakeSRGB(fmt);
  if (flags & CREATETEX_IGNORE_SRGB) return MakeLinear(fmt);
  return fmt;
}

HRESULT checkMetadata(const TexMetadata& m) {
  if (m.width == 0 || m.height == 0 || m.depth == 0 || m.arraySize == 0 || m.mipLevels == 0) return E_INVALIDARG;
  if (m.width > UINT32_MAX || m.height > UINT32_MAX || m.depth > UINT32_MAX || m.arraySize > UINT32_MAX ||
      m.mipLevels > UINT32_MAX)
    return E_INVALIDARG;
  if (!IsValid(m.format)) return E_INVALIDARG;
  return S_OK;
}

}  // namespace

bool IsSupportedTexture(ID3D11Device* pDevice, const TexMetadata& metadata) noexcept {
  if (pDevice == nullptr || FAILED(checkMetadata(metadata))) return false;
  UINT support = 0;
  if (FAILED(pDevice->CheckFormatSupport(metadata.format, &support))) return false;
  switch (metadata.dimension) {
    case TEX_DIMENSION_TEXTURE1D:
      return (support & D3D11_FORMAT_SUPPORT_TEXTURE1D) && metadata.width <= D3D11_REQ_TEXTURE1D_U_DIMENSION &&
             metadata.arraySize <= D3D11_REQ_TEXTURE1D_ARRAY_AXIS_DIMENSION;
    case TEX_DIMENSION_TEXTURE2D:
      if (metadata.IsCubemap() && !(support & D3D11_FORMAT_SUPPORT_TEXTURECUBE)) return false;
      return (support & D3D11_FORMAT_SUPPORT_TEXTURE2D) && metadata.width <= D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION &&
             metadata.height <= D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION &&
             metadata.arraySize <= D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION;
    case TEX_DIMENSION_TEXTURE3D:
      return (support & D3D11_FORMAT_SUPPORT_TEXTURE3D) && metadata.arraySize == 1 &&
             metadata.width <= D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION &&
             metadata.height <= D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION &&
             metadata.depth <= D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION;
    default:
      return false;
  }
}

HRESULT CreateTextureEx(ID3D11Device* pDevice, const Image* srcImages, size_t nimages, const TexMetadata& metadata,
                        D3D11_USAGE usage, unsigned int bindFlags, unsigned int cpuAccessFlags, unsigned int miscFlags,
                        CREATETEX_FLAGS creationFlags, ID3D11Resource** ppResource) noexcept {
  if (ppResource == nullptr) return E_INVALIDARG;
  *ppResource = nullptr;
  if (pDevice == nullptr || srcImages == nullptr || nimages == 0) return E_INVALIDARG;
  HRESULT hr = checkMetadata(metadata);
  if (FAILED(hr)) return hr;
  try {
    // One initial-data entry per subresource (item-major, as Direct3D numbers them).
    std::vector<D3D11_SUBRESOURCE_DATA> init;
    std::vector<std::vector<uint8_t>> packedSlices;  // volume levels whose slices are not adjacent
    if (metadata.dimension == TEX_DIMENSION_TEXTURE3D) {
      if (metadata.arraySize != 1) return E_INVALIDARG;
      size_t depth = metadata.depth;
      for (size_t level = 0; level < metadata.mipLevels; ++level) {
        size_t index = metadata.ComputeIndex(level, 0, 0);
        if (index >= nimages || index + depth > nimages) return E_FAIL;
        const Image& first = srcImages[index];
        if (first.pixels == nullptr) return E_POINTER;
        bool adjacent = true;
        for (size_t s = 1; s < depth; ++s) {
          const Image& img = srcImages[index + s];
          if (img.pixels == nullptr) return E_POINTER;
          if (img.rowPitch != first.rowPitch || img.slicePitch != first.slicePitch) return E_FAIL;
          adjacent = adjacent && img.pixels == first.pixels + s * first.slicePitch;
        }
        const void* mem = first.pixels;
        if (!adjacent) {
          packedSlices.emplace_back(first.slicePitch * depth);
          for (size_t s = 0; s < depth; ++s)
            std::memcpy(packedSlices.back().data() + s * first.slicePitch, srcImages[index + s].pixels,
                        first.slicePitch);
          mem = packedSlices.back().data();
        }
        init.push_back({mem, UINT(first.rowPitch), UINT(first.slicePitch)});
        if (depth > 1) depth >>= 1;
      }
    } else {
      for (size_t item = 0; item < metadata.arraySize; ++item) {
        for (size_t level = 0; level < metadata.mipLevels; ++level) {
          size_t index = metadata.ComputeIndex(level, item, 0);
          if (index >= nimages) return E_FAIL;
          const Image& img = srcImages[index];
          if (img.pixels == nullptr) return E_POINTER;
          if (img.format != metadata.format) return E_FAIL;
          init.push_back({img.pixels, UINT(img.rowPitch), UINT(img.slicePitch)});
        }
      }
    }

    DXGI_FORMAT fmt = creationFormat(metadata.format, creationFlags);
    switch (metadata.dimension) {
      case TEX_DIMENSION_TEXTURE1D: {
        D3D11_TEXTURE1D_DESC d{};
        d.Width = UINT(metadata.width);
        d.MipLevels = UINT(metadata.mipLevels);
        d.ArraySize = UINT(metadata.arraySize);
        d.Format = fmt;
        d.Usage = usage;
        d.BindFlags = bindFlags;
        d.CPUAccessFlags = cpuAccessFlags;
        d.MiscFlags = miscFlags & ~UINT(D3D11_RESOURCE_MISC_TEXTURECUBE);
        ID3D11Texture1D* tex = nullptr;
        hr = pDevice->CreateTexture1D(&d, init.data(), &tex);
        if (SUCCEEDED(hr)) *ppResource = tex;
        return hr;
      }
      case TEX_DIMENSION_TEXTURE2D: {
        D3D11_TEXTURE2D_DESC d{};
        d.Width = UINT(metadata.width);
        d.Height = UINT(metadata.height);
        d.MipLevels = UINT(metadata.mipLevels);
        d.ArraySize = UINT(metadata.arraySize);
        d.Format = fmt;
        d.SampleDesc = {1, 0};
        d.Usage = usage;
        d.BindFlags = bindFlags;
        d.CPUAccessFlags = cpuAccessFlags;
        d.MiscFlags = metadata.IsCubemap() ? (miscFlags | D3D11_RESOURCE_MISC_TEXTURECUBE)
                                           : (miscFlags & ~UINT(D3D11_RESOURCE_MISC_TEXTURECUBE));
        ID3D11Texture2D* tex = nullptr;
        hr = pDevice->CreateTexture2D(&d, init.data(), &tex);
        if (SUCCEEDED(hr)) *ppResource = tex;
        return hr;
      }
      case TEX_DIMENSION_TEXTURE3D: {
        D3D11_TEXTURE3D_DESC d{};
        d.Width = UINT(metadata.width);
        d.Height = UINT(metadata.height);
        d.Depth = UINT(metadata.depth);
        d.MipLevels = UINT(metadata.mipLevels);
        d.Format = fmt;
        d.Usage = usage;
        d.BindFlags = bindFlags;
        d.CPUAccessFlags = cpuAccessFlags;
        d.MiscFlags = miscFlags & ~UINT(D3D11_RESOURCE_MISC_TEXTURECUBE);
        ID3D11Texture3D* tex = nullptr;
        hr = pDevice->CreateTexture3D(&d, init.data(), &tex);
        if (SUCCEEDED(hr)) *ppResource = tex;
        return hr;
      }
      default:
        return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    }
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CreateTextureEx(ID3D11Device* pDevice, const Image* srcImages, size_t nimages, const TexMetadata& metadata,
                        D3D11_USAGE usage, unsigned int bindFlags, unsigned int cpuAccessFlags, unsigned int miscFlags,
                        bool forceSRGB, ID3D11Resource** ppResource) noexcept {
  return CreateTextureEx(pDevice, srcImages, nimages, metadata, usage, bindFlags, cpuAccessFlags, miscFlags,
                         forceSRGB ? CREATETEX_FORCE_SRGB : CREATETEX_DEFAULT, ppResource);
}

HRESULT CreateTexture(ID3D11Device* pDevice, const Image* srcImages, size_t nimages, const TexMetadata& metadata,
                      ID3D11Resource** ppResource) noexcept {
  return CreateTextureEx(pDevice, srcImages, nimages, metadata, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0,
                         CREATETEX_DEFAULT, ppResource);
}

HRESULT CreateShaderResourceViewEx(ID3D11Device* pDevice, const Image* srcImages, size_t nimages,
                                   const TexMetadata& metadata, D3D11_USAGE usage, unsigned int bindFlags,
                                   unsigned int cpuAccessFlags, unsigned int miscFlags, CREATETEX_FLAGS creationFlags,
                                   ID3D11ShaderResourceView** ppSRV) noexcept {
  if (ppSRV == nullptr) return E_INVALIDARG;
  *ppSRV = nullptr;
  if (!(bindFlags & D3D11_BIND_SHADER_RESOURCE)) return E_INVALIDARG;
  ComHolder<ID3D11Resource> resource;
  HRESULT hr = CreateTextureEx(pDevice, srcImages, nimages, metadata, usage, bindFlags, cpuAccessFlags, miscFlags,
                               creationFlags, resource.out());
  if (FAILED(hr)) return hr;

  D3D11_SHADER_RESOURCE_VIEW_DESC v{};
  v.Format = creationFormat(metadata.format, creationFlags);
  const UINT mips = UINT(metadata.mipLevels);
  const UINT items = UINT(metadata.arraySize);
  switch (metadata.dimension) {
    case TEX_DIMENSION_TEXTURE1D:
      if (items > 1) {
        v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE1DARRAY;
        v.Texture1DArray = {0, mips, 0, items};
      } else {
        v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE1D;
        v.Texture1D = {0, mips};
      }
      break;
    case TEX_DIMENSION_TEXTURE2D:
      if (metadata.IsCubemap()) {
        if (items > 6) {
          v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBEARRAY;
          v.TextureCubeArray = {0, mips, 0, items / 6};
        } else {
          v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
          v.TextureCube = {0, mips};
        }
      } else if (items > 1) {
        v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
        v.Texture2DArray = {0, mips, 0, items};
      } else {
        v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        v.Texture2D = {0, mips};
      }
      break;
    case TEX_DIMENSION_TEXTURE3D:
      v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
      v.Texture3D = {0, mips};
      break;
    default:
      return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  }
  return pDevice->CreateShaderResourceView(resource.p, &v, ppSRV);
}

HRESULT CreateShaderResourceViewEx(ID3D11Device* pDevice, const Image* srcImages, size_t nimages,
                                   const TexMetadata& metadata, D3D11_USAGE usage, unsigned int bindFlags,
                                   unsigned int cpuAccessFlags, unsigned int miscFlags, bool forceSRGB,
                                   ID3D11ShaderResourceView** ppSRV) noexcept {
  return CreateShaderResourceViewEx(pDevice, srcImages, nimages, metadata, usage, bindFlags, cpuAccessFlags, miscFlags,
                                    forceSRGB ? CREATETEX_FORCE_SRGB : CREATETEX_DEFAULT, ppSRV);
}

HRESULT CreateShaderResourceView(ID3D11Device* pDevice, const Image* srcImages, size_t nimages,
                                 const TexMetadata& metadata, ID3D11ShaderResourceView** ppSRV) noexcept {
  return CreateShaderResourceViewEx(pDevice, srcImages, nimages, metadata, D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_SHADER_RESOURCE, 0, 0, CREATETEX_DEFAULT, ppSRV);
}

namespace {

// Copies every mapped subresource of a staging texture into the matching images.
HRESULT readStaging(ID3D11DeviceContext* ctx, ID3D11Resource* staging, const TexMetadata& m, ScratchImage& out) {
  if (m.dimension == TEX_DIMENSION_TEXTURE3D) {
    size_t depth = m.depth;
    for (size_t level = 0; level < m.mipLevels; ++level) {
      D3D11_MAPPED_SUBRESOURCE map{};
      HRESULT hr = ctx->Map(staging, UINT(level), D3D11_MAP_READ, 0, &map);
      if (FAILED(hr)) return hr;
      for (size_t slice = 0; slice < depth; ++slice) {
        const Image& img = *out.GetImage(level, 0, slice);
        const uint8_t* src = static_cast<const uint8_t*>(map.pData) + slice * map.DepthPitch;
        Image mapped{img.width, img.height, img.format, map.RowPitch, map.DepthPitch, const_cast<uint8_t*>(src)};
        detail::copyRows(mapped, img);
      }
      ctx->Unmap(staging, UINT(level));
      if (depth > 1) depth >>= 1;
    }
    return S_OK;
  }
  for (size_t item = 0; item < m.arraySize; ++item) {
    for (size_t level = 0; level < m.mipLevels; ++level) {
      UINT sub = D3D11CalcSubresource(UINT(level), UINT(item), UINT(m.mipLevels));
      D3D11_MAPPED_SUBRESOURCE map{};
      HRESULT hr = ctx->Map(staging, sub, D3D11_MAP_READ, 0, &map);
      if (FAILED(hr)) return hr;
      const Image& img = *out.GetImage(level, item, 0);
      Image mapped{img.width, img.height, img.format, map.RowPitch, map.DepthPitch, static_cast<uint8_t*>(map.pData)};
      detail::copyRows(mapped, img);
      ctx->Unmap(staging, sub);
    }
  }
  return S_OK;
}

// Sizes the result for the texture and copies the staging texture into it.
HRESULT readInto(ID3D11DeviceContext* ctx, ID3D11Resource* staging, const TexMetadata& m, ScratchImage& result) {
  HRESULT hr = result.Initialize(m);
  if (FAILED(hr)) return hr;
  hr = readStaging(ctx, staging, m, result);
  if (FAILED(hr)) result.Release();
  return hr;
}

HRESULT capture2D(ID3D11Device* dev, ID3D11DeviceContext* ctx, ID3D11Resource* source, ScratchImage& result) {
  ComHolder<ID3D11Texture2D> tex;
  HRESULT hr = source->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(tex.out()));
  if (FAILED(hr)) return hr;
  D3D11_TEXTURE2D_DESC desc{};
  tex.p->GetDesc(&desc);

  ID3D11Resource* copySource = source;
  ComHolder<ID3D11Texture2D> resolved;
  if (desc.SampleDesc.Count > 1) {
    // Resolve every subresource into a single-sample texture first.
    if (IsTypeless(desc.Format)) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    D3D11_TEXTURE2D_DESC r = desc;
    r.SampleDesc = {1, 0};
    r.Usage = D3D11_USAGE_DEFAULT;
    r.BindFlags = 0;
    r.CPUAccessFlags = 0;
    r.MiscFlags &= D3D11_RESOURCE_MISC_TEXTURECUBE;
    hr = dev->CreateTexture2D(&r, nullptr, resolved.out());
    if (FAILED(hr)) return hr;
    for (UINT item = 0; item < desc.ArraySize; ++item)
      for (UINT level = 0; level < desc.MipLevels; ++level) {
        UINT sub = D3D11CalcSubresource(level, item, desc.MipLevels);
        ctx->ResolveSubresource(resolved.p, sub, source, sub, desc.Format);
      }
    copySource = resolved.p;
  }

  D3D11_TEXTURE2D_DESC s = desc;
  s.SampleDesc = {1, 0};
  s.Usage = D3D11_USAGE_STAGING;
  s.BindFlags = 0;
  s.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  s.MiscFlags &= D3D11_RESOURCE_MISC_TEXTURECUBE;
  ComHolder<ID3D11Texture2D> staging;
  hr = dev->CreateTexture2D(&s, nullptr, staging.out());
  if (FAILED(hr)) return hr;
  ctx->CopyResource(staging.p, copySource);

  TexMetadata m{desc.Width, desc.Height, 1, desc.ArraySize, desc.MipLevels,
                (desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) ? uint32_t(TEX_MISC_TEXTURECUBE) : 0u,
                0, desc.Format, TEX_DIMENSION_TEXTURE2D};
  if (m.IsCubemap() && (m.arraySize % 6) != 0) m.miscFlags = 0;
  return readInto(ctx, staging.p, m, result);
}

HRESULT createStaging(ID3D11Device* dev, const D3D11_TEXTURE1D_DESC& d, ID3D11Texture1D** out) {
  return dev->CreateTexture1D(&d, nullptr, out);
}
HRESULT createStaging(ID3D11Device* dev, const D3D11_TEXTURE3D_DESC& d, ID3D11Texture3D** out) {
  return dev->CreateTexture3D(&d, nullptr, out);
}
TexMetadata metadataOf(const D3D11_TEXTURE1D_DESC& d) {
  return {d.Width, 1, 1, d.ArraySize, d.MipLevels, 0, 0, d.Format, TEX_DIMENSION_TEXTURE1D};
}
TexMetadata metadataOf(const D3D11_TEXTURE3D_DESC& d) {
  return {d.Width, d.Height, d.Depth, 1, d.MipLevels, 0, 0, d.Format, TEX_DIMENSION_TEXTURE3D};
}

// 1D and volume textures are never multisampled: one staging copy, then read back.
template <class Texture, class Desc>
HRESULT captureSingleSampled(ID3D11Device* dev, ID3D11DeviceContext* ctx, ID3D11Resource* source,
                             ScratchImage& result) {
  ComHolder<Texture> tex;
  HRESULT hr = source->QueryInterface(__uuidof(Texture), reinterpret_cast<void**>(tex.out()));
  if (FAILED(hr)) return hr;
  Desc desc{};
  tex.p->GetDesc(&desc);
  Desc s = desc;
  s.Usage = D3D11_USAGE_STAGING;
  s.BindFlags = 0;
  s.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  s.MiscFlags = 0;
  ComHolder<Texture> staging;
  hr = createStaging(dev, s, staging.out());
  if (FAILED(hr)) return hr;
  ctx->CopyResource(staging.p, source);
  return readInto(ctx, staging.p, metadataOf(desc), result);
}

}  // namespace

HRESULT CaptureTexture(ID3D11Device* pDevice, ID3D11DeviceContext* pContext, ID3D11Resource* pSource,
                       ScratchImage& result) noexcept {
  result.Release();
  if (pDevice == nullptr || pContext == nullptr || pSource == nullptr) return E_INVALIDARG;
  D3D11_RESOURCE_DIMENSION dim = D3D11_RESOURCE_DIMENSION_UNKNOWN;
  pSource->GetType(&dim);
  try {
    switch (dim) {
      case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
        return captureSingleSampled<ID3D11Texture1D, D3D11_TEXTURE1D_DESC>(pDevice, pContext, pSource, result);
      case D3D11_RESOURCE_DIMENSION_TEXTURE2D: return capture2D(pDevice, pContext, pSource, result);
      case D3D11_RESOURCE_DIMENSION_TEXTURE3D:
        return captureSingleSampled<ID3D11Texture3D, D3D11_TEXTURE3D_DESC>(pDevice, pContext, pSource, result);
      default: return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    }
  } catch (...) {
    result.Release();
    return E_OUTOFMEMORY;
  }
}

}  // namespace DirectX
