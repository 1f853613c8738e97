// Releasing every Direct3D object the effect holds a reference on: what binding created, the
// state objects and texture-buffer views callers set (their setters take a reference), and the
// device. Views set through variables and buffers set through SetConstantBuffer are held
// without a reference, and the renderer's shared constant buffers are borrowed: none of them is
// released here. Each pointer is cleared after its release, so a binding that stopped half-way
// releases exactly what it made.
#include "Effects/EffectInterfaces.h"

namespace D3DX11Effects {

namespace {

template <class T>
void release(T*& p) {
    if (p != nullptr) p->Release();
    p = nullptr;
}

template <class Element, class Object>
void releaseAll(Element* elements, UINT count, Object* Element::*member) {
    for (UINT i = 0; elements != nullptr && i < count; ++i) release(elements[i].*member);
}

// An object saved while a caller's replaced it, released through its own type.
void releaseSaved(SMemberDataPointer* saved) {
    switch (saved->Type) {
    case MDT_ClassInstance: release(saved->Data.pD3DClassInstance); break;
    case MDT_BlendState: release(saved->Data.pD3DEffectsManagedBlendState); break;
    case MDT_DepthStencilState: release(saved->Data.pD3DEffectsManagedDepthStencilState); break;
    case MDT_RasterizerState: release(saved->Data.pD3DEffectsManagedRasterizerState); break;
    case MDT_SamplerState: release(saved->Data.pD3DEffectsManagedSamplerState); break;
    case MDT_Buffer: release(saved->Data.pD3DEffectsManagedConstantBuffer); break;
    case MDT_ShaderResourceView: release(saved->Data.pD3DEffectsManagedTextureBuffer); break;
    }
}

}  // namespace

void CEffect::ReleaseDeviceObjects() {
    // A constant buffer's buffer is released only when the effect made it and still holds it: a
    // texture buffer's (SetConstantBuffer never replaces it), or a '$' buffer that no caller's
    // replaced (a replaced one waits in the member data below). A texture buffer's view is the
    // effect's or a caller's taken with a reference.
    for (UINT i = 0; m_pCBs != nullptr && i < m_CBCount; ++i) {
        SConstantBuffer& cb = m_pCBs[i];
        release(cb.TBuffer.pShaderResource);
        if (cb.IsTBuffer || (IsEffectOwnedName(cb.pName) && !cb.IsUserManaged)) release(cb.pD3DObject);
        cb.pD3DObject = nullptr;
    }
    for (UINT i = 0; m_pMemberDataBlocks != nullptr && i < m_MemberDataCount; ++i) releaseSaved(&m_pMemberDataBlocks[i]);

    releaseAll(m_pBlendBlocks, m_BlendBlockCount, &SBlendBlock::pBlendObject);
    releaseAll(m_pDepthStencilBlocks, m_DepthStencilBlockCount, &SDepthStencilBlock::pDSObject);
    for (UINT i = 0; m_pRasterizerBlocks != nullptr && i < m_RasterizerBlockCount; ++i)
        for (ID3D11RasterizerState*& object : m_pRasterizerBlocks[i].pRasterizerObject) release(object);
    releaseAll(m_pSamplerBlocks, m_SamplerBlockCount, &SSamplerBlock::pD3DObject);

    releaseAll(m_pShaderBlocks, m_ShaderBlockCount, &SShaderBlock::pD3DObject);

    release(m_pClassLinkage);
    release(m_pDevice);
}

}  // namespace D3DX11Effects
