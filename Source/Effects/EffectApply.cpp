// Pass application.
#include "Effects/EffectInterfaces.h"
#include "Stubs.h"

namespace D3DX11Effects {

// Marked stub: applies nothing.
HRESULT STDMETHODCALLTYPE CEffectPass::Apply(UINT Flags, ID3D11DeviceContext* pContext) {
    logNotBuilt("ID3DX11EffectPass::Apply", "pass application");
    return E_NOTIMPL;
}

}  // namespace D3DX11Effects
