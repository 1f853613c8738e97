/*
 * Implements a swap chain whose back buffers are ordinary textures, with nothing shown on screen:
 * presenting counts, records its arguments and returns a result that a test may have queued. A
 * description goes through validateSwapChainDesc, the constructor stores it, and createBuffers
 * turns it into textures; ResizeBuffers repeats that path with rollback. The mutex guards the
 * description, buffers, fullscreen state and counters, while scripted results come from the shared
 * control state under its own lock. Buffers carry one internal reference from the chain, and
 * ResizeBuffers depends on that exact count to detect other holders.
 */
#include "swap_chain.h"

#include <windows.h>

#include "control_state.h"
#include "device.h"
#include "dxgi_adapter.h"
#include "dxgi_factory.h"
#include "dxgi_output.h"
#include "query.h"
#include "resource.h"
#include "validate.h"

namespace d3d11 {
namespace {

bool isFlipModel(DXGI_SWAP_EFFECT effect) {
  return effect == DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL || effect == DXGI_SWAP_EFFECT_FLIP_DISCARD;
}

// Formats a swap chain's buffers may have.
bool isBackBufferFormat(DXGI_FORMAT f, bool flip) {
  // sRGB formats pass only for the two blit effects, so R8G8B8A8_UNORM_SRGB is accepted with
  // DISCARD and refused with FLIP_DISCARD.
  switch (f) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R10G10B10A2_UNORM:
      return true;
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
      return !flip;  // flip-model buffers are never sRGB; their views may be
    default:
      return false;
  }
}

ObjectBase* objectOf(ID3D11Texture2D* texture) { return resourceObject(texture); }

}  // namespace

// Changes desc only by filling in zero sizes, and only after the other checks have passed.
// ResizeBuffers passes a copy, so a refusal leaves the chain's own description alone.
HRESULT validateSwapChainDesc(Device& device, DXGI_SWAP_CHAIN_DESC& desc) {
  if (desc.OutputWindow == nullptr || !IsWindow(desc.OutputWindow)) return DXGI_ERROR_INVALID_CALL;
  const bool flip = isFlipModel(desc.SwapEffect);
  if (desc.SwapEffect != DXGI_SWAP_EFFECT_DISCARD && desc.SwapEffect != DXGI_SWAP_EFFECT_SEQUENTIAL && !flip)
    return DXGI_ERROR_INVALID_CALL;
  if (desc.BufferCount == 0 || desc.BufferCount > DXGI_MAX_SWAP_CHAIN_BUFFERS) return DXGI_ERROR_INVALID_CALL;
  // Flip effects need at least two buffers to rotate and cannot be multisampled; a blit chain may
  // have a single buffer.
  if (flip && (desc.BufferCount < 2 || desc.SampleDesc.Count != 1)) return DXGI_ERROR_INVALID_CALL;
  if (!isBackBufferFormat(desc.BufferDesc.Format, flip)) return DXGI_ERROR_INVALID_CALL;
  if (desc.SampleDesc.Count == 0) return DXGI_ERROR_INVALID_CALL;
  // Quality must be below the level count. With one level only quality 0 passes, and with zero
  // levels the unsigned comparison refuses everything.
  if (desc.SampleDesc.Quality >= multisampleQualityLevels(desc.BufferDesc.Format, desc.SampleDesc.Count))
    return DXGI_ERROR_INVALID_CALL;
  if (desc.BufferDesc.Width == 0 || desc.BufferDesc.Height == 0) {
    // Zero sizes take the window's client area.
    RECT client{};
    // If this call fails, the rectangle stays zeroed and the 8-pixel fallback below applies, as it
    // does for a window with an empty client area.
    GetClientRect(desc.OutputWindow, &client);
    if (desc.BufferDesc.Width == 0) desc.BufferDesc.Width = UINT(client.right - client.left);
    if (desc.BufferDesc.Height == 0) desc.BufferDesc.Height = UINT(client.bottom - client.top);
    if (desc.BufferDesc.Width == 0) desc.BufferDesc.Width = 8;
    if (desc.BufferDesc.Height == 0) desc.BufferDesc.Height = 8;
  }
  (void)device;
  return S_OK;
}

