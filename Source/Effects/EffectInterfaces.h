// The interface objects of an effect: views over its data (EffectData.h). Each view lives as
// long as its effect; the invalid objects (a view over nothing) are shared by every effect and
// answer every call harmlessly.
//
// One variable view implements every variable interface; an As* cast returns the view itself
// as that interface when the variable's type allows it, else the invalid variable as that
// interface. Reflection and getters are in EffectReflection.cpp, setters in EffectVariables.cpp.
#pragma once

#include "Effects/EffectData.h"

namespace D3DX11Effects {

class CEffectType final : public ID3DX11EffectType {
public:
    CEffectType() = default;
    CEffectType(CEffect* pEffect, SType* pType) : m_pEffect(pEffect), m_pType(pType) {}

    BOOL STDMETHODCALLTYPE IsValid() override { return m_pType != nullptr; }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_EFFECT_TYPE_DESC* pDesc) override;
    ID3DX11EffectType* STDMETHODCALLTYPE GetMemberTypeByIndex(UINT Index) override;
    ID3DX11EffectType* STDMETHODCALLTYPE GetMemberTypeByName(LPCSTR Name) override;
    ID3DX11EffectType* STDMETHODCALLTYPE GetMemberTypeBySemantic(LPCSTR Semantic) override;
    LPCSTR STDMETHODCALLTYPE GetMemberName(UINT Index) override;
    LPCSTR STDMETHODCALLTYPE GetMemberSemantic(UINT Index) override;

    SType* Type() const { return m_pType; }

private:
    CEffect* m_pEffect = nullptr;
    SType* m_pType = nullptr;
};

