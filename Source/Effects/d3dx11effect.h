// The effects runtime's public side: the effect, group, technique, pass, variable and type
// interfaces with their descriptions, and D3DX11CreateEffectFromMemory. The one header of the
// runtime that the rest of the renderer includes.
//
// Only the effect object is reference counted. Every other interface is a view into its effect:
// it lives as long as the effect and has no AddRef/Release. A lookup that finds nothing returns
// an invalid object of the asked kind (IsValid() is FALSE, every call fails harmlessly), never
// NULL.
#pragma once

#include <d3d11.h>
#include <d3d11shader.h>

#ifndef D3DERR_INVALIDCALL
#define D3DERR_INVALIDCALL ((HRESULT)0x8876086CL)
#endif

// Flags of D3DX11CreateEffectFromMemory (none are used; cloning flags are not built).
#define D3DX11_EFFECT_RUNTIME_VALID_FLAGS (0)

// D3DX11_EFFECT_VARIABLE_DESC::Flags
#define D3DX11_EFFECT_VARIABLE_ANNOTATION (1 << 1)
#define D3DX11_EFFECT_VARIABLE_EXPLICIT_BIND_POINT (1 << 2)

// A count that means "to the end of the array" in the array getters.
#define D3DX11_EFFECT_VARIABLE_UNBOUNDED (~0u)

// The state a pass or technique touches (ComputeStateBlockMask).
struct D3DX11_STATE_BLOCK_MASK {
    BYTE VS;
    BYTE VSSamplers[2];
    BYTE VSShaderResources[16];
    BYTE VSConstantBuffers[2];
    BYTE VSInterfaces[32];
    BYTE HS;
    BYTE HSSamplers[2];
    BYTE HSShaderResources[16];
    BYTE HSConstantBuffers[2];
    BYTE HSInterfaces[32];
    BYTE DS;
    BYTE DSSamplers[2];
    BYTE DSShaderResources[16];
    BYTE DSConstantBuffers[2];
    BYTE DSInterfaces[32];
    BYTE GS;
    BYTE GSSamplers[2];
    BYTE GSShaderResources[16];
    BYTE GSConstantBuffers[2];
    BYTE GSInterfaces[32];
    BYTE PS;
    BYTE PSSamplers[2];
    BYTE PSShaderResources[16];
    BYTE PSConstantBuffers[2];
    BYTE PSInterfaces[32];
    BYTE PSUnorderedAccessViews;
    BYTE CS;
    BYTE CSSamplers[2];
    BYTE CSShaderResources[16];
    BYTE CSConstantBuffers[2];
    BYTE CSInterfaces[32];
    BYTE CSUnorderedAccessViews;
    BYTE IAVertexBuffers[4];
    BYTE IAIndexBuffer;
    BYTE IAInputLayout;
    BYTE IAPrimitiveTopology;
    BYTE OMRenderTargets;
    BYTE OMDepthStencilState;
    BYTE OMBlendState;
    BYTE RSViewports;
    BYTE RSRasterizerState;
    BYTE SOBuffers;
    BYTE Predication;
};

struct D3DX11_EFFECT_DESC {
    UINT ConstantBuffers;     // constant and texture buffers
    UINT GlobalVariables;     // numeric and object variables
    UINT InterfaceVariables;
    UINT Techniques;          // over all groups
    UINT Groups;
};

struct D3DX11_GROUP_DESC {
    LPCSTR Name;  // NULL for the group of the techniques outside any fxgroup
    UINT Techniques;
    UINT Annotations;
};

struct D3DX11_TECHNIQUE_DESC {
    LPCSTR Name;
    UINT Passes;
    UINT Annotations;
};

struct D3DX11_PASS_DESC {
    LPCSTR Name;
    UINT Annotations;
    BYTE* pIAInputSignature;  // the vertex shader's input signature, for CreateInputLayout
    SIZE_T IAInputSignatureSize;
    UINT StencilRef;
    UINT SampleMask;
    FLOAT BlendFactor[4];
};

struct ID3DX11EffectShaderVariable;

struct D3DX11_PASS_SHADER_DESC {
    ID3DX11EffectShaderVariable* pShaderVariable;  // the pass's shader variable (or an anonymous one)
    UINT ShaderIndex;                              // element of that variable
};

