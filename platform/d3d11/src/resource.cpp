// Buffers and textures: validated creation, byte storage laid out by format_info, initial data.
#include "resource.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "device.h"
#include "dxgi_resource.h"
#include "validate.h"

namespace d3d11 {
namespace {

// Holds the core; the object's ObjectBase points at it (ObjectKind::Resource).
class ResourceHolder {
 public:
  virtual ~ResourceHolder() = default;
  ResourceCore core;
};

// A resource of interface I, described by a Desc that GetDesc returns as stored.
template <class I, class Desc, D3D11_RESOURCE_DIMENSION Dimension>
class ResourceImpl : public DeviceChild<I, ID3D11Resource, ID3D11DeviceChild>, public ResourceHolder {
 public:
  // core lives in the ResourceHolder base, which is constructed before the members, so dxgi_ and
  // setCore can both refer to it here. desc_ is declared ahead of dxgi_ and is therefore filled in
  // first.
  ResourceImpl(Device& device, const Desc& desc)
      : DeviceChild<I, ID3D11Resource, ID3D11DeviceChild>(device), desc_(desc), dxgi_(*this, core) {
    this->setCore(ObjectKind::Resource, &core);
  }
  ~ResourceImpl() override {
    // Gives back exactly the bytes allocate counted. accounted_ is still 0 when allocate failed,
    // so nothing is subtracted then. device() can be used here because the DeviceChild base is
    // destroyed only after this body.
    if (accounted_ != 0) addVideoMemory(this->device(), -std::int64_t(accounted_));
  }

  void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* pResourceDimension) override {
    if (pResourceDimension) *pResourceDimension = Dimension;
  }
  void STDMETHODCALLTYPE GetDesc(Desc* pDesc) override {
    if (pDesc) *pDesc = desc_;
  }
  void STDMETHODCALLTYPE SetEvictionPriority(UINT EvictionPriority) override { eviction_ = EvictionPriority; }
  UINT STDMETHODCALLTYPE GetEvictionPriority() override { return eviction_; }

