#include "Effects/EffectLoad.h"

#include <d3dcompiler.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "Common/Log.h"
#include "Renderer/DX11Renderer.h"
#include "Renderer/Stubs.h"
#include "Slots/DX11SlotBinder.h"

namespace D3DX11Effects {

namespace {

// The program type in the high word of a shader's version (D3D11_SHADER_VERSION_TYPE: pixel 0,
// vertex 1, geometry 2, hull 3, domain 4, compute 5).
UINT shaderVersionType(EShaderStage stage) {
    switch (stage) {
    case ESS_Vertex: return 1;
    case ESS_Hull: return 3;
    case ESS_Domain: return 4;
    case ESS_Geometry: return 2;
    case ESS_Pixel: return 0;
    default: return 5;
    }
}

}  // namespace

bool FieldPlace(EBlockType block, UINT field, UINT index, void* pStore, SFieldPlace* out) {
    *out = {nullptr, EST_UInt, 4, 1};
    if (block == EBT_Rasterizer) {
        auto* d = static_cast<D3D11_RASTERIZER_DESC*>(pStore);
        if (index != 0) return false;
        switch (field) {
        case ELHS_FillMode: out->pDest = &d->FillMode; return true;
        case ELHS_CullMode: out->pDest = &d->CullMode; return true;
        case ELHS_FrontCC: out->pDest = &d->FrontCounterClockwise; out->Type = EST_Bool; return true;
        case ELHS_DepthBias: out->pDest = &d->DepthBias; out->Type = EST_Int; return true;
        case ELHS_DepthBiasClamp: out->pDest = &d->DepthBiasClamp; out->Type = EST_Float; return true;
        case ELHS_SlopeScaledDepthBias: out->pDest = &d->SlopeScaledDepthBias; out->Type = EST_Float; return true;
        case ELHS_DepthClipEnable: out->pDest = &d->DepthClipEnable; out->Type = EST_Bool; return true;
        case ELHS_ScissorEnable: out->pDest = &d->ScissorEnable; out->Type = EST_Bool; return true;
        case ELHS_MultisampleEnable: out->pDest = &d->MultisampleEnable; out->Type = EST_Bool; return true;
        case ELHS_AntialiasedLineEnable: out->pDest = &d->AntialiasedLineEnable; out->Type = EST_Bool; return true;
        default: return false;
        }
    }
    if (block == EBT_Blend) {
        auto* d = static_cast<D3D11_BLEND_DESC*>(pStore);
        if (index >= D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT) return false;
        D3D11_RENDER_TARGET_BLEND_DESC& rt = d->RenderTarget[index];
        switch (field) {
        case ELHS_AlphaToCoverage:
            if (index != 0) return false;
            out->pDest = &d->AlphaToCoverageEnable;
            out->Type = EST_Bool;
            return true;
        case ELHS_BlendEnable: out->pDest = &rt.BlendEnable; out->Type = EST_Bool; return true;
        case ELHS_SrcBlend: out->pDest = &rt.SrcBlend; return true;
        case ELHS_DestBlend: out->pDest = &rt.DestBlend; return true;
        case ELHS_BlendOp: out->pDest = &rt.BlendOp; return true;
        case ELHS_SrcBlendAlpha: out->pDest = &rt.SrcBlendAlpha; return true;
        case ELHS_DestBlendAlpha: out->pDest = &rt.DestBlendAlpha; return true;
        case ELHS_BlendOpAlpha: out->pDest = &rt.BlendOpAlpha; return true;
        case ELHS_RenderTargetWriteMask: out->pDest = &rt.RenderTargetWriteMask; out->Size = 1; return true;
        default: return false;
        }
    }
    if (block == EBT_DepthStencil) {
        auto* d = static_cast<D3D11_DEPTH_STENCIL_DESC*>(pStore);
        if (index != 0) return false;
        switch (field) {
        case ELHS_DepthEnable: out->pDest = &d->DepthEnable; out->Type = EST_Bool; return true;
        case ELHS_DepthWriteMask: out->pDest = &d->DepthWriteMask; return true;
        case ELHS_DepthFunc: out->pDest = &d->DepthFunc; return true;
        case ELHS_StencilEnable: out->pDest = &d->StencilEnable; out->Type = EST_Bool; return true;
        case ELHS_StencilReadMask: out->pDest = &d->StencilReadMask; out->Size = 1; return true;
        case ELHS_StencilWriteMask: out->pDest = &d->StencilWriteMask; out->Size = 1; return true;
        case ELHS_FrontFaceStencilFailOp: out->pDest = &d->FrontFace.StencilFailOp; return true;
        case ELHS_FrontFaceStencilDepthFailOp: out->pDest = &d->FrontFace.StencilDepthFailOp; return true;
        case ELHS_FrontFaceStencilPassOp: out->pDest = &d->FrontFace.StencilPassOp; return true;
        case ELHS_FrontFaceStencilFunc: out->pDest = &d->FrontFace.StencilFunc; return true;
        case ELHS_BackFaceStencilFailOp: out->pDest = &d->BackFace.StencilFailOp; return true;
        case ELHS_BackFaceStencilDepthFailOp: out->pDest = &d->BackFace.StencilDepthFailOp; return true;
        case ELHS_BackFaceStencilPassOp: out->pDest = &d->BackFace.StencilPassOp; return true;
        case ELHS_BackFaceStencilFunc: out->pDest = &d->BackFace.StencilFunc; return true;
        default: return false;
        }
    }
    if (block == EBT_Sampler) {
        auto* d = static_cast<D3D11_SAMPLER_DESC*>(pStore);
        if (index != 0) return false;
        switch (field) {
        case ELHS_Filter: out->pDest = &d->Filter; return true;
        case ELHS_AddressU: out->pDest = &d->AddressU; return true;
        case ELHS_AddressV: out->pDest = &d->AddressV; return true;
        case ELHS_AddressW: out->pDest = &d->AddressW; return true;
        case ELHS_MipLODBias: out->pDest = &d->MipLODBias; out->Type = EST_Float; return true;
        case ELHS_MaxAnisotropy: out->pDest = &d->MaxAnisotropy; return true;
        case ELHS_ComparisonFunc: out->pDest = &d->ComparisonFunc; return true;
        case ELHS_BorderColor: out->pDest = d->BorderColor; out->Type = EST_Float; out->Components = 4; return true;
        case ELHS_MinLOD: out->pDest = &d->MinLOD; out->Type = EST_Float; return true;
        case ELHS_MaxLOD: out->pDest = &d->MaxLOD; out->Type = EST_Float; return true;
        default: return false;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// CEffect's side of loading

HRESULT CEffect::LoadEffect(const void* pEffectBuffer, UINT cbEffectBuffer) {
    CEffectLoader loader;
    const HRESULT hr = loader.LoadEffect(this, pEffectBuffer, cbEffectBuffer);
    if (FAILED(hr)) {
        // The load objects are released while the arrays that hold them still exist.
        ReleaseLoadObjects();
        ResetData();
    }
    return hr;
}

void CEffect::ResetData() {
    m_VariableCount = m_AnonymousShaderCount = m_GroupCount = m_TechniqueCount = m_PassCount = 0;
    m_ShaderBlockCount = m_DepthStencilBlockCount = m_BlendBlockCount = m_RasterizerBlockCount = 0;
    m_SamplerBlockCount = m_MemberDataCount = m_InterfaceCount = m_CBCount = m_StringCount = 0;
    m_ShaderResourceCount = m_UnorderedAccessViewCount = m_RenderTargetViewCount = m_DepthStencilViewCount = 0;
    m_TypeCount = m_AnnotationCount = 0;
    m_pVariables = nullptr;
    m_pAnonymousShaders = nullptr;
    m_pGroups = nullptr;
    m_pTechniques = nullptr;
    m_pPasses = nullptr;
    m_pShaderBlocks = nullptr;
    m_CBReferenceCount = 0;
    m_pCBReferences = nullptr;
    m_pDepthStencilBlocks = nullptr;
    m_pBlendBlocks = nullptr;
    m_pRasterizerBlocks = nullptr;
    m_pSamplerBlocks = nullptr;
    m_pMemberDataBlocks = nullptr;
    m_pInterfaces = nullptr;
    m_pCBs = nullptr;
    m_pStrings = nullptr;
    m_pShaderResources = nullptr;
    m_pUnorderedAccessViews = nullptr;
    m_pRenderTargetViews = nullptr;
    m_pDepthStencilViews = nullptr;
    m_pTypes = nullptr;
    m_pAnnotations = nullptr;
}

// ---------------------------------------------------------------------------------------------
// CEffectLoader

HRESULT CEffectLoader::Fail(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    logMessage(kLogChannel, kLogFailure, "effect binary: %s", text);
    return E_FAIL;
}

HRESULT CEffectLoader::LoadEffect(CEffect* pEffect, const void* pEffectBuffer, UINT cbEffectBuffer) {
    m_pEffect = pEffect;
    HRESULT hr = LoadFx50(static_cast<const BYTE*>(pEffectBuffer), cbEffectBuffer);
    if (FAILED(hr)) return hr;
    // Shaders with bytecode (a NULL shader has none) are reflected for their dependencies.
    for (UINT i = 0; i < m_pEffect->m_ShaderBlockCount; ++i)
        if (m_pEffect->m_pShaderBlocks[i].pReflectionData != nullptr &&
            FAILED(hr = BuildShaderBlock(&m_pEffect->m_pShaderBlocks[i])))
            return hr;
    // The constant-buffer reference table: one entry per constant-buffer dependency entry.
    CEffect* e = m_pEffect;
    e->m_CBReferenceCount = 0;
    for (UINT i = 0; i < e->m_ShaderBlockCount; ++i)
        for (UINT r = 0; r < e->m_pShaderBlocks[i].CBDepCount; ++r)
            e->m_CBReferenceCount += e->m_pShaderBlocks[i].pCBDeps[r].Count;
    if (e->m_CBReferenceCount > 0) {
        e->m_pCBReferences = m_BulkHeap.AllocateArray<SConstantBufferReference>(e->m_CBReferenceCount);
        if (e->m_pCBReferences == nullptr) {
            logMessage(kLogChannel, kLogFailure, "effect: no memory for the constant-buffer reference table (%u entries)",
                       e->m_CBReferenceCount);
            return E_OUTOFMEMORY;
        }
        BuildCBReferences();
    }
    if (FAILED(hr = InitializeReflectionDataAndMoveStrings())) return hr;
    if (FAILED(hr = ReallocateReflectionData())) return hr;
    if (FAILED(hr = ReallocateEffectData(false))) return hr;
    FixPointers();
    return VerifyCounts();
}

HRESULT CEffectLoader::BuildShaderBlock(SShaderBlock* pBlock) {
    SShaderBlockReflectionData* r = pBlock->pReflectionData;
    HRESULT hr = D3DReflect(r->pBytecode, r->BytecodeLength, IID_ID3D11ShaderReflection,
                            reinterpret_cast<void**>(&r->pReflection));
    if (FAILED(hr)) {
        r->pReflection = nullptr;
        return Fail("shader %u: its bytecode cannot be reflected (%s)", UINT(pBlock - m_pEffect->m_pShaderBlocks),
                    getHResultName(hr));
    }
    D3D11_SHADER_DESC desc;
    if (FAILED(r->pReflection->GetDesc(&desc)))
        return Fail("shader %u: its bytecode cannot be described", UINT(pBlock - m_pEffect->m_pShaderBlocks));
    const UINT programType = (desc.Version >> 16) & 0xffff;
    // A geometry shader made from a vertex shader with stream output is the "null" geometry
    // shader that only streams out.
    bool streamsOut = false;
    for (const char* decl : r->pStreamOutDecls) streamsOut |= decl != nullptr;
    if (pBlock->GetShaderType() == ESS_Geometry && programType == shaderVersionType(ESS_Vertex) && streamsOut)
        r->IsNullGS = TRUE;
    else if (programType != shaderVersionType(pBlock->GetShaderType()))
        return Fail("shader %u: its bytecode is not a shader of its stage", UINT(pBlock - m_pEffect->m_pShaderBlocks));
    if (FAILED(hr = GrabShaderData(pBlock))) return hr;
    if (pBlock->GetShaderType() == ESS_Vertex && !r->IsNullGS) {
        hr = D3DGetInputSignatureBlob(r->pBytecode, r->BytecodeLength, &pBlock->pInputSignatureBlob);
        if (FAILED(hr)) {
            pBlock->pInputSignatureBlob = nullptr;
            return Fail("vertex shader %u: no input signature (%s)", UINT(pBlock - m_pEffect->m_pShaderBlocks),
                        getHResultName(hr));
        }
    }
    return S_OK;
}

// The published merge rule: a resource whose bind point continues the last range of its kind
// extends that range; any other starts a new one. Unordered-access views form one range from
// the lowest to the highest slot, the gaps holding the shared null view.
HRESULT CEffectLoader::GrabShaderData(SShaderBlock* pBlock) {
    CEffect* e = m_pEffect;
    ID3D11ShaderReflection* reflection = pBlock->pReflectionData->pReflection;
    const UINT blockIndex = UINT(pBlock - e->m_pShaderBlocks);
    D3D11_SHADER_DESC desc;
    reflection->GetDesc(&desc);
    // The slot binder's pools run from their first slots to the end of each slot range; the
    // renderer binds them for every stage at once, so constant buffers, shader resources and
    // samplers there are left out (texture buffers and unordered-access views never are). The
    // pools are read at each load. Without a renderer or a slot binder nothing is left out.
    UINT cbPoolFirst = D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;
    UINT commonPoolFirst = D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT;
    UINT samplerPoolFirst = D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT;
    if (const auto* renderer = static_cast<const RenderAPI::DX11Renderer*>(RenderAPI::pRenderApi);
        renderer != nullptr && renderer->slotBinder != nullptr) {
        cbPoolFirst = renderer->slotBinder->cbPoolFirst;
        commonPoolFirst = renderer->slotBinder->commonPoolFirst;
        samplerPoolFirst = renderer->slotBinder->samplerPoolFirst;
    }
    auto inPool = [](UINT slot, UINT poolFirst) { return slot != 0xFFFFFFFFu && slot >= poolFirst; };
    std::vector<SRange> cbRanges, samplerRanges, resourceRanges, uavRanges;
    std::vector<SConstantBuffer*> tbuffers;
    std::vector<std::pair<UINT, void*>> uavs;
    auto add = [](std::vector<SRange>* ranges, UINT bindPoint, void* p) {
        if (ranges->empty() || ranges->back().End() != bindPoint) ranges->push_back(SRange{bindPoint, {}});
        ranges->back().FXPointers.push_back(p);
    };
    auto findCB = [e](const char* name) -> SConstantBuffer* {
        for (UINT i = 0; name && i < e->m_CBCount; ++i)
            if (std::strcmp(e->m_pCBs[i].pName, name) == 0) return &e->m_pCBs[i];
        return nullptr;
    };
    // An object variable by the name the reflection reports: "name" or "name[i]" (element i of
    // an array bound on its own); *pFirst is the element.
    UINT first = 0;
    auto findObject = [this, e, &first](const char* name) -> SGlobalVariable* {
        first = 0;
        if (name == nullptr) return nullptr;
        std::size_t length = std::strlen(name);
        const char* open = std::strchr(name, '[');
        if (open != nullptr && length > 2 && name[length - 1] == ']' && open + 1 < name + length - 1) {
            UINT64 index = 0;
            for (const char* c = open + 1; c < name + length - 1; ++c) {
                if (*c < '0' || *c > '9' || index > 0xffffffu) return nullptr;
                index = index * 10 + UINT(*c - '0');
            }
            first = UINT(index);
            length = std::size_t(open - name);
        }
        for (UINT i = m_NumericCount; i < e->m_VariableCount; ++i)
            if (std::strncmp(e->m_pVariables[i].pName, name, length) == 0 && e->m_pVariables[i].pName[length] == 0)
                return &e->m_pVariables[i];
        return nullptr;
    };
    auto elementsFit = [&first](const SGlobalVariable* v, UINT count) {
        return UINT64(first) + count <= std::max<UINT>(1, v->pType->Elements);
    };
    for (UINT i = 0; i < desc.BoundResources; ++i) {
        D3D11_SHADER_INPUT_BIND_DESC bind;
        if (FAILED(reflection->GetResourceBindingDesc(i, &bind)))
            return Fail("shader %u: bound resource %u cannot be read", blockIndex, i);
        const char* name = bind.Name ? bind.Name : "";
        auto fits = [&](UINT slots) { return bind.BindCount >= 1 && UINT64(bind.BindPoint) + bind.BindCount <= slots; };
        switch (bind.Type) {
        case D3D_SIT_CBUFFER: {
            SConstantBuffer* cb = findCB(bind.Name);
            if (cb == nullptr || cb->IsTBuffer || bind.BindCount != 1 || !fits(D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT))
                return Fail("shader %u: constant buffer '%s' is not a constant buffer of the effect at one slot", blockIndex, name);
            if (!inPool(bind.BindPoint, cbPoolFirst)) add(&cbRanges, bind.BindPoint, cb);
            break;
        }
        case D3D_SIT_TBUFFER: {
            SConstantBuffer* cb = findCB(bind.Name);
            if (cb == nullptr || !cb->IsTBuffer || bind.BindCount != 1 || !fits(D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT))
                return Fail("shader %u: texture buffer '%s' is not a texture buffer of the effect at one slot", blockIndex, name);
            add(&resourceRanges, bind.BindPoint, &cb->TBuffer);
            tbuffers.push_back(cb);
            break;
        }
        case D3D_SIT_TEXTURE:
        case D3D_SIT_STRUCTURED:
        case D3D_SIT_BYTEADDRESS: {
            SGlobalVariable* v = findObject(bind.Name);
            if (v == nullptr || !v->pType->IsShaderResource() || !elementsFit(v, bind.BindCount) ||
                !fits(D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT))
                return Fail("shader %u: shader resource '%s' is not a resource variable with %u elements", blockIndex, name,
                            bind.BindCount);
            // An array reaching into the pool keeps only its elements below it.
            for (UINT k = 0; k < bind.BindCount; ++k)
                if (!inPool(bind.BindPoint + k, commonPoolFirst))
                    add(&resourceRanges, bind.BindPoint + k, &v->Data.pShaderResource[first + k]);
            break;
        }
        case D3D_SIT_SAMPLER: {
            SGlobalVariable* v = findObject(bind.Name);
            if (v == nullptr || !v->pType->IsSampler() || !elementsFit(v, bind.BindCount) ||
                !fits(D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT))
                return Fail("shader %u: sampler '%s' is not a sampler variable with %u elements", blockIndex, name,
                            bind.BindCount);
            for (UINT k = 0; k < bind.BindCount; ++k)
                if (!inPool(bind.BindPoint + k, samplerPoolFirst))
                    add(&samplerRanges, bind.BindPoint + k, &v->Data.pSampler[first + k]);
            break;
        }
        case D3D_SIT_UAV_RWTYPED:
        case D3D_SIT_UAV_RWSTRUCTURED:
        case D3D_SIT_UAV_RWBYTEADDRESS:
        case D3D_SIT_UAV_APPEND_STRUCTURED:
        case D3D_SIT_UAV_CONSUME_STRUCTURED:
        case D3D_SIT_UAV_RWSTRUCTURED_WITH_COUNTER: {
            SGlobalVariable* v = findObject(bind.Name);
            if (v == nullptr || !v->pType->IsUnorderedAccessView() || !elementsFit(v, bind.BindCount) ||
                !fits(D3D11_PS_CS_UAV_REGISTER_COUNT))
                return Fail("shader %u: unordered-access view '%s' is not a view variable with %u elements", blockIndex,
                            name, bind.BindCount);
            for (UINT k = 0; k < bind.BindCount; ++k) uavs.emplace_back(bind.BindPoint + k, &v->Data.pUnorderedAccessView[first + k]);
            break;
        }
        default:
            return Fail("shader %u: resource '%s' of kind %u is not supported", blockIndex, name, UINT(bind.Type));
        }
    }
    // Interface slots would be matched to interface variables and class instances here.
    if (reflection->GetNumInterfaceSlots() > 0)
        logNotBuilt("effect loader", "binding the interface slots of a shader to class instances");
    if (!uavs.empty()) {
        UINT low = uavs[0].first, high = uavs[0].first;
        for (const auto& u : uavs) {
            low = std::min(low, u.first);
            high = std::max(high, u.first);
        }
        SRange range{low, std::vector<void*>(high - low + 1, nullptr)};
        for (const auto& u : uavs) {
            if (range.FXPointers[u.first - low] != nullptr)
                return Fail("shader %u: two unordered-access views at slot u%u", blockIndex, u.first);
            range.FXPointers[u.first - low] = u.second;
        }
        for (void*& p : range.FXPointers)
            if (p == nullptr) p = NullUnorderedAccessView();
        uavRanges.push_back(std::move(range));
    }
    return ConvertRangesToBindings(pBlock, &cbRanges, &samplerRanges, &resourceRanges, &uavRanges, &tbuffers);
}

HRESULT CEffectLoader::ConvertRangesToBindings(SShaderBlock* pBlock, std::vector<SRange>* pCBRanges,
                                               std::vector<SRange>* pSamplerRanges,
                                               std::vector<SRange>* pResourceRanges, std::vector<SRange>* pUAVRanges,
                                               std::vector<SConstantBuffer*>* pTBuffers) {
    auto convert = [this](std::vector<SRange>* ranges, auto** ppDeps, UINT* pCount) -> bool {
        using Dep = std::remove_reference_t<decltype(**ppDeps)>;
        using FX = std::remove_pointer_t<decltype(Dep::ppFXPointers)>;
        using D3D = std::remove_pointer_t<decltype(Dep::ppD3DObjects)>;
        *pCount = UINT(ranges->size());
        if (ranges->empty()) return true;
        Dep* deps = m_BulkHeap.AllocateArray<Dep>(ranges->size());
        if (deps == nullptr) return false;
        for (std::size_t r = 0; r < ranges->size(); ++r) {
            const SRange& range = (*ranges)[r];
            Dep& d = deps[r];
            d.StartIndex = range.StartIndex;
            d.Count = UINT(range.FXPointers.size());
            d.ppFXPointers = m_BulkHeap.AllocateArray<FX>(d.Count);
            d.ppD3DObjects = m_BulkHeap.AllocateArray<D3D>(d.Count);
            if (d.ppFXPointers == nullptr || d.ppD3DObjects == nullptr) return false;
            for (UINT j = 0; j < d.Count; ++j) d.ppFXPointers[j] = static_cast<FX>(range.FXPointers[j]);
        }
        *ppDeps = deps;
        return true;
    };
    if (!convert(pCBRanges, &pBlock->pCBDeps, &pBlock->CBDepCount) ||
        !convert(pSamplerRanges, &pBlock->pSampDeps, &pBlock->SampDepCount) ||
        !convert(pResourceRanges, &pBlock->pResourceDeps, &pBlock->ResourceDepCount) ||
        !convert(pUAVRanges, &pBlock->pUAVDeps, &pBlock->UAVDepCount))
        return E_OUTOFMEMORY;
    pBlock->TBufferDepCount = UINT(pTBuffers->size());
    if (!pTBuffers->empty()) {
        pBlock->ppTbufDeps = m_BulkHeap.AllocateArray<SConstantBuffer*>(pTBuffers->size());
        if (pBlock->ppTbufDeps == nullptr) return E_OUTOFMEMORY;
        std::copy(pTBuffers->begin(), pTBuffers->end(), pBlock->ppTbufDeps);
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Relocation

template <class T>
HRESULT CEffectLoader::Move(CEffectHeap& heap, T*& p, std::size_t count) {
    if (m_Sizing) {
        if (count > 0) (&heap == &m_pEffect->m_Heap ? m_EffectSize : m_ReflectionSize) += CEffectHeap::AlignedSize(count * sizeof(T));
        return S_OK;
    }
    const BYTE* old = reinterpret_cast<const BYTE*>(p);
    HRESULT hr = heap.MoveArray(&p, count);
    if (FAILED(hr)) return hr;
    if (count > 0) m_Relocations.push_back({old, reinterpret_cast<BYTE*>(p), count * sizeof(T)});
    return S_OK;
}

HRESULT CEffectLoader::MoveString(char*& p) {
    if (p == nullptr) return S_OK;
    if (m_Sizing) {
        m_ReflectionSize += CEffectHeap::AlignedSize(std::strlen(p) + 1);
        return S_OK;
    }
    return m_pEffect->m_ReflectionHeap.MoveString(&p);
}

template <class T>
void CEffectLoader::Fix(T*& p) const {
    if (p == nullptr) return;
    const BYTE* b = reinterpret_cast<const BYTE*>(p);
    auto it = std::upper_bound(m_Relocations.begin(), m_Relocations.end(), b,
                               [](const BYTE* v, const SRelocation& r) { return v < r.pOld; });
    if (it == m_Relocations.begin()) return;
    --it;
    if (b >= it->pOld + it->Size) return;
    p = reinterpret_cast<T*>(it->pNew + (b - it->pOld));
}

#define DX11R_EFFECT_MOVE(heap, p, n)     \
    do {                                  \
        HRESULT hr_ = Move(heap, p, n);   \
        if (FAILED(hr_)) return hr_;      \
    } while (0)
#define DX11R_EFFECT_MOVE_STRING(p)       \
    do {                                  \
        HRESULT hr_ = MoveString(p);      \
        if (FAILED(hr_)) return hr_;      \
    } while (0)

// Every name, semantic and string value (copied from the binary, which the caller keeps only for
// the call).
HRESULT CEffectLoader::WalkStrings() {
    CEffect* e = m_pEffect;
    for (UINT i = 0; i < e->m_TypeCount; ++i) {
        SType& t = e->m_pTypes[i];
        DX11R_EFFECT_MOVE_STRING(t.pTypeName);
        if (t.VarType != EVT_Struct) continue;
        for (UINT m = 0; m < t.StructType.Members; ++m) {
            DX11R_EFFECT_MOVE_STRING(t.StructType.pMembers[m].pName);
            DX11R_EFFECT_MOVE_STRING(t.StructType.pMembers[m].pSemantic);
        }
    }
    for (UINT i = 0; i < e->m_AnnotationCount; ++i) {
        SAnnotation& a = e->m_pAnnotations[i];
        DX11R_EFFECT_MOVE_STRING(a.pName);
        // A string annotation holds its own string elements.
        if (a.pType->IsObjectType(EOT_String))
            for (UINT k = 0; k < std::max<UINT>(1, a.pType->Elements); ++k) DX11R_EFFECT_MOVE_STRING(a.Data.pString[k].pString);
    }
    for (UINT i = 0; i < e->m_ShaderBlockCount; ++i) {
        SShaderBlockReflectionData* r = e->m_pShaderBlocks[i].pReflectionData;
        if (r == nullptr) continue;
        for (char*& decl : r->pStreamOutDecls) DX11R_EFFECT_MOVE_STRING(decl);
        for (UINT k = 0; k < r->InterfaceParameterCount; ++k) DX11R_EFFECT_MOVE_STRING(r->pInterfaceParameters[k].pName);
    }
    for (UINT i = 0; i < e->m_StringCount; ++i) DX11R_EFFECT_MOVE_STRING(e->m_pStrings[i].pString);
    for (UINT i = 0; i < e->m_VariableCount; ++i) {
        DX11R_EFFECT_MOVE_STRING(e->m_pVariables[i].pName);
        DX11R_EFFECT_MOVE_STRING(e->m_pVariables[i].pSemantic);
    }
    for (UINT i = 0; i < e->m_CBCount; ++i) DX11R_EFFECT_MOVE_STRING(e->m_pCBs[i].pName);
    for (UINT i = 0; i < e->m_GroupCount; ++i) DX11R_EFFECT_MOVE_STRING(e->m_pGroups[i].pName);
    for (UINT i = 0; i < e->m_TechniqueCount; ++i) DX11R_EFFECT_MOVE_STRING(e->m_pTechniques[i].pName);
    for (UINT i = 0; i < e->m_PassCount; ++i) DX11R_EFFECT_MOVE_STRING(e->m_pPasses[i].pName);
    return S_OK;
}

// Types with their member lists, annotations with their values.
HRESULT CEffectLoader::WalkReflectionData() {
    CEffect* e = m_pEffect;
    CEffectHeap& heap = e->m_ReflectionHeap;
    DX11R_EFFECT_MOVE(heap, e->m_pTypes, e->m_TypeCount);
    for (UINT i = 0; i < e->m_TypeCount; ++i) {
        SType& t = e->m_pTypes[i];
        if (t.VarType == EVT_Struct) DX11R_EFFECT_MOVE(heap, t.StructType.pMembers, t.StructType.Members);
    }
    DX11R_EFFECT_MOVE(heap, e->m_pAnnotations, e->m_AnnotationCount);
    for (UINT i = 0; i < e->m_AnnotationCount; ++i) {
        SAnnotation& a = e->m_pAnnotations[i];
        if (a.pType->VarType == EVT_Numeric || a.pType->VarType == EVT_Struct) {
            BYTE* value = a.Data.pNumeric;
            DX11R_EFFECT_MOVE(heap, value, a.pType->PackedSize);
            a.Data.pNumeric = value;
        } else if (a.pType->IsObjectType(EOT_String)) {
            DX11R_EFFECT_MOVE(heap, a.Data.pString, std::max<UINT>(1, a.pType->Elements));
        }
    }
    return S_OK;
}

// Sizes the reflection heap for the strings and the reflection data, reserves it and moves the
// strings into it.
HRESULT CEffectLoader::InitializeReflectionDataAndMoveStrings() {
    m_Sizing = true;
    m_ReflectionSize = 0;
    HRESULT hr = WalkStrings();
    if (SUCCEEDED(hr)) hr = WalkReflectionData();
    m_Sizing = false;
    if (FAILED(hr)) return hr;
    if (FAILED(hr = m_pEffect->m_ReflectionHeap.ReserveMemory(m_ReflectionSize))) return hr;
    return WalkStrings();
}

HRESULT CEffectLoader::ReallocateReflectionData() { return WalkReflectionData(); }

HRESULT CEffectLoader::WalkEffectData() {
    CEffect* e = m_pEffect;
    CEffectHeap& heap = e->m_Heap;
    DX11R_EFFECT_MOVE(heap, e->m_pVariables, e->m_VariableCount);
    DX11R_EFFECT_MOVE(heap, e->m_pAnonymousShaders, e->m_AnonymousShaderCount);
    DX11R_EFFECT_MOVE(heap, e->m_pGroups, e->m_GroupCount);
    DX11R_EFFECT_MOVE(heap, e->m_pTechniques, e->m_TechniqueCount);
    DX11R_EFFECT_MOVE(heap, e->m_pPasses, e->m_PassCount);
    DX11R_EFFECT_MOVE(heap, e->m_pShaderBlocks, e->m_ShaderBlockCount);
    // The table moves with the blocks, still pointing into the old ranges until the ranges have
    // moved and it is rebuilt (ReallocateShaderBlocks).
    DX11R_EFFECT_MOVE(heap, e->m_pCBReferences, e->m_CBReferenceCount);
    DX11R_EFFECT_MOVE(heap, e->m_pDepthStencilBlocks, e->m_DepthStencilBlockCount);
    DX11R_EFFECT_MOVE(heap, e->m_pBlendBlocks, e->m_BlendBlockCount);
    DX11R_EFFECT_MOVE(heap, e->m_pRasterizerBlocks, e->m_RasterizerBlockCount);
    DX11R_EFFECT_MOVE(heap, e->m_pSamplerBlocks, e->m_SamplerBlockCount);
    DX11R_EFFECT_MOVE(heap, e->m_pMemberDataBlocks, e->m_MemberDataCount);
    DX11R_EFFECT_MOVE(heap, e->m_pInterfaces, e->m_InterfaceCount);
    DX11R_EFFECT_MOVE(heap, e->m_pCBs, e->m_CBCount);
    DX11R_EFFECT_MOVE(heap, e->m_pStrings, e->m_StringCount);
    DX11R_EFFECT_MOVE(heap, e->m_pShaderResources, e->m_ShaderResourceCount);
    DX11R_EFFECT_MOVE(heap, e->m_pUnorderedAccessViews, e->m_UnorderedAccessViewCount);
    DX11R_EFFECT_MOVE(heap, e->m_pRenderTargetViews, e->m_RenderTargetViewCount);
    DX11R_EFFECT_MOVE(heap, e->m_pDepthStencilViews, e->m_DepthStencilViewCount);
    for (UINT i = 0; i < e->m_CBCount; ++i) DX11R_EFFECT_MOVE(heap, e->m_pCBs[i].pBackingStore, e->m_pCBs[i].Size);
    // Each state block's kept assignments and their dependencies.
    auto moveAssignments = [&](SBaseBlock& b) -> HRESULT {
        HRESULT hr = Move(heap, b.pAssignments, b.AssignmentCount);
        for (UINT a = 0; SUCCEEDED(hr) && a < b.AssignmentCount; ++a)
            hr = Move(heap, b.pAssignments[a].pDependencies, b.pAssignments[a].DependencyCount);
        return hr;
    };
    HRESULT hr = S_OK;
    for (UINT i = 0; SUCCEEDED(hr) && i < e->m_DepthStencilBlockCount; ++i) hr = moveAssignments(e->m_pDepthStencilBlocks[i]);
    for (UINT i = 0; SUCCEEDED(hr) && i < e->m_BlendBlockCount; ++i) hr = moveAssignments(e->m_pBlendBlocks[i]);
    for (UINT i = 0; SUCCEEDED(hr) && i < e->m_RasterizerBlockCount; ++i) hr = moveAssignments(e->m_pRasterizerBlocks[i]);
    for (UINT i = 0; SUCCEEDED(hr) && i < e->m_SamplerBlockCount; ++i) hr = moveAssignments(e->m_pSamplerBlocks[i]);
    for (UINT i = 0; SUCCEEDED(hr) && i < e->m_PassCount; ++i) hr = moveAssignments(e->m_pPasses[i]);
    return hr;
}

HRESULT CEffectLoader::WalkShaderBlocks() {
    CEffect* e = m_pEffect;
    CEffectHeap& heap = e->m_Heap;
    for (UINT i = 0; i < e->m_ShaderBlockCount; ++i) {
        SShaderBlock& b = e->m_pShaderBlocks[i];
        if (b.pReflectionData != nullptr) {
            DX11R_EFFECT_MOVE(heap, b.pReflectionData, 1);
            DX11R_EFFECT_MOVE(heap, b.pReflectionData->pBytecode, b.pReflectionData->BytecodeLength);
            DX11R_EFFECT_MOVE(heap, b.pReflectionData->pInterfaceParameters, b.pReflectionData->InterfaceParameterCount);
        }
        auto moveDeps = [&](auto*& deps, UINT count) -> HRESULT {
            HRESULT hr = Move(heap, deps, count);
            for (UINT d = 0; SUCCEEDED(hr) && d < count; ++d) {
                hr = Move(heap, deps[d].ppFXPointers, deps[d].Count);
                if (SUCCEEDED(hr)) hr = Move(heap, deps[d].ppD3DObjects, deps[d].Count);
            }
            return hr;
        };
        HRESULT hr = moveDeps(b.pCBDeps, b.CBDepCount);
        if (SUCCEEDED(hr)) hr = moveDeps(b.pSampDeps, b.SampDepCount);
        if (SUCCEEDED(hr)) hr = moveDeps(b.pInterfaceDeps, b.InterfaceDepCount);
        if (SUCCEEDED(hr)) hr = moveDeps(b.pResourceDeps, b.ResourceDepCount);
        if (SUCCEEDED(hr)) hr = moveDeps(b.pUAVDeps, b.UAVDepCount);
        if (SUCCEEDED(hr)) hr = Move(heap, b.ppTbufDeps, b.TBufferDepCount);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Each shader block's reflection data, bytecode and dependency arrays, after the blocks moved.
HRESULT CEffectLoader::ReallocateShaderBlocks() {
    const HRESULT hr = WalkShaderBlocks();
    if (SUCCEEDED(hr)) BuildCBReferences();
    return hr;
}

// Entry k names the k-th constant-buffer dependency entry and the place of its buffer in its
// range. Built in the bulk heap, then again once the ranges are in the effect heap (their
// constant-buffer pointers are fixed with every other pointer afterwards).
void CEffectLoader::BuildCBReferences() {
    CEffect* e = m_pEffect;
    UINT k = 0;
    for (UINT i = 0; i < e->m_ShaderBlockCount; ++i) {
        const SShaderBlock& b = e->m_pShaderBlocks[i];
        for (UINT r = 0; r < b.CBDepCount; ++r)
            for (UINT j = 0; j < b.pCBDeps[r].Count && k < e->m_CBReferenceCount; ++j, ++k)
                e->m_pCBReferences[k] = {b.pCBDeps[r].ppFXPointers[j], &b.pCBDeps[r].ppD3DObjects[j]};
    }
}

HRESULT CEffectLoader::ReallocateEffectData(bool cloning) {
    if (cloning) return E_NOTIMPL;  // cloning is not built
    m_Sizing = true;
    m_EffectSize = 0;
    HRESULT hr = WalkEffectData();
    if (SUCCEEDED(hr)) hr = WalkShaderBlocks();
    m_Sizing = false;
    if (FAILED(hr)) return hr;
    if (FAILED(hr = m_pEffect->m_Heap.ReserveMemory(m_EffectSize))) return hr;
    if (FAILED(hr = WalkEffectData())) return hr;
    return ReallocateShaderBlocks();
}

#undef DX11R_EFFECT_MOVE
#undef DX11R_EFFECT_MOVE_STRING

// Every pointer that still points into the bulk heap is moved along with its array.
void CEffectLoader::FixPointers() {
    std::sort(m_Relocations.begin(), m_Relocations.end(),
              [](const SRelocation& a, const SRelocation& b) { return a.pOld < b.pOld; });
    CEffect* e = m_pEffect;
    for (UINT i = 0; i < e->m_TypeCount; ++i) {
        SType& t = e->m_pTypes[i];
        if (t.VarType != EVT_Struct) continue;
        for (UINT m = 0; m < t.StructType.Members; ++m) Fix(t.StructType.pMembers[m].pType);
        Fix(t.StructType.pBaseClass);
    }
    for (UINT i = 0; i < e->m_AnnotationCount; ++i) {
        Fix(e->m_pAnnotations[i].pType);
        FixData(&e->m_pAnnotations[i].Data);
    }
    for (UINT i = 0; i < e->m_VariableCount; ++i) {
        SGlobalVariable& v = e->m_pVariables[i];
        Fix(v.pType);
        FixData(&v.Data);
        Fix(v.pAnnotations);
        Fix(v.pCB);
        Fix(v.pMemberData);
    }
    for (UINT i = 0; i < e->m_AnonymousShaderCount; ++i) Fix(e->m_pAnonymousShaders[i].pShaderBlock);
    for (UINT i = 0; i < e->m_CBReferenceCount; ++i) Fix(e->m_pCBReferences[i].pCB);
    for (UINT i = 0; i < e->m_CBCount; ++i) {
        SConstantBuffer& cb = e->m_pCBs[i];
        Fix(cb.pAnnotations);
        Fix(cb.pVariables);
        Fix(cb.pMemberData);
    }
    auto fixAssignments = [&](SBaseBlock& b) {
        for (UINT a = 0; a < b.AssignmentCount; ++a) {
            SAssignment& as = b.pAssignments[a];
            FixData(&as.Destination);
            FixData(&as.Source);
            for (UINT d = 0; d < as.DependencyCount; ++d) Fix(as.pDependencies[d].pVariable);
        }
    };
    for (UINT i = 0; i < e->m_DepthStencilBlockCount; ++i) fixAssignments(e->m_pDepthStencilBlocks[i]);
    for (UINT i = 0; i < e->m_BlendBlockCount; ++i) fixAssignments(e->m_pBlendBlocks[i]);
    for (UINT i = 0; i < e->m_RasterizerBlockCount; ++i) fixAssignments(e->m_pRasterizerBlocks[i]);
    for (UINT i = 0; i < e->m_SamplerBlockCount; ++i) {
        fixAssignments(e->m_pSamplerBlocks[i]);
        Fix(e->m_pSamplerBlocks[i].BackingStore.pTexture);
    }
    for (UINT i = 0; i < e->m_ShaderBlockCount; ++i) {
        SShaderBlock& b = e->m_pShaderBlocks[i];
        if (b.pReflectionData != nullptr) Fix(b.pReflectionData->pInterfaceParameters);
        auto fixDeps = [&](auto* deps, UINT count) {
            for (UINT d = 0; d < count; ++d)
                for (UINT j = 0; j < deps[d].Count; ++j) Fix(deps[d].ppFXPointers[j]);
        };
        fixDeps(b.pCBDeps, b.CBDepCount);
        fixDeps(b.pSampDeps, b.SampDepCount);
        fixDeps(b.pInterfaceDeps, b.InterfaceDepCount);
        fixDeps(b.pResourceDeps, b.ResourceDepCount);
        fixDeps(b.pUAVDeps, b.UAVDepCount);
        for (UINT t = 0; t < b.TBufferDepCount; ++t) Fix(b.ppTbufDeps[t]);
    }
    for (UINT i = 0; i < e->m_PassCount; ++i) {
        SPassBlock& p = e->m_pPasses[i];
        fixAssignments(p);
        Fix(p.pAnnotations);
        for (UINT v = 0; v < p.BackingStore.RenderTargetViewCount; ++v) Fix(p.BackingStore.pRenderTargetViews[v]);
        Fix(p.BackingStore.pDepthStencilView);
        Fix(p.BackingStore.pBlendBlock);
        Fix(p.BackingStore.pDepthStencilBlock);
        Fix(p.BackingStore.pRasterizerBlock);
        Fix(p.BackingStore.pVertexShaderBlock);
        Fix(p.BackingStore.pPixelShaderBlock);
        Fix(p.BackingStore.pGeometryShaderBlock);
        Fix(p.BackingStore.pComputeShaderBlock);
        Fix(p.BackingStore.pDomainShaderBlock);
        Fix(p.BackingStore.pHullShaderBlock);
        for (SGlobalVariable*& v : p.pShaderVariables) Fix(v);
    }
    for (UINT i = 0; i < e->m_TechniqueCount; ++i) {
        Fix(e->m_pTechniques[i].pPasses);
        Fix(e->m_pTechniques[i].pAnnotations);
    }
    for (UINT i = 0; i < e->m_GroupCount; ++i) {
        Fix(e->m_pGroups[i].pTechniques);
        Fix(e->m_pGroups[i].pAnnotations);
    }
}

// Both heaps are filled exactly as sized, and every element handed out was counted.
HRESULT CEffectLoader::VerifyCounts() {
    CEffect* e = m_pEffect;
    if (e->m_Heap.GetUsed() != e->m_Heap.GetSize() || e->m_ReflectionHeap.GetUsed() != e->m_ReflectionHeap.GetSize())
        return Fail("the effect's heaps were not filled as sized");
    if (m_StringsUsed != e->m_StringCount || m_MemberDataUsed != e->m_MemberDataCount)
        return Fail("the effect's strings or saved objects were not all handed out");
    return S_OK;
}

}  // namespace D3DX11Effects