class CEffectVariable final : public ID3DX11EffectScalarVariable,
                              public ID3DX11EffectVectorVariable,
                              public ID3DX11EffectMatrixVariable,
                              public ID3DX11EffectStringVariable,
                              public ID3DX11EffectClassInstanceVariable,
                              public ID3DX11EffectInterfaceVariable,
                              public ID3DX11EffectShaderResourceVariable,
                              public ID3DX11EffectUnorderedAccessViewVariable,
                              public ID3DX11EffectRenderTargetViewVariable,
                              public ID3DX11EffectDepthStencilViewVariable,
                              public ID3DX11EffectShaderVariable,
                              public ID3DX11EffectBlendVariable,
                              public ID3DX11EffectDepthStencilVariable,
                              public ID3DX11EffectRasterizerVariable,
                              public ID3DX11EffectSamplerVariable {
public:
    CEffectVariable() = default;
    // A global variable or an annotation.
    CEffectVariable(CEffect* pEffect, SVariable* pVariable, SGlobalVariable* pGlobal)
        : m_pEffect(pEffect), m_pVariable(pVariable), m_pGlobal(pGlobal) {}
    // The anonymous variable of a shader block a pass compiles inline (or of a stage's null shader).
    CEffectVariable(CEffect* pEffect, SShaderBlock* pAnonymousShader)
        : m_pEffect(pEffect), m_pAnonymousShader(pAnonymousShader) {}
    // A part of a global variable (an element of an array, a member of a structure): its own
    // data and type over the global it belongs to. A part made from an element type (one not
    // in the effect's types) carries that type's view.
    CEffectVariable(CEffect* pEffect, SVariable* pPart, SGlobalVariable* pGlobal, UINT bufferOffset,
                    CEffectType* pPartTypeView)
        : m_pEffect(pEffect), m_pVariable(pPart), m_pGlobal(pGlobal), m_pPartTypeView(pPartTypeView),
          m_PartOffset(bufferOffset), m_IsPart(true) {}
    bool IsPart() const { return m_IsPart; }

    // The view as the base interface (the one every As* cast also accepts back).
    ID3DX11EffectVariable* AsVariable() { return static_cast<ID3DX11EffectScalarVariable*>(this); }
    SVariable* Variable() const { return m_pVariable; }
    SGlobalVariable* Global() const { return m_pGlobal; }
    SShaderBlock* AnonymousShader() const { return m_pAnonymousShader; }
    // The variable's type (a stage's shader type for anonymous shaders); null when invalid.
    SType* Type() const;
    CEffect* Effect() const { return m_pEffect; }

    // ID3DX11EffectVariable
    BOOL STDMETHODCALLTYPE IsValid() override;
    ID3DX11EffectType* STDMETHODCALLTYPE GetType() override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_EFFECT_VARIABLE_DESC* pDesc) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByIndex(UINT Index) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByName(LPCSTR Name) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetMemberByIndex(UINT Index) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetMemberByName(LPCSTR Name) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetMemberBySemantic(LPCSTR Semantic) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetElement(UINT Index) override;
    ID3DX11EffectConstantBuffer* STDMETHODCALLTYPE GetParentConstantBuffer() override;
    ID3DX11EffectScalarVariable* STDMETHODCALLTYPE AsScalar() override;
    ID3DX11EffectVectorVariable* STDMETHODCALLTYPE AsVector() override;
    ID3DX11EffectMatrixVariable* STDMETHODCALLTYPE AsMatrix() override;
    ID3DX11EffectStringVariable* STDMETHODCALLTYPE AsString() override;
    ID3DX11EffectClassInstanceVariable* STDMETHODCALLTYPE AsClassInstance() override;
    ID3DX11EffectInterfaceVariable* STDMETHODCALLTYPE AsInterface() override;
    ID3DX11EffectShaderResourceVariable* STDMETHODCALLTYPE AsShaderResource() override;
    ID3DX11EffectUnorderedAccessViewVariable* STDMETHODCALLTYPE AsUnorderedAccessView() override;
    ID3DX11EffectRenderTargetViewVariable* STDMETHODCALLTYPE AsRenderTargetView() override;
    ID3DX11EffectDepthStencilViewVariable* STDMETHODCALLTYPE AsDepthStencilView() override;
    ID3DX11EffectConstantBuffer* STDMETHODCALLTYPE AsConstantBuffer() override;
    ID3DX11EffectShaderVariable* STDMETHODCALLTYPE AsShader() override;
    ID3DX11EffectBlendVariable* STDMETHODCALLTYPE AsBlend() override;
    ID3DX11EffectDepthStencilVariable* STDMETHODCALLTYPE AsDepthStencil() override;
    ID3DX11EffectRasterizerVariable* STDMETHODCALLTYPE AsRasterizer() override;
    ID3DX11EffectSamplerVariable* STDMETHODCALLTYPE AsSampler() override;
    HRESULT STDMETHODCALLTYPE SetRawValue(const void* pData, UINT ByteOffset, UINT ByteCount) override;
    HRESULT STDMETHODCALLTYPE GetRawValue(void* pData, UINT ByteOffset, UINT ByteCount) override;

    // ID3DX11EffectScalarVariable
    HRESULT STDMETHODCALLTYPE SetFloat(const float Value) override;
    HRESULT STDMETHODCALLTYPE GetFloat(float* pValue) override;
    HRESULT STDMETHODCALLTYPE SetFloatArray(const float* pData, UINT Offset, UINT Count) override;
    HRESULT STDMETHODCALLTYPE GetFloatArray(float* pData, UINT Offset, UINT Count) override;
    HRESULT STDMETHODCALLTYPE SetInt(const int Value) override;
    HRESULT STDMETHODCALLTYPE GetInt(int* pValue) override;
    HRESULT STDMETHODCALLTYPE SetIntArray(const int* pData, UINT Offset, UINT Count) override;
    HRESULT STDMETHODCALLTYPE GetIntArray(int* pData, UINT Offset, UINT Count) override;
    HRESULT STDMETHODCALLTYPE SetBool(const bool Value) override;
    HRESULT STDMETHODCALLTYPE GetBool(bool* pValue) override;
    HRESULT STDMETHODCALLTYPE SetBoolArray(const bool* pData, UINT Offset, UINT Count) override;
    HRESULT STDMETHODCALLTYPE GetBoolArray(bool* pData, UINT Offset, UINT Count) override;

    // ID3DX11EffectVectorVariable
    HRESULT STDMETHODCALLTYPE SetBoolVector(const bool* pData) override;
    HRESULT STDMETHODCALLTYPE SetIntVector(const int* pData) override;
    HRESULT STDMETHODCALLTYPE SetFloatVector(const float* pData) override;
    HRESULT STDMETHODCALLTYPE GetBoolVector(bool* pData) override;
    HRESULT STDMETHODCALLTYPE GetIntVector(int* pData) override;
    HRESULT STDMETHODCALLTYPE GetFloatVector(float* pData) override;
    HRESULT STDMETHODCALLTYPE SetBoolVectorArray(const bool* pData, UINT Offset, UINT Count) override;
    HRESULT STDMETHODCALLTYPE SetIntVectorArray(const int* pData, UINT Offset, UINT Count) override;
    HRESULT STDMETHODCALLTYPE SetFloatVectorArray(const float* pData, UINT Offset, UINT Count) override;
    HRESULT STDMETHODCALLTYPE GetBoolVectorArray(bool* pData, UINT Offset, UINT Count) override;
    HRESULT STDMETHODCALLTYPE GetIntVectorArray(int* pData, UINT Offset, UINT Count) override;
    HRESULT STDMETHODCALLTYPE GetFloatVectorArray(float* pData, UINT Offset, UINT Count) override;

    // ID3DX11EffectMatrixVariable
    HRESULT STDMETHODCALLTYPE SetMatrix(const float* pData) override;
    HRESULT STDMETHODCALLTYPE GetMatrix(float* pData) override;
    HRESULT STDMETHODCALLTYPE SetMatrixArray(const float* pData, UINT Offset, UINT Count) override;
    HRESULT STDMETHODCALLTYPE GetMatrixArray(float* pData, UINT Offset, UINT Count) override;
    HRESULT STDMETHODCALLTYPE SetMatrixPointerArray(const float** ppData, UINT Offset, UINT Count) override;
    HRESULT STDMETHODCALLTYPE GetMatrixPointerArray(float** ppData, UINT Offset, UINT Count) override;
    HRESULT STDMETHODCALLTYPE SetMatrixTranspose(const float* pData) override;
    HRESULT STDMETHODCALLTYPE GetMatrixTranspose(float* pData) override;
    HRESULT STDMETHODCALLTYPE SetMatrixTransposeArray(const float* pData, UINT Offset, UINT Count) override;
    HRESULT STDMETHODCALLTYPE GetMatrixTransposeArray(float* pData, UINT Offset, UINT Count) override;
    HRESULT STDMETHODCALLTYPE SetMatrixTransposePointerArray(const float** ppData, UINT Offset, UINT Count) override;
    HRESULT STDMETHODCALLTYPE GetMatrixTransposePointerArray(float** ppData, UINT Offset, UINT Count) override;

    // ID3DX11EffectStringVariable
    HRESULT STDMETHODCALLTYPE GetString(LPCSTR* ppString) override;
    HRESULT STDMETHODCALLTYPE GetStringArray(LPCSTR* ppStrings, UINT Offset, UINT Count) override;

    // ID3DX11EffectClassInstanceVariable, ID3DX11EffectInterfaceVariable
    HRESULT STDMETHODCALLTYPE GetClassInstance(ID3D11ClassInstance** ppClassInstance) override;
    HRESULT STDMETHODCALLTYPE SetClassInstance(ID3DX11EffectClassInstanceVariable* pEffectClassInstance) override;
    HRESULT STDMETHODCALLTYPE GetClassInstance(ID3DX11EffectClassInstanceVariable** ppEffectClassInstance) override;

    // ID3DX11EffectShaderResourceVariable
    HRESULT STDMETHODCALLTYPE SetResource(ID3D11ShaderResourceView* pResource) override;
    HRESULT STDMETHODCALLTYPE GetResource(ID3D11ShaderResourceView** ppResource) override;
    HRESULT STDMETHODCALLTYPE SetResourceArray(ID3D11ShaderResourceView** ppResources, UINT Offset,
                                               UINT Count) override;
    HRESULT STDMETHODCALLTYPE GetResourceArray(ID3D11ShaderResourceView** ppResources, UINT Offset,
                                               UINT Count) override;

    // ID3DX11EffectUnorderedAccessViewVariable
    HRESULT STDMETHODCALLTYPE SetUnorderedAccessView(ID3D11UnorderedAccessView* pResource, UINT InitialCount) override;
    HRESULT STDMETHODCALLTYPE GetUnorderedAccessView(ID3D11UnorderedAccessView** ppResource) override;
    HRESULT STDMETHODCALLTYPE SetUnorderedAccessViewArray(ID3D11UnorderedAccessView** ppResources, UINT Offset,
                                                          UINT Count) override;
    HRESULT STDMETHODCALLTYPE GetUnorderedAccessViewArray(ID3D11UnorderedAccessView** ppResources, UINT Offset,
                                                          UINT Count) override;

    // ID3DX11EffectRenderTargetViewVariable
    HRESULT STDMETHODCALLTYPE SetRenderTarget(ID3D11RenderTargetView* pResource) override;
    HRESULT STDMETHODCALLTYPE GetRenderTarget(ID3D11RenderTargetView** ppResource) override;
    HRESULT STDMETHODCALLTYPE SetRenderTargetArray(ID3D11RenderTargetView** ppResources, UINT Offset,
                                                   UINT Count) override;
    HRESULT STDMETHODCALLTYPE GetRenderTargetArray(ID3D11RenderTargetView** ppResources, UINT Offset,
                                                   UINT Count) override;

    // ID3DX11EffectDepthStencilViewVariable
    HRESULT STDMETHODCALLTYPE SetDepthStencil(ID3D11DepthStencilView* pResource) override;
    HRESULT STDMETHODCALLTYPE GetDepthStencil(ID3D11DepthStencilView** ppResource) override;
    HRESULT STDMETHODCALLTYPE SetDepthStencilArray(ID3D11DepthStencilView** ppResources, UINT Offset,
                                                   UINT Count) override;
    HRESULT STDMETHODCALLTYPE GetDepthStencilArray(ID3D11DepthStencilView** ppResources, UINT Offset,
                                                   UINT Count) override;

    // ID3DX11EffectShaderVariable
    HRESULT STDMETHODCALLTYPE GetShaderDesc(UINT ShaderIndex, D3DX11_EFFECT_SHADER_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE GetVertexShader(UINT ShaderIndex, ID3D11VertexShader** ppVS) override;
    HRESULT STDMETHODCALLTYPE GetGeometryShader(UINT ShaderIndex, ID3D11GeometryShader** ppGS) override;
    HRESULT STDMETHODCALLTYPE GetPixelShader(UINT ShaderIndex, ID3D11PixelShader** ppPS) override;
    HRESULT STDMETHODCALLTYPE GetHullShader(UINT ShaderIndex, ID3D11HullShader** ppHS) override;
    HRESULT STDMETHODCALLTYPE GetDomainShader(UINT ShaderIndex, ID3D11DomainShader** ppDS) override;
    HRESULT STDMETHODCALLTYPE GetComputeShader(UINT ShaderIndex, ID3D11ComputeShader** ppCS) override;
    HRESULT STDMETHODCALLTYPE GetInputSignatureElementDesc(UINT ShaderIndex, UINT Element,
                                                           D3D11_SIGNATURE_PARAMETER_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE GetOutputSignatureElementDesc(UINT ShaderIndex, UINT Element,
                                                            D3D11_SIGNATURE_PARAMETER_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE GetPatchConstantSignatureElementDesc(UINT ShaderIndex, UINT Element,
                                                                   D3D11_SIGNATURE_PARAMETER_DESC* pDesc) override;

    // State-object variables
    HRESULT STDMETHODCALLTYPE GetBlendState(UINT Index, ID3D11BlendState** ppState) override;
    HRESULT STDMETHODCALLTYPE SetBlendState(UINT Index, ID3D11BlendState* pState) override;
    HRESULT STDMETHODCALLTYPE UndoSetBlendState(UINT Index) override;
    HRESULT STDMETHODCALLTYPE GetBackingStore(UINT Index, D3D11_BLEND_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE GetDepthStencilState(UINT Index, ID3D11DepthStencilState** ppState) override;
    HRESULT STDMETHODCALLTYPE SetDepthStencilState(UINT Index, ID3D11DepthStencilState* pState) override;
    HRESULT STDMETHODCALLTYPE UndoSetDepthStencilState(UINT Index) override;
    HRESULT STDMETHODCALLTYPE GetBackingStore(UINT Index, D3D11_DEPTH_STENCIL_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE GetRasterizerState(UINT Index, ID3D11RasterizerState** ppState) override;
    HRESULT STDMETHODCALLTYPE SetRasterizerState(UINT Index, ID3D11RasterizerState* pState) override;
    HRESULT STDMETHODCALLTYPE UndoSetRasterizerState(UINT Index) override;
    HRESULT STDMETHODCALLTYPE GetBackingStore(UINT Index, D3D11_RASTERIZER_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE GetSampler(UINT Index, ID3D11SamplerState** ppSampler) override;
    HRESULT STDMETHODCALLTYPE SetSampler(UINT Index, ID3D11SamplerState* pSampler) override;
    HRESULT STDMETHODCALLTYPE UndoSetSampler(UINT Index) override;
    HRESULT STDMETHODCALLTYPE GetBackingStore(UINT Index, D3D11_SAMPLER_DESC* pDesc) override;

private:
    // The shader block of element `index` of a shader variable; null when there is none.
    SShaderBlock* ShaderBlock(UINT index) const;
    // Element count of an object variable (1 when not an array).
    UINT ObjectElements() const;

    CEffect* m_pEffect = nullptr;
    SVariable* m_pVariable = nullptr;
    SGlobalVariable* m_pGlobal = nullptr;     // null for annotations and anonymous shaders; the owner of a part
    SShaderBlock* m_pAnonymousShader = nullptr;
    CEffectType* m_pPartTypeView = nullptr;
    UINT m_PartOffset = 0;  // parts: offset in the constant buffer
    bool m_IsPart = false;
};

class CEffectConstantBuffer final : public ID3DX11EffectConstantBuffer {
public:
    CEffectConstantBuffer() = default;
    CEffectConstantBuffer(CEffect* pEffect, SConstantBuffer* pCB) : m_pEffect(pEffect), m_pCB(pCB) {}
    SConstantBuffer* Buffer() const { return m_pCB; }

    BOOL STDMETHODCALLTYPE IsValid() override { return m_pCB != nullptr; }
    ID3DX11EffectType* STDMETHODCALLTYPE GetType() override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_EFFECT_VARIABLE_DESC* pDesc) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByIndex(UINT Index) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByName(LPCSTR Name) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetMemberByIndex(UINT Index) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetMemberByName(LPCSTR Name) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetMemberBySemantic(LPCSTR Semantic) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetElement(UINT Index) override;
    ID3DX11EffectConstantBuffer* STDMETHODCALLTYPE GetParentConstantBuffer() override;
    ID3DX11EffectScalarVariable* STDMETHODCALLTYPE AsScalar() override;
    ID3DX11EffectVectorVariable* STDMETHODCALLTYPE AsVector() override;
    ID3DX11EffectMatrixVariable* STDMETHODCALLTYPE AsMatrix() override;
    ID3DX11EffectStringVariable* STDMETHODCALLTYPE AsString() override;
    ID3DX11EffectClassInstanceVariable* STDMETHODCALLTYPE AsClassInstance() override;
    ID3DX11EffectInterfaceVariable* STDMETHODCALLTYPE AsInterface() override;
    ID3DX11EffectShaderResourceVariable* STDMETHODCALLTYPE AsShaderResource() override;
    ID3DX11EffectUnorderedAccessViewVariable* STDMETHODCALLTYPE AsUnorderedAccessView() override;
    ID3DX11EffectRenderTargetViewVariable* STDMETHODCALLTYPE AsRenderTargetView() override;
    ID3DX11EffectDepthStencilViewVariable* STDMETHODCALLTYPE AsDepthStencilView() override;
    ID3DX11EffectConstantBuffer* STDMETHODCALLTYPE AsConstantBuffer() override;
    ID3DX11EffectShaderVariable* STDMETHODCALLTYPE AsShader() override;
    ID3DX11EffectBlendVariable* STDMETHODCALLTYPE AsBlend() override;
    ID3DX11EffectDepthStencilVariable* STDMETHODCALLTYPE AsDepthStencil() override;
    ID3DX11EffectRasterizerVariable* STDMETHODCALLTYPE AsRasterizer() override;
    ID3DX11EffectSamplerVariable* STDMETHODCALLTYPE AsSampler() override;
    HRESULT STDMETHODCALLTYPE SetRawValue(const void* pData, UINT ByteOffset, UINT ByteCount) override;
    HRESULT STDMETHODCALLTYPE GetRawValue(void* pData, UINT ByteOffset, UINT ByteCount) override;

    HRESULT STDMETHODCALLTYPE SetConstantBuffer(ID3D11Buffer* pConstantBuffer) override;
    HRESULT STDMETHODCALLTYPE UndoSetConstantBuffer() override;
    HRESULT STDMETHODCALLTYPE GetConstantBuffer(ID3D11Buffer** ppConstantBuffer) override;
    HRESULT STDMETHODCALLTYPE SetTextureBuffer(ID3D11ShaderResourceView* pTextureBuffer) override;
    HRESULT STDMETHODCALLTYPE UndoSetTextureBuffer() override;
    HRESULT STDMETHODCALLTYPE GetTextureBuffer(ID3D11ShaderResourceView** ppTextureBuffer) override;

private:
    // Points every shader block's binding of this buffer at `buffer` (EffectVariables.cpp).
    void ReplaceReferences(ID3D11Buffer* buffer);

    CEffect* m_pEffect = nullptr;
    SConstantBuffer* m_pCB = nullptr;
};

class CEffectPass final : public ID3DX11EffectPass {
public:
    CEffectPass() = default;
    CEffectPass(CEffect* pEffect, SPassBlock* pPass) : m_pEffect(pEffect), m_pPass(pPass) {}
    SPassBlock* Pass() const { return m_pPass; }

    BOOL STDMETHODCALLTYPE IsValid() override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_PASS_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderDesc(D3DX11_PASS_SHADER_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE GetGeometryShaderDesc(D3DX11_PASS_SHADER_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderDesc(D3DX11_PASS_SHADER_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE GetHullShaderDesc(D3DX11_PASS_SHADER_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE GetDomainShaderDesc(D3DX11_PASS_SHADER_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE GetComputeShaderDesc(D3DX11_PASS_SHADER_DESC* pDesc) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByIndex(UINT Index) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByName(LPCSTR Name) override;
    HRESULT STDMETHODCALLTYPE Apply(UINT Flags, ID3D11DeviceContext* pContext,
                                    UINT RasterVariantFlags) override;  // EffectApply.cpp
    HRESULT STDMETHODCALLTYPE ComputeStateBlockMask(D3DX11_STATE_BLOCK_MASK* pStateBlockMask) override;

private:
    HRESULT GetShaderDesc(EShaderStage stage, D3DX11_PASS_SHADER_DESC* pDesc);

    CEffect* m_pEffect = nullptr;
    SPassBlock* m_pPass = nullptr;
};

class CEffectTechnique final : public ID3DX11EffectTechnique {
public:
    CEffectTechnique() = default;
    CEffectTechnique(CEffect* pEffect, STechnique* pTechnique) : m_pEffect(pEffect), m_pTechnique(pTechnique) {}
    STechnique* Technique() const { return m_pTechnique; }

    BOOL STDMETHODCALLTYPE IsValid() override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_TECHNIQUE_DESC* pDesc) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByIndex(UINT Index) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByName(LPCSTR Name) override;
    ID3DX11EffectPass* STDMETHODCALLTYPE GetPassByIndex(UINT Index) override;
    ID3DX11EffectPass* STDMETHODCALLTYPE GetPassByName(LPCSTR Name) override;
    HRESULT STDMETHODCALLTYPE ComputeStateBlockMask(D3DX11_STATE_BLOCK_MASK* pStateBlockMask) override;

private:
    CEffect* m_pEffect = nullptr;
    STechnique* m_pTechnique = nullptr;
};

class CEffectGroup final : public ID3DX11EffectGroup {
public:
    CEffectGroup() = default;
    CEffectGroup(CEffect* pEffect, SGroup* pGroup) : m_pEffect(pEffect), m_pGroup(pGroup) {}
    SGroup* Group() const { return m_pGroup; }

    BOOL STDMETHODCALLTYPE IsValid() override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_GROUP_DESC* pDesc) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByIndex(UINT Index) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByName(LPCSTR Name) override;
    ID3DX11EffectTechnique* STDMETHODCALLTYPE GetTechniqueByIndex(UINT Index) override;
    ID3DX11EffectTechnique* STDMETHODCALLTYPE GetTechniqueByName(LPCSTR Name) override;

private:
    CEffect* m_pEffect = nullptr;
    SGroup* m_pGroup = nullptr;
};

// What a part of a variable keeps (CEffect::PartOf): its variable record, and for an element its
// own type and the type's view.
struct CEffect::SPart {
    SVariable Variable{};
    SType Type{};
    CEffectType TypeView;
    CEffectVariable View;
};

// The invalid objects, shared by every effect.
CEffectVariable* InvalidVariable();
CEffectConstantBuffer* InvalidConstantBuffer();
CEffectType* InvalidType();
CEffectPass* InvalidPass();
CEffectTechnique* InvalidTechnique();
CEffectGroup* InvalidGroup();

}  // namespace D3DX11Effects
