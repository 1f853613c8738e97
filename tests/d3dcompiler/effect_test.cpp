// Effects (fx_5_0): sources compiled and read back through an independent reader of the fx_5_0
// binary, errors with positions, and byte-identical output for the same source.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../effects/fx50_reader.h"
#include "compiler_test_util.h"

namespace {
using namespace compiler_test;

fx50::Effect readEffect(ID3DBlob* blob) {
  const auto* p = static_cast<const unsigned char*>(blob->GetBufferPointer());
  const std::vector<unsigned char> bytes(p, p + blob->GetBufferSize());
  EXPECT_GE(bytes.size(), 96u);
  std::uint32_t tag = 0;
  std::memcpy(&tag, bytes.data(), 4);
  EXPECT_EQ(tag, 0xFEFF2001u);
  return fx50::Reader(bytes).read();
}

// The record of that name among a read effect's variables or buffers.
template <class Record>
const Record& named(const std::vector<Record>& records, const std::string& name) {
  for (const Record& r : records)
    if (r.Name == name) return r;
  ADD_FAILURE() << "no record " << name;
  static const Record none;
  return none;
}
const fx50::Variable& variable(const fx50::Effect& e, const std::string& name) { return named(e.Variables, name); }
const fx50::Buffer& buffer(const fx50::Effect& e, const std::string& name) { return named(e.Buffers, name); }

float asFloat(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
std::uint32_t bitsOf(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// An effect has no single entry point, as its passes name their shaders through CompileShader, so
// the entry is null. The default source name "test.hlsl" is kept, and the expected error texts at
// the end rely on it.
void compileEffect(Compiled* out, const std::string& source) { compile(out, source, nullptr, "fx_5_0"); }

// Shared by most tests below, which check counts, record indices and declaration order taken from
// this text. Adding a buffer, object, technique, pass or shader here means updating those numbers
// as well.
const char* const kEffect = R"(
cbuffer Frame : register(b3) { float4x4 viewProj; float time = 2.5; };
cbuffer Material { float4 tint = float4(1, 0.5, 0.25, 1); };
float bias = 0.125;
uint stencilMask = 255;
Texture2D textures[4] : register(t2);
Texture2DMS<float4, 4> msaa;
SamplerState linearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = Clamp; BorderColor = float4(0, 0, 0, 1); MaxLOD = 8; };
RasterizerState wire { FillMode = WIREFRAME; CullMode = NONE; DepthBias = -4; SlopeScaledDepthBias = bias; };
BlendState additive { BlendEnable[0] = TRUE; SrcBlend[0] = ONE; DestBlend[0] = ONE; BlendOp[0] = ADD; RenderTargetWriteMask[1] = 0x0F; };
DepthStencilState noDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = TRUE; StencilReadMask = stencilMask; FrontFaceStencilPass = REPLACE; };
string title = "demo";
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VSOut VS(float3 p : POSITION) { VSOut o; o.pos = mul(float4(p, 1), viewProj); o.uv = p.xy; return o; }
float4 PS(VSOut i) : SV_Target { return textures[1].Sample(linearClamp, i.uv) * tint * time; }
VertexShader namedVS = CompileShader(vs_5_0, VS());
technique11 Loose <string UIName = "loose"; int order = 3; float weight = 0.5; bool on = true; float4 colour = {1, 2, 3, 4};> {
  pass P0 <int index = 0;> {
    SetVertexShader(namedVS);
    SetPixelShader(CompileShader(ps_5_0, PS()));
    SetGeometryShader(NULL);
    SetRasterizerState(wire);
    SetBlendState(additive, float4(0.5, 0.5, 0.5, 1), 0xFFFFFFFF);
    SetDepthStencilState(noDepth, 7);
  }
  pass P1 { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(NULL); SetRasterizerState(NULL); }
}
fxgroup First { technique11 A { pass Only { SetVertexShader(namedVS); } } technique11 B { pass Only { } } }
fxgroup Second <string note = "two";> { technique11 C { pass X { SetComputeShader(NULL); } } }
)";

