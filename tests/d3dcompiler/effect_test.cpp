// Effects (fx_5_0): sources compiled and read back through a small reader of the effect binary
// (EFFECT_BINARY.md), errors with positions, and byte-identical output for the same source.
#include <d3dcompiler/effect_binary.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler_test_util.h"

namespace {
using namespace compiler_test;
namespace fx = d3dcompiler::effect;

// A deliberately small reader: sections by tag, records by index, strings, all bounds-checked
// (a failed check fails the test instead of reading past the blob).
class EffectReader {
 public:
  // Copies the blob, so the reader stays usable after the blob is released. The header is checked
  // first, then the section table is loaded into sections_, which the other methods use to turn a
  // tag into a position. The blob must not be null; the tests assert a successful compile before
  // they get here.
  explicit EffectReader(ID3DBlob* blob)
      : bytes_(static_cast<const std::uint8_t*>(blob->GetBufferPointer()),
               static_cast<const std::uint8_t*>(blob->GetBufferPointer()) + blob->GetBufferSize()) {
    EXPECT_GE(bytes_.size(), fx::kHeaderSize);
    EXPECT_EQ(at(0), fx::kMagic);
    EXPECT_EQ(at(4) & 0xffff, fx::kVersionMajor);
    EXPECT_EQ(at(8), bytes_.size());
    const std::uint32_t count = at(12);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t e = fx::kHeaderSize + i * fx::kSectionEntrySize;
      const std::uint32_t offset = at(e + 4), size = at(e + 8);
      // The sum is taken in 64 bits because it could wrap in 32: offset 0xfffffff0 with size 0x20
      // would come out as 0x10 and pass.
      EXPECT_LE(std::uint64_t(offset) + size, bytes_.size());
      sections_[at(e)] = {offset, size};
    }
  }
  // Takes an offset from the start of the blob, not of a section. A read past the end records a
  // failure and yields 0, so the test carries on and reports its other checks too.
  std::uint32_t at(std::size_t offset) const {
    if (offset + 4 > bytes_.size()) {
      ADD_FAILURE() << "read past the binary at " << offset;
      return 0;
    }
    std::uint32_t v;
    std::memcpy(&v, bytes_.data() + offset, 4);
    return v;
  }
  // A section that is absent counts as empty, not as an error. The size must divide evenly by the
  // record size, so a wrong record size tends to show up here before any field is misread.
  std::uint32_t count(std::uint32_t tag, std::uint32_t recordSize) const {
    auto it = sections_.find(tag);
    if (it == sections_.end()) return 0;
    EXPECT_EQ(it->second.second % recordSize, 0u);
    return it->second.second / recordSize;
  }
  // Field f of record i of a section.
  std::uint32_t field(std::uint32_t tag, std::uint32_t recordSize, std::uint32_t i, std::uint32_t f) const {
    EXPECT_LT(i, count(tag, recordSize)) << "record out of range";
    // EXPECT_LT records the failure but does not stop the method, so this return is what prevents
    // the read. It also covers an absent section, whose count is 0, before sections_.at could
    // throw.
    if (i >= count(tag, recordSize)) return 0;
    // Fields are 4 bytes wide and counted from 0. In a section of 4-byte records, record 3 field 0
    // lies 12 bytes after the section start.
    return at(sections_.at(tag).first + i * recordSize + f * 4);
  }
  std::string string(std::uint32_t ref) const {
    if (ref == fx::kNone) return "<none>";
    const auto& s = sections_.at(fx::kTagStrings);
    EXPECT_LT(ref, s.second);
    std::string out;
    for (std::uint32_t i = s.first + ref; i < s.first + s.second && bytes_[i]; ++i) out += char(bytes_[i]);
    return out;
  }
  // The offset counts from the start of the data section, as the records store it. The bytes come
  // back as a copy, which callers decode with memcpy.
  std::vector<std::uint8_t> data(std::uint32_t offset, std::uint32_t size) const {
    const auto& d = sections_.at(fx::kTagData);
    EXPECT_LE(std::uint64_t(offset) + size, d.second);
    return {bytes_.begin() + d.first + offset, bytes_.begin() + d.first + offset + size};
  }
  // Index of the record of a section whose field 0 (its name) is `name`.
  std::uint32_t find(std::uint32_t tag, std::uint32_t recordSize, const std::string& name) const {
    for (std::uint32_t i = 0; i < count(tag, recordSize); ++i)
      if (string(field(tag, recordSize, i, 0)) == name) return i;
    // Returning 0 lets the test go on with record 0, so failures reported after this one may
    // merely follow from the missing name.
    ADD_FAILURE() << "no record named " << name;
    return 0;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  // Maps a section tag to its byte offset from the start of the blob and its size in bytes.
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> sections_;
};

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
  EffectReader r(c.code.get());
  const auto B = fx::kBufferRecordSize;
  // bias and stencilMask are declared outside any cbuffer, so they are gathered in "$Globals", the
  // third buffer beside the two declared ones.
  ASSERT_EQ(r.count(fx::kTagBuffers, B), 3u);  // "$Globals", Frame, Material
  const std::uint32_t globals = r.find(fx::kTagBuffers, B, "$Globals");
  const std::uint32_t frame = r.find(fx::kTagBuffers, B, "Frame");
  const std::uint32_t material = r.find(fx::kTagBuffers, B, "Material");
  // The matrix takes 64 bytes and time 4 more; 68 is rounded up to a multiple of 16, giving 80.
  // "$Globals" below works the same way: two 4-byte variables make 8, rounded up to 16.
  EXPECT_EQ(r.field(fx::kTagBuffers, B, frame, 1), 80u);
  EXPECT_EQ(r.field(fx::kTagBuffers, B, frame, 2), 3u);  // register b3
  EXPECT_EQ(r.field(fx::kTagBuffers, B, material, 2), fx::kNone);
  EXPECT_EQ(r.field(fx::kTagBuffers, B, globals, 5), 2u);  // bias, stencilMask
  EXPECT_EQ(r.field(fx::kTagBuffers, B, globals, 1), 16u);

