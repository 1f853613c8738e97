// Map/Unmap with the runtime's usage rules:
//   DEFAULT, IMMUTABLE          - never mappable;
//   DYNAMIC                     - WRITE_DISCARD; WRITE_NO_OVERWRITE on buffers only: vertex and
//                                 index buffers always, constant buffers and buffers with
//                                 shader-resource binding only as the device's D3D11_OPTIONS
//                                 report (MapNoOverwriteOnDynamicConstantBuffer/BufferSRV);
//   STAGING                     - READ needs CPU_ACCESS_READ, WRITE needs CPU_ACCESS_WRITE,
//                                 READ_WRITE needs both; no DISCARD / NO_OVERWRITE.
// Refusals answer E_INVALIDARG with pData null. A mapped subresource hands out the resource's
// own bytes with the device's pitches (buffers: RowPitch = DepthPitch = ByteWidth). DISCARD
// keeps the previous bytes (the runtime promises nothing about them).
#include "context.h"
#include "control_state.h"
#include "device.h"
#include "resource.h"

namespace d3d11 {
namespace {

bool noOverwriteAllowed(const ResourceInfo& info) {
  if (info.dimension != D3D11_RESOURCE_DIMENSION_BUFFER) return false;
  const D3D11_FEATURE_DATA_D3D11_OPTIONS options = Device::d3d11Options();
  if ((info.bindFlags & D3D11_BIND_CONSTANT_BUFFER) && !options.MapNoOverwriteOnDynamicConstantBuffer) return false;
  if ((info.bindFlags & D3D11_BIND_SHADER_RESOURCE) && !options.MapNoOverwriteOnDynamicBufferSRV) return false;
  return true;
}

bool mapAllowed(const ResourceInfo& info, D3D11_MAP type) {
  const bool cpuRead = (info.cpuAccessFlags & D3D11_CPU_ACCESS_READ) != 0;
  const bool cpuWrite = (info.cpuAccessFlags & D3D11_CPU_ACCESS_WRITE) != 0;
  switch (info.usage) {
    case D3D11_USAGE_DYNAMIC:
      if (type == D3D11_MAP_WRITE_DISCARD) return cpuWrite;
      if (type == D3D11_MAP_WRITE_NO_OVERWRITE) return cpuWrite && noOverwriteAllowed(info);
      return false;
    case D3D11_USAGE_STAGING:
      if (type == D3D11_MAP_READ) return cpuRead;
      if (type == D3D11_MAP_WRITE) return cpuWrite;
      if (type == D3D11_MAP_READ_WRITE) return cpuRead && cpuWrite;
      return false;
    default:
      return false;  // DEFAULT and IMMUTABLE
  }
}

}  // namespace

HRESULT STDMETHODCALLTYPE ImmediateContext::Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType,
                                                UINT MapFlags, D3D11_MAPPED_SUBRESOURCE* pMappedResource) {
  test::CallRecord* r = log_.begin(test::CallKind::Map, true);
  CallLog::object(r, pResource);
  CallLog::value(r, std::uint64_t(Subresource));
  CallLog::value(r, std::uint64_t(MapType));
  CallLog::value(r, std::uint64_t(MapFlags));
  if (pMappedResource) *pMappedResource = D3D11_MAPPED_SUBRESOURCE{};

  if (HRESULT scripted = scriptedResult(test::CallKind::Map); FAILED(scripted)) return scripted;
  if (HRESULT removed = removedResult(); FAILED(removed)) return removed;
  ResourceCore* core = pResource ? resourceCore(pResource) : nullptr;
  if (core == nullptr || pMappedResource == nullptr) return E_INVALIDARG;
  if (Subresource >= core->subresourceCount() || (MapFlags & ~UINT(D3D11_MAP_FLAG_DO_NOT_WAIT)) != 0) return E_INVALIDARG;
  if (!mapAllowed(core->info, MapType)) return E_INVALIDARG;
  if (core->mapped[Subresource]) return E_INVALIDARG;  // already mapped

  core->mapped[Subresource] = 1;
  if (core->info.dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
    pMappedResource->pData = core->bytes.data();
    pMappedResource->RowPitch = core->info.width;
    pMappedResource->DepthPitch = core->info.width;
  } else {
    const format::SubresourceLayout& l = core->layouts[Subresource];
    pMappedResource->pData = core->data(Subresource);
    pMappedResource->RowPitch = l.rowPitch;
    pMappedResource->DepthPitch = UINT(l.depthPitch);
  }
  return S_OK;
}

void STDMETHODCALLTYPE ImmediateContext::Unmap(ID3D11Resource* pResource, UINT Subresource) {
  test::CallRecord* r = log_.begin(test::CallKind::Unmap);
  CallLog::object(r, pResource);
  CallLog::value(r, std::uint64_t(Subresource));
  ResourceCore* core = pResource ? resourceCore(pResource) : nullptr;
  if (core == nullptr || Subresource >= core->subresourceCount()) return;
  core->mapped[Subresource] = 0;  // unmapping what is not mapped is ignored
}

}  // namespace d3d11