// Creates no buffers: that step can fail, so it is left to createBuffers, which can return an
// HRESULT.
SwapChain::SwapChain(Device& device, Factory* factory, const DXGI_SWAP_CHAIN_DESC& desc)
    : device_(device), factory_(factory), desc_(desc) {
  device_.internalAddRef();
  factory_->internalAddRef();
  fullscreen_ = desc.Windowed ? FALSE : TRUE;
}

SwapChain::~SwapChain() {
  // Buffers go first, while the internal reference still holds the device they were created on.
  releaseBuffers();
  if (fullscreenOutput_) fullscreenOutput_->Release();
  factory_->internalRelease();
  device_.internalRelease();
}

// Blit-model chains expose buffer 0 alone. BufferCount 3 gives one texture with DISCARD and three
// with FLIP_DISCARD.
UINT SwapChain::accessibleBuffers() const { return isFlipModel(desc_.SwapEffect) ? desc_.BufferCount : 1u; }

void SwapChain::releaseBuffers() {
  for (ID3D11Texture2D* b : buffers_)
    if (ObjectBase* o = objectOf(b)) o->internalRelease();
  buffers_.clear();
}

// Builds the textures in a local list and replaces buffers_ only once all of them exist. It takes
// no lock, because ResizeBuffers calls it with mutex_ already held and std::mutex is not
// recursive.
HRESULT SwapChain::createBuffers() {
  D3D11_TEXTURE2D_DESC td{};
  td.Width = desc_.BufferDesc.Width;
  td.Height = desc_.BufferDesc.Height;
  td.MipLevels = 1;
  td.ArraySize = 1;
  td.Format = desc_.BufferDesc.Format;
  td.SampleDesc = desc_.SampleDesc;
  td.Usage = D3D11_USAGE_DEFAULT;
  // Only these three usage bits affect the textures; other bits stay in the stored description
  // without effect here.
  if (desc_.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) td.BindFlags |= D3D11_BIND_RENDER_TARGET;
  if (desc_.BufferUsage & DXGI_USAGE_SHADER_INPUT) td.BindFlags |= D3D11_BIND_SHADER_RESOURCE;
  if (desc_.BufferUsage & DXGI_USAGE_UNORDERED_ACCESS) td.BindFlags |= D3D11_BIND_UNORDERED_ACCESS;
  std::vector<ID3D11Texture2D*> made;
  for (UINT i = 0; i < accessibleBuffers(); ++i) {
    ID3D11Texture2D* texture = nullptr;
    HRESULT hr = createBackBuffer(device_, td, &texture);
    if (FAILED(hr)) {
      for (ID3D11Texture2D* t : made)
        if (ObjectBase* o = objectOf(t)) o->internalRelease();
      return hr;
    }
    // The swap chain owns the buffer internally; the application sees public count 0.
    objectOf(texture)->internalAddRef();
    // Drops the creation reference. The internal reference must be taken first, or the texture
    // would have no holder at this point.
    texture->Release();
    made.push_back(texture);
  }
  buffers_ = std::move(made);
  return S_OK;
}

test::SwapChainInfo SwapChain::info() const {
  std::lock_guard<std::mutex> lock(mutex_);
  test::SwapChainInfo i;
  i.presentCount = presentCount_;
  i.lastSyncInterval = lastSyncInterval_;
  i.lastPresentFlags = lastPresentFlags_;
  i.resizeCount = resizeCount_;
  i.fullscreen = fullscreen_;
  i.fullscreenOutput = fullscreenOutput_;
  i.desc = desc_;
  return i;
}

HRESULT STDMETHODCALLTYPE SwapChain::GetParent(REFIID riid, void** ppParent) {
  if (ppParent == nullptr) return E_INVALIDARG;
  return factory_->queryUnscripted(riid, ppParent);
}

HRESULT STDMETHODCALLTYPE SwapChain::GetDevice(REFIID riid, void** ppDevice) {
  if (ppDevice == nullptr) return E_INVALIDARG;
  return device_.queryUnscripted(riid, ppDevice);
}

