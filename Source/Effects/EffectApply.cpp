// Applying a pass on a context: its assignments, blend, depth-stencil and rasterizer states,
// render targets, then each stage's shader with the constant buffers (uploaded when their
// backing store changed), samplers, unordered-access views and shader resources it uses.
#include <climits>

#include "Effects/EffectInterfaces.h"
#include "Common/Log.h"

namespace D3DX11Effects {

HRESULT STDMETHODCALLTYPE CEffectPass::Apply(UINT Flags, ID3D11DeviceContext* pContext, UINT RasterVariantFlags) {
    if (m_pPass == nullptr) {
        logMessage(kLogChannel, kLogFailure, "ID3DX11EffectPass::Apply: the pass is not valid");
        return E_FAIL;
    }
    if (pContext == nullptr) {
        logMessage(kLogChannel, kLogFailure, "ID3DX11EffectPass::Apply: pass '%s' has no context to apply to",
                   m_pPass->pName != nullptr ? m_pPass->pName : "");
        return E_INVALIDARG;
    }
    // A rasterizer block holds eight variants: larger bits would pick past them.
    if (RasterVariantFlags >= kRasterVariantCount) {
        logMessage(kLogChannel, kLogFailure, "ID3DX11EffectPass::Apply: pass '%s': rasterizer variant %u is not 0 to 7",
                   m_pPass->pName != nullptr ? m_pPass->pName : "", RasterVariantFlags);
        return E_INVALIDARG;
    }
    // No flags are defined: Flags is not read.
    m_pEffect->m_pContext = pContext;
    m_pEffect->ApplyPassBlock(m_pPass, RasterVariantFlags);
    m_pEffect->m_pContext = nullptr;
    return S_OK;
}

// Every application advances the effect's clock, so that a variable set after this point is
// newer than every assignment recomputed here. Before the clock would wrap, every stamp starts
// again from zero: each dependent assignment is recomputed once more, none is left stale.
void SPassBlock::ApplyPassAssignments() {
    if (pEffect->m_LocalTimer == UINT_MAX) pEffect->ResetTimer();
    ++pEffect->m_LocalTimer;
    ApplyAssignments(pEffect);
}

void CEffect::ResetTimer() {
    for (UINT i = 0; i < m_VariableCount; ++i) m_pVariables[i].LastModifiedTime = 0;
    auto reset = [](SBaseBlock& block) {
        for (UINT i = 0; i < block.AssignmentCount; ++i) block.pAssignments[i].LastRecomputedTime = 0;
    };
    for (UINT i = 0; i < m_PassCount; ++i) reset(m_pPasses[i]);
    for (UINT i = 0; i < m_BlendBlockCount; ++i) reset(m_pBlendBlocks[i]);
    for (UINT i = 0; i < m_DepthStencilBlockCount; ++i) reset(m_pDepthStencilBlocks[i]);
    for (UINT i = 0; i < m_RasterizerBlockCount; ++i) reset(m_pRasterizerBlocks[i]);
    for (UINT i = 0; i < m_SamplerBlockCount; ++i) reset(m_pSamplerBlocks[i]);
    m_LocalTimer = 0;
}

void CEffect::ApplyPassBlock(SPassBlock* pPass, UINT variant) {
    ID3D11DeviceContext* ctx = m_pContext;
    pPass->ApplyPassAssignments();

    const auto& store = pPass->BackingStore;
    if (store.pBlendBlock != nullptr) {
        ApplyRenderStateBlock(store.pBlendBlock);
        ctx->OMSetBlendState(store.pBlendBlock->pBlendObject, store.BlendFactor, store.SampleMask);
    }
    if (store.pDepthStencilBlock != nullptr) {
        ApplyRenderStateBlock(store.pDepthStencilBlock);
        ctx->OMSetDepthStencilState(store.pDepthStencilBlock->pDSObject, store.StencilRef);
    }
    if (store.pRasterizerBlock != nullptr) {
        ApplyRenderStateBlock(store.pRasterizerBlock);
        ctx->RSSetState(store.pRasterizerBlock->pRasterizerObject[variant]);
    }
    // Render targets only when the pass names a first one; the unordered-access views of the
    // output merger stay as they are.
    if (store.pRenderTargetViews[0] != nullptr) {
        ID3D11RenderTargetView* views[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
        const UINT count = store.RenderTargetViewCount < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT
                               ? store.RenderTargetViewCount
                               : D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT;
        for (UINT i = 0; i < count; ++i)
            views[i] = store.pRenderTargetViews[i] != nullptr ? store.pRenderTargetViews[i]->pRenderTargetView : nullptr;
        ID3D11DepthStencilView* depth =
            store.pDepthStencilView != nullptr ? store.pDepthStencilView->pDepthStencilView : nullptr;
        ctx->OMSetRenderTargetsAndUnorderedAccessViews(count, views, depth, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT - 1,
                                                       D3D11_KEEP_UNORDERED_ACCESS_VIEWS, nullptr, nullptr);
    }
    // A stage the pass does not mention keeps its shader; a stage set to NULL has its stage's
    // null block, which unbinds the shader.
    for (SShaderBlock* block : {store.pVertexShaderBlock, store.pPixelShaderBlock, store.pGeometryShaderBlock,
                                store.pHullShaderBlock, store.pDomainShaderBlock, store.pComputeShaderBlock})
        if (block != nullptr) ApplyShaderBlock(block);
}

void CEffect::ApplyShaderBlock(SShaderBlock* pBlock) {
    ID3D11DeviceContext* ctx = m_pContext;
    const SD3DShaderVTable* vt = pBlock->pVT;

    for (UINT r = 0; r < pBlock->CBDepCount; ++r) {
        SShaderCBDependency& dep = pBlock->pCBDeps[r];
        for (UINT j = 0; j < dep.Count; ++j) UploadBuffer(dep.ppFXPointers[j]);
        (ctx->*vt->pSetConstantBuffers)(dep.StartIndex, dep.Count, dep.ppD3DObjects);
    }

    // A sampler whose dependent fields changed gets its new object before it is bound; the
    // range always takes each sampler's current object.
    for (UINT r = 0; r < pBlock->SampDepCount; ++r) {
        SShaderSamplerDependency& dep = pBlock->pSampDeps[r];
        for (UINT j = 0; j < dep.Count; ++j) {
            ApplyRenderStateBlock(dep.ppFXPointers[j]);
            dep.ppD3DObjects[j] = dep.ppFXPointers[j]->pD3DObject;
        }
        (ctx->*vt->pSetSamplers)(dep.StartIndex, dep.Count, dep.ppD3DObjects);
    }

    // Unordered-access views (one range at most): a compute shader binds them on its stage with
    // each element's initial count, any other stage through the output merger, keeping its
    // render targets and the hidden counters' values.
    for (UINT r = 0; r < pBlock->UAVDepCount; ++r) {
        SUnorderedAccessViewDependency& dep = pBlock->pUAVDeps[r];
        UINT counts[D3D11_1_UAV_SLOT_COUNT];
        const UINT count = dep.Count < D3D11_1_UAV_SLOT_COUNT ? dep.Count : D3D11_1_UAV_SLOT_COUNT;
        for (UINT j = 0; j < count; ++j) {
            dep.ppD3DObjects[j] = dep.ppFXPointers[j]->pUnorderedAccessView;
            counts[j] = pBlock->GetShaderType() == ESS_Compute ? dep.ppFXPointers[j]->InitialCount : UINT(-1);
        }
        if (pBlock->GetShaderType() == ESS_Compute)
            ctx->CSSetUnorderedAccessViews(dep.StartIndex, count, dep.ppD3DObjects, counts);
        else
            ctx->OMSetRenderTargetsAndUnorderedAccessViews(D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, nullptr,
                                                           nullptr, dep.StartIndex, count, dep.ppD3DObjects, counts);
    }

    // Texture buffers are bound with the shader resources below; their contents go up first.
    for (UINT j = 0; j < pBlock->TBufferDepCount; ++j) UploadBuffer(pBlock->ppTbufDeps[j]);

    for (UINT r = 0; r < pBlock->ResourceDepCount; ++r) {
        SShaderResourceDependency& dep = pBlock->pResourceDeps[r];
        for (UINT j = 0; j < dep.Count; ++j) dep.ppD3DObjects[j] = dep.ppFXPointers[j]->pShaderResource;
        (ctx->*vt->pSetShaderResources)(dep.StartIndex, dep.Count, dep.ppD3DObjects);
    }

    // Effects have no interface variables, so no class instances go with the shader.
    ID3D11DeviceChild* shader = pBlock->pD3DObject;
    switch (pBlock->GetShaderType()) {
    case ESS_Vertex: ctx->VSSetShader(static_cast<ID3D11VertexShader*>(shader), nullptr, 0); break;
    case ESS_Hull: ctx->HSSetShader(static_cast<ID3D11HullShader*>(shader), nullptr, 0); break;
    case ESS_Domain: ctx->DSSetShader(static_cast<ID3D11DomainShader*>(shader), nullptr, 0); break;
    case ESS_Geometry: ctx->GSSetShader(static_cast<ID3D11GeometryShader*>(shader), nullptr, 0); break;
    case ESS_Pixel: ctx->PSSetShader(static_cast<ID3D11PixelShader*>(shader), nullptr, 0); break;
    case ESS_Compute: ctx->CSSetShader(static_cast<ID3D11ComputeShader*>(shader), nullptr, 0); break;
    case ESS_Count: break;
    }
}

// Writes a buffer's whole backing store when it changed since its last upload and the effect
// updates it.
void CEffect::UploadBuffer(SConstantBuffer* pCB) {
    if (!pCB->IsDirty || pCB->IsNonUpdatable) return;
    if (pCB->pD3DObject != nullptr)
        m_pContext->UpdateSubresource(pCB->pD3DObject, 0, nullptr, pCB->pBackingStore, pCB->Size, pCB->Size);
    pCB->IsDirty = false;
}

// Re-creates a block's state object when one of its dependent fields changed; true when it did.
// A block holding a caller's object is left alone.
bool CEffect::ApplyRenderStateBlock(SBaseBlock* pBlock) {
    if (pBlock->IsUserManaged) return false;
    if (!pBlock->ApplyAssignments(this)) return false;
    switch (pBlock->BlockType) {
    case EBT_Blend: CreateBlendObject(static_cast<SBlendBlock*>(pBlock)); break;
    case EBT_DepthStencil: CreateDepthStencilObject(static_cast<SDepthStencilBlock*>(pBlock)); break;
    case EBT_Rasterizer: CreateRasterizerObject(static_cast<SRasterizerBlock*>(pBlock)); break;
    case EBT_Sampler: {
        const HRESULT hr = CreateSamplerObject(static_cast<SSamplerBlock*>(pBlock));
        if (FAILED(hr))
            logMessage(kLogChannel, kLogFailure, "effect: failed to re-create a sampler, the old one stays. Reason: %s",
                       getHResultName(hr));
        break;
    }
    default: return false;
    }
    return true;
}

}  // namespace D3DX11Effects
