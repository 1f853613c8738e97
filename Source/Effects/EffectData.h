// The effects runtime's internal data model: the effect (CEffect) and everything it holds, laid
// out as plain structures that point at each other. The loader builds them in its bulk heap and
// then moves every array into the effect's own heap (CEffectHeap), fixing every pointer, so a
// loaded effect is two contiguous blocks: the runtime data and the reflection data (names,
// types, annotations).
//
// The interface objects that callers see (variables, passes, ...) are views over these
// structures; they are declared in EffectInterfaces.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>

#include "Effects/EffectHeap.h"
#include "Effects/d3dx11effect.h"
#include "RenderAPI/RenderTypes.h"

namespace RenderAPI {
class DX11Renderer;
}

namespace D3DX11Effects {

// The effect's clock for dependent state: a variable's setter stamps the variable with the
// effect's current time, every pass application advances it, and an assignment recomputes its
// destination when a dependency was stamped at or after the assignment's last recomputation.
typedef UINT Timer;

struct SType;
struct SVariable;
struct SGlobalVariable;
struct SAnnotation;
struct SConstantBuffer;
struct SShaderBlock;
struct SPassBlock;
struct STechnique;
struct SGroup;
struct SBlendBlock;
struct SDepthStencilBlock;
struct SRasterizerBlock;
struct SSamplerBlock;
struct SString;
struct SShaderResource;
struct SUnorderedAccessView;
struct SRenderTargetView;
struct SDepthStencilView;
struct SInterface;
struct SMemberDataPointer;
struct SAnonymousShader;
struct SBaseBlock;
class CEffect;

// ---- types ----

enum EVarType { EVT_Invalid, EVT_Numeric, EVT_Object, EVT_Struct, EVT_Interface };
enum EScalarType { EST_Invalid, EST_Float, EST_Int, EST_UInt, EST_Bool };
enum ENumericLayout { ENL_Invalid, ENL_Scalar, ENL_Vector, ENL_Matrix };

enum EObjectType {
    EOT_Invalid,
    EOT_String,
    EOT_Blend,
    EOT_DepthStencil,
    EOT_Rasterizer,
    EOT_PixelShader,
    EOT_VertexShader,
    EOT_GeometryShader,
    EOT_HullShader5,
    EOT_DomainShader5,
    EOT_ComputeShader5,
    EOT_Texture,
    EOT_Texture1D,
    EOT_Texture1DArray,
    EOT_Texture2D,
    EOT_Texture2DArray,
    EOT_Texture2DMS,
    EOT_Texture2DMSArray,
    EOT_Texture3D,
    EOT_TextureCube,
    EOT_TextureCubeArray,
    EOT_Buffer,
    EOT_ByteAddressBuffer,
    EOT_StructuredBuffer,
    EOT_Sampler,
    EOT_RenderTargetView,
    EOT_DepthStencilView,
    EOT_RWTexture1D,
    EOT_RWTexture1DArray,
    EOT_RWTexture2D,
    EOT_RWTexture2DArray,
    EOT_RWTexture3D,
    EOT_RWBuffer,
    EOT_RWByteAddressBuffer,
    EOT_RWStructuredBuffer,
    EOT_AppendStructuredBuffer,
    EOT_ConsumeStructuredBuffer,
};

// The object kind of a D3D object type; EOT_Invalid for numeric and unknown types.
EObjectType ObjectTypeOf(D3D_SHADER_VARIABLE_TYPE type);

struct SNumericType {
    ENumericLayout NumericLayout;
    EScalarType ScalarType;
    UINT Rows;
    UINT Columns;
    BOOL IsColumnMajor;  // matrices: each column takes a register
};

// A member of a structure type: its name, type and offset inside one element of the structure.
struct SStructMember {
    char* pName;
    char* pSemantic;  // null when there is none
    SType* pType;
    UINT Offset;
};

struct SStructType {
    UINT Members;
    SStructMember* pMembers;
    SType* pBaseClass;         // the class it derives from, or null
    BOOL ImplementsInterface;  // a class implementing an interface (itself or through its base)
};

struct SType {
    EVarType VarType;
    D3D_SHADER_VARIABLE_CLASS Class;  // as the compiler reports it
    D3D_SHADER_VARIABLE_TYPE Type;
    UINT Elements;    // 0 when not an array
    char* pTypeName;
    UINT TotalSize;   // bytes in a constant buffer, all elements
    UINT Stride;      // bytes from one element to the next in a constant buffer
    UINT PackedSize;  // bytes when tightly packed, all elements
    union {
        SNumericType NumericType;
        EObjectType ObjectType;
        SStructType StructType;
    };