// Checks run in order: scripted failure, interval, device removal, then the queued result. The
// first three return early and leave the counters unchanged.
HRESULT STDMETHODCALLTYPE SwapChain::Present(UINT SyncInterval, UINT Flags) {
  if (HRESULT hr = scriptedResult(test::CallKind::Present); FAILED(hr)) return hr;
  if (SyncInterval > 4) return DXGI_ERROR_INVALID_CALL;
  const HRESULT removed = device_.GetDeviceRemovedReason();
  // A reset keeps its own code; other removal reasons, such as DXGI_ERROR_DEVICE_HUNG, are
  // reported as DEVICE_REMOVED.
  if (FAILED(removed)) return removed == DXGI_ERROR_DEVICE_RESET ? DXGI_ERROR_DEVICE_RESET : DXGI_ERROR_DEVICE_REMOVED;
  HRESULT result = S_OK;
  {
    ControlState& c = control();
    std::lock_guard<std::mutex> lock(c.mutex);
    // One queued result is consumed per call that gets this far, test presents included. A failing
    // one is still counted and recorded below. The control lock ends with this block, so it is not
    // held together with mutex_.
    if (!c.presentResults.empty()) {
      result = c.presentResults.front();
      c.presentResults.pop_front();
    }
  }
  if (!(Flags & DXGI_PRESENT_TEST)) queriesFlushed();  // presenting submits the frame's work
  std::lock_guard<std::mutex> lock(mutex_);
  if (!(Flags & DXGI_PRESENT_TEST)) ++presentCount_;
  lastSyncInterval_ = SyncInterval;
  lastPresentFlags_ = Flags;
  return result;
}

// The output is cleared before anything can fail, so a scripted failure also leaves the caller
// with null.
HRESULT STDMETHODCALLTYPE SwapChain::GetBuffer(UINT Buffer, REFIID riid, void** ppSurface) {
  if (ppSurface) *ppSurface = nullptr;
  if (HRESULT hr = scriptedResult(test::CallKind::GetBuffer); FAILED(hr)) return hr;
  if (ppSurface == nullptr) return DXGI_ERROR_INVALID_CALL;
  std::lock_guard<std::mutex> lock(mutex_);
  if (Buffer >= buffers_.size()) return DXGI_ERROR_INVALID_CALL;
  ID3D11Texture2D* texture = buffers_[Buffer];
  // The reference added here is public, so ResizeBuffers refuses until the caller releases it.
  return texture->QueryInterface(riid, ppSurface);
}

