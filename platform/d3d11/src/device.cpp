// The device object: lifetime, registry, capabilities, removal and the DXGI device methods.
// Creation methods live beside their objects (resource.cpp, view.cpp, state_objects.cpp,
// query.cpp, shader.cpp).
#include "device.h"

#include "deferred_context.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <windows.h>

#include "debug_layer.h"
#include "dxgi_adapter.h"
#include "format_info.h"
#include "validate.h"

#include "context.h"

namespace d3d11 {

// ---- registry ------------------------------------------------------------------------------------

void registerObject(Device& device, ObjectBase* object) {
  // The registry holds plain pointers and takes no reference, so an object has to be unregistered
  // before its memory goes.
  std::lock_guard<std::mutex> lock(device.state.mutex);
  device.state.live.insert(object);
}

void unregisterObject(Device& device, ObjectBase* object) {
  std::lock_guard<std::mutex> lock(device.state.mutex);
  device.state.live.erase(object);
}

// The delta is signed so that one function serves both directions: with 100 bytes counted, a delta
// of -40 leaves 60. The sum is done in signed arithmetic and converted back for storage.
void addVideoMemory(Device& device, std::int64_t delta) {
  std::lock_guard<std::mutex> lock(device.state.mutex);
  device.state.videoMemoryBytes = std::uint64_t(std::int64_t(device.state.videoMemoryBytes) + delta);
}

// Shared opening of creation methods. The scripted result comes first, so a call is counted, and a
// scripted failure returned, even on a device that is already removed.
HRESULT beginCreate(Device& device, test::CallKind kind) {
  if (HRESULT hr = scriptedResult(kind); FAILED(hr)) return hr;
  return device.removedResult();
}

// ---- lifetime ------------------------------------------------------------------------------------

Device::Device(Adapter* adapter, D3D_DRIVER_TYPE driverType, UINT flags, D3D_FEATURE_LEVEL level)
    : adapter_(adapter), driverType_(driverType) {
  // The state is filled before registerDevice at the end, so whoever finds the device through the
  // registration sees its flags and level set.
  state.creationFlags = flags;
  state.featureLevel = level;
  // An internal reference keeps the adapter alive as long as the device; the destructor gives it
  // back. A device may also have no adapter, hence the null tests around adapter_.
  if (adapter_) adapter_->internalAddRef();
  // The pointer stays null without the flag, and findExtraInterface relies on that to refuse the
  // debug interfaces.
  if (flags & D3D11_CREATE_DEVICE_DEBUG) debug_ = new DebugLayer(*this);
  registerDevice(this);
}

Device::~Device() {
  // Unregistering comes first, so the device can no longer be found while its parts are being
  // taken down.
  unregisterDevice(this);
  delete debug_;
  if (adapter_) adapter_->internalRelease();
}

// Kept apart from the constructor because creating the context can fail, and a constructor could
// only report that by throwing. On false the device has no context.
bool Device::init() {
  context_ = createImmediateContext(*this);
  if (context_ == nullptr) return false;
  contextInterface_ = context_;
  return true;
}

void Device::destroy() {
  // The device holds its immediate context; the context has already dropped its bindings.
  if (context_) {
    // Clearing again here is needed for paths that end the device without going through the public
    // Release. It precedes the release because the context may be gone afterwards.
    context_->clearState();
    context_->internalRelease();
  }
  // The pointers are cleared before the delete so that code run by the destructor finds no
  // context.
  context_ = nullptr;
  contextInterface_ = nullptr;
  // No member may be touched after this line.
  delete this;
}

HRESULT STDMETHODCALLTYPE Device::QueryInterface(REFIID riid, void** ppv) { return Object::QueryInterface(riid, ppv); }
ULONG STDMETHODCALLTYPE Device::AddRef() { return Object::AddRef(); }

ULONG STDMETHODCALLTYPE Device::Release() {
  // Hold the device while the last public reference goes: bindings on the context are internal
  // references of the device's children and would otherwise keep it alive forever.
  internalAddRef();
  // The count of public references left, kept in a local because the object may no longer exist
  // when it is returned.
  const ULONG left = Object::Release();
  // Drops the bindings once no caller holds the device. The internal reference taken above keeps
  // both the device and context_ valid during this call.
  if (left == 0 && context_) context_->clearState();
  // This can destroy the device, so only the local count is used after it.
  internalRelease();
  return left;
}

// Answers the two interfaces that live in the separate debug layer object. Each is returned as its
// exact base pointer, since a void* cannot be adjusted later.
void* Device::findExtraInterface(REFIID riid) {
  if (debug_ == nullptr) return nullptr;  // the debug layer exists only with D3D11_CREATE_DEVICE_DEBUG
  if (IsEqualIID(riid, __uuidof(ID3D11Debug))) return debug_->debug();
  if (IsEqualIID(riid, __uuidof(ID3D11InfoQueue))) return debug_->infoQueue();
  return nullptr;
}

// Reduces every removal reason to DXGI_ERROR_DEVICE_REMOVED, the code other calls return;
// GetDeviceRemovedReason gives the stored one. Reads the atomic without the lock, so it is cheap
// enough for each call.
HRESULT Device::removedResult() {
  return state.removedReason.load(std::memory_order_acquire) == S_OK ? S_OK : DXGI_ERROR_DEVICE_REMOVED;
}

void Device::remove(HRESULT reason) {
  std::vector<HANDLE> events;
  {
    // Storing the reason and listing the events happen under one lock, which pairs with
    // RegisterDeviceRemovedEvent: an event is either in the map by now or its registration sees
    // the reason.
    std::lock_guard<std::mutex> lock(state.mutex);
    // The first reason wins; later removals do not overwrite it. A reason that is not a failure
    // code, such as S_OK, is replaced by DXGI_ERROR_DEVICE_REMOVED, because a stored S_OK would
    // mean the device is still alive.
    if (state.removedReason.load(std::memory_order_relaxed) == S_OK)
      state.removedReason.store(FAILED(reason) ? reason : DXGI_ERROR_DEVICE_REMOVED, std::memory_order_release);
    // Handles are copied so that they can be signalled after the lock is released, when woken
    // threads can enter the device without waiting on it.
    for (const auto& [cookie, event] : state.removalEvents) events.push_back(event);
  }
  for (HANDLE e : events) SetEvent(e);
}

std::uint64_t Device::maxResourceBytes() const {
  // max(128 MB, a quarter of the dedicated memory), at most 2 GB.
  std::uint64_t vram = adapter_ ? std::uint64_t(adapter_->config().dedicatedVideoMemory) : 0;
  // With 256 MB of dedicated memory a quarter is 64 MB, so the 128 MB floor applies; with 4 GB the
  // limit is 1 GB. No adapter counts as 0 bytes and gives the floor.
  std::uint64_t limit = std::max<std::uint64_t>(std::uint64_t(D3D11_REQ_RESOURCE_SIZE_IN_MEGABYTES_EXPRESSION_A_TERM) << 20,
                                                vram / 4);
  // 16 GB would give 4 GB and is cut to 2 GB. The cast comes before the shift because 2048 << 20
  // does not fit a 32-bit int.
  return std::min<std::uint64_t>(limit, std::uint64_t(2048) << 20);
}

// ---- capabilities --------------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE Device::CheckFormatSupport(DXGI_FORMAT Format, UINT* pFormatSupport) {
  // The script is asked before the arguments are checked, so calls with bad arguments are counted
  // too.
  if (HRESULT hr = scriptedResult(test::CallKind::CheckFormatSupport); FAILED(hr)) return hr;
  if (pFormatSupport == nullptr) return E_INVALIDARG;
  *pFormatSupport = format::supportAt(Format, state.featureLevel);
  // A mask of 0 means the format has no use at this feature level, and that is reported as a
  // failure although the output has been written.
  return *pFormatSupport == 0 ? E_FAIL : S_OK;
}

