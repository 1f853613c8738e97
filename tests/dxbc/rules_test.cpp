// The compiler's reflection follows the documented rules: constant-buffer packing (structures
// start a register and so does what follows them, array elements start registers and the last
// is not padded, a structure's size is its members' packed size), the packing of matrices
// (column-major unless a qualifier, #pragma pack_matrix or D3DCOMPILE_PACK_MATRIX_ROW_MAJOR says
// otherwise), the "$Element" record of structured buffers, the read masks of inputs, the
// packing of signatures into registers, NumSamples, and positioned errors from function bodies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dxbc_test_util.h"

namespace {

using namespace dxbc_test;

struct Compiled {
  HRESULT hr = E_FAIL;
  ID3DBlob* code = nullptr;
  std::string errors;
  ID3D11ShaderReflection* reflection = nullptr;
  Compiled(const std::string& source, const char* entry, const char* profile, UINT flags = 0) {
    ID3DBlob* e = nullptr;
    hr = D3DCompile(source.data(), source.size(), "rules.hlsl", nullptr, nullptr, entry, profile, flags, 0, &code, &e);
    if (e) {
      errors = static_cast<const char*>(e->GetBufferPointer());
      e->Release();
    }
    if (SUCCEEDED(hr)) reflection = reflect(code->GetBufferPointer(), code->GetBufferSize());
  }
  ~Compiled() {
    if (reflection) reflection->Release();
    if (code) code->Release();
  }
  D3D11_SHADER_VARIABLE_DESC variable(const char* name) const {
    D3D11_SHADER_VARIABLE_DESC d{};
    EXPECT_EQ(S_OK, reflection->GetVariableByName(name)->GetDesc(&d)) << name;
    return d;
  }
  D3D11_SHADER_TYPE_DESC type(const char* name) const {
    D3D11_SHADER_TYPE_DESC d{};
    EXPECT_EQ(S_OK, reflection->GetVariableByName(name)->GetType()->GetDesc(&d)) << name;
    return d;
  }
};

// A pixel shader reading every variable of the buffer, so all of them are laid out and used.
std::string bufferShader(const std::string& members, const std::string& reads) {
  return "struct S1 { float4 a; float b; };\n"
         "struct S2 { float3 a; float b; float c; };\n"
         "cbuffer B {\n" + members + "\n};\n"
         "float4 main() : SV_Target { return " + reads + "; }\n";
}

TEST(PackingRules, VariablesTakeTheOffsetsAndSizesTheRulesGive) {
  struct Case {
    const char* members;
    const char* reads;
    struct Expect {
      const char* name;
      UINT offset, size;
    } expect[3];
    UINT bufferSize;
  } cases[] = {
      // The documentation's examples: a vector never straddles a register.
      {"float4 v1; float2 v2; float2 v3;", "v1.x + v2.x + v3.x", {{"v1", 0, 16}, {"v2", 16, 8}, {"v3", 24, 8}}, 32},
      {"float2 v1; float4 v2; float2 v3;", "v1.x + v2.x + v3.x", {{"v1", 0, 8}, {"v2", 16, 16}, {"v3", 32, 8}}, 48},
      {"float v1; float3 v2;", "v1 + v2.x", {{"v1", 0, 4}, {"v2", 4, 12}, {nullptr, 0, 0}}, 16},
      // A structure starts a register, its size is its members' packed size, and the variable
      // after it starts a register too.
      {"float v1; S1 v2; float v3;", "v1 + v2.b + v3", {{"v1", 0, 4}, {"v2", 16, 20}, {"v3", 48, 4}}, 64},
      {"S2 v1; float2 v2;", "v1.c + v2.x", {{"v1", 0, 20}, {"v2", 32, 8}, {nullptr, 0, 0}}, 48},
      // Every array element starts a register; the last one is not padded, so what follows may
      // share its register.
      {"float v1[3]; float v2;", "v1[0] + v2", {{"v1", 0, 36}, {"v2", 36, 4}, {nullptr, 0, 0}}, 48},
      {"float2 v1; float v2[2]; float2 v3;", "v1.x + v2[0] + v3.x", {{"v1", 0, 8}, {"v2", 16, 20}, {"v3", 36, 8}}, 48},
      // Arrays of structures: elements a register apart, the last one not padded, then a register.
      {"S2 v1[2]; float v2;", "v1[0].c + v2", {{"v1", 0, 52}, {"v2", 64, 4}, {nullptr, 0, 0}}, 80},
      // Matrices: a register per column (column-major) or row (row_major), the last not padded.
      {"float3x3 v1; float v2;", "v1[0].x + v2", {{"v1", 0, 44}, {"v2", 44, 4}, {nullptr, 0, 0}}, 48},
      {"row_major float2x3 v1; float v2;", "v1[0].x + v2", {{"v1", 0, 28}, {"v2", 28, 4}, {nullptr, 0, 0}}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    Compiled s(bufferShader(c.members, c.reads), "main", "ps_5_0");
    ASSERT_EQ(s.hr, S_OK) << s.errors;
    for (const auto& e : c.expect) {
      if (e.name == nullptr) continue;
      const D3D11_SHADER_VARIABLE_DESC d = s.variable(e.name);
      EXPECT_EQ(d.StartOffset, e.offset) << e.name;
      EXPECT_EQ(d.Size, e.size) << e.name;
    }
    D3D11_SHADER_BUFFER_DESC b{};
    ASSERT_EQ(S_OK, s.reflection->GetConstantBufferByName("B")->GetDesc(&b));
    EXPECT_EQ(b.Size, c.bufferSize);
  }
}

TEST(PackingRules, StructureMembersFollowTheSameRules) {
  Compiled s("struct Inner { float2 a; };\n"
             "struct Outer { float x; Inner i; float y; float2 z[2]; float w; };\n"
             "cbuffer B { Outer o; };\n"
             "float4 main() : SV_Target { return o.x + o.y + o.w; }\n",
             "main", "ps_5_0");
  ASSERT_EQ(s.hr, S_OK) << s.errors;
  ID3D11ShaderReflectionType* t = s.reflection->GetVariableByName("o")->GetType();
  const struct {
    const char* name;
    UINT offset;
  } members[] = {{"x", 0}, {"i", 16}, {"y", 32}, {"z", 48}, {"w", 72}};
  for (UINT i = 0; i < 5; ++i) {
    D3D11_SHADER_TYPE_DESC m{};
    ASSERT_EQ(S_OK, t->GetMemberTypeByIndex(i)->GetDesc(&m));
    EXPECT_STREQ(t->GetMemberTypeName(i), members[i].name);
    EXPECT_EQ(m.Offset, members[i].offset) << members[i].name;
  }
  EXPECT_EQ(s.variable("o").Size, 76u);
}

TEST(MatrixPacking, QualifiersPragmasAndTheFlagDecideTheClass) {
  const std::string source =
      "cbuffer B {\n"
      "  float4x4 plain;\n"
      "  row_major float4x4 rows;\n"
      "  column_major float4x4 columns;\n"
      "#pragma pack_matrix(row_major)\n"
      "  float3x4 afterRowPragma;\n"
      "  column_major float3x4 qualifiedUnderPragma;\n"
      "#pragma pack_matrix(column_major)\n"
      "  float3x4 afterColumnPragma;\n"
      "};\n"
      "float4 main() : SV_Target { return plain[0] + rows[0] + columns[0] + afterRowPragma[0] + "
      "qualifiedUnderPragma[0] + afterColumnPragma[0]; }\n";
  const struct {
    const char* name;
    D3D_SHADER_VARIABLE_CLASS byDefault, withFlag;
    UINT size;  // with no flag
  } expect[] = {
      {"plain", D3D_SVC_MATRIX_COLUMNS, D3D_SVC_MATRIX_ROWS, 64},
      {"rows", D3D_SVC_MATRIX_ROWS, D3D_SVC_MATRIX_ROWS, 64},
      {"columns", D3D_SVC_MATRIX_COLUMNS, D3D_SVC_MATRIX_COLUMNS, 64},
      {"afterRowPragma", D3D_SVC_MATRIX_ROWS, D3D_SVC_MATRIX_ROWS, 48},
      {"qualifiedUnderPragma", D3D_SVC_MATRIX_COLUMNS, D3D_SVC_MATRIX_COLUMNS, 60},
      {"afterColumnPragma", D3D_SVC_MATRIX_COLUMNS, D3D_SVC_MATRIX_COLUMNS, 60},
  };
  Compiled plain(source, "main", "ps_5_0");
  Compiled flagged(source, "main", "ps_5_0", D3DCOMPILE_PACK_MATRIX_ROW_MAJOR);
  ASSERT_EQ(plain.hr, S_OK) << plain.errors;
  ASSERT_EQ(flagged.hr, S_OK) << flagged.errors;
  for (const auto& e : expect) {
    EXPECT_EQ(plain.type(e.name).Class, e.byDefault) << e.name;
    EXPECT_EQ(flagged.type(e.name).Class, e.withFlag) << e.name << " with the row-major flag";
    EXPECT_EQ(plain.variable(e.name).Size, e.size) << e.name;
  }
  D3D11_SHADER_DESC d{};
  ASSERT_EQ(S_OK, flagged.reflection->GetDesc(&d));
  EXPECT_TRUE(d.Flags & D3DCOMPILE_PACK_MATRIX_ROW_MAJOR);
}

TEST(StructuredBuffers, HaveAResourceBindingRecordWithTheElement) {
  Compiled s("struct P { float3 pos; float2 uv; uint id; };\n"
             "cbuffer C { float scale; };\n"
             "StructuredBuffer<P> points; RWStructuredBuffer<uint2> pairs; ByteAddressBuffer raw;\n"
             "[numthreads(1, 1, 1)] void main(uint3 i : SV_DispatchThreadID) {\n"
             "  pairs[i.x] = points[i.x].id + raw.Load(0) + scale; }\n",
             "main", "cs_5_0");
  ASSERT_EQ(s.hr, S_OK) << s.errors;
  D3D11_SHADER_DESC d{};
  ASSERT_EQ(S_OK, s.reflection->GetDesc(&d));
  ASSERT_EQ(d.ConstantBuffers, 3u);  // C, then one record per structured buffer; none for raw
  const struct {
    const char* name;
    D3D_CBUFFER_TYPE type;
    UINT size;
  } buffers[] = {{"C", D3D_CT_CBUFFER, 16}, {"points", D3D_CT_RESOURCE_BIND_INFO, 24}, {"pairs", D3D_CT_RESOURCE_BIND_INFO, 8}};
  for (UINT i = 0; i < 3; ++i) {
    D3D11_SHADER_BUFFER_DESC b{};
    ID3D11ShaderReflectionConstantBuffer* cb = s.reflection->GetConstantBufferByIndex(i);
    ASSERT_EQ(S_OK, cb->GetDesc(&b));
    EXPECT_STREQ(b.Name, buffers[i].name);
    EXPECT_EQ(b.Type, buffers[i].type) << b.Name;
    EXPECT_EQ(b.Size, buffers[i].size) << b.Name;
    if (b.Type != D3D_CT_RESOURCE_BIND_INFO) continue;
    ASSERT_EQ(b.Variables, 1u);
    D3D11_SHADER_VARIABLE_DESC v{};
    ASSERT_EQ(S_OK, cb->GetVariableByIndex(0)->GetDesc(&v));
    EXPECT_STREQ(v.Name, "$Element");
    EXPECT_EQ(v.Size, buffers[i].size);
  }
  // The element's members are tightly packed (a structured buffer has no registers), and a
  // structure keeps its name while a vector element has none.
  ID3D11ShaderReflectionType* p = s.reflection->GetConstantBufferByName("points")->GetVariableByIndex(0)->GetType();
  D3D11_SHADER_TYPE_DESC t{};
  ASSERT_EQ(S_OK, p->GetDesc(&t));
  EXPECT_STREQ(t.Name, "P");
  const UINT offsets[] = {0, 12, 20};
  for (UINT i = 0; i < 3; ++i) {
    D3D11_SHADER_TYPE_DESC m{};
    ASSERT_EQ(S_OK, p->GetMemberTypeByIndex(i)->GetDesc(&m));
    EXPECT_EQ(m.Offset, offsets[i]) << i;
  }
  ASSERT_EQ(S_OK, s.reflection->GetConstantBufferByName("pairs")->GetVariableByIndex(0)->GetType()->GetDesc(&t));
  EXPECT_EQ(t.Name, nullptr);
  EXPECT_EQ(t.Class, D3D_SVC_VECTOR);
}

TEST(Signatures, InputsReportWhatIsReadAndOutputsArePackedIntoRegisters) {
  const std::string source =
      "struct V { float4 pos : POSITION; float3 normal : NORMAL; float2 uv : TEXCOORD0; float4 unused : COLOR; };\n"
      "struct O { float4 pos : SV_Position; float2 uv : TEXCOORD0; float2 uv2 : TEXCOORD1; float fog : FOG;\n"
      "           float3 n : NORMAL; float clip : SV_ClipDistance0; float d : DEPTHV; };\n"
      "O VS(V v) { O o; o.pos = v.pos; o.uv = v.uv.yx; o.uv2 = v.uv; o.fog = v.normal.z; o.n = v.normal;\n"
      "  o.clip = 0; o.d = 1; return o; }\n"
      "float4 PS(O i) : SV_Target { return i.uv.x + i.n.xyzz + i.fog; }\n";
  Compiled vs(source, "VS", "vs_5_0");
  Compiled ps(source, "PS", "ps_5_0");
  ASSERT_EQ(vs.hr, S_OK) << vs.errors;
  ASSERT_EQ(ps.hr, S_OK) << ps.errors;
  const struct {
    const char* name;
    UINT reg;
    BYTE mask, rw;
  } inputs[] = {{"POSITION", 0, 0xf, 0xf}, {"NORMAL", 1, 0x7, 0x7}, {"TEXCOORD", 2, 0x3, 0x3}, {"COLOR", 3, 0xf, 0x0}};
  for (UINT i = 0; i < 4; ++i) {
    D3D11_SIGNATURE_PARAMETER_DESC p{};
    ASSERT_EQ(S_OK, vs.reflection->GetInputParameterDesc(i, &p));
    EXPECT_STREQ(p.SemanticName, inputs[i].name);
    EXPECT_EQ(p.Register, inputs[i].reg) << p.SemanticName << ": vertex inputs are not packed";
    EXPECT_EQ(p.Mask, inputs[i].mask) << p.SemanticName;
    EXPECT_EQ(p.ReadWriteMask, inputs[i].rw) << p.SemanticName;
  }
  // Outputs share registers while they fit; clip distances share only with clip and cull.
  const struct {
    const char* name;
    UINT index, reg;
    BYTE mask, psRead;
  } packed[] = {{"SV_Position", 0, 0, 0xf, 0x0}, {"TEXCOORD", 0, 1, 0x3, 0x1}, {"TEXCOORD", 1, 1, 0xc, 0x0},
                {"FOG", 0, 2, 0x1, 0x1},         {"NORMAL", 0, 2, 0xe, 0xe},  {"SV_ClipDistance", 0, 3, 0x1, 0x0},
                {"DEPTHV", 0, 4, 0x1, 0x0}};
  for (UINT i = 0; i < 7; ++i) {
    D3D11_SIGNATURE_PARAMETER_DESC out{}, in{};
    ASSERT_EQ(S_OK, vs.reflection->GetOutputParameterDesc(i, &out));
    ASSERT_EQ(S_OK, ps.reflection->GetInputParameterDesc(i, &in));
    EXPECT_STREQ(out.SemanticName, packed[i].name);
    EXPECT_EQ(out.SemanticIndex, packed[i].index);
    EXPECT_EQ(out.Register, packed[i].reg) << packed[i].name;
    EXPECT_EQ(out.Mask, packed[i].mask) << packed[i].name;
    EXPECT_EQ(out.ReadWriteMask, BYTE(~packed[i].mask & 0xf)) << packed[i].name << ": the components never written";
    // The pixel shader's inputs are the same registers, with what it reads.
    EXPECT_EQ(in.Register, packed[i].reg) << packed[i].name;
    EXPECT_EQ(in.Mask, packed[i].mask) << packed[i].name;
    EXPECT_EQ(in.ReadWriteMask, packed[i].psRead) << packed[i].name;
  }
}

TEST(NumSamples, FollowsTheDocumentedValues) {
  Compiled s("Texture2D t; Texture2DMS<float4, 8> ms; Buffer<float4> typed; StructuredBuffer<float3> st;\n"
             "ByteAddressBuffer raw; SamplerState smp; RWTexture2D<float> image; RWBuffer<uint> rwTyped;\n"
             "float4 main() : SV_Target { image[uint2(0, 0)] = 1; rwTyped[0] = 1;\n"
             "  return t.Sample(smp, 0) + ms.Load(int2(0, 0), 0) + typed[0] + st[0].x + raw.Load(0); }\n",
             "main", "ps_5_0");
  ASSERT_EQ(s.hr, S_OK) << s.errors;
  const struct {
    const char* name;
    UINT samples;
  } expect[] = {{"t", 0xffffffffu},     {"ms", 8},    {"typed", 0xffffffffu},  {"st", 12},
                {"raw", 0},             {"smp", 0},   {"image", 0xffffffffu}, {"rwTyped", 0xffffffffu}};
  for (const auto& e : expect) {
    D3D11_SHADER_INPUT_BIND_DESC b{};
    ASSERT_EQ(S_OK, s.reflection->GetResourceBindingDescByName(e.name, &b)) << e.name;
    EXPECT_EQ(b.NumSamples, e.samples) << e.name;
  }
}

TEST(BodyErrors, SyntaxErrorsAndUndeclaredNamesFailWithTheirPosition) {
  const struct {
    const char* body;
    const char* message;  // "(line,column): error X....: text" the error blob must hold
  } cases[] = {
      {"  float4 c = colour * 2;\n  return c;", "rules.hlsl(3,14): error X3004: undeclared identifier 'colour'"},
      {"  float4 c = 1 +;\n  return c;", "rules.hlsl(3,17): error X3000: syntax error"},
      {"  float4 c = (1 + 2;\n  return c;", "rules.hlsl(3,20): error X3000: syntax error"},
      {"  return helper(1) missing;", "rules.hlsl(3,20): error X3000: syntax error"},
      {"  if (1) { return 1; } else { return value; }", "rules.hlsl(3,38): error X3004: undeclared identifier 'value'"},
  };
  for (const auto& c : cases) {
    const std::string source = std::string("float4 helper(float x) { return x; }\n") + "float4 main() : SV_Target {\n" +
                               c.body + "\n}\n";
    Compiled s(source, "main", "ps_5_0");
    EXPECT_EQ(s.hr, E_FAIL) << c.body;
    EXPECT_NE(s.errors.find(c.message), std::string::npos) << c.body << "\n" << s.errors;
  }
  // What the body reads and calls is found: locals, parameters, globals, loops and intrinsics.
  Compiled ok("cbuffer B { float4 tint; }; Texture2D t; SamplerState s; static const int N = 2;\n"
              "struct S { float2 uv : TEXCOORD0; };\n"
              "float4 helper(S v, out float k) { k = 1; return t.Sample(s, v.uv); }\n"
              "float4 main(S input, float4 pos : SV_Position) : SV_Target {\n"
              "  float4 sum = 0, other = float4(1, 2, 3, 4); float k;\n"
              "  [unroll] for (int i = 0; i < N; ++i) { sum += helper(input, k) * tint * (float)i; }\n"
              "  S copy = (S)0; copy.uv = pos.xy; int a[2] = {1, 2};\n"
              "  do { sum.x -= 1; } while (sum.x > 0 && !any(isnan(sum)));\n"
              "  switch (a[0]) { case 1: sum += 1; break; default: break; }\n"
              "  return saturate(lerp(sum, other, k > 0 ? 0.5 : 1.0)) + copy.uv.xyxy; }\n",
              "main", "ps_5_0");
  EXPECT_EQ(ok.hr, S_OK) << ok.errors;
}

}  // namespace
