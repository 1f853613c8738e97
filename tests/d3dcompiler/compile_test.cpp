// Compiling entry points per profile: signatures, bound resources and bind points, stage
// attributes, the device accepting what the compiler writes, and compile errors.
#include <d3d11.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "compiler_test_util.h"

namespace {
using namespace compiler_test;

const char* const kStages =
    "struct VSIn { float3 pos : POSITION; float2 uv : TEXCOORD0; uint id : SV_VertexID; };\n"
    "struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };\n"
    "cbuffer PerObject : register(b1) { float4x4 world; };\n"
    "Texture2D diffuse : register(t2);\n"
    "Texture2D unusedTexture;\n"
    "SamplerState linearSampler;\n"
    "VSOut VS(VSIn i) { VSOut o; o.pos = mul(float4(i.pos, 1), world); o.uv = i.uv; return o; }\n"
    "float4 PS(VSOut i) : SV_Target { return diffuse.Sample(linearSampler, i.uv); }\n"
    "[maxvertexcount(3)] void GS(triangle VSOut v[3], inout TriangleStream<VSOut> s) { s.Append(v[0]); }\n"
    "struct Patch { float e[3] : SV_TessFactor; float i : SV_InsideTessFactor; };\n"
    "Patch PC(InputPatch<VSOut, 3> p) { Patch o; return o; }\n"
    "[domain(\"tri\")] [partitioning(\"integer\")] [outputtopology(\"triangle_cw\")] [outputcontrolpoints(3)]\n"
    "[patchconstantfunc(\"PC\")] VSOut HS(InputPatch<VSOut, 3> p, uint id : SV_OutputControlPointID) { return p[id]; }\n"
    "[domain(\"tri\")] VSOut DS(Patch pc, float3 loc : SV_DomainLocation, const OutputPatch<VSOut, 3> p) { return p[0]; }\n"
    "RWStructuredBuffer<float4> results : register(u1);\n"
    "[numthreads(8, 4, 2)] void CS(uint3 id : SV_DispatchThreadID) { results[id.x] = world[0]; }\n";

struct Device {
  Ref<ID3D11Device> device;
  Device() {
    D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                device.put(), nullptr, nullptr),
              S_OK);
  }
};

void compileStage(Compiled* c, const char* entry, const char* profile) {
  compile(c, kStages, entry, profile);
  ASSERT_EQ(c->hr, S_OK) << entry << "\n" << c->errorText();
}

TEST(Compile, VertexSignaturesFlattenStructsAndMarkSystemValues) {
  Compiled vs;
  compileStage(&vs, "VS", "vs_5_0");
  Ref<ID3D11ShaderReflection> r;
  reflect(vs.code.get(), &r);
  D3D11_SHADER_DESC d{};
  ASSERT_EQ(r->GetDesc(&d), S_OK);
  EXPECT_EQ(D3D11_SHVER_GET_TYPE(d.Version), UINT(D3D11_SHVER_VERTEX_SHADER));
  EXPECT_EQ(D3D11_SHVER_GET_MAJOR(d.Version), 5u);
  ASSERT_EQ(d.InputParameters, 3u);
  ASSERT_EQ(d.OutputParameters, 2u);
  const struct {
    const char* name;
    UINT index, reg;
    D3D_NAME sv;
    D3D_REGISTER_COMPONENT_TYPE type;
    BYTE mask;
  } inputs[] = {{"POSITION", 0, 0, D3D_NAME_UNDEFINED, D3D_REGISTER_COMPONENT_FLOAT32, 0x7},
                {"TEXCOORD", 0, 1, D3D_NAME_UNDEFINED, D3D_REGISTER_COMPONENT_FLOAT32, 0x3},
                {"SV_VertexID", 0, 2, D3D_NAME_VERTEX_ID, D3D_REGISTER_COMPONENT_UINT32, 0x1}};
  for (UINT i = 0; i < 3; ++i) {
    D3D11_SIGNATURE_PARAMETER_DESC p{};
    ASSERT_EQ(r->GetInputParameterDesc(i, &p), S_OK);
    EXPECT_STREQ(p.SemanticName, inputs[i].name);
    EXPECT_EQ(p.SemanticIndex, inputs[i].index);
    EXPECT_EQ(p.Register, inputs[i].reg);
    EXPECT_EQ(p.SystemValueType, inputs[i].sv);
    EXPECT_EQ(p.ComponentType, inputs[i].type);
    EXPECT_EQ(p.Mask, inputs[i].mask);
  }
  D3D11_SIGNATURE_PARAMETER_DESC out0{};
  ASSERT_EQ(r->GetOutputParameterDesc(0, &out0), S_OK);
  EXPECT_STREQ(out0.SemanticName, "SV_Position");
  EXPECT_EQ(out0.SystemValueType, D3D_NAME_POSITION);
  EXPECT_EQ(r->GetInputParameterDesc(3, &out0), E_INVALIDARG);
  // Only what the entry uses: the cbuffer, at its explicit register.
  ASSERT_EQ(d.BoundResources, 1u);
  D3D11_SHADER_INPUT_BIND_DESC b{};
  ASSERT_EQ(r->GetResourceBindingDesc(0, &b), S_OK);
  EXPECT_STREQ(b.Name, "PerObject");
  EXPECT_EQ(b.Type, D3D_SIT_CBUFFER);
  EXPECT_EQ(b.BindPoint, 1u);
  EXPECT_EQ(b.BindCount, 1u);
}

