#include "Effects/EffectLoad.h"

#include <d3dcompiler.h>
#include <d3dcompiler/effect_binary.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "Common/Log.h"
#include "Renderer/Stubs.h"

namespace D3DX11Effects {

namespace fx = d3dcompiler::effect;

namespace {

constexpr UINT kNone = fx::kNone;
constexpr UINT kNotSet = fx::kNotSet;

// Limits that keep what a binary can ask for in proportion: no constant buffer beyond Direct3D's
// 4096 registers (texture buffers 16 MB), no more backing store or object elements in one effect
// than these.
constexpr UINT kMaxConstantBufferSize = 4096 * 16;
constexpr UINT kMaxTextureBufferSize = 1u << 24;
constexpr UINT64 kMaxBackingStore = 1u << 26;
constexpr UINT kMaxObjectElements = 1u << 20;

bool inRun(UINT first, UINT count, UINT limit) { return count == 0 || (UINT64(first) + count <= limit); }

// Points *pp at `n` zeroed elements of the bulk heap; an empty run allocates nothing and leaves
// *pp as it is. False when the heap cannot give them.
template <class T>
bool allocateRun(CDataBlockStore& heap, T** pp, UINT n) {
    if (n == 0) return true;
    *pp = heap.AllocateArray<T>(n);
    return *pp != nullptr;
}


EScalarType scalarTypeOf(D3D_SHADER_VARIABLE_TYPE t) {
    switch (t) {
    case D3D_SVT_FLOAT: return EST_Float;
    case D3D_SVT_INT: return EST_Int;
    case D3D_SVT_UINT: return EST_UInt;
    case D3D_SVT_BOOL: return EST_Bool;
    default: return EST_Invalid;
    }
}

// Which stage a shader object type belongs to.
bool stageOfType(EObjectType t, EShaderStage* stage) {
    switch (t) {
    case EOT_VertexShader: *stage = ESS_Vertex; return true;
    case EOT_HullShader5: *stage = ESS_Hull; return true;
    case EOT_DomainShader5: *stage = ESS_Domain; return true;
    case EOT_GeometryShader: *stage = ESS_Geometry; return true;
    case EOT_PixelShader: *stage = ESS_Pixel; return true;
    case EOT_ComputeShader5: *stage = ESS_Compute; return true;
    default: return false;
    }
}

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

namespace {

UINT componentsOf(const SType* t) {
    if (t->VarType != EVT_Numeric) return 0;
    return t->NumericType.Rows * t->NumericType.Columns * std::max<UINT>(1, t->Elements);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CEffectReader

HRESULT CEffectReader::Open(const void* pData, std::size_t size) {
    m_pData = static_cast<const BYTE*>(pData);
    m_Size = size;
    m_Sections.clear();
    auto u32 = [this](std::size_t at) {
        UINT v;
        std::memcpy(&v, m_pData + at, 4);
        return v;
    };
    if (pData == nullptr || size < fx::kHeaderSize) {
        logMessage(kLogChannel, kLogFailure, "effect binary: %zu bytes are too short for the header", size);
        return E_FAIL;
    }
    if (u32(0) != fx::kMagic) {
        logMessage(kLogChannel, kLogFailure, "effect binary: not an effect (bad magic 0x%08x)", u32(0));
        return E_FAIL;
    }
    if ((u32(4) & 0xffff) != fx::kVersionMajor) {
        logMessage(kLogChannel, kLogFailure, "effect binary: version %u.%u is not supported (major %u expected)",
                   u32(4) & 0xffff, u32(4) >> 16, UINT(fx::kVersionMajor));
        return E_FAIL;
    }
    if (u32(8) != size) {
        logMessage(kLogChannel, kLogFailure, "effect binary: the header gives %u bytes, %zu were handed in", u32(8), size);
        return E_FAIL;
    }
    const UINT count = u32(12);
    if (UINT64(count) * fx::kSectionEntrySize > size - fx::kHeaderSize) {
        logMessage(kLogChannel, kLogFailure, "effect binary: the section table (%u entries) runs past the end", count);
        return E_FAIL;
    }
    static const struct {
        UINT Tag;
        UINT RecordSize;  // 0: not a record section
    } kKnown[] = {
        {fx::kTagStrings, 0},
        {fx::kTagData, 0},
        {fx::kTagTypes, fx::kTypeRecordSize},
        {fx::kTagMembers, fx::kMemberRecordSize},
        {fx::kTagBuffers, fx::kBufferRecordSize},
        {fx::kTagNumeric, fx::kNumericRecordSize},
        {fx::kTagObjects, fx::kObjectRecordSize},
        {fx::kTagIndices, 4},
        {fx::kTagBlocks, fx::kBlockRecordSize},
        {fx::kTagAssignments, fx::kAssignmentRecordSize},
        {fx::kTagShaders, fx::kShaderRecordSize},
        {fx::kTagGroups, fx::kGroupRecordSize},
        {fx::kTagTechniques, fx::kTechniqueRecordSize},
        {fx::kTagPasses, fx::kPassRecordSize},
        {fx::kTagAnnotations, fx::kAnnotationRecordSize},
    };
    for (UINT i = 0; i < count; ++i) {
        const std::size_t e = fx::kHeaderSize + std::size_t(i) * fx::kSectionEntrySize;
        const Section s{u32(e), u32(e + 4), u32(e + 8)};
        if (UINT64(s.Offset) + s.Size > size || s.Offset % 4 != 0) {
            logMessage(kLogChannel, kLogFailure, "effect binary: section %u lies outside the binary or is not aligned", i);
            return E_FAIL;
        }
        bool known = false;
        for (const auto& k : kKnown) {
            if (k.Tag != s.Tag) continue;
            known = true;
            if (k.RecordSize != 0 && s.Size % k.RecordSize != 0) {
                logMessage(kLogChannel, kLogFailure, "effect binary: section %u is not a whole number of %u-byte records",
                           i, k.RecordSize);
                return E_FAIL;
            }
        }
        if (!known) continue;  // a newer minor version's section
        if (Find(s.Tag) != nullptr) {
            logMessage(kLogChannel, kLogFailure, "effect binary: section %u appears twice", i);
            return E_FAIL;
        }
        m_Sections.push_back(s);
    }
    return S_OK;
}

const CEffectReader::Section* CEffectReader::Find(UINT tag) const {
    for (const Section& s : m_Sections)
        if (s.Tag == tag) return &s;
    return nullptr;
}

UINT CEffectReader::Count(UINT tag) const {
    const Section* s = Find(tag);
    if (s == nullptr) return 0;
    UINT recordSize = 4;
    switch (tag) {
    case fx::kTagTypes: recordSize = fx::kTypeRecordSize; break;
    case fx::kTagMembers: recordSize = fx::kMemberRecordSize; break;
    case fx::kTagBuffers: recordSize = fx::kBufferRecordSize; break;
    case fx::kTagNumeric: recordSize = fx::kNumericRecordSize; break;
    case fx::kTagObjects: recordSize = fx::kObjectRecordSize; break;
    case fx::kTagBlocks: recordSize = fx::kBlockRecordSize; break;
    case fx::kTagAssignments: recordSize = fx::kAssignmentRecordSize; break;
    case fx::kTagShaders: recordSize = fx::kShaderRecordSize; break;
    case fx::kTagGroups: recordSize = fx::kGroupRecordSize; break;
    case fx::kTagTechniques: recordSize = fx::kTechniqueRecordSize; break;
    case fx::kTagPasses: recordSize = fx::kPassRecordSize; break;
    case fx::kTagAnnotations: recordSize = fx::kAnnotationRecordSize; break;
    default: break;
    }
    return s->Size / recordSize;
}

bool CEffectReader::Record(UINT tag, UINT recordSize, UINT index, UINT* pFields, UINT fieldCount) const {
    const Section* s = Find(tag);
    if (s == nullptr || fieldCount * 4 > recordSize || index >= s->Size / recordSize) return false;
    std::memcpy(pFields, m_pData + s->Offset + std::size_t(index) * recordSize, std::size_t(fieldCount) * 4);
    return true;
}

bool CEffectReader::String(UINT ref, const char** ppString) const {
    *ppString = nullptr;
    if (ref == kNone) return true;
    const Section* s = Find(fx::kTagStrings);
    if (s == nullptr || ref >= s->Size) return false;
    const BYTE* begin = m_pData + s->Offset + ref;
    if (std::memchr(begin, 0, s->Size - ref) == nullptr) return false;
    *ppString = reinterpret_cast<const char*>(begin);
    return true;
}

bool CEffectReader::Data(UINT offset, UINT size, const BYTE** ppData) const {
    *ppData = nullptr;
    if (size == 0) return true;
    const Section* s = Find(fx::kTagData);
    if (s == nullptr || UINT64(offset) + size > s->Size) return false;
    *ppData = m_pData + s->Offset + offset;
    return true;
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
    HRESULT hr;
    UINT tag = 0;
    if (pEffectBuffer != nullptr && cbEffectBuffer >= 4) std::memcpy(&tag, pEffectBuffer, 4);
    m_Fx50 = tag != fx::kMagic;
    if (m_Fx50) {
        if (FAILED(hr = LoadFx50(static_cast<const BYTE*>(pEffectBuffer), cbEffectBuffer))) return hr;
    } else {
        if (FAILED(hr = m_Reader.Open(pEffectBuffer, cbEffectBuffer))) return hr;
        if (FAILED(hr = LoadTypes())) return hr;
        if (FAILED(hr = LoadAnnotations())) return hr;
        if (FAILED(hr = LoadCBs())) return hr;
        if (FAILED(hr = LoadNumericVariables())) return hr;
        if (FAILED(hr = LoadShaderBlocks())) return hr;
        if (FAILED(hr = LoadStateBlocks())) return hr;
        if (FAILED(hr = LoadObjectVariables())) return hr;
        if (FAILED(hr = LoadGroups())) return hr;
    }
    for (UINT i = 0; i < m_pEffect->m_ShaderBlockCount; ++i)
        if (m_pEffect->m_pShaderBlocks[i].pReflectionData != nullptr &&
            FAILED(hr = BuildShaderBlock(&m_pEffect->m_pShaderBlocks[i])))
            return hr;
    if (FAILED(hr = InitializeReflectionDataAndMoveStrings())) return hr;
    if (FAILED(hr = ReallocateReflectionData())) return hr;
    if (FAILED(hr = ReallocateEffectData(false))) return hr;
    FixPointers();
    return VerifyCounts();
}

HRESULT CEffectLoader::LoadTypes() {
    CEffect* e = m_pEffect;
    e->m_TypeCount = m_Reader.Count(fx::kTagTypes);
    if (e->m_TypeCount == 0) return S_OK;
    e->m_pTypes = m_BulkHeap.AllocateArray<SType>(e->m_TypeCount);
    if (e->m_pTypes == nullptr) return E_OUTOFMEMORY;
    const UINT memberRecords = m_Reader.Count(fx::kTagMembers);
    for (UINT i = 0; i < e->m_TypeCount; ++i) {
        UINT f[11];
        m_Reader.Record(fx::kTagTypes, fx::kTypeRecordSize, i, f, 11);
        SType& t = e->m_pTypes[i];
        const char* name;
        if (!m_Reader.String(f[0], &name)) return Fail("type %u: its name lies outside the strings", i);
        t.pTypeName = const_cast<char*>(name);
        // Only values of the enumerations are stored in them.
        if (f[1] > D3D_SVC_INTERFACE_POINTER || f[2] > D3D_SVT_MIN16UINT)
            return Fail("type %u: class %u or type %u is not known", i, f[1], f[2]);
        t.Class = D3D_SHADER_VARIABLE_CLASS(f[1]);
        t.Type = D3D_SHADER_VARIABLE_TYPE(f[2]);
        const UINT rows = f[3], columns = f[4], memberCount = f[6], memberFirst = f[7];
        t.Elements = f[5];
        UINT64 elementSize = 0, packed = 0;
        switch (f[1]) {
        case D3D_SVC_SCALAR:
        case D3D_SVC_VECTOR:
        case D3D_SVC_MATRIX_ROWS:
        case D3D_SVC_MATRIX_COLUMNS: {
            t.VarType = EVT_Numeric;
            t.NumericType.ScalarType = scalarTypeOf(t.Type);
            if (t.NumericType.ScalarType == EST_Invalid || rows < 1 || rows > 4 || columns < 1 || columns > 4)
                return Fail("type %u: not a numeric type of 1 to 4 rows and columns", i);
            t.NumericType.Rows = rows;
            t.NumericType.Columns = columns;
            t.NumericType.IsColumnMajor = f[1] == D3D_SVC_MATRIX_COLUMNS;
            if (f[1] == D3D_SVC_SCALAR) {
                if (rows != 1 || columns != 1) return Fail("type %u: a scalar of %ux%u", i, rows, columns);
                t.NumericType.NumericLayout = ENL_Scalar;
            } else if (f[1] == D3D_SVC_VECTOR) {
                if (rows != 1) return Fail("type %u: a vector of %u rows", i, rows);
                t.NumericType.NumericLayout = ENL_Vector;
            } else {
                t.NumericType.NumericLayout = ENL_Matrix;
            }
            // A matrix takes one register per row (row-major) or column; the last one is not padded.
            if (t.NumericType.NumericLayout != ENL_Matrix)
                elementSize = 4 * columns;
            else if (t.NumericType.IsColumnMajor)
                elementSize = 16 * (columns - 1) + 4 * rows;
            else
                elementSize = 16 * (rows - 1) + 4 * columns;
            packed = 4 * rows * columns;
            break;
        }
        case D3D_SVC_OBJECT:
            t.VarType = EVT_Object;
            t.ObjectType = ObjectTypeOf(t.Type);
            if (t.ObjectType == EOT_Invalid) return Fail("type %u: object type %u is not known", i, f[2]);
            break;
        case D3D_SVC_STRUCT: {
            t.VarType = EVT_Struct;
            if (memberCount == 0 || !inRun(memberFirst, memberCount, memberRecords))
                return Fail("type %u: its members lie outside the member records", i);
            t.StructType.Members = memberCount;
            t.StructType.pMembers = m_BulkHeap.AllocateArray<SStructMember>(memberCount);
            if (t.StructType.pMembers == nullptr) return E_OUTOFMEMORY;
            for (UINT m = 0; m < memberCount; ++m) {
                UINT mf[3];
                m_Reader.Record(fx::kTagMembers, fx::kMemberRecordSize, memberFirst + m, mf, 3);
                SStructMember& member = t.StructType.pMembers[m];
                const char* memberName;
                if (!m_Reader.String(mf[0], &memberName) || memberName == nullptr)
                    return Fail("type %u: member %u has no name", i, m);
                if (mf[2] >= i) return Fail("type %u: member %u names a type that is not defined before it", i, m);
                member.pName = const_cast<char*>(memberName);
                member.Offset = mf[1];
                member.pType = &e->m_pTypes[mf[2]];
                if (member.pType->VarType != EVT_Numeric && member.pType->VarType != EVT_Struct)
                    return Fail("type %u: member %u is not numeric", i, m);
                elementSize = std::max<UINT64>(elementSize, UINT64(member.Offset) + member.pType->TotalSize);
                packed += member.pType->PackedSize;
            }
            break;
        }
        default:
            return Fail("type %u: class %u is not supported (interfaces and classes are not built)", i, f[1]);
        }
        if (t.VarType != EVT_Object) {
            const UINT64 stride = (elementSize + 15) & ~UINT64(15);
            const UINT64 total = t.Elements > 0 ? stride * (t.Elements - 1) + elementSize : elementSize;
            if (total > kMaxConstantBufferSize * UINT64(256))
                return Fail("type %u: %llu bytes is larger than any buffer", i, (unsigned long long)total);
            t.Stride = UINT(stride);
            t.TotalSize = UINT(total);
            t.PackedSize = UINT(packed * std::max<UINT>(1, t.Elements));
        }
    }
    return S_OK;
}

HRESULT CEffectLoader::LoadAnnotations() {
    CEffect* e = m_pEffect;
    e->m_AnnotationCount = m_Reader.Count(fx::kTagAnnotations);
    if (e->m_AnnotationCount == 0) return S_OK;
    e->m_pAnnotations = m_BulkHeap.AllocateArray<SAnnotation>(e->m_AnnotationCount);
    if (e->m_pAnnotations == nullptr) return E_OUTOFMEMORY;
    for (UINT i = 0; i < e->m_AnnotationCount; ++i) {
        UINT f[4];
        m_Reader.Record(fx::kTagAnnotations, fx::kAnnotationRecordSize, i, f, 4);
        SAnnotation& a = e->m_pAnnotations[i];
        const char* name;
        if (!m_Reader.String(f[0], &name) || name == nullptr) return Fail("annotation %u has no name", i);
        if (f[1] >= e->m_TypeCount) return Fail("annotation %u: type %u does not exist", i, f[1]);
        a.pName = const_cast<char*>(name);
        a.pType = &e->m_pTypes[f[1]];
        a.ExplicitBindPoint = kNone;
        const BYTE* value;
        if (!m_Reader.Data(f[2], f[3], &value)) return Fail("annotation %u: its value lies outside the data", i);
        if (a.pType->IsObjectType(EOT_String)) {
            if (f[3] != 4 || a.pType->Elements != 0) return Fail("annotation %u: a string value takes 4 bytes", i);
            // The string itself is read when the strings are allocated (LoadObjectVariables).
        } else if (a.pType->VarType == EVT_Numeric && a.pType->Elements == 0 &&
                   a.pType->NumericType.NumericLayout != ENL_Matrix) {
            if (f[3] != 4 * componentsOf(a.pType))
                return Fail("annotation %u: %u bytes do not hold its %u components", i, f[3], componentsOf(a.pType));
        } else {
            return Fail("annotation %u: only numeric scalars, vectors and strings are annotations", i);
        }
        a.Data.pGeneric = const_cast<BYTE*>(value);
    }
    return S_OK;
}

HRESULT CEffectLoader::AnnotationRun(UINT first, UINT count, SAnnotation** ppAnnotations, UINT* pCount) {
    if (!inRun(first, count, m_pEffect->m_AnnotationCount))
        return Fail("annotations %u to %u do not exist", first, first + count);
    *pCount = count;
    *ppAnnotations = count ? &m_pEffect->m_pAnnotations[first] : nullptr;
    return S_OK;
}

HRESULT CEffectLoader::LoadCBs() {
    CEffect* e = m_pEffect;
    e->m_CBCount = m_Reader.Count(fx::kTagBuffers);
    m_NumericCount = m_Reader.Count(fx::kTagNumeric);
    m_ObjectCount = m_Reader.Count(fx::kTagObjects);
    e->m_VariableCount = m_NumericCount + m_ObjectCount;
    if (e->m_VariableCount > 0) {
        e->m_pVariables = m_BulkHeap.AllocateArray<SGlobalVariable>(e->m_VariableCount);
        if (e->m_pVariables == nullptr) return E_OUTOFMEMORY;
    }
    if (e->m_CBCount == 0) {
        if (m_NumericCount != 0) return Fail("numeric variables without a constant buffer");
        return S_OK;
    }
    e->m_pCBs = m_BulkHeap.AllocateArray<SConstantBuffer>(e->m_CBCount);
    if (e->m_pCBs == nullptr) return E_OUTOFMEMORY;
    UINT64 backing = 0;
    UINT nextVariable = 0;
    for (UINT i = 0; i < e->m_CBCount; ++i) {
        UINT f[8];
        m_Reader.Record(fx::kTagBuffers, fx::kBufferRecordSize, i, f, 8);
        SConstantBuffer& cb = e->m_pCBs[i];
        const char* name;
        if (!m_Reader.String(f[0], &name) || name == nullptr) return Fail("constant buffer %u has no name", i);
        cb.pName = const_cast<char*>(name);
        cb.Size = f[1];
        cb.ExplicitBindPoint = f[2];
        cb.IsTBuffer = (f[3] & 1) != 0;
        cb.pEffect = e;
        if (cb.Size % 16 != 0 || cb.Size > (cb.IsTBuffer ? kMaxTextureBufferSize : kMaxConstantBufferSize))
            return Fail("constant buffer '%s': size %u is not a multiple of 16 within the limit", name, cb.Size);
        backing += cb.Size;
        if (backing > kMaxBackingStore) return Fail("constant buffers of more than %llu bytes", (unsigned long long)kMaxBackingStore);
        if (f[4] != nextVariable || !inRun(f[4], f[5], m_NumericCount))
            return Fail("constant buffer '%s': its variables are not the next numeric variables", name);
        cb.VariableCount = f[5];
        cb.pVariables = f[5] ? &e->m_pVariables[f[4]] : nullptr;
        nextVariable += f[5];
        HRESULT hr = AnnotationRun(f[6], f[7], &cb.pAnnotations, &cb.AnnotationCount);
        if (FAILED(hr)) return hr;
        if (cb.Size > 0) {
            cb.pBackingStore = m_BulkHeap.AllocateArray<BYTE>(cb.Size);
            if (cb.pBackingStore == nullptr) return E_OUTOFMEMORY;
        }
        // An effect's buffers start out as needing an upload of their defaults.
        cb.IsDirty = true;
    }
    if (nextVariable != m_NumericCount) return Fail("%u numeric variables belong to no constant buffer", m_NumericCount - nextVariable);
    // Two saved objects per buffer: [0] the buffer, [1] the texture-buffer view.
    e->m_MemberDataCount = 2 * e->m_CBCount;
    return S_OK;
}

HRESULT CEffectLoader::LoadNumericVariables() {
    CEffect* e = m_pEffect;
    for (UINT c = 0; c < e->m_CBCount; ++c) {
        SConstantBuffer& cb = e->m_pCBs[c];
        for (UINT v = 0; v < cb.VariableCount; ++v) {
            const UINT index = UINT(&cb.pVariables[v] - e->m_pVariables);
            UINT f[10];
            m_Reader.Record(fx::kTagNumeric, fx::kNumericRecordSize, index, f, 10);
            SGlobalVariable& var = cb.pVariables[v];
            const char *name, *semantic;
            if (!m_Reader.String(f[0], &name) || name == nullptr || !m_Reader.String(f[1], &semantic))
                return Fail("numeric variable %u: its name or semantic lies outside the strings", index);
            var.pName = const_cast<char*>(name);
            var.pSemantic = const_cast<char*>(semantic);
            if (f[2] >= e->m_TypeCount) return Fail("variable '%s': type %u does not exist", name, f[2]);
            var.pType = &e->m_pTypes[f[2]];
            if (var.pType->VarType != EVT_Numeric && var.pType->VarType != EVT_Struct)
                return Fail("variable '%s': a constant buffer holds numeric variables only", name);
            if (f[3] != c) return Fail("variable '%s': it names buffer %u, not the buffer holding it", name, f[3]);
            if (UINT64(f[4]) + var.pType->TotalSize > cb.Size)
                return Fail("variable '%s': offset %u and size %u run past its buffer of %u bytes", name, f[4],
                            var.pType->TotalSize, cb.Size);
            var.pCB = &cb;
            var.BufferOffset = f[4];
            var.ExplicitBindPoint = kNone;
            var.Data.pNumeric = cb.pBackingStore + f[4];
            const BYTE* value;
            if (!m_Reader.Data(f[5], f[6], &value) || f[6] > var.pType->TotalSize)
                return Fail("variable '%s': its default value lies outside the data or the variable", name);
            if (value != nullptr) std::memcpy(var.Data.pNumeric, value, f[6]);
            HRESULT hr = AnnotationRun(f[8], f[9], &var.pAnnotations, &var.AnnotationCount);
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

HRESULT CEffectLoader::LoadShaderBlocks() {
    CEffect* e = m_pEffect;
    e->m_ShaderBlockCount = m_Reader.Count(fx::kTagShaders);
    if (e->m_ShaderBlockCount == 0) return S_OK;
    e->m_pShaderBlocks = m_BulkHeap.AllocateArray<SShaderBlock>(e->m_ShaderBlockCount);
    e->m_AnonymousShaderCount = e->m_ShaderBlockCount;
    e->m_pAnonymousShaders = m_BulkHeap.AllocateArray<SAnonymousShader>(e->m_ShaderBlockCount);
    if (e->m_pShaderBlocks == nullptr || e->m_pAnonymousShaders == nullptr) return E_OUTOFMEMORY;
    for (UINT i = 0; i < e->m_ShaderBlockCount; ++i) {
        UINT f[6];
        m_Reader.Record(fx::kTagShaders, fx::kShaderRecordSize, i, f, 6);
        if (f[0] >= ESS_Count) return Fail("shader %u: stage %u does not exist", i, f[0]);
        SShaderBlock& b = e->m_pShaderBlocks[i];
        b.IsValid = TRUE;
        b.pVT = ShaderVTable(EShaderStage(f[0]));
        b.pReflectionData = m_BulkHeap.AllocateArray<SShaderBlockReflectionData>(1);
        if (b.pReflectionData == nullptr) return E_OUTOFMEMORY;
        const BYTE* code;
        if (!m_Reader.Data(f[3], f[4], &code) || code == nullptr)
            return Fail("shader %u: its bytecode lies outside the data", i);
        b.pReflectionData->pBytecode = const_cast<BYTE*>(code);
        b.pReflectionData->BytecodeLength = f[4];
        e->m_pAnonymousShaders[i].pShaderBlock = &b;
    }
    return S_OK;
}

HRESULT CEffectLoader::LoadStateBlocks() {
    CEffect* e = m_pEffect;
    const UINT count = m_Reader.Count(fx::kTagBlocks);
    m_BlockPosition.assign(count, 0);
    m_BlockOwned.assign(count, 0);
    UINT perKind[4] = {0, 0, 0, 0};
    for (UINT i = 0; i < count; ++i) {
        UINT f[3];
        m_Reader.Record(fx::kTagBlocks, fx::kBlockRecordSize, i, f, 3);
        if (f[0] > UINT(fx::BlockKind::Sampler)) return Fail("state block %u: kind %u does not exist", i, f[0]);
        m_BlockPosition[i] = perKind[f[0]]++;
    }
    e->m_RasterizerBlockCount = perKind[UINT(fx::BlockKind::Rasterizer)];
    e->m_BlendBlockCount = perKind[UINT(fx::BlockKind::Blend)];
    e->m_DepthStencilBlockCount = perKind[UINT(fx::BlockKind::DepthStencil)];
    e->m_SamplerBlockCount = perKind[UINT(fx::BlockKind::Sampler)];
    if (!allocateRun(m_BulkHeap, &e->m_pRasterizerBlocks, e->m_RasterizerBlockCount) ||
        !allocateRun(m_BulkHeap, &e->m_pBlendBlocks, e->m_BlendBlockCount) ||
        !allocateRun(m_BulkHeap, &e->m_pDepthStencilBlocks, e->m_DepthStencilBlockCount) ||
        !allocateRun(m_BulkHeap, &e->m_pSamplerBlocks, e->m_SamplerBlockCount))
        return E_OUTOFMEMORY;
    for (UINT i = 0; i < count; ++i) {
        UINT f[3];
        m_Reader.Record(fx::kTagBlocks, fx::kBlockRecordSize, i, f, 3);
        const UINT at = m_BlockPosition[i];
        SBaseBlock* block;
        void* store;
        switch (fx::BlockKind(f[0])) {
        case fx::BlockKind::Rasterizer: {
            SRasterizerBlock& b = e->m_pRasterizerBlocks[at];
            b.BlockType = EBT_Rasterizer;
            InitRasterizerDesc(&b.BackingStore);
            block = &b;
            store = &b.BackingStore;
            break;
        }
        case fx::BlockKind::Blend: {
            SBlendBlock& b = e->m_pBlendBlocks[at];
            b.BlockType = EBT_Blend;
            InitBlendDesc(&b.BackingStore);
            block = &b;
            store = &b.BackingStore;
            break;
        }
        case fx::BlockKind::DepthStencil: {
            SDepthStencilBlock& b = e->m_pDepthStencilBlocks[at];
            b.BlockType = EBT_DepthStencil;
            InitDepthStencilDesc(&b.BackingStore);
            block = &b;
            store = &b.BackingStore;
            break;
        }
        default: {
            SSamplerBlock& b = e->m_pSamplerBlocks[at];
            b.BlockType = EBT_Sampler;
            InitSamplerDesc(&b.BackingStore.SamplerDesc);
            block = &b;
            store = &b.BackingStore.SamplerDesc;
            break;
        }
        }
        HRESULT hr = LoadAssignments(block, f[1], f[2], store);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Constant assignments are written into the backing store and dropped; assignments that follow
// a numeric variable stay, with that variable as their dependency, evaluated once now.
HRESULT CEffectLoader::LoadAssignments(SBaseBlock* pBlock, UINT first, UINT count, void* pBackingStore) {
    CEffect* e = m_pEffect;
    if (!inRun(first, count, m_Reader.Count(fx::kTagAssignments)))
        return Fail("a state block's assignments lie outside the assignment records");
    UINT kept = 0;
    for (UINT i = 0; i < count; ++i) {
        UINT f[9];
        m_Reader.Record(fx::kTagAssignments, fx::kAssignmentRecordSize, first + i, f, 9);
        if (f[2] == UINT(fx::AssignmentKind::Variable)) ++kept;
    }
    if (kept > 0) {
        pBlock->pAssignments = m_BulkHeap.AllocateArray<SAssignment>(kept);
        if (pBlock->pAssignments == nullptr) return E_OUTOFMEMORY;
    }
    for (UINT i = 0; i < count; ++i) {
        UINT f[9];
        m_Reader.Record(fx::kTagAssignments, fx::kAssignmentRecordSize, first + i, f, 9);
        SFieldPlace place;
        if (!FieldPlace(pBlock->BlockType, f[0], f[1], pBackingStore, &place))
            return Fail("assignment %u: field %u[%u] is not a field of its state block", first + i, f[0], f[1]);
        if (f[3] > UINT(fx::ValueType::Float)) return Fail("assignment %u: value type %u does not exist", first + i, f[3]);
        static const EScalarType kValueTypes[] = {EST_Bool, EST_Int, EST_UInt, EST_Float};
        if (f[2] == UINT(fx::AssignmentKind::Constant)) {
            for (UINT c = 0; c < place.Components; ++c)
                ConvertScalar(static_cast<BYTE*>(place.pDest) + 4 * c, place.Type, place.Size,
                              reinterpret_cast<const BYTE*>(&f[5 + c]), kValueTypes[f[3]]);
            continue;
        }
        if (f[2] != UINT(fx::AssignmentKind::Variable)) return Fail("assignment %u: kind %u does not exist", first + i, f[2]);
        if (f[4] >= m_NumericCount) return Fail("assignment %u: numeric variable %u does not exist", first + i, f[4]);
        SGlobalVariable* source = &e->m_pVariables[f[4]];
        if (source->pType->VarType != EVT_Numeric || componentsOf(source->pType) < place.Components)
            return Fail("assignment %u: variable '%s' has too few components for its field", first + i, source->pName);
        SAssignment& a = pBlock->pAssignments[pBlock->AssignmentCount++];
        a.LhsType = ELhsType(f[0]);
        a.Index = f[1];
        a.AssignmentType = ERAT_NumericVariable;
        a.DependencyCount = 1;
        a.pDependencies = m_BulkHeap.AllocateArray<SAssignmentDependency>(1);
        if (a.pDependencies == nullptr) return E_OUTOFMEMORY;
        a.pDependencies[0].pVariable = source;
        a.Destination.pGeneric = place.pDest;
        a.Source.pNumeric = source->Data.pNumeric;
        a.SourceType = source->pType->NumericType.ScalarType;
        a.DestinationType = place.Type;
        a.DataSize = place.Size * place.Components;
        a.MaxElements = place.Components;
        a.LastRecomputedTime = 0;
        a.Evaluate(e->m_LocalTimer);
    }
    return S_OK;
}

HRESULT CEffectLoader::LoadObjectVariables() {
    CEffect* e = m_pEffect;
    // Count the elements of every kind first: strings (with the string annotations), views,
    // saved state objects.
    UINT strings = 0, resources = 0, uavs = 0, rtvs = 0, dsvs = 0, stateElements = 0;
    UINT64 elements = 0;
    for (UINT i = 0; i < e->m_AnnotationCount; ++i)
        if (e->m_pAnnotations[i].pType->IsObjectType(EOT_String)) ++strings;
    for (UINT i = 0; i < m_ObjectCount; ++i) {
        UINT f[10];
        m_Reader.Record(fx::kTagObjects, fx::kObjectRecordSize, i, f, 10);
        if (f[2] >= e->m_TypeCount) return Fail("object variable %u: type %u does not exist", i, f[2]);
        const SType* t = &e->m_pTypes[f[2]];
        if (t->VarType != EVT_Object || t->Elements != f[3])
            return Fail("object variable %u: its type is not an object type of %u elements", i, f[3]);
        const UINT n = std::max<UINT>(1, f[3]);
        elements += n;
        if (elements > kMaxObjectElements) return Fail("more than %u object elements", kMaxObjectElements);
        if (t->IsObjectType(EOT_String)) strings += n;
        else if (t->IsShaderResource()) resources += n;
        else if (t->IsUnorderedAccessView()) uavs += n;
        else if (t->IsRenderTargetView()) rtvs += n;
        else if (t->IsDepthStencilView()) dsvs += n;
        else if (t->IsStateBlockObject()) stateElements += n;
    }
    auto allocate = [this](auto** pp, UINT* pCount, UINT n) {
        *pCount = n;
        return allocateRun(m_BulkHeap, pp, n);
    };
    if (!allocate(&e->m_pStrings, &e->m_StringCount, strings) ||
        !allocate(&e->m_pShaderResources, &e->m_ShaderResourceCount, resources) ||
        !allocate(&e->m_pUnorderedAccessViews, &e->m_UnorderedAccessViewCount, uavs) ||
        !allocate(&e->m_pRenderTargetViews, &e->m_RenderTargetViewCount, rtvs) ||
        !allocate(&e->m_pDepthStencilViews, &e->m_DepthStencilViewCount, dsvs) ||
        !allocate(&e->m_pMemberDataBlocks, &e->m_MemberDataCount, e->m_MemberDataCount + stateElements))
        return E_OUTOFMEMORY;
    for (UINT c = 0; c < e->m_CBCount; ++c) {
        e->m_pCBs[c].pMemberData = &e->m_pMemberDataBlocks[2 * c];
        e->m_pCBs[c].pMemberData[0].Type = MDT_Buffer;
        e->m_pCBs[c].pMemberData[1].Type = MDT_ShaderResourceView;
    }
    m_MemberDataUsed = 2 * e->m_CBCount;

    // String annotations take the first strings.
    for (UINT i = 0; i < e->m_AnnotationCount; ++i) {
        SAnnotation& a = e->m_pAnnotations[i];
        if (!a.pType->IsObjectType(EOT_String)) continue;
        UINT ref;
        std::memcpy(&ref, a.Data.pGeneric, 4);
        const char* s;
        if (!m_Reader.String(ref, &s)) return Fail("annotation '%s': its string lies outside the strings", a.pName);
        SString& str = e->m_pStrings[m_StringsUsed++];
        str.pString = const_cast<char*>(s);
        a.Data.pString = &str;
    }

    UINT nextResource = 0, nextUAV = 0, nextRTV = 0, nextDSV = 0;
    const UINT indexCount = m_Reader.Count(fx::kTagIndices);
    for (UINT i = 0; i < m_ObjectCount; ++i) {
        UINT f[10];
        m_Reader.Record(fx::kTagObjects, fx::kObjectRecordSize, i, f, 10);
        SGlobalVariable& var = e->m_pVariables[m_NumericCount + i];
        const char *name, *semantic;
        if (!m_Reader.String(f[0], &name) || name == nullptr || !m_Reader.String(f[1], &semantic))
            return Fail("object variable %u: its name or semantic lies outside the strings", i);
        var.pName = const_cast<char*>(name);
        var.pSemantic = const_cast<char*>(semantic);
        var.pType = &e->m_pTypes[f[2]];
        var.ExplicitBindPoint = f[4];
        const UINT n = std::max<UINT>(1, f[3]);
        const UINT initFirst = f[6], initCount = f[7];
        if (!inRun(initFirst, initCount, indexCount) || initCount > n)
            return Fail("variable '%s': its initial values lie outside the index records", name);
        HRESULT hr = AnnotationRun(f[8], f[9], &var.pAnnotations, &var.AnnotationCount);
        if (FAILED(hr)) return hr;
        auto initial = [&](UINT k) {
            UINT v = kNone;
            if (k < initCount) m_Reader.Record(fx::kTagIndices, 4, initFirst + k, &v, 1);
            return v;
        };
        const SType* t = var.pType;
        EShaderStage stage;
        if (t->IsObjectType(EOT_String)) {
            var.Data.pString = &e->m_pStrings[m_StringsUsed];
            for (UINT k = 0; k < n; ++k) {
                const char* s;
                if (!m_Reader.String(initial(k), &s)) return Fail("variable '%s': its string lies outside the strings", name);
                e->m_pStrings[m_StringsUsed++].pString = const_cast<char*>(s);
            }
        } else if (stageOfType(t->ObjectType, &stage)) {
            if (n != 1) return Fail("variable '%s': arrays of shaders are not supported", name);
            const UINT shader = initial(0);
            if (shader == kNone) {
                var.Data.pShader = NullShaderBlock(stage);
            } else {
                if (shader >= e->m_ShaderBlockCount || e->m_pShaderBlocks[shader].GetShaderType() != stage)
                    return Fail("variable '%s': shader %u is not a shader of its stage", name, shader);
                var.Data.pShader = &e->m_pShaderBlocks[shader];
            }
        } else if (t->IsStateBlockObject()) {
            if (initCount != n) return Fail("variable '%s': %u state blocks for %u elements", name, initCount, n);
            static const struct {
                EObjectType Type;
                fx::BlockKind Kind;
            } kKinds[] = {{EOT_Rasterizer, fx::BlockKind::Rasterizer},
                          {EOT_Blend, fx::BlockKind::Blend},
                          {EOT_DepthStencil, fx::BlockKind::DepthStencil},
                          {EOT_Sampler, fx::BlockKind::Sampler}};
            fx::BlockKind kind = fx::BlockKind::Sampler;
            for (const auto& k : kKinds)
                if (k.Type == t->ObjectType) kind = k.Kind;
            // The elements are consecutive blocks of the variable's kind, owned by it alone.
            UINT firstPosition = 0;
            for (UINT k = 0; k < n; ++k) {
                const UINT block = initial(k);
                UINT bf[3] = {0, 0, 0};
                if (block >= m_BlockPosition.size() || !m_Reader.Record(fx::kTagBlocks, fx::kBlockRecordSize, block, bf, 3) ||
                    bf[0] != UINT(kind) || m_BlockOwned[block])
                    return Fail("variable '%s': element %u is not a state block of its kind of its own", name, k);
                if (k == 0) firstPosition = m_BlockPosition[block];
                else if (m_BlockPosition[block] != firstPosition + k)
                    return Fail("variable '%s': its state blocks are not consecutive", name);
                m_BlockOwned[block] = 1;
            }
            static const EMemberDataType kMemberTypes[] = {MDT_RasterizerState, MDT_BlendState, MDT_DepthStencilState,
                                                           MDT_SamplerState};
            var.pMemberData = &e->m_pMemberDataBlocks[m_MemberDataUsed];
            for (UINT k = 0; k < n; ++k) e->m_pMemberDataBlocks[m_MemberDataUsed++].Type = kMemberTypes[UINT(kind)];
            switch (kind) {
            case fx::BlockKind::Rasterizer: var.Data.pRasterizer = &e->m_pRasterizerBlocks[firstPosition]; break;
            case fx::BlockKind::Blend: var.Data.pBlend = &e->m_pBlendBlocks[firstPosition]; break;
            case fx::BlockKind::DepthStencil: var.Data.pDepthStencil = &e->m_pDepthStencilBlocks[firstPosition]; break;
            default: var.Data.pSampler = &e->m_pSamplerBlocks[firstPosition]; break;
            }
        } else {
            if (initCount != 0) return Fail("variable '%s': a %s takes no initial value", name, t->pTypeName ? t->pTypeName : "view");
            if (t->IsShaderResource()) {
                var.Data.pShaderResource = &e->m_pShaderResources[nextResource];
                nextResource += n;
            } else if (t->IsUnorderedAccessView()) {
                var.Data.pUnorderedAccessView = &e->m_pUnorderedAccessViews[nextUAV];
                nextUAV += n;
            } else if (t->IsRenderTargetView()) {
                var.Data.pRenderTargetView = &e->m_pRenderTargetViews[nextRTV];
                nextRTV += n;
            } else if (t->IsDepthStencilView()) {
                var.Data.pDepthStencilView = &e->m_pDepthStencilViews[nextDSV];
                nextDSV += n;
            } else {
                return Fail("variable '%s': objects of this type are not supported", name);
            }
        }
    }
    return S_OK;
}

HRESULT CEffectLoader::LoadGroups() {
    CEffect* e = m_pEffect;
    e->m_GroupCount = m_Reader.Count(fx::kTagGroups);
    e->m_TechniqueCount = m_Reader.Count(fx::kTagTechniques);
    e->m_PassCount = m_Reader.Count(fx::kTagPasses);
    if (!allocateRun(m_BulkHeap, &e->m_pGroups, e->m_GroupCount) ||
        !allocateRun(m_BulkHeap, &e->m_pTechniques, e->m_TechniqueCount) ||
        !allocateRun(m_BulkHeap, &e->m_pPasses, e->m_PassCount))
        return E_OUTOFMEMORY;
    HRESULT hr;
    UINT nextTechnique = 0;
    for (UINT g = 0; g < e->m_GroupCount; ++g) {
        UINT f[5];
        m_Reader.Record(fx::kTagGroups, fx::kGroupRecordSize, g, f, 5);
        SGroup& group = e->m_pGroups[g];
        const char* name;
        if (!m_Reader.String(f[0], &name)) return Fail("group %u: its name lies outside the strings", g);
        if (name == nullptr && g != 0) return Fail("group %u has no name (only group 0 may be unnamed)", g);
        group.pName = const_cast<char*>(name);
        if (f[1] != nextTechnique || !inRun(f[1], f[2], e->m_TechniqueCount))
            return Fail("group %u: its techniques are not the next techniques", g);
        group.TechniqueCount = f[2];
        group.pTechniques = f[2] ? &e->m_pTechniques[f[1]] : nullptr;
        nextTechnique += f[2];
        if (FAILED(hr = AnnotationRun(f[3], f[4], &group.pAnnotations, &group.AnnotationCount))) return hr;
    }
    if (nextTechnique != e->m_TechniqueCount) return Fail("%u techniques belong to no group", e->m_TechniqueCount - nextTechnique);
    UINT nextPass = 0;
    for (UINT t = 0; t < e->m_TechniqueCount; ++t) {
        UINT f[5];
        m_Reader.Record(fx::kTagTechniques, fx::kTechniqueRecordSize, t, f, 5);
        STechnique& technique = e->m_pTechniques[t];
        const char* name;
        if (!m_Reader.String(f[0], &name)) return Fail("technique %u: its name lies outside the strings", t);
        technique.pName = const_cast<char*>(name);
        if (f[1] != nextPass || !inRun(f[1], f[2], e->m_PassCount))
            return Fail("technique %u: its passes are not the next passes", t);
        technique.PassCount = f[2];
        technique.pPasses = f[2] ? &e->m_pPasses[f[1]] : nullptr;
        nextPass += f[2];
        if (FAILED(hr = AnnotationRun(f[3], f[4], &technique.pAnnotations, &technique.AnnotationCount))) return hr;
    }
    if (nextPass != e->m_PassCount) return Fail("%u passes belong to no technique", e->m_PassCount - nextPass);

    const UINT blockCount = UINT(m_BlockPosition.size());
    for (UINT p = 0; p < e->m_PassCount; ++p) {
        UINT f[28];
        m_Reader.Record(fx::kTagPasses, fx::kPassRecordSize, p, f, 28);
        SPassBlock& pass = e->m_pPasses[p];
        const char* name;
        if (!m_Reader.String(f[0], &name)) return Fail("pass %u: its name lies outside the strings", p);
        pass.pName = const_cast<char*>(name);
        pass.BlockType = EBT_Pass;
        pass.pEffect = e;
        if (FAILED(hr = AnnotationRun(f[1], f[2], &pass.pAnnotations, &pass.AnnotationCount))) return hr;
        SShaderBlock** stages[ESS_Count] = {
            &pass.BackingStore.pVertexShaderBlock,   &pass.BackingStore.pHullShaderBlock,
            &pass.BackingStore.pDomainShaderBlock,   &pass.BackingStore.pGeometryShaderBlock,
            &pass.BackingStore.pPixelShaderBlock,    &pass.BackingStore.pComputeShaderBlock};
        for (UINT s = 0; s < ESS_Count; ++s) {
            const UINT shader = f[3 + s], variable = f[9 + s];
            if (shader == kNotSet) continue;
            if (shader == kNone) {
                *stages[s] = NullShaderBlock(EShaderStage(s));
            } else {
                if (shader >= e->m_ShaderBlockCount || e->m_pShaderBlocks[shader].GetShaderType() != EShaderStage(s))
                    return Fail("pass '%s': shader %u is not a shader of stage %u", name ? name : "", shader, s);
                *stages[s] = &e->m_pShaderBlocks[shader];
            }
            if (variable == kNone) continue;
            if (variable >= m_ObjectCount || e->m_pVariables[m_NumericCount + variable].Data.pShader != *stages[s])
                return Fail("pass '%s': variable %u is not the shader variable it sets", name ? name : "", variable);
            pass.pShaderVariables[s] = &e->m_pVariables[m_NumericCount + variable];
        }
        // State blocks: kNotSet leaves the state alone, kNone sets the default state.
        auto stateBlock = [&](UINT block, fx::BlockKind kind, UINT* pPosition, bool* pNull) -> bool {
            *pNull = block == kNone;
            if (block == kNone) return true;
            UINT bf[3] = {0, 0, 0};
            if (block >= blockCount || !m_Reader.Record(fx::kTagBlocks, fx::kBlockRecordSize, block, bf, 3) || bf[0] != UINT(kind))
                return false;
            *pPosition = m_BlockPosition[block];
            return true;
        };
        UINT at = 0;
        bool isNull = false;
        if (f[16] != kNotSet) {
            if (!stateBlock(f[16], fx::BlockKind::Blend, &at, &isNull)) return Fail("pass '%s': not a blend block", name ? name : "");
            pass.BackingStore.pBlendBlock = isNull ? NullBlendBlock() : &e->m_pBlendBlocks[at];
        }
        if (f[23] != kNotSet) {
            if (!stateBlock(f[23], fx::BlockKind::DepthStencil, &at, &isNull))
                return Fail("pass '%s': not a depth-stencil block", name ? name : "");
            pass.BackingStore.pDepthStencilBlock = isNull ? NullDepthStencilBlock() : &e->m_pDepthStencilBlocks[at];
        }
        if (f[26] != kNotSet) {
            if (!stateBlock(f[26], fx::BlockKind::Rasterizer, &at, &isNull))
                return Fail("pass '%s': not a rasterizer block", name ? name : "");
            pass.BackingStore.pRasterizerBlock = isNull ? NullRasterizerBlock() : &e->m_pRasterizerBlocks[at];
        }
        const UINT flags = f[27];
        for (UINT c = 0; c < 4; ++c) {
            if (flags & 1) std::memcpy(&pass.BackingStore.BlendFactor[c], &f[17 + c], 4);
            else pass.BackingStore.BlendFactor[c] = 1.0f;
        }
        pass.BackingStore.SampleMask = (flags & 2) ? f[21] : 0xffffffffu;
        pass.BackingStore.StencilRef = (flags & 4) ? f[24] : 0;
        pass.HasDependencies = (pass.BackingStore.pBlendBlock && pass.BackingStore.pBlendBlock->AssignmentCount) ||
                               (pass.BackingStore.pDepthStencilBlock && pass.BackingStore.pDepthStencilBlock->AssignmentCount) ||
                               (pass.BackingStore.pRasterizerBlock && pass.BackingStore.pRasterizerBlock->AssignmentCount);
    }
    for (UINT t = 0; t < e->m_TechniqueCount; ++t)
        for (UINT p = 0; p < e->m_pTechniques[t].PassCount; ++p)
            e->m_pTechniques[t].HasDependencies |= e->m_pTechniques[t].pPasses[p].HasDependencies;
    for (UINT g = 0; g < e->m_GroupCount; ++g)
        for (UINT t = 0; t < e->m_pGroups[g].TechniqueCount; ++t)
            e->m_pGroups[g].HasDependencies |= e->m_pGroups[g].pTechniques[t].HasDependencies;
    return S_OK;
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
            add(&cbRanges, bind.BindPoint, cb);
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
            for (UINT k = 0; k < bind.BindCount; ++k) add(&resourceRanges, bind.BindPoint + k, &v->Data.pShaderResource[first + k]);
            break;
        }
        case D3D_SIT_SAMPLER: {
            SGlobalVariable* v = findObject(bind.Name);
            if (v == nullptr || !v->pType->IsSampler() || !elementsFit(v, bind.BindCount) ||
                !fits(D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT))
                return Fail("shader %u: sampler '%s' is not a sampler variable with %u elements", blockIndex, name,
                            bind.BindCount);
            for (UINT k = 0; k < bind.BindCount; ++k) add(&samplerRanges, bind.BindPoint + k, &v->Data.pSampler[first + k]);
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
        // fx_5_0 annotations hold their own string elements.
        if (m_Fx50 && a.pType->IsObjectType(EOT_String))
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
        } else if (m_Fx50 && a.pType->IsObjectType(EOT_String)) {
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
HRESULT CEffectLoader::ReallocateShaderBlocks() { return WalkShaderBlocks(); }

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
