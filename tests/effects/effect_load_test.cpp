// The loaded data model, white-box: each shader block's dependency ranges as the merge rule
// builds them, state blocks with their assignments, and the relocation (every pointer of a
// loaded effect inside its heaps).
#include <algorithm>
#include <cstring>
#include <string>

#include "effect_fixture.h"

namespace {
using effect_test::EffectTest;
using namespace D3DX11Effects;

const char* const kBindings = R"(
Texture2D a : register(t0);
Texture2D b : register(t1);
Texture2D c : register(t3);
Texture2D pair[2] : register(t5);
tbuffer Lights : register(t8) { float4 light; };
cbuffer First : register(b0) { float4 x; };
cbuffer Third : register(b2) { float4 y; };
SamplerState s0 : register(s0);
SamplerState s1 : register(s1);
RWTexture2D<float4> out0 : register(u0);
RWBuffer<uint> out2 : register(u2);
float4 PS(float4 p : SV_Position) : SV_Target {
  return a.Sample(s0, p.xy) + b.Sample(s1, p.xy) + c.Load(int3(0, 0, 0)) + pair[1].Load(int3(0, 0, 0)) + light + x + y;
}
[numthreads(1, 1, 1)] void CS(uint3 id : SV_DispatchThreadID) { out0[id.xy] = x; out2[id.x] = 1; }
technique11 T {
  pass Draw { SetPixelShader(CompileShader(ps_5_0, PS())); }
  pass Compute { SetComputeShader(CompileShader(cs_5_0, CS())); }
}
)";

template <class Dep>
std::string ranges(const Dep* deps, UINT count) {
    std::string out;
    for (UINT i = 0; i < count; ++i) out += "[" + std::to_string(deps[i].StartIndex) + "," + std::to_string(deps[i].Count) + ")";
    return out;
}

TEST_F(EffectTest, DependencyRangesFollowTheMergeRule) {
    ID3DX11Effect* e = load(kBindings);
    ASSERT_NE(e, nullptr);
    CEffect* fx = data(e);
    SPassBlock* draw = &fx->m_pPasses[0];
    SShaderBlock* ps = draw->BackingStore.pPixelShaderBlock;
    ASSERT_NE(ps, nullptr);
    // t0 t1 | t3 | t5 t6 | t8 (the texture buffer); b0 | b2; s0 s1.
    EXPECT_EQ(ranges(ps->pResourceDeps, ps->ResourceDepCount), "[0,2)[3,1)[5,2)[8,1)");
    EXPECT_EQ(ranges(ps->pCBDeps, ps->CBDepCount), "[0,1)[2,1)");
    EXPECT_EQ(ranges(ps->pSampDeps, ps->SampDepCount), "[0,2)");
    EXPECT_EQ(ps->UAVDepCount, 0u);
    // Each entry names the effect element behind its slot.
    auto variable = [fx](const char* name) -> SGlobalVariable* {
        for (UINT i = 0; i < fx->m_VariableCount; ++i)
            if (std::strcmp(fx->m_pVariables[i].pName, name) == 0) return &fx->m_pVariables[i];
        return nullptr;
    };
    EXPECT_EQ(ps->pResourceDeps[0].ppFXPointers[1], variable("b")->Data.pShaderResource);
    EXPECT_EQ(ps->pResourceDeps[2].ppFXPointers[1], &variable("pair")->Data.pShaderResource[1]);
    ASSERT_EQ(ps->TBufferDepCount, 1u);
    EXPECT_STREQ(ps->ppTbufDeps[0]->pName, "Lights");
    EXPECT_EQ(ps->pResourceDeps[3].ppFXPointers[0], &ps->ppTbufDeps[0]->TBuffer);
    EXPECT_STREQ(ps->pCBDeps[1].ppFXPointers[0]->pName, "Third");
    EXPECT_EQ(ps->pSampDeps[0].ppFXPointers[1], variable("s1")->Data.pSampler);
    for (UINT r = 0; r < ps->ResourceDepCount; ++r)
        for (UINT j = 0; j < ps->pResourceDeps[r].Count; ++j) EXPECT_EQ(ps->pResourceDeps[r].ppD3DObjects[j], nullptr);

    // Unordered-access views: one range over u0 to u2, the gap holding the shared null view.
    SShaderBlock* cs = fx->m_pPasses[1].BackingStore.pComputeShaderBlock;
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(ranges(cs->pUAVDeps, cs->UAVDepCount), "[0,3)");
    EXPECT_EQ(cs->pUAVDeps[0].ppFXPointers[0], variable("out0")->Data.pUnorderedAccessView);
    EXPECT_EQ(cs->pUAVDeps[0].ppFXPointers[1], NullUnorderedAccessView());
    EXPECT_EQ(cs->pUAVDeps[0].ppFXPointers[2], variable("out2")->Data.pUnorderedAccessView);
    EXPECT_EQ(ranges(cs->pCBDeps, cs->CBDepCount), "[0,1)");
}