  // Allocates the store, lays out the subresources and counts the bytes. The store is zeroed
  // unless `uploading` (the initial data then writes it, and upload zeroes what it leaves) or it
  // is fresh from the system.
  HRESULT allocate(const ResourceInfo& info, bool uploading) {
    core.device = &this->device();
    core.info = info;
    std::uint64_t total = 0;
    try {
      if (Dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
        format::SubresourceLayout l{};
        l.width = info.width;
        l.height = l.depth = 1;
        l.rowPitch = info.width;
        l.rowCount = 1;
        l.depthPitch = info.width;
        l.size = info.width;
        l.offset = 0;
        core.layouts.push_back(l);
        total = info.width;
      } else {
        const UINT count = info.mipLevels * info.arraySize;
        core.layouts.resize(count);
        for (UINT i = 0; i < count; ++i) {
          if (!format::subresourceLayout(info.format, info.width, info.height, info.depth, info.mipLevels,
                                         info.arraySize, info.sample.Count, i, &core.layouts[i]))
            return E_INVALIDARG;
        }
        total = format::textureSize(info.format, info.width, info.height, info.depth, info.mipLevels, info.arraySize,
                                    info.sample.Count);
      }
      const bool zeroed = core.bytes.allocate(std::size_t(total));
      if (!uploading && !zeroed) std::memset(core.bytes.data(), 0, core.bytes.size());
      core.mapped.assign(core.layouts.size(), 0);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    accounted_ = total;
    addVideoMemory(this->device(), std::int64_t(total));
    return S_OK;
  }

  // Copies initial data into every subresource, row by row with the caller's pitches (a
  // subresource whose rows lie back to back on both sides in one copy), and zeroes every byte of
  // the store the rows do not cover.
  void upload(const D3D11_SUBRESOURCE_DATA* data) {
    if (data == nullptr) return;
    if (Dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
      copyIntoStore(core.bytes.data(), static_cast<const std::uint8_t*>(data->pSysMem), core.bytes.size());
      return;
    }
    std::uint8_t* const store = core.bytes.data();
    std::uint64_t covered = 0;  // the store is written up to here
    auto zeroUpTo = [&](std::uint64_t at) {
      if (at > covered) std::memset(store + covered, 0, std::size_t(at - covered));
    };
    for (UINT i = 0; i < core.subresourceCount(); ++i) {
      const format::SubresourceLayout& l = core.layouts[i];
      const auto* src = static_cast<const std::uint8_t*>(data[i].pSysMem);
      const std::uint64_t rowBytes = std::uint64_t(l.rowCount) * l.rowPitch;
      const bool packed = data[i].SysMemPitch == l.rowPitch &&
                          (l.depth == 1 || (l.depthPitch == rowBytes && data[i].SysMemSlicePitch == rowBytes));
      if (packed) {
        zeroUpTo(l.offset);
        copyIntoStore(store + l.offset, src, std::size_t(std::uint64_t(l.depth - 1) * l.depthPitch + rowBytes));
        covered = std::max(covered, l.offset + std::uint64_t(l.depth - 1) * l.depthPitch + rowBytes);
        continue;
      }
      for (UINT z = 0; z < l.depth; ++z) {
        const std::uint64_t slice = l.offset + std::uint64_t(z) * l.depthPitch;
        zeroUpTo(slice);
        for (UINT y = 0; y < l.rowCount; ++y) {
          std::memcpy(store + slice + std::uint64_t(y) * l.rowPitch,
                      src + std::uint64_t(z) * data[i].SysMemSlicePitch + std::uint64_t(y) * data[i].SysMemPitch,
                      l.rowPitch);
        }
        covered = std::max(covered, slice + rowBytes);
      }
    }
    zeroUpTo(core.bytes.size());
  }

 protected:
  void* findExtraInterface(REFIID riid) override { return dxgi_.find(riid); }

  // Protected rather than private because the Buffer constructor adjusts it after the base has
  // stored it.
  Desc desc_;

 private:
  DxgiResource dxgi_;  // IDXGIResource, and IDXGISurface1 on one-subresource 2D textures
  std::uint64_t accounted_ = 0;
  UINT eviction_ = DXGI_RESOURCE_PRIORITY_NORMAL;
};

class Buffer final : public ResourceImpl<ID3D11Buffer, D3D11_BUFFER_DESC, D3D11_RESOURCE_DIMENSION_BUFFER> {
 public:
  Buffer(Device& device, const D3D11_BUFFER_DESC& desc) : ResourceImpl(device, desc) {
    // GetDesc returns desc_, so a stride given without the STRUCTURED flag is reported as 0.
    // CreateBuffer applies the same rule to ResourceInfo; keep the two in step.
    if (!(desc_.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED)) desc_.StructureByteStride = 0;
  }
  const char* typeName() const override { return "ID3D11Buffer"; }
};

class Texture1D final
    : public ResourceImpl<ID3D11Texture1D, D3D11_TEXTURE1D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE1D> {
 public:
  using ResourceImpl::ResourceImpl;
  const char* typeName() const override { return "ID3D11Texture1D"; }
};

class Texture2D final
    : public ResourceImpl<ID3D11Texture2D, D3D11_TEXTURE2D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE2D> {
 public:
  using ResourceImpl::ResourceImpl;
  const char* typeName() const override { return "ID3D11Texture2D"; }
};

class Texture3D final
    : public ResourceImpl<ID3D11Texture3D, D3D11_TEXTURE3D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE3D> {
 public:
  using ResourceImpl::ResourceImpl;
  const char* typeName() const override { return "ID3D11Texture3D"; }
};

// The fields every texture description has; the per-dimension infoOf add the rest.
template <class Desc>
ResourceInfo textureInfo(const Desc& d, D3D11_RESOURCE_DIMENSION dimension) {
  // Fields that a description lacks keep the ResourceInfo defaults: height, depth and arraySize 1,
  // and one sample. A 1D texture thus gets height 1 without setting it.
  ResourceInfo i;
  i.dimension = dimension;
  i.format = d.Format;
  i.width = d.Width;
  i.mipLevels = d.MipLevels;
  i.usage = d.Usage;
  i.bindFlags = d.BindFlags;
  i.cpuAccessFlags = d.CPUAccessFlags;
  i.miscFlags = d.MiscFlags;
  return i;
}
ResourceInfo infoOf(const D3D11_TEXTURE1D_DESC& d) {
  ResourceInfo i = textureInfo(d, D3D11_RESOURCE_DIMENSION_TEXTURE1D);
  i.arraySize = d.ArraySize;
  return i;
}
ResourceInfo infoOf(const D3D11_TEXTURE2D_DESC& d) {
  ResourceInfo i = textureInfo(d, D3D11_RESOURCE_DIMENSION_TEXTURE2D);
  i.height = d.Height;
  i.arraySize = d.ArraySize;
  i.sample = d.SampleDesc;
  return i;
}
ResourceInfo infoOf(const D3D11_TEXTURE3D_DESC& d) {
  ResourceInfo i = textureInfo(d, D3D11_RESOURCE_DIMENSION_TEXTURE3D);
  // arraySize stays 1 for a volume, so allocate makes one subresource per mip and the depth slices
  // live inside it.
  i.height = d.Height;
  i.depth = d.Depth;
  return i;
}

// Shared tail of the texture creates: validate (resolving MipLevels 0), allocate, upload.
template <class T, class Desc, class I>
HRESULT createTexture(Device& device, test::CallKind kind, const Desc* pDesc, const D3D11_SUBRESOURCE_DATA* data,
                      I** out, bool backBuffer) {
  if (out) *out = nullptr;
  if (!backBuffer) {
    if (HRESULT hr = beginCreate(device, kind); FAILED(hr)) return hr;
  }
  if (pDesc == nullptr) return E_INVALIDARG;
  if (enumValue(pDesc->Usage) > D3D11_USAGE_STAGING) return E_INVALIDARG;
  ResourceInfo info = infoOf(*pDesc);
  if (HRESULT hr = validateTexture(device, info, data); FAILED(hr)) return hr;
  if (out == nullptr) return S_FALSE;  // validation only, as the runtime answers a NULL out pointer
  Desc stored = *pDesc;
  stored.MipLevels = info.mipLevels;
  T* texture = nullptr;
  try {
    texture = new T(device, stored);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (HRESULT hr = texture->allocate(info, data != nullptr); FAILED(hr)) {
    texture->Release();  // never registered, never seen: lets go of its device reference
    return hr;
  }
  texture->core.isBackBuffer = backBuffer;
  texture->upload(data);
  registerObject(device, texture);
  *out = texture;
  return S_OK;
}

}  // namespace

// The kind given here has to match the one ResourceImpl passes to setCore, as coreOf hands back
// the stored pointer as a ResourceCore.
ResourceCore* resourceCore(ID3D11Resource* resource) { return coreOf<ResourceCore>(resource, ObjectKind::Resource); }

ObjectBase* resourceObject(ID3D11Resource* resource) { return objectOf(resource, ObjectKind::Resource); }

HRESULT createBackBuffer(Device& device, const D3D11_TEXTURE2D_DESC& desc, ID3D11Texture2D** texture) {
  // The call kind is not used on this path, because beginCreate is skipped when the last argument
  // is true. Null initial data leaves the buffer zeroed.
  return createTexture<Texture2D>(device, test::CallKind::CreateTexture2D, &desc, nullptr, texture, true);
}

HRESULT STDMETHODCALLTYPE Device::CreateBuffer(const D3D11_BUFFER_DESC* pDesc,
                                               const D3D11_SUBRESOURCE_DATA* pInitialData, ID3D11Buffer** ppBuffer) {
  if (ppBuffer) *ppBuffer = nullptr;
  if (HRESULT hr = beginCreate(*this, test::CallKind::CreateBuffer); FAILED(hr)) return hr;
  if (pDesc == nullptr) return E_INVALIDARG;
  if (HRESULT hr = validateBuffer(*this, *pDesc, pInitialData); FAILED(hr)) return hr;
  if (ppBuffer == nullptr) return S_FALSE;
  ResourceInfo info;
  info.dimension = D3D11_RESOURCE_DIMENSION_BUFFER;
  info.width = pDesc->ByteWidth;
  info.usage = pDesc->Usage;
  info.bindFlags = pDesc->BindFlags;
  info.cpuAccessFlags = pDesc->CPUAccessFlags;
  info.miscFlags = pDesc->MiscFlags;
  info.structureByteStride =
      (pDesc->MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) ? pDesc->StructureByteStride : 0;
  Buffer* buffer = nullptr;
  try {
    buffer = new Buffer(*this, *pDesc);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (HRESULT hr = buffer->allocate(info, pInitialData != nullptr); FAILED(hr)) {
    buffer->Release();
    return hr;
  }
  buffer->upload(pInitialData);
  registerObject(*this, buffer);
  *ppBuffer = buffer;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Device::CreateTexture1D(const D3D11_TEXTURE1D_DESC* pDesc,
                                                  const D3D11_SUBRESOURCE_DATA* pInitialData,
                                                  ID3D11Texture1D** ppTexture1D) {
  return createTexture<Texture1D>(*this, test::CallKind::CreateTexture1D, pDesc, pInitialData, ppTexture1D, false);
}

HRESULT STDMETHODCALLTYPE Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc,
                                                  const D3D11_SUBRESOURCE_DATA* pInitialData,
                                                  ID3D11Texture2D** ppTexture2D) {
  return createTexture<Texture2D>(*this, test::CallKind::CreateTexture2D, pDesc, pInitialData, ppTexture2D, false);
}

HRESULT STDMETHODCALLTYPE Device::CreateTexture3D(const D3D11_TEXTURE3D_DESC* pDesc,
                                                  const D3D11_SUBRESOURCE_DATA* pInitialData,
                                                  ID3D11Texture3D** ppTexture3D) {
  return createTexture<Texture3D>(*this, test::CallKind::CreateTexture3D, pDesc, pInitialData, ppTexture3D, false);
}

}  // namespace d3d11