TEST(Compile, PixelShaderBindsOnlyWhatItUsesAtExplicitOrAssignedPoints) {
  Compiled ps;
  compileStage(&ps, "PS", "ps_5_0");
  Ref<ID3D11ShaderReflection> r;
  reflect(ps.code.get(), &r);
  D3D11_SHADER_DESC d{};
  r->GetDesc(&d);
  ASSERT_EQ(d.BoundResources, 2u);
  EXPECT_EQ(d.ConstantBuffers, 0u);
  D3D11_SHADER_INPUT_BIND_DESC s{}, t{};
  r->GetResourceBindingDesc(0, &s);
  r->GetResourceBindingDesc(1, &t);
  EXPECT_STREQ(s.Name, "linearSampler");
  EXPECT_EQ(s.Type, D3D_SIT_SAMPLER);
  EXPECT_EQ(s.BindPoint, 0u);
  EXPECT_STREQ(t.Name, "diffuse");
  EXPECT_EQ(t.Type, D3D_SIT_TEXTURE);
  EXPECT_EQ(t.BindPoint, 2u);
  EXPECT_EQ(t.Dimension, D3D_SRV_DIMENSION_TEXTURE2D);
  EXPECT_EQ(t.ReturnType, D3D_RETURN_TYPE_FLOAT);
  EXPECT_EQ(t.uFlags, UINT(D3D_SIF_TEXTURE_COMPONENTS));
  EXPECT_EQ(r->GetResourceBindingDescByName("unusedTexture", &t), E_INVALIDARG);
  D3D11_SIGNATURE_PARAMETER_DESC target{};
  ASSERT_EQ(r->GetOutputParameterDesc(0, &target), S_OK);
  EXPECT_EQ(target.SystemValueType, D3D_NAME_TARGET);
  EXPECT_EQ(target.Register, 0u);
}