  const auto N = fx::kNumericRecordSize;
  const std::uint32_t time = r.find(fx::kTagNumeric, N, "time");
  // Field 3 is the index of the owning buffer and field 4 the offset inside it; time comes right
  // after the 64-byte matrix.
  EXPECT_EQ(r.field(fx::kTagNumeric, N, time, 3), frame);
  EXPECT_EQ(r.field(fx::kTagNumeric, N, time, 4), 64u);
  // Fields 5 and 6 give the offset and size of the default in the data section. A size of 0 means
  // no default, as viewProj shows below.
  const std::vector<std::uint8_t> value = r.data(r.field(fx::kTagNumeric, N, time, 5), r.field(fx::kTagNumeric, N, time, 6));
  ASSERT_EQ(value.size(), 4u);
  float t = 0;
  std::memcpy(&t, value.data(), 4);
  EXPECT_EQ(t, 2.5f);
  const std::uint32_t tint = r.find(fx::kTagNumeric, N, "tint");
  const std::vector<std::uint8_t> tv = r.data(r.field(fx::kTagNumeric, N, tint, 5), 16);
  float tints[4];
  std::memcpy(tints, tv.data(), 16);
  EXPECT_EQ(tints[2], 0.25f);
  const std::uint32_t viewProj = r.find(fx::kTagNumeric, N, "viewProj");
  EXPECT_EQ(r.field(fx::kTagNumeric, N, viewProj, 6), 0u);  // no default
  const std::uint32_t vpType = r.field(fx::kTagNumeric, N, viewProj, 2);
  // HLSL matrices are column-major unless declared otherwise, so a plain float4x4 is expected with
  // the column class.
  EXPECT_EQ(r.field(fx::kTagTypes, fx::kTypeRecordSize, vpType, 1), UINT(D3D_SVC_MATRIX_COLUMNS));
  EXPECT_EQ(r.string(r.field(fx::kTagTypes, fx::kTypeRecordSize, vpType, 0)), "float4x4");