const char* const kStates = R"(
float bias = 0.125;
uint stencilMask = 0x1F;
float4 border = float4(0.25, 0.5, 0.75, 1);
RasterizerState wire { FillMode = WIREFRAME; CullMode = NONE; SlopeScaledDepthBias = bias; DepthBias = -4; };
DepthStencilState masked { DepthEnable = FALSE; StencilEnable = TRUE; StencilReadMask = stencilMask; StencilWriteMask = 0x0F; };
BlendState additive { BlendEnable[0] = TRUE; SrcBlend[0] = ONE; DestBlend[0] = ONE; RenderTargetWriteMask[1] = 0x03; };
SamplerState bordered { Filter = MIN_MAG_MIP_POINT; AddressU = BORDER; BorderColor = border; MaxLOD = 8; };
float4 PS() : SV_Target { return 0; }
technique11 T { pass P { SetPixelShader(CompileShader(ps_5_0, PS())); SetRasterizerState(wire); SetDepthStencilState(masked, 1);
                         SetBlendState(additive, float4(1, 1, 1, 1), 0xFFFFFFFF); } }
)";

TEST_F(EffectTest, ConstantAssignmentsAreAppliedAndDroppedDependentOnesKept) {
    ID3DX11Effect* e = load(kStates);
    ASSERT_NE(e, nullptr);
    CEffect* fx = data(e);
    ASSERT_EQ(fx->m_RasterizerBlockCount, 1u);
    SRasterizerBlock& rs = fx->m_pRasterizerBlocks[0];
    EXPECT_EQ(rs.BackingStore.FillMode, D3D11_FILL_WIREFRAME);
    EXPECT_EQ(rs.BackingStore.CullMode, D3D11_CULL_NONE);
    EXPECT_EQ(rs.BackingStore.DepthBias, -4);
    EXPECT_EQ(rs.BackingStore.SlopeScaledDepthBias, 0.125f);  // the variable's value at load
    ASSERT_EQ(rs.AssignmentCount, 1u);
    const SAssignment& slope = rs.pAssignments[0];
    EXPECT_EQ(slope.LhsType, ELHS_SlopeScaledDepthBias);
    EXPECT_EQ(slope.AssignmentType, ERAT_NumericVariable);
    ASSERT_EQ(slope.DependencyCount, 1u);
    EXPECT_STREQ(slope.pDependencies[0].pVariable->pName, "bias");
    EXPECT_EQ(slope.Destination.pNumericFloat, &rs.BackingStore.SlopeScaledDepthBias);

    SDepthStencilBlock& ds = fx->m_pDepthStencilBlocks[0];
    EXPECT_EQ(ds.BackingStore.DepthEnable, FALSE);
    EXPECT_EQ(ds.BackingStore.StencilReadMask, 0x1F);  // a uint variable into a byte field
    EXPECT_EQ(ds.BackingStore.StencilWriteMask, 0x0F);
    EXPECT_EQ(ds.AssignmentCount, 1u);
    SBlendBlock& bs = fx->m_pBlendBlocks[0];
    EXPECT_EQ(bs.AssignmentCount, 0u);
    EXPECT_EQ(bs.BackingStore.RenderTarget[0].BlendEnable, TRUE);
    EXPECT_EQ(bs.BackingStore.RenderTarget[1].RenderTargetWriteMask, 0x03);
    EXPECT_EQ(bs.BackingStore.RenderTarget[1].BlendEnable, FALSE);
    SSamplerBlock& ss = fx->m_pSamplerBlocks[0];
    EXPECT_EQ(ss.BackingStore.SamplerDesc.AddressU, D3D11_TEXTURE_ADDRESS_BORDER);
    EXPECT_EQ(ss.BackingStore.SamplerDesc.BorderColor[2], 0.75f);  // four components from a float4
    EXPECT_EQ(ss.BackingStore.SamplerDesc.MaxLOD, 8.0f);
    EXPECT_TRUE(fx->m_pPasses[0].HasDependencies);

    // A dependent field follows its variable once the variable is stamped at or after the
    // assignment's last recomputation, and only then: a setter stamps the effect's time, each
    // pass application advances it before evaluating.
    SGlobalVariable* bias = slope.pDependencies[0].pVariable;
    ++fx->m_LocalTimer;
    EXPECT_FALSE(rs.ApplyAssignments(fx));
    const float value = -2.0f;
    std::memcpy(bias->Data.pNumeric, &value, 4);
    bias->LastModifiedTime = fx->m_LocalTimer;
    ++fx->m_LocalTimer;
    EXPECT_TRUE(rs.ApplyAssignments(fx));
    EXPECT_EQ(rs.BackingStore.SlopeScaledDepthBias, -2.0f);
    ++fx->m_LocalTimer;
    EXPECT_FALSE(rs.ApplyAssignments(fx));
}