struct D3DX11_EFFECT_VARIABLE_DESC {
    LPCSTR Name;
    LPCSTR Semantic;  // NULL when there is none
    UINT Flags;
    UINT Annotations;
    UINT BufferOffset;       // offset in its constant buffer (0 for object variables and annotations)
    UINT ExplicitBindPoint;  // the register, with D3DX11_EFFECT_VARIABLE_EXPLICIT_BIND_POINT
};

struct D3DX11_EFFECT_TYPE_DESC {
    LPCSTR TypeName;
    D3D_SHADER_VARIABLE_CLASS Class;
    D3D_SHADER_VARIABLE_TYPE Type;
    UINT Elements;      // 0 when not an array
    UINT Members;       // 0 when not a structure
    UINT Rows;          // 0 when not numeric
    UINT Columns;       // 0 when not numeric
    UINT PackedSize;    // bytes when tightly packed
    UINT UnpackedSize;  // bytes when laid out in a constant buffer
    UINT Stride;        // bytes between elements in a constant buffer
};

struct D3DX11_EFFECT_SHADER_DESC {
    const BYTE* pInputSignature;
    BOOL IsInline;  // compiled inline in a pass, not through a shader variable
    const BYTE* pBytecode;
    UINT BytecodeLength;
    LPCSTR SODecls[D3D11_SO_STREAM_COUNT];
    UINT RasterizedStream;
    UINT NumInputSignatureEntries;
    UINT NumOutputSignatureEntries;
    UINT NumPatchConstantSignatureEntries;
};

struct ID3DX11EffectType;
struct ID3DX11EffectVariable;
struct ID3DX11EffectScalarVariable;
struct ID3DX11EffectVectorVariable;
struct ID3DX11EffectMatrixVariable;
struct ID3DX11EffectStringVariable;
struct ID3DX11EffectClassInstanceVariable;
struct ID3DX11EffectInterfaceVariable;
struct ID3DX11EffectShaderResourceVariable;
struct ID3DX11EffectUnorderedAccessViewVariable;
struct ID3DX11EffectRenderTargetViewVariable;
struct ID3DX11EffectDepthStencilViewVariable;
struct ID3DX11EffectConstantBuffer;
struct ID3DX11EffectBlendVariable;
struct ID3DX11EffectDepthStencilVariable;
struct ID3DX11EffectRasterizerVariable;
struct ID3DX11EffectSamplerVariable;
struct ID3DX11EffectPass;
struct ID3DX11EffectTechnique;
struct ID3DX11EffectGroup;
struct ID3DX11Effect;

struct ID3DX11EffectType {
    virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_EFFECT_TYPE_DESC* pDesc) = 0;
    virtual ID3DX11EffectType* STDMETHODCALLTYPE GetMemberTypeByIndex(UINT Index) = 0;
    virtual ID3DX11EffectType* STDMETHODCALLTYPE GetMemberTypeByName(LPCSTR Name) = 0;
    virtual ID3DX11EffectType* STDMETHODCALLTYPE GetMemberTypeBySemantic(LPCSTR Semantic) = 0;
    virtual LPCSTR STDMETHODCALLTYPE GetMemberName(UINT Index) = 0;
    virtual LPCSTR STDMETHODCALLTYPE GetMemberSemantic(UINT Index) = 0;
};

