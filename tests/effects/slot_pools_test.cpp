// Loading with the slot binder's pools set: constant buffers, shader resources and samplers in
// the pools are left out of every shader block (texture buffers and unordered-access views stay),
// and the constant-buffer reference table names every constant-buffer dependency that is left,
// in the effect heap, inside its block's ranges.
#include <cstring>
#include <string>
#include <vector>

#include "effect_fixture.h"
#include "fx50_reader.h"
#include "runtime_effect.h"

namespace {
using D3DX11Effects::CEffect;
using D3DX11Effects::SShaderBlock;
using effect_test::EffectTest;

// Resources on both sides of each pool's first slot when the pools are (8, 2, 1): t120 is in the
// common pool (first slot 120), b12 in the constant-buffer pool (12), s15 in the sampler pool
// (15); the texture buffer at t121 and the view at u7 are never left out.
const char* const kPoolEffect = R"(
cbuffer Low : register(b0) { float4 low; };
cbuffer High : register(b12) { float4 high; };
Texture2D first : register(t0);
Texture2D second : register(t1);
Texture2D pooled : register(t120);
tbuffer Texels : register(t121) { float4 texel; };
SamplerState near : register(s0);
SamplerState far : register(s15);
RWStructuredBuffer<float4> marks : register(u7);
float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1) * low + high; }
float4 PS(float4 p : SV_Position) : SV_Target {
  return first.Sample(near, p.xy) + second.Sample(near, p.xy) + pooled.Sample(far, p.xy) + texel + low + high;
}
[numthreads(1, 1, 1)] void CS(uint3 id : SV_DispatchThreadID) { marks[id.x] = low; }
technique11 T {
  pass Draw { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); }
  pass Compute { SetComputeShader(CompileShader(cs_5_0, CS())); }
}
)";

// One kind of range of a block as (first slot, entries) pairs.
using Ranges = std::vector<std::pair<UINT, UINT>>;
template <class Dep>
Ranges rangesOf(const Dep* deps, UINT count) {
    Ranges out;
    for (UINT r = 0; r < count; ++r) out.emplace_back(deps[r].StartIndex, deps[r].Count);
    return out;
}

const SShaderBlock* blockOf(CEffect* e, D3DX11Effects::EShaderStage stage) {
    for (UINT i = 0; i < e->m_ShaderBlockCount; ++i)
        if (e->m_pShaderBlocks[i].pReflectionData != nullptr && e->m_pShaderBlocks[i].GetShaderType() == stage)
            return &e->m_pShaderBlocks[i];
    ADD_FAILURE() << "no block of stage " << stage;
    return &e->m_pShaderBlocks[0];
}

UINT cbDependencies(CEffect* e) {
    UINT n = 0;
    for (UINT i = 0; i < e->m_ShaderBlockCount; ++i)
        for (UINT r = 0; r < e->m_pShaderBlocks[i].CBDepCount; ++r) n += e->m_pShaderBlocks[i].pCBDeps[r].Count;
    return n;
}

// Every entry of the table, in block, range and entry order, names its dependency entry and the
// place of its buffer inside that range's array, in the effect heap.
void expectTableMatchesTheRanges(CEffect* e) {
    ASSERT_EQ(e->m_CBReferenceCount, cbDependencies(e));
    if (e->m_CBReferenceCount == 0) {
        EXPECT_EQ(e->m_pCBReferences, nullptr);
        return;
    }
    EXPECT_TRUE(e->IsRuntimeData(e->m_pCBReferences));
    UINT k = 0;
    for (UINT i = 0; i < e->m_ShaderBlockCount; ++i) {
        const SShaderBlock& b = e->m_pShaderBlocks[i];
        for (UINT r = 0; r < b.CBDepCount; ++r)
            for (UINT j = 0; j < b.pCBDeps[r].Count; ++j, ++k) {
                SCOPED_TRACE(testing::Message() << "entry " << k);
                const auto& ref = e->m_pCBReferences[k];
                EXPECT_EQ(ref.pCB, b.pCBDeps[r].ppFXPointers[j]);
                EXPECT_EQ(ref.ppD3DObject, &b.pCBDeps[r].ppD3DObjects[j]);
                EXPECT_TRUE(e->IsRuntimeData(ref.ppD3DObject));
                EXPECT_TRUE(e->IsRuntimeData(ref.pCB));
            }
    }
}