// Every pointer of a loaded effect, checked against where it must live: runtime data in the
// effect heap, names, types and annotations in the reflection heap, or one of the shared
// sentinels.
class PointerWalk {
public:
    explicit PointerWalk(CEffect* e) : e_(e) {}
    void runtime(const void* p, const char* what) {
        ++count;
        if (p != nullptr && !e_->IsRuntimeData(p) && !sentinel(p)) ADD_FAILURE() << what << " lies outside the effect heap";
    }
    void reflection(const void* p, const char* what) {
        ++count;
        if (p != nullptr && !e_->IsReflectionData(p)) ADD_FAILURE() << what << " lies outside the reflection heap";
    }
    void data(const UDataPointer& d, const SType* t, const char* what) {
        if (t->IsObjectType(EOT_String)) reflection(d.pGeneric, what);  // never: the strings array is runtime data
        runtime(d.pGeneric, what);
    }
    std::size_t count = 0;

private:
    bool sentinel(const void* p) const {
        for (UINT s = 0; s < ESS_Count; ++s)
            if (p == NullShaderBlock(EShaderStage(s)) || p == ShaderVTable(EShaderStage(s))) return true;
        return p == NullBlendBlock() || p == NullDepthStencilBlock() || p == NullRasterizerBlock() ||
               p == NullUnorderedAccessView();
    }
    CEffect* e_;
};