struct ID3DX11EffectVariable {
    virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
    virtual ID3DX11EffectType* STDMETHODCALLTYPE GetType() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_EFFECT_VARIABLE_DESC* pDesc) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByIndex(UINT Index) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByName(LPCSTR Name) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetMemberByIndex(UINT Index) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetMemberByName(LPCSTR Name) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetMemberBySemantic(LPCSTR Semantic) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetElement(UINT Index) = 0;
    virtual ID3DX11EffectConstantBuffer* STDMETHODCALLTYPE GetParentConstantBuffer() = 0;
    virtual ID3DX11EffectScalarVariable* STDMETHODCALLTYPE AsScalar() = 0;
    virtual ID3DX11EffectVectorVariable* STDMETHODCALLTYPE AsVector() = 0;
    virtual ID3DX11EffectMatrixVariable* STDMETHODCALLTYPE AsMatrix() = 0;
    virtual ID3DX11EffectStringVariable* STDMETHODCALLTYPE AsString() = 0;
    virtual ID3DX11EffectClassInstanceVariable* STDMETHODCALLTYPE AsClassInstance() = 0;
    virtual ID3DX11EffectInterfaceVariable* STDMETHODCALLTYPE AsInterface() = 0;
    virtual ID3DX11EffectShaderResourceVariable* STDMETHODCALLTYPE AsShaderResource() = 0;
    virtual ID3DX11EffectUnorderedAccessViewVariable* STDMETHODCALLTYPE AsUnorderedAccessView() = 0;
    virtual ID3DX11EffectRenderTargetViewVariable* STDMETHODCALLTYPE AsRenderTargetView() = 0;
    virtual ID3DX11EffectDepthStencilViewVariable* STDMETHODCALLTYPE AsDepthStencilView() = 0;
    virtual ID3DX11EffectConstantBuffer* STDMETHODCALLTYPE AsConstantBuffer() = 0;
    virtual ID3DX11EffectShaderVariable* STDMETHODCALLTYPE AsShader() = 0;
    virtual ID3DX11EffectBlendVariable* STDMETHODCALLTYPE AsBlend() = 0;
    virtual ID3DX11EffectDepthStencilVariable* STDMETHODCALLTYPE AsDepthStencil() = 0;
    virtual ID3DX11EffectRasterizerVariable* STDMETHODCALLTYPE AsRasterizer() = 0;
    virtual ID3DX11EffectSamplerVariable* STDMETHODCALLTYPE AsSampler() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRawValue(const void* pData, UINT ByteOffset, UINT ByteCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRawValue(void* pData, UINT ByteOffset, UINT ByteCount) = 0;
};