TEST_F(EffectTest, ThePoolsLeaveOutWhatTheRendererBindsAndTheTableCountsWhatIsLeft) {
    using D3DX11Effects::ESS_Compute;
    using D3DX11Effects::ESS_Pixel;
    using D3DX11Effects::ESS_Vertex;
    const struct {
        int common, cb, sampler;
        Ranges vsCBs, psCBs, psResources, psSamplers;
    } cases[] = {
        // No pools: t120 and the texture buffer at t121 form one range, b0 and b12 two.
        {0, 0, 0, {{0, 1}, {12, 1}}, {{0, 1}, {12, 1}}, {{0, 2}, {120, 2}}, {{0, 1}, {15, 1}}},
        {8, 0, 0, {{0, 1}, {12, 1}}, {{0, 1}, {12, 1}}, {{0, 2}, {121, 1}}, {{0, 1}, {15, 1}}},
        {0, 2, 0, {{0, 1}}, {{0, 1}}, {{0, 2}, {120, 2}}, {{0, 1}, {15, 1}}},
        {0, 0, 1, {{0, 1}, {12, 1}}, {{0, 1}, {12, 1}}, {{0, 2}, {120, 2}}, {{0, 1}}},
        {8, 2, 1, {{0, 1}}, {{0, 1}}, {{0, 2}, {121, 1}}, {{0, 1}}},
        // A pool from slot 0 takes everything of its kind.
        {128, 14, 16, {}, {}, {{121, 1}}, {}},
    };
    const std::vector<unsigned char> binary = effect_test::compileEffect(kPoolEffect);
    ASSERT_FALSE(binary.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pools " << c.common << ", " << c.cb << ", " << c.sampler);
        setPools(c.common, c.cb, c.sampler);
        ID3DX11Effect* effect = nullptr;
        ASSERT_EQ(create(binary, &effect), S_OK);
        CEffect* e = data(effect);
        const SShaderBlock* vs = blockOf(e, ESS_Vertex);
        const SShaderBlock* ps = blockOf(e, ESS_Pixel);
        const SShaderBlock* cs = blockOf(e, ESS_Compute);
        EXPECT_EQ(rangesOf(vs->pCBDeps, vs->CBDepCount), c.vsCBs);
        EXPECT_EQ(rangesOf(ps->pCBDeps, ps->CBDepCount), c.psCBs);
        EXPECT_EQ(rangesOf(ps->pResourceDeps, ps->ResourceDepCount), c.psResources);
        EXPECT_EQ(rangesOf(ps->pSampDeps, ps->SampDepCount), c.psSamplers);
        EXPECT_EQ(ps->TBufferDepCount, 1u);
        EXPECT_EQ(rangesOf(cs->pUAVDeps, cs->UAVDepCount), (Ranges{{7, 1}})) << "views are never left out";
        // The same buffer bound by several blocks has one entry for each place, blocks in order.
        expectTableMatchesTheRanges(e);
        EXPECT_TRUE(effect->GetTechniqueByName("T")->IsValid());
    }
}

// The pools are read at each load: changing them leaves an effect loaded before as it was.
TEST_F(EffectTest, ChangingThePoolsLeavesLoadedEffectsAlone) {
    const std::vector<unsigned char> binary = effect_test::compileEffect(kPoolEffect);
    ID3DX11Effect* before = nullptr;
    ASSERT_EQ(create(binary, &before), S_OK);
    const UINT references = data(before)->m_CBReferenceCount;
    setPools(8, 2, 1);
    ID3DX11Effect* after = nullptr;
    ASSERT_EQ(create(binary, &after), S_OK);
    EXPECT_EQ(data(before)->m_CBReferenceCount, references);
    EXPECT_LT(data(after)->m_CBReferenceCount, references);
    expectTableMatchesTheRanges(data(before));
    expectTableMatchesTheRanges(data(after));
}

