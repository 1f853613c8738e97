// The effects of the real compiler (../shared/real-shaders, read from there): each one the
// MANIFEST marks `load` loads on the software device and its descriptions match an independent
// read of the file; the one marked `refuse` is refused as the published runtime refuses it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "effect_fixture.h"
#include "fx50_reader.h"
#include "runtime_effect.h"

namespace {
using effect_test::EffectTest;

const std::string kCorpus = DX11R_REAL_SHADERS;

// Whether D3DReflect reads the real compiler's shader containers (the effects' shaders are
// such containers; without it only effects without shaders can load).
bool realShadersReflect() {
    const std::vector<unsigned char> vs = fx50::readFile(kCorpus + "/vs5_basichlsl.cso");
    ID3D11ShaderReflection* r = nullptr;
    const HRESULT hr = D3DReflect(vs.data(), vs.size(), IID_ID3D11ShaderReflection, reinterpret_cast<void**>(&r));
    if (r) r->Release();
    return SUCCEEDED(hr);
}

class RealEffect : public EffectTest, public ::testing::WithParamInterface<fx50::CorpusEntry> {};

void expectAnnotations(ID3DX11EffectVariable* (*get)(void*, UINT), void* owner,
                       const std::vector<fx50::Annotation>& expected, const std::string& where) {
    for (UINT i = 0; i < expected.size(); ++i) {
        const fx50::Annotation& a = expected[i];
        ID3DX11EffectVariable* v = get(owner, i);
        ASSERT_TRUE(v->IsValid()) << where << " annotation " << i;
        D3DX11_EFFECT_VARIABLE_DESC d;
        ASSERT_EQ(v->GetDesc(&d), S_OK);
        EXPECT_STREQ(d.Name, a.Name.c_str()) << where;
        EXPECT_NE(d.Flags & D3DX11_EFFECT_VARIABLE_ANNOTATION, 0u) << where << " " << a.Name;
        D3DX11_EFFECT_TYPE_DESC t;
        ASSERT_EQ(v->GetType()->GetDesc(&t), S_OK);
        EXPECT_STREQ(t.TypeName, a.T.Name.c_str()) << where << " " << a.Name;
        EXPECT_EQ(t.Elements, a.T.Elements) << where << " " << a.Name;
        if (a.T.VarType == 2) {
            LPCSTR s = nullptr;
            ASSERT_EQ(v->AsString()->GetString(&s), S_OK) << where << " " << a.Name;
            EXPECT_STREQ(s, a.Strings[0].c_str()) << where << " " << a.Name;
        } else {
            std::vector<uint32_t> raw(a.Values.size());
            ASSERT_EQ(v->GetRawValue(raw.data(), 0, UINT(4 * raw.size())), S_OK) << where << " " << a.Name;
            EXPECT_EQ(raw, a.Values) << where << " " << a.Name;
        }
    }
}

// The loaded effect against the independent read of its binary: the header's counts, every
// buffer, variable (description, type, annotations), group, technique and pass, reachable by
// index and by name, and each pass's shaders byte for byte one of the binary's.
void expectMatches(ID3DX11Effect* effect, const fx50::Effect& expected) {
    // The header's counts.
    const uint32_t* h = expected.Header;
    D3DX11_EFFECT_DESC desc;
    ASSERT_EQ(effect->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.ConstantBuffers, h[1]);
    EXPECT_EQ(desc.GlobalVariables, h[2] + h[3] + h[21]);
    EXPECT_EQ(desc.InterfaceVariables, h[22]);
    EXPECT_EQ(desc.Techniques, h[7]);
    EXPECT_EQ(desc.Groups, h[19]);

    // Constant buffers by index and name.
    for (UINT c = 0; c < expected.Buffers.size(); ++c) {
        const fx50::Buffer& b = expected.Buffers[c];
        ID3DX11EffectConstantBuffer* cb = effect->GetConstantBufferByIndex(c);
        ASSERT_TRUE(cb->IsValid());
        EXPECT_EQ(effect->GetConstantBufferByName(b.Name.c_str()), cb) << b.Name;
        D3DX11_EFFECT_VARIABLE_DESC d;
        ASSERT_EQ(cb->GetDesc(&d), S_OK);
        EXPECT_STREQ(d.Name, b.Name.c_str());
        EXPECT_EQ(d.Annotations, b.Annotations.size()) << b.Name;
    }

    // Every variable: its description, its type and its annotations.
    for (UINT i = 0; i < expected.Variables.size(); ++i) {
        const fx50::Variable& x = expected.Variables[i];
        ID3DX11EffectVariable* v = effect->GetVariableByIndex(i);
        ASSERT_TRUE(v->IsValid()) << x.Name;
        EXPECT_EQ(effect->GetVariableByName(x.Name.c_str()), v) << x.Name;
        D3DX11_EFFECT_VARIABLE_DESC d;
        ASSERT_EQ(v->GetDesc(&d), S_OK);
        EXPECT_STREQ(d.Name, x.Name.c_str());
        EXPECT_STREQ(d.Semantic ? d.Semantic : "", x.Semantic.c_str()) << x.Name;
        EXPECT_EQ(d.Annotations, x.Annotations.size()) << x.Name;
        if (!x.Buffer.empty()) {
            EXPECT_EQ(d.BufferOffset, x.Offset) << x.Name;
            D3DX11_EFFECT_VARIABLE_DESC parent;
            ASSERT_EQ(v->GetParentConstantBuffer()->GetDesc(&parent), S_OK);
            EXPECT_STREQ(parent.Name, x.Buffer.c_str()) << x.Name;
        }
        D3DX11_EFFECT_TYPE_DESC t;
        ASSERT_EQ(v->GetType()->GetDesc(&t), S_OK);
        EXPECT_STREQ(t.TypeName, x.T.Name.c_str()) << x.Name;
        EXPECT_EQ(t.Elements, x.T.Elements) << x.Name;
        EXPECT_EQ(t.Members, UINT(x.T.Members.size())) << x.Name;
        for (UINT m = 0; m < x.T.Members.size(); ++m)
            EXPECT_STREQ(v->GetType()->GetMemberName(m), x.T.Members[m].c_str()) << x.Name;
        if (x.T.VarType == 1 || x.T.VarType == 3) {
            EXPECT_EQ(t.UnpackedSize, x.T.TotalSize) << x.Name;
            EXPECT_EQ(t.PackedSize, x.T.PackedSize) << x.Name;
            EXPECT_EQ(t.Stride, x.T.Stride) << x.Name;
        }
        EXPECT_EQ(t.Class == D3D_SVC_OBJECT, x.T.VarType == 2) << x.Name;
        expectAnnotations([](void* o, UINT k) { return static_cast<ID3DX11EffectVariable*>(o)->GetAnnotationByIndex(k); },
                          v, x.Annotations, x.Name);
    }

    // Groups, techniques and passes: each valid, reachable by index and by name.
    UINT techniqueIndex = 0;
    for (UINT g = 0; g < expected.Groups.size(); ++g) {
        const fx50::Group& xg = expected.Groups[g];
        ID3DX11EffectGroup* group = effect->GetGroupByIndex(g);
        ASSERT_TRUE(group->IsValid());
        D3DX11_GROUP_DESC gd;
        ASSERT_EQ(group->GetDesc(&gd), S_OK);
        EXPECT_EQ(gd.Techniques, UINT(xg.Techniques.size()));
        if (xg.Named) {
            EXPECT_STREQ(gd.Name, xg.Name.c_str());
            EXPECT_EQ(effect->GetGroupByName(xg.Name.c_str()), group);
        } else {
            EXPECT_EQ(gd.Name, nullptr);
        }
        expectAnnotations([](void* o, UINT k) { return static_cast<ID3DX11EffectGroup*>(o)->GetAnnotationByIndex(k); },
                          group, xg.Annotations, "group " + xg.Name);
        for (UINT t = 0; t < xg.Techniques.size(); ++t, ++techniqueIndex) {
            const fx50::Technique& xt = xg.Techniques[t];
            ID3DX11EffectTechnique* technique = group->GetTechniqueByIndex(t);
            ASSERT_TRUE(technique->IsValid()) << xt.Name;
            EXPECT_EQ(effect->GetTechniqueByIndex(techniqueIndex), technique) << xt.Name;
            EXPECT_EQ(group->GetTechniqueByName(xt.Name.c_str()), technique) << xt.Name;
            EXPECT_EQ(effect->GetTechniqueByName((xg.Name + "|" + xt.Name).c_str()), technique) << xt.Name;
            D3DX11_TECHNIQUE_DESC td;
            ASSERT_EQ(technique->GetDesc(&td), S_OK);
            EXPECT_STREQ(td.Name, xt.Name.c_str());
            EXPECT_EQ(td.Passes, UINT(xt.Passes.size())) << xt.Name;
            expectAnnotations([](void* o, UINT k) { return static_cast<ID3DX11EffectTechnique*>(o)->GetAnnotationByIndex(k); },
                              technique, xt.Annotations, "technique " + xt.Name);
            for (UINT p = 0; p < xt.Passes.size(); ++p) {
                const fx50::Pass& xp = xt.Passes[p];
                ID3DX11EffectPass* pass = technique->GetPassByIndex(p);
                ASSERT_TRUE(pass->IsValid()) << xt.Name << " pass " << p;
                EXPECT_EQ(technique->GetPassByName(xp.Name.c_str()), pass) << xp.Name;
                D3DX11_PASS_DESC pd;
                ASSERT_EQ(pass->GetDesc(&pd), S_OK);
                EXPECT_STREQ(pd.Name, xp.Name.c_str());
                EXPECT_EQ(pd.Annotations, UINT(xp.Annotations.size())) << xp.Name;
                // Each stage's shader is one of the blobs of the file, byte for byte.
                using Getter = HRESULT (STDMETHODCALLTYPE ID3DX11EffectPass::*)(D3DX11_PASS_SHADER_DESC*);
                const Getter getters[] = {&ID3DX11EffectPass::GetVertexShaderDesc, &ID3DX11EffectPass::GetHullShaderDesc,
                                          &ID3DX11EffectPass::GetDomainShaderDesc, &ID3DX11EffectPass::GetGeometryShaderDesc,
                                          &ID3DX11EffectPass::GetPixelShaderDesc, &ID3DX11EffectPass::GetComputeShaderDesc};
                for (Getter get : getters) {
                    D3DX11_PASS_SHADER_DESC sd{};
                    if (FAILED((pass->*get)(&sd)) || sd.pShaderVariable == nullptr || !sd.pShaderVariable->IsValid()) continue;
                    D3DX11_EFFECT_SHADER_DESC shader;
                    ASSERT_EQ(sd.pShaderVariable->GetShaderDesc(sd.ShaderIndex, &shader), S_OK) << xp.Name;
                    if (shader.pBytecode == nullptr) continue;
                    const std::vector<unsigned char> code(shader.pBytecode, shader.pBytecode + shader.BytecodeLength);
                    EXPECT_NE(std::find(expected.Shaders.begin(), expected.Shaders.end(), code), expected.Shaders.end())
                        << xp.Name << ": the bytecode is none of the file's shaders";
                }
            }
        }
    }
}

// A copy of an effect whose sampler blocks that set MaxLOD below a constant MinLOD set it to
// MinLOD instead (the constant's type and value copied over).
std::vector<unsigned char> withSamplerRangesMended(std::vector<unsigned char> bytes, const fx50::Effect& e) {
    constexpr uint32_t kMinLod = 53, kMaxLod = 54;  // the state table's sampler MinLOD and MaxLOD
    // A constant's value by its type (1 float, 2 int, 3 uint, 4 bool).
    auto number = [](uint32_t type, uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, 4);
        return type == 1 ? double(f) : type == 2 ? double(int32_t(bits)) : double(bits);
    };
    for (const fx50::Variable& v : e.Variables)
        for (const std::vector<fx50::Assignment>& block : v.Blocks) {
            const fx50::Assignment* min = nullptr;
            const fx50::Assignment* max = nullptr;
            for (const fx50::Assignment& a : block) {
                if (a.Kind == 1 && a.Values.size() == 1 && a.State == kMinLod) min = &a;
                if (a.Kind == 1 && a.Values.size() == 1 && a.State == kMaxLod) max = &a;
            }
            if (min && max && number(max->Types[0], max->Values[0]) < number(min->Types[0], min->Values[0]))
                std::memcpy(bytes.data() + max->ConstantsAt, bytes.data() + min->ConstantsAt, 8);
        }
    return bytes;
}