    bool IsObjectType(EObjectType t) const { return VarType == EVT_Object && ObjectType == t; }
    bool IsShader() const;
    bool IsStateBlockObject() const;  // blend, depth-stencil, rasterizer, sampler
    bool IsShaderResource() const;    // textures, buffers, structured and byte-address buffers
    bool IsUnorderedAccessView() const;
    bool IsSampler() const { return IsObjectType(EOT_Sampler); }
    bool IsRenderTargetView() const { return IsObjectType(EOT_RenderTargetView); }
    bool IsDepthStencilView() const { return IsObjectType(EOT_DepthStencilView); }
    bool IsInterface() const { return VarType == EVT_Interface; }
    // Size of one element in a constant buffer (the last element of an array has no padding).
    UINT ElementSize() const { return Elements > 0 ? TotalSize - Stride * (Elements - 1) : TotalSize; }
    void GetDesc(D3DX11_EFFECT_TYPE_DESC* pDesc) const;
};

// Converts one 4-byte component stored as `source` into a field stored as `dest` in `destSize`
// bytes (1 or 4): floats to integers clamp (NaN gives 0), anything to a bool gives 0 or 1.
void ConvertScalar(BYTE* pDest, EScalarType dest, UINT destSize, const BYTE* pSource, EScalarType source);

// The scalar type a setter's or getter's C++ type stands for: float, bool, or (every other) int.
template <class T>
constexpr EScalarType ScalarTypeOf() {
    if constexpr (std::is_same_v<T, float>) return EST_Float;
    else if constexpr (std::is_same_v<T, bool>) return EST_Bool;
    else return EST_Int;
}

// Where component (row, column) of element `element` of a numeric variable of type `t` lies,
// in bytes from the variable's start: every element starts at a multiple of the type's stride, a
// column-major matrix keeps each column in a register of its own and a row-major one each row.
inline UINT NumericComponentOffset(const SType* t, UINT element, UINT row, UINT column) {
    const SNumericType& n = t->NumericType;
    UINT offset = element * t->Stride;
    if (n.NumericLayout == ENL_Matrix) offset += n.IsColumnMajor ? column * 16 + row * 4 : row * 16 + column * 4;
    else offset += column * 4;
    return offset;
}

// ---- object elements ----

struct SString {
    char* pString;
};
struct SShaderResource {
    ID3D11ShaderResourceView* pShaderResource;
};
// Views set through variables are held without a reference: the textures and buffers that own
// them keep them alive.
struct SUnorderedAccessView {
    ID3D11UnorderedAccessView* pUnorderedAccessView;
    // The hidden-counter value handed on when a compute shader binds the view: 0xFFFFFFFF keeps
    // the buffer's counter, any other value sets it. Binding starts every element at 0xFFFFFFFF.
    UINT InitialCount;
};
struct SRenderTargetView {
    ID3D11RenderTargetView* pRenderTargetView;
};
struct SDepthStencilView {
    ID3D11DepthStencilView* pDepthStencilView;
};
struct SInterface {
    void* pClassInstance;  // class linkage is not built; effects have no interface variables
};

// Saved objects of variables and constant buffers (a constant buffer keeps the effect's own
// buffer in element 0 and its texture-buffer view in element 1 while a caller's replaces them).
enum EMemberDataType {
    MDT_ClassInstance,
    MDT_BlendState,
    MDT_DepthStencilState,
    MDT_RasterizerState,
    MDT_SamplerState,
    MDT_Buffer,
    MDT_ShaderResourceView,
};

struct SMemberDataPointer {
    EMemberDataType Type;
    union {
        IUnknown* pGeneric;
        ID3D11ClassInstance* pD3DClassInstance;
        ID3D11BlendState* pD3DEffectsManagedBlendState;
        ID3D11DepthStencilState* pD3DEffectsManagedDepthStencilState;
        ID3D11RasterizerState* pD3DEffectsManagedRasterizerState;
        ID3D11SamplerState* pD3DEffectsManagedSamplerState;
        ID3D11Buffer* pD3DEffectsManagedConstantBuffer;
        ID3D11ShaderResourceView* pD3DEffectsManagedTextureBuffer;
    } Data;
};

// What a variable's Data points at, by the variable's type.
union UDataPointer {
    void* pGeneric;
    BYTE* pNumeric;          // into its constant buffer's backing store
    float* pNumericFloat;
    UINT* pNumericDword;
    int* pNumericInt;
    BOOL* pNumericBool;
    SString* pString;
    SShaderBlock* pShader;
    SBaseBlock* pBlock;
    SBlendBlock* pBlend;
    SDepthStencilBlock* pDepthStencil;
    SRasterizerBlock* pRasterizer;
    SSamplerBlock* pSampler;
    SInterface* pInterface;
    SShaderResource* pShaderResource;
    SUnorderedAccessView* pUnorderedAccessView;
    SRenderTargetView* pRenderTargetView;
    SDepthStencilView* pDepthStencilView;
    UINT Offset;             // struct members: offset inside the structure
};

// ---- variables ----

struct SVariable {
    SType* pType;
    char* pName;
    char* pSemantic;          // null when there is none
    UDataPointer Data;
    UINT ExplicitBindPoint;   // register given in the source, or 0xffffffff
};

// An annotation: a named constant of a group, technique, pass or variable. Data points at the
// value's components (4 bytes each) or, for a string, at its SString.
struct SAnnotation : SVariable {};

struct SGlobalVariable : SVariable {
    UINT AnnotationCount;
    SAnnotation* pAnnotations;
    SConstantBuffer* pCB;            // numeric variables: the buffer holding them
    UINT BufferOffset;               // numeric variables: offset in that buffer
    Timer LastModifiedTime;          // stamped by the setters (dependent state)
    SMemberDataPointer* pMemberData; // state-object variables: the objects a caller replaced
};

// ---- constant buffers ----

// A constant buffer the effect creates and owns: the compiler's own ones, whose names start with
// '$' (such as "$Globals"). Every other constant buffer is the renderer's to fill.
inline bool IsEffectOwnedName(const char* name) { return name != nullptr && name[0] == '$'; }

struct SConstantBuffer {
    ID3D11Buffer* pD3DObject;
    SShaderResource TBuffer;   // texture buffers: the view over pD3DObject
    BYTE* pBackingStore;       // Size bytes, the buffer's contents as the effect knows them
    UINT Size;
    char* pName;
    UINT AnnotationCount;
    SAnnotation* pAnnotations;
    UINT VariableCount;
    SGlobalVariable* pVariables;
    UINT ExplicitBindPoint;    // register given in the source, or 0xffffffff
    bool IsDirty;              // the backing store changed since the last upload
    bool IsTBuffer;
    bool IsUserManaged;        // a caller's buffer replaced the effect's
    bool IsEffectOptimized;
    bool IsUsedByExpression;
    bool IsUserPacked;
    bool IsSingle;
    bool IsNonUpdatable;       // the effect never uploads this buffer
    SMemberDataPointer* pMemberData;  // [0] the saved buffer, [1] the saved texture-buffer view
    CEffect* pEffect;
};

// ---- state blocks and assignments ----

enum EBlockType { EBT_Invalid, EBT_DepthStencil, EBT_Blend, EBT_Rasterizer, EBT_Sampler, EBT_Pass };

// Left-hand sides of state assignments, numbered as the effect binary numbers its state fields.
enum ELhsType : UINT {
    ELHS_FillMode = 0, ELHS_CullMode, ELHS_FrontCC, ELHS_DepthBias, ELHS_DepthBiasClamp, ELHS_SlopeScaledDepthBias,
    ELHS_DepthClipEnable, ELHS_ScissorEnable, ELHS_MultisampleEnable, ELHS_AntialiasedLineEnable,
    ELHS_AlphaToCoverage = 16, ELHS_BlendEnable, ELHS_SrcBlend, ELHS_DestBlend, ELHS_BlendOp, ELHS_SrcBlendAlpha,
    ELHS_DestBlendAlpha, ELHS_BlendOpAlpha, ELHS_RenderTargetWriteMask,
    ELHS_DepthEnable = 32, ELHS_DepthWriteMask, ELHS_DepthFunc, ELHS_StencilEnable, ELHS_StencilReadMask,
    ELHS_StencilWriteMask, ELHS_FrontFaceStencilFailOp, ELHS_FrontFaceStencilDepthFailOp, ELHS_FrontFaceStencilPassOp,
    ELHS_FrontFaceStencilFunc, ELHS_BackFaceStencilFailOp, ELHS_BackFaceStencilDepthFailOp, ELHS_BackFaceStencilPassOp,
    ELHS_BackFaceStencilFunc,
    ELHS_Filter = 48, ELHS_AddressU, ELHS_AddressV, ELHS_AddressW, ELHS_MipLODBias, ELHS_MaxAnisotropy,
    ELHS_ComparisonFunc, ELHS_BorderColor, ELHS_MinLOD, ELHS_MaxLOD,
};

// How an assignment's value is found at run time. Constant and object assignments are applied
// when the effect loads and dropped; only variable-driven ones stay in their block.
enum ERuntimeAssignmentType {
    ERAT_Invalid,
    ERAT_Constant,
    ERAT_NumericVariable,       // the value of a numeric variable
    ERAT_NumericVariableIndex,  // an element of a numeric array chosen by another variable
    ERAT_ObjectInlineShader,
    ERAT_ObjectVariable,
    ERAT_ObjectConstIndex,
    ERAT_ObjectVariableIndex,   // an element of an object array chosen by a variable
};

struct SAssignmentDependency {
    SGlobalVariable* pVariable;
};

struct SAssignment {
    ELhsType LhsType;
    UINT Index;                       // render target of a blend field, else 0
    ERuntimeAssignmentType AssignmentType;
    Timer LastRecomputedTime;
    UINT DependencyCount;
    SAssignmentDependency* pDependencies;
    UDataPointer Destination;         // the field in the block's backing store
    UDataPointer Source;              // numeric variables: the value in its backing store
    EScalarType SourceType;           // how the source's components are stored
    EScalarType DestinationType;      // how the field stores its value
    UINT DataSize;                    // bytes written at the destination (4, or 16 for BorderColor)
    UINT MaxElements;
    // Assignments from an element chosen by an index variable (pDependencies[0]): the source is
    // element 0, elements lie ElementStride bytes apart, ElementCount of them.
    UINT ElementStride;
    UINT ElementCount;