TEST(Compile, AssignedBindPointsSkipExplicitOnesAndArraysTakeRuns) {
  const char* source =
      "Texture2D a; Texture2D b[3]; Texture2D c : register(t1); Buffer<uint2> d; StructuredBuffer<float3> e;\n"
      "ByteAddressBuffer f; SamplerComparisonState cmp : register(s3); SamplerState s0;\n"
      "cbuffer One { float x; }; cbuffer Two : register(b0) { float y; }; float loose;\n"
      "float4 helper() { return a.Load(0) + b[1].Load(0) + c.Load(0) + d[0].x + e[0].x + f.Load(0) + loose; }\n"
      "float4 main() : SV_Target { return helper() + x + y + a.SampleCmp(cmp, 0, 0) + a.Sample(s0, 0); }";
  Compiled c;
  compile(&c, source, "main", "ps_5_0");
  ASSERT_EQ(c.hr, S_OK) << c.errorText();
  Ref<ID3D11ShaderReflection> r;
  reflect(c.code.get(), &r);
  const struct {
    const char* name;
    D3D_SHADER_INPUT_TYPE type;
    UINT point, count, samples;
  } expected[] = {
      {"s0", D3D_SIT_SAMPLER, 0, 1, 0},          {"cmp", D3D_SIT_SAMPLER, 3, 1, 0},
      {"a", D3D_SIT_TEXTURE, 0, 1, 0xffffffffu}, {"c", D3D_SIT_TEXTURE, 1, 1, 0xffffffffu},
      {"b", D3D_SIT_TEXTURE, 2, 3, 0xffffffffu}, {"d", D3D_SIT_TEXTURE, 5, 1, 0xffffffffu},
      {"e", D3D_SIT_STRUCTURED, 6, 1, 12},       {"f", D3D_SIT_BYTEADDRESS, 7, 1, 0},
      {"Two", D3D_SIT_CBUFFER, 0, 1, 0},         {"$Globals", D3D_SIT_CBUFFER, 1, 1, 0},
      {"One", D3D_SIT_CBUFFER, 2, 1, 0},
  };
  D3D11_SHADER_DESC d{};
  r->GetDesc(&d);
  ASSERT_EQ(d.BoundResources, std::size(expected));
  for (UINT i = 0; i < d.BoundResources; ++i) {
    D3D11_SHADER_INPUT_BIND_DESC b{};
    ASSERT_EQ(r->GetResourceBindingDesc(i, &b), S_OK);
    EXPECT_STREQ(b.Name, expected[i].name) << i;
    EXPECT_EQ(b.Type, expected[i].type) << expected[i].name;
    EXPECT_EQ(b.BindPoint, expected[i].point) << expected[i].name;
    EXPECT_EQ(b.BindCount, expected[i].count) << expected[i].name;
    EXPECT_EQ(b.NumSamples, expected[i].samples) << expected[i].name;
  }
  D3D11_SHADER_INPUT_BIND_DESC cmp{};
  r->GetResourceBindingDescByName("cmp", &cmp);
  EXPECT_TRUE(cmp.uFlags & D3D_SIF_COMPARISON_SAMPLER);
  D3D11_SHADER_INPUT_BIND_DESC buffer{};
  r->GetResourceBindingDescByName("d", &buffer);
  EXPECT_EQ(buffer.ReturnType, D3D_RETURN_TYPE_UINT);
  EXPECT_EQ(buffer.uFlags, UINT(D3D_SIF_TEXTURE_COMPONENT_0));
  EXPECT_EQ(d.ConstantBuffers, 4u);  // $Globals, One, Two, and e's resource-binding record
}