TEST_P(RealEffect, LoadsOrIsRefusedAsThePublishedRuntime) {
    const fx50::CorpusEntry& entry = GetParam();
    const std::vector<unsigned char> bytes = fx50::readFile(kCorpus + "/" + entry.File);
    const fx50::Effect expected = fx50::Reader(bytes).read();
    ID3DX11Effect* effect = nullptr;
    if (!entry.Load) {
        EXPECT_EQ(create(bytes, &effect), E_NOTIMPL);
        EXPECT_EQ(effect, nullptr);
        EXPECT_GE(failures("computed by an expression"), 1u);
        return;
    }
    if (expected.HasShaders() && !realShadersReflect()) {
        // The whole binary is read and checked before the shaders are reflected: the load must
        // get that far.
        EXPECT_NE(create(bytes, &effect), S_OK);
        EXPECT_EQ(failures("effect binary:"), 1u) << entry.File;
        EXPECT_EQ(failures("cannot be reflected"), 1u) << entry.File;
        GTEST_SKIP() << entry.File << " holds shaders of the real compiler, which D3DReflect does not read yet";
    }
    if (entry.File == "fx5_advanced_child.fxo") {
        // Its one sampler block sets MinLOD 7 above MaxLOD 6. Direct3D documents that MaxLOD must
        // not be below MinLOD and the device refuses such a sampler with E_INVALIDARG; a state
        // object the device refuses fails the creation of the effect: no effect, no leak.
        EXPECT_EQ(create(bytes, &effect), E_INVALIDARG);
        EXPECT_EQ(effect, nullptr);
        EXPECT_EQ(failures("failed to create sampler 0"), 1u);
        // With MaxLOD raised to MinLOD (in a copy in memory) everything else of it loads and
        // matches the independent read.
        const std::vector<unsigned char> mended = withSamplerRangesMended(bytes, expected);
        ASSERT_NE(mended, bytes);
        ASSERT_EQ(create(mended, &effect), S_OK);
        ASSERT_NE(effect, nullptr);
        expectMatches(effect, fx50::Reader(mended).read());
        return;
    }
    ASSERT_EQ(create(bytes, &effect), S_OK) << entry.File;
    ASSERT_NE(effect, nullptr);

    expectMatches(effect, expected);
}