    // Copies the source into the destination when a dependency changed since the last
    // recomputation; true when it did.
    bool Evaluate(Timer now);
};

struct SBaseBlock {
    EBlockType BlockType;
    BOOL IsUserManaged;  // a caller's state object replaced the effect's
    UINT AssignmentCount;
    SAssignment* pAssignments;

    // The OR of every assignment's Evaluate.
    bool ApplyAssignments(CEffect* pEffect);
};

struct SBlendBlock : SBaseBlock {
    ID3D11BlendState* pBlendObject;
    D3D11_BLEND_DESC BackingStore;
    BOOL IsValid;
};

struct SDepthStencilBlock : SBaseBlock {
    ID3D11DepthStencilState* pDSObject;
    D3D11_DEPTH_STENCIL_DESC BackingStore;
    BOOL IsValid;
};

// The rasterizer-variant bits of a pass application, and how many variants a block holds.
constexpr UINT kRasterVariantWireframe = 0x1;
constexpr UINT kRasterVariantScissor = 0x2;
constexpr UINT kRasterVariantFlipWinding = 0x4;
constexpr UINT kRasterVariantCount = 8;

// The description of variant `variant` of a rasterizer state: wireframe fill, scissor test on,
// front-face winding reversed, each when its bit is set; every other field as `store`.
D3D11_RASTERIZER_DESC RasterizerVariantDesc(const D3D11_RASTERIZER_DESC& store, UINT variant);

struct SRasterizerBlock : SBaseBlock {
    // Entry v is the state for variant bits v; entry 0 is the effect's own state, the one the
    // rasterizer variable's getter, setter and undo read and replace.
    ID3D11RasterizerState* pRasterizerObject[kRasterVariantCount];
    D3D11_RASTERIZER_DESC BackingStore;  // the effect's description, never a variant's
    BOOL IsValid;                        // every one of the eight was created
};

struct SSamplerBlock : SBaseBlock {
    ID3D11SamplerState* pD3DObject;
    struct {
        D3D11_SAMPLER_DESC SamplerDesc;
        SShaderResource* pTexture;  // old-style samplers only; never set by this loader
    } BackingStore;
};

// ---- shaders ----

enum EShaderStage {
    ESS_Vertex,
    ESS_Hull,
    ESS_Domain,
    ESS_Geometry,
    ESS_Pixel,
    ESS_Compute,
    ESS_Count,
};

// What binding and application call for one stage. The set-shader and create-shader calls have
// a signature of their own per stage, so they are chosen by Stage; the resource calls share one
// signature and are kept as the context's own member functions.
struct SD3DShaderVTable {
    EShaderStage Stage;
    void (STDMETHODCALLTYPE ID3D11DeviceContext::*pSetConstantBuffers)(UINT, UINT, ID3D11Buffer* const*);
    void (STDMETHODCALLTYPE ID3D11DeviceContext::*pSetSamplers)(UINT, UINT, ID3D11SamplerState* const*);
    void (STDMETHODCALLTYPE ID3D11DeviceContext::*pSetShaderResources)(UINT, UINT, ID3D11ShaderResourceView* const*);
};

// The table of each stage (static, shared by every effect).
const SD3DShaderVTable* ShaderVTable(EShaderStage stage);

template <class T, class D3DTYPE>
struct SShaderDependency {
    UINT StartIndex;   // first slot of the range
    UINT Count;
    T* ppFXPointers;       // the effect's element for each slot
    D3DTYPE* ppD3DObjects; // the Direct3D object handed to the stage for each slot
};

typedef SShaderDependency<SConstantBuffer*, ID3D11Buffer*> SShaderCBDependency;
typedef SShaderDependency<SSamplerBlock*, ID3D11SamplerState*> SShaderSamplerDependency;
typedef SShaderDependency<SShaderResource*, ID3D11ShaderResourceView*> SShaderResourceDependency;
typedef SShaderDependency<SUnorderedAccessView*, ID3D11UnorderedAccessView*> SUnorderedAccessViewDependency;
typedef SShaderDependency<SInterface*, ID3D11ClassInstance*> SInterfaceDependency;

// An interface argument of a shader compiled with interface parameters: the interface variable
// or class instance named, and the element (0xffffffff: the whole, non-array instance).
struct SInterfaceParameter {
    char* pName;
    UINT Index;
};

struct SShaderBlockReflectionData {
    BYTE* pBytecode;
    UINT BytecodeLength;
    char* pStreamOutDecls[D3D11_SO_STREAM_COUNT];  // the stream-output declaration of each stream, or null
    UINT RasterizedStream;                         // D3D11_SO_NO_RASTERIZED_STREAM for none
    BOOL IsNullGS;                                 // a geometry shader made of a vertex shader for stream output
    BOOL IsInline;                                 // compiled inside a pass
    UINT InterfaceParameterCount;
    SInterfaceParameter* pInterfaceParameters;
    ID3D11ShaderReflection* pReflection;  // held for the signature queries
};

struct SShaderBlock {
    BOOL IsValid;
    const SD3DShaderVTable* pVT;
    SShaderBlockReflectionData* pReflectionData;  // null for the null shader of a stage
    ID3D11DeviceChild* pD3DObject;                // created when the effect is bound

