// Binding an effect to its device: buffers, state objects, samplers and shaders.
#include "Effects/EffectInterfaces.h"
#include "Stubs.h"

namespace D3DX11Effects {

// Marked stub: creates no Direct3D object yet. The effect loads and reflects, but its passes,
// techniques and groups stay invalid (InitiallyValid false) and nothing can be applied.
HRESULT CEffect::BindToDevice(ID3D11Device* pDevice, LPCSTR srcName) {
    logStepNotBuilt("CEffect::BindToDevice", "creating the effect's buffers, state objects and shaders");
    return S_OK;
}

}  // namespace D3DX11Effects