std::string entryName(const ::testing::TestParamInfo<fx50::CorpusEntry>& info) {
    std::string name = info.param.File.substr(0, info.param.File.find('.'));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, RealEffect, ::testing::ValuesIn(fx50::corpus(kCorpus)), entryName);

}  // namespace

namespace {
using d3d11::test::CallKind;
using d3d11::test::CallRecord;
using effect_test::expectCalls;
using effect_test::identityOf;

// A pass of a real effect applied on the software device, read back from the call log: the sky
// effect's one pass sets its depth-stencil state (with its stencil reference) and its rasterizer
// state, then each stage it names, vertex, pixel, geometry: the vertex shader's constant buffer
// (the renderer's shared buffer of its size, which the effect never uploads), the pixel shader's
// sampler and the cube view set on its variable, each shader at the slots its reflection gives; the geometry stage is unbound (the
// pass sets it to NULL) and the stages and states the pass does not name are left alone.
TEST_F(EffectTest, APassOfARealEffectBindsItsStatesShadersBuffersSamplersAndViews) {
    ID3DX11Effect* effect = nullptr;
    ASSERT_EQ(create(fx50::readFile(kCorpus + "/fx5_sky_states.fxo"), &effect), S_OK);

    D3D11_TEXTURE2D_DESC td{};
    td.Width = td.Height = 4;
    td.MipLevels = 1;
    td.ArraySize = 6;
    td.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    td.SampleDesc.Count = 1;
    td.Usage = D3D11_USAGE_DEFAULT;
    td.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    td.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
    ID3D11Texture2D* cube = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&td, nullptr, &cube), S_OK);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(cube, nullptr, &view), S_OK);
    cube->Release();
    ASSERT_EQ(effect->GetVariableByName("gCubeMap")->AsShaderResource()->SetResource(view), S_OK);
    // The effect holds no reference on the view: the test keeps it until the end.
    std::vector<std::uint8_t> matrix(64);
    for (std::size_t i = 0; i < matrix.size(); ++i) matrix[i] = std::uint8_t(i * 3 + 1);
    ASSERT_EQ(effect->GetVariableByName("gWorldViewProj")->SetRawValue(matrix.data(), 0, UINT(matrix.size())), S_OK);

    const void* depth = identityOf<ID3D11DepthStencilState>([&](ID3D11DepthStencilState** p) {
        return effect->GetVariableByName("LessEqualDSS")->AsDepthStencil()->GetDepthStencilState(0, p);
    });
    const void* rasterizer = identityOf<ID3D11RasterizerState>([&](ID3D11RasterizerState** p) {
        return effect->GetVariableByName("NoCull")->AsRasterizer()->GetRasterizerState(0, p);
    });
    const void* sampler = identityOf<ID3D11SamplerState>([&](ID3D11SamplerState** p) {
        return effect->GetVariableByName("samTriLinearSam")->AsSampler()->GetSampler(0, p);
    });
    const void* buffer = identityOf<ID3D11Buffer>(
        [&](ID3D11Buffer** p) { return effect->GetConstantBufferByName("cbPerFrame")->GetConstantBuffer(p); });
    EXPECT_EQ(buffer, sharedBuffer(64)) << "a named constant buffer is the renderer's shared one";
    ID3DX11EffectPass* pass = effect->GetTechniqueByName("SkyTech")->GetPassByName("P0");
    D3DX11_PASS_SHADER_DESC vsDesc{}, psDesc{};
    ASSERT_EQ(pass->GetVertexShaderDesc(&vsDesc), S_OK);
    ASSERT_EQ(pass->GetPixelShaderDesc(&psDesc), S_OK);
    const void* vs = identityOf<ID3D11VertexShader>(
        [&](ID3D11VertexShader** p) { return vsDesc.pShaderVariable->GetVertexShader(vsDesc.ShaderIndex, p); });
    const void* ps = identityOf<ID3D11PixelShader>(
        [&](ID3D11PixelShader** p) { return psDesc.pShaderVariable->GetPixelShader(psDesc.ShaderIndex, p); });
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(ps, nullptr);

    const std::vector<effect_test::ExpectedCall> expected = {
        {CallKind::OMSetDepthStencilState, {depth}, {0}},
        {CallKind::RSSetState, {rasterizer}, {}},
        {CallKind::VSSetConstantBuffers, {buffer}, {0, 1}},
        {CallKind::VSSetShader, {vs}, {0}},
        {CallKind::PSSetSamplers, {sampler}, {0, 1}},
        {CallKind::PSSetShaderResources, {view}, {0, 1}},
        {CallKind::PSSetShader, {ps}, {0}},
        {CallKind::GSSetShader, {nullptr}, {0}},
    };
    d3d11::test::setCallLogKeepsData(true);
    d3d11::test::clearCallLog(context);
    ASSERT_EQ(pass->Apply(0, context, 0), S_OK);
    const std::vector<CallRecord> calls = d3d11::test::callLog(context);
    expectCalls(calls, expected);
    ASSERT_EQ(calls.size(), expected.size()) << "the value set in the named buffer never reaches the GPU";

    // What the draw after it sees: the same, read from the bound pipeline.
    const d3d11::test::PipelineSnapshot bound = d3d11::test::currentPipeline(context);
    EXPECT_EQ(bound.depthStencilState, depth);
    EXPECT_EQ(bound.rasterizerState, rasterizer);
    EXPECT_EQ(bound.blendState, nullptr);
    EXPECT_EQ(bound.stages[d3d11::test::VS].shader, vs);
    EXPECT_EQ(bound.stages[d3d11::test::VS].constantBuffers[0], buffer);
    EXPECT_EQ(bound.stages[d3d11::test::PS].shader, ps);
    EXPECT_EQ(bound.stages[d3d11::test::PS].samplers[0], sampler);
    EXPECT_EQ(bound.stages[d3d11::test::PS].shaderResources[0], view);

    // Applied again with nothing changed, the buffer is not uploaded again.
    d3d11::test::clearCallLog(context);
    ASSERT_EQ(pass->Apply(0, context, 0), S_OK);
    EXPECT_EQ(d3d11::test::callCount(context, CallKind::UpdateSubresource), 0u);
    EXPECT_EQ(d3d11::test::callCount(context, CallKind::VSSetConstantBuffers), 1u);
    d3d11::test::setCallLogKeepsData(false);
    context->ClearState();
    view->Release();
}

}  // namespace