    UINT CBDepCount;
    SShaderCBDependency* pCBDeps;
    UINT SampDepCount;
    SShaderSamplerDependency* pSampDeps;
    UINT InterfaceDepCount;
    SInterfaceDependency* pInterfaceDeps;
    UINT ResourceDepCount;
    SShaderResourceDependency* pResourceDeps;
    UINT UAVDepCount;  // at most 1: every UAV of a shader is in one range
    SUnorderedAccessViewDependency* pUAVDeps;
    UINT TBufferDepCount;
    SConstantBuffer** ppTbufDeps;

    ID3DBlob* pInputSignatureBlob;  // vertex shaders: their input signature

    EShaderStage GetShaderType() const { return pVT->Stage; }
    // Once the effect's objects exist: each constant-buffer range takes its buffers and each
    // sampler range its objects (EffectBind.cpp).
    void OnDeviceBind();
};

// The shader of a stage that a pass sets to NULL (no bytecode, no object, always valid).
SShaderBlock* NullShaderBlock(EShaderStage stage);

// A shader a pass compiles inline has no variable of its own; this stands for it.
struct SAnonymousShader {
    SShaderBlock* pShaderBlock;
};

// One entry of the effect's constant-buffer reference table: a place where a shader block binds
// a constant buffer. SetConstantBuffer writes the caller's buffer through ppD3DObject, so that
// redirecting a buffer is one pass over the table instead of a walk over every block and range.
struct SConstantBufferReference {
    SConstantBuffer* pCB;       // the constant buffer of the dependency entry
    ID3D11Buffer** ppD3DObject;  // the matching entry of the same range's ppD3DObjects
};

// ---- passes, techniques, groups ----

struct SPassBlock : SBaseBlock {
    struct {
        ID3D11BlendState* pBlendState;
        FLOAT BlendFactor[4];
        UINT SampleMask;
        ID3D11DepthStencilState* pDepthStencilState;
        UINT StencilRef;
        struct {
            UINT EntryCount;
            void* pEntries;  // stream output is not built
        } GSSODesc;

