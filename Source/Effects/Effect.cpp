// The effect object's lifetime and D3DX11CreateEffectFromMemory.
#include <new>

#include "Effects/EffectInterfaces.h"
#include "Effects/EffectLoad.h"
#include "Common/Log.h"

namespace D3DX11Effects {

CEffect::~CEffect() {
    ReleaseDeviceObjects();
    ReleaseLoadObjects();
    DestroyViews();
}

HRESULT STDMETHODCALLTYPE CEffect::QueryInterface(REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) return E_INVALIDARG;
    if (riid == IID_IUnknown) {
        *ppvObject = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CEffect::AddRef() { return ++m_RefCount; }

ULONG STDMETHODCALLTYPE CEffect::Release() {
    const ULONG count = --m_RefCount;
    if (count == 0) delete this;
    return count;
}

void CEffect::ReleaseLoadObjects() {
    // Only shader blocks that were reflected hold these (a failed load may stop half-way; its
    // blocks are still in the bulk heap then and are released by the loader's caller first).
    for (UINT i = 0; m_pShaderBlocks != nullptr && i < m_ShaderBlockCount; ++i) {
        SShaderBlock& b = m_pShaderBlocks[i];
        if (b.pReflectionData != nullptr && b.pReflectionData->pReflection != nullptr) {
            b.pReflectionData->pReflection->Release();
            b.pReflectionData->pReflection = nullptr;
        }
        if (b.pInputSignatureBlob != nullptr) {
            b.pInputSignatureBlob->Release();
            b.pInputSignatureBlob = nullptr;
        }
    }
}

}  // namespace D3DX11Effects

using namespace D3DX11Effects;

HRESULT WINAPI D3DX11CreateEffectFromMemory(LPCVOID pData, SIZE_T DataLength, UINT FXFlags, ID3D11Device* pDevice,
                                            ID3DX11Effect** ppEffect, LPCSTR srcName) {
    if (ppEffect == nullptr) {
        logMessage(kLogChannel, kLogFailure, "D3DX11CreateEffectFromMemory: no place for the effect");
        return E_INVALIDARG;
    }
    *ppEffect = nullptr;
    const char* name = srcName ? srcName : "(effect)";
    if (pData == nullptr || DataLength == 0 || DataLength > 0xffffffffu) {
        logMessage(kLogChannel, kLogFailure, "D3DX11CreateEffectFromMemory: %s: no data or more than 4 GB", name);
        return E_INVALIDARG;
    }
    if (FXFlags != 0) {
        logMessage(kLogChannel, kLogFailure, "D3DX11CreateEffectFromMemory: %s: flags 0x%x are not supported", name, FXFlags);
        return E_INVALIDARG;
    }
    CEffect* effect = new (std::nothrow) CEffect();
    if (effect == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = effect->LoadEffect(pData, UINT(DataLength));
    if (SUCCEEDED(hr)) hr = effect->CreateViews();
    if (SUCCEEDED(hr)) hr = effect->BindToDevice(pDevice, srcName);
    if (FAILED(hr)) {
        logMessage(kLogChannel, kLogFailure, "D3DX11CreateEffectFromMemory: %s: the effect was not created (%s)", name,
                   getHResultName(hr));
        effect->Release();
        return hr;
    }
    *ppEffect = effect;
    return S_OK;
}
