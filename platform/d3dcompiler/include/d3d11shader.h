// Shader reflection for Direct3D 11: the descriptions of a compiled shader (signatures, bound
// resources, constant buffers, their variables and types) and the interfaces D3DReflect hands out.
#pragma once
#include <d3dcommon.h>

// These values are what D3D11_SHVER_GET_TYPE yields from the upper 16 bits of a version word, so
// the numbering is part of the compiled shader format and must not change. RESERVED0 still fits
// the 16-bit mask.
typedef enum D3D11_SHADER_VERSION_TYPE {
  D3D11_SHVER_PIXEL_SHADER = 0,
  D3D11_SHVER_VERTEX_SHADER = 1,
  D3D11_SHVER_GEOMETRY_SHADER = 2,
  D3D11_SHVER_HULL_SHADER = 3,
  D3D11_SHVER_DOMAIN_SHADER = 4,
  D3D11_SHVER_COMPUTE_SHADER = 5,
  D3D11_SHVER_RESERVED0 = 0xFFF0
} D3D11_SHADER_VERSION_TYPE;

// Version = (type << 16) | (major << 4) | minor.
#define D3D11_SHVER_GET_TYPE(_Version) (((_Version) >> 16) & 0xffff)
// Version 0x00010041 decodes to type 1 (vertex), major (0x1004 & 0xf) = 4 and minor 1, that is
// vs_4_1. Each number has four bits, so neither can exceed 15.
#define D3D11_SHVER_GET_MAJOR(_Version) (((_Version) >> 4) & 0xf)
#define D3D11_SHVER_GET_MINOR(_Version) (((_Version) >> 0) & 0xf)

// Slot index of a function's return value in parameter reflection.
#define D3D_RETURN_PARAMETER_INDEX (-1)

typedef D3D_RESOURCE_RETURN_TYPE D3D11_RESOURCE_RETURN_TYPE;
typedef D3D_CBUFFER_TYPE D3D11_CBUFFER_TYPE;

// Flags of ID3D11ShaderReflection::GetRequiresFlags.
#define D3D_SHADER_REQUIRES_DOUBLES 0x00000001
#define D3D_SHADER_REQUIRES_EARLY_DEPTH_STENCIL 0x00000002
#define D3D_SHADER_REQUIRES_UAVS_AT_EVERY_STAGE 0x00000004
#define D3D_SHADER_REQUIRES_64_UAVS 0x00000008
#define D3D_SHADER_REQUIRES_MINIMUM_PRECISION 0x00000010
#define D3D_SHADER_REQUIRES_11_1_DOUBLE_EXTENSIONS 0x00000020
#define D3D_SHADER_REQUIRES_11_1_SHADER_EXTENSIONS 0x00000040
#define D3D_SHADER_REQUIRES_LEVEL_9_COMPARISON_FILTERING 0x00000080
#define D3D_SHADER_REQUIRES_TILED_RESOURCES 0x00000100

// One element of a signature. The semantic is split, so TEXCOORD3 arrives as the name "TEXCOORD"
// with index 3. Several elements can share a Register when their masks don't overlap.
typedef struct _D3D11_SIGNATURE_PARAMETER_DESC {
  LPCSTR SemanticName;
  UINT SemanticIndex;
  UINT Register;
  D3D_NAME SystemValueType;
  D3D_REGISTER_COMPONENT_TYPE ComponentType;
  // Bits 1, 2, 4 and 8 stand for x, y, z and w: a float3 starting at x has mask 7, and a float
  // packed behind it has mask 8.
  BYTE Mask;
  // The meaning depends on the signature: for an input, the components that are always read; for
  // an output, those that are never written.
  BYTE ReadWriteMask;
  UINT Stream;
  D3D_MIN_PRECISION MinPrecision;
} D3D11_SIGNATURE_PARAMETER_DESC;

typedef struct _D3D11_SHADER_BUFFER_DESC {
  LPCSTR Name;
  D3D_CBUFFER_TYPE Type;
  UINT Variables;
  UINT Size;
  UINT uFlags;
} D3D11_SHADER_BUFFER_DESC;

typedef struct _D3D11_SHADER_VARIABLE_DESC {
  LPCSTR Name;
  // StartOffset and Size are in bytes, with the offset counted from the start of the constant
  // buffer.
  UINT StartOffset;
  UINT Size;
  UINT uFlags;
  // Null when the variable has no initialiser, so check it before reading Size bytes from it.
  LPVOID DefaultValue;
  UINT StartTexture;
  UINT TextureSize;
  UINT StartSampler;
  UINT SamplerSize;
} D3D11_SHADER_VARIABLE_DESC;

typedef struct _D3D11_SHADER_TYPE_DESC {
  D3D_SHADER_VARIABLE_CLASS Class;
  D3D_SHADER_VARIABLE_TYPE Type;
  UINT Rows;
  UINT Columns;
  // Zero for a type that is not an array, so an element count for sizing has to treat 0 as 1.
  UINT Elements;
  UINT Members;
  // Relative to the enclosing structure, not to the buffer: a member with Offset 16 in a variable
  // whose StartOffset is 64 lies at byte 80.
  UINT Offset;
  LPCSTR Name;
} D3D11_SHADER_TYPE_DESC;