        // Null: the pass leaves that state or stage alone. A stage set to NULL points at the
        // stage's null shader block; a state set to NULL at the kind's null block.
        SBlendBlock* pBlendBlock;
        SDepthStencilBlock* pDepthStencilBlock;
        SRasterizerBlock* pRasterizerBlock;
        UINT RenderTargetViewCount;
        SRenderTargetView* pRenderTargetViews[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
        SDepthStencilView* pDepthStencilView;
        SShaderBlock* pVertexShaderBlock;
        SShaderBlock* pPixelShaderBlock;
        SShaderBlock* pGeometryShaderBlock;
        SShaderBlock* pComputeShaderBlock;
        SShaderBlock* pDomainShaderBlock;
        SShaderBlock* pHullShaderBlock;
    } BackingStore;

    char* pName;
    UINT AnnotationCount;
    SAnnotation* pAnnotations;
    CEffect* pEffect;
    bool InitiallyValid;   // every block the pass uses was created (set when bound)
    bool HasDependencies;  // some assignment of the pass or its blocks depends on a variable

    // The variables that name the pass's shaders (null when inline, not set or NULL), in the
    // stage order of EShaderStage; what GetXXShaderDesc reports.
    SGlobalVariable* pShaderVariables[ESS_Count];

    // Advances the effect's clock and evaluates the pass's own assignments (EffectApply.cpp).
    void ApplyPassAssignments();
};

struct STechnique {
    char* pName;
    UINT PassCount;
    SPassBlock* pPasses;
    UINT AnnotationCount;
    SAnnotation* pAnnotations;
    bool InitiallyValid;
    bool HasDependencies;
};

struct SGroup {
    char* pName;  // null for the group of the techniques outside any fxgroup
    UINT TechniqueCount;
    STechnique* pTechniques;
    UINT AnnotationCount;
    SAnnotation* pAnnotations;
    bool InitiallyValid;
    bool HasDependencies;
};

// The null state block of each kind, which a pass that sets that state to NULL points at.
SBlendBlock* NullBlendBlock();
SDepthStencilBlock* NullDepthStencilBlock();
SRasterizerBlock* NullRasterizerBlock();

// The shared empty unordered-access element that pads the gaps of a shader's UAV range.
SUnorderedAccessView* NullUnorderedAccessView();

// Default descriptions of the state blocks (Direct3D 11's defaults; blend with independent
// render targets, since each target's fields are assigned on their own).
void InitBlendDesc(D3D11_BLEND_DESC* pDesc);
void InitDepthStencilDesc(D3D11_DEPTH_STENCIL_DESC* pDesc);
void InitRasterizerDesc(D3D11_RASTERIZER_DESC* pDesc);
void InitSamplerDesc(D3D11_SAMPLER_DESC* pDesc);

// ---- the effect ----

class CEffectType;
class CEffectVariable;
class CEffectConstantBuffer;
class CEffectPass;
class CEffectTechnique;
class CEffectGroup;
class CEffectLoader;

// The effect: the one reference-counted object of the runtime. Its arrays live in m_Heap (the
// runtime data) and m_ReflectionHeap (names, types, annotations) once loading has finished.
class CEffect final : public ID3DX11Effect {
public:
    CEffect() = default;
    CEffect(const CEffect&) = delete;
    CEffect& operator=(const CEffect&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // ID3DX11Effect
    BOOL STDMETHODCALLTYPE IsValid() override { return TRUE; }
    HRESULT STDMETHODCALLTYPE GetDevice(ID3D11Device** ppDevice) override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_EFFECT_DESC* pDesc) override;
    ID3DX11EffectConstantBuffer* STDMETHODCALLTYPE GetConstantBufferByIndex(UINT Index) override;
    ID3DX11EffectConstantBuffer* STDMETHODCALLTYPE GetConstantBufferByName(LPCSTR Name) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetVariableByIndex(UINT Index) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR Name) override;
    ID3DX11EffectVariable* STDMETHODCALLTYPE GetVariableBySemantic(LPCSTR Semantic) override;
    ID3DX11EffectGroup* STDMETHODCALLTYPE GetGroupByIndex(UINT Index) override;
    ID3DX11EffectGroup* STDMETHODCALLTYPE GetGroupByName(LPCSTR Name) override;
    ID3DX11EffectTechnique* STDMETHODCALLTYPE GetTechniqueByIndex(UINT Index) override;
    ID3DX11EffectTechnique* STDMETHODCALLTYPE GetTechniqueByName(LPCSTR Name) override;
    ID3D11ClassLinkage* STDMETHODCALLTYPE GetClassLinkage() override;
    HRESULT STDMETHODCALLTYPE CloneEffect(UINT Flags, ID3DX11Effect** ppClonedEffect) override;
    HRESULT STDMETHODCALLTYPE Optimize() override;
    BOOL STDMETHODCALLTYPE IsOptimized() override;