// Without a renderer, or a renderer without its slot binder, nothing is left out (the pools'
// first slots cannot be read, so they count as empty).
TEST_F(EffectTest, WithoutARendererOrSlotBinderNothingIsLeftOut) {
    const std::vector<unsigned char> binary = effect_test::compileEffect(kPoolEffect);
    ID3DX11Effect* reference = nullptr;
    ASSERT_EQ(create(binary, &reference), S_OK);
    setPools(8, 2, 1);
    RenderAPI::DX11SlotBinder* binder = renderer->slotBinder;
    for (const bool noRenderer : {false, true}) {
        SCOPED_TRACE(noRenderer ? "no renderer" : "no slot binder");
        if (noRenderer) RenderAPI::pRenderApi = nullptr;
        else renderer->slotBinder = nullptr;
        ID3DX11Effect* effect = nullptr;
        const HRESULT hr = create(binary, &effect);
        RenderAPI::pRenderApi = renderer;
        renderer->slotBinder = binder;
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(data(effect)->m_CBReferenceCount, data(reference)->m_CBReferenceCount);
        const SShaderBlock* ps = blockOf(data(effect), D3DX11Effects::ESS_Pixel);
        EXPECT_EQ(rangesOf(ps->pResourceDeps, ps->ResourceDepCount), (Ranges{{0, 2}, {120, 2}}));
    }
}

// A constant buffer left out has no table entry: SetConstantBuffer on it changes only its own
// buffer; the one that is left is redirected in every block that binds it.
TEST_F(EffectTest, SetConstantBufferOnAPooledBufferChangesOnlyItsOwnPointer) {
    setPools(0, 2, 0);
    ID3DX11Effect* effect = load(kPoolEffect);
    ASSERT_NE(effect, nullptr);
    CEffect* e = data(effect);
    ID3D11Buffer* mine = effect_test::makeBuffer(device, 16, D3D11_BIND_CONSTANT_BUFFER);
    ASSERT_NE(mine, nullptr);
    std::vector<ID3D11Buffer*> bound;
    for (UINT k = 0; k < e->m_CBReferenceCount; ++k) bound.push_back(*e->m_pCBReferences[k].ppD3DObject);
    ASSERT_EQ(effect->GetConstantBufferByName("High")->SetConstantBuffer(mine), S_OK);
    for (UINT k = 0; k < e->m_CBReferenceCount; ++k) EXPECT_EQ(*e->m_pCBReferences[k].ppD3DObject, bound[k]) << k;
    ID3D11Buffer* got = nullptr;
    ASSERT_EQ(effect->GetConstantBufferByName("High")->GetConstantBuffer(&got), S_OK);
    EXPECT_EQ(got, mine);
    if (got) got->Release();

    ASSERT_EQ(effect->GetConstantBufferByName("Low")->SetConstantBuffer(mine), S_OK);
    ASSERT_GE(e->m_CBReferenceCount, 3u) << "Low in the vertex, pixel and compute shaders";
    for (UINT k = 0; k < e->m_CBReferenceCount; ++k) {
        EXPECT_EQ(std::string(e->m_pCBReferences[k].pCB->pName), "Low");
        EXPECT_EQ(*e->m_pCBReferences[k].ppD3DObject, mine) << k;
    }
    mine->Release();
}

// An array bound across a pool's first slot keeps the elements below it: the renderer's slots
// are never bound by the effect.
TEST_F(EffectTest, AnArrayReachingIntoAPoolKeepsOnlyItsElementsBelowIt) {
    setPools(8, 0, 0);
    ID3DX11Effect* effect = load(R"(
Texture2D layers[4] : register(t118);
float4 PS(float4 p : SV_Position) : SV_Target { return layers[0].Load(int3(0, 0, 0)) + layers[3].Load(int3(0, 0, 0)); }
technique11 T { pass P { SetPixelShader(CompileShader(ps_5_0, PS())); } }
)");
    ASSERT_NE(effect, nullptr);
    const SShaderBlock* ps = blockOf(data(effect), D3DX11Effects::ESS_Pixel);
    EXPECT_EQ(rangesOf(ps->pResourceDeps, ps->ResourceDepCount), (Ranges{{118, 2}}));
}