TEST(Effect, BuffersVariablesAndObjectsAreWrittenAsDeclared) {
  Compiled c;
  compileEffect(&c, kEffect);
  ASSERT_EQ(c.hr, S_OK) << c.errorText();
  const fx50::Effect e = readEffect(c.code.get());
  ASSERT_EQ(e.Buffers.size(), 3u);  // "$Globals", Frame, Material
  EXPECT_EQ(e.Buffers[0].Name, "$Globals");
  EXPECT_EQ(buffer(e, "Frame").Size, 80u);
  EXPECT_EQ(buffer(e, "Frame").BindPoint, 3u);  // register b3
  EXPECT_EQ(buffer(e, "Material").BindPoint, 0xffffffffu);
  EXPECT_EQ(buffer(e, "$Globals").Variables, 2u);  // bias, stencilMask
  EXPECT_EQ(buffer(e, "$Globals").Size, 16u);
  EXPECT_EQ(e.Header[1], 3u);
  EXPECT_EQ(e.Header[2], 5u);

  const fx50::Variable& time = variable(e, "time");
  EXPECT_EQ(time.Buffer, "Frame");
  EXPECT_EQ(time.Offset, 64u);
  EXPECT_EQ(time.Default, (std::vector<std::uint32_t>{bitsOf(2.5f)}));
  EXPECT_EQ(variable(e, "tint").Default,
            (std::vector<std::uint32_t>{bitsOf(1), bitsOf(0.5f), bitsOf(0.25f), bitsOf(1)}));
  const fx50::Variable& viewProj = variable(e, "viewProj");
  EXPECT_TRUE(viewProj.Default.empty());
  EXPECT_EQ(viewProj.T.Name, "float4x4");
  EXPECT_EQ(viewProj.T.VarType, 1u);
  EXPECT_EQ(viewProj.T.Variant, 0x640Bu);  // a column-major 4x4 float matrix
  EXPECT_EQ(viewProj.T.TotalSize, 64u);

  const struct {
    const char* name;
    std::uint32_t objectType, elements, bindPoint;
  } objects[] = {
      {"textures", 12, 4, 2},       {"msaa", 14, 0, 0xffffffffu},     {"linearClamp", 21, 0, 0xffffffffu},
      {"wire", 4, 0, 0xffffffffu},  {"additive", 2, 0, 0xffffffffu},  {"noDepth", 3, 0, 0xffffffffu},
      {"title", 1, 0, 0xffffffffu}, {"namedVS", 6, 0, 0xffffffffu},
  };
  EXPECT_EQ(e.Header[3], std::size(objects));
  for (const auto& o : objects) {
    const fx50::Variable& v = variable(e, o.name);
    EXPECT_EQ(v.T.VarType, 2u) << o.name;
    EXPECT_EQ(v.T.Variant, o.objectType) << o.name;
    EXPECT_EQ(v.T.Elements, o.elements) << o.name;
    EXPECT_EQ(v.BindPoint, o.bindPoint) << o.name;
  }
  EXPECT_EQ(variable(e, "title").Strings, (std::vector<std::string>{"demo"}));
  // The counts of each kind of element.
  EXPECT_EQ(e.Header[9], 1u);   // strings
  EXPECT_EQ(e.Header[10], 5u);  // shader resources: textures[4], msaa
  EXPECT_EQ(e.Header[11], 1u);
  EXPECT_EQ(e.Header[12], 1u);
  EXPECT_EQ(e.Header[13], 1u);
  EXPECT_EQ(e.Header[14], 1u);
}

