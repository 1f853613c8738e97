// The fx_5_0 reader of the effect loader: the header, then the structured block in its one
// order (constant buffers with their numeric variables, object variables with their
// initializers, interface variables, groups with techniques and passes), each record reaching
// into the unstructured block only through checked offsets. What it builds is the loader's data
// model in the bulk heap; shader reflection and relocation follow in EffectLoad.cpp.
#include "Effects/EffectLoad.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "Common/Log.h"

namespace D3DX11Effects {

namespace {

// The three tags LoadFx50 accepts. A first word with another value ends the load before a count
// from the header is put to use.
constexpr UINT kTagFx40 = 0xFEFF1001u, kTagFx41 = 0xFEFF1011u, kTagFx50 = 0xFEFF2001u;
// Marks a variable without an explicit bind point. Fx50NumericVariable sets it when the variable's
// flag is clear, and annotations and interface variables get it unconditionally; constant buffers
// and object variables take the value stored in their records instead.
constexpr UINT kNoBindPoint = 0xffffffffu;

// Header fields (u32 index).
enum {
    // The order of these enumerators is the layout of the header, so a new name may not be
    // inserted between two others. Each one is a word index into m_Header: H_Unstructured is 8,
    // which is byte 32 of the binary.
    H_Tag, H_CBs, H_NumericVariables, H_ObjectVariables, H_PoolCBs, H_PoolNumeric, H_PoolObjects, H_Techniques,
    H_Unstructured, H_Strings, H_ShaderResources, H_DepthStencilBlocks, H_BlendBlocks, H_RasterizerBlocks,
    H_Samplers, H_RenderTargetViews, H_DepthStencilViews, H_TotalShaders, H_InlineShaders, H_Groups,
    H_UnorderedAccessViews, H_InterfaceVariables, H_InterfaceElements, H_ClassInstanceElements,
};

// Limits that keep what a binary can ask for in proportion (the same as the buffers' limits of
// Direct3D: 4096 registers, texture buffers 16 MB).
constexpr UINT kMaxConstantBufferSize = 4096 * 16;
// 1 << 24 is 16,777,216 bytes. It replaces the 65,536-byte limit when the buffer's record has its
// texture-buffer flag set.
constexpr UINT kMaxTextureBufferSize = 1u << 24;
// Holds the sum of all backing stores, since each buffer may pass its own limit while many
// together ask for far too much. Four texture buffers of the full 16 MB add up to exactly this
// value and still load; 16 bytes more are refused.
constexpr UINT64 kMaxBackingStore = 1u << 26;
// 1,048,576 elements summed over every object table. Views, resources, interface elements and
// class instances take no bytes of their own in the structured block, so this is what bounds their
// tables.
constexpr UINT64 kMaxObjectElements = 1u << 20;
// Bounds the recursion of Fx50Type, through struct members and base classes alike, and with it the
// stack a file can use.
constexpr UINT kMaxTypeDepth = 32;
constexpr UINT kMaxInterfaceBindings = 253;

// The binary's object types (its own numbering).
enum EFileObjectType : UINT {
    // The values index kObjectD3DTypes and are compared with numbers out of the binary, so the
    // order is part of the format. FOT_Count sits in the middle as value 24 and is no type a file
    // may use: its table entry is D3D_SVT_VOID, and the 5.0 types go on at 25.
    FOT_Invalid, FOT_String, FOT_Blend, FOT_DepthStencil, FOT_Rasterizer, FOT_PixelShader, FOT_VertexShader,
    FOT_GeometryShader, FOT_GeometryShaderSO, FOT_Texture, FOT_Texture1D, FOT_Texture1DArray, FOT_Texture2D,
    FOT_Texture2DArray, FOT_Texture2DMS, FOT_Texture2DMSArray, FOT_Texture3D, FOT_TextureCube, FOT_ConstantBuffer,
    FOT_RenderTargetView, FOT_DepthStencilView, FOT_Sampler, FOT_Buffer, FOT_TextureCubeArray, FOT_Count,
    FOT_PixelShader5, FOT_VertexShader5, FOT_GeometryShader5, FOT_ComputeShader5, FOT_HullShader5, FOT_DomainShader5,
    FOT_RWTexture1D, FOT_RWTexture1DArray, FOT_RWTexture2D, FOT_RWTexture2DArray, FOT_RWTexture3D, FOT_RWBuffer,
    FOT_ByteAddressBuffer, FOT_RWByteAddressBuffer, FOT_StructuredBuffer, FOT_RWStructuredBuffer,
    FOT_RWStructuredBufferAlloc, FOT_RWStructuredBufferConsume, FOT_AppendStructuredBuffer,
    FOT_ConsumeStructuredBuffer, FOT_End,
};

// The Direct3D variable type of each object type of the binary (0: none, refused).
constexpr D3D_SHADER_VARIABLE_TYPE kObjectD3DTypes[FOT_End] = {
    D3D_SVT_VOID, D3D_SVT_STRING, D3D_SVT_BLEND, D3D_SVT_DEPTHSTENCIL, D3D_SVT_RASTERIZER, D3D_SVT_PIXELSHADER,
    D3D_SVT_VERTEXSHADER, D3D_SVT_GEOMETRYSHADER, D3D_SVT_GEOMETRYSHADER, D3D_SVT_TEXTURE, D3D_SVT_TEXTURE1D,
    D3D_SVT_TEXTURE1DARRAY, D3D_SVT_TEXTURE2D, D3D_SVT_TEXTURE2DARRAY, D3D_SVT_TEXTURE2DMS, D3D_SVT_TEXTURE2DMSARRAY,
    D3D_SVT_TEXTURE3D, D3D_SVT_TEXTURECUBE, D3D_SVT_VOID, D3D_SVT_RENDERTARGETVIEW, D3D_SVT_DEPTHSTENCILVIEW,
    D3D_SVT_SAMPLER, D3D_SVT_BUFFER, D3D_SVT_TEXTURECUBEARRAY, D3D_SVT_VOID, D3D_SVT_PIXELSHADER,
    D3D_SVT_VERTEXSHADER, D3D_SVT_GEOMETRYSHADER, D3D_SVT_COMPUTESHADER, D3D_SVT_HULLSHADER, D3D_SVT_DOMAINSHADER,
    D3D_SVT_RWTEXTURE1D, D3D_SVT_RWTEXTURE1DARRAY, D3D_SVT_RWTEXTURE2D, D3D_SVT_RWTEXTURE2DARRAY,
    D3D_SVT_RWTEXTURE3D, D3D_SVT_RWBUFFER, D3D_SVT_BYTEADDRESS_BUFFER, D3D_SVT_RWBYTEADDRESS_BUFFER,
    D3D_SVT_STRUCTURED_BUFFER, D3D_SVT_RWSTRUCTURED_BUFFER, D3D_SVT_RWSTRUCTURED_BUFFER, D3D_SVT_RWSTRUCTURED_BUFFER,
    D3D_SVT_APPEND_STRUCTURED_BUFFER, D3D_SVT_CONSUME_STRUCTURED_BUFFER,
};

// Relies on the six 5.0 shader types being neighbours in EFileObjectType (25 to 30). They are the
// types whose initializer is the nine-word record; the older shader types have one or two words.
bool isShader5(UINT t) { return t >= FOT_PixelShader5 && t <= FOT_DomainShader5; }

// Doubles as the test for whether an object type is a shader at all: on false, *stage is left
// untouched, so a caller may read it only after true. It sees the loader's object type, in which
// old and 5.0 shader types of one stage have already become the same.
bool stageOfObject(EObjectType t, EShaderStage* stage) {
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

// The state table: what each `iState` of an assignment sets.
enum EStateKind {
    // The kind decides how Fx50Assignments finds the destination and what it accepts as a value.
    // SK_Field and SK_PassNumber take numbers, SK_GenerateMips is refused, and the remaining kinds
    // take an object or NULL and set a pointer.
    SK_Field,        // a field of a state block's description (Lhs: ELhsType)
    SK_BlockObject,  // pass: the rasterizer, depth-stencil or blend block
    SK_RenderTarget,
    SK_DepthStencilView,
    SK_GenerateMips,
    SK_Shader,       // pass: the shader of stage Lhs
    SK_PassNumber,   // pass: stencil ref, blend factor, sample mask
    SK_Texture,      // sampler: the texture of legacy sampling
};

// One row of the table. Block is the kind of block the state may stand in, Columns the exact
// number of constants it takes, and Array the number of indices it accepts (an index must be below
// it). The meaning of Lhs depends on Kind: an ELhsType, an EBlockType, an EShaderStage or the
// number of a pass value.
struct SStateInfo {
    const char* Name;
    EBlockType Block;
    EStateKind Kind;
    UINT Lhs;
    UINT Columns;
    UINT Array;
};

// A row's position is the state number stored in the binary, so rows may be neither reordered nor
// removed. The order is by number and not by block: FillMode is 12, BorderColor is 52, and the
// hull, domain and compute shader states stand at 56 to 58, after the sampler states, although
// they belong to a pass.
constexpr SStateInfo kStates[] = {
    {"RasterizerState", EBT_Pass, SK_BlockObject, EBT_Rasterizer, 1, 1},
    {"DepthStencilState", EBT_Pass, SK_BlockObject, EBT_DepthStencil, 1, 1},
    {"BlendState", EBT_Pass, SK_BlockObject, EBT_Blend, 1, 1},
    {"RenderTargetView", EBT_Pass, SK_RenderTarget, 0, 1, 8},
    {"DepthStencilView", EBT_Pass, SK_DepthStencilView, 0, 1, 8},
    {"GenerateMips", EBT_Pass, SK_GenerateMips, 0, 1, 1},
    {"VertexShader", EBT_Pass, SK_Shader, ESS_Vertex, 1, 1},
    {"PixelShader", EBT_Pass, SK_Shader, ESS_Pixel, 1, 1},
    {"GeometryShader", EBT_Pass, SK_Shader, ESS_Geometry, 1, 1},
    {"DS_StencilRef", EBT_Pass, SK_PassNumber, 0, 1, 1},
    {"AB_BlendFactor", EBT_Pass, SK_PassNumber, 1, 4, 1},
    {"AB_SampleMask", EBT_Pass, SK_PassNumber, 2, 1, 1},
    {"FillMode", EBT_Rasterizer, SK_Field, ELHS_FillMode, 1, 1},
    {"CullMode", EBT_Rasterizer, SK_Field, ELHS_CullMode, 1, 1},
    {"FrontCounterClockwise", EBT_Rasterizer, SK_Field, ELHS_FrontCC, 1, 1},
    {"DepthBias", EBT_Rasterizer, SK_Field, ELHS_DepthBias, 1, 1},
    {"DepthBiasClamp", EBT_Rasterizer, SK_Field, ELHS_DepthBiasClamp, 1, 1},
    {"SlopeScaledDepthBias", EBT_Rasterizer, SK_Field, ELHS_SlopeScaledDepthBias, 1, 1},
    {"DepthClipEnable", EBT_Rasterizer, SK_Field, ELHS_DepthClipEnable, 1, 1},
    {"ScissorEnable", EBT_Rasterizer, SK_Field, ELHS_ScissorEnable, 1, 1},
    {"MultisampleEnable", EBT_Rasterizer, SK_Field, ELHS_MultisampleEnable, 1, 1},
    {"AntialiasedLineEnable", EBT_Rasterizer, SK_Field, ELHS_AntialiasedLineEnable, 1, 1},
    {"DepthEnable", EBT_DepthStencil, SK_Field, ELHS_DepthEnable, 1, 1},
    {"DepthWriteMask", EBT_DepthStencil, SK_Field, ELHS_DepthWriteMask, 1, 1},
    {"DepthFunc", EBT_DepthStencil, SK_Field, ELHS_DepthFunc, 1, 1},
    {"StencilEnable", EBT_DepthStencil, SK_Field, ELHS_StencilEnable, 1, 1},
    {"StencilReadMask", EBT_DepthStencil, SK_Field, ELHS_StencilReadMask, 1, 1},
    {"StencilWriteMask", EBT_DepthStencil, SK_Field, ELHS_StencilWriteMask, 1, 1},
    {"FrontFaceStencilFail", EBT_DepthStencil, SK_Field, ELHS_FrontFaceStencilFailOp, 1, 1},
    {"FrontFaceStencilDepthFail", EBT_DepthStencil, SK_Field, ELHS_FrontFaceStencilDepthFailOp, 1, 1},
    {"FrontFaceStencilPass", EBT_DepthStencil, SK_Field, ELHS_FrontFaceStencilPassOp, 1, 1},
    {"FrontFaceStencilFunc", EBT_DepthStencil, SK_Field, ELHS_FrontFaceStencilFunc, 1, 1},
    {"BackFaceStencilFail", EBT_DepthStencil, SK_Field, ELHS_BackFaceStencilFailOp, 1, 1},
    {"BackFaceStencilDepthFail", EBT_DepthStencil, SK_Field, ELHS_BackFaceStencilDepthFailOp, 1, 1},
    {"BackFaceStencilPass", EBT_DepthStencil, SK_Field, ELHS_BackFaceStencilPassOp, 1, 1},
    {"BackFaceStencilFunc", EBT_DepthStencil, SK_Field, ELHS_BackFaceStencilFunc, 1, 1},
    {"AlphaToCoverageEnable", EBT_Blend, SK_Field, ELHS_AlphaToCoverage, 1, 1},
    {"BlendEnable", EBT_Blend, SK_Field, ELHS_BlendEnable, 1, 8},
    {"SrcBlend", EBT_Blend, SK_Field, ELHS_SrcBlend, 1, 8},
    {"DestBlend", EBT_Blend, SK_Field, ELHS_DestBlend, 1, 8},
    {"BlendOp", EBT_Blend, SK_Field, ELHS_BlendOp, 1, 8},
    {"SrcBlendAlpha", EBT_Blend, SK_Field, ELHS_SrcBlendAlpha, 1, 8},
    {"DestBlendAlpha", EBT_Blend, SK_Field, ELHS_DestBlendAlpha, 1, 8},
    {"BlendOpAlpha", EBT_Blend, SK_Field, ELHS_BlendOpAlpha, 1, 8},
    {"RenderTargetWriteMask", EBT_Blend, SK_Field, ELHS_RenderTargetWriteMask, 1, 8},
    {"Filter", EBT_Sampler, SK_Field, ELHS_Filter, 1, 1},
    {"AddressU", EBT_Sampler, SK_Field, ELHS_AddressU, 1, 1},
    {"AddressV", EBT_Sampler, SK_Field, ELHS_AddressV, 1, 1},
    {"AddressW", EBT_Sampler, SK_Field, ELHS_AddressW, 1, 1},
    {"MipLODBias", EBT_Sampler, SK_Field, ELHS_MipLODBias, 1, 1},
    {"MaxAnisotropy", EBT_Sampler, SK_Field, ELHS_MaxAnisotropy, 1, 1},
    {"ComparisonFunc", EBT_Sampler, SK_Field, ELHS_ComparisonFunc, 1, 1},
    {"BorderColor", EBT_Sampler, SK_Field, ELHS_BorderColor, 4, 1},
    {"MinLOD", EBT_Sampler, SK_Field, ELHS_MinLOD, 1, 1},
    {"MaxLOD", EBT_Sampler, SK_Field, ELHS_MaxLOD, 1, 1},
    {"Texture", EBT_Sampler, SK_Texture, 0, 1, 1},
    {"HullShader", EBT_Pass, SK_Shader, ESS_Hull, 1, 1},
    {"DomainShader", EBT_Pass, SK_Shader, ESS_Domain, 1, 1},
    {"ComputeShader", EBT_Pass, SK_Shader, ESS_Compute, 1, 1},
};
// Upper bound for the state number of an assignment, tested before the number indexes kStates.
constexpr UINT kStateCount = UINT(sizeof(kStates) / sizeof(kStates[0]));
// Catches a row lost or added by mistake, which would shift the meaning of every state number
// after it. Two swapped rows keep the count and are not noticed here.
static_assert(kStateCount == 59, "the state table has 59 states");

// Serves the error message for a state found in the wrong kind of block, hence the names as an
// effect's source spells them.
const char* blockName(EBlockType b) {
    switch (b) {
    case EBT_Pass: return "pass";
    case EBT_Rasterizer: return "RasterizerState";
    case EBT_DepthStencil: return "DepthStencilState";
    case EBT_Blend: return "BlendState";
    case EBT_Sampler: return "SamplerState";
    default: return "block";
    }
}

// Assignment kinds of the binary.
enum { AK_Constant = 1, AK_Variable, AK_ConstIndex, AK_VariableIndex, AK_ExpressionIndex, AK_Expression,
       AK_InlineShader, AK_InlineShader5 };

// Counts the scalars of a whole variable, over all its array elements; Elements is 0 for a
// variable that is no array and then counts as one. A float4 gives 4, an array of two float3 gives
// 6, and a type that is not numeric gives 0, which is too few for any state.
UINT components(const SType* t) {
    if (t->VarType != EVT_Numeric) return 0;
    return t->NumericType.Rows * t->NumericType.Columns * std::max<UINT>(1, t->Elements);
}

// Rounds up to the next 16-byte register: 20 gives 32, while 32 stays 32. The addition is done in
// 64 bits, so a value close to the 32-bit limit does not wrap before the mask is applied.
UINT round16(UINT64 v) { return UINT((v + 15) & ~UINT64(15)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// CFx50Reader

bool CFx50Reader::Read(UINT* p, std::size_t count) {
    // Dividing what is left, rather than multiplying the count, keeps a huge count from
    // overflowing into a small byte size. On failure neither the position nor the caller's buffer
    // has changed.
    if (count > Remaining() / 4) return false;
    // Copying byte by byte matters because nothing in the format makes a word's address in the
    // binary a multiple of four.
    std::memcpy(p, m_pData + m_Position, count * 4);
    m_Position += count * 4;
    return true;
}

// Gives a pointer into the binary itself, not a copy, and a null pointer on failure. An offset
// equal to the block's size is refused even for zero bytes, a case Fx50Shader has to allow for.
bool CFx50Reader::Get(UINT offset, UINT size, const BYTE** pp) const {
    *pp = nullptr;
    // The order of the two tests matters: once the offset is known to be below the block's size
    // the subtraction cannot wrap. Adding offset and size instead would wrap for offset 100 and
    // size 0xffffffff and let the range through.
    if (offset >= m_cbUnstructured || size > m_cbUnstructured - offset) return false;
    *pp = m_pData + kHeaderSize + offset;
    return true;
}

// Leaves *p unchanged when the word does not fit. After a success, offset + 4 is at most the
// block's size, so callers can add 4 for the next word without a wrap.
bool CFx50Reader::GetU32(UINT offset, UINT* p) const {
    const BYTE* b;
    if (!Get(offset, 4, &b)) return false;
    std::memcpy(p, b, 4);
    return true;
}

// Success does not mean there is a name: offset 0 stands for no string and yields true with a null
// pointer. Callers that need a name test the pointer as well; those with an optional semantic,
// group name or string value keep the null.
bool CFx50Reader::String(UINT offset, const char** pp) const {
    *pp = nullptr;
    if (offset == 0) return true;
    if (offset >= m_cbUnstructured) return false;
    const BYTE* begin = m_pData + kHeaderSize + offset;
    // The terminator has to be found before the block ends. Otherwise a later strcmp or a %s in a
    // message would run on past the unstructured block.
    if (std::memchr(begin, 0, m_cbUnstructured - offset) == nullptr) return false;
    *pp = reinterpret_cast<const char*>(begin);
    return true;
}

// ---------------------------------------------------------------------------------------------
// CEffectLoader: fx_5_0

HRESULT CEffectLoader::NotImplemented(const char* format, ...) {
    // vsnprintf cuts longer text at 511 characters and still terminates it, so a long variable or
    // state name out of the binary cannot overrun the buffer.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    logMessage(kLogChannel, kLogFailure, "effect binary: %s", text);
    // A code of its own lets the caller tell a well-formed effect that uses an unsupported feature
    // from a malformed one.
    return E_NOTIMPL;
}

// The order of the stages follows from the data. The block reader moves through the structured
// block once, each stage continuing where the one before it stopped, and later stages look up
// variables loaded by earlier ones: interface initializers need the class instances, and passes
// need the shaders, state blocks and numeric variables. The first failure ends the load and leaves
// the effect partly filled.
HRESULT CEffectLoader::LoadFx50(const BYTE* pData, std::size_t size) {
    if (size < CFx50Reader::kHeaderSize)
        return Fail("%zu bytes are too short for the %u-byte header", size, CFx50Reader::kHeaderSize);
    // Copying the header gives aligned words, and from here on all counts are taken from this
    // copy.
    std::memcpy(m_Header, pData, sizeof(m_Header));
    const UINT tag = m_Header[H_Tag];
    if (tag != kTagFx50 && tag != kTagFx40 && tag != kTagFx41)
        return Fail("not an effect (tag 0x%08x; fx_5_0 is 0x%08x)", tag, kTagFx50);
    if (m_Header[H_PoolCBs] != 0 || m_Header[H_PoolNumeric] != 0 || m_Header[H_PoolObjects] != 0)
        return Fail("effect pools are not supported (pool counts %u, %u, %u)", m_Header[H_PoolCBs],
                    m_Header[H_PoolNumeric], m_Header[H_PoolObjects]);
    // Keeps the inline shaders a subset of all shaders: each inline shader uses up one of both
    // counts in Fx50Shader.
    if (m_Header[H_InlineShaders] > m_Header[H_TotalShaders])
        return Fail("%u inline shaders of %u shaders", m_Header[H_InlineShaders], m_Header[H_TotalShaders]);
    // Both operands are widened first. With a 32-bit sum, a block size close to 0xffffffff plus
    // the header would wrap to a small number and pass.
    if (UINT64(CFx50Reader::kHeaderSize) + m_Header[H_Unstructured] > size)
        return Fail("the unstructured block of %u bytes runs past the end of the %zu bytes", m_Header[H_Unstructured],
                    size);
    // Must come after the size test, because the reader trusts the block size it is given when it
    // checks offsets.
    m_Fx.Open(pData, size, m_Header[H_Unstructured]);
    m_NumericCount = m_Header[H_NumericVariables];
    m_ObjectCount = m_Header[H_ObjectVariables];
    HRESULT hr;
    if (FAILED(hr = Fx50Counts())) return hr;
    if (FAILED(hr = Fx50CBs())) return hr;
    if (FAILED(hr = Fx50ObjectVariables())) return hr;
    if (FAILED(hr = Fx50InterfaceVariables())) return hr;
    if (FAILED(hr = Fx50Groups())) return hr;
    return Fx50FinalChecks();
}

// Allocates every table from the header's counts. Each count is first held against what the
// structured block can hold (every record takes bytes there) or against the element limit.
HRESULT CEffectLoader::Fx50Counts() {
    CEffect* e = m_pEffect;
    const UINT* h = m_Header;
    // Nothing has been read yet, so this is the size of the whole structured block. The minimum
    // below and the capacities for annotations and passes are both taken from it.
    const UINT64 structured = m_Fx.Remaining();
    // The least bytes of the structured block each record takes (with its annotation count), and
    // each element of a string, state block or shader its initializer takes there (an offset, an
    // assignment count, a shader's offset or its 16-byte pass assignment). The final checks want
    // every announced element read, so a header that asks for more than its bytes can hold fails
    // here, before its tables are allocated and cleared.
    const UINT64 least = UINT64(h[H_CBs]) * 24 + UINT64(h[H_NumericVariables]) * 28 +
                         UINT64(h[H_ObjectVariables]) * 20 + UINT64(h[H_InterfaceVariables]) * 20 +
                         UINT64(h[H_Groups]) * 12 + UINT64(h[H_Techniques]) * 12 +
                         (UINT64(h[H_Strings]) + h[H_DepthStencilBlocks] + h[H_BlendBlocks] + h[H_RasterizerBlocks] +
                          h[H_Samplers] + h[H_TotalShaders]) *
                             4;
    // With 2 constant buffers and 10 numeric variables alone the minimum is 2 * 24 + 10 * 28 = 328
    // bytes, so a structured block of 300 bytes fails at this point.
    if (least > structured)
        return Fail("the header's counts need %llu bytes of records; the structured block has %llu",
                    (unsigned long long)least, (unsigned long long)structured);
    // The sum is kept in 64 bits, since twelve 32-bit counts could wrap to a small total.
    const UINT64 elements = UINT64(h[H_Strings]) + h[H_ShaderResources] + h[H_DepthStencilBlocks] + h[H_BlendBlocks] +
                            h[H_RasterizerBlocks] + h[H_Samplers] + h[H_RenderTargetViews] + h[H_DepthStencilViews] +
                            h[H_TotalShaders] + h[H_UnorderedAccessViews] + h[H_InterfaceElements] +
                            h[H_ClassInstanceElements];
    if (elements > kMaxObjectElements)
        return Fail("the header's counts ask for %llu object elements (at most %llu)", (unsigned long long)elements,
                    (unsigned long long)kMaxObjectElements);
    // Types, annotations and passes have no count of their own: their records bound them.
    m_TypeCapacity = h[H_Unstructured] / 28 + 1;
    // The smallest annotation has three words: name, type, and one string or value offset.
    m_AnnotationCapacity = UINT(structured / 12 + 1);
    // The smallest pass has three words too: its name, its assignment count and its annotation
    // count.
    m_PassCapacity = UINT(structured / 12 + 1);

    // Stores the count even when it is zero, but allocates nothing then, so the pointer keeps the
    // value it had. The element type is deduced from the pointer handed in. False means out of
    // memory and nothing else.
    auto take = [this](auto** pp, UINT* pCount, UINT n) {
        *pCount = n;
        if (n == 0) return true;
        *pp = m_BulkHeap.AllocateArray<std::remove_pointer_t<std::remove_reference_t<decltype(*pp)>>>(n);
        return *pp != nullptr;
    };
    // Takes the counts of the tables that are sized by capacity. Their real counters start at zero
    // below and grow with each record read.
    UINT unused;
    e->m_VariableCount = h[H_NumericVariables] + h[H_ObjectVariables] + h[H_InterfaceVariables];
    // One slot for each class instance element and each state block element, and two for each
    // constant buffer. The readers that take slots must keep to the same scheme, or the final
    // check on saved objects fails.
    e->m_MemberDataCount = h[H_ClassInstanceElements] + h[H_BlendBlocks] + h[H_RasterizerBlocks] +
                           h[H_DepthStencilBlocks] + h[H_Samplers] + 2 * h[H_CBs];
    if (!take(&e->m_pVariables, &e->m_VariableCount, e->m_VariableCount) || !take(&e->m_pCBs, &e->m_CBCount, h[H_CBs]) ||
        !take(&e->m_pStrings, &e->m_StringCount, h[H_Strings]) ||
        !take(&e->m_pShaderResources, &e->m_ShaderResourceCount, h[H_ShaderResources]) ||
        !take(&e->m_pDepthStencilBlocks, &e->m_DepthStencilBlockCount, h[H_DepthStencilBlocks]) ||
        !take(&e->m_pBlendBlocks, &e->m_BlendBlockCount, h[H_BlendBlocks]) ||
        !take(&e->m_pRasterizerBlocks, &e->m_RasterizerBlockCount, h[H_RasterizerBlocks]) ||
        !take(&e->m_pSamplerBlocks, &e->m_SamplerBlockCount, h[H_Samplers]) ||
        !take(&e->m_pRenderTargetViews, &e->m_RenderTargetViewCount, h[H_RenderTargetViews]) ||
        !take(&e->m_pDepthStencilViews, &e->m_DepthStencilViewCount, h[H_DepthStencilViews]) ||
        !take(&e->m_pShaderBlocks, &e->m_ShaderBlockCount, h[H_TotalShaders]) ||
        !take(&e->m_pAnonymousShaders, &e->m_AnonymousShaderCount, h[H_TotalShaders]) ||
        !take(&e->m_pUnorderedAccessViews, &e->m_UnorderedAccessViewCount, h[H_UnorderedAccessViews]) ||
        !take(&e->m_pInterfaces, &e->m_InterfaceCount, h[H_InterfaceElements]) ||
        !take(&e->m_pGroups, &e->m_GroupCount, h[H_Groups]) ||
        !take(&e->m_pTechniques, &e->m_TechniqueCount, h[H_Techniques]) ||
        !take(&e->m_pMemberDataBlocks, &e->m_MemberDataCount, e->m_MemberDataCount) ||
        !take(&e->m_pTypes, &unused, m_TypeCapacity) || !take(&e->m_pAnnotations, &unused, m_AnnotationCapacity) ||
        !take(&e->m_pPasses, &unused, m_PassCapacity))
        return E_OUTOFMEMORY;
    // From here on these counters are also the index of the next free element in their tables.
    e->m_TypeCount = e->m_AnnotationCount = e->m_PassCount = 0;
    // Ties anonymous shader i to shader block i for good, so the block number alone is enough to
    // find its wrapper.
    for (UINT i = 0; i < e->m_ShaderBlockCount; ++i) e->m_pAnonymousShaders[i].pShaderBlock = &e->m_pShaderBlocks[i];
    return S_OK;
}

// A type record, read once per offset (the compiler pools identical types).
HRESULT CEffectLoader::Fx50Type(UINT offset, SType** ppType, UINT depth) {
    auto known = m_TypesRead.find(offset);
    if (known != m_TypesRead.end()) {
        *ppType = known->second;
        return S_OK;
    }
    // The map catches a struct that contains itself through its members. The depth limit catches
    // other long chains, including one that comes back through base classes, because a struct is
    // no longer marked as in progress when its base is read.
    if (depth > kMaxTypeDepth || m_TypesInProgress.count(offset))
        return Fail("type at %u: nested too deeply or containing itself", offset);
    CEffect* e = m_pEffect;
    if (e->m_TypeCount >= m_TypeCapacity) return Fail("more type records than the unstructured block can hold");
    const BYTE* record;
    if (!m_Fx.Get(offset, 24, &record)) return Fail("type at %u lies outside the unstructured block", offset);
    UINT f[6];
    std::memcpy(f, record, sizeof(f));
    // The slot is taken before the record is checked. The reference stays valid during the
    // recursion below, which takes further slots, because the table does not grow.
    SType& t = e->m_pTypes[e->m_TypeCount++];
    const char* name;
    if (!m_Fx.String(f[0], &name)) return Fail("type at %u: its name lies outside the unstructured block", offset);
    // The name stays a pointer into the binary, as do the other strings of the loader. The cast
    // only fits the field's type; nothing is written through it here.
    t.pTypeName = const_cast<char*>(name);
    t.Elements = f[2];
    t.TotalSize = f[3];
    t.Stride = f[4];
    t.PackedSize = f[5];
    // Elements is 0 for a type that is not an array. The size formulas use n, while the stored 0
    // is kept because later index checks depend on it.
    const UINT n = std::max<UINT>(1, t.Elements);
    const char* shown = name ? name : "(unnamed)";
    // The published checks: whole registers between elements, no more packed bytes than bytes.
    if (t.Stride % 16 != 0 || UINT64(n) * t.Stride != round16(t.TotalSize) || t.PackedSize > t.TotalSize ||
        t.PackedSize % n != 0)
        return Fail("type '%s': sizes %u/%u/%u do not fit %u elements", shown, t.TotalSize, t.Stride, t.PackedSize, n);
    UINT variant;
    // The word after the six common ones: packed bits for a numeric type, the file's type number
    // for an object, and the member count for a struct. It was not covered by the 24-byte check
    // above.
    if (!m_Fx.GetU32(offset + 24, &variant)) return Fail("type '%s': its record is cut off", shown);
    UINT64 elementSize = 0, packed = 0;
    switch (f[1]) {
    case EVT_Numeric: {
        t.VarType = EVT_Numeric;
        SNumericType& nt = t.NumericType;
        // The layout and scalar fields are checked as numbers before they become enumerators:
        // a value past an enumeration's range is no value of it.
        const UINT layout = variant & 7, scalar = (variant >> 3) & 31;
        if (layout < ENL_Scalar || layout > ENL_Matrix || scalar < EST_Float || scalar > EST_Bool)
            return Fail("type '%s': numeric type 0x%x is not valid", shown, variant);
        nt.NumericLayout = ENumericLayout(layout);
        nt.ScalarType = EScalarType(scalar);
        nt.Rows = (variant >> 8) & 7;
        nt.Columns = (variant >> 11) & 7;
        nt.IsColumnMajor = (variant >> 14) & 1;
        // Packed arrays are refused below: the loader's offsets assume array elements that start
        // on a register of their own.
        const bool packedArray = (variant >> 15) & 1;
        if (nt.NumericLayout < ENL_Scalar || nt.NumericLayout > ENL_Matrix || nt.ScalarType < EST_Float ||
            nt.ScalarType > EST_Bool || nt.Rows < 1 || nt.Rows > 4 || nt.Columns < 1 || nt.Columns > 4 || packedArray ||
            (variant >> 16) != 0 || (nt.IsColumnMajor && nt.NumericLayout != ENL_Matrix) ||
            (nt.NumericLayout == ENL_Scalar && (nt.Rows != 1 || nt.Columns != 1)) ||
            (nt.NumericLayout == ENL_Vector && nt.Rows != 1))
            return Fail("type '%s': numeric type 0x%x is not valid", shown, variant);
        // Indexed by EScalarType, so the entries must stay in the order of that enumeration. The
        // range test above keeps the index inside the table.
        static const D3D_SHADER_VARIABLE_TYPE kScalar[] = {D3D_SVT_VOID, D3D_SVT_FLOAT, D3D_SVT_INT, D3D_SVT_UINT,
                                                           D3D_SVT_BOOL};
        t.Type = kScalar[nt.ScalarType];
        t.Class = nt.NumericLayout == ENL_Scalar   ? D3D_SVC_SCALAR
                  : nt.NumericLayout == ENL_Vector ? D3D_SVC_VECTOR
                  : nt.IsColumnMajor               ? D3D_SVC_MATRIX_COLUMNS
                                                   : D3D_SVC_MATRIX_ROWS;
        // Bytes from the start of an element to the end of its last component, without padding
        // behind it. A row-major matrix of 2 rows and 3 columns takes 16 * 1 + 4 * 3 = 28 bytes;
        // the same matrix column-major takes 16 * 2 + 4 * 2 = 40, as each of its three columns
        // starts a register.
        if (nt.NumericLayout != ENL_Matrix) elementSize = 4 * nt.Columns;
        else if (nt.IsColumnMajor) elementSize = 16 * (nt.Columns - 1) + 4 * nt.Rows;
        else elementSize = 16 * (nt.Rows - 1) + 4 * nt.Columns;
        // The tight size, as default values are stored: 24 bytes for either form of that matrix.
        packed = 4 * nt.Rows * nt.Columns;
        break;
    }
    case EVT_Object: {
        t.VarType = EVT_Object;
        // The bounds test must stand first, since the number comes from the file and indexes the
        // table.
        if (variant >= FOT_End || kObjectD3DTypes[variant] == D3D_SVT_VOID)
            return Fail("type '%s': object type %u is not known", shown, variant);
        t.Class = D3D_SVC_OBJECT;
        t.Type = kObjectD3DTypes[variant];
        t.ObjectType = ObjectTypeOf(t.Type);
        // Several file types map to one Direct3D type: a geometry shader with stream output, one
        // without and the 5.0 one all become D3D_SVT_GEOMETRYSHADER. Their initializers differ in
        // length, so Fx50ObjectVariables needs the original number to read the right count of
        // words.
        m_FileObjectType[&t] = variant;
        break;
    }
    case EVT_Struct: {
        t.VarType = EVT_Struct;
        t.Class = D3D_SVC_STRUCT;
        t.Type = D3D_SVT_VOID;
        const UINT members = variant;
        // The member records and the base-class and interface counts after them must fit.
        if (members == 0 || UINT64(offset) + 28 + 16 * UINT64(members) + 8 > m_Header[H_Unstructured])
            return Fail("type '%s': %u members do not fit the unstructured block", shown, members);
        t.StructType.Members = members;
        t.StructType.pMembers = m_BulkHeap.AllocateArray<SStructMember>(members);
        if (t.StructType.pMembers == nullptr) return E_OUTOFMEMORY;
        // Set before the members are read, so that a member type leading back to this offset is
        // recognised and refused instead of being followed again.
        m_TypesInProgress[offset] = true;
        // Where the members read so far end, in bytes from the start of the struct. It starts at
        // 0, so the first member has to lie at offset 0.
        UINT64 end = 0;
        for (UINT m = 0; m < members; ++m) {
            const BYTE* mr;
            if (!m_Fx.Get(offset + 28 + 16 * m, 16, &mr)) return Fail("type '%s': member %u is cut off", shown, m);
            UINT mf[4];
            std::memcpy(mf, mr, sizeof(mf));
            SStructMember& member = t.StructType.pMembers[m];
            const char *memberName, *semantic;
            // A member needs a name but may go without a semantic, which then stays null.
            if (!m_Fx.String(mf[0], &memberName) || memberName == nullptr || !m_Fx.String(mf[1], &semantic))
                return Fail("type '%s': member %u has no name", shown, m);
            member.pName = const_cast<char*>(memberName);
            member.pSemantic = const_cast<char*>(semantic);
            member.Offset = mf[2];
            HRESULT hr = Fx50Type(mf[3], &member.pType, depth + 1);
            if (FAILED(hr)) return hr;
            // Objects and interfaces have no bytes in a constant buffer, so they cannot be
            // members. Fx50Unpack depends on this, as it treats whatever is not numeric as a
            // struct.
            if (member.pType->VarType != EVT_Numeric && member.pType->VarType != EVT_Struct)
                return Fail("type '%s': member '%s' is not numeric", shown, memberName);
            // Each member starts where the one before it ended, or at the next register.
            if (member.Offset != end && member.Offset != round16(end))
                return Fail("type '%s': member '%s' at %u does not follow the member before it", shown, memberName,
                            member.Offset);
            end = UINT64(member.Offset) + member.pType->TotalSize;
            packed += member.pType->PackedSize;
        }
        m_TypesInProgress.erase(offset);
        // The stride is the members' end rounded up to whole registers: members ending at 20 need
        // a stride of 32.
        if (round16(end) != t.Stride) return Fail("type '%s': its members end at %llu, its stride is %u", shown,
                                                  (unsigned long long)end, t.Stride);
        elementSize = end;
        UINT tail[2];
        // The two words behind the last member record: the offset of the base class, or 0 for
        // none, and the number of interfaces.
        const UINT at = offset + 28 + 16 * members;
        if (!m_Fx.GetU32(at, &tail[0]) || !m_Fx.GetU32(at + 4, &tail[1]))
            return Fail("type '%s': its base class and interfaces are cut off", shown);
        // Keeps 4 * tail[1] below the size of the block, so the multiplication in the next test
        // cannot wrap.
        if (tail[1] > m_Header[H_Unstructured] / 4) return Fail("type '%s': %u interfaces", shown, tail[1]);
        const BYTE* interfaces;
        // The interface list is tested for its extent; the entries themselves are not read. What
        // the loader keeps is whether there are any.
        if (tail[1] > 0 && !m_Fx.Get(at + 8, 4 * tail[1], &interfaces))
            return Fail("type '%s': its interfaces are cut off", shown);
        if (tail[0] != 0) {
            HRESULT hr = Fx50Type(tail[0], &t.StructType.pBaseClass, depth + 1);
            if (FAILED(hr)) return hr;
            if (t.StructType.pBaseClass->VarType != EVT_Struct) return Fail("type '%s': its base is not a class", shown);
        }
        // Inherited: a class whose base implements an interface counts as implementing one itself.
        // Fx50NumericVariable uses the flag to set up class instances, and interface initializers
        // accept only variables whose type has it.
        t.StructType.ImplementsInterface =
            tail[1] > 0 || (t.StructType.pBaseClass != nullptr && t.StructType.pBaseClass->StructType.ImplementsInterface);
        if (t.StructType.ImplementsInterface) t.Class = D3D_SVC_INTERFACE_CLASS;
        break;
    }
    // An interface has no layout to compare, so its sizes get no more than the rough test above.
    case EVT_Interface:
        t.VarType = EVT_Interface;
        t.Class = D3D_SVC_INTERFACE_POINTER;
        t.Type = D3D_SVT_INTERFACE_POINTER;
        break;
    default:
        return Fail("type '%s': kind %u is not numeric, object, struct or interface", shown, f[1]);
    }
    if (t.VarType == EVT_Numeric || t.VarType == EVT_Struct) {
        // The sizes must be those of the layout, so that no element or member reaches past the
        // variable's bytes.
        const UINT64 total = UINT64(n - 1) * t.Stride + elementSize;
        if (t.TotalSize != total || t.PackedSize != packed * n || round16(elementSize) > t.Stride)
            return Fail("type '%s': sizes %u/%u/%u are not those of its layout (%llu/%llu)", shown, t.TotalSize,
                        t.Stride, t.PackedSize, (unsigned long long)total, (unsigned long long)(packed * n));
    } else if (t.VarType == EVT_Object) {
        // Objects take no space in a buffer, so whatever the file says about their sizes is
        // dropped.
        t.TotalSize = t.Stride = t.PackedSize = 0;
    }
    // Entered only once the type is complete and its sizes are confirmed, so a hit in the map
    // needs no further checks.
    m_TypesRead[offset] = &t;
    *ppType = &t;
    return S_OK;
}

// Spreads tightly packed data out to the layout of a constant buffer.
HRESULT CEffectLoader::Fx50Unpack(const SType* t, BYTE* pDest, const BYTE* pSource, UINT size, UINT* pUsed) {
    const UINT n = std::max<UINT>(1, t->Elements);
    if (t->VarType == EVT_Numeric) {
        const SNumericType& nt = t->NumericType;
        for (UINT el = 0; el < n; ++el)
            for (UINT r = 0; r < nt.Rows; ++r)
                for (UINT c = 0; c < nt.Columns; ++c) {
                    // *pUsed grows in steps of 4 and only after this test, so it stays at or below
                    // size and the subtraction does not wrap.
                    if (size - *pUsed < 4) return Fail("a default value is shorter than its type '%s'", t->pTypeName);
                    // The destination depends on the layout, the source does not: packed values
                    // are row after row even for a matrix stored by columns.
                    std::memcpy(pDest + NumericComponentOffset(t, el, r, c), pSource + *pUsed, 4);
                    *pUsed += 4;
                }
        return S_OK;
    }
    for (UINT el = 0; el < n; ++el)
        for (UINT m = 0; m < t->StructType.Members; ++m) {
            const SStructMember& member = t->StructType.pMembers[m];
            // A member's place is found from the element and its offset: in element 1 of a struct
            // with stride 32, a member at offset 16 goes to byte 48.
            HRESULT hr = Fx50Unpack(member.pType, pDest + el * t->Stride + member.Offset, pSource, size, pUsed);
            if (FAILED(hr)) return hr;
        }
    return S_OK;
}

// Reads one owner's annotations into neighbouring slots of the shared table. They stay neighbours
// because neither a type nor a value read in between takes an annotation slot. With a count of
// zero the owner gets a null pointer.
HRESULT CEffectLoader::Fx50Annotations(UINT* pCount, SAnnotation** ppAnnotations) {
    CEffect* e = m_pEffect;
    UINT count;
    if (!m_Fx.Read(&count, 1)) return Fail("an annotation count is cut off");
    *pCount = count;
    *ppAnnotations = nullptr;
    if (count == 0) return S_OK;
    // The first test guards the table and the second the bytes. 12 bytes is the least an
    // annotation can take, so a wild count fails before the loop starts.
    if (count > m_AnnotationCapacity - e->m_AnnotationCount || count > m_Fx.Remaining() / 12)
        return Fail("%u annotations do not fit the structured block", count);
    *ppAnnotations = &e->m_pAnnotations[e->m_AnnotationCount];
    for (UINT i = 0; i < count; ++i) {
        SAnnotation& a = e->m_pAnnotations[e->m_AnnotationCount++];
        UINT f[2];
        if (!m_Fx.Read(f, 2)) return Fail("annotation %u is cut off", i);
        const char* name;
        if (!m_Fx.String(f[0], &name) || name == nullptr) return Fail("annotation %u has no name", i);
        a.pName = const_cast<char*>(name);
        a.ExplicitBindPoint = kNoBindPoint;
        HRESULT hr = Fx50Type(f[1], &a.pType);
        if (FAILED(hr)) return hr;
        const UINT n = std::max<UINT>(1, a.pType->Elements);
        // A string annotation has its offsets inline in the structured block, one for each
        // element. A numeric or struct annotation has a single offset to all of its packed bytes.
        if (a.pType->IsObjectType(EOT_String)) {
            // Tested before the allocation, so the array cannot be larger than the offsets still
            // left in the file.
            if (n > m_Fx.Remaining() / 4) return Fail("annotation '%s': its strings are cut off", name);
            a.Data.pString = m_BulkHeap.AllocateArray<SString>(n);
            if (a.Data.pString == nullptr) return E_OUTOFMEMORY;
            for (UINT k = 0; k < n; ++k) {
                UINT o = 0;
                const char* s;
                if (!m_Fx.Read(&o, 1) || !m_Fx.String(o, &s)) return Fail("annotation '%s': its string lies outside the unstructured block", name);
                a.Data.pString[k].pString = const_cast<char*>(s);
            }
        } else if (a.pType->VarType == EVT_Numeric || a.pType->VarType == EVT_Struct) {
            UINT o;
            const BYTE* value;
            if (!m_Fx.Read(&o, 1)) return Fail("annotation '%s': its value is cut off", name);
            // Offset 0 is refused because, unlike a variable's default, an annotation has no other
            // source for its value.
            if (o == 0 || !m_Fx.Get(o, a.pType->PackedSize, &value))
                return Fail("annotation '%s': its value lies outside the unstructured block", name);
            // The value stays packed and in place. Code that reads an annotation must therefore
            // not apply the constant-buffer offsets that variables use.
            a.Data.pGeneric = const_cast<BYTE*>(value);
        } else {
            return Fail("annotation '%s': only numeric, struct and string annotations are valid", name);
        }
    }
    return S_OK;
}

// Each buffer's record is followed by its annotations and then by its numeric variables, and all
// of this must be read before the next buffer's record. The variables therefore fill the front of
// the variable table, buffer after buffer, and each buffer points at its own run of them.
HRESULT CEffectLoader::Fx50CBs() {
    CEffect* e = m_pEffect;
    UINT64 backing = 0;
    for (UINT i = 0; i < e->m_CBCount; ++i) {
        SConstantBuffer& cb = e->m_pCBs[i];
        // Name, size, flags, number of variables and bind point, in this order.
        UINT f[5];
        if (!m_Fx.Read(f, 5)) return Fail("constant buffer %u is cut off", i);
        const char* name;
        if (!m_Fx.String(f[0], &name) || name == nullptr) return Fail("constant buffer %u has no name", i);
        cb.pName = const_cast<char*>(name);
        cb.Size = f[1];
        cb.IsTBuffer = (f[2] & 1) != 0;
        cb.IsSingle = (f[2] & 2) != 0;
        cb.ExplicitBindPoint = f[4];
        cb.pEffect = e;
        // The limit depends on the flag read just above: a buffer of 131,072 bytes passes as a
        // texture buffer and fails as a constant buffer. Whole registers are required of both.
        if (cb.Size % 16 != 0 || cb.Size > (cb.IsTBuffer ? kMaxTextureBufferSize : kMaxConstantBufferSize))
            return Fail("constant buffer '%s': size %u is not a multiple of 16 within the limit", name, cb.Size);
        backing += cb.Size;
        if (backing > kMaxBackingStore) return Fail("constant buffers of more than %llu bytes", (unsigned long long)kMaxBackingStore);
        // A buffer of size 0 is accepted and gets no backing store. Nothing is written through the
        // null pointer, because a numeric or struct variable takes at least 4 bytes and so cannot
        // fit in it.
        if (cb.Size > 0) {
            cb.pBackingStore = m_BulkHeap.AllocateArray<BYTE>(cb.Size);
            if (cb.pBackingStore == nullptr) return E_OUTOFMEMORY;
        }
        cb.IsDirty = true;  // an effect's buffers start out needing an upload of their defaults
        // Two neighbouring slots, the buffer first and its view second. Code that uses the saved
        // objects has to keep to this order. The table has these slots in reserve for each buffer,
        // so no bounds test is needed.
        cb.pMemberData = &e->m_pMemberDataBlocks[m_MemberDataUsed];
        cb.pMemberData[0].Type = MDT_Buffer;
        cb.pMemberData[1].Type = MDT_ShaderResourceView;
        m_MemberDataUsed += 2;
        HRESULT hr = Fx50Annotations(&cb.AnnotationCount, &cb.pAnnotations);
        if (FAILED(hr)) return hr;
        // The loaded count never passes the header's count here, so the difference cannot wrap.
        // The test keeps the loop below out of the slots meant for object and interface variables.
        if (f[3] > m_Header[H_NumericVariables] - m_VariablesLoaded)
            return Fail("constant buffer '%s': %u variables, more than the header's %u numeric variables", name, f[3],
                        m_Header[H_NumericVariables]);
        cb.VariableCount = f[3];
        cb.pVariables = f[3] ? &e->m_pVariables[m_VariablesLoaded] : nullptr;
        for (UINT v = 0; v < f[3]; ++v) {
            SGlobalVariable& var = e->m_pVariables[m_VariablesLoaded++];
            if (FAILED(hr = Fx50NumericVariable(&cb, &var))) return hr;
        }
    }
    // Too many variables were already refused buffer by buffer; this finds too few. Without it the
    // object variables would start at a lower slot than the counts provide for.
    if (m_VariablesLoaded != m_Header[H_NumericVariables])
        return Fail("%u numeric variables were read, the header gives %u", m_VariablesLoaded,
                    m_Header[H_NumericVariables]);
    return S_OK;
}

// The six words are name, type, semantic, offset in the buffer, offset of the default value and
// flags. The buffer's backing store must be allocated before the call, as the default is written
// straight into it.
HRESULT CEffectLoader::Fx50NumericVariable(SConstantBuffer* pCB, SGlobalVariable* pVar) {
    CEffect* e = m_pEffect;
    UINT f[6];
    if (!m_Fx.Read(f, 6)) return Fail("a numeric variable of '%s' is cut off", pCB->pName);
    const char *name, *semantic;
    if (!m_Fx.String(f[0], &name) || name == nullptr || !m_Fx.String(f[2], &semantic))
        return Fail("a numeric variable of '%s' has no name", pCB->pName);
    pVar->pName = const_cast<char*>(name);
    pVar->pSemantic = const_cast<char*>(semantic);
    HRESULT hr = Fx50Type(f[1], &pVar->pType);
    if (FAILED(hr)) return hr;
    const SType* t = pVar->pType;
    if (t->VarType != EVT_Numeric && t->VarType != EVT_Struct)
        return Fail("variable '%s': a constant buffer holds numeric and struct variables only", name);
    // The sum is formed in 64 bits so that an offset near 0xffffffff cannot wrap. TotalSize has
    // been confirmed against the layout, so every component of the variable lies inside the
    // backing store once this holds.
    if (UINT64(f[3]) + t->TotalSize > pCB->Size)
        return Fail("variable '%s': offset %u and size %u run past its buffer of %u bytes", name, f[3], t->TotalSize,
                    pCB->Size);
    pVar->pCB = pCB;
    pVar->BufferOffset = f[3];
    // With the flag set, the bind point is the variable's byte offset in its buffer.
    pVar->ExplicitBindPoint = (f[5] & 4) ? f[3] : kNoBindPoint;
    pVar->Data.pNumeric = pCB->pBackingStore + f[3];
    // Without a default the bytes stay as the backing store was allocated.
    if (f[4] != 0) {
        const BYTE* value;
        // The source holds the packed size, not the size in the buffer: an array of three floats
        // reads 12 bytes here and is spread over 36.
        if (!m_Fx.Get(f[4], t->PackedSize, &value))
            return Fail("variable '%s': its default value lies outside the unstructured block", name);
        UINT used = 0;
        if (FAILED(hr = Fx50Unpack(t, pVar->Data.pNumeric, value, t->PackedSize, &used))) return hr;
        if (used != t->PackedSize) return Fail("variable '%s': its default value is not %u bytes", name, t->PackedSize);
    }
    // A variable of a class implementing an interface is a class instance (outside texture buffers).
    if (t->VarType == EVT_Struct && t->StructType.ImplementsInterface && !pCB->IsTBuffer) {
        const UINT n = std::max<UINT>(1, t->Elements);
        // The subtraction cannot wrap, because the count used is raised only after this test. It
        // also guarantees the slots taken below, since the saved-object table was sized with the
        // same header count.
        if (n > m_Header[H_ClassInstanceElements] - m_ClassInstancesUsed)
            return Fail("variable '%s': more class instances than the header's %u", name,
                        m_Header[H_ClassInstanceElements]);
        m_ClassInstancesUsed += n;
        // One slot for each element, in a row, so element k of the variable is found at
        // pMemberData[k].
        pVar->pMemberData = &e->m_pMemberDataBlocks[m_MemberDataUsed];
        for (UINT k = 0; k < n; ++k) e->m_pMemberDataBlocks[m_MemberDataUsed++].Type = MDT_ClassInstance;
    }
    return Fx50Annotations(&pVar->AnnotationCount, &pVar->pAnnotations);
}

// Searches the variables loaded so far, in file order, and returns the first with that name. The
// comparison needs no null test because a variable without a name is refused on loading. A null
// name to look for gives a null result, which lets callers pass on an optional string.
SGlobalVariable* CEffectLoader::Fx50Find(const char* name) const {
    for (UINT i = 0; name != nullptr && i < m_VariablesLoaded; ++i)
        if (std::strcmp(m_pEffect->m_pVariables[i].pName, name) == 0) return &m_pEffect->m_pVariables[i];
    return nullptr;
}

// A shader block for a data block of bytecode: `oShader` points at {u32 size, bytes}; size 0 is
// the stage's NULL shader.
HRESULT CEffectLoader::Fx50Shader(EShaderStage stage, UINT oShader, const UINT* pSODecls, UINT cSODecls,
                                  UINT rasterizedStream, UINT cBindings, UINT oBindings, bool isInline,
                                  SShaderBlock** ppBlock) {
    CEffect* e = m_pEffect;
    if (m_ShadersUsed >= e->m_ShaderBlockCount)
        return Fail("more shaders than the header's %u", e->m_ShaderBlockCount);
    // The inline count is raised as part of the test, and for inline shaders alone, so it can be
    // compared with the header at the end.
    if (isInline && m_InlineShadersUsed++ >= m_Header[H_InlineShaders])
        return Fail("more inline shaders than the header's %u", m_Header[H_InlineShaders]);
    SShaderBlock& b = e->m_pShaderBlocks[m_ShadersUsed++];
    b.IsValid = TRUE;
    b.pVT = ShaderVTable(stage);
    *ppBlock = &b;
    UINT size;
    if (!m_Fx.GetU32(oShader, &size)) return Fail("a shader lies outside the unstructured block");
    const BYTE* code;
    // When the size word is the last word of the block, the position after it is outside and Get
    // fails even for zero bytes. A NULL shader may lie there, hence the exception for size 0.
    if (!m_Fx.Get(oShader + 4, size, &code) && size != 0) return Fail("a shader's %u bytes run past the unstructured block", size);
    // Stream output belongs to geometry shaders alone.
    if (stage != ESS_Geometry)
        for (UINT i = 0; i < cSODecls; ++i)
            if (pSODecls[i] != 0) return Fail("a shader of another stage than geometry has a stream-output declaration");
    if (size == 0) {
        if (cBindings != 0 || cSODecls != 0) return Fail("a NULL shader with stream output or interface bindings");
        // The missing reflection data is what marks the NULL shader; the block itself counts as
        // valid and has its stage's function table.
        return S_OK;  // no reflection data: the NULL shader of its stage
    }
    SShaderBlockReflectionData* r = m_BulkHeap.AllocateArray<SShaderBlockReflectionData>(1);
    if (r == nullptr) return E_OUTOFMEMORY;
    b.pReflectionData = r;
    r->pBytecode = const_cast<BYTE*>(code);
    r->BytecodeLength = size;
    r->RasterizedStream = rasterizedStream;
    r->IsInline = isInline;
    for (UINT i = 0; i < cSODecls; ++i) {
        const char* decl;
        // Offset 0 is allowed and leaves that stream without a declaration.
        if (!m_Fx.String(pSODecls[i], &decl)) return Fail("a stream-output declaration lies outside the unstructured block");
        r->pStreamOutDecls[i] = const_cast<char*>(decl);
    }
    // Has to precede the multiplication and the allocation below: with at most 253 bindings the
    // table takes no more than 2024 bytes.
    if (cBindings > kMaxInterfaceBindings) return Fail("a shader with %u interface bindings (at most %u)", cBindings, kMaxInterfaceBindings);
    if (cBindings > 0) {
        const BYTE* bindings;
        if (!m_Fx.Get(oBindings, 8 * cBindings, &bindings)) return Fail("a shader's interface bindings are cut off");
        r->InterfaceParameterCount = cBindings;
        r->pInterfaceParameters = m_BulkHeap.AllocateArray<SInterfaceParameter>(cBindings);
        if (r->pInterfaceParameters == nullptr) return E_OUTOFMEMORY;
        for (UINT i = 0; i < cBindings; ++i) {
            UINT bf[2];
            std::memcpy(bf, bindings + 8 * i, 8);
            const char* instance;
            if (!m_Fx.String(bf[0], &instance) || instance == nullptr) return Fail("interface binding %u has no name", i);
            // Each binding is two words: the offset of the instance's name, and an index that is
            // stored as it stands. Whether the instance exists is not looked up at this stage.
            r->pInterfaceParameters[i] = {const_cast<char*>(instance), bf[1]};
        }
    }
    return S_OK;
}

// The 36-byte shader record of the 5.0 types: bytecode, four stream-output declarations and how
// many count, the rasterized stream, the interface bindings.
HRESULT CEffectLoader::Fx50Shader5(EShaderStage stage, UINT offset, bool isInline, SShaderBlock** ppBlock) {
    const BYTE* record;
    if (!m_Fx.Get(offset, 36, &record)) return Fail("a shader record lies outside the unstructured block");
    UINT f[9];
    std::memcpy(f, record, sizeof(f));
    // Holds the count to the four declaration words of the record, f[1] to f[4]. A larger one
    // would make Fx50Shader take the words after them for offsets.
    if (f[5] > D3D11_SO_STREAM_COUNT) return Fail("a shader with %u stream-output declarations (at most 4)", f[5]);
    return Fx50Shader(stage, f[0], &f[1], f[5], f[6], f[7], f[8], isInline, ppBlock);
}

// A variable's record is followed by its initializer, whose length depends on the type, and then
// by its annotations. A type read with the wrong initializer length would throw off everything
// after it, which is why unknown kinds are refused instead of skipped.
HRESULT CEffectLoader::Fx50ObjectVariables() {
    CEffect* e = m_pEffect;
    for (UINT i = 0; i < m_Header[H_ObjectVariables]; ++i) {
        // The slot is filled while the loaded count still excludes it. An assignment inside a
        // sampler or state block therefore cannot name the variable it belongs to.
        SGlobalVariable& var = e->m_pVariables[m_VariablesLoaded];
        UINT f[4];
        if (!m_Fx.Read(f, 4)) return Fail("object variable %u is cut off", i);
        const char *name, *semantic;
        if (!m_Fx.String(f[0], &name) || name == nullptr || !m_Fx.String(f[2], &semantic))
            return Fail("object variable %u has no name", i);
        var.pName = const_cast<char*>(name);
        var.pSemantic = const_cast<char*>(semantic);
        var.ExplicitBindPoint = f[3];
        HRESULT hr = Fx50Type(f[1], &var.pType);
        if (FAILED(hr)) return hr;
        const SType* t = var.pType;
        if (t->VarType != EVT_Object) return Fail("variable '%s': not an object type", name);
        // Present for every object type, since Fx50Type notes the number when it creates the type.
        const UINT fileType = m_FileObjectType[t];
        const UINT n = std::max<UINT>(1, t->Elements);
        // Claims n neighbouring elements of one table. Afterwards *pUsed - n is the first of them,
        // which is how the branches below find their data. Nothing is claimed when they do not
        // fit.
        auto take = [&](UINT* pUsed, UINT available) -> bool {
            if (n > available - *pUsed) return false;
            *pUsed += n;
            return true;
        };
        EShaderStage stage;
        if (t->IsObjectType(EOT_String)) {
            if (!take(&m_StringsUsed, e->m_StringCount)) return Fail("variable '%s': more strings than the header's %u", name, e->m_StringCount);
            var.Data.pString = &e->m_pStrings[m_StringsUsed - n];
            for (UINT k = 0; k < n; ++k) {
                UINT o;
                const char* s;
                if (!m_Fx.Read(&o, 1) || !m_Fx.String(o, &s)) return Fail("variable '%s': its string lies outside", name);
                var.Data.pString[k].pString = const_cast<char*>(s);
            }
        } else if (stageOfObject(t->ObjectType, &stage)) {
            for (UINT k = 0; k < n; ++k) {
                SShaderBlock* block = nullptr;
                if (isShader5(fileType)) {
                    // The 36-byte 5.0 record follows the variable in the structured block.
                    UINT r[9];
                    if (!m_Fx.Read(r, 9)) return Fail("variable '%s': its shader record is cut off", name);
                    if (r[5] > D3D11_SO_STREAM_COUNT)
                        return Fail("variable '%s': %u stream-output declarations (at most 4)", name, r[5]);
                    hr = Fx50Shader(stage, r[0], &r[1], r[5], r[6], r[7], r[8], false, &block);
                } else {
                    UINT r[2] = {0, 0};
                    // An older shader has the offset of its bytecode, and a geometry shader with
                    // stream output one more offset for the declaration. words - 1 is then the
                    // number of declarations passed on.
                    const UINT words = fileType == FOT_GeometryShaderSO ? 2 : 1;
                    if (!m_Fx.Read(r, words)) return Fail("variable '%s': its shader is cut off", name);
                    hr = Fx50Shader(stage, r[0], &r[1], words - 1, 0, 0, 0, false, &block);
                }
                if (FAILED(hr)) return hr;
                if (k == 0) var.Data.pShader = block;
            }
        } else if (t->IsStateBlockObject()) {
            // The choice of counter, limit and slot type is made once for the whole array, so that
            // a single loop can serve four kinds of block. The default case is the sampler.
            UINT* pUsed;
            UINT available;
            EMemberDataType saved;
            switch (t->ObjectType) {
            case EOT_Blend: pUsed = &m_BlendUsed; available = e->m_BlendBlockCount; saved = MDT_BlendState; break;
            case EOT_DepthStencil: pUsed = &m_DepthStencilUsed; available = e->m_DepthStencilBlockCount; saved = MDT_DepthStencilState; break;
            case EOT_Rasterizer: pUsed = &m_RasterizerUsed; available = e->m_RasterizerBlockCount; saved = MDT_RasterizerState; break;
            default: pUsed = &m_SamplerUsed; available = e->m_SamplerBlockCount; saved = MDT_SamplerState; break;
            }
            // Kept aside because take moves the counter on; the loop and the final pointer both
            // count from it.
            const UINT first = *pUsed;
            if (!take(pUsed, available)) return Fail("variable '%s': more %s elements than the header's %u", name, t->pTypeName ? t->pTypeName : "state", available);
            var.pMemberData = &e->m_pMemberDataBlocks[m_MemberDataUsed];
            for (UINT k = 0; k < n; ++k) {
                e->m_pMemberDataBlocks[m_MemberDataUsed++].Type = saved;
                // The two views of one element that Fx50Assignments needs: the common base for the
                // list of kept assignments, and the raw description that the values go into.
                SBaseBlock* block;
                void* store;
                switch (t->ObjectType) {
                case EOT_Blend: {
                    SBlendBlock& b = e->m_pBlendBlocks[first + k];
                    // The type has to be set before the assignments are read: they are checked
                    // against it, and it decides whether annotations are expected after the count.
                    b.BlockType = EBT_Blend;
                    // Defaults first, then the assignments over them, so a field the effect does
                    // not mention keeps its default. The other three kinds follow the same order.
                    InitBlendDesc(&b.BackingStore);
                    block = &b;
                    store = &b.BackingStore;
                    break;
                }
                case EOT_DepthStencil: {
                    SDepthStencilBlock& b = e->m_pDepthStencilBlocks[first + k];
                    b.BlockType = EBT_DepthStencil;
                    InitDepthStencilDesc(&b.BackingStore);
                    block = &b;
                    store = &b.BackingStore;
                    break;
                }
                case EOT_Rasterizer: {
                    SRasterizerBlock& b = e->m_pRasterizerBlocks[first + k];
                    b.BlockType = EBT_Rasterizer;
                    InitRasterizerDesc(&b.BackingStore);
                    block = &b;
                    store = &b.BackingStore;
                    break;
                }
                default: {
                    SSamplerBlock& b = e->m_pSamplerBlocks[first + k];
                    b.BlockType = EBT_Sampler;
                    InitSamplerDesc(&b.BackingStore.SamplerDesc);
                    block = &b;
                    // The whole backing store and not just the description, because a sampler also
                    // has the texture pointer, which lies outside SamplerDesc.
                    store = &b.BackingStore;
                    break;
                }
                }
                // Each element has its own assignment count and records in the structured block,
                // so this must run once for each element and in order.
                if (FAILED(hr = Fx50Assignments(block, store, name))) return hr;
            }
            switch (t->ObjectType) {
            case EOT_Blend: var.Data.pBlend = &e->m_pBlendBlocks[first]; break;
            case EOT_DepthStencil: var.Data.pDepthStencil = &e->m_pDepthStencilBlocks[first]; break;
            case EOT_Rasterizer: var.Data.pRasterizer = &e->m_pRasterizerBlocks[first]; break;
            default: var.Data.pSampler = &e->m_pSamplerBlocks[first]; break;
            }
        } else if (t->IsShaderResource()) {
            // Resources and views have no initializer: they claim their elements and read nothing
            // from the structured block.
            if (!take(&m_ResourcesUsed, e->m_ShaderResourceCount)) return Fail("variable '%s': more shader resources than the header's %u", name, e->m_ShaderResourceCount);
            var.Data.pShaderResource = &e->m_pShaderResources[m_ResourcesUsed - n];
        } else if (t->IsUnorderedAccessView()) {
            if (!take(&m_UAVsUsed, e->m_UnorderedAccessViewCount)) return Fail("variable '%s': more unordered-access views than the header's %u", name, e->m_UnorderedAccessViewCount);
            var.Data.pUnorderedAccessView = &e->m_pUnorderedAccessViews[m_UAVsUsed - n];
        } else if (t->IsRenderTargetView()) {
            if (!take(&m_RTVsUsed, e->m_RenderTargetViewCount)) return Fail("variable '%s': more render-target views than the header's %u", name, e->m_RenderTargetViewCount);
            var.Data.pRenderTargetView = &e->m_pRenderTargetViews[m_RTVsUsed - n];
        } else if (t->IsDepthStencilView()) {
            if (!take(&m_DSVsUsed, e->m_DepthStencilViewCount)) return Fail("variable '%s': more depth-stencil views than the header's %u", name, e->m_DepthStencilViewCount);
            var.Data.pDepthStencilView = &e->m_pDepthStencilViews[m_DSVsUsed - n];
        } else {
            // Reached by object types that Fx50Type knows but that none of the branches above
            // accepts.
            return Fail("variable '%s': objects of type %u are not valid globals", name, fileType);
        }
        if (FAILED(hr = Fx50Annotations(&var.AnnotationCount, &var.pAnnotations))) return hr;
        ++m_VariablesLoaded;  // from now on assignments may name it
    }
    return S_OK;
}

// Interface variables come after all others, which is what allows their initializers to name any
// class instance by Fx50Find. They fill the last part of the variable table.
HRESULT CEffectLoader::Fx50InterfaceVariables() {
    CEffect* e = m_pEffect;
    for (UINT i = 0; i < m_Header[H_InterfaceVariables]; ++i) {
        SGlobalVariable& var = e->m_pVariables[m_VariablesLoaded];
        UINT f[4];
        if (!m_Fx.Read(f, 4)) return Fail("interface variable %u is cut off", i);
        const char* name;
        if (!m_Fx.String(f[0], &name) || name == nullptr) return Fail("interface variable %u has no name", i);
        var.pName = const_cast<char*>(name);
        var.ExplicitBindPoint = kNoBindPoint;
        HRESULT hr = Fx50Type(f[1], &var.pType);
        if (FAILED(hr)) return hr;
        if (!var.pType->IsInterface()) return Fail("variable '%s': not an interface type", name);
        const UINT n = std::max<UINT>(1, var.pType->Elements);
        // An interface array takes one element of the interface table for each of its elements, in
        // a row.
        if (n > e->m_InterfaceCount - m_InterfacesUsed)
            return Fail("variable '%s': more interface elements than the header's %u", name, e->m_InterfaceCount);
        var.Data.pInterface = &e->m_pInterfaces[m_InterfacesUsed];
        m_InterfacesUsed += n;
        if (f[2] != 0) {
            // Each element names a class instance loaded before it, and an element of it.
            const BYTE* init;
            // The division comes first so that 8 * n cannot wrap for a type with a huge element
            // count.
            if (n > m_Header[H_Unstructured] / 8 || !m_Fx.Get(f[2], 8 * n, &init)) return Fail("variable '%s': its initializer lies outside", name);
            for (UINT k = 0; k < n; ++k) {
                UINT bf[2];
                std::memcpy(bf, init + 8 * k, 8);
                const char* instanceName;
                if (!m_Fx.String(bf[0], &instanceName)) return Fail("variable '%s': its class instance has no name", name);
                const SGlobalVariable* instance = Fx50Find(instanceName);
                // Also covers an initializer without a name, for which Fx50Find gives null.
                if (instance == nullptr || instance->pType->VarType != EVT_Struct ||
                    !instance->pType->StructType.ImplementsInterface)
                    return Fail("variable '%s': '%s' is not a class instance", name, instanceName ? instanceName : "");
                // All bits set means the variable itself and fits only one that is not an array.
                // With an array of 4 the indices 0 to 3 are accepted and 4 is refused; for a
                // variable that is no array Elements is 0, so even index 0 is refused.
                const bool whole = bf[1] == 0xffffffffu;
                if (whole ? instance->pType->Elements != 0 : bf[1] >= instance->pType->Elements)
                    return Fail("variable '%s': element %u of '%s' does not exist", name, bf[1], instanceName);
            }
        }
        if (FAILED(hr = Fx50Annotations(&var.AnnotationCount, &var.pAnnotations))) return hr;
        ++m_VariablesLoaded;
    }
    return S_OK;
}

// Reads groups, techniques and passes depth first, as they are nested in the structured block.
// Each owner's children thus lie side by side in one shared table, and a pointer to the first with
// a count describes them.
HRESULT CEffectLoader::Fx50Groups() {
    CEffect* e = m_pEffect;
    UINT techniques = 0;
    bool unnamedSeen = false;
    for (UINT g = 0; g < e->m_GroupCount; ++g) {
        SGroup& group = e->m_pGroups[g];
        UINT f[2];
        if (!m_Fx.Read(f, 2)) return Fail("group %u is cut off", g);
        const char* name;
        if (!m_Fx.String(f[0], &name)) return Fail("group %u: its name lies outside", g);
        if (name == nullptr) {
            // One group may go without a name. A second would be impossible to tell from the
            // first.
            if (unnamedSeen) return Fail("two unnamed groups");
            unnamedSeen = true;
        }
        group.pName = const_cast<char*>(name);
        HRESULT hr = Fx50Annotations(&group.AnnotationCount, &group.pAnnotations);
        if (FAILED(hr)) return hr;
        // techniques counts across all groups, so the sum over the groups is held to the header's
        // number and the difference cannot wrap.
        if (f[1] > e->m_TechniqueCount - techniques)
            return Fail("group %u: %u techniques, more than the header's %u", g, f[1], e->m_TechniqueCount);
        group.TechniqueCount = f[1];
        group.pTechniques = f[1] ? &e->m_pTechniques[techniques] : nullptr;
        for (UINT t = 0; t < f[1]; ++t) {
            STechnique& technique = e->m_pTechniques[techniques++];
            UINT tf[2];
            if (!m_Fx.Read(tf, 2)) return Fail("technique %u is cut off", techniques - 1);
            const char* techniqueName;
            if (!m_Fx.String(tf[0], &techniqueName)) return Fail("technique %u: its name lies outside", techniques - 1);
            technique.pName = const_cast<char*>(techniqueName);
            if (FAILED(hr = Fx50Annotations(&technique.AnnotationCount, &technique.pAnnotations))) return hr;
            // Passes have no count in the header, so the capacity of the table and the bytes left
            // bound them. 12 bytes is the least a pass can take.
            if (tf[1] > m_PassCapacity - e->m_PassCount || tf[1] > m_Fx.Remaining() / 12)
                return Fail("technique %u: %u passes do not fit the structured block", techniques - 1, tf[1]);
            technique.PassCount = tf[1];
            technique.pPasses = tf[1] ? &e->m_pPasses[e->m_PassCount] : nullptr;
            for (UINT p = 0; p < tf[1]; ++p) {
                SPassBlock& pass = e->m_pPasses[e->m_PassCount++];
                UINT pf[2];
                // Only the name is read at this point. The pass's assignment count, annotations
                // and records come next and are read by Fx50Assignments.
                if (!m_Fx.Read(pf, 1)) return Fail("a pass is cut off");
                const char* passName;
                if (!m_Fx.String(pf[0], &passName)) return Fail("a pass's name lies outside");
                pass.pName = const_cast<char*>(passName);
                // Must precede the call below, which casts the base block to a pass on the
                // strength of this field.
                pass.BlockType = EBT_Pass;
                pass.pEffect = e;
                if (FAILED(hr = Fx50Assignments(&pass, &pass.BackingStore, passName ? passName : "(pass)"))) return hr;
                // A pass depends on variables if it kept assignments of its own, or if a state
                // block it points at did. The second part can be judged only after the pass's
                // assignments have set those pointers; a pointer no assignment set may be null.
                pass.HasDependencies = pass.AssignmentCount > 0;
                auto blockDepends = [](const SBaseBlock* b) { return b != nullptr && b->AssignmentCount > 0; };
                pass.HasDependencies |= blockDepends(pass.BackingStore.pBlendBlock) ||
                                        blockDepends(pass.BackingStore.pDepthStencilBlock) ||
                                        blockDepends(pass.BackingStore.pRasterizerBlock);
                // The flags are combined upwards, so a technique or group without dependencies can
                // be told without visiting its passes. The |= counts on the tables starting out
                // cleared.
                technique.HasDependencies |= pass.HasDependencies;
            }
            group.HasDependencies |= technique.HasDependencies;
        }
    }
    if (techniques != e->m_TechniqueCount)
        return Fail("%u techniques were read, the header gives %u", techniques, e->m_TechniqueCount);
    return S_OK;
}

// A block's assignments: the count, then the records, each reaching its value through its
// initializer. Constants are written into the block's description (or the pass's backing store)
// and dropped; what a variable drives stays as a kept assignment, evaluated once now. A pass
// reads its annotations between its count and its records (`pStore` is its backing store).
HRESULT CEffectLoader::Fx50Assignments(SBaseBlock* pBlock, void* pStore, const char* owner) {
    CEffect* e = m_pEffect;
    UINT count;
    HRESULT hr;
    if (!m_Fx.Read(&count, 1)) return Fail("'%s': its assignment count is cut off", owner);
    // Null for the other kinds of block, and used below as the test for whether this is a pass.
    SPassBlock* pass = pBlock->BlockType == EBT_Pass ? static_cast<SPassBlock*>(pBlock) : nullptr;
    if (pass != nullptr && FAILED(hr = Fx50Annotations(&pass->AnnotationCount, &pass->pAnnotations))) return hr;
    // Held against the bytes left before the vector is sized, which also means the read after it
    // cannot fail.
    if (count > m_Fx.Remaining() / 16) return Fail("'%s': %u assignments do not fit the structured block", owner, count);
    // All records are copied first because they are gone through twice: once to count the
    // assignments that may stay and once to carry them out.
    std::vector<UINT> records(std::size_t(count) * 4);
    if (count > 0) m_Fx.Read(records.data(), records.size());
    // Room for the assignments that stay: at most one per record.
    UINT kept = 0;
    for (UINT i = 0; i < count; ++i) {
        // Counts by kind alone, so this is an upper limit: an object named directly or by a
        // constant index is resolved at once and takes no slot. AssignmentCount gives the number
        // really used.
        const UINT kind = records[4 * i + 2];
        if (kind == AK_Variable || kind == AK_ConstIndex || kind == AK_VariableIndex) ++kept;
    }
    // The array has its final size here and does not grow, so no assignment moves after it has
    // been filled in.
    if (kept > 0 && (pBlock->pAssignments = m_BulkHeap.AllocateArray<SAssignment>(kept)) == nullptr) return E_OUTOFMEMORY;
    UINT renderTargets = 0;
    for (UINT i = 0; i < count; ++i) {
        const UINT iState = records[4 * i], index = records[4 * i + 1], kind = records[4 * i + 2],
                   oInit = records[4 * i + 3];
        if (iState >= kStateCount) return Fail("'%s': state %u does not exist", owner, iState);
        const SStateInfo& state = kStates[iState];
        // More than a matter of form: the branches below cast the block according to the state's
        // kind, which is valid only if state and block belong together.
        if (state.Block != pBlock->BlockType)
            return Fail("'%s': %s is not a state of a %s", owner, state.Name, blockName(pBlock->BlockType));
        if (index >= state.Array) return Fail("'%s': %s[%u] does not exist", owner, state.Name, index);
        // Returns E_NOTIMPL instead of a format error, since such a file may be well formed.
        if (kind == AK_Expression || kind == AK_ExpressionIndex)
            return NotImplemented("'%s': %s is computed by an expression, which is not supported", owner, state.Name);
        if (state.Kind == SK_GenerateMips) return Fail("'%s': GenerateMips cannot be assigned", owner);
        // Counts assignments, not distinct targets: setting the same index twice counts as two.
        if (state.Kind == SK_RenderTarget && ++renderTargets > D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT)
            return Fail("'%s': more than 8 render targets", owner);

        // Where the value goes: a field of the description, a number of the pass, or (objects)
        // a pointer of the pass or sampler to the element chosen.
        SFieldPlace place{nullptr, EST_UInt, 4, state.Columns};
        void** pObject = nullptr;  // object states: the pointer the assignment sets
        EShaderStage stage = ESS_Vertex;
        // Separates the two ways through the rest of the loop: with true, pObject is set and place
        // is unused; with false it is the other way round.
        const bool isObject = state.Kind != SK_Field && state.Kind != SK_PassNumber;
        if (state.Kind == SK_Field) {
            if (!FieldPlace(pBlock->BlockType, state.Lhs, index, pStore, &place))
                return Fail("'%s': %s[%u] is not a field of its block", owner, state.Name, index);
        } else if (state.Kind == SK_PassNumber) {
            auto& store = pass->BackingStore;
            if (state.Lhs == 0) place.pDest = &store.StencilRef;
            else if (state.Lhs == 1) place = {store.BlendFactor, EST_Float, 4, 4};
            else place.pDest = &store.SampleMask;
        } else if (pass != nullptr) {
            auto& store = pass->BackingStore;
            switch (state.Kind) {
            case SK_BlockObject:
                pObject = state.Lhs == EBT_Rasterizer   ? reinterpret_cast<void**>(&store.pRasterizerBlock)
                          : state.Lhs == EBT_DepthStencil ? reinterpret_cast<void**>(&store.pDepthStencilBlock)
                                                          : reinterpret_cast<void**>(&store.pBlendBlock);
                break;
            case SK_RenderTarget:
                pObject = reinterpret_cast<void**>(&store.pRenderTargetViews[index]);
                // The highest index assigned plus one. A pass that sets only RenderTargetView[2]
                // gets a count of 3, and the targets below it keep what they had.
                store.RenderTargetViewCount = std::max(store.RenderTargetViewCount, index + 1);
                break;
            case SK_DepthStencilView: pObject = reinterpret_cast<void**>(&store.pDepthStencilView); break;
            default: {
                stage = EShaderStage(state.Lhs);
                // Indexed by EShaderStage, so the entries must follow the order of that
                // enumeration.
                SShaderBlock** slots[ESS_Count] = {&store.pVertexShaderBlock, &store.pHullShaderBlock,
                                                   &store.pDomainShaderBlock, &store.pGeometryShaderBlock,
                                                   &store.pPixelShaderBlock,  &store.pComputeShaderBlock};
                pObject = reinterpret_cast<void**>(slots[stage]);
                break;
            }
            }
        } else {
            // Reached for a single state, the sampler's Texture: every other object state in the
            // table belongs to a pass.
            pObject = reinterpret_cast<void**>(&static_cast<SSamplerBlock*>(pBlock)->BackingStore.pTexture);
        }

        // Which variable an object of this state must be, and what NULL stands for.
        auto objectFits = [&](const SType* t) -> bool {
            switch (state.Kind) {
            case SK_BlockObject:
                return t->IsObjectType(state.Lhs == EBT_Rasterizer ? EOT_Rasterizer
                                       : state.Lhs == EBT_DepthStencil ? EOT_DepthStencil : EOT_Blend);
            case SK_RenderTarget: return t->IsRenderTargetView();
            case SK_DepthStencilView: return t->IsDepthStencilView();
            case SK_Texture: return t->IsShaderResource();
            case SK_Shader: {
                EShaderStage s;
                return stageOfObject(t->ObjectType, &s) && t->VarType == EVT_Object && s == stage;
            }
            default: return false;
            }
        };
        // The size of one element in the table the variable's data points into. It must match the
        // type objectFits accepts for the same kind, or an index would land inside an element.
        auto elementStride = [&]() -> UINT {
            switch (state.Kind) {
            case SK_BlockObject:
                return state.Lhs == EBT_Rasterizer   ? UINT(sizeof(SRasterizerBlock))
                       : state.Lhs == EBT_DepthStencil ? UINT(sizeof(SDepthStencilBlock)) : UINT(sizeof(SBlendBlock));
            case SK_RenderTarget: return UINT(sizeof(SRenderTargetView));
            case SK_DepthStencilView: return UINT(sizeof(SDepthStencilView));
            case SK_Texture: return UINT(sizeof(SShaderResource));
            default: return UINT(sizeof(SShaderBlock));
            }
        };
        // NULL for a state block or shader is a real block provided by the loader, while NULL for
        // a view or texture is a null pointer.
        auto nullObject = [&]() -> void* {
            switch (state.Kind) {
            case SK_BlockObject:
                return state.Lhs == EBT_Rasterizer   ? static_cast<void*>(NullRasterizerBlock())
                       : state.Lhs == EBT_DepthStencil ? static_cast<void*>(NullDepthStencilBlock())
                                                       : static_cast<void*>(NullBlendBlock());
            case SK_Shader: return NullShaderBlock(stage);
            default: return nullptr;
            }
        };
        // Lets the pass remember which variable its shader came from. Constants and inline shaders
        // pass null, so that an earlier assignment of the same stage leaves no stale variable
        // behind.
        auto noteShaderVariable = [&](SGlobalVariable* v) {
            if (state.Kind == SK_Shader && pass != nullptr) pass->pShaderVariables[stage] = v;
        };

        switch (kind) {
        case AK_Constant: {
            UINT n;
            if (!m_Fx.GetU32(oInit, &n)) return Fail("'%s': the constant of %s lies outside", owner, state.Name);
            const BYTE* values;
            // The count must match exactly. Testing it first also keeps 8 * n small: BorderColor
            // takes 4 constants, each a pair of type and value, so 4 + 32 = 36 bytes in all.
            if (n != state.Columns || !m_Fx.Get(oInit + 4, 8 * n, &values))
                return Fail("'%s': %s takes %u constants, not %u", owner, state.Name, state.Columns, n);
            for (UINT c = 0; c < n; ++c) {
                UINT v[2];
                std::memcpy(v, values + 8 * c, 8);
                if (v[0] < EST_Float || v[0] > EST_Bool) return Fail("'%s': constant of type %u", owner, v[0]);
                if (isObject) {
                    // Only NULL is a constant object.
                    if ((v[0] != EST_Int && v[0] != EST_UInt) || v[1] != 0)
                        return Fail("'%s': %s takes an object or NULL, not a number", owner, state.Name);
                    *pObject = nullObject();
                    noteShaderVariable(nullptr);
                } else {
                    // The constant has its own type, which need not be that of the field, so it is
                    // converted. Components are written 4 bytes apart; just the blend factor and
                    // the border color have more than one.
                    ConvertScalar(static_cast<BYTE*>(place.pDest) + 4 * c, place.Type, place.Size,
                                  reinterpret_cast<const BYTE*>(&v[1]), EScalarType(v[0]));
                }
            }
            break;
        }
        case AK_Variable:
        case AK_ConstIndex:
        case AK_VariableIndex: {
            // A plain variable has the offset of its name directly in the record. The indexed
            // kinds point at two words instead: the name's offset, then either the index itself or
            // the offset of the index variable's name.
            UINT nameOffset = oInit, second = 0;
            if (kind != AK_Variable && (!m_Fx.GetU32(oInit, &nameOffset) || !m_Fx.GetU32(oInit + 4, &second)))
                return Fail("'%s': the index of %s lies outside", owner, state.Name);
            const char* varName;
            if (!m_Fx.String(nameOffset, &varName) || varName == nullptr)
                return Fail("'%s': the variable of %s has no name", owner, state.Name);
            // Only variables read earlier can be found, so the order of the file rules out
            // references in a circle.
            SGlobalVariable* v = Fx50Find(varName);
            if (v == nullptr) return Fail("'%s': %s names '%s', which is not a variable before it", owner, state.Name, varName);
            SGlobalVariable* indexVar = nullptr;
            if (kind == AK_VariableIndex) {
                const char* indexName;
                // Requiring a constant buffer guarantees that the index variable has a backing
                // store to read from when the assignment is evaluated.
                if (!m_Fx.String(second, &indexName) || (indexVar = Fx50Find(indexName)) == nullptr ||
                    indexVar->pType->VarType != EVT_Numeric || indexVar->pCB == nullptr ||
                    (indexVar->pType->NumericType.ScalarType != EST_Int && indexVar->pType->NumericType.ScalarType != EST_UInt))
                    return Fail("'%s': the index of %s is not an int or uint variable", owner, state.Name);
                // An index chosen at run time needs an array behind it, and Elements is 0 for
                // anything else.
                if (v->pType->Elements == 0 || (isObject && v->pType->Elements > 0xffff))
                    return Fail("'%s': '%s' is not an array to index", owner, varName);
            }
            // Refuses every index on a variable that is no array, because its Elements is 0. For
            // an array of 4, index 3 is the last accepted.
            if (kind == AK_ConstIndex && second >= v->pType->Elements)
                return Fail("'%s': '%s[%u]' does not exist", owner, varName, second);
            SAssignment* a = nullptr;
            if (isObject) {
                if (!objectFits(v->pType)) return Fail("'%s': '%s' is not a variable of the kind %s takes", owner, varName, state.Name);
                BYTE* base = static_cast<BYTE*>(v->Data.pGeneric);
                noteShaderVariable(v);
                // Which element is meant is already settled, so the pointer is written once and no
                // assignment is kept. Index 2 gives base plus twice the element size.
                if (kind != AK_VariableIndex) {
                    *pObject = base + std::size_t(kind == AK_ConstIndex ? second : 0) * elementStride();
                    break;
                }
                a = &pBlock->pAssignments[pBlock->AssignmentCount++];
                a->AssignmentType = ERAT_ObjectVariableIndex;
                // The destination is the pointer in the pass or sampler, not the object.
                // Evaluating the assignment picks an element from base, stride and count.
                a->Destination.pGeneric = pObject;
                a->Source.pGeneric = base;
                a->ElementStride = elementStride();
                a->ElementCount = v->pType->Elements;
            } else {
                if (v->pType->VarType != EVT_Numeric || v->pCB == nullptr)
                    return Fail("'%s': %s takes a number; '%s' is not a numeric variable", owner, state.Name, varName);
                const UINT perElement = v->pType->NumericType.Rows * v->pType->NumericType.Columns;
                // For a plain variable all its array elements count, for an indexed one the
                // components of a single element. A float3 has 3 and is refused for
                // AB_BlendFactor, which needs 4; a larger variable is accepted.
                if ((kind == AK_Variable ? components(v->pType) : perElement) < place.Components)
                    return Fail("'%s': '%s' has too few components for %s", owner, varName, state.Name);
                a = &pBlock->pAssignments[pBlock->AssignmentCount++];
                a->AssignmentType = kind == AK_VariableIndex ? ERAT_NumericVariableIndex : ERAT_NumericVariable;
                a->Destination.pGeneric = place.pDest;
                // Points into the buffer's backing store, so a later change of the variable is
                // seen when the assignment is evaluated again. A constant index is worked into the
                // address: index 2 with stride 16 starts 32 bytes in.
                a->Source.pNumeric = v->Data.pNumeric + (kind == AK_ConstIndex ? std::size_t(second) * v->pType->Stride : 0);
                a->SourceType = v->pType->NumericType.ScalarType;
                a->DestinationType = place.Type;
                // Bytes written at the destination, for all components together: 16 for the blend
                // factor's four floats.
                a->DataSize = place.Size * place.Components;
                a->MaxElements = place.Components;
                a->ElementStride = v->pType->Stride;
                a->ElementCount = v->pType->Elements;
            }
            a->LhsType = ELhsType(state.Lhs);
            a->Index = index;
            a->LastRecomputedTime = 0;
            // A numeric array read through an index variable can change in two ways, by its values
            // and by its index. For an object array the index is the only dependency, because the
            // assignment selects an address and the array itself does not move.
            a->DependencyCount = kind == AK_VariableIndex && !isObject ? 2 : 1;
            a->pDependencies = m_BulkHeap.AllocateArray<SAssignmentDependency>(a->DependencyCount);
            if (a->pDependencies == nullptr) return E_OUTOFMEMORY;
            // The index variable comes first when there is one, and the array second.
            a->pDependencies[0].pVariable = indexVar != nullptr ? indexVar : v;
            if (a->DependencyCount == 2) a->pDependencies[1].pVariable = v;
            // Comes last, since it works from the fields set above. The destination then holds a
            // usable value before any variable is changed.
            a->Evaluate(e->m_LocalTimer);
            break;
        }
        case AK_InlineShader:
        case AK_InlineShader5: {
            // Shader states occur only in passes, so past this line stage has been set from the
            // state table.
            if (state.Kind != SK_Shader) return Fail("'%s': %s takes no shader", owner, state.Name);
            SShaderBlock* block = nullptr;
            // The older form points at two words, the offset of the bytecode and that of a
            // stream-output declaration. Here 0 means there is none, so the number of declarations
            // is 0 or 1.
            if (kind == AK_InlineShader) {
                UINT r[2];
                if (!m_Fx.GetU32(oInit, &r[0]) || !m_Fx.GetU32(oInit + 4, &r[1]))
                    return Fail("'%s': the inline shader of %s lies outside", owner, state.Name);
                hr = Fx50Shader(stage, r[0], &r[1], r[1] != 0 ? 1 : 0, 0, 0, 0, true, &block);
            } else {
                hr = Fx50Shader5(stage, oInit, true, &block);
            }
            if (FAILED(hr)) return hr;
            *pObject = block;
            noteShaderVariable(nullptr);
            break;
        }
        default:
            return Fail("'%s': assignment kind %u of %s does not exist", owner, kind, state.Name);
        }
    }
    return S_OK;
}

// What was read must be what the header announced.
HRESULT CEffectLoader::Fx50FinalChecks() {
    CEffect* e = m_pEffect;
    // A new table with a count in the header needs a row here. Techniques are compared in
    // Fx50Groups and numeric variables in Fx50CBs; constant buffers and groups need no row because
    // their loops run exactly as often as the header says.
    struct {
        const char* What;
        UINT Loaded;
        UINT Announced;
    } const checks[] = {
        {"variables", m_VariablesLoaded, e->m_VariableCount},
        {"shaders", m_ShadersUsed, e->m_ShaderBlockCount},
        {"inline shaders", m_InlineShadersUsed, m_Header[H_InlineShaders]},
        {"shader resources", m_ResourcesUsed, e->m_ShaderResourceCount},
        {"interface elements", m_InterfacesUsed, e->m_InterfaceCount},
        {"unordered-access views", m_UAVsUsed, e->m_UnorderedAccessViewCount},
        {"class instance elements", m_ClassInstancesUsed, m_Header[H_ClassInstanceElements]},
        {"render-target views", m_RTVsUsed, e->m_RenderTargetViewCount},
        {"depth-stencil views", m_DSVsUsed, e->m_DepthStencilViewCount},
        {"depth-stencil blocks", m_DepthStencilUsed, e->m_DepthStencilBlockCount},
        {"blend blocks", m_BlendUsed, e->m_BlendBlockCount},
        {"rasterizer blocks", m_RasterizerUsed, e->m_RasterizerBlockCount},
        {"samplers", m_SamplerUsed, e->m_SamplerBlockCount},
        {"strings", m_StringsUsed, e->m_StringCount},
        {"saved objects", m_MemberDataUsed, e->m_MemberDataCount},
    };
    for (const auto& c : checks)
        if (c.Loaded != c.Announced) return Fail("%u %s were read, the header gives %u", c.Loaded, c.What, c.Announced);
    return S_OK;
}

}  // namespace D3DX11Effects