HRESULT STDMETHODCALLTYPE Device::CheckMultisampleQualityLevels(DXGI_FORMAT Format, UINT SampleCount,
                                                                UINT* pNumQualityLevels) {
  // Zeroed first, so each failure below leaves 0 levels rather than the caller's old value.
  if (pNumQualityLevels) *pNumQualityLevels = 0;
  if (HRESULT hr = scriptedResult(test::CallKind::CheckMultisampleQualityLevels); FAILED(hr)) return hr;
  if (pNumQualityLevels == nullptr) return E_INVALIDARG;
  // DXGI_FORMAT_UNKNOWN is let through to the level lookup; other values outside the format table
  // are argument errors.
  if (Format != DXGI_FORMAT_UNKNOWN && !format::isKnown(Format)) return E_INVALIDARG;  // not a DXGI format
  // Counts from 1 to 32 go on to the lookup. 0 and 33 give E_FAIL, not E_INVALIDARG, and a legal
  // count without support gives S_OK with 0 levels if the lookup answers 0.
  if (SampleCount == 0 || SampleCount > D3D11_MAX_MULTISAMPLE_SAMPLE_COUNT) return E_FAIL;
  *pNumQualityLevels = multisampleQualityLevels(Format, SampleCount);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Device::CheckMultisampleQualityLevels1(DXGI_FORMAT Format, UINT SampleCount, UINT Flags,
                                                                 UINT* pNumQualityLevels) {
  // The tiled question is answered here without consulting the script or counting a call. Other
  // flags are ignored and the older method does the work, so those calls count as its own.
  if (Flags & D3D11_CHECK_MULTISAMPLE_QUALITY_LEVELS_TILED_RESOURCE) {
    if (pNumQualityLevels) *pNumQualityLevels = 0;  // no tiled resources here
    return pNumQualityLevels ? S_OK : E_INVALIDARG;
  }
  return CheckMultisampleQualityLevels(Format, SampleCount, pNumQualityLevels);
}

void STDMETHODCALLTYPE Device::CheckCounterInfo(D3D11_COUNTER_INFO* pCounterInfo) {
  if (pCounterInfo == nullptr) return;
  // No device-dependent counters.
  pCounterInfo->LastDeviceDependentCounter = D3D11_COUNTER(0);
  // Zero simultaneous counters agrees with CheckCounter, which refuses every description.
  pCounterInfo->NumSimultaneousCounters = 0;
  pCounterInfo->NumDetectableParallelUnits = 1;
}

HRESULT STDMETHODCALLTYPE Device::CheckCounter(const D3D11_COUNTER_DESC* pDesc, D3D11_COUNTER_TYPE*, UINT*, LPSTR,
                                               UINT*, LPSTR, UINT*, LPSTR, UINT*) {
  if (pDesc == nullptr) return E_INVALIDARG;
  // The output pointers are left untouched, so callers must test the result before reading them.
  return DXGI_ERROR_UNSUPPORTED;
}

namespace {

// Gives the typed view of the caller's block only when the size matches exactly.
// D3D11_FEATURE_DATA_THREADING is two 4-byte BOOLs, so 8 is accepted while 4 or 12 yields null,
// which the cases turn into E_INVALIDARG.
template <class T>
T* featureData(void* data, UINT size) {
  return (data != nullptr && size == sizeof(T)) ? static_cast<T*>(data) : nullptr;
}

}  // namespace

// Each case checks the block through featureData before writing, so a wrong size or a null pointer
// leaves the caller's memory alone.
HRESULT STDMETHODCALLTYPE Device::CheckFeatureSupport(D3D11_FEATURE Feature, void* pFeatureSupportData,
                                                      UINT FeatureSupportDataSize) {
  if (HRESULT hr = scriptedResult(test::CallKind::CheckFeatureSupport); FAILED(hr)) return hr;
  void* d = pFeatureSupportData;
  const UINT n = FeatureSupportDataSize;
  switch (Feature) {
    case D3D11_FEATURE_THREADING: {
      auto* t = featureData<D3D11_FEATURE_DATA_THREADING>(d, n);
      if (!t) return E_INVALIDARG;
      // These two answers come from the process-wide control state, not the device, so a test can
      // change them after creation. They are plain bools, hence the lock, which also keeps the
      // pair consistent.
      ControlState& c = control();
      std::lock_guard<std::mutex> lock(c.mutex);
      t->DriverConcurrentCreates = c.concurrentCreates ? TRUE : FALSE;
      t->DriverCommandLists = c.commandLists ? TRUE : FALSE;
      return S_OK;
    }
    case D3D11_FEATURE_DOUBLES: {
      auto* t = featureData<D3D11_FEATURE_DATA_DOUBLES>(d, n);
      if (!t) return E_INVALIDARG;
      t->DoublePrecisionFloatShaderOps = FALSE;
      return S_OK;
    }
    case D3D11_FEATURE_FORMAT_SUPPORT: {
      auto* t = featureData<D3D11_FEATURE_DATA_FORMAT_SUPPORT>(d, n);
      if (!t) return E_INVALIDARG;
      // The same struct carries the question and the answer: InFormat is read, OutFormatSupport
      // written. The rule matches CheckFormatSupport, though the call is counted as
      // CheckFeatureSupport.
      t->OutFormatSupport = format::supportAt(t->InFormat, state.featureLevel);
      return t->OutFormatSupport == 0 ? E_FAIL : S_OK;
    }
    case D3D11_FEATURE_FORMAT_SUPPORT2: {
      auto* t = featureData<D3D11_FEATURE_DATA_FORMAT_SUPPORT2>(d, n);
      if (!t) return E_INVALIDARG;
      t->OutFormatSupport2 = 0;
      // The second mask is 0 even for usable formats, so success is decided by the first mask: a
      // supported format gives S_OK with no extra capabilities.
      return format::supportAt(t->InFormat, state.featureLevel) == 0 ? E_FAIL : S_OK;
    }
    case D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS: {
      auto* t = featureData<D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS>(d, n);
      if (!t) return E_INVALIDARG;
      t->ComputeShaders_Plus_RawAndStructuredBuffers_Via_Shader_4_x = TRUE;
      return S_OK;
    }
    case D3D11_FEATURE_D3D11_OPTIONS: {
      auto* t = featureData<D3D11_FEATURE_DATA_D3D11_OPTIONS>(d, n);
      if (!t) return E_INVALIDARG;
      *t = d3d11Options();
      return S_OK;
    }
    case D3D11_FEATURE_ARCHITECTURE_INFO: {
      auto* t = featureData<D3D11_FEATURE_DATA_ARCHITECTURE_INFO>(d, n);
      if (!t) return E_INVALIDARG;
      t->TileBasedDeferredRenderer = FALSE;
      return S_OK;
    }
    case D3D11_FEATURE_D3D9_OPTIONS: {
      auto* t = featureData<D3D11_FEATURE_DATA_D3D9_OPTIONS>(d, n);
      if (!t) return E_INVALIDARG;
      t->FullNonPow2TextureSupport = TRUE;
      return S_OK;
    }
    case D3D11_FEATURE_SHADER_MIN_PRECISION_SUPPORT: {
      auto* t = featureData<D3D11_FEATURE_DATA_SHADER_MIN_PRECISION_SUPPORT>(d, n);
      if (!t) return E_INVALIDARG;
      // 0 means no reduced precision is offered, so shaders run at full precision.
      t->PixelShaderMinPrecision = 0;
      t->AllOtherShaderStagesMinPrecision = 0;
      return S_OK;
    }
    case D3D11_FEATURE_D3D9_SHADOW_SUPPORT: {
      auto* t = featureData<D3D11_FEATURE_DATA_D3D9_SHADOW_SUPPORT>(d, n);
      if (!t) return E_INVALIDARG;
      t->SupportsDepthAsTextureWithLessEqualComparisonFilter = TRUE;
      return S_OK;
    }
    case D3D11_FEATURE_D3D9_SIMPLE_INSTANCING_SUPPORT: {
      auto* t = featureData<D3D11_FEATURE_DATA_D3D9_SIMPLE_INSTANCING_SUPPORT>(d, n);
      if (!t) return E_INVALIDARG;
      t->SimpleInstancingSupported = TRUE;
      return S_OK;
    }
    case D3D11_FEATURE_MARKER_SUPPORT: {
      auto* t = featureData<D3D11_FEATURE_DATA_MARKER_SUPPORT>(d, n);
      if (!t) return E_INVALIDARG;
      t->Profile = FALSE;
      return S_OK;
    }
    default:
      // The caller's block is not written, so the result code is the only answer.
      return E_INVALIDARG;  // features this device does not report
  }
}

// ---- plain device state ---------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE Device::GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData) {
  // Private data of the device lives in its own store; the three methods pass their arguments and
  // results straight through.
  return privateData_.get(guid, pDataSize, pData);
}
HRESULT STDMETHODCALLTYPE Device::SetPrivateData(REFGUID guid, UINT DataSize, const void* pData) {
  return privateData_.set(guid, DataSize, pData);
}
HRESULT STDMETHODCALLTYPE Device::SetPrivateDataInterface(REFGUID guid, const IUnknown* pData) {
  return privateData_.setInterface(guid, pData);
}