namespace {

// Corrupted copies of the real effects: every header count pushed up and out of range, every
// offset of the structured block pushed out of the unstructured block, the file cut at every
// record boundary. Each is refused before its shaders are reflected (the parse refuses it), and
// under AddressSanitizer no read goes past the buffer.
class CorruptRealEffect : public RealEffect {};

TEST_P(CorruptRealEffect, EveryCountOffsetAndTruncationIsRefused) {
    const std::vector<unsigned char> original = fx50::readFile(kCorpus + "/" + GetParam().File);
    for (const fx50::Corrupt& c : fx50::corruptions(original)) {
        ko::test::clearCapturedLogs();
        ID3DX11Effect* effect = nullptr;
        const HRESULT hr = D3DX11CreateEffectFromMemory(c.Bytes.data(), c.Bytes.size(), 0, device, &effect, "corrupt.fxo");
        EXPECT_TRUE(FAILED(hr)) << GetParam().File << ": " << c.What;
        EXPECT_EQ(effect, nullptr) << c.What;
        if (effect) effect->Release();
        EXPECT_EQ(failures("cannot be reflected"), 0u) << GetParam().File << ": " << c.What << " got past the parse";
    }
}

std::vector<fx50::CorpusEntry> loadable() {
    std::vector<fx50::CorpusEntry> out;
    for (const fx50::CorpusEntry& e : fx50::corpus(kCorpus))
        if (e.Load) out.push_back(e);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorruptRealEffect, ::testing::ValuesIn(loadable()), entryName);

}  // namespace

