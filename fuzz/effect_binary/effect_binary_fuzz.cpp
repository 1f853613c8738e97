// Effect binaries reach the effects runtime from the compiler and from the precompiled shader
// cache on disk: this target hands the input to D3DX11CreateEffectFromMemory, as the shader
// manager does, on one software device for the whole run, and applies every pass of an effect
// that loads (what binding and application read comes from the binary too).
#include <cstddef>
#include <cstdint>

#include <d3d11.h>

#include "Effects/d3dx11effect.h"
#include "d3d11/test_control.h"
#include "ko/log.h"

namespace {
ID3D11Device* g_device = nullptr;
ID3D11DeviceContext* g_context = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ko_set_max_log_level(0);
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &g_device, nullptr,
                      &g_context);
    // Applications would fill the context's call log for nothing.
    d3d11::test::setCallLogEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ID3DX11Effect* effect = nullptr;
    if (SUCCEEDED(D3DX11CreateEffectFromMemory(data, size, 0, g_device, &effect, "fuzz.fx")) && effect != nullptr) {
        // A loaded effect is walked through its public side once.
        D3DX11_EFFECT_DESC desc{};
        effect->GetDesc(&desc);
        for (UINT i = 0; i < desc.GlobalVariables; ++i) {
            D3DX11_EFFECT_TYPE_DESC type{};
            effect->GetVariableByIndex(i)->GetType()->GetDesc(&type);
        }
        for (UINT t = 0; t < desc.Techniques; ++t) {
            ID3DX11EffectTechnique* technique = effect->GetTechniqueByIndex(t);
            D3DX11_TECHNIQUE_DESC td{};
            technique->GetDesc(&td);
            for (UINT p = 0; p < td.Passes; ++p) technique->GetPassByIndex(p)->Apply(0, g_context, 0);
        }
        g_context->ClearState();
        effect->Release();
    }
    return 0;
}