  const auto O = fx::kObjectRecordSize;
  // An elements value of 0 means the object is not an array, and kNone means no register was
  // given. The 4 in Texture2DMS<float4, 4> is a sample count, so msaa still has 0 elements.
  const struct {
    const char* name;
    D3D_SHADER_VARIABLE_TYPE type;
    UINT elements, bindPoint;
  } objects[] = {
      {"textures", D3D_SVT_TEXTURE2D, 4, 2},           {"msaa", D3D_SVT_TEXTURE2DMS, 0, fx::kNone},
      {"linearClamp", D3D_SVT_SAMPLER, 0, fx::kNone},  {"wire", D3D_SVT_RASTERIZER, 0, fx::kNone},
      {"additive", D3D_SVT_BLEND, 0, fx::kNone},       {"noDepth", D3D_SVT_DEPTHSTENCIL, 0, fx::kNone},
      {"title", D3D_SVT_STRING, 0, fx::kNone},         {"namedVS", D3D_SVT_VERTEXSHADER, 0, fx::kNone},
  };
  // The loop looks up known names and would not notice an extra object, so the total is compared
  // as well.
  EXPECT_EQ(r.count(fx::kTagObjects, O), std::size(objects));
  for (const auto& o : objects) {
    const std::uint32_t i = r.find(fx::kTagObjects, O, o.name);
    const std::uint32_t type = r.field(fx::kTagObjects, O, i, 2);
    EXPECT_EQ(r.field(fx::kTagTypes, fx::kTypeRecordSize, type, 1), UINT(D3D_SVC_OBJECT)) << o.name;
    EXPECT_EQ(r.field(fx::kTagTypes, fx::kTypeRecordSize, type, 2), UINT(o.type)) << o.name;
    EXPECT_EQ(r.field(fx::kTagObjects, O, i, 3), o.elements) << o.name;
    EXPECT_EQ(r.field(fx::kTagObjects, O, i, 4), o.bindPoint) << o.name;
  }
  const std::uint32_t title = r.find(fx::kTagObjects, O, "title");
  // Field 6 of an object is a position in the index section, and the entry there depends on the
  // object's type: for a string it is a string reference, for a state object a block number, as
  // assignmentsOf uses it.
  EXPECT_EQ(r.string(r.field(fx::kTagIndices, 4, r.field(fx::kTagObjects, O, title, 6), 0)), "demo");
}

// The assignments of the block a state variable starts with, as (field, index, kind, value/variable).
std::vector<std::vector<std::uint32_t>> assignmentsOf(const EffectReader& r, const char* variable) {
  // Follows the chain from object to index entry to block, whose fields 1 and 2 give the first
  // assignment and their number. The result keeps the stored order, so tests can compare it with
  // the source order.
  const std::uint32_t o = r.find(fx::kTagObjects, fx::kObjectRecordSize, variable);
  const std::uint32_t block = r.field(fx::kTagIndices, 4, r.field(fx::kTagObjects, fx::kObjectRecordSize, o, 6), 0);
  const std::uint32_t first = r.field(fx::kTagBlocks, fx::kBlockRecordSize, block, 1);
  const std::uint32_t n = r.field(fx::kTagBlocks, fx::kBlockRecordSize, block, 2);
  std::vector<std::vector<std::uint32_t>> out;
  for (std::uint32_t i = first; i < first + n; ++i) {
    const auto A = fx::kAssignmentRecordSize;
    // The kind decides which field holds the operand: a dependent assignment names its variable in
    // field 4, while a constant has its raw 32 bits in field 5. Reading the wrong one would
    // compare an unrelated number.
    const bool dependent = r.field(fx::kTagAssignments, A, i, 2) == std::uint32_t(fx::AssignmentKind::Variable);
    out.push_back({r.field(fx::kTagAssignments, A, i, 0), r.field(fx::kTagAssignments, A, i, 1),
                   r.field(fx::kTagAssignments, A, i, 2),
                   dependent ? r.field(fx::kTagAssignments, A, i, 4) : r.field(fx::kTagAssignments, A, i, 5)});
  }
  return out;
}