// The counts here bound the index lookups on ID3D11ShaderReflection: ConstantBuffers for
// GetConstantBufferByIndex, BoundResources for GetResourceBindingDesc, and the three parameter
// counts for their signature getters. Valid indices run from 0 to count - 1.
typedef struct _D3D11_SHADER_DESC {
  UINT Version;
  LPCSTR Creator;
  UINT Flags;
  UINT ConstantBuffers;
  UINT BoundResources;
  UINT InputParameters;
  UINT OutputParameters;
  UINT InstructionCount;
  UINT TempRegisterCount;
  UINT TempArrayCount;
  UINT DefCount;
  UINT DclCount;
  UINT TextureNormalInstructions;
  UINT TextureLoadInstructions;
  UINT TextureCompInstructions;
  UINT TextureBiasInstructions;
  UINT TextureGradientInstructions;
  UINT FloatInstructionCount;
  UINT IntInstructionCount;
  UINT UintInstructionCount;
  UINT StaticFlowControlCount;
  UINT DynamicFlowControlCount;
  UINT MacroInstructionCount;
  UINT ArrayInstructionCount;
  UINT CutInstructionCount;
  UINT EmitInstructionCount;
  D3D_PRIMITIVE_TOPOLOGY GSOutputTopology;
  UINT GSMaxOutputVertexCount;
  D3D_PRIMITIVE InputPrimitive;
  UINT PatchConstantParameters;
  UINT cGSInstanceCount;
  UINT cControlPoints;
  D3D_TESSELLATOR_OUTPUT_PRIMITIVE HSOutputPrimitive;
  D3D_TESSELLATOR_PARTITIONING HSPartitioning;
  D3D_TESSELLATOR_DOMAIN TessellatorDomain;
  UINT cBarrierInstructions;
  UINT cInterlockedInstructions;
  UINT cTextureStoreInstructions;
} D3D11_SHADER_DESC;

// A binding covers BindCount consecutive slots from BindPoint: a texture array at t3 with count 4
// takes t3 to t6.
typedef struct _D3D11_SHADER_INPUT_BIND_DESC {
  LPCSTR Name;
  D3D_SHADER_INPUT_TYPE Type;
  UINT BindPoint;
  UINT BindCount;
  UINT uFlags;
  D3D_RESOURCE_RETURN_TYPE ReturnType;
  D3D_SRV_DIMENSION Dimension;
  UINT NumSamples;
} D3D11_SHADER_INPUT_BIND_DESC;

// DEFINE_GUID only declares the constant unless INITGUID is defined first, so the definition must
// come from one such source file or a linked library.
DEFINE_GUID(IID_ID3D11ShaderReflectionType, 0x6e6ffa6a, 0x9bae, 0x4613, 0xa5, 0x1e, 0x91, 0x65, 0x2d, 0x50, 0x8c, 0x21);
DEFINE_GUID(IID_ID3D11ShaderReflectionVariable, 0x51f23923, 0xf3e5, 0x4bd1, 0x91, 0xcb, 0x60, 0x61, 0x77, 0xd8, 0xdb,
            0x4c);
DEFINE_GUID(IID_ID3D11ShaderReflectionConstantBuffer, 0xeb62d63d, 0x93dd, 0x4318, 0x8a, 0xe8, 0xc6, 0xf8, 0x3a, 0xd3,
            0x71, 0xb8);
DEFINE_GUID(IID_ID3D11ShaderReflection, 0x8d536ca1, 0x0cca, 0x4956, 0xa8, 0x37, 0x78, 0x69, 0x63, 0x75, 0x55, 0x84);

// Needed ahead of its definition because variables return their buffer and buffers return their
// variables.
struct ID3D11ShaderReflectionConstantBuffer;

// Type, variable and constant-buffer reflection are views into their ID3D11ShaderReflection:
// not COM objects (no IUnknown), valid while the reflection lives. A lookup that finds nothing
// returns a shared invalid object whose GetDesc fails with E_FAIL.
struct ID3D11ShaderReflectionType {
  // Declaration order fixes the vtable layout callers are compiled against. With no IUnknown base,
  // GetDesc is slot 0; reordering or inserting methods breaks existing binaries.
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_TYPE_DESC* pDesc) = 0;
  // Since a failed lookup does not return null, detect it through the result of GetDesc, not with
  // a pointer test.
  virtual ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetMemberTypeByIndex(UINT Index) = 0;
  virtual ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetMemberTypeByName(LPCSTR Name) = 0;
  // Gives the member's own name, whereas D3D11_SHADER_TYPE_DESC::Name is the name of a type:
  // "color" against "float4".
  virtual LPCSTR STDMETHODCALLTYPE GetMemberTypeName(UINT Index) = 0;
  // A mismatch is reported as S_FALSE, which passes SUCCEEDED, so compare the result with S_OK.
  // IsOfType and ImplementsInterface answer the same way.
  virtual HRESULT STDMETHODCALLTYPE IsEqual(ID3D11ShaderReflectionType* pType) = 0;
  virtual ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetSubType() = 0;
  virtual ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetBaseClass() = 0;
  virtual UINT STDMETHODCALLTYPE GetNumInterfaces() = 0;
  virtual ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetInterfaceByIndex(UINT uIndex) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsOfType(ID3D11ShaderReflectionType* pType) = 0;
  virtual HRESULT STDMETHODCALLTYPE ImplementsInterface(ID3D11ShaderReflectionType* pBase) = 0;
};