TEST(Compile, ComputeHullDomainAndGeometryStagesCarryTheirAttributesAndSignatures) {
  Compiled cs, hs, ds, gs;
  compileStage(&cs, "CS", "cs_5_0");
  compileStage(&hs, "HS", "hs_5_0");
  compileStage(&ds, "DS", "ds_5_0");
  compileStage(&gs, "GS", "gs_5_0");
  Ref<ID3D11ShaderReflection> rc, rh, rd, rg;
  reflect(cs.code.get(), &rc);
  reflect(hs.code.get(), &rh);
  reflect(ds.code.get(), &rd);
  reflect(gs.code.get(), &rg);
  UINT x = 0, y = 0, z = 0;
  EXPECT_EQ(rc->GetThreadGroupSize(&x, &y, &z), 64u);
  EXPECT_EQ(x, 8u);
  EXPECT_EQ(y, 4u);
  EXPECT_EQ(z, 2u);
  D3D11_SHADER_DESC c{};
  rc->GetDesc(&c);
  EXPECT_EQ(c.InputParameters, 0u);  // thread ids live in special registers
  D3D11_SHADER_INPUT_BIND_DESC uav{};
  ASSERT_EQ(rc->GetResourceBindingDescByName("results", &uav), S_OK);
  EXPECT_EQ(uav.Type, D3D_SIT_UAV_RWSTRUCTURED);
  EXPECT_EQ(uav.BindPoint, 1u);
  EXPECT_EQ(uav.NumSamples, 16u);

  for (ID3D11ShaderReflection* r : {rh.get(), rd.get()}) {
    D3D11_SHADER_DESC d{};
    r->GetDesc(&d);
    ASSERT_EQ(d.PatchConstantParameters, 4u);
    for (UINT i = 0; i < 4; ++i) {
      D3D11_SIGNATURE_PARAMETER_DESC p{};
      ASSERT_EQ(r->GetPatchConstantParameterDesc(i, &p), S_OK);
      EXPECT_EQ(p.SystemValueType, i < 3 ? D3D_NAME_FINAL_TRI_EDGE_TESSFACTOR : D3D_NAME_FINAL_TRI_INSIDE_TESSFACTOR);
      EXPECT_EQ(p.Register, i);
      EXPECT_EQ(p.Mask, 1);
    }
    EXPECT_EQ(d.InputParameters, 2u);  // the control point: position and uv
  }
  D3D11_SHADER_DESC g{};
  rg->GetDesc(&g);
  EXPECT_EQ(g.InputParameters, 2u);
  EXPECT_EQ(g.OutputParameters, 2u);
  D3D11_SHADER_DESC h{};
  rh->GetDesc(&h);
  EXPECT_EQ(D3D11_SHVER_GET_TYPE(h.Version), UINT(D3D11_SHVER_HULL_SHADER));
}