void walkEffect(CEffect* e, PointerWalk& w) {
    const void* arrays[] = {e->m_pVariables, e->m_pAnonymousShaders, e->m_pGroups, e->m_pTechniques, e->m_pPasses,
                            e->m_pShaderBlocks, e->m_pDepthStencilBlocks, e->m_pBlendBlocks, e->m_pRasterizerBlocks,
                            e->m_pSamplerBlocks, e->m_pMemberDataBlocks, e->m_pInterfaces, e->m_pCBs, e->m_pStrings,
                            e->m_pShaderResources, e->m_pUnorderedAccessViews, e->m_pRenderTargetViews,
                            e->m_pDepthStencilViews};
    for (const void* a : arrays) w.runtime(a, "an effect array");
    w.reflection(e->m_pTypes, "the types");
    w.reflection(e->m_pAnnotations, "the annotations");
    for (UINT i = 0; i < e->m_TypeCount; ++i) {
        const SType& t = e->m_pTypes[i];
        w.reflection(t.pTypeName, "a type name");
        if (t.VarType != EVT_Struct) continue;
        w.reflection(t.StructType.pMembers, "a type's members");
        for (UINT m = 0; m < t.StructType.Members; ++m) {
            w.reflection(t.StructType.pMembers[m].pName, "a member name");
            w.reflection(t.StructType.pMembers[m].pType, "a member type");
        }
    }
    for (UINT i = 0; i < e->m_AnnotationCount; ++i) {
        const SAnnotation& a = e->m_pAnnotations[i];
        w.reflection(a.pName, "an annotation name");
        w.reflection(a.pType, "an annotation type");
        w.reflection(a.Data.pGeneric, "an annotation value");
        if (a.pType->IsObjectType(EOT_String))
            for (UINT k = 0; k < std::max<UINT>(1, a.pType->Elements); ++k)
                w.reflection(a.Data.pString[k].pString, "an annotation string");
    }
    for (UINT i = 0; i < e->m_StringCount; ++i) w.reflection(e->m_pStrings[i].pString, "a string value");
    for (UINT i = 0; i < e->m_VariableCount; ++i) {
        const SGlobalVariable& v = e->m_pVariables[i];
        w.reflection(v.pName, "a variable name");
        w.reflection(v.pSemantic, "a semantic");
        w.reflection(v.pType, "a variable type");
        w.reflection(v.pAnnotations, "a variable's annotations");
        w.runtime(v.Data.pGeneric, "a variable's data");
        w.runtime(v.pCB, "a variable's buffer");
        w.runtime(v.pMemberData, "a variable's saved objects");
    }
    for (UINT i = 0; i < e->m_AnonymousShaderCount; ++i) w.runtime(e->m_pAnonymousShaders[i].pShaderBlock, "an anonymous shader");
    for (UINT i = 0; i < e->m_CBCount; ++i) {
        const SConstantBuffer& cb = e->m_pCBs[i];
        w.reflection(cb.pName, "a buffer name");
        w.reflection(cb.pAnnotations, "a buffer's annotations");
        w.runtime(cb.pBackingStore, "a backing store");
        w.runtime(cb.pVariables, "a buffer's variables");
        w.runtime(cb.pMemberData, "a buffer's saved objects");
    }
    auto assignments = [&](const SBaseBlock& b) {
        w.runtime(b.pAssignments, "a block's assignments");
        for (UINT a = 0; a < b.AssignmentCount; ++a) {
            const SAssignment& as = b.pAssignments[a];
            w.runtime(as.pDependencies, "an assignment's dependencies");
            w.runtime(as.Destination.pGeneric, "an assignment's destination");
            w.runtime(as.Source.pGeneric, "an assignment's source");
            for (UINT d = 0; d < as.DependencyCount; ++d) w.runtime(as.pDependencies[d].pVariable, "a dependency");
        }
    };
    for (UINT i = 0; i < e->m_DepthStencilBlockCount; ++i) assignments(e->m_pDepthStencilBlocks[i]);
    for (UINT i = 0; i < e->m_BlendBlockCount; ++i) assignments(e->m_pBlendBlocks[i]);
    for (UINT i = 0; i < e->m_RasterizerBlockCount; ++i) assignments(e->m_pRasterizerBlocks[i]);
    for (UINT i = 0; i < e->m_SamplerBlockCount; ++i) assignments(e->m_pSamplerBlocks[i]);
    for (UINT i = 0; i < e->m_PassCount; ++i) assignments(e->m_pPasses[i]);
    for (UINT i = 0; i < e->m_ShaderBlockCount; ++i) {
        const SShaderBlock& b = e->m_pShaderBlocks[i];
        w.runtime(b.pVT, "a shader's stage table");
        w.runtime(b.pReflectionData, "a shader's reflection data");
        if (b.pReflectionData != nullptr) w.runtime(b.pReflectionData->pBytecode, "a shader's bytecode");
        auto deps = [&](const auto* d, UINT count) {
            w.runtime(d, "a dependency array");
            for (UINT r = 0; r < count; ++r) {
                w.runtime(d[r].ppFXPointers, "a range's effect elements");
                w.runtime(d[r].ppD3DObjects, "a range's objects");
                for (UINT j = 0; j < d[r].Count; ++j) w.runtime(d[r].ppFXPointers[j], "a range's entry");
            }
        };
        deps(b.pCBDeps, b.CBDepCount);
        deps(b.pSampDeps, b.SampDepCount);
        deps(b.pInterfaceDeps, b.InterfaceDepCount);
        deps(b.pResourceDeps, b.ResourceDepCount);
        deps(b.pUAVDeps, b.UAVDepCount);
        w.runtime(b.ppTbufDeps, "the texture buffers");
        for (UINT t = 0; t < b.TBufferDepCount; ++t) w.runtime(b.ppTbufDeps[t], "a texture buffer");
    }
    for (UINT i = 0; i < e->m_PassCount; ++i) {
        const SPassBlock& p = e->m_pPasses[i];
        w.reflection(p.pName, "a pass name");
        w.reflection(p.pAnnotations, "a pass's annotations");
        const void* blocks[] = {p.BackingStore.pBlendBlock,         p.BackingStore.pDepthStencilBlock,
                                p.BackingStore.pRasterizerBlock,    p.BackingStore.pVertexShaderBlock,
                                p.BackingStore.pPixelShaderBlock,   p.BackingStore.pGeometryShaderBlock,
                                p.BackingStore.pComputeShaderBlock, p.BackingStore.pDomainShaderBlock,
                                p.BackingStore.pHullShaderBlock};
        for (const void* b : blocks) w.runtime(b, "a pass's block");
        for (const SGlobalVariable* v : p.pShaderVariables) w.runtime(v, "a pass's shader variable");
    }
    for (UINT i = 0; i < e->m_TechniqueCount; ++i) {
        w.reflection(e->m_pTechniques[i].pName, "a technique name");
        w.runtime(e->m_pTechniques[i].pPasses, "a technique's passes");
        w.reflection(e->m_pTechniques[i].pAnnotations, "a technique's annotations");
    }
    for (UINT i = 0; i < e->m_GroupCount; ++i) {
        w.reflection(e->m_pGroups[i].pName, "a group name");
        w.runtime(e->m_pGroups[i].pTechniques, "a group's techniques");
        w.reflection(e->m_pGroups[i].pAnnotations, "a group's annotations");
    }
}

