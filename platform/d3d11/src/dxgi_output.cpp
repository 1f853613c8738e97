#include "dxgi_output.h"

#include <cstdint>
#include <cstring>

#include "dxgi_adapter.h"

namespace d3d11 {

Output::Output(Adapter* adapter, const test::OutputConfig& config, UINT index)
    : adapter_(adapter), config_(config), index_(index) {
  adapter_->internalAddRef();
}

Output::~Output() { adapter_->internalRelease(); }

HRESULT STDMETHODCALLTYPE Output::GetParent(REFIID riid, void** ppParent) {
  if (ppParent == nullptr) return E_INVALIDARG;
  return adapter_->queryUnscripted(riid, ppParent);
}

HRESULT STDMETHODCALLTYPE Output::GetDesc(DXGI_OUTPUT_DESC* pDesc) {
  if (pDesc == nullptr) return E_INVALIDARG;
  std::memset(pDesc, 0, sizeof(*pDesc));
  copyUtf16(pDesc->DeviceName, 32, config_.deviceName);
  pDesc->DesktopCoordinates = config_.desktop;
  pDesc->AttachedToDesktop = TRUE;
  pDesc->Rotation = DXGI_MODE_ROTATION_IDENTITY;
  pDesc->Monitor = reinterpret_cast<HMONITOR>(std::uintptr_t(0x1000 + index_));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Output::GetDisplayModeList(DXGI_FORMAT EnumFormat, UINT, UINT* pNumModes,
                                                     DXGI_MODE_DESC* pDesc) {
  if (pNumModes == nullptr) return DXGI_ERROR_INVALID_CALL;
  // One mode: the desktop size at 60 Hz.
  if (pDesc == nullptr) {
    *pNumModes = 1;
    return S_OK;
  }
  if (*pNumModes < 1) return DXGI_ERROR_MORE_DATA;
  *pNumModes = 1;
  pDesc[0].Width = UINT(config_.desktop.right - config_.desktop.left);
  pDesc[0].Height = UINT(config_.desktop.bottom - config_.desktop.top);
  pDesc[0].RefreshRate = {60, 1};
  pDesc[0].Format = EnumFormat;
  pDesc[0].ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE;
  pDesc[0].Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Output::FindClosestMatchingMode(const DXGI_MODE_DESC* pModeToMatch,
                                                          DXGI_MODE_DESC* pClosestMatch, IUnknown*) {
  if (pModeToMatch == nullptr || pClosestMatch == nullptr) return DXGI_ERROR_INVALID_CALL;
  UINT one = 1;
  GetDisplayModeList(pModeToMatch->Format == DXGI_FORMAT_UNKNOWN ? DXGI_FORMAT_R8G8B8A8_UNORM : pModeToMatch->Format,
                     0, &one, pClosestMatch);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Output::WaitForVBlank() { return S_OK; }
HRESULT STDMETHODCALLTYPE Output::TakeOwnership(IUnknown* pDevice, BOOL) {
  return pDevice ? S_OK : DXGI_ERROR_INVALID_CALL;
}
void STDMETHODCALLTYPE Output::ReleaseOwnership() {}
HRESULT STDMETHODCALLTYPE Output::GetGammaControlCapabilities(DXGI_GAMMA_CONTROL_CAPABILITIES*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE Output::SetGammaControl(const DXGI_GAMMA_CONTROL*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE Output::GetGammaControl(DXGI_GAMMA_CONTROL*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE Output::SetDisplaySurface(IDXGISurface*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE Output::GetDisplaySurfaceData(IDXGISurface*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE Output::GetFrameStatistics(DXGI_FRAME_STATISTICS*) { return E_NOTIMPL; }

}  // namespace d3d11