// An effect whose shaders bind no constant buffer has an empty table, before and after the move.
TEST_F(EffectTest, AnEffectWithoutConstantBuffersHasNoTable) {
    ID3DX11Effect* effect = load(R"(
Texture2D t : register(t0);
float4 VS(float3 p : POSITION) : SV_Position { return t.Load(int3(0, 0, 0)); }
technique11 T { pass P { SetVertexShader(CompileShader(vs_5_0, VS())); } }
)");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(data(effect)->m_CBReferenceCount, 0u);
    EXPECT_EQ(data(effect)->m_pCBReferences, nullptr);
}

// The table is the last array the loader takes from its bulk heap: that allocation failing
// fails the load with E_OUTOFMEMORY, logged, and gives no effect.
TEST_F(EffectTest, NoMemoryForTheTableFailsTheLoad) {
    const std::vector<unsigned char> binary = effect_test::compileEffect(kPoolEffect);
    D3DX11Effects::HeapFaults() = {};
    ID3DX11Effect* effect = nullptr;
    ASSERT_EQ(create(binary, &effect), S_OK);
    const std::uint32_t allocations = D3DX11Effects::HeapFaults().BulkAllocations;
    ASSERT_GT(allocations, 0u);
    D3DX11Effects::HeapFaults() = {};
    D3DX11Effects::HeapFaults().FailBulkAllocation = allocations;
    ko::test::clearCapturedLogs();
    ID3DX11Effect* failed = nullptr;
    EXPECT_EQ(create(binary, &failed), E_OUTOFMEMORY);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(failures("constant-buffer reference table"), 1u);
    D3DX11Effects::HeapFaults() = {};
}

// A real compiler's effect loads and binds with the pools set, its table matching its ranges and
// nothing of its bound in a pool.
TEST_F(EffectTest, ARealEffectLoadsAndBindsWithThePoolsSet) {
    const std::string corpus = DX11R_REAL_SHADERS;
    const std::vector<unsigned char> vs = fx50::readFile(corpus + "/vs5_basichlsl.cso");
    ID3D11ShaderReflection* r = nullptr;
    const bool reflects = SUCCEEDED(D3DReflect(vs.data(), vs.size(), IID_ID3D11ShaderReflection, reinterpret_cast<void**>(&r)));
    if (r) r->Release();
    if (!reflects) GTEST_SKIP() << "D3DReflect does not read the real compiler's shaders yet";
    // Its vertex shader binds b0 and b1, its pixel shader b0: with the constant buffers from b1
    // on the renderer's, the table loses the vertex shader's b1.
    const std::vector<unsigned char> bytes = fx50::readFile(corpus + "/fx5_tutorial11.fxo");
    ID3DX11Effect* unpooled = nullptr;
    ASSERT_EQ(create(bytes, &unpooled), S_OK);
    setPools(8, 13, 8);
    ID3DX11Effect* effect = nullptr;
    ASSERT_EQ(create(bytes, &effect), S_OK);
    CEffect* e = data(effect);
    EXPECT_EQ(e->m_CBReferenceCount + 1, data(unpooled)->m_CBReferenceCount);
    UINT blocks = 0;
    for (UINT i = 0; i < e->m_ShaderBlockCount; ++i) {
        const SShaderBlock& b = e->m_pShaderBlocks[i];
        if (b.pReflectionData == nullptr) continue;
        ++blocks;
        for (UINT d = 0; d < b.CBDepCount; ++d) EXPECT_LE(b.pCBDeps[d].StartIndex + b.pCBDeps[d].Count, 1u);
        for (UINT d = 0; d < b.ResourceDepCount; ++d) EXPECT_LE(b.pResourceDeps[d].StartIndex + b.pResourceDeps[d].Count, 120u);
        for (UINT d = 0; d < b.SampDepCount; ++d) EXPECT_LE(b.pSampDeps[d].StartIndex + b.pSampDeps[d].Count, 8u);
    }
    EXPECT_GT(blocks, 0u);
    expectTableMatchesTheRanges(e);
    EXPECT_TRUE(effect->GetTechniqueByIndex(0)->IsValid());
    EXPECT_EQ(effect->GetTechniqueByIndex(0)->GetPassByIndex(0)->Apply(0, context, 0), S_OK);
}

}  // namespace