D3D_FEATURE_LEVEL STDMETHODCALLTYPE Device::GetFeatureLevel() { return state.featureLevel; }
UINT STDMETHODCALLTYPE Device::GetCreationFlags() { return state.creationFlags; }

// The stored reason itself, or S_OK while the device is alive. The acquire load pairs with the
// release store in remove().
HRESULT STDMETHODCALLTYPE Device::GetDeviceRemovedReason() { return state.removedReason.load(std::memory_order_acquire); }

void STDMETHODCALLTYPE Device::GetImmediateContext(ID3D11DeviceContext** ppImmediateContext) {
  if (ppImmediateContext == nullptr) return;
  *ppImmediateContext = contextInterface_;
  // The caller receives a public reference and has to release it.
  if (contextInterface_) contextInterface_->AddRef();
}

HRESULT STDMETHODCALLTYPE Device::SetExceptionMode(UINT RaiseFlags) {
  // Any bit other than DRIVER_INTERNAL_ERROR rejects the whole mask, and the earlier mode stays.
  if (RaiseFlags & ~UINT(D3D11_RAISE_FLAG_DRIVER_INTERNAL_ERROR)) return E_INVALIDARG;
  exceptionMode_ = RaiseFlags;
  return S_OK;
}
UINT STDMETHODCALLTYPE Device::GetExceptionMode() { return exceptionMode_; }

