// Binaries the loader must refuse (bad header, counts, offsets and indices out of range) and
// injected failures of the loader's allocations and moves: each gives a failing HRESULT, no
// effect and no leak, and nothing reads past the bytes handed in (the sanitizers watch).
#include <d3dcompiler/effect_binary.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "effect_fixture.h"

namespace {
using effect_test::EffectTest;
namespace fx = d3dcompiler::effect;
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

std::uint32_t u32(const Binary& b, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void put(Binary& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Byte offset of a section's entry in the section table, and of field `f` of record `i` of it.
std::size_t entryOf(const Binary& b, std::uint32_t tag) {
    for (std::uint32_t i = 0; i < u32(b, 12); ++i) {
        const std::size_t e = fx::kHeaderSize + i * fx::kSectionEntrySize;
        if (u32(b, e) == tag) return e;
    }
    ADD_FAILURE() << "no such section";
    return 0;
}
std::size_t fieldOf(const Binary& b, std::uint32_t tag, std::uint32_t recordSize, std::uint32_t i, std::uint32_t f) {
    return u32(b, entryOf(b, tag) + 4) + i * recordSize + f * 4;
}

// Field `f` of every record whose field `when` is not 0 (the variables with a default value,
// the structure types).
void everyRecord(Binary& b, std::uint32_t tag, std::uint32_t size, std::uint32_t when, std::uint32_t f, std::uint32_t v) {
    const std::uint32_t count = u32(b, entryOf(b, tag) + 8) / size;
    std::uint32_t patched = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        if (u32(b, fieldOf(b, tag, size, i, when)) != 0) {
            put(b, fieldOf(b, tag, size, i, f), v);
            ++patched;
        }
    EXPECT_GT(patched, 0u);
}

struct Corruption {
    const char* what;
    std::function<void(Binary&)> apply;
};

TEST_F(EffectTest, CorruptAndTruncatedBinariesAreRefused) {
    const Binary good = effect_test::compileEffect(kSource);
    ASSERT_FALSE(good.empty());
    const auto field = [](std::uint32_t tag, std::uint32_t size, std::uint32_t i, std::uint32_t f, std::uint32_t v) {
        return [=](Binary& b) { put(b, fieldOf(b, tag, size, i, f), v); };
    };
    const Corruption cases[] = {
        {"bad magic", [](Binary& b) { b[0] ^= 1; }},
        {"another major version", [](Binary& b) { put(b, 4, 2); }},
        {"total size larger than the data", [](Binary& b) { put(b, 8, u32(b, 8) + 4); }},
        {"truncated to half", [](Binary& b) { b.resize(b.size() / 2); }},
        {"truncated inside the header", [](Binary& b) { b.resize(10); }},
        {"truncated by one byte, size patched", [](Binary& b) { b.pop_back(); put(b, 8, std::uint32_t(b.size())); }},
        {"section table past the end", [](Binary& b) { put(b, 12, 0x10000000); }},
        {"section past the end", [](Binary& b) { put(b, entryOf(b, fx::kTagTypes) + 8, u32(b, 8)); }},
        {"section not aligned", [](Binary& b) { put(b, entryOf(b, fx::kTagTypes) + 4, u32(b, entryOf(b, fx::kTagTypes) + 4) + 1); }},
        {"section twice", [](Binary& b) { put(b, entryOf(b, fx::kTagData), fx::kTagStrings); }},
        {"records not whole", [](Binary& b) { put(b, entryOf(b, fx::kTagTypes) + 8, u32(b, entryOf(b, fx::kTagTypes) + 8) - 4); }},
        {"string outside the strings", field(fx::kTagBuffers, fx::kBufferRecordSize, 0, 0, 0x7fffffff)},
        {"buffer size not a multiple of 16", field(fx::kTagBuffers, fx::kBufferRecordSize, 0, 1, 72)},
        {"buffer of 4 GB", field(fx::kTagBuffers, fx::kBufferRecordSize, 0, 1, 0xfffffff0u)},
        {"buffer's variables outside", field(fx::kTagBuffers, fx::kBufferRecordSize, 0, 5, 1000)},
        {"variable type outside", field(fx::kTagNumeric, fx::kNumericRecordSize, 0, 2, 1000)},
        {"variable past its buffer", field(fx::kTagNumeric, fx::kNumericRecordSize, 1, 4, 0xfffffff0u)},
        {"variable names another buffer", field(fx::kTagNumeric, fx::kNumericRecordSize, 0, 3, 1)},
        {"default value outside the data", [](Binary& b) { everyRecord(b, fx::kTagNumeric, fx::kNumericRecordSize, 6, 5, 0x7ffffff0u); }},
        {"object elements unlike its type", field(fx::kTagObjects, fx::kObjectRecordSize, 0, 3, 7)},
        {"object initial values outside", field(fx::kTagObjects, fx::kObjectRecordSize, 2, 6, 1000)},
        {"type members outside", [](Binary& b) { everyRecord(b, fx::kTagTypes, fx::kTypeRecordSize, 6, 7, 1000); }},
        {"type class unknown", field(fx::kTagTypes, fx::kTypeRecordSize, 0, 1, 99)},
        {"numeric type of 9 columns", field(fx::kTagTypes, fx::kTypeRecordSize, 0, 4, 9)},
        {"member type not defined before", field(fx::kTagMembers, fx::kMemberRecordSize, 0, 2, 1000)},
        {"shader stage unknown", field(fx::kTagShaders, fx::kShaderRecordSize, 0, 0, 9)},
        {"shader bytecode outside the data", field(fx::kTagShaders, fx::kShaderRecordSize, 0, 3, 0x7ffffff0u)},
        {"shader bytecode empty", field(fx::kTagShaders, fx::kShaderRecordSize, 0, 4, 0)},
        {"shader of another stage than its record", field(fx::kTagShaders, fx::kShaderRecordSize, 0, 0, 4)},
        {"pass shader outside", field(fx::kTagPasses, fx::kPassRecordSize, 0, 3, 77)},
        {"pass shader of another stage", field(fx::kTagPasses, fx::kPassRecordSize, 0, 3 + 4, 0)},
        {"pass rasterizer block outside", field(fx::kTagPasses, fx::kPassRecordSize, 0, 26, 77)},
        {"group techniques outside", field(fx::kTagGroups, fx::kGroupRecordSize, 0, 2, 5)},
        {"technique passes outside", field(fx::kTagTechniques, fx::kTechniqueRecordSize, 0, 2, 5)},
        {"technique annotations outside", field(fx::kTagTechniques, fx::kTechniqueRecordSize, 0, 3, 0xffffffffu)},
        {"block kind unknown", field(fx::kTagBlocks, fx::kBlockRecordSize, 0, 0, 7)},
        {"block assignments outside", field(fx::kTagBlocks, fx::kBlockRecordSize, 0, 2, 1000)},
        {"assignment field of another block", field(fx::kTagAssignments, fx::kAssignmentRecordSize, 0, 0, 32)},
        {"assignment variable outside", field(fx::kTagAssignments, fx::kAssignmentRecordSize, 2, 4, 1000)},
        {"annotation type outside", field(fx::kTagAnnotations, fx::kAnnotationRecordSize, 0, 1, 1000)},
        {"annotation string outside", [](Binary& b) {
             const std::uint32_t at = u32(b, fieldOf(b, fx::kTagAnnotations, fx::kAnnotationRecordSize, 0, 2));
             put(b, u32(b, entryOf(b, fx::kTagData) + 4) + at, 0x7fffffff);
         }},
        {"shader bytecode garbled", [](Binary& b) {
             const std::uint32_t at = u32(b, fieldOf(b, fx::kTagShaders, fx::kShaderRecordSize, 0, 3));
             std::memset(b.data() + u32(b, entryOf(b, fx::kTagData) + 4) + at, 0xAB, 16);
         }},
    };
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.what);
        Binary bad = good;
        c.apply(bad);
        // An exact-size copy: a read past the end is a sanitizer error.
        const Binary exact(bad.begin(), bad.end());
        ko::test::clearCapturedLogs();
        ID3DX11Effect* effect = reinterpret_cast<ID3DX11Effect*>(1);
        const HRESULT hr = D3DX11CreateEffectFromMemory(exact.data(), exact.size(), 0, device, &effect, "bad.fx");
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(effect, nullptr);
        if (effect) effect->Release();
        EXPECT_GE(failures("bad.fx"), 1u);
    }
    // The untouched binary loads, and so does one of a newer minor version.
    ID3DX11Effect* effect = nullptr;
    EXPECT_EQ(create(good, &effect), S_OK);
    Binary newer = good;
    put(newer, 4, std::uint32_t(fx::kVersionMajor) | 7u << 16);
    EXPECT_EQ(create(newer, &effect), S_OK);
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