namespace {

const std::string kSourceDir = DX11R_SOURCE_DIR;

// The project's own effects: the effect-source fuzz seeds and the runtime tests' effects.
std::vector<std::string> ownEffects() {
    std::vector<std::string> out;
    for (const char* name : {"minimal.fx", "states.fx", "full.fx"}) {
        std::ifstream in(kSourceDir + "/fuzz/effect_source/seeds/" + name);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

// A check of the shared tools on a binary, e.g. "fxdump.py --check" (exit 0 when its structured
// block is read exactly to the end and every offset lies inside the unstructured block) or
// "dxbcdump.py --check --embedded" (exit 0 when every shader container found in it has its
// checksum and parses within its bounds, one "OK" line per container). The exit status and the
// printed lines; status -1 when no Python is there to run it.
struct ToolResult {
    int status = -1;
    std::vector<std::string> lines;
};
ToolResult toolCheck(const std::vector<unsigned char>& bytes, const std::string& name, const std::string& tool) {
    ToolResult result;
    if (std::system("python3 -c pass > /dev/null 2>&1") != 0) return result;
    // The temporary directory is shared by every test run on the machine: the process id keeps
    // two runs at once from writing over or deleting each other's file.
    const std::string path = ::testing::TempDir() + "/" + name + "." + std::to_string(::getpid()) + ".fxo";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const std::string command = "python3 " + kCorpus + "/../tools/" + tool + " --quiet " + path;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    std::string text;
    char chunk[512];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    const int status = pclose(pipe);
    std::remove(path.c_str());
    result.status = WEXITSTATUS(status);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        result.lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return result;
}

}  // namespace

namespace {

// What the compiler writes for the project's own effects: fxdump.py --check passes on it, it
// loads, and it reads back as an independent read of it gives; its corruptions are refused.
class OwnEffect : public EffectTest, public ::testing::WithParamInterface<int> {};

TEST_P(OwnEffect, PassesTheCheckAndLoadsBackAsWritten) {
    const std::string source = ownEffects().at(std::size_t(GetParam()));
    const std::vector<unsigned char> bytes = effect_test::compileEffect(source);
    ASSERT_FALSE(bytes.empty());
    const fx50::Effect expected = fx50::Reader(bytes).read();
    const std::string name = "own" + std::to_string(GetParam());
    const ToolResult fx = toolCheck(bytes, name, "fxdump.py --check");
    if (fx.status >= 0) {
        EXPECT_EQ(fx.status, 0) << "fxdump.py --check refuses the compiler's output";
    }
    // Every shader the effect holds is a DXBC container, and each one passes dxbcdump.py's check
    // (the states-only seed holds none).
    for (const std::vector<unsigned char>& shader : expected.Shaders) {
        ASSERT_GE(shader.size(), 4u);
        EXPECT_EQ(std::string(shader.begin(), shader.begin() + 4), "DXBC");
    }
    const ToolResult dxbc = toolCheck(bytes, name, "dxbcdump.py --check --embedded");
    if (dxbc.status >= 0) {
        EXPECT_EQ(dxbc.status, 0) << "dxbcdump.py --check refuses a shader the compiler embedded";
        const auto checked = std::count_if(dxbc.lines.begin(), dxbc.lines.end(),
                                           [](const std::string& l) { return l.rfind("OK ", 0) == 0; });
        if (expected.HasShaders()) {
            EXPECT_GE(std::size_t(checked), 1u) << "dxbcdump.py found no shader container in the effect";
            EXPECT_EQ(std::size_t(checked), dxbc.lines.size()) << "dxbcdump.py reported a problem";
        }
    }
    ID3DX11Effect* effect = nullptr;
    ASSERT_EQ(create(bytes, &effect), S_OK);
    expectMatches(effect, expected);
    // The same source compiled again is the same bytes, and loads the same.
    EXPECT_EQ(effect_test::compileEffect(source), bytes);
}

INSTANTIATE_TEST_SUITE_P(Seeds, OwnEffect, ::testing::Values(0, 1, 2));

}  // namespace