// Converts the enumerator so that it can stand beside plain numbers in the expected uint32 lists.
std::uint32_t F(fx::Field f) { return std::uint32_t(f); }

TEST(Effect, StateBlocksHoldConstantAndDependentAssignments) {
  Compiled c;
  compileEffect(&c, kEffect);
  ASSERT_EQ(c.hr, S_OK) << c.errorText();
  EffectReader r(c.code.get());
  // A dependent assignment refers to its variable by record index in the numeric section. The
  // indices are looked up here, so the expected lists do not depend on the order of the variables.
  const std::uint32_t bias = r.find(fx::kTagNumeric, fx::kNumericRecordSize, "bias");
  const std::uint32_t mask = r.find(fx::kTagNumeric, fx::kNumericRecordSize, "stencilMask");
  // Constants are compared as raw 32-bit words, so the negative depth bias is expected as
  // 0xFFFFFFFC.
  std::uint32_t minusFour = std::uint32_t(-4);
  // Rows are field, array index, kind, operand, in source order. The constants are the Direct3D 11
  // enum values, here 2 for wireframe fill and 1 for no culling. The last row has kind 1, so its
  // operand is the index of bias and not a value.
  const std::vector<std::vector<std::uint32_t>> raster = {
      {F(fx::Field::FillMode), 0, 0, 2}, {F(fx::Field::CullMode), 0, 0, 1},
      {F(fx::Field::DepthBias), 0, 0, minusFour}, {F(fx::Field::SlopeScaledDepthBias), 0, 1, bias}};
  EXPECT_EQ(assignmentsOf(r, "wire"), raster);
  // The array index comes from the brackets in the source: RenderTargetWriteMask[1] = 0x0F gives
  // index 1 and operand 15, while the [0] assignments keep index 0.
  const std::vector<std::vector<std::uint32_t>> blend = {
      {F(fx::Field::BlendEnable), 0, 0, 1}, {F(fx::Field::SrcBlend), 0, 0, 2}, {F(fx::Field::DestBlend), 0, 0, 2},
      {F(fx::Field::BlendOp), 0, 0, 1}, {F(fx::Field::RenderTargetWriteMask), 1, 0, 15}};
  EXPECT_EQ(assignmentsOf(r, "additive"), blend);
  const std::vector<std::vector<std::uint32_t>> depth = {
      {F(fx::Field::DepthEnable), 0, 0, 0}, {F(fx::Field::DepthWriteMask), 0, 0, 0},
      {F(fx::Field::StencilEnable), 0, 0, 1}, {F(fx::Field::StencilReadMask), 0, 1, mask},
      {F(fx::Field::FrontFaceStencilPass), 0, 0, 3}};
  EXPECT_EQ(assignmentsOf(r, "noDepth"), depth);
  const std::vector<std::vector<std::uint32_t>> sampler = assignmentsOf(r, "linearClamp");
  // Five source assignments give five records, so BorderColor counts as one despite its four
  // components. That puts MaxLOD at position 4, which the check below uses.
  ASSERT_EQ(sampler.size(), 5u);
  EXPECT_EQ(sampler[0], (std::vector<std::uint32_t>{F(fx::Field::Filter), 0, 0, 0x15}));
  EXPECT_EQ(sampler[2], (std::vector<std::uint32_t>{F(fx::Field::AddressV), 0, 0, 3}));  // value names ignore case
  float maxLod = 0;
  // The operand of a float field is stored as float bits even though the source says 8: the word
  // is 0x41000000, and memcpy reads it back as 8.0.
  std::memcpy(&maxLod, &sampler[4][3], 4);
  EXPECT_EQ(maxLod, 8.0f);
}

