// Binaries the loader must refuse (bad header, counts, offsets and indices out of range) and
// injected failures of the loader's allocations and moves: each gives a failing HRESULT, no
// effect and no leak, and nothing reads past the bytes handed in (the sanitizers watch).
#include <cstring>
#include <string>
#include <vector>

#include "effect_fixture.h"
#include "fx50_reader.h"

namespace {
using effect_test::EffectTest;
using Binary = std::vector<unsigned char>;

const char* const kSource = R"(
cbuffer Frame : register(b0) { float4x4 viewProj; float time = 1.5; };
float bias = 0.25;
struct S { float a; float4 b; };
cbuffer Shapes { S shapes[2]; };
Texture2D tex : register(t0);
SamplerState samp { Filter = MIN_MAG_MIP_POINT; };
RasterizerState rs { FillMode = WIREFRAME; SlopeScaledDepthBias = bias; };
float4 VS(float4 p : POSITION) : SV_Position { return mul(p, viewProj) * time + shapes[1].b; }
float4 PS(float4 p : SV_Position) : SV_Target { return tex.Sample(samp, p.xy); }
technique11 T <string note = "n";> { pass P { SetVertexShader(CompileShader(vs_5_0, VS()));
  SetPixelShader(CompileShader(ps_5_0, PS())); SetRasterizerState(rs); } }
)";

// Corrupted copies of the compiled effect (every header count, every offset of the structured
// block, every truncation at a record boundary): each one is refused with a log line, and the
// untouched binary loads.
TEST_F(EffectTest, CorruptAndTruncatedBinariesAreRefused) {
    const Binary good = effect_test::compileEffect(kSource);
    ASSERT_FALSE(good.empty());
    const std::vector<fx50::Corrupt> cases = fx50::corruptions(good);
    EXPECT_GT(cases.size(), 100u);
    for (const fx50::Corrupt& c : cases) {
        SCOPED_TRACE(c.What);
        ko::test::clearCapturedLogs();
        ID3DX11Effect* effect = reinterpret_cast<ID3DX11Effect*>(1);
        // The copy is exactly as long as the binary: a read past the end is a sanitizer error.
        const HRESULT hr = D3DX11CreateEffectFromMemory(c.Bytes.data(), c.Bytes.size(), 0, device, &effect, "bad.fx");
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(effect, nullptr);
        if (effect) effect->Release();
        EXPECT_GE(failures("bad.fx"), 1u);
    }
    ID3DX11Effect* effect = nullptr;
    EXPECT_EQ(create(good, &effect), S_OK);
}

// A header may announce up to a million elements of one kind in a file of a few hundred bytes.
// Strings, state blocks and shaders each take bytes of the structured block, so such a header is
// refused by its counts at once, before tables for a million elements are allocated and cleared
// (which took seconds): the refusal names the bytes the counts need.
TEST_F(EffectTest, CountsTheStructuredBlockCannotHoldAreRefusedBeforeAllocating) {
    const Binary good = effect_test::compileEffect(kSource);
    ASSERT_FALSE(good.empty());
    const struct {
        const char* What;
        int Field;
    } kinds[] = {{"strings", 9},          {"depth-stencil blocks", 11}, {"blend blocks", 12},
                 {"rasterizer blocks", 13}, {"samplers", 14},             {"shaders", 17}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.What);
        Binary bad = good;
        const uint32_t many = 0x000f0000u;
        std::memcpy(bad.data() + 4 * kind.Field, &many, 4);
        ko::test::clearCapturedLogs();
        ID3DX11Effect* effect = nullptr;
        EXPECT_TRUE(FAILED(create(bad, &effect)));
        EXPECT_EQ(effect, nullptr);
        EXPECT_EQ(failures("bytes of records; the structured block has"), 1u);
    }
}

TEST_F(EffectTest, MisuseOfTheCreateCallIsRefused) {
    const Binary good = effect_test::compileEffect(kSource);
    ID3DX11Effect* effect = reinterpret_cast<ID3DX11Effect*>(1);
    EXPECT_EQ(D3DX11CreateEffectFromMemory(nullptr, 100, 0, device, &effect), E_INVALIDARG);
    EXPECT_EQ(effect, nullptr);
    EXPECT_EQ(D3DX11CreateEffectFromMemory(good.data(), 0, 0, device, &effect), E_INVALIDARG);
    EXPECT_EQ(D3DX11CreateEffectFromMemory(good.data(), good.size(), 1, device, &effect), E_INVALIDARG);
    EXPECT_EQ(D3DX11CreateEffectFromMemory(good.data(), good.size(), 0, device, nullptr), E_INVALIDARG);
}

// Every allocation of the bulk heap and every move into the effect's heaps, failed in turn:
// each load fails with E_OUTOFMEMORY and leaves nothing behind, until the count passes the
// number the load makes and it succeeds.
TEST_F(EffectTest, FailedAllocationsAndMovesFailTheLoadCleanly) {
    const Binary good = effect_test::compileEffect(kSource);
    ASSERT_FALSE(good.empty());
    for (const bool moves : {false, true}) {
        SCOPED_TRACE(moves ? "moves" : "bulk allocations");
        std::uint32_t failed = 0;
        for (std::uint32_t n = 1; n < 1000; ++n) {
            D3DX11Effects::HeapFaults() = {};
            (moves ? D3DX11Effects::HeapFaults().FailMove : D3DX11Effects::HeapFaults().FailBulkAllocation) = n;
            ID3DX11Effect* effect = nullptr;
            const HRESULT hr = D3DX11CreateEffectFromMemory(good.data(), good.size(), 0, device, &effect, "faults.fx");
            if (SUCCEEDED(hr)) {
                ASSERT_NE(effect, nullptr);
                float time = 0;
                EXPECT_EQ(effect->GetVariableByName("time")->AsScalar()->GetFloat(&time), S_OK);
                EXPECT_EQ(time, 1.5f);
                effect->Release();
                break;
            }
            EXPECT_EQ(hr, E_OUTOFMEMORY) << "failure " << n;
            EXPECT_EQ(effect, nullptr);
            ++failed;
        }
        EXPECT_GT(failed, 10u);
        D3DX11Effects::HeapFaults() = {};
    }
}

}  // namespace
