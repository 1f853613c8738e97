// IDXGISwapChain over a window of the Windows subset. The swap chain holds its back buffers
// with internal references; GetBuffer adds a public one. ResizeBuffers refuses while anything
// else still holds a back buffer (a public reference, a view, a binding).
#pragma once
#include <mutex>
#include <vector>

#include <d3d11.h>
#include <d3d11/test_control.h>

#include "dxgi_object.h"

namespace d3d11 {

class Device;
class Factory;

class SwapChain final : public DxgiObject<IDXGISwapChain, IDXGIDeviceSubObject, IDXGIObject> {
 public:
  SwapChain(Device& device, Factory* factory, const DXGI_SWAP_CHAIN_DESC& desc);
  ~SwapChain() override;
  const char* typeName() const override { return "IDXGISwapChain"; }
  HRESULT createBuffers();
  test::SwapChainInfo info() const;

  HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** ppDevice) override;
  HRESULT STDMETHODCALLTYPE Present(UINT SyncInterval, UINT Flags) override;
  HRESULT STDMETHODCALLTYPE GetBuffer(UINT Buffer, REFIID riid, void** ppSurface) override;
  HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL Fullscreen, IDXGIOutput* pTarget) override;
  HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL* pFullscreen, IDXGIOutput** ppTarget) override;
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* pDesc) override;
  HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT BufferCount, UINT Width, UINT Height, DXGI_FORMAT NewFormat,
                                          UINT SwapChainFlags) override;
  HRESULT STDMETHODCALLTYPE ResizeTarget(const DXGI_MODE_DESC* pNewTargetParameters) override;
  HRESULT STDMETHODCALLTYPE GetContainingOutput(IDXGIOutput** ppOutput) override;
  HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS* pStats) override;
  HRESULT STDMETHODCALLTYPE GetLastPresentCount(UINT* pLastPresentCount) override;

 private:
  void releaseBuffers();
  UINT accessibleBuffers() const;

  Device& device_;      // held with an internal reference
  Factory* factory_;    // held with an internal reference
  mutable std::mutex mutex_;
  DXGI_SWAP_CHAIN_DESC desc_;
  std::vector<ID3D11Texture2D*> buffers_;  // each held with an internal reference
  IDXGIOutput* fullscreenOutput_ = nullptr;  // a public reference while fullscreen on it
  BOOL fullscreen_ = FALSE;
  std::uint64_t presentCount_ = 0;
  UINT lastSyncInterval_ = 0, lastPresentFlags_ = 0;
  std::uint64_t resizeCount_ = 0;
};

// Checks a swap-chain description (buffer count, format, swap effect, sample description,
// the window) and fills zero sizes from the window's client area. DXGI_ERROR_INVALID_CALL on
// anything DXGI refuses.
HRESULT validateSwapChainDesc(Device& device, DXGI_SWAP_CHAIN_DESC& desc);

}  // namespace d3d11