HRESULT STDMETHODCALLTYPE SwapChain::SetFullscreenState(BOOL Fullscreen, IDXGIOutput* pTarget) {
  if (HRESULT hr = scriptedResult(test::CallKind::SetFullscreenState); FAILED(hr)) return hr;
  if (HRESULT hr = device_.removedResult(); FAILED(hr)) return hr;
  // Outputs of another implementation are refused, even when leaving fullscreen, where the target
  // is otherwise ignored.
  if (pTarget != nullptr && dynamic_cast<Output*>(pTarget) == nullptr) return DXGI_ERROR_INVALID_CALL;
  IDXGIOutput* target = nullptr;
  if (Fullscreen) {
    target = pTarget;
    if (target) {
      target->AddRef();
    } else {
      GetContainingOutput(&target);  // the output the window is on (its adapter's first)
    }
  }
  IDXGIOutput* previous = nullptr;
  {
    // The new output is already referenced when it is swapped in, so setting the same one again
    // does not drop its last reference. The old one is released after the lock ends, keeping its
    // cleanup outside mutex_.
    std::lock_guard<std::mutex> lock(mutex_);
    previous = fullscreenOutput_;
    fullscreenOutput_ = target;
    fullscreen_ = Fullscreen ? TRUE : FALSE;
    desc_.Windowed = Fullscreen ? FALSE : TRUE;
  }
  if (previous) previous->Release();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SwapChain::GetFullscreenState(BOOL* pFullscreen, IDXGIOutput** ppTarget) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pFullscreen) *pFullscreen = fullscreen_;
  if (ppTarget) {
    *ppTarget = fullscreenOutput_;
    if (fullscreenOutput_) fullscreenOutput_->AddRef();
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SwapChain::GetDesc(DXGI_SWAP_CHAIN_DESC* pDesc) {
  if (pDesc == nullptr) return DXGI_ERROR_INVALID_CALL;
  std::lock_guard<std::mutex> lock(mutex_);
  *pDesc = desc_;
  return S_OK;
}

// Zero BufferCount and UNKNOWN format keep the current values, while zero sizes follow the window.
// ResizeBuffers(0, 0, 0, UNKNOWN, 0) over a 1024x768 client area gives 1024x768 with the same
// count and format.
HRESULT STDMETHODCALLTYPE SwapChain::ResizeBuffers(UINT BufferCount, UINT Width, UINT Height, DXGI_FORMAT NewFormat,
                                                   UINT SwapChainFlags) {
  if (HRESULT hr = scriptedResult(test::CallKind::ResizeBuffers); FAILED(hr)) return hr;
  if (HRESULT hr = device_.removedResult(); FAILED(hr)) return hr;
  std::lock_guard<std::mutex> lock(mutex_);
  // Every reference to a back buffer must be gone: public ones, views, context bindings.
  for (ID3D11Texture2D* b : buffers_) {
    ObjectBase* o = objectOf(b);
    // The one internal reference allowed is the chain's own.
    if (o->publicRefs() != 0 || o->internalRefs() != 1) return DXGI_ERROR_INVALID_CALL;
  }
  DXGI_SWAP_CHAIN_DESC next = desc_;
  if (BufferCount != 0) next.BufferCount = BufferCount;
  next.BufferDesc.Width = Width;
  next.BufferDesc.Height = Height;
  if (NewFormat != DXGI_FORMAT_UNKNOWN) next.BufferDesc.Format = NewFormat;
  next.Flags = SwapChainFlags;
  if (HRESULT hr = validateSwapChainDesc(device_, next); FAILED(hr)) return hr;
  std::vector<ID3D11Texture2D*> old = std::move(buffers_);
  buffers_.clear();
  const DXGI_SWAP_CHAIN_DESC previous = desc_;
  // createBuffers reads desc_, so the new description must be in place first; on failure both it
  // and the old buffers are put back.
  desc_ = next;
  if (HRESULT hr = createBuffers(); FAILED(hr)) {
    desc_ = previous;
    buffers_ = std::move(old);
    return hr;
  }
  // Old buffers are let go only after the new set exists, which is what makes the rollback above
  // possible.
  for (ID3D11Texture2D* b : old)
    if (ObjectBase* o = objectOf(b)) o->internalRelease();
  ++resizeCount_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SwapChain::ResizeTarget(const DXGI_MODE_DESC* pNewTargetParameters) {
  if (pNewTargetParameters == nullptr) return DXGI_ERROR_INVALID_CALL;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SwapChain::GetContainingOutput(IDXGIOutput** ppOutput) {
  if (ppOutput == nullptr) return DXGI_ERROR_INVALID_CALL;
  *ppOutput = nullptr;
  Adapter* adapter = device_.adapter();
  if (adapter == nullptr || adapter->config().outputs.empty()) return DXGI_ERROR_UNSUPPORTED;
  *ppOutput = makeDxgi<Output>(adapter, adapter->config().outputs[0], 0);
  return S_OK;
}

// Valid calls report disjoint statistics, so callers get no timing data.
HRESULT STDMETHODCALLTYPE SwapChain::GetFrameStatistics(DXGI_FRAME_STATISTICS* pStats) {
  if (pStats == nullptr) return DXGI_ERROR_INVALID_CALL;
  return DXGI_ERROR_FRAME_STATISTICS_DISJOINT;
}

// Counts presents made without DXGI_PRESENT_TEST, cut to 32 bits from the 64-bit counter.
HRESULT STDMETHODCALLTYPE SwapChain::GetLastPresentCount(UINT* pLastPresentCount) {
  if (pLastPresentCount == nullptr) return DXGI_ERROR_INVALID_CALL;
  std::lock_guard<std::mutex> lock(mutex_);
  *pLastPresentCount = UINT(presentCount_);
  return S_OK;
}

}  // namespace d3d11