TEST(Effect, GroupsTechniquesPassesAndShadersAreWrittenInOrder) {
  Compiled c;
  compileEffect(&c, kEffect);
  ASSERT_EQ(c.hr, S_OK) << c.errorText();
  EffectReader r(c.code.get());
  const auto G = fx::kGroupRecordSize, T = fx::kTechniqueRecordSize, P = fx::kPassRecordSize;
  // Loose stands outside any fxgroup, so an unnamed group is stored for it ahead of First and
  // Second, which makes three.
  ASSERT_EQ(r.count(fx::kTagGroups, G), 3u);
  EXPECT_EQ(r.field(fx::kTagGroups, G, 0, 0), fx::kNone);  // the techniques outside any group
  EXPECT_EQ(r.string(r.field(fx::kTagGroups, G, 1, 0)), "First");
  EXPECT_EQ(r.string(r.field(fx::kTagGroups, G, 2, 0)), "Second");
  EXPECT_EQ(r.field(fx::kTagGroups, G, 1, 2), 2u);
  EXPECT_EQ(r.field(fx::kTagGroups, G, 2, 4), 1u);  // one annotation
  // Techniques of all groups share one table in source order: Loose, A, B, C. That is why C of the
  // second named group is record 3.
  ASSERT_EQ(r.count(fx::kTagTechniques, T), 4u);
  EXPECT_EQ(r.string(r.field(fx::kTagTechniques, T, 0, 0)), "Loose");
  EXPECT_EQ(r.field(fx::kTagTechniques, T, 0, 2), 2u);
  EXPECT_EQ(r.string(r.field(fx::kTagTechniques, T, 3, 0)), "C");

  // Pass P0: a named vertex shader, an inline pixel shader, a NULL geometry shader, states.
  const std::uint32_t vs = r.field(fx::kTagPasses, P, 0, 3 + 0), ps = r.field(fx::kTagPasses, P, 0, 3 + 4);
  // Shader slots start at field 3 of a pass, with vertex at 0, hull at 1, geometry at 3 and pixel
  // at 4. kNone records an explicit NULL, while kNotSet means the pass never mentioned the stage;
  // merging the two would lose the difference between unbinding a shader and leaving it bound.
  EXPECT_EQ(r.field(fx::kTagPasses, P, 0, 3 + 3), fx::kNone);    // SetGeometryShader(NULL)
  EXPECT_EQ(r.field(fx::kTagPasses, P, 0, 3 + 1), fx::kNotSet);  // hull shader left alone
  // A second run of slots, starting at field 9 in the same stage order, holds the object the
  // shader came from. It is kNone when the pass compiles the shader inline.
  EXPECT_EQ(r.field(fx::kTagPasses, P, 0, 9 + 0), r.find(fx::kTagObjects, fx::kObjectRecordSize, "namedVS"));
  EXPECT_EQ(r.field(fx::kTagPasses, P, 0, 9 + 4), fx::kNone);  // inline
  const auto S = fx::kShaderRecordSize;
  EXPECT_EQ(r.field(fx::kTagShaders, S, vs, 0), std::uint32_t(fx::Stage::Vertex));
  EXPECT_EQ(r.string(r.field(fx::kTagShaders, S, vs, 1)), "vs_5_0");
  EXPECT_EQ(r.string(r.field(fx::kTagShaders, S, ps, 2)), "PS");
  // The bytecode is a shader container: D3DReflect reads it.
  const std::vector<std::uint8_t> code = r.data(r.field(fx::kTagShaders, S, ps, 3), r.field(fx::kTagShaders, S, ps, 4));
  Ref<ID3D11ShaderReflection> reflection;
  ASSERT_EQ(D3DReflect(code.data(), code.size(), IID_ID3D11ShaderReflection, reinterpret_cast<void**>(reflection.put())),
            S_OK);
  D3D11_SHADER_INPUT_BIND_DESC textures{};
  ASSERT_EQ(reflection->GetResourceBindingDescByName("textures", &textures), S_OK);
  // The register and array size declared in the effect must reach the shader's own reflection,
  // with all four elements bound even though PS samples just textures[1].
  EXPECT_EQ(textures.BindPoint, 2u);
  EXPECT_EQ(textures.BindCount, 4u);
  // The same shader used twice is compiled once; pass P1's inline VS is the named one's code.
  EXPECT_EQ(r.field(fx::kTagPasses, P, 1, 3 + 0), vs);
  // namedVS, the inline VS in P1 and technique A all lead to one vertex shader record; with PS
  // that makes two.
  EXPECT_EQ(r.count(fx::kTagShaders, S), 2u);

  const std::uint32_t wire = r.find(fx::kTagObjects, fx::kObjectRecordSize, "wire");
  // State slots follow the same convention as shader slots: an object index when set, kNone for
  // NULL and kNotSet when the pass does not call the setter.
  EXPECT_EQ(r.field(fx::kTagPasses, P, 0, 25), wire);                // rasterizer variable
  EXPECT_EQ(r.field(fx::kTagPasses, P, 1, 25), fx::kNone);           // SetRasterizerState(NULL)
  EXPECT_EQ(r.field(fx::kTagPasses, P, 1, 15), fx::kNotSet);         // blend left alone
  float factor = 0;
  // The four blend factor components are stored as float bits from field 17 on, with the sample
  // mask after them at 17 + 4 = 21.
  std::uint32_t bits = r.field(fx::kTagPasses, P, 0, 17);
  std::memcpy(&factor, &bits, 4);
  EXPECT_EQ(factor, 0.5f);
  EXPECT_EQ(r.field(fx::kTagPasses, P, 0, 21), 0xffffffffu);  // sample mask
  EXPECT_EQ(r.field(fx::kTagPasses, P, 0, 24), 7u);           // stencil ref
  EXPECT_EQ(r.field(fx::kTagPasses, P, 0, 27) & 7u, 7u);
}