    // Loading (EffectLoad.cpp): reads the binary into this effect; on failure the effect holds
    // nothing and is released by the caller.
    HRESULT LoadEffect(const void* pEffectBuffer, UINT cbEffectBuffer);
    // Creates the Direct3D objects of every buffer, block and shader (EffectBind.cpp).
    HRESULT BindToDevice(ID3D11Device* pDevice, LPCSTR srcName);
    HRESULT CreateConstantBuffers(const char* name);
    HRESULT CreateBlendObject(SBlendBlock* pBlock);
    HRESULT CreateDepthStencilObject(SDepthStencilBlock* pBlock);
    HRESULT CreateRasterizerObject(SRasterizerBlock* pBlock);
    HRESULT CreateSamplerObject(SSamplerBlock* pBlock);
    HRESULT CreateShaderObject(SShaderBlock* pBlock);
    HRESULT CreateStreamOutShader(SShaderBlock* pBlock, ID3D11DeviceChild** ppObject);

    // Pass application on m_pContext (EffectApply.cpp).
    void ApplyPassBlock(SPassBlock* pPass, UINT variant);  // variant: 0 to 7
    // Applies a stage's shader block; a null block unbinds the stage's tracked shader resources
    // (and, for the compute and pixel stages, the compute and output-merger unordered-access
    // views), leaving its shader, constant buffers and samplers as they are. `renderer` is the
    // one whose slot tracking the views go through, null outside a renderer.
    void ApplyShaderBlock(SShaderBlock* pBlock, RenderAPI::enShaderType stage, RenderAPI::DX11Renderer* renderer);
    bool ApplyRenderStateBlock(SBaseBlock* pBlock);
    void UploadBuffer(SConstantBuffer* pCB);
    // Restarts the clock: every variable and assignment stamp goes back to 0.
    void ResetTimer();