struct ID3DX11EffectScalarVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE SetFloat(const float Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFloat(float* pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFloatArray(const float* pData, UINT Offset, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFloatArray(float* pData, UINT Offset, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInt(const int Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInt(int* pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIntArray(const int* pData, UINT Offset, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIntArray(int* pData, UINT Offset, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBool(const bool Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBool(bool* pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBoolArray(const bool* pData, UINT Offset, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBoolArray(bool* pData, UINT Offset, UINT Count) = 0;
};

struct ID3DX11EffectVectorVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE SetBoolVector(const bool* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIntVector(const int* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFloatVector(const float* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBoolVector(bool* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIntVector(int* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFloatVector(float* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBoolVectorArray(const bool* pData, UINT Offset, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIntVectorArray(const int* pData, UINT Offset, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFloatVectorArray(const float* pData, UINT Offset, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBoolVectorArray(bool* pData, UINT Offset, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIntVectorArray(int* pData, UINT Offset, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFloatVectorArray(float* pData, UINT Offset, UINT Count) = 0;
};

struct ID3DX11EffectMatrixVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE SetMatrix(const float* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrix(float* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixArray(const float* pData, UINT Offset, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrixArray(float* pData, UINT Offset, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixPointerArray(const float** ppData, UINT Offset, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrixPointerArray(float** ppData, UINT Offset, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixTranspose(const float* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrixTranspose(float* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixTransposeArray(const float* pData, UINT Offset, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrixTransposeArray(float* pData, UINT Offset, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixTransposePointerArray(const float** ppData, UINT Offset,
                                                                     UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrixTransposePointerArray(float** ppData, UINT Offset, UINT Count) = 0;
};

struct ID3DX11EffectStringVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE GetString(LPCSTR* ppString) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStringArray(LPCSTR* ppStrings, UINT Offset, UINT Count) = 0;
};

struct ID3DX11EffectClassInstanceVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE GetClassInstance(ID3D11ClassInstance** ppClassInstance) = 0;
};

struct ID3DX11EffectInterfaceVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE SetClassInstance(ID3DX11EffectClassInstanceVariable* pEffectClassInstance) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClassInstance(ID3DX11EffectClassInstanceVariable** ppEffectClassInstance) = 0;
};

struct ID3DX11EffectShaderResourceVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE SetResource(ID3D11ShaderResourceView* pResource) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResource(ID3D11ShaderResourceView** ppResource) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetResourceArray(ID3D11ShaderResourceView** ppResources, UINT Offset,
                                                       UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResourceArray(ID3D11ShaderResourceView** ppResources, UINT Offset,
                                                       UINT Count) = 0;
};

struct ID3DX11EffectUnorderedAccessViewVariable : public ID3DX11EffectVariable {
    // InitialCount: the hidden-counter value a compute application hands on with the view
    // (0xFFFFFFFF keeps the buffer's current counter).
    virtual HRESULT STDMETHODCALLTYPE SetUnorderedAccessView(ID3D11UnorderedAccessView* pResource,
                                                             UINT InitialCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUnorderedAccessView(ID3D11UnorderedAccessView** ppResource) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetUnorderedAccessViewArray(ID3D11UnorderedAccessView** ppResources,
                                                                  UINT Offset, UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUnorderedAccessViewArray(ID3D11UnorderedAccessView** ppResources,
                                                                  UINT Offset, UINT Count) = 0;
};

struct ID3DX11EffectRenderTargetViewVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE SetRenderTarget(ID3D11RenderTargetView* pResource) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRenderTarget(ID3D11RenderTargetView** ppResource) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRenderTargetArray(ID3D11RenderTargetView** ppResources, UINT Offset,
                                                           UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRenderTargetArray(ID3D11RenderTargetView** ppResources, UINT Offset,
                                                           UINT Count) = 0;
};

struct ID3DX11EffectDepthStencilViewVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE SetDepthStencil(ID3D11DepthStencilView* pResource) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDepthStencil(ID3D11DepthStencilView** ppResource) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDepthStencilArray(ID3D11DepthStencilView** ppResources, UINT Offset,
                                                           UINT Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDepthStencilArray(ID3D11DepthStencilView** ppResources, UINT Offset,
                                                           UINT Count) = 0;
};

struct ID3DX11EffectConstantBuffer : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE SetConstantBuffer(ID3D11Buffer* pConstantBuffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE UndoSetConstantBuffer() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConstantBuffer(ID3D11Buffer** ppConstantBuffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTextureBuffer(ID3D11ShaderResourceView* pTextureBuffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE UndoSetTextureBuffer() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTextureBuffer(ID3D11ShaderResourceView** ppTextureBuffer) = 0;
};

struct ID3DX11EffectShaderVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE GetShaderDesc(UINT ShaderIndex, D3DX11_EFFECT_SHADER_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVertexShader(UINT ShaderIndex, ID3D11VertexShader** ppVS) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGeometryShader(UINT ShaderIndex, ID3D11GeometryShader** ppGS) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPixelShader(UINT ShaderIndex, ID3D11PixelShader** ppPS) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHullShader(UINT ShaderIndex, ID3D11HullShader** ppHS) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDomainShader(UINT ShaderIndex, ID3D11DomainShader** ppDS) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetComputeShader(UINT ShaderIndex, ID3D11ComputeShader** ppCS) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputSignatureElementDesc(UINT ShaderIndex, UINT Element,
                                                                   D3D11_SIGNATURE_PARAMETER_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputSignatureElementDesc(UINT ShaderIndex, UINT Element,
                                                                    D3D11_SIGNATURE_PARAMETER_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPatchConstantSignatureElementDesc(UINT ShaderIndex, UINT Element,
                                                                           D3D11_SIGNATURE_PARAMETER_DESC* pDesc) = 0;
};

struct ID3DX11EffectBlendVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE GetBlendState(UINT Index, ID3D11BlendState** ppState) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBlendState(UINT Index, ID3D11BlendState* pState) = 0;
    virtual HRESULT STDMETHODCALLTYPE UndoSetBlendState(UINT Index) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBackingStore(UINT Index, D3D11_BLEND_DESC* pDesc) = 0;
};

struct ID3DX11EffectDepthStencilVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE GetDepthStencilState(UINT Index, ID3D11DepthStencilState** ppState) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDepthStencilState(UINT Index, ID3D11DepthStencilState* pState) = 0;
    virtual HRESULT STDMETHODCALLTYPE UndoSetDepthStencilState(UINT Index) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBackingStore(UINT Index, D3D11_DEPTH_STENCIL_DESC* pDesc) = 0;
};

struct ID3DX11EffectRasterizerVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE GetRasterizerState(UINT Index, ID3D11RasterizerState** ppState) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRasterizerState(UINT Index, ID3D11RasterizerState* pState) = 0;
    virtual HRESULT STDMETHODCALLTYPE UndoSetRasterizerState(UINT Index) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBackingStore(UINT Index, D3D11_RASTERIZER_DESC* pDesc) = 0;
};

struct ID3DX11EffectSamplerVariable : public ID3DX11EffectVariable {
    virtual HRESULT STDMETHODCALLTYPE GetSampler(UINT Index, ID3D11SamplerState** ppSampler) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSampler(UINT Index, ID3D11SamplerState* pSampler) = 0;
    virtual HRESULT STDMETHODCALLTYPE UndoSetSampler(UINT Index) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBackingStore(UINT Index, D3D11_SAMPLER_DESC* pDesc) = 0;
};

struct ID3DX11EffectPass {
    virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_PASS_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVertexShaderDesc(D3DX11_PASS_SHADER_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGeometryShaderDesc(D3DX11_PASS_SHADER_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPixelShaderDesc(D3DX11_PASS_SHADER_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHullShaderDesc(D3DX11_PASS_SHADER_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDomainShaderDesc(D3DX11_PASS_SHADER_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetComputeShaderDesc(D3DX11_PASS_SHADER_DESC* pDesc) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByIndex(UINT Index) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByName(LPCSTR Name) = 0;
    // RasterVariantFlags (0 to 7) picks one of the eight state objects of the pass's rasterizer
    // block: 1 wireframe, 2 scissor test on, 4 front-face winding reversed.
    virtual HRESULT STDMETHODCALLTYPE Apply(UINT Flags, ID3D11DeviceContext* pContext, UINT RasterVariantFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE ComputeStateBlockMask(D3DX11_STATE_BLOCK_MASK* pStateBlockMask) = 0;
};

struct ID3DX11EffectTechnique {
    virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_TECHNIQUE_DESC* pDesc) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByIndex(UINT Index) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByName(LPCSTR Name) = 0;
    virtual ID3DX11EffectPass* STDMETHODCALLTYPE GetPassByIndex(UINT Index) = 0;
    virtual ID3DX11EffectPass* STDMETHODCALLTYPE GetPassByName(LPCSTR Name) = 0;
    virtual HRESULT STDMETHODCALLTYPE ComputeStateBlockMask(D3DX11_STATE_BLOCK_MASK* pStateBlockMask) = 0;
};

struct ID3DX11EffectGroup {
    virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_GROUP_DESC* pDesc) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByIndex(UINT Index) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetAnnotationByName(LPCSTR Name) = 0;
    virtual ID3DX11EffectTechnique* STDMETHODCALLTYPE GetTechniqueByIndex(UINT Index) = 0;
    virtual ID3DX11EffectTechnique* STDMETHODCALLTYPE GetTechniqueByName(LPCSTR Name) = 0;
};

struct ID3DX11Effect : public IUnknown {
    virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevice(ID3D11Device** ppDevice) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_EFFECT_DESC* pDesc) = 0;
    virtual ID3DX11EffectConstantBuffer* STDMETHODCALLTYPE GetConstantBufferByIndex(UINT Index) = 0;
    virtual ID3DX11EffectConstantBuffer* STDMETHODCALLTYPE GetConstantBufferByName(LPCSTR Name) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetVariableByIndex(UINT Index) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR Name) = 0;
    virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetVariableBySemantic(LPCSTR Semantic) = 0;
    virtual ID3DX11EffectGroup* STDMETHODCALLTYPE GetGroupByIndex(UINT Index) = 0;
    virtual ID3DX11EffectGroup* STDMETHODCALLTYPE GetGroupByName(LPCSTR Name) = 0;
    // Over every group; a name may be qualified as "Group|Technique" ("|Technique" for the
    // unnamed group).
    virtual ID3DX11EffectTechnique* STDMETHODCALLTYPE GetTechniqueByIndex(UINT Index) = 0;
    virtual ID3DX11EffectTechnique* STDMETHODCALLTYPE GetTechniqueByName(LPCSTR Name) = 0;
    virtual ID3D11ClassLinkage* STDMETHODCALLTYPE GetClassLinkage() = 0;
    virtual HRESULT STDMETHODCALLTYPE CloneEffect(UINT Flags, ID3DX11Effect** ppClonedEffect) = 0;
    virtual HRESULT STDMETHODCALLTYPE Optimize() = 0;
    virtual BOOL STDMETHODCALLTYPE IsOptimized() = 0;
};

// Loads an effect binary (what the compiler writes for fx_5_0) and binds it to the device.
// FXFlags must be 0. A binary the loader refuses, a failed allocation or a failed binding gives
// a failing HRESULT and no effect (*ppEffect is set to NULL).
HRESULT WINAPI D3DX11CreateEffectFromMemory(LPCVOID pData, SIZE_T DataLength, UINT FXFlags, ID3D11Device* pDevice,
                                            ID3DX11Effect** ppEffect, LPCSTR srcName = nullptr);
