// Applying a pass on a context: its assignments, blend, depth-stencil and the rasterizer state of
// the chosen variant, render targets, then each stage's shader with the constant buffers
// (uploaded when their backing store changed), samplers, unordered-access views and shader
// resources it uses. Views go through the renderer's per-stage slot tracking, so a pass binds
// only what changed and nulls what an earlier pass left beyond its own slots.
#include <algorithm>
#include <climits>

#include "Effects/EffectInterfaces.h"
#include "Common/Log.h"
#include "Renderer/DX11Renderer.h"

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
    // A rasterizer block holds eight variants, one per combination of the three defined bits;
    // other bits are dropped so the index never reads past them.
    if (RasterVariantFlags >= kRasterVariantCount) {
        logMessage(kLogChannel, kLogFailure,
                   "ID3DX11EffectPass::Apply: pass '%s': rasterizer variant bits 0x%x beyond 0x7 are ignored",
                   m_pPass->pName != nullptr ? m_pPass->pName : "", RasterVariantFlags);
        RasterVariantFlags &= kRasterVariantCount - 1;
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

namespace {

// The renderer whose slot tracking an application binds through: the one the host stored, once
// it has a device. An effect applied outside a renderer (a tool on a device of its own) binds
// its views straight on the effect's context and carries no tessellation state between passes.
RenderAPI::DX11Renderer* trackingRenderer() {
    auto* renderer = static_cast<RenderAPI::DX11Renderer*>(RenderAPI::pRenderApi);
    return renderer != nullptr && renderer->context != nullptr ? renderer : nullptr;
}

constexpr UINT kShaderResourceSlots = D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT;
constexpr UINT kUavSlots = D3D11_1_UAV_SLOT_COUNT;

}  // namespace

void CEffect::ApplyPassBlock(SPassBlock* pPass, UINT variant) {
    ID3D11DeviceContext* ctx = m_pContext;
    RenderAPI::DX11Renderer* renderer = trackingRenderer();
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
    // A pass without a rasterizer block leaves the rasterizer state alone, whatever the variant.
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
    // A compute shader may write what the draw stages read: their views and the output merger's
    // unordered-access views go first, and the compute shader is set before any other.
    if (store.pComputeShaderBlock != nullptr) {
        ApplyShaderBlock(nullptr, RenderAPI::ST_VERTEX, renderer);
        ApplyShaderBlock(nullptr, RenderAPI::ST_PIXEL, renderer);
        ApplyShaderBlock(store.pComputeShaderBlock, RenderAPI::ST_COMPUTE, renderer);
    }
    // A stage the pass does not mention keeps its shader; a stage set to NULL has its stage's
    // null block, which unbinds the shader.
    const struct {
        SShaderBlock* block;
        RenderAPI::enShaderType stage;
    } stages[] = {
        {store.pVertexShaderBlock, RenderAPI::ST_VERTEX}, {store.pPixelShaderBlock, RenderAPI::ST_PIXEL},
        {store.pGeometryShaderBlock, RenderAPI::ST_GEOMETRY}, {store.pHullShaderBlock, RenderAPI::ST_HULL},
        {store.pDomainShaderBlock, RenderAPI::ST_DOMAIN},
    };
    for (const auto& s : stages)
        if (s.block != nullptr) ApplyShaderBlock(s.block, s.stage, renderer);

    // Hull and domain shaders left from a tessellating pass would tessellate this one: they go
    // once, when the first pass without them follows. An explicit NULL shader is no tessellation.
    const bool tessellates = (store.pHullShaderBlock != nullptr && store.pHullShaderBlock->pD3DObject != nullptr) ||
                             (store.pDomainShaderBlock != nullptr && store.pDomainShaderBlock->pD3DObject != nullptr);
    if (renderer == nullptr) return;
    if (!tessellates && renderer->tesselatorActive) {
        ctx->HSSetShader(nullptr, nullptr, 0);
        ctx->DSSetShader(nullptr, nullptr, 0);
    }
    renderer->tesselatorActive = tessellates;
}

void CEffect::ApplyShaderBlock(SShaderBlock* pBlock, RenderAPI::enShaderType stage,
                               RenderAPI::DX11Renderer* renderer) {
    if (pBlock == nullptr) {
        // Only what the renderer tracks can be unbound; outside a renderer nothing is tracked.
        if (renderer == nullptr || stage > RenderAPI::ST_COMPUTE) return;
        static constexpr RenderAPI::DX11Renderer::ShaderResourceSetter kSetters[] = {
            &ID3D11DeviceContext::VSSetShaderResources, &ID3D11DeviceContext::GSSetShaderResources,
            &ID3D11DeviceContext::HSSetShaderResources, &ID3D11DeviceContext::DSSetShaderResources,
            &ID3D11DeviceContext::PSSetShaderResources, &ID3D11DeviceContext::CSSetShaderResources,
        };
        renderer->setShaderResources(stage, kSetters[stage], 0, 0, nullptr);
        if (stage == RenderAPI::ST_COMPUTE) renderer->applyComputeUavs(0, 0, nullptr, nullptr);
        if (stage == RenderAPI::ST_PIXEL) renderer->clearOutputUavs();
        return;
    }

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

    // Unordered-access views only for a compute shader (every one of them in one range), each
    // with the initial count its variable holds; a compute shader without them unbinds what an
    // earlier one left. A pixel shader's views reach the output merger only through the host.
    if (pBlock->GetShaderType() == ESS_Compute) {
        ID3D11UnorderedAccessView* views[kUavSlots] = {};
        UINT counts[kUavSlots];
        UINT start = 0, count = 0;
        if (pBlock->UAVDepCount > 0) {
            SUnorderedAccessViewDependency& dep = pBlock->pUAVDeps[0];
            start = dep.StartIndex;
            count = std::min(dep.Count, kUavSlots);
            for (UINT j = 0; j < count; ++j) {
                dep.ppD3DObjects[j] = views[j] = dep.ppFXPointers[j]->pUnorderedAccessView;
                counts[j] = dep.ppFXPointers[j]->InitialCount;
            }
        }
        const UINT* initialCounts = pBlock->UAVDepCount > 0 ? counts : nullptr;
        if (renderer != nullptr)
            renderer->applyComputeUavs(start, count, views, initialCounts);
        else if (count > 0)
            ctx->CSSetUnorderedAccessViews(start, count, views, initialCounts);
    }

    // Texture buffers are bound with the shader resources below; their contents go up first.
    for (UINT j = 0; j < pBlock->TBufferDepCount; ++j) UploadBuffer(pBlock->ppTbufDeps[j]);

    // Every range of views lands at its bind points in one array from slot 0, null in the gaps,
    // and goes through the stage's tracking once: the slots bound before beyond the block's last
    // one are nulled, and a pass whose views did not change makes no call.
    if (pBlock->ResourceDepCount > 0) {
        ID3D11ShaderResourceView* slots[kShaderResourceSlots] = {};
        UINT end = 0;
        for (UINT r = 0; r < pBlock->ResourceDepCount; ++r) {
            SShaderResourceDependency& dep = pBlock->pResourceDeps[r];
            for (UINT j = 0; j < dep.Count; ++j) {
                ID3D11ShaderResourceView* view = dep.ppFXPointers[j]->pShaderResource;
                dep.ppD3DObjects[j] = view;
                if (dep.StartIndex + j < kShaderResourceSlots) slots[dep.StartIndex + j] = view;
            }
            end = std::max(end, std::min(dep.StartIndex + dep.Count, kShaderResourceSlots));
        }
        if (renderer != nullptr)
            renderer->setShaderResources(stage, vt->pSetShaderResources, 0, end, slots);
        else if (end > 0)
            (ctx->*vt->pSetShaderResources)(0, end, slots);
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
