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
// keeps the previous bytes (the runtime promises nothing about them) unless the controls ask
// for a poison fill. With a row-pitch alignment set, a texture map hands out a copy whose rows
// start that far apart; Unmap after a write map copies the rows back.
#include <cstring>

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

  core->mapped[Subresource] = std::uint8_t(MapType);  // the type, for Unmap (never 0)
  const int poison = MapType == D3D11_MAP_WRITE_DISCARD ? control().discardPoison.load(std::memory_order_relaxed) : -1;
  if (core->info.dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
    if (poison >= 0) std::memset(core->bytes.data(), poison, core->bytes.size());
    pMappedResource->pData = core->bytes.data();
    pMappedResource->RowPitch = core->info.width;
    pMappedResource->DepthPitch = core->info.width;
    return S_OK;
  }
  const format::SubresourceLayout& l = core->layouts[Subresource];
  const UINT alignment = control().mapRowPitchAlignment.load(std::memory_order_relaxed);
  const std::uint64_t pitch = alignment > 1 ? (std::uint64_t(l.rowPitch) + alignment - 1) / alignment * alignment : l.rowPitch;
  if (pitch == l.rowPitch) {
    if (poison >= 0) std::memset(core->data(Subresource), poison, std::size_t(l.size));
    pMappedResource->pData = core->data(Subresource);
    pMappedResource->RowPitch = l.rowPitch;
    pMappedResource->DepthPitch = UINT(l.depthPitch);
    return S_OK;
  }
  // Padded rows: a copy of the subresource (or the poison) that Unmap writes back.
  forgetPaddedMap(core, Subresource);  // a stale entry of a resource that died while mapped
  PaddedMap& m = paddedMaps_.emplace_back();
  m.core = core;
  m.subresource = Subresource;
  m.rowPitch = UINT(pitch);
  m.depthPitch = UINT(pitch * l.rowCount);
  m.bytes.assign(std::size_t(m.depthPitch) * l.depth, std::uint8_t(poison >= 0 ? poison : 0));
  if (poison < 0) forEachRow(m, l, [](std::uint8_t* copy, std::uint8_t* store, std::size_t n) { std::memcpy(copy, store, n); });
  pMappedResource->pData = m.bytes.data();
  pMappedResource->RowPitch = m.rowPitch;
  pMappedResource->DepthPitch = m.depthPitch;
  return S_OK;
}

template <class Fn>
void ImmediateContext::forEachRow(PaddedMap& m, const format::SubresourceLayout& l, Fn&& fn) {
  std::uint8_t* store = m.core->data(m.subresource);
  for (UINT z = 0; z < l.depth; ++z)
    for (UINT y = 0; y < l.rowCount; ++y)
      fn(m.bytes.data() + std::size_t(z) * m.depthPitch + std::size_t(y) * m.rowPitch,
         store + std::uint64_t(z) * l.depthPitch + std::uint64_t(y) * l.rowPitch, std::size_t(l.rowPitch));
}

void ImmediateContext::forgetPaddedMap(const ResourceCore* core, UINT subresource) {
  for (std::size_t i = 0; i < paddedMaps_.size(); ++i)
    if (paddedMaps_[i].core == core && paddedMaps_[i].subresource == subresource) {
      paddedMaps_.erase(paddedMaps_.begin() + std::ptrdiff_t(i));
      return;
    }
}

void STDMETHODCALLTYPE ImmediateContext::Unmap(ID3D11Resource* pResource, UINT Subresource) {
  test::CallRecord* r = log_.begin(test::CallKind::Unmap);
  CallLog::object(r, pResource);
  CallLog::value(r, std::uint64_t(Subresource));
  ResourceCore* core = pResource ? resourceCore(pResource) : nullptr;
  if (core == nullptr || Subresource >= core->subresourceCount()) return;
  const D3D11_MAP type = D3D11_MAP(core->mapped[Subresource]);
  core->mapped[Subresource] = 0;
  if (type == 0) return;  // unmapping what is not mapped is ignored
  const bool wrote = type != D3D11_MAP_READ;
  if (core->info.dimension != D3D11_RESOURCE_DIMENSION_BUFFER) {
    const format::SubresourceLayout& l = core->layouts[Subresource];
    for (PaddedMap& m : paddedMaps_) {
      if (m.core != core || m.subresource != Subresource) continue;
      if (wrote) forEachRow(m, l, [](std::uint8_t* copy, std::uint8_t* store, std::size_t n) { std::memcpy(store, copy, n); });
      forgetPaddedMap(core, Subresource);
      break;
    }
    if (wrote && CallLog::keepsData()) CallLog::data(r, core->data(Subresource), std::size_t(l.size));
    return;
  }
  if (wrote && CallLog::keepsData()) CallLog::data(r, core->bytes.data(), core->bytes.size());
}

}  // namespace d3d11