TEST(Compile, TheDeviceAcceptsMatchingInputLayoutsAndRefusesAMissingSemantic) {
  Device dev;
  Compiled vs;
  compileStage(&vs, "VS", "vs_5_0");
  const D3D11_INPUT_ELEMENT_DESC matching[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  Ref<ID3D11InputLayout> layout;
  EXPECT_EQ(dev.device->CreateInputLayout(matching, 2, vs.code->GetBufferPointer(), vs.code->GetBufferSize(),
                                          layout.put()),
            S_OK);
  EXPECT_EQ(dev.device->CreateInputLayout(matching, 1, vs.code->GetBufferPointer(), vs.code->GetBufferSize(),
                                          layout.put()),
            E_INVALIDARG);  // TEXCOORD0 has no element

  // The input-signature part alone stands in for the shader.
  Ref<ID3DBlob> signature;
  ASSERT_EQ(D3DGetBlobPart(vs.code->GetBufferPointer(), vs.code->GetBufferSize(), D3D_BLOB_INPUT_SIGNATURE_BLOB, 0,
                           signature.put()),
            S_OK);
  EXPECT_EQ(dev.device->CreateInputLayout(matching, 2, signature->GetBufferPointer(), signature->GetBufferSize(),
                                          layout.put()),
            S_OK);
  Ref<ID3D11ShaderReflection> part;
  reflect(signature.get(), &part);
  D3D11_SHADER_DESC d{};
  part->GetDesc(&d);
  EXPECT_EQ(d.InputParameters, 3u);
  EXPECT_EQ(d.OutputParameters, 0u);
  EXPECT_EQ(D3DGetBlobPart(vs.code->GetBufferPointer(), vs.code->GetBufferSize(), D3D_BLOB_PDB, 0, signature.put()),
            E_FAIL);
}

TEST(Compile, EveryCreateShaderAcceptsItsStageAndRefusesAnother) {
  Device dev;
  const struct {
    const char* entry;
    const char* profile;
  } stages[] = {{"VS", "vs_5_0"}, {"HS", "hs_5_0"}, {"DS", "ds_5_0"},
                {"GS", "gs_5_0"}, {"PS", "ps_5_0"}, {"CS", "cs_5_0"}};
  Compiled code[6];
  for (int i = 0; i < 6; ++i) compileStage(&code[i], stages[i].entry, stages[i].profile);
  auto create = [&](int stage, ID3DBlob* blob) -> HRESULT {
    const void* p = blob->GetBufferPointer();
    const SIZE_T n = blob->GetBufferSize();
    ID3D11DeviceChild* made = nullptr;
    HRESULT hr = E_FAIL;
    switch (stage) {
      case 0: hr = dev.device->CreateVertexShader(p, n, nullptr, reinterpret_cast<ID3D11VertexShader**>(&made)); break;
      case 1: hr = dev.device->CreateHullShader(p, n, nullptr, reinterpret_cast<ID3D11HullShader**>(&made)); break;
      case 2: hr = dev.device->CreateDomainShader(p, n, nullptr, reinterpret_cast<ID3D11DomainShader**>(&made)); break;
      case 3: hr = dev.device->CreateGeometryShader(p, n, nullptr, reinterpret_cast<ID3D11GeometryShader**>(&made)); break;
      case 4: hr = dev.device->CreatePixelShader(p, n, nullptr, reinterpret_cast<ID3D11PixelShader**>(&made)); break;
      default: hr = dev.device->CreateComputeShader(p, n, nullptr, reinterpret_cast<ID3D11ComputeShader**>(&made));
    }
    if (made) made->Release();
    return hr;
  };
  for (int stage = 0; stage < 6; ++stage) {
    EXPECT_EQ(create(stage, code[stage].code.get()), S_OK) << stages[stage].entry;
    EXPECT_EQ(create(stage, code[(stage + 1) % 6].code.get()), E_INVALIDARG) << stages[stage].entry;
  }
}

TEST(Compile, ErrorsAreLinesOfTheDocumentedFormatInANulTerminatedBlob) {
  const struct {
    const char* source;
    const char* entry;
    const char* profile;
    const char* expected;
  } cases[] = {
      {"float4 main() : SV_Target { return 0; }", "other", "ps_5_0", "error X3501: 'other': entrypoint not found"},
      {"float4 main() : SV_Target { return 0; }", "main", "zz_9_9", "unrecognized compiler target 'zz_9_9'"},
      {"\n  Unknown thing;", "main", "ps_5_0", "test.hlsl(2,3): error X3000: unrecognized identifier 'Unknown'"},
      {"float4 a;\nfloat4 a;", "main", "ps_5_0", "test.hlsl(2,8): error X3003: redefinition of 'a'"},
      {"cbuffer B : register(t0) { float x; };", "main", "ps_5_0", "error X3530"},
      {"[numthreads(2000, 1, 1)] void main() {}", "main", "cs_5_0", "error X3651"},
      {"void main() {}", "main", "cs_5_0", "error X3651: 'main': compute shaders need [numthreads(x, y, z)]"},
      {"float4 main(float4 p) : SV_Target { return p; }", "main", "ps_5_0", "error X3502: missing semantic"},
      {"float4 main() : SV_Bogus { return 0; }", "main", "ps_5_0", "invalid system value semantic 'SV_Bogus'"},
      {"Texture2D t : register(t0); Texture2D u : register(t0);\nfloat4 main() : SV_Target { return t.Load(0) + u.Load(0); }",
       "main", "ps_5_0", "error X4509"},
      {"interface I {};", "main", "ps_5_0", "'interface' is not supported"},
  };
  for (const auto& c : cases) {
    Compiled r;
    compile(&r, c.source, c.entry, c.profile);
    EXPECT_EQ(r.hr, E_FAIL) << c.source;
    EXPECT_FALSE(r.code) << c.source;
    ASSERT_TRUE(r.errors) << c.source;
    const char* bytes = static_cast<const char*>(r.errors->GetBufferPointer());
    EXPECT_EQ(bytes[r.errors->GetBufferSize() - 1], '\0') << c.source;
    EXPECT_NE(r.errorText().find(c.expected), std::string::npos) << c.source << "\n got: " << r.errorText();
  }
}

TEST(Compile, FromFileOpensRelativeToTheWorkingFolderAndMissingFilesGiveNoErrorBlob) {
  char folder[] = "/tmp/compiler_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  std::ofstream(dir + "/inc.h") << "float4 colour;\n";
  std::ofstream(dir + "/main.fx") << "#include \"inc.h\"\nfloat4 main() : SV_Target { return colour; }\n";
  std::ofstream(dir + "/bad.fx") << "float4 main() : SV_Target { return 0; }\nfloat4 x y;\n";
  std::wstring path(dir.begin(), dir.end());
  Ref<ID3DBlob> code, errors;
  EXPECT_EQ(D3DCompileFromFile((path + L"/main.fx").c_str(), nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, "main",
                               "ps_5_0", 0, 0, code.put(), errors.put()),
            S_OK);
  EXPECT_TRUE(code);
  EXPECT_EQ(D3DCompileFromFile((path + L"/nothing.fx").c_str(), nullptr, nullptr, "main", "ps_5_0", 0, 0, code.put(),
                               errors.put()),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(errors);
  EXPECT_FALSE(code);
  EXPECT_EQ(D3DCompileFromFile((path + L"/no/such/folder.fx").c_str(), nullptr, nullptr, "main", "ps_5_0", 0, 0,
                               code.put(), errors.put()),
            HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(errors);
  EXPECT_EQ(D3DCompileFromFile((path + L"/bad.fx").c_str(), nullptr, nullptr, "main", "ps_5_0", 0, 0, code.put(),
                               errors.put()),
            E_FAIL);
  ASSERT_TRUE(errors);
  EXPECT_NE(text(errors.get()).find(dir + "/bad.fx(2,10): error X3000"), std::string::npos) << text(errors.get());
  for (const char* f : {"/inc.h", "/main.fx", "/bad.fx"}) std::remove((dir + f).c_str());
  rmdir(folder);
}

TEST(Compile, TheSameSourceGivesTheSameBytesAndAnotherBodyOtherBytes) {
  Compiled a, b, c;
  compile(&a, "float4 main() : SV_Target { return 1; }", "main", "ps_5_0");
  compile(&b, "float4 main() : SV_Target { return 1; }", "main", "ps_5_0");
  compile(&c, "float4 main() : SV_Target { return 2; }", "main", "ps_5_0");
  ASSERT_TRUE(a.code && b.code && c.code);
  const std::string ab(static_cast<const char*>(a.code->GetBufferPointer()), a.code->GetBufferSize());
  EXPECT_EQ(ab, std::string(static_cast<const char*>(b.code->GetBufferPointer()), b.code->GetBufferSize()));
  EXPECT_NE(ab, std::string(static_cast<const char*>(c.code->GetBufferPointer()), c.code->GetBufferSize()));
}

TEST(Compile, BadArgumentsAreRefused) {
  Ref<ID3DBlob> code, errors;
  EXPECT_EQ(D3DCompile("x", 1, nullptr, nullptr, nullptr, "main", nullptr, 0, 0, code.put(), errors.put()),
            E_INVALIDARG);
  EXPECT_EQ(D3DCompile(nullptr, 4, nullptr, nullptr, nullptr, "main", "ps_5_0", 0, 0, code.put(), errors.put()),
            E_INVALIDARG);
  EXPECT_EQ(D3DCompile("x", 1, nullptr, nullptr, nullptr, "main", "ps_5_0", 0, 0, nullptr, errors.put()), E_INVALIDARG);
  void* reflection = reinterpret_cast<void*>(1);
  EXPECT_EQ(D3DReflect("junk", 4, IID_ID3D11ShaderReflection, &reflection), E_INVALIDARG);
  EXPECT_EQ(reflection, nullptr);
  EXPECT_EQ(D3DGetBlobPart("junk", 4, D3D_BLOB_INPUT_SIGNATURE_BLOB, 0, code.put()), E_INVALIDARG);
}

}  // namespace