TEST(Effect, AnnotationsOfEachTypeAreKept) {
  Compiled c;
  compileEffect(&c, kEffect);
  ASSERT_EQ(c.hr, S_OK) << c.errorText();
  EffectReader r(c.code.get());
  const auto T = fx::kTechniqueRecordSize, A = fx::kAnnotationRecordSize;
  const std::uint32_t first = r.field(fx::kTagTechniques, T, 0, 3), n = r.field(fx::kTagTechniques, T, 0, 4);
  ASSERT_EQ(n, 5u);
  // Sizes are those of the stored bytes. UIName takes 4 because the data holds a string reference,
  // not the characters, and colour takes 4 floats of 4 bytes, 16 in all.
  const struct {
    const char* name;
    D3D_SHADER_VARIABLE_TYPE type;
    std::uint32_t size;
  } expected[] = {{"UIName", D3D_SVT_STRING, 4}, {"order", D3D_SVT_INT, 4}, {"weight", D3D_SVT_FLOAT, 4},
                  {"on", D3D_SVT_BOOL, 4},      {"colour", D3D_SVT_FLOAT, 16}};
  // Fields 3 and 4 of the technique give the first annotation and the count. The run is compared
  // by position, so declaration order is checked too.
  for (std::uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(r.string(r.field(fx::kTagAnnotations, A, first + i, 0)), expected[i].name);
    const std::uint32_t type = r.field(fx::kTagAnnotations, A, first + i, 1);
    EXPECT_EQ(r.field(fx::kTagTypes, fx::kTypeRecordSize, type, 2), UINT(expected[i].type)) << expected[i].name;
    EXPECT_EQ(r.field(fx::kTagAnnotations, A, first + i, 3), expected[i].size) << expected[i].name;
  }
  // A string annotation needs two steps: the data bytes yield a reference, and the reference
  // yields the text.
  std::vector<std::uint8_t> ui = r.data(r.field(fx::kTagAnnotations, A, first, 2), 4);
  std::uint32_t ref = 0;
  std::memcpy(&ref, ui.data(), 4);
  EXPECT_EQ(r.string(ref), "loose");
  std::vector<std::uint8_t> order = r.data(r.field(fx::kTagAnnotations, A, first + 1, 2), 4);
  EXPECT_EQ(order[0], 3);
  EXPECT_EQ(r.field(fx::kTagPasses, fx::kPassRecordSize, 0, 2), 1u);  // P0's annotation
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
  // Compares the full binaries, header included, so any run-dependent content such as
  // uninitialised padding or an unstable table order would make this fail.
  EXPECT_EQ(EffectReader(a.code.get()).bytes(), EffectReader(b.code.get()).bytes());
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