// Deferred contexts record; their command lists run on the immediate context (deferred_context.h).
// A single-threaded device has none.
HRESULT STDMETHODCALLTYPE Device::CreateDeferredContext(UINT ContextFlags, ID3D11DeviceContext** ppDeferredContext) {
  if (ppDeferredContext) *ppDeferredContext = nullptr;
  if (HRESULT hr = beginCreate(*this, test::CallKind::CreateDeferredContext); FAILED(hr)) return hr;
  if (ContextFlags != 0 || ppDeferredContext == nullptr) return E_INVALIDARG;
  if (state.creationFlags & D3D11_CREATE_DEVICE_SINGLETHREADED) return DXGI_ERROR_INVALID_CALL;
  return createDeferredContext(*this, ppDeferredContext);
}

HRESULT STDMETHODCALLTYPE Device::OpenSharedResource(HANDLE, REFIID, void** ppResource) {
  if (ppResource) *ppResource = nullptr;
  return E_NOTIMPL;
}

// ---- removal --------------------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE Device::RegisterDeviceRemovedEvent(HANDLE hEvent, DWORD* pdwCookie) {
  // A scripted failure returns before a cookie is handed out or the event is stored.
  if (HRESULT hr = scriptedResult(test::CallKind::RegisterDeviceRemovedEvent); FAILED(hr)) return hr;
  if (hEvent == nullptr || pdwCookie == nullptr) return E_INVALIDARG;
  bool alreadyRemoved = false;
  {
    // Adding the event and reading the removal state under one lock closes the gap between them.
    // If remove() ran first, alreadyRemoved is true and the event is signalled below; if it runs
    // later, it finds the event in the map.
    std::lock_guard<std::mutex> lock(state.mutex);
    *pdwCookie = state.nextCookie++;
    state.removalEvents[*pdwCookie] = hEvent;
    alreadyRemoved = state.removedReason.load(std::memory_order_relaxed) != S_OK;
  }
  // Registering on a removed device signals at once, so a waiter does not hang on a removal that
  // has already happened.
  if (alreadyRemoved) SetEvent(hEvent);
  return S_OK;
}

