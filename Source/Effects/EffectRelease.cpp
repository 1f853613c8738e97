// Releasing every Direct3D object the effect holds a reference on: what binding created, what
// callers set into its variables and constant buffers, and the device. Each pointer is cleared
// after its release, so a binding that stopped half-way releases exactly what it made.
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
    // Constant buffers hold their current buffer and view (the effect's or a caller's); the
    // saved originals are in the member data below.
    for (UINT i = 0; m_pCBs != nullptr && i < m_CBCount; ++i) {
        release(m_pCBs[i].pD3DObject);
        release(m_pCBs[i].TBuffer.pShaderResource);
    }
    for (UINT i = 0; m_pMemberDataBlocks != nullptr && i < m_MemberDataCount; ++i) releaseSaved(&m_pMemberDataBlocks[i]);

    releaseAll(m_pBlendBlocks, m_BlendBlockCount, &SBlendBlock::pBlendObject);
    releaseAll(m_pDepthStencilBlocks, m_DepthStencilBlockCount, &SDepthStencilBlock::pDSObject);
    releaseAll(m_pRasterizerBlocks, m_RasterizerBlockCount, &SRasterizerBlock::pRasterizerObject);
    releaseAll(m_pSamplerBlocks, m_SamplerBlockCount, &SSamplerBlock::pD3DObject);

    releaseAll(m_pShaderResources, m_ShaderResourceCount, &SShaderResource::pShaderResource);
    releaseAll(m_pUnorderedAccessViews, m_UnorderedAccessViewCount, &SUnorderedAccessView::pUnorderedAccessView);
    releaseAll(m_pRenderTargetViews, m_RenderTargetViewCount, &SRenderTargetView::pRenderTargetView);
    releaseAll(m_pDepthStencilViews, m_DepthStencilViewCount, &SDepthStencilView::pDepthStencilView);

    releaseAll(m_pShaderBlocks, m_ShaderBlockCount, &SShaderBlock::pD3DObject);

    release(m_pClassLinkage);
    release(m_pDevice);
}

}  // namespace D3DX11Effects