    // The views over the loaded data (EffectReflection.cpp), made once loading has finished.
    HRESULT CreateViews();
    CEffectVariable* ViewOf(SGlobalVariable* pVariable);
    CEffectVariable* ViewOfShader(SShaderBlock* pBlock);  // the anonymous variable of a block
    CEffectConstantBuffer* ViewOf(SConstantBuffer* pCB);
    CEffectType* ViewOf(SType* pType);
    CEffectVariable* ViewOf(SAnnotation* pAnnotation);
    CEffectPass* ViewOf(SPassBlock* pPass);
    CEffectTechnique* ViewOf(STechnique* pTechnique);
    // The view of element `index` of an array variable, or of member `index` of a structure
    // variable (made on first use, then kept with the effect); the invalid variable when there
    // is none.
    CEffectVariable* PartOf(CEffectVariable* pParent, bool member, UINT index);

    bool IsRuntimeData(const void* p) const { return m_Heap.IsInHeap(p); }
    bool IsReflectionData(const void* p) const { return m_ReflectionHeap.IsInHeap(p); }

    // ---- data ----
    ULONG m_RefCount = 1;
    UINT m_Flags = 0;
    CEffectHeap m_Heap;            // runtime data
    CEffectHeap m_ReflectionHeap;  // names, types, annotations

