// Constant-buffer layouts by HLSL's packing rules, read back through D3DReflect: offsets,
// sizes, buffer sizes, types and default values.
#include <gtest/gtest.h>

#include <cstring>

#include "compiler_test_util.h"

namespace {
using namespace compiler_test;

struct Member {
  const char* name;
  UINT offset;
  UINT size;
};

struct Layout {
  const char* what;
  const char* declarations;  // the body of cbuffer B
  UINT bufferSize;
  std::vector<Member> members;
};

TEST(Packing, ConstantBufferLayoutsFollowHlslPackingRules) {
  const std::vector<Layout> layouts = {
      {"a float after a float3 fills its register", "float3 a; float b;", 16, {{"a", 0, 12}, {"b", 12, 4}}},
      {"a float3 after a float fits the same register", "float a; float3 b;", 16, {{"a", 0, 4}, {"b", 4, 12}}},
      {"a float3 after a float2 does not straddle", "float2 a; float3 b;", 32, {{"a", 0, 8}, {"b", 16, 12}}},
      {"float2 pairs share a register", "float2 a; float2 b; float2 c;", 32, {{"a", 0, 8}, {"b", 8, 8}, {"c", 16, 8}}},
      {"array elements each start a register", "float a[3]; float b;", 48, {{"a", 0, 36}, {"b", 36, 4}}},
      {"an array starts a register", "float a; float2 b[2];", 48, {{"a", 0, 4}, {"b", 16, 24}}},
      {"column-major matrix (default)", "float a; float3x2 m;", 48, {{"a", 0, 4}, {"m", 16, 28}}},
      {"row-major matrix", "float a; row_major float3x2 m;", 64, {{"a", 0, 4}, {"m", 16, 40}}},
      {"float4x4 in both majors", "float4x4 c; row_major float4x4 r;", 128, {{"c", 0, 64}, {"r", 64, 64}}},
      {"a struct starts a register and so does what follows it", "float a; S s; float b;", 64,
       {{"a", 0, 4}, {"s", 16, 28}, {"b", 48, 4}}},
      {"a cbuffer of exactly 16 bytes", "float4 v;", 16, {{"v", 0, 16}}},
      {"ints, uints and bools are 4 bytes", "int a; uint2 b; bool c;", 16, {{"a", 0, 4}, {"b", 4, 8}, {"c", 12, 4}}},
      {"packoffset places members", "float a : packoffset(c1.y); float4 b : packoffset(c0);", 32,
       {{"a", 20, 4}, {"b", 0, 16}}},
  };
  for (const Layout& l : layouts) {
    std::string source = "struct Inner { float2 p; float q; };\nstruct S { float3 x; Inner i; };\n";
    source += "cbuffer B { " + std::string(l.declarations) + " };\nfloat4 main() : SV_Target { return ";
    for (const Member& m : l.members) source += "(float)" + std::string(m.name) + " * 0 + ";
    source += "0; }";
    Compiled c;
    compile(&c, source, "main", "ps_5_0");
    ASSERT_EQ(c.hr, S_OK) << l.what << "\n" << c.errorText();
    Ref<ID3D11ShaderReflection> r;
    reflect(c.code.get(), &r);
    ID3D11ShaderReflectionConstantBuffer* b = r->GetConstantBufferByName("B");
    D3D11_SHADER_BUFFER_DESC bd{};
    ASSERT_EQ(b->GetDesc(&bd), S_OK) << l.what;
    EXPECT_EQ(bd.Size, l.bufferSize) << l.what;
    EXPECT_EQ(bd.Variables, l.members.size()) << l.what;
    for (const Member& m : l.members) {
      D3D11_SHADER_VARIABLE_DESC vd{};
      ASSERT_EQ(b->GetVariableByName(m.name)->GetDesc(&vd), S_OK) << l.what << ": " << m.name;
      EXPECT_EQ(vd.StartOffset, m.offset) << l.what << ": " << m.name;
      EXPECT_EQ(vd.Size, m.size) << l.what << ": " << m.name;
      EXPECT_TRUE(vd.uFlags & D3D_SVF_USED) << l.what << ": " << m.name;
    }
  }
}

TEST(Packing, TypesAndDefaultValuesReachReflection) {
  const char* source =
      "struct Light { float3 dir; float power; };\n"
      "cbuffer Frame : register(b2) { float4x4 view; row_major float2x3 rm; Light lights[2]; float gain = 0.5;"
      " int counts[2] = {3, -4}; float unused; };\n"
      "float4 main() : SV_Target { return view[0] + rm[0].x + lights[1].power + gain + counts[1]; }";
  Compiled c;
  compile(&c, source, "main", "ps_5_0");
  ASSERT_EQ(c.hr, S_OK) << c.errorText();
  Ref<ID3D11ShaderReflection> r;
  reflect(c.code.get(), &r);
  ID3D11ShaderReflectionConstantBuffer* b = r->GetConstantBufferByName("Frame");

  const struct {
    const char* name;
    D3D_SHADER_VARIABLE_CLASS cls;
    D3D_SHADER_VARIABLE_TYPE type;
    UINT rows, columns, elements, members;
    const char* typeName;
  } types[] = {
      {"view", D3D_SVC_MATRIX_COLUMNS, D3D_SVT_FLOAT, 4, 4, 0, 0, "float4x4"},
      {"rm", D3D_SVC_MATRIX_ROWS, D3D_SVT_FLOAT, 2, 3, 0, 0, "float2x3"},
      {"lights", D3D_SVC_STRUCT, D3D_SVT_VOID, 1, 4, 2, 2, "Light"},
      {"gain", D3D_SVC_SCALAR, D3D_SVT_FLOAT, 1, 1, 0, 0, "float"},
      {"counts", D3D_SVC_SCALAR, D3D_SVT_INT, 1, 1, 2, 0, "int"},
  };
  for (const auto& t : types) {
    D3D11_SHADER_TYPE_DESC td{};
    ASSERT_EQ(b->GetVariableByName(t.name)->GetType()->GetDesc(&td), S_OK) << t.name;
    EXPECT_EQ(td.Class, t.cls) << t.name;
    EXPECT_EQ(td.Type, t.type) << t.name;
    EXPECT_EQ(td.Rows, t.rows) << t.name;
    EXPECT_EQ(td.Columns, t.columns) << t.name;
    EXPECT_EQ(td.Elements, t.elements) << t.name;
    EXPECT_EQ(td.Members, t.members) << t.name;
    EXPECT_STREQ(td.Name, t.typeName) << t.name;
  }
  ID3D11ShaderReflectionType* light = b->GetVariableByName("lights")->GetType();
  D3D11_SHADER_TYPE_DESC power{};
  ASSERT_EQ(light->GetMemberTypeByName("power")->GetDesc(&power), S_OK);
  EXPECT_EQ(power.Offset, 12u);
  EXPECT_STREQ(light->GetMemberTypeName(0), "dir");

  D3D11_SHADER_VARIABLE_DESC gain{}, counts{}, unused{}, view{};
  ASSERT_EQ(b->GetVariableByName("gain")->GetDesc(&gain), S_OK);
  ASSERT_NE(gain.DefaultValue, nullptr);
  float g = 0;
  std::memcpy(&g, gain.DefaultValue, 4);
  EXPECT_EQ(g, 0.5f);
  ASSERT_EQ(b->GetVariableByName("counts")->GetDesc(&counts), S_OK);
  ASSERT_NE(counts.DefaultValue, nullptr);
  int second = 0;
  std::memcpy(&second, static_cast<const char*>(counts.DefaultValue) + 16, 4);  // each element starts a register
  EXPECT_EQ(second, -4);
  ASSERT_EQ(b->GetVariableByName("unused")->GetDesc(&unused), S_OK);
  EXPECT_FALSE(unused.uFlags & D3D_SVF_USED);
  ASSERT_EQ(b->GetVariableByName("view")->GetDesc(&view), S_OK);
  EXPECT_EQ(view.DefaultValue, nullptr);

  // Lookups that find nothing give invalid objects that answer E_FAIL.
  D3D11_SHADER_VARIABLE_DESC none{};
  EXPECT_EQ(b->GetVariableByName("missing")->GetDesc(&none), E_FAIL);
  D3D11_SHADER_BUFFER_DESC noBuffer{};
  EXPECT_EQ(r->GetConstantBufferByName("Missing")->GetDesc(&noBuffer), E_FAIL);
  EXPECT_EQ(r->GetConstantBufferByIndex(7)->GetDesc(&noBuffer), E_FAIL);
}

TEST(Packing, RowMajorFlagChangesTheDefaultMajorOnly) {
  const char* source =
      "cbuffer B { float3x2 plain; column_major float3x2 col; };\n"
      "float4 main() : SV_Target { return plain[0].x + col[0].x; }";
  Compiled c;
  compile(&c, source, "main", "ps_5_0", nullptr, nullptr, D3DCOMPILE_PACK_MATRIX_ROW_MAJOR);
  ASSERT_EQ(c.hr, S_OK) << c.errorText();
  Ref<ID3D11ShaderReflection> r;
  reflect(c.code.get(), &r);
  D3D11_SHADER_TYPE_DESC plain{}, col{};
  r->GetVariableByName("plain")->GetType()->GetDesc(&plain);
  r->GetVariableByName("col")->GetType()->GetDesc(&col);
  EXPECT_EQ(plain.Class, D3D_SVC_MATRIX_ROWS);
  EXPECT_EQ(col.Class, D3D_SVC_MATRIX_COLUMNS);
}

TEST(Packing, BadPackOffsetsAreErrors) {
  const char* cases[] = {
      "cbuffer B { float4 a : packoffset(c0); float b : packoffset(c0.z); };",
      "cbuffer B { float3 a : packoffset(c0.z); };",
  };
  for (const char* decl : cases) {
    Compiled c;
    compile(&c, std::string(decl) + "\nfloat4 main() : SV_Target { return a.x; }", "main", "ps_5_0");
    EXPECT_EQ(c.hr, E_FAIL) << decl;
    EXPECT_NE(c.errorText().find("error X3581"), std::string::npos) << decl << ": " << c.errorText();
  }
}

}  // namespace