const char* const kEverything = R"(
struct Light { float3 dir; float power; float4 colour[2]; };
cbuffer Scene : register(b1) { Light lights[2]; float4x4 world; };
tbuffer Bones { float4 bones[4]; };
float bias = 0.5;
Texture2D tex[2];
SamplerState samp { Filter = MIN_MAG_MIP_POINT; MipLODBias = bias; };
RWStructuredBuffer<float4> outBuf;
RasterizerState rs { DepthBias = 2; SlopeScaledDepthBias = bias; };
string label <int n = 1;> = "everything";
float4 VS(float4 p : POSITION) : SV_Position { return mul(p, world) + bones[1] + lights[1].colour[0]; }
float4 PS(float4 p : SV_Position) : SV_Target { return tex[1].Sample(samp, p.xy); }
[numthreads(4, 1, 1)] void CS(uint3 id : SV_DispatchThreadID) { outBuf[id.x] = bones[0]; }
VertexShader vs = CompileShader(vs_5_0, VS());
technique11 Draw <string purpose = "draw";> {
  pass P <float weight = 1.5;> { SetVertexShader(vs); SetPixelShader(CompileShader(ps_5_0, PS())); SetRasterizerState(rs); }
}
fxgroup G { technique11 Dispatch { pass C { SetComputeShader(CompileShader(cs_5_0, CS())); } } }
)";

TEST_F(EffectTest, EveryPointerOfALoadedEffectLiesInItsHeaps) {
    ID3DX11Effect* e = load(kEverything);
    ASSERT_NE(e, nullptr);
    CEffect* fx = data(e);
    PointerWalk walk(fx);
    walkEffect(fx, walk);
    EXPECT_GT(walk.count, 150u);
    // Both heaps are filled exactly as the loader sized them.
    EXPECT_EQ(fx->m_Heap.GetUsed(), fx->m_Heap.GetSize());
    EXPECT_EQ(fx->m_ReflectionHeap.GetUsed(), fx->m_ReflectionHeap.GetSize());
    EXPECT_GT(fx->m_Heap.GetSize(), 0u);
    // The moved data still reads back: a default through the variable and its relocated buffer.
    float v = 0;
    EXPECT_EQ(e->GetVariableByName("bias")->AsScalar()->GetFloat(&v), S_OK);
    EXPECT_EQ(v, 0.5f);
    EXPECT_EQ(fx->m_pSamplerBlocks[0].BackingStore.SamplerDesc.MipLODBias, 0.5f);
    D3DX11_EFFECT_TYPE_DESC td{};
    ASSERT_EQ(e->GetVariableByName("lights")->GetType()->GetDesc(&td), S_OK);
    EXPECT_EQ(td.Class, D3D_SVC_STRUCT);
    EXPECT_EQ(td.Members, 3u);
    EXPECT_EQ(td.Elements, 2u);
    EXPECT_EQ(td.Stride, 48u);
    EXPECT_EQ(td.UnpackedSize, 96u);
    EXPECT_STREQ(e->GetVariableByName("lights")->GetType()->GetMemberName(2), "colour");
    ASSERT_EQ(e->GetVariableByName("lights")->GetType()->GetMemberTypeByName("colour")->GetDesc(&td), S_OK);
    EXPECT_EQ(td.Elements, 2u);
}

}  // namespace