    UINT m_VariableCount = 0;          // numeric variables buffer by buffer, then object variables
    SGlobalVariable* m_pVariables = nullptr;
    UINT m_AnonymousShaderCount = 0;   // one for each shader block
    SAnonymousShader* m_pAnonymousShaders = nullptr;
    UINT m_GroupCount = 0;
    SGroup* m_pGroups = nullptr;
    UINT m_TechniqueCount = 0;         // every group's techniques, group by group
    STechnique* m_pTechniques = nullptr;
    UINT m_PassCount = 0;              // every technique's passes, technique by technique
    SPassBlock* m_pPasses = nullptr;
    UINT m_ShaderBlockCount = 0;
    SShaderBlock* m_pShaderBlocks = nullptr;
    // Every constant-buffer dependency entry of every shader block, block by block, range by
    // range, entry by entry; null while the count is 0. In the effect heap with the other data.
    UINT m_CBReferenceCount = 0;
    SConstantBufferReference* m_pCBReferences = nullptr;
    UINT m_DepthStencilBlockCount = 0;
    SDepthStencilBlock* m_pDepthStencilBlocks = nullptr;
    UINT m_BlendBlockCount = 0;
    SBlendBlock* m_pBlendBlocks = nullptr;
    UINT m_RasterizerBlockCount = 0;
    SRasterizerBlock* m_pRasterizerBlocks = nullptr;
    UINT m_SamplerBlockCount = 0;
    SSamplerBlock* m_pSamplerBlocks = nullptr;
    UINT m_MemberDataCount = 0;
    SMemberDataPointer* m_pMemberDataBlocks = nullptr;
    UINT m_InterfaceCount = 0;
    SInterface* m_pInterfaces = nullptr;
    UINT m_CBCount = 0;
    SConstantBuffer* m_pCBs = nullptr;
    UINT m_StringCount = 0;
    SString* m_pStrings = nullptr;
    UINT m_ShaderResourceCount = 0;
    SShaderResource* m_pShaderResources = nullptr;
    UINT m_UnorderedAccessViewCount = 0;
    SUnorderedAccessView* m_pUnorderedAccessViews = nullptr;
    UINT m_RenderTargetViewCount = 0;
    SRenderTargetView* m_pRenderTargetViews = nullptr;
    UINT m_DepthStencilViewCount = 0;
    SDepthStencilView* m_pDepthStencilViews = nullptr;

    // Reflection data.
    UINT m_TypeCount = 0;
    SType* m_pTypes = nullptr;
    UINT m_AnnotationCount = 0;
    SAnnotation* m_pAnnotations = nullptr;

    Timer m_LocalTimer = 1;  // starts at 1; see Timer
    ID3D11Device* m_pDevice = nullptr;
    ID3D11DeviceContext* m_pContext = nullptr;  // set only while a pass is applied
    ID3D11ClassLinkage* m_pClassLinkage = nullptr;

private:
    ~CEffect();
    // Releases what binding created (EffectRelease.cpp).
    void ReleaseDeviceObjects();
    // Releases what loading holds outside the heaps: each shader's reflection and input signature.
    void ReleaseLoadObjects();
    void DestroyViews();
    // Forgets every array (after a failed load, whose arrays went with the loader's bulk heap).
    void ResetData();

    CEffectType* m_pTypeViews = nullptr;
    CEffectVariable* m_pVariableViews = nullptr;
    CEffectVariable* m_pAnonymousShaderViews = nullptr;
    CEffectVariable* m_pAnnotationViews = nullptr;
    CEffectConstantBuffer* m_pCBViews = nullptr;
    CEffectGroup* m_pGroupViews = nullptr;
    CEffectTechnique* m_pTechniqueViews = nullptr;
    CEffectPass* m_pPassViews = nullptr;
    struct SPart;
    std::map<std::pair<const CEffectVariable*, UINT>, std::unique_ptr<SPart>> m_Parts;  // index | member bit
};

}  // namespace D3DX11Effects
