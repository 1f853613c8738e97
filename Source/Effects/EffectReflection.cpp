// The reflection side of every interface: descriptions, lookups by index, name and semantic,
// types, annotations, As* casts, the getters of values and objects, and the invalid objects.
#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "Effects/EffectInterfaces.h"
#include "Common/Log.h"
#include "Renderer/Stubs.h"

namespace D3DX11Effects {

namespace {

constexpr UINT kNoBindPoint = 0xffffffffu;

CEffectVariable g_InvalidVariable;
CEffectConstantBuffer g_InvalidConstantBuffer;
CEffectType g_InvalidType;
CEffectPass g_InvalidPass;
CEffectTechnique g_InvalidTechnique;
CEffectGroup g_InvalidGroup;

SType makeObjectType(const char* name, D3D_SHADER_VARIABLE_TYPE type) {
    SType t{};
    t.VarType = EVT_Object;
    t.Class = D3D_SVC_OBJECT;
    t.Type = type;
    t.pTypeName = const_cast<char*>(name);
    t.ObjectType = ObjectTypeOf(type);
    return t;
}

// Types that no binary carries: those of constant buffers and of anonymous shaders.
SType g_CBufferType = makeObjectType("cbuffer", D3D_SVT_CBUFFER);
SType g_TBufferType = makeObjectType("tbuffer", D3D_SVT_TBUFFER);
SType g_ShaderTypes[ESS_Count] = {
    makeObjectType("VertexShader", D3D_SVT_VERTEXSHADER), makeObjectType("HullShader", D3D_SVT_HULLSHADER),
    makeObjectType("DomainShader", D3D_SVT_DOMAINSHADER), makeObjectType("GeometryShader", D3D_SVT_GEOMETRYSHADER),
    makeObjectType("PixelShader", D3D_SVT_PIXELSHADER),   makeObjectType("ComputeShader", D3D_SVT_COMPUTESHADER)};
CEffectType g_CBufferTypeView(nullptr, &g_CBufferType);
CEffectType g_TBufferTypeView(nullptr, &g_TBufferType);
CEffectType g_ShaderTypeViews[ESS_Count] = {
    CEffectType(nullptr, &g_ShaderTypes[0]), CEffectType(nullptr, &g_ShaderTypes[1]),
    CEffectType(nullptr, &g_ShaderTypes[2]), CEffectType(nullptr, &g_ShaderTypes[3]),
    CEffectType(nullptr, &g_ShaderTypes[4]), CEffectType(nullptr, &g_ShaderTypes[5])};
CEffectVariable g_NullShaderViews[ESS_Count] = {
    CEffectVariable(nullptr, NullShaderBlock(ESS_Vertex)),   CEffectVariable(nullptr, NullShaderBlock(ESS_Hull)),
    CEffectVariable(nullptr, NullShaderBlock(ESS_Domain)),   CEffectVariable(nullptr, NullShaderBlock(ESS_Geometry)),
    CEffectVariable(nullptr, NullShaderBlock(ESS_Pixel)),    CEffectVariable(nullptr, NullShaderBlock(ESS_Compute))};

template <class T>
UINT indexIn(const T* p, const T* base, UINT count) {
    if (p == nullptr || base == nullptr || p < base || p >= base + count) return kNoBindPoint;
    return UINT(p - base);
}

bool sameName(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }
// Semantics are matched without regard to case, as Direct3D matches them.
bool sameSemantic(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

// Annotations of an owner, by index or name.
ID3DX11EffectVariable* annotationByIndex(CEffect* e, SAnnotation* list, UINT count, UINT index) {
    if (e == nullptr || index >= count) return InvalidVariable()->AsVariable();
    return e->ViewOf(&list[index])->AsVariable();
}
ID3DX11EffectVariable* annotationByName(CEffect* e, SAnnotation* list, UINT count, LPCSTR name) {
    for (UINT i = 0; e != nullptr && i < count; ++i)
        if (sameName(list[i].pName, name)) return e->ViewOf(&list[i])->AsVariable();
    return InvalidVariable()->AsVariable();
}

// Component (row, column) of element `element` of a numeric variable.
const BYTE* componentAt(const SType* t, const BYTE* data, UINT element, UINT row, UINT column) {
    return data + NumericComponentOffset(t, element, row, column);
}

template <class T>
void readAs(const SType* t, const BYTE* p, T* out) {
    UINT bits = 0;
    ConvertScalar(reinterpret_cast<BYTE*>(&bits), ScalarTypeOf<T>(), 4, p, t->NumericType.ScalarType);
    if constexpr (std::is_same_v<T, bool>) {
        *out = bits != 0;
    } else {
        std::memcpy(out, &bits, 4);
    }
}

}  // namespace

CEffectVariable* InvalidVariable() { return &g_InvalidVariable; }
CEffectConstantBuffer* InvalidConstantBuffer() { return &g_InvalidConstantBuffer; }
CEffectType* InvalidType() { return &g_InvalidType; }
CEffectPass* InvalidPass() { return &g_InvalidPass; }
CEffectTechnique* InvalidTechnique() { return &g_InvalidTechnique; }
CEffectGroup* InvalidGroup() { return &g_InvalidGroup; }

// ---------------------------------------------------------------------------------------------
// CEffect: views and lookups

HRESULT CEffect::CreateViews() {
    auto make = [](auto** pp, UINT count) {
        using View = std::remove_pointer_t<std::remove_reference_t<decltype(*pp)>>;
        if (count == 0) return true;
        *pp = new (std::nothrow) View[count];
        return *pp != nullptr;
    };
    if (!make(&m_pTypeViews, m_TypeCount) || !make(&m_pVariableViews, m_VariableCount) ||
        !make(&m_pAnonymousShaderViews, m_ShaderBlockCount) || !make(&m_pAnnotationViews, m_AnnotationCount) ||
        !make(&m_pCBViews, m_CBCount) || !make(&m_pGroupViews, m_GroupCount) ||
        !make(&m_pTechniqueViews, m_TechniqueCount) || !make(&m_pPassViews, m_PassCount))
        return E_OUTOFMEMORY;
    for (UINT i = 0; i < m_TypeCount; ++i) m_pTypeViews[i] = CEffectType(this, &m_pTypes[i]);
    for (UINT i = 0; i < m_VariableCount; ++i) m_pVariableViews[i] = CEffectVariable(this, &m_pVariables[i], &m_pVariables[i]);
    for (UINT i = 0; i < m_ShaderBlockCount; ++i) m_pAnonymousShaderViews[i] = CEffectVariable(this, &m_pShaderBlocks[i]);
    for (UINT i = 0; i < m_AnnotationCount; ++i) m_pAnnotationViews[i] = CEffectVariable(this, &m_pAnnotations[i], nullptr);
    for (UINT i = 0; i < m_CBCount; ++i) m_pCBViews[i] = CEffectConstantBuffer(this, &m_pCBs[i]);
    for (UINT i = 0; i < m_GroupCount; ++i) m_pGroupViews[i] = CEffectGroup(this, &m_pGroups[i]);
    for (UINT i = 0; i < m_TechniqueCount; ++i) m_pTechniqueViews[i] = CEffectTechnique(this, &m_pTechniques[i]);
    for (UINT i = 0; i < m_PassCount; ++i) m_pPassViews[i] = CEffectPass(this, &m_pPasses[i]);
    return S_OK;
}

void CEffect::DestroyViews() {
    delete[] m_pTypeViews;
    delete[] m_pVariableViews;
    delete[] m_pAnonymousShaderViews;
    delete[] m_pAnnotationViews;
    delete[] m_pCBViews;
    delete[] m_pGroupViews;
    delete[] m_pTechniqueViews;
    delete[] m_pPassViews;
    m_pTypeViews = nullptr;
    m_pVariableViews = m_pAnonymousShaderViews = m_pAnnotationViews = nullptr;
    m_pCBViews = nullptr;
    m_pGroupViews = nullptr;
    m_pTechniqueViews = nullptr;
    m_pPassViews = nullptr;
}

CEffectVariable* CEffect::ViewOf(SGlobalVariable* pVariable) {
    const UINT i = indexIn(pVariable, m_pVariables, m_VariableCount);
    return i == kNoBindPoint || m_pVariableViews == nullptr ? InvalidVariable() : &m_pVariableViews[i];
}

CEffectVariable* CEffect::ViewOfShader(SShaderBlock* pBlock) {
    const UINT i = indexIn(pBlock, m_pShaderBlocks, m_ShaderBlockCount);
    if (i != kNoBindPoint && m_pAnonymousShaderViews != nullptr) return &m_pAnonymousShaderViews[i];
    for (UINT s = 0; s < ESS_Count; ++s)
        if (pBlock == NullShaderBlock(EShaderStage(s))) return &g_NullShaderViews[s];
    return InvalidVariable();
}

CEffectConstantBuffer* CEffect::ViewOf(SConstantBuffer* pCB) {
    const UINT i = indexIn(pCB, m_pCBs, m_CBCount);
    return i == kNoBindPoint || m_pCBViews == nullptr ? InvalidConstantBuffer() : &m_pCBViews[i];
}

CEffectType* CEffect::ViewOf(SType* pType) {
    const UINT i = indexIn(pType, m_pTypes, m_TypeCount);
    if (i != kNoBindPoint && m_pTypeViews != nullptr) return &m_pTypeViews[i];
    if (pType == &g_CBufferType) return &g_CBufferTypeView;
    if (pType == &g_TBufferType) return &g_TBufferTypeView;
    for (UINT s = 0; s < ESS_Count; ++s)
        if (pType == &g_ShaderTypes[s]) return &g_ShaderTypeViews[s];
    return InvalidType();
}

CEffectVariable* CEffect::ViewOf(SAnnotation* pAnnotation) {
    const UINT i = indexIn(pAnnotation, m_pAnnotations, m_AnnotationCount);
    return i == kNoBindPoint || m_pAnnotationViews == nullptr ? InvalidVariable() : &m_pAnnotationViews[i];
}

CEffectPass* CEffect::ViewOf(SPassBlock* pPass) {
    const UINT i = indexIn(pPass, m_pPasses, m_PassCount);
    return i == kNoBindPoint || m_pPassViews == nullptr ? InvalidPass() : &m_pPassViews[i];
}

CEffectTechnique* CEffect::ViewOf(STechnique* pTechnique) {
    const UINT i = indexIn(pTechnique, m_pTechniques, m_TechniqueCount);
    return i == kNoBindPoint || m_pTechniqueViews == nullptr ? InvalidTechnique() : &m_pTechniqueViews[i];
}

namespace {

// Element `index` of an object variable's elements, by the size of its kind's element.
void* objectElement(const SType* t, UDataPointer d, UINT index) {
    if (t->IsObjectType(EOT_String)) return d.pString + index;
    if (t->IsShaderResource()) return d.pShaderResource + index;
    if (t->IsUnorderedAccessView()) return d.pUnorderedAccessView + index;
    if (t->IsRenderTargetView()) return d.pRenderTargetView + index;
    if (t->IsDepthStencilView()) return d.pDepthStencilView + index;
    if (t->IsShader()) return d.pShader + index;
    switch (t->ObjectType) {
    case EOT_Blend: return d.pBlend + index;
    case EOT_DepthStencil: return d.pDepthStencil + index;
    case EOT_Rasterizer: return d.pRasterizer + index;
    case EOT_Sampler: return d.pSampler + index;
    default: return nullptr;
    }
}

}  // namespace

CEffectVariable* CEffect::PartOf(CEffectVariable* pParent, bool member, UINT index) {
    const SVariable* parent = pParent->Variable();
    const SType* t = pParent->Type();
    if (parent == nullptr || t == nullptr || pParent->Global() == nullptr) return InvalidVariable();
    if (member ? (t->VarType != EVT_Struct || t->Elements != 0 || index >= t->StructType.Members)
               : (t->Elements == 0 || index >= t->Elements))
        return InvalidVariable();
    const std::pair<const CEffectVariable*, UINT> key(pParent, (index << 1) | (member ? 1u : 0u));
    auto found = m_Parts.find(key);
    if (found != m_Parts.end()) return &found->second->View;
    std::unique_ptr<SPart> part(new (std::nothrow) SPart());
    if (part == nullptr) return InvalidVariable();
    D3DX11_EFFECT_VARIABLE_DESC desc{};
    pParent->GetDesc(&desc);
    SVariable& v = part->Variable;
    CEffectType* typeView = nullptr;
    UINT offset = desc.BufferOffset;
    if (member) {
        const SStructMember& m = t->StructType.pMembers[index];
        v.pName = m.pName;
        v.pType = m.pType;
        v.ExplicitBindPoint = 0xffffffffu;
        v.Data.pNumeric = parent->Data.pNumeric + m.Offset;
        offset += m.Offset;
    } else {
        // The element's type: the array's without its element count.
        part->Type = *t;
        part->Type.Elements = 0;
        part->Type.TotalSize = t->ElementSize();
        part->Type.PackedSize = t->PackedSize / t->Elements;
        part->TypeView = CEffectType(this, &part->Type);
        typeView = &part->TypeView;
        v.pName = parent->pName;
        v.pSemantic = parent->pSemantic;
        v.pType = &part->Type;
        v.ExplicitBindPoint = parent->ExplicitBindPoint;
        if (t->VarType == EVT_Object) {
            v.Data.pGeneric = objectElement(t, parent->Data, index);
        } else {
            v.Data.pNumeric = parent->Data.pNumeric + index * t->Stride;
            offset += index * t->Stride;
        }
    }
    part->View = CEffectVariable(this, &part->Variable, pParent->Global(), t->VarType == EVT_Object ? 0 : offset, typeView);
    CEffectVariable* view = &part->View;
    m_Parts.emplace(key, std::move(part));
    return view;
}

HRESULT STDMETHODCALLTYPE CEffect::GetDevice(ID3D11Device** ppDevice) {
    if (ppDevice == nullptr) return E_INVALIDARG;
    *ppDevice = m_pDevice;
    if (m_pDevice == nullptr) return D3DERR_INVALIDCALL;
    m_pDevice->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEffect::GetDesc(D3DX11_EFFECT_DESC* pDesc) {
    if (pDesc == nullptr) return E_INVALIDARG;
    pDesc->ConstantBuffers = m_CBCount;
    pDesc->GlobalVariables = m_VariableCount;
    pDesc->InterfaceVariables = m_InterfaceCount;
    pDesc->Techniques = m_TechniqueCount;
    pDesc->Groups = m_GroupCount;
    return S_OK;
}

ID3DX11EffectConstantBuffer* STDMETHODCALLTYPE CEffect::GetConstantBufferByIndex(UINT Index) {
    return Index < m_CBCount ? ViewOf(&m_pCBs[Index]) : InvalidConstantBuffer();
}

ID3DX11EffectConstantBuffer* STDMETHODCALLTYPE CEffect::GetConstantBufferByName(LPCSTR Name) {
    for (UINT i = 0; i < m_CBCount; ++i)
        if (sameName(m_pCBs[i].pName, Name)) return ViewOf(&m_pCBs[i]);
    return InvalidConstantBuffer();
}

ID3DX11EffectVariable* STDMETHODCALLTYPE CEffect::GetVariableByIndex(UINT Index) {
    return (Index < m_VariableCount ? ViewOf(&m_pVariables[Index]) : InvalidVariable())->AsVariable();
}

ID3DX11EffectVariable* STDMETHODCALLTYPE CEffect::GetVariableByName(LPCSTR Name) {
    for (UINT i = 0; i < m_VariableCount; ++i)
        if (sameName(m_pVariables[i].pName, Name)) return ViewOf(&m_pVariables[i])->AsVariable();
    return InvalidVariable()->AsVariable();
}

ID3DX11EffectVariable* STDMETHODCALLTYPE CEffect::GetVariableBySemantic(LPCSTR Semantic) {
    for (UINT i = 0; i < m_VariableCount; ++i)
        if (sameSemantic(m_pVariables[i].pSemantic, Semantic)) return ViewOf(&m_pVariables[i])->AsVariable();
    return InvalidVariable()->AsVariable();
}

ID3DX11EffectGroup* STDMETHODCALLTYPE CEffect::GetGroupByIndex(UINT Index) {
    return Index < m_GroupCount && m_pGroupViews ? static_cast<ID3DX11EffectGroup*>(&m_pGroupViews[Index]) : InvalidGroup();
}

ID3DX11EffectGroup* STDMETHODCALLTYPE CEffect::GetGroupByName(LPCSTR Name) {
    for (UINT i = 0; m_pGroupViews && i < m_GroupCount; ++i)
        if (sameName(m_pGroups[i].pName, Name)) return &m_pGroupViews[i];
    return InvalidGroup();
}

ID3DX11EffectTechnique* STDMETHODCALLTYPE CEffect::GetTechniqueByIndex(UINT Index) {
    return Index < m_TechniqueCount ? static_cast<ID3DX11EffectTechnique*>(ViewOf(&m_pTechniques[Index]))
                                    : InvalidTechnique();
}

ID3DX11EffectTechnique* STDMETHODCALLTYPE CEffect::GetTechniqueByName(LPCSTR Name) {
    if (Name == nullptr) return InvalidTechnique();
    if (const char* bar = std::strchr(Name, '|')) {
        // "Group|Technique"; an empty group name is the unnamed group.
        const std::size_t groupLength = std::size_t(bar - Name);
        for (UINT g = 0; g < m_GroupCount; ++g) {
            const char* groupName = m_pGroups[g].pName;
            const bool match = groupName == nullptr ? groupLength == 0
                                                    : std::strlen(groupName) == groupLength &&
                                                          std::strncmp(groupName, Name, groupLength) == 0;
            if (match && m_pGroupViews) return m_pGroupViews[g].GetTechniqueByName(bar + 1);
        }
        return InvalidTechnique();
    }
    for (UINT i = 0; i < m_TechniqueCount; ++i)
        if (sameName(m_pTechniques[i].pName, Name)) return ViewOf(&m_pTechniques[i]);
    return InvalidTechnique();
}

ID3D11ClassLinkage* STDMETHODCALLTYPE CEffect::GetClassLinkage() {
    if (m_pClassLinkage != nullptr) m_pClassLinkage->AddRef();
    return m_pClassLinkage;
}

HRESULT STDMETHODCALLTYPE CEffect::CloneEffect(UINT Flags, ID3DX11Effect** ppClonedEffect) {
    if (ppClonedEffect != nullptr) *ppClonedEffect = nullptr;
    logNotBuilt("ID3DX11Effect::CloneEffect", "effect cloning");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffect::Optimize() {
    logNotBuilt("ID3DX11Effect::Optimize", "freeing an effect's reflection data");
    return E_NOTIMPL;
}

BOOL STDMETHODCALLTYPE CEffect::IsOptimized() { return FALSE; }

// ---------------------------------------------------------------------------------------------
// CEffectType

HRESULT STDMETHODCALLTYPE CEffectType::GetDesc(D3DX11_EFFECT_TYPE_DESC* pDesc) {
    if (pDesc == nullptr) return E_INVALIDARG;
    if (m_pType == nullptr) return E_FAIL;
    m_pType->GetDesc(pDesc);
    return S_OK;
}

ID3DX11EffectType* STDMETHODCALLTYPE CEffectType::GetMemberTypeByIndex(UINT Index) {
    if (m_pType == nullptr || m_pEffect == nullptr || m_pType->VarType != EVT_Struct || Index >= m_pType->StructType.Members)
        return InvalidType();
    return m_pEffect->ViewOf(m_pType->StructType.pMembers[Index].pType);
}

ID3DX11EffectType* STDMETHODCALLTYPE CEffectType::GetMemberTypeByName(LPCSTR Name) {
    if (m_pType == nullptr || m_pEffect == nullptr || m_pType->VarType != EVT_Struct) return InvalidType();
    for (UINT m = 0; m < m_pType->StructType.Members; ++m)
        if (sameName(m_pType->StructType.pMembers[m].pName, Name)) return m_pEffect->ViewOf(m_pType->StructType.pMembers[m].pType);
    return InvalidType();
}

// Structure members carry no semantics in the effect binary.
ID3DX11EffectType* STDMETHODCALLTYPE CEffectType::GetMemberTypeBySemantic(LPCSTR Semantic) { return InvalidType(); }

LPCSTR STDMETHODCALLTYPE CEffectType::GetMemberName(UINT Index) {
    if (m_pType == nullptr || m_pType->VarType != EVT_Struct || Index >= m_pType->StructType.Members) return nullptr;
    return m_pType->StructType.pMembers[Index].pName;
}

LPCSTR STDMETHODCALLTYPE CEffectType::GetMemberSemantic(UINT Index) { return nullptr; }

// ---------------------------------------------------------------------------------------------
// CEffectVariable: reflection

SType* CEffectVariable::Type() const {
    if (m_pVariable != nullptr) return m_pVariable->pType;
    if (m_pAnonymousShader != nullptr) return &g_ShaderTypes[m_pAnonymousShader->GetShaderType()];
    return nullptr;
}

UINT CEffectVariable::ObjectElements() const {
    const SType* t = Type();
    return t == nullptr ? 0 : std::max<UINT>(1, t->Elements);
}

BOOL STDMETHODCALLTYPE CEffectVariable::IsValid() { return m_pVariable != nullptr || m_pAnonymousShader != nullptr; }

ID3DX11EffectType* STDMETHODCALLTYPE CEffectVariable::GetType() {
    SType* t = Type();
    if (t == nullptr) return InvalidType();
    if (m_pPartTypeView != nullptr) return m_pPartTypeView;
    if (m_pEffect == nullptr) return &g_ShaderTypeViews[m_pAnonymousShader->GetShaderType()];
    return m_pEffect->ViewOf(t);
}

HRESULT STDMETHODCALLTYPE CEffectVariable::GetDesc(D3DX11_EFFECT_VARIABLE_DESC* pDesc) {
    if (pDesc == nullptr) return E_INVALIDARG;
    if (!IsValid()) return E_FAIL;
    std::memset(pDesc, 0, sizeof(*pDesc));
    if (m_pVariable == nullptr) {
        pDesc->Name = "$Anonymous";
        return S_OK;
    }
    pDesc->Name = m_pVariable->pName;
    pDesc->Semantic = m_pVariable->pSemantic;
    if (m_pGlobal == nullptr) {
        pDesc->Flags = D3DX11_EFFECT_VARIABLE_ANNOTATION;
        return S_OK;
    }
    pDesc->Annotations = m_IsPart ? 0 : m_pGlobal->AnnotationCount;
    pDesc->BufferOffset = m_IsPart ? m_PartOffset : m_pGlobal->BufferOffset;
    if (m_pVariable->ExplicitBindPoint != kNoBindPoint) {
        pDesc->Flags |= D3DX11_EFFECT_VARIABLE_EXPLICIT_BIND_POINT;
        pDesc->ExplicitBindPoint = m_pVariable->ExplicitBindPoint;
    }
    return S_OK;
}

ID3DX11EffectVariable* STDMETHODCALLTYPE CEffectVariable::GetAnnotationByIndex(UINT Index) {
    if (m_pGlobal == nullptr || m_IsPart) return InvalidVariable()->AsVariable();
    return annotationByIndex(m_pEffect, m_pGlobal->pAnnotations, m_pGlobal->AnnotationCount, Index);
}

ID3DX11EffectVariable* STDMETHODCALLTYPE CEffectVariable::GetAnnotationByName(LPCSTR Name) {
    if (m_pGlobal == nullptr || m_IsPart) return InvalidVariable()->AsVariable();
    return annotationByName(m_pEffect, m_pGlobal->pAnnotations, m_pGlobal->AnnotationCount, Name);
}

ID3DX11EffectVariable* STDMETHODCALLTYPE CEffectVariable::GetMemberByIndex(UINT Index) {
    if (m_pGlobal == nullptr) return InvalidVariable()->AsVariable();
    return m_pEffect->PartOf(this, true, Index)->AsVariable();
}

ID3DX11EffectVariable* STDMETHODCALLTYPE CEffectVariable::GetMemberByName(LPCSTR Name) {
    const SType* t = Type();
    if (m_pGlobal == nullptr || t->VarType != EVT_Struct || t->Elements != 0) return InvalidVariable()->AsVariable();
    for (UINT m = 0; m < t->StructType.Members; ++m)
        if (sameName(t->StructType.pMembers[m].pName, Name)) return m_pEffect->PartOf(this, true, m)->AsVariable();
    return InvalidVariable()->AsVariable();
}

// Structure members carry no semantics in the effect binary.
ID3DX11EffectVariable* STDMETHODCALLTYPE CEffectVariable::GetMemberBySemantic(LPCSTR Semantic) {
    return InvalidVariable()->AsVariable();
}

ID3DX11EffectVariable* STDMETHODCALLTYPE CEffectVariable::GetElement(UINT Index) {
    if (m_pGlobal == nullptr) return InvalidVariable()->AsVariable();
    return m_pEffect->PartOf(this, false, Index)->AsVariable();
}

ID3DX11EffectConstantBuffer* STDMETHODCALLTYPE CEffectVariable::GetParentConstantBuffer() {
    if (m_pGlobal == nullptr || m_pGlobal->pCB == nullptr) return InvalidConstantBuffer();
    return m_pEffect->ViewOf(m_pGlobal->pCB);
}

namespace {
bool isNumeric(const SType* t, ENumericLayout layout) {
    return t != nullptr && t->VarType == EVT_Numeric && t->NumericType.NumericLayout == layout;
}
bool isObject(const SType* t, EObjectType o) { return t != nullptr && t->IsObjectType(o); }
}  // namespace

ID3DX11EffectScalarVariable* STDMETHODCALLTYPE CEffectVariable::AsScalar() {
    return isNumeric(Type(), ENL_Scalar) ? this : InvalidVariable();
}
ID3DX11EffectVectorVariable* STDMETHODCALLTYPE CEffectVariable::AsVector() {
    return isNumeric(Type(), ENL_Vector) ? this : InvalidVariable();
}
ID3DX11EffectMatrixVariable* STDMETHODCALLTYPE CEffectVariable::AsMatrix() {
    return isNumeric(Type(), ENL_Matrix) ? this : InvalidVariable();
}
ID3DX11EffectStringVariable* STDMETHODCALLTYPE CEffectVariable::AsString() {
    return isObject(Type(), EOT_String) ? this : InvalidVariable();
}
ID3DX11EffectClassInstanceVariable* STDMETHODCALLTYPE CEffectVariable::AsClassInstance() { return InvalidVariable(); }
ID3DX11EffectInterfaceVariable* STDMETHODCALLTYPE CEffectVariable::AsInterface() { return InvalidVariable(); }
ID3DX11EffectShaderResourceVariable* STDMETHODCALLTYPE CEffectVariable::AsShaderResource() {
    return Type() && Type()->IsShaderResource() ? this : InvalidVariable();
}
ID3DX11EffectUnorderedAccessViewVariable* STDMETHODCALLTYPE CEffectVariable::AsUnorderedAccessView() {
    return Type() && Type()->IsUnorderedAccessView() ? this : InvalidVariable();
}
ID3DX11EffectRenderTargetViewVariable* STDMETHODCALLTYPE CEffectVariable::AsRenderTargetView() {
    return isObject(Type(), EOT_RenderTargetView) ? this : InvalidVariable();
}
ID3DX11EffectDepthStencilViewVariable* STDMETHODCALLTYPE CEffectVariable::AsDepthStencilView() {
    return isObject(Type(), EOT_DepthStencilView) ? this : InvalidVariable();
}
ID3DX11EffectConstantBuffer* STDMETHODCALLTYPE CEffectVariable::AsConstantBuffer() { return InvalidConstantBuffer(); }
ID3DX11EffectShaderVariable* STDMETHODCALLTYPE CEffectVariable::AsShader() {
    return Type() && Type()->IsShader() ? this : InvalidVariable();
}
ID3DX11EffectBlendVariable* STDMETHODCALLTYPE CEffectVariable::AsBlend() {
    return isObject(Type(), EOT_Blend) ? this : InvalidVariable();
}
ID3DX11EffectDepthStencilVariable* STDMETHODCALLTYPE CEffectVariable::AsDepthStencil() {
    return isObject(Type(), EOT_DepthStencil) ? this : InvalidVariable();
}
ID3DX11EffectRasterizerVariable* STDMETHODCALLTYPE CEffectVariable::AsRasterizer() {
    return isObject(Type(), EOT_Rasterizer) ? this : InvalidVariable();
}
ID3DX11EffectSamplerVariable* STDMETHODCALLTYPE CEffectVariable::AsSampler() {
    return isObject(Type(), EOT_Sampler) ? this : InvalidVariable();
}

// ---------------------------------------------------------------------------------------------
// CEffectVariable: getters

HRESULT STDMETHODCALLTYPE CEffectVariable::GetRawValue(void* pData, UINT ByteOffset, UINT ByteCount) {
    const SType* t = Type();
    if (t == nullptr || t->VarType == EVT_Object || m_pVariable == nullptr) return E_FAIL;
    const UINT size = m_pGlobal != nullptr ? t->TotalSize : t->PackedSize;
    if (pData == nullptr || UINT64(ByteOffset) + ByteCount > size) return E_INVALIDARG;
    std::memcpy(pData, m_pVariable->Data.pNumeric + ByteOffset, ByteCount);
    return S_OK;
}

namespace {

// Components of elements [offset, offset + count) of a numeric variable, each element giving
// `rows` x `columns` components in row order.
template <class T>
HRESULT readNumeric(const SVariable* v, ENumericLayout layout, T* out, UINT offset, UINT count) {
    if (v == nullptr || !isNumeric(v->pType, layout)) return E_FAIL;
    const SType* t = v->pType;
    const UINT elements = std::max<UINT>(1, t->Elements);
    if (out == nullptr || UINT64(offset) + count > elements) return E_INVALIDARG;
    const UINT rows = t->NumericType.Rows, columns = t->NumericType.Columns;
    for (UINT e = 0; e < count; ++e)
        for (UINT r = 0; r < rows; ++r)
            for (UINT c = 0; c < columns; ++c)
                readAs(t, componentAt(t, v->Data.pNumeric, offset + e, r, c), out++);
    return S_OK;
}

// A matrix as 16 floats, row by row (transposed: column by column), unused places 0.
HRESULT readMatrices(const SVariable* v, float* out, UINT offset, UINT count, bool transpose) {
    if (v == nullptr || !isNumeric(v->pType, ENL_Matrix)) return E_FAIL;
    const SType* t = v->pType;
    if (out == nullptr || UINT64(offset) + count > std::max<UINT>(1, t->Elements)) return E_INVALIDARG;
    for (UINT e = 0; e < count; ++e, out += 16) {
        std::fill(out, out + 16, 0.0f);
        for (UINT r = 0; r < t->NumericType.Rows; ++r)
            for (UINT c = 0; c < t->NumericType.Columns; ++c)
                readAs(t, componentAt(t, v->Data.pNumeric, offset + e, r, c), &out[transpose ? c * 4 + r : r * 4 + c]);
    }
    return S_OK;
}

// AddRef'd copies of elements [offset, offset + count) of an object variable.
template <class Element, class Object>
HRESULT readObjects(const SType* t, Element* elements, Object* Element::*member, Object** out, UINT offset, UINT count) {
    if (out == nullptr || UINT64(offset) + count > std::max<UINT>(1, t->Elements)) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) {
        out[i] = elements[offset + i].*member;
        if (out[i] != nullptr) out[i]->AddRef();
    }
    return S_OK;
}

}  // namespace

HRESULT STDMETHODCALLTYPE CEffectVariable::GetFloat(float* pValue) { return readNumeric(m_pVariable, ENL_Scalar, pValue, 0, 1); }
HRESULT STDMETHODCALLTYPE CEffectVariable::GetFloatArray(float* pData, UINT Offset, UINT Count) {
    return readNumeric(m_pVariable, ENL_Scalar, pData, Offset, Count);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetInt(int* pValue) { return readNumeric(m_pVariable, ENL_Scalar, pValue, 0, 1); }
HRESULT STDMETHODCALLTYPE CEffectVariable::GetIntArray(int* pData, UINT Offset, UINT Count) {
    return readNumeric(m_pVariable, ENL_Scalar, pData, Offset, Count);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetBool(bool* pValue) { return readNumeric(m_pVariable, ENL_Scalar, pValue, 0, 1); }
HRESULT STDMETHODCALLTYPE CEffectVariable::GetBoolArray(bool* pData, UINT Offset, UINT Count) {
    return readNumeric(m_pVariable, ENL_Scalar, pData, Offset, Count);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetBoolVector(bool* pData) { return readNumeric(m_pVariable, ENL_Vector, pData, 0, 1); }
HRESULT STDMETHODCALLTYPE CEffectVariable::GetIntVector(int* pData) { return readNumeric(m_pVariable, ENL_Vector, pData, 0, 1); }
HRESULT STDMETHODCALLTYPE CEffectVariable::GetFloatVector(float* pData) {
    return readNumeric(m_pVariable, ENL_Vector, pData, 0, 1);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetBoolVectorArray(bool* pData, UINT Offset, UINT Count) {
    return readNumeric(m_pVariable, ENL_Vector, pData, Offset, Count);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetIntVectorArray(int* pData, UINT Offset, UINT Count) {
    return readNumeric(m_pVariable, ENL_Vector, pData, Offset, Count);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetFloatVectorArray(float* pData, UINT Offset, UINT Count) {
    return readNumeric(m_pVariable, ENL_Vector, pData, Offset, Count);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetMatrix(float* pData) { return readMatrices(m_pVariable, pData, 0, 1, false); }
HRESULT STDMETHODCALLTYPE CEffectVariable::GetMatrixArray(float* pData, UINT Offset, UINT Count) {
    return readMatrices(m_pVariable, pData, Offset, Count, false);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetMatrixPointerArray(float** ppData, UINT Offset, UINT Count) {
    if (ppData == nullptr) return E_INVALIDARG;
    for (UINT i = 0; i < Count; ++i) {
        HRESULT hr = readMatrices(m_pVariable, ppData[i], Offset + i, 1, false);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetMatrixTranspose(float* pData) { return readMatrices(m_pVariable, pData, 0, 1, true); }
HRESULT STDMETHODCALLTYPE CEffectVariable::GetMatrixTransposeArray(float* pData, UINT Offset, UINT Count) {
    return readMatrices(m_pVariable, pData, Offset, Count, true);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetMatrixTransposePointerArray(float** ppData, UINT Offset, UINT Count) {
    if (ppData == nullptr) return E_INVALIDARG;
    for (UINT i = 0; i < Count; ++i) {
        HRESULT hr = readMatrices(m_pVariable, ppData[i], Offset + i, 1, true);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::GetString(LPCSTR* ppString) { return GetStringArray(ppString, 0, 1); }

HRESULT STDMETHODCALLTYPE CEffectVariable::GetStringArray(LPCSTR* ppStrings, UINT Offset, UINT Count) {
    if (!isObject(Type(), EOT_String) || m_pVariable == nullptr) return E_FAIL;
    if (ppStrings == nullptr || UINT64(Offset) + Count > ObjectElements()) return E_INVALIDARG;
    for (UINT i = 0; i < Count; ++i) {
        const char* s = m_pVariable->Data.pString[Offset + i].pString;
        ppStrings[i] = s != nullptr ? s : "";
    }
    return S_OK;
}

// Class instances and interfaces are not built: no variable is of those kinds.
HRESULT STDMETHODCALLTYPE CEffectVariable::GetClassInstance(ID3D11ClassInstance** ppClassInstance) { return E_FAIL; }
HRESULT STDMETHODCALLTYPE CEffectVariable::GetClassInstance(ID3DX11EffectClassInstanceVariable** ppEffectClassInstance) {
    return E_FAIL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::GetResource(ID3D11ShaderResourceView** ppResource) {
    return GetResourceArray(ppResource, 0, 1);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetResourceArray(ID3D11ShaderResourceView** ppResources, UINT Offset, UINT Count) {
    if (m_pVariable == nullptr || !Type()->IsShaderResource()) return E_FAIL;
    return readObjects(Type(), m_pVariable->Data.pShaderResource, &SShaderResource::pShaderResource, ppResources, Offset,
                       Count);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetUnorderedAccessView(ID3D11UnorderedAccessView** ppResource) {
    return GetUnorderedAccessViewArray(ppResource, 0, 1);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetUnorderedAccessViewArray(ID3D11UnorderedAccessView** ppResources,
                                                                       UINT Offset, UINT Count) {
    if (m_pVariable == nullptr || !Type()->IsUnorderedAccessView()) return E_FAIL;
    return readObjects(Type(), m_pVariable->Data.pUnorderedAccessView, &SUnorderedAccessView::pUnorderedAccessView,
                       ppResources, Offset, Count);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetRenderTarget(ID3D11RenderTargetView** ppResource) {
    return GetRenderTargetArray(ppResource, 0, 1);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetRenderTargetArray(ID3D11RenderTargetView** ppResources, UINT Offset,
                                                                UINT Count) {
    if (m_pVariable == nullptr || !Type()->IsRenderTargetView()) return E_FAIL;
    return readObjects(Type(), m_pVariable->Data.pRenderTargetView, &SRenderTargetView::pRenderTargetView, ppResources,
                       Offset, Count);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetDepthStencil(ID3D11DepthStencilView** ppResource) {
    return GetDepthStencilArray(ppResource, 0, 1);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetDepthStencilArray(ID3D11DepthStencilView** ppResources, UINT Offset,
                                                                UINT Count) {
    if (m_pVariable == nullptr || !Type()->IsDepthStencilView()) return E_FAIL;
    return readObjects(Type(), m_pVariable->Data.pDepthStencilView, &SDepthStencilView::pDepthStencilView, ppResources,
                       Offset, Count);
}

SShaderBlock* CEffectVariable::ShaderBlock(UINT index) const {
    if (m_pAnonymousShader != nullptr) return index == 0 ? m_pAnonymousShader : nullptr;
    if (m_pVariable == nullptr || !m_pVariable->pType->IsShader() || index >= ObjectElements()) return nullptr;
    return &m_pVariable->Data.pShader[index];
}

HRESULT STDMETHODCALLTYPE CEffectVariable::GetShaderDesc(UINT ShaderIndex, D3DX11_EFFECT_SHADER_DESC* pDesc) {
    if (pDesc == nullptr) return E_INVALIDARG;
    if (!IsValid() || !Type()->IsShader()) return E_FAIL;
    SShaderBlock* block = ShaderBlock(ShaderIndex);
    if (block == nullptr) return E_INVALIDARG;
    std::memset(pDesc, 0, sizeof(*pDesc));
    pDesc->IsInline = m_pAnonymousShader != nullptr && m_pAnonymousShader->pReflectionData != nullptr;
    const SShaderBlockReflectionData* r = block->pReflectionData;
    if (r == nullptr) return S_OK;  // the stage's NULL shader
    pDesc->pBytecode = r->pBytecode;
    pDesc->BytecodeLength = r->BytecodeLength;
    if (block->pInputSignatureBlob != nullptr)
        pDesc->pInputSignature = static_cast<const BYTE*>(block->pInputSignatureBlob->GetBufferPointer());
    pDesc->RasterizedStream = r->RasterizedStream;
    D3D11_SHADER_DESC sd;
    if (r->pReflection != nullptr && SUCCEEDED(r->pReflection->GetDesc(&sd))) {
        pDesc->NumInputSignatureEntries = sd.InputParameters;
        pDesc->NumOutputSignatureEntries = sd.OutputParameters;
        pDesc->NumPatchConstantSignatureEntries = sd.PatchConstantParameters;
    }
    return S_OK;
}

namespace {
// The shader object of a block of the asked stage, AddRef'd (null before binding).
template <class T>
HRESULT shaderObject(SShaderBlock* block, EShaderStage stage, T** pp) {
    if (pp == nullptr) return E_INVALIDARG;
    *pp = nullptr;
    if (block == nullptr || block->GetShaderType() != stage) return E_FAIL;
    *pp = static_cast<T*>(block->pD3DObject);
    if (*pp != nullptr) (*pp)->AddRef();
    return S_OK;
}
}  // namespace

HRESULT STDMETHODCALLTYPE CEffectVariable::GetVertexShader(UINT ShaderIndex, ID3D11VertexShader** ppVS) {
    return shaderObject(ShaderBlock(ShaderIndex), ESS_Vertex, ppVS);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetGeometryShader(UINT ShaderIndex, ID3D11GeometryShader** ppGS) {
    return shaderObject(ShaderBlock(ShaderIndex), ESS_Geometry, ppGS);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetPixelShader(UINT ShaderIndex, ID3D11PixelShader** ppPS) {
    return shaderObject(ShaderBlock(ShaderIndex), ESS_Pixel, ppPS);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetHullShader(UINT ShaderIndex, ID3D11HullShader** ppHS) {
    return shaderObject(ShaderBlock(ShaderIndex), ESS_Hull, ppHS);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetDomainShader(UINT ShaderIndex, ID3D11DomainShader** ppDS) {
    return shaderObject(ShaderBlock(ShaderIndex), ESS_Domain, ppDS);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetComputeShader(UINT ShaderIndex, ID3D11ComputeShader** ppCS) {
    return shaderObject(ShaderBlock(ShaderIndex), ESS_Compute, ppCS);
}

namespace {
enum class Signature { Input, Output, PatchConstant };
HRESULT signatureElement(SShaderBlock* block, Signature which, UINT element, D3D11_SIGNATURE_PARAMETER_DESC* pDesc) {
    if (pDesc == nullptr || block == nullptr) return E_INVALIDARG;
    if (block->pReflectionData == nullptr || block->pReflectionData->pReflection == nullptr) return E_FAIL;
    ID3D11ShaderReflection* r = block->pReflectionData->pReflection;
    switch (which) {
    case Signature::Input: return r->GetInputParameterDesc(element, pDesc);
    case Signature::Output: return r->GetOutputParameterDesc(element, pDesc);
    default: return r->GetPatchConstantParameterDesc(element, pDesc);
    }
}
}  // namespace

HRESULT STDMETHODCALLTYPE CEffectVariable::GetInputSignatureElementDesc(UINT ShaderIndex, UINT Element,
                                                                        D3D11_SIGNATURE_PARAMETER_DESC* pDesc) {
    return signatureElement(ShaderBlock(ShaderIndex), Signature::Input, Element, pDesc);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetOutputSignatureElementDesc(UINT ShaderIndex, UINT Element,
                                                                         D3D11_SIGNATURE_PARAMETER_DESC* pDesc) {
    return signatureElement(ShaderBlock(ShaderIndex), Signature::Output, Element, pDesc);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetPatchConstantSignatureElementDesc(UINT ShaderIndex, UINT Element,
                                                                                D3D11_SIGNATURE_PARAMETER_DESC* pDesc) {
    return signatureElement(ShaderBlock(ShaderIndex), Signature::PatchConstant, Element, pDesc);
}

namespace {
// Element `index` of a state-object variable of kind `o`; null when out of range.
template <class Block>
Block* stateElement(const SVariable* v, EObjectType o, UINT index) {
    if (v == nullptr || !isObject(v->pType, o) || index >= std::max<UINT>(1, v->pType->Elements)) return nullptr;
    return &static_cast<Block*>(v->Data.pGeneric)[index];
}
template <class Object>
HRESULT addRefOut(Object* p, Object** pp) {
    if (pp == nullptr) return E_INVALIDARG;
    *pp = p;
    if (p != nullptr) p->AddRef();
    return S_OK;
}
}  // namespace

HRESULT STDMETHODCALLTYPE CEffectVariable::GetBlendState(UINT Index, ID3D11BlendState** ppState) {
    SBlendBlock* b = stateElement<SBlendBlock>(m_pVariable, EOT_Blend, Index);
    return b ? addRefOut(b->pBlendObject, ppState) : E_FAIL;
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetBackingStore(UINT Index, D3D11_BLEND_DESC* pDesc) {
    SBlendBlock* b = stateElement<SBlendBlock>(m_pVariable, EOT_Blend, Index);
    if (b == nullptr) return E_FAIL;
    if (pDesc == nullptr) return E_INVALIDARG;
    *pDesc = b->BackingStore;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetDepthStencilState(UINT Index, ID3D11DepthStencilState** ppState) {
    SDepthStencilBlock* b = stateElement<SDepthStencilBlock>(m_pVariable, EOT_DepthStencil, Index);
    return b ? addRefOut(b->pDSObject, ppState) : E_FAIL;
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetBackingStore(UINT Index, D3D11_DEPTH_STENCIL_DESC* pDesc) {
    SDepthStencilBlock* b = stateElement<SDepthStencilBlock>(m_pVariable, EOT_DepthStencil, Index);
    if (b == nullptr) return E_FAIL;
    if (pDesc == nullptr) return E_INVALIDARG;
    *pDesc = b->BackingStore;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetRasterizerState(UINT Index, ID3D11RasterizerState** ppState) {
    SRasterizerBlock* b = stateElement<SRasterizerBlock>(m_pVariable, EOT_Rasterizer, Index);
    return b ? addRefOut(b->pRasterizerObject[0], ppState) : E_FAIL;
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetBackingStore(UINT Index, D3D11_RASTERIZER_DESC* pDesc) {
    SRasterizerBlock* b = stateElement<SRasterizerBlock>(m_pVariable, EOT_Rasterizer, Index);
    if (b == nullptr) return E_FAIL;
    if (pDesc == nullptr) return E_INVALIDARG;
    *pDesc = b->BackingStore;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetSampler(UINT Index, ID3D11SamplerState** ppSampler) {
    SSamplerBlock* b = stateElement<SSamplerBlock>(m_pVariable, EOT_Sampler, Index);
    return b ? addRefOut(b->pD3DObject, ppSampler) : E_FAIL;
}
HRESULT STDMETHODCALLTYPE CEffectVariable::GetBackingStore(UINT Index, D3D11_SAMPLER_DESC* pDesc) {
    SSamplerBlock* b = stateElement<SSamplerBlock>(m_pVariable, EOT_Sampler, Index);
    if (b == nullptr) return E_FAIL;
    if (pDesc == nullptr) return E_INVALIDARG;
    *pDesc = b->BackingStore.SamplerDesc;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CEffectConstantBuffer

ID3DX11EffectType* STDMETHODCALLTYPE CEffectConstantBuffer::GetType() {
    if (m_pCB == nullptr) return InvalidType();
    return m_pCB->IsTBuffer ? &g_TBufferTypeView : &g_CBufferTypeView;
}

HRESULT STDMETHODCALLTYPE CEffectConstantBuffer::GetDesc(D3DX11_EFFECT_VARIABLE_DESC* pDesc) {
    if (pDesc == nullptr) return E_INVALIDARG;
    if (m_pCB == nullptr) return E_FAIL;
    std::memset(pDesc, 0, sizeof(*pDesc));
    pDesc->Name = m_pCB->pName;
    pDesc->Annotations = m_pCB->AnnotationCount;
    if (m_pCB->ExplicitBindPoint != kNoBindPoint) {
        pDesc->Flags = D3DX11_EFFECT_VARIABLE_EXPLICIT_BIND_POINT;
        pDesc->ExplicitBindPoint = m_pCB->ExplicitBindPoint;
    }
    return S_OK;
}

ID3DX11EffectVariable* STDMETHODCALLTYPE CEffectConstantBuffer::GetAnnotationByIndex(UINT Index) {
    if (m_pCB == nullptr) return InvalidVariable()->AsVariable();
    return annotationByIndex(m_pEffect, m_pCB->pAnnotations, m_pCB->AnnotationCount, Index);
}
ID3DX11EffectVariable* STDMETHODCALLTYPE CEffectConstantBuffer::GetAnnotationByName(LPCSTR Name) {
    if (m_pCB == nullptr) return InvalidVariable()->AsVariable();
    return annotationByName(m_pEffect, m_pCB->pAnnotations, m_pCB->AnnotationCount, Name);
}

// A constant buffer's members are its variables.
ID3DX11EffectVariable* STDMETHODCALLTYPE CEffectConstantBuffer::GetMemberByIndex(UINT Index) {
    if (m_pCB == nullptr || Index >= m_pCB->VariableCount) return InvalidVariable()->AsVariable();
    return m_pEffect->ViewOf(&m_pCB->pVariables[Index])->AsVariable();
}
ID3DX11EffectVariable* STDMETHODCALLTYPE CEffectConstantBuffer::GetMemberByName(LPCSTR Name) {
    for (UINT i = 0; m_pCB != nullptr && i < m_pCB->VariableCount; ++i)
        if (sameName(m_pCB->pVariables[i].pName, Name)) return m_pEffect->ViewOf(&m_pCB->pVariables[i])->AsVariable();
    return InvalidVariable()->AsVariable();
}
ID3DX11EffectVariable* STDMETHODCALLTYPE CEffectConstantBuffer::GetMemberBySemantic(LPCSTR Semantic) {
    for (UINT i = 0; m_pCB != nullptr && i < m_pCB->VariableCount; ++i)
        if (sameSemantic(m_pCB->pVariables[i].pSemantic, Semantic))
            return m_pEffect->ViewOf(&m_pCB->pVariables[i])->AsVariable();
    return InvalidVariable()->AsVariable();
}
ID3DX11EffectVariable* STDMETHODCALLTYPE CEffectConstantBuffer::GetElement(UINT Index) { return InvalidVariable()->AsVariable(); }
ID3DX11EffectConstantBuffer* STDMETHODCALLTYPE CEffectConstantBuffer::GetParentConstantBuffer() { return InvalidConstantBuffer(); }
ID3DX11EffectScalarVariable* STDMETHODCALLTYPE CEffectConstantBuffer::AsScalar() { return InvalidVariable(); }
ID3DX11EffectVectorVariable* STDMETHODCALLTYPE CEffectConstantBuffer::AsVector() { return InvalidVariable(); }
ID3DX11EffectMatrixVariable* STDMETHODCALLTYPE CEffectConstantBuffer::AsMatrix() { return InvalidVariable(); }
ID3DX11EffectStringVariable* STDMETHODCALLTYPE CEffectConstantBuffer::AsString() { return InvalidVariable(); }
ID3DX11EffectClassInstanceVariable* STDMETHODCALLTYPE CEffectConstantBuffer::AsClassInstance() { return InvalidVariable(); }
ID3DX11EffectInterfaceVariable* STDMETHODCALLTYPE CEffectConstantBuffer::AsInterface() { return InvalidVariable(); }
ID3DX11EffectShaderResourceVariable* STDMETHODCALLTYPE CEffectConstantBuffer::AsShaderResource() { return InvalidVariable(); }
ID3DX11EffectUnorderedAccessViewVariable* STDMETHODCALLTYPE CEffectConstantBuffer::AsUnorderedAccessView() {
    return InvalidVariable();
}
ID3DX11EffectRenderTargetViewVariable* STDMETHODCALLTYPE CEffectConstantBuffer::AsRenderTargetView() { return InvalidVariable(); }
ID3DX11EffectDepthStencilViewVariable* STDMETHODCALLTYPE CEffectConstantBuffer::AsDepthStencilView() { return InvalidVariable(); }
ID3DX11EffectConstantBuffer* STDMETHODCALLTYPE CEffectConstantBuffer::AsConstantBuffer() {
    return m_pCB != nullptr ? this : InvalidConstantBuffer();
}
ID3DX11EffectShaderVariable* STDMETHODCALLTYPE CEffectConstantBuffer::AsShader() { return InvalidVariable(); }
ID3DX11EffectBlendVariable* STDMETHODCALLTYPE CEffectConstantBuffer::AsBlend() { return InvalidVariable(); }
ID3DX11EffectDepthStencilVariable* STDMETHODCALLTYPE CEffectConstantBuffer::AsDepthStencil() { return InvalidVariable(); }
ID3DX11EffectRasterizerVariable* STDMETHODCALLTYPE CEffectConstantBuffer::AsRasterizer() { return InvalidVariable(); }
ID3DX11EffectSamplerVariable* STDMETHODCALLTYPE CEffectConstantBuffer::AsSampler() { return InvalidVariable(); }

HRESULT STDMETHODCALLTYPE CEffectConstantBuffer::GetRawValue(void* pData, UINT ByteOffset, UINT ByteCount) {
    if (m_pCB == nullptr) return E_FAIL;
    if (pData == nullptr || UINT64(ByteOffset) + ByteCount > m_pCB->Size) return E_INVALIDARG;
    std::memcpy(pData, m_pCB->pBackingStore + ByteOffset, ByteCount);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEffectConstantBuffer::GetConstantBuffer(ID3D11Buffer** ppConstantBuffer) {
    if (m_pCB == nullptr) return E_FAIL;
    if (m_pCB->IsTBuffer) return D3DERR_INVALIDCALL;
    return addRefOut(m_pCB->pD3DObject, ppConstantBuffer);
}

HRESULT STDMETHODCALLTYPE CEffectConstantBuffer::GetTextureBuffer(ID3D11ShaderResourceView** ppTextureBuffer) {
    if (m_pCB == nullptr) return E_FAIL;
    if (!m_pCB->IsTBuffer) return D3DERR_INVALIDCALL;
    return addRefOut(m_pCB->TBuffer.pShaderResource, ppTextureBuffer);
}

// ---------------------------------------------------------------------------------------------
// CEffectPass, CEffectTechnique, CEffectGroup

BOOL STDMETHODCALLTYPE CEffectPass::IsValid() { return m_pPass != nullptr && m_pPass->InitiallyValid; }

HRESULT STDMETHODCALLTYPE CEffectPass::GetDesc(D3DX11_PASS_DESC* pDesc) {
    if (pDesc == nullptr) return E_INVALIDARG;
    if (m_pPass == nullptr) return E_FAIL;
    std::memset(pDesc, 0, sizeof(*pDesc));
    pDesc->Name = m_pPass->pName;
    pDesc->Annotations = m_pPass->AnnotationCount;
    const SShaderBlock* vs = m_pPass->BackingStore.pVertexShaderBlock;
    if (vs != nullptr && vs->pInputSignatureBlob != nullptr) {
        pDesc->pIAInputSignature = static_cast<BYTE*>(vs->pInputSignatureBlob->GetBufferPointer());
        pDesc->IAInputSignatureSize = vs->pInputSignatureBlob->GetBufferSize();
    }
    pDesc->StencilRef = m_pPass->BackingStore.StencilRef;
    pDesc->SampleMask = m_pPass->BackingStore.SampleMask;
    std::memcpy(pDesc->BlendFactor, m_pPass->BackingStore.BlendFactor, sizeof(pDesc->BlendFactor));
    return S_OK;
}

// A stage the pass leaves alone gives the invalid shader variable; a shader compiled inline
// (or NULL) an anonymous shader variable; one set through a variable that variable.
HRESULT CEffectPass::GetShaderDesc(EShaderStage stage, D3DX11_PASS_SHADER_DESC* pDesc) {
    if (pDesc == nullptr) return E_INVALIDARG;
    pDesc->pShaderVariable = InvalidVariable();
    pDesc->ShaderIndex = 0;
    if (m_pPass == nullptr) return E_FAIL;
    SShaderBlock* const blocks[ESS_Count] = {
        m_pPass->BackingStore.pVertexShaderBlock, m_pPass->BackingStore.pHullShaderBlock,
        m_pPass->BackingStore.pDomainShaderBlock, m_pPass->BackingStore.pGeometryShaderBlock,
        m_pPass->BackingStore.pPixelShaderBlock,  m_pPass->BackingStore.pComputeShaderBlock};
    SShaderBlock* block = blocks[stage];
    if (block == nullptr) return S_OK;
    if (m_pPass->pShaderVariables[stage] != nullptr)
        pDesc->pShaderVariable = m_pEffect->ViewOf(m_pPass->pShaderVariables[stage]);
    else
        pDesc->pShaderVariable = m_pEffect->ViewOfShader(block);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEffectPass::GetVertexShaderDesc(D3DX11_PASS_SHADER_DESC* pDesc) { return GetShaderDesc(ESS_Vertex, pDesc); }
HRESULT STDMETHODCALLTYPE CEffectPass::GetGeometryShaderDesc(D3DX11_PASS_SHADER_DESC* pDesc) {
    return GetShaderDesc(ESS_Geometry, pDesc);
}
HRESULT STDMETHODCALLTYPE CEffectPass::GetPixelShaderDesc(D3DX11_PASS_SHADER_DESC* pDesc) { return GetShaderDesc(ESS_Pixel, pDesc); }
HRESULT STDMETHODCALLTYPE CEffectPass::GetHullShaderDesc(D3DX11_PASS_SHADER_DESC* pDesc) { return GetShaderDesc(ESS_Hull, pDesc); }
HRESULT STDMETHODCALLTYPE CEffectPass::GetDomainShaderDesc(D3DX11_PASS_SHADER_DESC* pDesc) { return GetShaderDesc(ESS_Domain, pDesc); }
HRESULT STDMETHODCALLTYPE CEffectPass::GetComputeShaderDesc(D3DX11_PASS_SHADER_DESC* pDesc) {
    return GetShaderDesc(ESS_Compute, pDesc);
}

ID3DX11EffectVariable* STDMETHODCALLTYPE CEffectPass::GetAnnotationByIndex(UINT Index) {
    if (m_pPass == nullptr) return InvalidVariable()->AsVariable();
    return annotationByIndex(m_pEffect, m_pPass->pAnnotations, m_pPass->AnnotationCount, Index);
}
ID3DX11EffectVariable* STDMETHODCALLTYPE CEffectPass::GetAnnotationByName(LPCSTR Name) {
    if (m_pPass == nullptr) return InvalidVariable()->AsVariable();
    return annotationByName(m_pEffect, m_pPass->pAnnotations, m_pPass->AnnotationCount, Name);
}

HRESULT STDMETHODCALLTYPE CEffectPass::ComputeStateBlockMask(D3DX11_STATE_BLOCK_MASK* pStateBlockMask) {
    logNotBuilt("ID3DX11EffectPass::ComputeStateBlockMask", "state block masks");
    return E_NOTIMPL;
}

BOOL STDMETHODCALLTYPE CEffectTechnique::IsValid() { return m_pTechnique != nullptr && m_pTechnique->InitiallyValid; }

HRESULT STDMETHODCALLTYPE CEffectTechnique::GetDesc(D3DX11_TECHNIQUE_DESC* pDesc) {
    if (pDesc == nullptr) return E_INVALIDARG;
    if (m_pTechnique == nullptr) return E_FAIL;
    pDesc->Name = m_pTechnique->pName;
    pDesc->Passes = m_pTechnique->PassCount;
    pDesc->Annotations = m_pTechnique->AnnotationCount;
    return S_OK;
}

ID3DX11EffectVariable* STDMETHODCALLTYPE CEffectTechnique::GetAnnotationByIndex(UINT Index) {
    if (m_pTechnique == nullptr) return InvalidVariable()->AsVariable();
    return annotationByIndex(m_pEffect, m_pTechnique->pAnnotations, m_pTechnique->AnnotationCount, Index);
}
ID3DX11EffectVariable* STDMETHODCALLTYPE CEffectTechnique::GetAnnotationByName(LPCSTR Name) {
    if (m_pTechnique == nullptr) return InvalidVariable()->AsVariable();
    return annotationByName(m_pEffect, m_pTechnique->pAnnotations, m_pTechnique->AnnotationCount, Name);
}

ID3DX11EffectPass* STDMETHODCALLTYPE CEffectTechnique::GetPassByIndex(UINT Index) {
    if (m_pTechnique == nullptr || Index >= m_pTechnique->PassCount) return InvalidPass();
    return m_pEffect->ViewOf(&m_pTechnique->pPasses[Index]);
}
ID3DX11EffectPass* STDMETHODCALLTYPE CEffectTechnique::GetPassByName(LPCSTR Name) {
    for (UINT i = 0; m_pTechnique != nullptr && i < m_pTechnique->PassCount; ++i)
        if (sameName(m_pTechnique->pPasses[i].pName, Name)) return m_pEffect->ViewOf(&m_pTechnique->pPasses[i]);
    return InvalidPass();
}

HRESULT STDMETHODCALLTYPE CEffectTechnique::ComputeStateBlockMask(D3DX11_STATE_BLOCK_MASK* pStateBlockMask) {
    logNotBuilt("ID3DX11EffectTechnique::ComputeStateBlockMask", "state block masks");
    return E_NOTIMPL;
}

BOOL STDMETHODCALLTYPE CEffectGroup::IsValid() { return m_pGroup != nullptr && m_pGroup->InitiallyValid; }

HRESULT STDMETHODCALLTYPE CEffectGroup::GetDesc(D3DX11_GROUP_DESC* pDesc) {
    if (pDesc == nullptr) return E_INVALIDARG;
    if (m_pGroup == nullptr) return E_FAIL;
    pDesc->Name = m_pGroup->pName;
    pDesc->Techniques = m_pGroup->TechniqueCount;
    pDesc->Annotations = m_pGroup->AnnotationCount;
    return S_OK;
}

ID3DX11EffectVariable* STDMETHODCALLTYPE CEffectGroup::GetAnnotationByIndex(UINT Index) {
    if (m_pGroup == nullptr) return InvalidVariable()->AsVariable();
    return annotationByIndex(m_pEffect, m_pGroup->pAnnotations, m_pGroup->AnnotationCount, Index);
}
ID3DX11EffectVariable* STDMETHODCALLTYPE CEffectGroup::GetAnnotationByName(LPCSTR Name) {
    if (m_pGroup == nullptr) return InvalidVariable()->AsVariable();
    return annotationByName(m_pEffect, m_pGroup->pAnnotations, m_pGroup->AnnotationCount, Name);
}

ID3DX11EffectTechnique* STDMETHODCALLTYPE CEffectGroup::GetTechniqueByIndex(UINT Index) {
    if (m_pGroup == nullptr || Index >= m_pGroup->TechniqueCount) return InvalidTechnique();
    return m_pEffect->ViewOf(&m_pGroup->pTechniques[Index]);
}
ID3DX11EffectTechnique* STDMETHODCALLTYPE CEffectGroup::GetTechniqueByName(LPCSTR Name) {
    for (UINT i = 0; m_pGroup != nullptr && i < m_pGroup->TechniqueCount; ++i)
        if (sameName(m_pGroup->pTechniques[i].pName, Name)) return m_pEffect->ViewOf(&m_pGroup->pTechniques[i]);
    return InvalidTechnique();
}

}  // namespace D3DX11Effects
