#include "Effects/EffectData.h"

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "Common/Log.h"

namespace D3DX11Effects {

EObjectType ObjectTypeOf(D3D_SHADER_VARIABLE_TYPE type) {
    switch (type) {
    case D3D_SVT_STRING: return EOT_String;
    case D3D_SVT_BLEND: return EOT_Blend;
    case D3D_SVT_DEPTHSTENCIL: return EOT_DepthStencil;
    case D3D_SVT_RASTERIZER: return EOT_Rasterizer;
    case D3D_SVT_PIXELSHADER: return EOT_PixelShader;
    case D3D_SVT_VERTEXSHADER: return EOT_VertexShader;
    case D3D_SVT_GEOMETRYSHADER: return EOT_GeometryShader;
    case D3D_SVT_HULLSHADER: return EOT_HullShader5;
    case D3D_SVT_DOMAINSHADER: return EOT_DomainShader5;
    case D3D_SVT_COMPUTESHADER: return EOT_ComputeShader5;
    case D3D_SVT_TEXTURE: return EOT_Texture;
    case D3D_SVT_TEXTURE1D: return EOT_Texture1D;
    case D3D_SVT_TEXTURE1DARRAY: return EOT_Texture1DArray;
    case D3D_SVT_TEXTURE2D: return EOT_Texture2D;
    case D3D_SVT_TEXTURE2DARRAY: return EOT_Texture2DArray;
    case D3D_SVT_TEXTURE2DMS: return EOT_Texture2DMS;
    case D3D_SVT_TEXTURE2DMSARRAY: return EOT_Texture2DMSArray;
    case D3D_SVT_TEXTURE3D: return EOT_Texture3D;
    case D3D_SVT_TEXTURECUBE: return EOT_TextureCube;
    case D3D_SVT_TEXTURECUBEARRAY: return EOT_TextureCubeArray;
    case D3D_SVT_BUFFER: return EOT_Buffer;
    case D3D_SVT_BYTEADDRESS_BUFFER: return EOT_ByteAddressBuffer;
    case D3D_SVT_STRUCTURED_BUFFER: return EOT_StructuredBuffer;
    case D3D_SVT_SAMPLER: return EOT_Sampler;
    case D3D_SVT_RENDERTARGETVIEW: return EOT_RenderTargetView;
    case D3D_SVT_DEPTHSTENCILVIEW: return EOT_DepthStencilView;
    case D3D_SVT_RWTEXTURE1D: return EOT_RWTexture1D;
    case D3D_SVT_RWTEXTURE1DARRAY: return EOT_RWTexture1DArray;
    case D3D_SVT_RWTEXTURE2D: return EOT_RWTexture2D;
    case D3D_SVT_RWTEXTURE2DARRAY: return EOT_RWTexture2DArray;
    case D3D_SVT_RWTEXTURE3D: return EOT_RWTexture3D;
    case D3D_SVT_RWBUFFER: return EOT_RWBuffer;
    case D3D_SVT_RWBYTEADDRESS_BUFFER: return EOT_RWByteAddressBuffer;
    case D3D_SVT_RWSTRUCTURED_BUFFER: return EOT_RWStructuredBuffer;
    case D3D_SVT_APPEND_STRUCTURED_BUFFER: return EOT_AppendStructuredBuffer;
    case D3D_SVT_CONSUME_STRUCTURED_BUFFER: return EOT_ConsumeStructuredBuffer;
    default: return EOT_Invalid;
    }
}

bool SType::IsShader() const {
    if (VarType != EVT_Object) return false;
    switch (ObjectType) {
    case EOT_VertexShader:
    case EOT_PixelShader:
    case EOT_GeometryShader:
    case EOT_HullShader5:
    case EOT_DomainShader5:
    case EOT_ComputeShader5: return true;
    default: return false;
    }
}

bool SType::IsStateBlockObject() const {
    return VarType == EVT_Object && (ObjectType == EOT_Blend || ObjectType == EOT_DepthStencil ||
                                     ObjectType == EOT_Rasterizer || ObjectType == EOT_Sampler);
}

bool SType::IsShaderResource() const {
    return VarType == EVT_Object && ObjectType >= EOT_Texture && ObjectType <= EOT_StructuredBuffer;
}

bool SType::IsUnorderedAccessView() const {
    return VarType == EVT_Object && ObjectType >= EOT_RWTexture1D && ObjectType <= EOT_ConsumeStructuredBuffer;
}

void SType::GetDesc(D3DX11_EFFECT_TYPE_DESC* pDesc) const {
    std::memset(pDesc, 0, sizeof(*pDesc));
    pDesc->TypeName = pTypeName;
    pDesc->Class = Class;
    pDesc->Type = Type;
    pDesc->Elements = Elements;
    if (VarType == EVT_Numeric) {
        pDesc->Rows = NumericType.Rows;
        pDesc->Columns = NumericType.Columns;
    } else if (VarType == EVT_Struct) {
        pDesc->Members = StructType.Members;
    }
    pDesc->PackedSize = PackedSize;
    pDesc->UnpackedSize = TotalSize;
    pDesc->Stride = Stride;
}

namespace {

constexpr SD3DShaderVTable kVTables[ESS_Count] = {
    {ESS_Vertex, &ID3D11DeviceContext::VSSetConstantBuffers, &ID3D11DeviceContext::VSSetSamplers,
     &ID3D11DeviceContext::VSSetShaderResources},
    {ESS_Hull, &ID3D11DeviceContext::HSSetConstantBuffers, &ID3D11DeviceContext::HSSetSamplers,
     &ID3D11DeviceContext::HSSetShaderResources},
    {ESS_Domain, &ID3D11DeviceContext::DSSetConstantBuffers, &ID3D11DeviceContext::DSSetSamplers,
     &ID3D11DeviceContext::DSSetShaderResources},
    {ESS_Geometry, &ID3D11DeviceContext::GSSetConstantBuffers, &ID3D11DeviceContext::GSSetSamplers,
     &ID3D11DeviceContext::GSSetShaderResources},
    {ESS_Pixel, &ID3D11DeviceContext::PSSetConstantBuffers, &ID3D11DeviceContext::PSSetSamplers,
     &ID3D11DeviceContext::PSSetShaderResources},
    {ESS_Compute, &ID3D11DeviceContext::CSSetConstantBuffers, &ID3D11DeviceContext::CSSetSamplers,
     &ID3D11DeviceContext::CSSetShaderResources},
};

// Never written: null blocks have no assignments, so nothing re-creates or changes them.
SShaderBlock g_NullShaders[ESS_Count] = {
    {TRUE, &kVTables[0], nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr},
    {TRUE, &kVTables[1], nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr},
    {TRUE, &kVTables[2], nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr},
    {TRUE, &kVTables[3], nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr},
    {TRUE, &kVTables[4], nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr},
    {TRUE, &kVTables[5], nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr},
};

// A null block of a kind: Direct3D's default description, valid, no object, user-managed.
template <class Block, class Desc>
Block makeNullBlock(EBlockType type, void (*init)(Desc*)) {
    Block b{};
    b.BlockType = type;
    b.IsUserManaged = TRUE;
    init(&b.BackingStore);
    b.IsValid = TRUE;
    return b;
}

SUnorderedAccessView g_NullUnorderedAccessView = {nullptr, UINT(-1)};

}  // namespace

const SD3DShaderVTable* ShaderVTable(EShaderStage stage) { return &kVTables[stage]; }
SShaderBlock* NullShaderBlock(EShaderStage stage) { return &g_NullShaders[stage]; }

// The null blocks are user-managed: application never evaluates or re-creates them, and their
// object stays null, which binds Direct3D's default state.
SBlendBlock* NullBlendBlock() {
    static SBlendBlock block = makeNullBlock<SBlendBlock>(EBT_Blend, InitBlendDesc);
    return &block;
}
SDepthStencilBlock* NullDepthStencilBlock() {
    static SDepthStencilBlock block = makeNullBlock<SDepthStencilBlock>(EBT_DepthStencil, InitDepthStencilDesc);
    return &block;
}
SRasterizerBlock* NullRasterizerBlock() {
    static SRasterizerBlock block = makeNullBlock<SRasterizerBlock>(EBT_Rasterizer, InitRasterizerDesc);
    return &block;
}
SUnorderedAccessView* NullUnorderedAccessView() { return &g_NullUnorderedAccessView; }

void InitBlendDesc(D3D11_BLEND_DESC* pDesc) {
    std::memset(pDesc, 0, sizeof(*pDesc));
    pDesc->AlphaToCoverageEnable = FALSE;
    pDesc->IndependentBlendEnable = TRUE;
    for (D3D11_RENDER_TARGET_BLEND_DESC& rt : pDesc->RenderTarget) {
        rt.BlendEnable = FALSE;
        rt.SrcBlend = D3D11_BLEND_ONE;
        rt.DestBlend = D3D11_BLEND_ZERO;
        rt.BlendOp = D3D11_BLEND_OP_ADD;
        rt.SrcBlendAlpha = D3D11_BLEND_ONE;
        rt.DestBlendAlpha = D3D11_BLEND_ZERO;
        rt.BlendOpAlpha = D3D11_BLEND_OP_ADD;
        rt.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    }
}

void InitDepthStencilDesc(D3D11_DEPTH_STENCIL_DESC* pDesc) {
    std::memset(pDesc, 0, sizeof(*pDesc));
    pDesc->DepthEnable = TRUE;
    pDesc->DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    pDesc->DepthFunc = D3D11_COMPARISON_LESS;
    pDesc->StencilEnable = FALSE;
    pDesc->StencilReadMask = D3D11_DEFAULT_STENCIL_READ_MASK;
    pDesc->StencilWriteMask = D3D11_DEFAULT_STENCIL_WRITE_MASK;
    for (D3D11_DEPTH_STENCILOP_DESC* face : {&pDesc->FrontFace, &pDesc->BackFace}) {
        face->StencilFailOp = D3D11_STENCIL_OP_KEEP;
        face->StencilDepthFailOp = D3D11_STENCIL_OP_KEEP;
        face->StencilPassOp = D3D11_STENCIL_OP_KEEP;
        face->StencilFunc = D3D11_COMPARISON_ALWAYS;
    }
}

void InitRasterizerDesc(D3D11_RASTERIZER_DESC* pDesc) {
    std::memset(pDesc, 0, sizeof(*pDesc));
    pDesc->FillMode = D3D11_FILL_SOLID;
    pDesc->CullMode = D3D11_CULL_BACK;
    pDesc->FrontCounterClockwise = FALSE;
    pDesc->DepthBias = 0;
    pDesc->DepthBiasClamp = 0.0f;
    pDesc->SlopeScaledDepthBias = 0.0f;
    pDesc->DepthClipEnable = TRUE;
    pDesc->ScissorEnable = FALSE;
    pDesc->MultisampleEnable = FALSE;
    pDesc->AntialiasedLineEnable = FALSE;
}

D3D11_RASTERIZER_DESC RasterizerVariantDesc(const D3D11_RASTERIZER_DESC& store, UINT variant) {
    D3D11_RASTERIZER_DESC desc = store;
    if (variant & kRasterVariantWireframe) desc.FillMode = D3D11_FILL_WIREFRAME;
    if (variant & kRasterVariantScissor) desc.ScissorEnable = TRUE;
    if (variant & kRasterVariantFlipWinding) desc.FrontCounterClockwise = store.FrontCounterClockwise ? FALSE : TRUE;
    return desc;
}

void InitSamplerDesc(D3D11_SAMPLER_DESC* pDesc) {
    std::memset(pDesc, 0, sizeof(*pDesc));
    pDesc->Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    pDesc->AddressU = D3D11_TEXTURE_ADDRESS_CLAMP;
    pDesc->AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
    pDesc->AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    pDesc->MipLODBias = 0.0f;
    pDesc->MaxAnisotropy = 1;
    pDesc->ComparisonFunc = D3D11_COMPARISON_NEVER;
    for (FLOAT& c : pDesc->BorderColor) c = 1.0f;
    pDesc->MinLOD = -FLT_MAX;
    pDesc->MaxLOD = FLT_MAX;
}

void ConvertScalar(BYTE* pDest, EScalarType dest, UINT destSize, const BYTE* pSource, EScalarType source) {
    UINT bits;
    std::memcpy(&bits, pSource, 4);
    UINT out = bits;
    if (dest == EST_Float && source != EST_Float) {
        const float f = source == EST_Int ? float(std::int32_t(bits)) : source == EST_Bool ? (bits ? 1.0f : 0.0f) : float(bits);
        std::memcpy(&out, &f, 4);
    } else if (dest != EST_Float && source == EST_Float) {
        float f;
        std::memcpy(&f, &bits, 4);
        if (!(f == f)) f = 0;
        if (dest == EST_Bool) out = f != 0.0f ? 1u : 0u;
        else if (f <= -2147483648.0f) out = 0x80000000u;
        else if (f >= 4294967295.0f) out = 0xffffffffu;
        else out = f < 0 ? UINT(std::int32_t(f)) : UINT(f);
    } else if (dest == EST_Bool) {
        out = bits != 0 ? 1u : 0u;
    }
    if (destSize == 1) {
        *pDest = BYTE(out);
    } else {
        std::memcpy(pDest, &out, 4);
    }
}

bool SAssignment::Evaluate(Timer now) {
    if (AssignmentType != ERAT_NumericVariable && AssignmentType != ERAT_NumericVariableIndex &&
        AssignmentType != ERAT_ObjectVariableIndex)
        return false;
    bool changed = false;
    for (UINT d = 0; d < DependencyCount; ++d)
        if (pDependencies[d].pVariable->LastModifiedTime >= LastRecomputedTime) changed = true;
    if (!changed) return false;
    UINT element = 0;
    if (AssignmentType != ERAT_NumericVariable) {
        // The index variable is an int or uint scalar; an index past the array takes element 0.
        std::memcpy(&element, pDependencies[0].pVariable->Data.pNumeric, 4);
        if (element >= ElementCount) {
            logMessage(kLogChannel, kLogWarning, "effect: index %u of '%s' is outside its %u elements; element 0 is used",
                       element, pDependencies[0].pVariable->pName, ElementCount);
            element = 0;
        }
    }
    if (AssignmentType == ERAT_ObjectVariableIndex) {
        BYTE* chosen = Source.pNumeric + std::size_t(element) * ElementStride;
        std::memcpy(Destination.pGeneric, &chosen, sizeof(chosen));
    } else {
        const BYTE* source = Source.pNumeric + std::size_t(element) * ElementStride;
        const UINT destSize = DataSize / (MaxElements ? MaxElements : 1);
        for (UINT c = 0; c < MaxElements; ++c)
            ConvertScalar(Destination.pNumeric + c * destSize, DestinationType, destSize, source + 4 * c, SourceType);
    }
    LastRecomputedTime = now;
    return true;
}

bool SBaseBlock::ApplyAssignments(CEffect* pEffect) {
    bool changed = false;
    for (UINT i = 0; i < AssignmentCount; ++i) changed |= pAssignments[i].Evaluate(pEffect->m_LocalTimer);
    return changed;
}

}  // namespace D3DX11Effects