// An assignment as (state, index, kind, value or variable name).
struct Flat {
  std::uint32_t state, index, kind, value;
  std::string name;
  bool operator==(const Flat& o) const {
    return state == o.state && index == o.index && kind == o.kind && value == o.value && name == o.name;
  }
};
std::ostream& operator<<(std::ostream& os, const Flat& f) {
  return os << "{" << f.state << "[" << f.index << "] kind " << f.kind << " " << f.value << " " << f.name << "}";
}
std::vector<Flat> flat(const std::vector<fx50::Assignment>& list) {
  std::vector<Flat> out;
  for (const fx50::Assignment& a : list)
    out.push_back({a.State, a.Index, a.Kind, a.Values.empty() ? a.Element : a.Values[0], a.Name});
  return out;
}

TEST(Effect, StateBlocksHoldConstantAndDependentAssignments) {
  Compiled c;
  compileEffect(&c, kEffect);
  ASSERT_EQ(c.hr, S_OK) << c.errorText();
  const fx50::Effect e = readEffect(c.code.get());
  // States by the state table: FillMode 12, CullMode 13, DepthBias 15, SlopeScaledDepthBias 17.
  const std::vector<Flat> raster = {{12, 0, 1, 2, ""}, {13, 0, 1, 1, ""}, {15, 0, 1, std::uint32_t(-4), ""},
                                    {17, 0, 2, 0, "bias"}};
  ASSERT_EQ(variable(e, "wire").Blocks.size(), 1u);
  EXPECT_EQ(flat(variable(e, "wire").Blocks[0]), raster);
  const std::vector<Flat> blend = {{37, 0, 1, 1, ""}, {38, 0, 1, 2, ""}, {39, 0, 1, 2, ""}, {40, 0, 1, 1, ""},
                                   {44, 1, 1, 15, ""}};
  EXPECT_EQ(flat(variable(e, "additive").Blocks[0]), blend);
  const std::vector<Flat> depth = {{22, 0, 1, 0, ""}, {23, 0, 1, 0, ""}, {25, 0, 1, 1, ""}, {26, 0, 2, 0, "stencilMask"},
                                   {30, 0, 1, 3, ""}};
  EXPECT_EQ(flat(variable(e, "noDepth").Blocks[0]), depth);
  const std::vector<fx50::Assignment>& sampler = variable(e, "linearClamp").Blocks[0];
  ASSERT_EQ(sampler.size(), 5u);
  EXPECT_EQ(flat({sampler[0]})[0], (Flat{45, 0, 1, 0x15, ""}));
  EXPECT_EQ(flat({sampler[2]})[0], (Flat{47, 0, 1, 3, ""}));  // value names ignore case
  ASSERT_EQ(sampler[3].Values.size(), 4u);                     // BorderColor
  EXPECT_EQ(asFloat(sampler[3].Values[3]), 1.0f);
  EXPECT_EQ(sampler[3].Types, (std::vector<std::uint32_t>{1, 1, 1, 1}));
  EXPECT_EQ(asFloat(sampler[4].Values[0]), 8.0f);
}