void STDMETHODCALLTYPE Device::UnregisterDeviceRemoved(DWORD dwCookie) {
  std::lock_guard<std::mutex> lock(state.mutex);
  // An unknown or already erased cookie is ignored. The handle is not closed, as it still belongs
  // to the caller.
  state.removalEvents.erase(dwCookie);
}

// Every 11.1 option is FALSE: they describe what the ID3D11DeviceContext1 calls can do
// (constant-buffer offsets and partial updates, NO_OVERWRITE maps of constant buffers and buffer
// views, ClearView, discards), and this device has no ID3D11DeviceContext1. ID3D11Device1 itself
// stays, as ID3D11Device4 (removal events) derives from it.
D3D11_FEATURE_DATA_D3D11_OPTIONS Device::d3d11Options() {
  D3D11_FEATURE_DATA_D3D11_OPTIONS o;
  // FALSE is 0, so zeroing the struct answers every option at once.
  std::memset(&o, 0, sizeof o);
  return o;
}

// ---- 11.1 - 11.3 additions this device does not provide -------------------------------------------

// Stub: there is no ID3D11DeviceContext1 (D3D11_OPTIONS reports its features FALSE). Says so
// once, so a caller that uses it anyway is seen.
void STDMETHODCALLTYPE Device::GetImmediateContext1(ID3D11DeviceContext1** pp) {
  static std::once_flag said;
  std::call_once(said, [] {
    std::fprintf(stderr, "d3d11: GetImmediateContext1 is not provided by the software device (no "
                         "ID3D11DeviceContext1; D3D11_FEATURE_D3D11_OPTIONS reports its features FALSE)\n");
  });
  if (pp) *pp = nullptr;
}
HRESULT STDMETHODCALLTYPE Device::CreateDeferredContext1(UINT, ID3D11DeviceContext1** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Device::CreateBlendState1(const D3D11_BLEND_DESC1*, ID3D11BlendState1** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Device::CreateDeviceContextState(UINT, const D3D_FEATURE_LEVEL*, UINT, UINT, REFIID,
                                                           D3D_FEATURE_LEVEL* level, ID3DDeviceContextState** pp) {
  if (level) *level = D3D_FEATURE_LEVEL(0);
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Device::OpenSharedResource1(HANDLE, REFIID, void** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Device::OpenSharedResourceByName(LPCWSTR, DWORD, REFIID, void** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
void STDMETHODCALLTYPE Device::GetImmediateContext2(ID3D11DeviceContext2** pp) {
  if (pp) *pp = nullptr;
}
HRESULT STDMETHODCALLTYPE Device::CreateDeferredContext2(UINT, ID3D11DeviceContext2** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
void STDMETHODCALLTYPE Device::GetResourceTiling(ID3D11Resource*, UINT* pNumTiles, D3D11_PACKED_MIP_DESC* pPacked,
                                                 D3D11_TILE_SHAPE* pShape, UINT* pNumSubresourceTilings, UINT,
                                                 D3D11_SUBRESOURCE_TILING*) {
  // No resource is tiled: everything reads back as zero.
  if (pNumTiles) *pNumTiles = 0;
  if (pPacked) std::memset(pPacked, 0, sizeof(*pPacked));
  if (pShape) std::memset(pShape, 0, sizeof(*pShape));
  if (pNumSubresourceTilings) *pNumSubresourceTilings = 0;
}
HRESULT STDMETHODCALLTYPE Device::CreateTexture2D1(const D3D11_TEXTURE2D_DESC1*, const D3D11_SUBRESOURCE_DATA*,
                                                   ID3D11Texture2D1** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Device::CreateTexture3D1(const D3D11_TEXTURE3D_DESC1*, const D3D11_SUBRESOURCE_DATA*,
                                                   ID3D11Texture3D1** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Device::CreateRasterizerState2(const D3D11_RASTERIZER_DESC2*, ID3D11RasterizerState2** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Device::CreateShaderResourceView1(ID3D11Resource*, const D3D11_SHADER_RESOURCE_VIEW_DESC1*,
                                                            ID3D11ShaderResourceView1** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Device::CreateUnorderedAccessView1(ID3D11Resource*, const D3D11_UNORDERED_ACCESS_VIEW_DESC1*,
                                                             ID3D11UnorderedAccessView1** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Device::CreateRenderTargetView1(ID3D11Resource*, const D3D11_RENDER_TARGET_VIEW_DESC1*,
                                                          ID3D11RenderTargetView1** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Device::CreateQuery1(const D3D11_QUERY_DESC1*, ID3D11Query1** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
void STDMETHODCALLTYPE Device::GetImmediateContext3(ID3D11DeviceContext3** pp) {
  if (pp) *pp = nullptr;
}
HRESULT STDMETHODCALLTYPE Device::CreateDeferredContext3(UINT, ID3D11DeviceContext3** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
// Only CPU-accessible default textures may be written or read this way; none exist at 11_0.
void STDMETHODCALLTYPE Device::WriteToSubresource(ID3D11Resource*, UINT, const D3D11_BOX*, const void*, UINT, UINT) {}
void STDMETHODCALLTYPE Device::ReadFromSubresource(void*, UINT, UINT, ID3D11Resource*, UINT, const D3D11_BOX*) {}

// ---- IDXGIDevice ----------------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE Device::GetParent(REFIID riid, void** ppParent) {
  if (ppParent == nullptr) return E_INVALIDARG;
  *ppParent = nullptr;
  // The parent of a DXGI device is its adapter, so without one there is no interface to give.
  // GetAdapter reports the same situation as DXGI_ERROR_UNSUPPORTED.
  if (adapter_ == nullptr) return E_NOINTERFACE;
  return adapter_->queryUnscripted(riid, ppParent);
}

HRESULT STDMETHODCALLTYPE Device::GetAdapter(IDXGIAdapter** pAdapter) {
  if (pAdapter == nullptr) return E_INVALIDARG;
  *pAdapter = nullptr;
  if (adapter_ == nullptr) return DXGI_ERROR_UNSUPPORTED;
  // The pointer and its result code both come from the adapter; on failure before this point the
  // output is already null.
  return adapter_->queryUnscripted(__uuidof(IDXGIAdapter), reinterpret_cast<void**>(pAdapter));
}

HRESULT STDMETHODCALLTYPE Device::CreateSurface(const DXGI_SURFACE_DESC*, UINT, DXGI_USAGE, const DXGI_SHARED_RESOURCE*,
                                                IDXGISurface** ppSurface) {
  if (ppSurface) *ppSurface = nullptr;
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE Device::QueryResourceResidency(IUnknown* const* ppResources, DXGI_RESIDENCY* pResidencyStatus,
                                                         UINT NumResources) {
  // Null arrays are accepted when NumResources is 0, in which case the loop does not run and the
  // call succeeds.
  if ((ppResources == nullptr || pResidencyStatus == nullptr) && NumResources != 0) return E_INVALIDARG;
  // The resources are not looked at, so even a null entry is reported as fully resident.
  for (UINT i = 0; i < NumResources; ++i) pResidencyStatus[i] = DXGI_RESIDENCY_FULLY_RESIDENT;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Device::SetGPUThreadPriority(INT Priority) {
  // Both ends are included: -7 and 7 are accepted, while 8 is refused and leaves the earlier
  // priority in place. The value is kept for GetGPUThreadPriority.
  if (Priority < -7 || Priority > 7) return E_INVALIDARG;
  gpuThreadPriority_ = Priority;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Device::GetGPUThreadPriority(INT* pPriority) {
  if (pPriority == nullptr) return E_INVALIDARG;
  *pPriority = gpuThreadPriority_;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Device::SetMaximumFrameLatency(UINT MaxLatency) {
  // 16 is the highest latency accepted; 17 fails and keeps the old value. These two methods report
  // bad arguments with the DXGI code, where the priority methods use E_INVALIDARG.
  if (MaxLatency > 16) return DXGI_ERROR_INVALID_CALL;
  // 0 is stored as 3, so GetMaximumFrameLatency then reads back 3, not 0.
  maxFrameLatency_ = MaxLatency == 0 ? 3 : MaxLatency;  // 0 restores the default
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Device::GetMaximumFrameLatency(UINT* pMaxLatency) {
  if (pMaxLatency == nullptr) return DXGI_ERROR_INVALID_CALL;
  *pMaxLatency = maxFrameLatency_;
  return S_OK;
}

}  // namespace d3d11