struct ID3D11ShaderReflectionVariable {
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_VARIABLE_DESC* pDesc) = 0;
  virtual ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetType() = 0;
  virtual ID3D11ShaderReflectionConstantBuffer* STDMETHODCALLTYPE GetBuffer() = 0;
  virtual UINT STDMETHODCALLTYPE GetInterfaceSlot(UINT uArrayIndex) = 0;
};

struct ID3D11ShaderReflectionConstantBuffer {
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_BUFFER_DESC* pDesc) = 0;
  virtual ID3D11ShaderReflectionVariable* STDMETHODCALLTYPE GetVariableByIndex(UINT Index) = 0;
  virtual ID3D11ShaderReflectionVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR Name) = 0;
};

// The only reference-counted interface of the four. Releasing the last reference ends the life of
// the buffers, variables and types obtained from it, so release it after the last use of them.
struct ID3D11ShaderReflection : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_DESC* pDesc) = 0;
  virtual ID3D11ShaderReflectionConstantBuffer* STDMETHODCALLTYPE GetConstantBufferByIndex(UINT Index) = 0;
  virtual ID3D11ShaderReflectionConstantBuffer* STDMETHODCALLTYPE GetConstantBufferByName(LPCSTR Name) = 0;
  // ResourceIndex is a position in the list of bindings, not a register number; the register is
  // the BindPoint in the result.
  virtual HRESULT STDMETHODCALLTYPE GetResourceBindingDesc(UINT ResourceIndex, D3D11_SHADER_INPUT_BIND_DESC* pDesc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInputParameterDesc(UINT ParameterIndex, D3D11_SIGNATURE_PARAMETER_DESC* pDesc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOutputParameterDesc(UINT ParameterIndex,
                                                           D3D11_SIGNATURE_PARAMETER_DESC* pDesc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPatchConstantParameterDesc(UINT ParameterIndex,
                                                                  D3D11_SIGNATURE_PARAMETER_DESC* pDesc) = 0;
  // Searches across the constant buffers; GetBuffer on the result tells which one holds the
  // variable.
  virtual ID3D11ShaderReflectionVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR Name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResourceBindingDescByName(LPCSTR Name, D3D11_SHADER_INPUT_BIND_DESC* pDesc) = 0;
  virtual UINT STDMETHODCALLTYPE GetMovInstructionCount() = 0;
  virtual UINT STDMETHODCALLTYPE GetMovcInstructionCount() = 0;
  virtual UINT STDMETHODCALLTYPE GetConversionInstructionCount() = 0;
  virtual UINT STDMETHODCALLTYPE GetBitwiseInstructionCount() = 0;
  virtual D3D_PRIMITIVE STDMETHODCALLTYPE GetGSInputPrimitive() = 0;
  virtual BOOL STDMETHODCALLTYPE IsSampleFrequencyShader() = 0;
  virtual UINT STDMETHODCALLTYPE GetNumInterfaceSlots() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMinFeatureLevel(D3D_FEATURE_LEVEL* pLevel) = 0;
  // Returns the product of the three sizes as well as storing each: numthreads(8, 8, 1) gives 64.
  virtual UINT STDMETHODCALLTYPE GetThreadGroupSize(UINT* pSizeX, UINT* pSizeY, UINT* pSizeZ) = 0;
  virtual UINT64 STDMETHODCALLTYPE GetRequiresFlags() = 0;
};
// Attaches the IID to the type for __uuidof. The value repeats IID_ID3D11ShaderReflection above,
// and the two must stay identical.
__CRT_UUID_DECL(ID3D11ShaderReflection, 0x8d536ca1, 0x0cca, 0x4956, 0xa8, 0x37, 0x78, 0x69, 0x63, 0x75, 0x55, 0x84)

typedef ID3D11ShaderReflection* LPD3D11SHADERREFLECTION;
typedef ID3D11ShaderReflectionType* LPD3D11SHADERREFLECTIONTYPE;
typedef ID3D11ShaderReflectionVariable* LPD3D11SHADERREFLECTIONVARIABLE;
typedef ID3D11ShaderReflectionConstantBuffer* LPD3D11SHADERREFLECTIONCONSTANTBUFFER;