TEST(Effect, GroupsTechniquesPassesAndShadersAreWrittenInOrder) {
  Compiled c;
  compileEffect(&c, kEffect);
  ASSERT_EQ(c.hr, S_OK) << c.errorText();
  const fx50::Effect e = readEffect(c.code.get());
  ASSERT_EQ(e.Groups.size(), 3u);
  EXPECT_FALSE(e.Groups[0].Named);  // the techniques outside any group
  EXPECT_EQ(e.Groups[1].Name, "First");
  EXPECT_EQ(e.Groups[2].Name, "Second");
  EXPECT_EQ(e.Groups[1].Techniques.size(), 2u);
  EXPECT_EQ(e.Groups[2].Annotations.size(), 1u);
  EXPECT_EQ(e.Header[7], 4u);
  EXPECT_EQ(e.Header[19], 3u);
  const fx50::Technique& loose = e.Groups[0].Techniques[0];
  EXPECT_EQ(loose.Name, "Loose");
  ASSERT_EQ(loose.Passes.size(), 2u);
  EXPECT_EQ(e.Groups[2].Techniques[0].Name, "C");

  // Pass P0: a named vertex shader, an inline pixel shader, a NULL geometry shader, then the
  // states as the pass functions expand them (stencil ref before its block, blend factor and
  // sample mask before theirs).
  const std::vector<fx50::Assignment>& p0 = loose.Passes[0].Assignments;
  const std::vector<Flat> expected = {
      {6, 0, 2, 0, "namedVS"}, {7, 0, 7, 0, ""},  {8, 0, 1, 0, ""},   {0, 0, 2, 0, "wire"}, {10, 0, 1, bitsOf(0.5f), ""},
      {11, 0, 1, 0xffffffffu, ""}, {2, 0, 2, 0, "additive"}, {9, 0, 1, 7, ""}, {1, 0, 2, 0, "noDepth"}};
  EXPECT_EQ(flat(p0), expected);
  EXPECT_EQ(p0[4].Values.size(), 4u);
  // The bytecode is a shader container: D3DReflect reads it.
  const std::vector<unsigned char>& code = p0[1].Shader;
  Ref<ID3D11ShaderReflection> reflection;
  ASSERT_EQ(D3DReflect(code.data(), code.size(), IID_ID3D11ShaderReflection, reinterpret_cast<void**>(reflection.put())),
            S_OK);
  D3D11_SHADER_INPUT_BIND_DESC textures{};
  ASSERT_EQ(reflection->GetResourceBindingDescByName("textures", &textures), S_OK);
  EXPECT_EQ(textures.BindPoint, 2u);
  EXPECT_EQ(textures.BindCount, 4u);
  // Every use of a shader has its own blob: P1's inline VS is the named one's code again.
  const std::vector<fx50::Assignment>& p1 = loose.Passes[1].Assignments;
  ASSERT_EQ(p1.size(), 3u);
  EXPECT_EQ(p1[0].Kind, 7u);
  EXPECT_EQ(p1[0].Shader, variable(e, "namedVS").Shader);
  EXPECT_EQ(flat({p1[2]})[0], (Flat{0, 0, 1, 0, ""}));  // SetRasterizerState(NULL)
  EXPECT_EQ(e.Header[17], 3u);  // shaders: namedVS and two inline ones
  EXPECT_EQ(e.Header[18], 2u);
}

TEST(Effect, AnnotationsOfEachTypeAreKept) {
  Compiled c;
  compileEffect(&c, kEffect);
  ASSERT_EQ(c.hr, S_OK) << c.errorText();
  const fx50::Effect e = readEffect(c.code.get());
  const std::vector<fx50::Annotation>& a = e.Groups[0].Techniques[0].Annotations;
  ASSERT_EQ(a.size(), 5u);
  const struct {
    const char* name;
    const char* type;
    std::uint32_t packed;
  } expected[] = {{"UIName", "string", 0}, {"order", "int", 4}, {"weight", "float", 4}, {"on", "bool", 4},
                  {"colour", "float4", 16}};
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].Name, expected[i].name);
    EXPECT_EQ(a[i].T.Name, expected[i].type) << expected[i].name;
    EXPECT_EQ(a[i].T.PackedSize, expected[i].packed) << expected[i].name;
  }
  EXPECT_EQ(a[0].Strings, (std::vector<std::string>{"loose"}));
  EXPECT_EQ(a[1].Values, (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(a[3].Values, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(e.Groups[0].Techniques[0].Passes[0].Annotations.size(), 1u);  // P0's annotation
}

TEST(Effect, ChildEffectsOfPoolsAreRefused) {
  const std::string source = "technique11 T { pass P { } }";
  Ref<ID3DBlob> code, errors;
  // Calls D3DCompile directly because the compile helper passes 0 for the second flags argument,
  // where the effect flags go.
  EXPECT_EQ(D3DCompile(source.data(), source.size(), "child.fx", nullptr, nullptr, nullptr, "fx_5_0", 0,
                       D3DCOMPILE_EFFECT_CHILD_EFFECT, code.put(), errors.put()),
            E_FAIL);
  EXPECT_NE(text(errors.get()).find("effect pools"), std::string::npos) << text(errors.get());
  // The same two Refs can be reused, since put() releases the blobs of the first call before
  // handing out the address again.
  EXPECT_EQ(D3DCompile(source.data(), source.size(), "old.fx", nullptr, nullptr, nullptr, "fx_4_0", 0, 0, code.put(),
                       errors.put()),
            E_FAIL);
  EXPECT_NE(text(errors.get()).find("unrecognized compiler target 'fx_4_0'"), std::string::npos);
}

TEST(Effect, TheSameSourceGivesByteIdenticalBinaries) {
  Compiled a, b;
  compileEffect(&a, kEffect);
  compileEffect(&b, kEffect);
  ASSERT_EQ(a.hr, S_OK);
  ASSERT_EQ(b.hr, S_OK);
  EXPECT_EQ(a.code->GetBufferSize(), b.code->GetBufferSize());
  EXPECT_EQ(std::memcmp(a.code->GetBufferPointer(), b.code->GetBufferPointer(), a.code->GetBufferSize()), 0);
}

TEST(Effect, ErrorsNameThePlace) {
  // Expected texts are matched as substrings, so some cases give just the message. Lines and
  // columns count from 1: after "RasterizerState r { FillMode = " the word SOLIDS starts at column
  // 32. Redefinitions are reported at the second name, and a wrong profile at the profile
  // argument.
  const struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"RasterizerState r {\n  FillMod = SOLID; };", "test.hlsl(2,3): error X3089: 'FillMod' is not a RasterizerState field"},
      {"RasterizerState r { FillMode = SOLIDS; };", "test.hlsl(1,32): error X3004: 'SOLIDS' is not a value of 'FillMode'"},
      {"technique11 T { pass P {\n SetPixelShader(CompileShader(ps_5_0, Missing())); } }",
       "test.hlsl(2,39): error X3501: 'Missing': entrypoint not found"},
      {"float4 PS() : SV_Target { return 0; }\ntechnique11 T { pass P { SetVertexShader(CompileShader(ps_5_0, PS())); } }",
       "test.hlsl(2,56): error X3517: profile 'ps_5_0' does not match the shader's stage"},
      {"technique11 T { pass P { } }\ntechnique11 T { pass Q { } }", "test.hlsl(2,13): error X3003: redefinition of 'T'"},
      {"technique11 T { pass P { } pass P { } }", "test.hlsl(1,33): error X3003: redefinition of 'P'"},
      {"fxgroup G { technique11 A { pass P { } } }\nfxgroup G { technique11 B { pass P { } } }",
       "test.hlsl(2,9): error X3003: redefinition of 'G'"},
      {"BlendState b { SrcBlend[9] = ONE; };", "render-target index must be 0 to 7"},
      {"SamplerState s { Texture = <t>; };", "'Texture' in a sampler state"},
      {"technique11 T { pass P { SetRenderTargets(a, b); } }", "'SetRenderTargets' is not supported"},
      {"technique11 T { pass P { SetRasterizerState(nothing); } }", "'nothing' is not a RasterizerState variable"},
      {"RenderTargetView rtv;", "RenderTargetView variables are not supported"},
      {"technique11 T { pass P { SetBlendState(NULL, float4(0, 0, 0, 0), mask + 1); } }", "expressions are not supported"},
      {"shared cbuffer B { float x; };", "test.hlsl(1,8): error X3000"},
      {"cbuffer B { shared float x; };", "test.hlsl(1,26): error X3512: 'x': 'shared' variables (effect pools)"},
  };
  for (const auto& c : cases) {
    // A new result for each source keeps the error text of one case from satisfying the next.
    Compiled r;
    compileEffect(&r, c.source);
    EXPECT_EQ(r.hr, E_FAIL) << c.source;
    EXPECT_NE(r.errorText().find(c.expected), std::string::npos) << c.source << "\n got: " << r.errorText();
  }
}

}  // namespace
