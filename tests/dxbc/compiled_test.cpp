// What the compiler writes is DXBC the independent reader accepts: dxbcdump.py --check passes
// on every compiled shader of every stage and profile (and on the signature parts
// D3DGetBlobPart cuts out of it), D3DReflect reads it exactly as dxbcdump.py --reflect does, it
// reflects back to what was compiled, and the device creates it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>

#include "dxbc_test_util.h"

namespace {

using namespace dxbc_test;

const char* const kSource =
    "struct VSIn { float3 pos : POSITION; float2 uv : TEXCOORD0; uint id : SV_VertexID; uint inst : SV_InstanceID; };\n"
    "struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; nointerpolation uint tag : TAG; };\n"
    "struct Light { float3 dir; float power; float4 colour[2]; };\n"
    "cbuffer PerObject : register(b1) { float4x4 world; row_major float3x4 bones[2]; Light light; float gain; };\n"
    "float4 tint = float4(1, 0.5, 0.25, 1);\n"
    "int counter = 3;\n"
    "Texture2D diffuse : register(t2);\n"
    "Texture2D<uint2> ids;\n"
    "Texture2DMS<float4, 4> msaa;\n"
    "TextureCube sky;\n"
    "Texture2DArray layers[2];\n"
    "StructuredBuffer<Light> lights;\n"
    "ByteAddressBuffer raw;\n"
    "SamplerState linearSampler;\n"
    "SamplerComparisonState shadowSampler;\n"
    "VSOut VS(VSIn i) { VSOut o; o.pos = mul(float4(i.pos, 1), world) * tint + bones[1][0]; o.uv = i.uv;\n"
    "  o.tag = i.id + i.inst + counter; return o; }\n"
    "float4 PS(VSOut i, bool front : SV_IsFrontFace, out float depth : SV_Depth) : SV_Target {\n"
    "  depth = 0; return diffuse.Sample(linearSampler, i.uv) + ids.Load(int3(0, 0, 0)).x + msaa.Load(int2(0, 0), 0)\n"
    "    + sky.Sample(linearSampler, float3(i.uv, 1)) + layers[1].SampleCmp(shadowSampler, float3(i.uv, 0), 0.5)\n"
    "    + lights[0].power + raw.Load(0) + light.colour[1] * gain; }\n"
    "float4 PS4(VSOut i) : SV_Target { return diffuse.Sample(linearSampler, i.uv) * tint; }\n"
    "[maxvertexcount(3)] void GS(triangle VSOut v[3], inout TriangleStream<VSOut> s) { s.Append(v[0]); }\n"
    "[maxvertexcount(2)] void GSPoints(point VSOut v[1], inout LineStream<VSOut> s) { s.Append(v[0]); }\n"
    "struct Patch { float e[3] : SV_TessFactor; float i : SV_InsideTessFactor; };\n"
    "Patch PC(InputPatch<VSOut, 3> p) { Patch o; return o; }\n"
    "[domain(\"tri\")] [partitioning(\"fractional_odd\")] [outputtopology(\"triangle_cw\")] [outputcontrolpoints(3)]\n"
    "[patchconstantfunc(\"PC\")] VSOut HS(InputPatch<VSOut, 3> p, uint id : SV_OutputControlPointID) { return p[id]; }\n"
    "[domain(\"tri\")] VSOut DS(Patch pc, float3 loc : SV_DomainLocation, const OutputPatch<VSOut, 3> p) {\n"
    "  return p[0]; }\n"
    "RWStructuredBuffer<float4> results : register(u1);\n"
    "RWByteAddressBuffer counts;\n"
    "RWTexture2D<float4> image;\n"
    "AppendStructuredBuffer<uint> appended;\n"
    "[numthreads(8, 4, 2)] void CS(uint3 id : SV_DispatchThreadID) { results[id.x] = world[0] + lights[1].colour[0];\n"
    "  counts.Store(0, 1); image[id.xy] = tint; appended.Append(id.x); }\n"
    "[numthreads(64, 1, 1)] void CS4(uint3 id : SV_DispatchThreadID) { results[id.x] = tint + raw.Load(0); }\n";

struct Entry {
  const char* entry;
  const char* profile;
};

const Entry kEntries[] = {
    {"VS", "vs_5_0"}, {"VS", "vs_4_1"},  {"VS", "vs_4_0"},       {"PS", "ps_5_0"}, {"PS4", "ps_4_0"},
    {"GS", "gs_5_0"}, {"GS", "gs_4_0"},  {"GSPoints", "gs_5_0"}, {"HS", "hs_5_0"}, {"DS", "ds_5_0"},
    {"CS", "cs_5_0"}, {"CS4", "cs_4_0"},
};

std::string scratchFile(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("dxbc_tests_" + std::to_string(::getpid()) + "_" + name)).string();
}

class Compiled : public ::testing::TestWithParam<Entry> {
 protected:
  void SetUp() override {
    ID3DBlob* errors = nullptr;
    const HRESULT hr = D3DCompile(kSource, std::strlen(kSource), "compiled.hlsl", nullptr, nullptr, GetParam().entry,
                                  GetParam().profile, 0, 0, &code_, &errors);
    const std::string text = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    if (errors) errors->Release();
    ASSERT_EQ(hr, S_OK) << text;
  }
  void TearDown() override {
    if (code_) code_->Release();
  }
  ID3DBlob* code_ = nullptr;
};

// Writes each blob to a scratch file and runs the independent reader's --check on all of them
// (it must pass); returns its --reflect output for the first.
std::string independentRead(const std::vector<std::pair<const void*, std::size_t>>& blobs, const std::string& name) {
  std::vector<std::string> paths;
  std::string files;
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    paths.push_back(scratchFile(name + "_" + std::to_string(i)));
    writeFile(paths.back(), blobs[i].first, blobs[i].second);
    files += " '" + paths.back() + "'";
  }
  int status = -1;
  const std::string check = run(python() + " '" + dumpTool() + "' --check --quiet" + files, &status);
  EXPECT_EQ(status, 0) << name << ":\n" << check;
  const std::string out = dump("--reflect", paths[0]);
  for (const std::string& p : paths) std::filesystem::remove(p);
  return out;
}

TEST_P(Compiled, PassesTheIndependentReadersCheckAndReflectsAsItReads) {
  const std::string name = std::string(GetParam().entry) + "_" + GetParam().profile;
  // The shader, and the signature parts D3DGetBlobPart cuts out of it (containers of their own).
  std::vector<std::pair<const void*, std::size_t>> blobs{{code_->GetBufferPointer(), code_->GetBufferSize()}};
  std::vector<ID3DBlob*> parts;
  for (D3D_BLOB_PART part : {D3D_BLOB_INPUT_SIGNATURE_BLOB, D3D_BLOB_OUTPUT_SIGNATURE_BLOB,
                             D3D_BLOB_INPUT_AND_OUTPUT_SIGNATURE_BLOB, D3D_BLOB_ALL_SIGNATURE_BLOB}) {
    ID3DBlob* blob = nullptr;
    ASSERT_EQ(S_OK, D3DGetBlobPart(code_->GetBufferPointer(), code_->GetBufferSize(), part, 0, &blob)) << part;
    parts.push_back(blob);
    blobs.emplace_back(blob->GetBufferPointer(), blob->GetBufferSize());
  }
  const std::string expected = independentRead(blobs, name);
  for (ID3DBlob* b : parts) b->Release();
  ID3D11ShaderReflection* r = reflect(code_->GetBufferPointer(), code_->GetBufferSize());
  ASSERT_NE(r, nullptr);
  const std::string actual = reflectionText(r, scratchFile(name + "_0"));
  EXPECT_EQ(expected, actual) << lineDiff(expected, actual);

  // The version is the profile's; the device creates the shader for that stage.
  D3D11_SHADER_DESC d{};
  ASSERT_EQ(S_OK, r->GetDesc(&d));
  const std::string profile = GetParam().profile;
  EXPECT_EQ(D3D11_SHVER_GET_MAJOR(d.Version), UINT(profile[3] - '0'));
  EXPECT_EQ(D3D11_SHVER_GET_MINOR(d.Version), UINT(profile[5] - '0'));
  ID3D11Device* device = nullptr;
  ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    &device, nullptr, nullptr));
  EXPECT_EQ(S_OK, createShader(device, code_->GetBufferPointer(), code_->GetBufferSize(), d.Version));
  device->Release();
  r->Release();
}

std::string entryName(const ::testing::TestParamInfo<Entry>& info) {
  return std::string(info.param.entry) + "_" + info.param.profile;
}

INSTANTIATE_TEST_SUITE_P(EveryStage, Compiled, ::testing::ValuesIn(kEntries), entryName);

ID3D11ShaderReflection* compileAndReflect(const char* entry, const char* profile, ID3DBlob** code) {
  ID3DBlob* errors = nullptr;
  const HRESULT hr =
      D3DCompile(kSource, std::strlen(kSource), "compiled.hlsl", nullptr, nullptr, entry, profile, 0, 0, code, &errors);
  if (errors) errors->Release();
  EXPECT_EQ(hr, S_OK) << entry;
  return SUCCEEDED(hr) ? reflect((*code)->GetBufferPointer(), (*code)->GetBufferSize()) : nullptr;
}

// The stage attributes the statistics carry come from the entry's attributes and parameters.
TEST(CompiledStages, ReportTheirAttributesThroughTheDescription) {
  struct Expect {
    const char* entry;
    const char* profile;
    std::function<void(const D3D11_SHADER_DESC&, ID3D11ShaderReflection*)> check;
  };
  const Expect cases[] = {
      {"GS", "gs_5_0",
       [](const D3D11_SHADER_DESC& d, ID3D11ShaderReflection* r) {
         EXPECT_EQ(d.InputPrimitive, D3D_PRIMITIVE_TRIANGLE);
         EXPECT_EQ(r->GetGSInputPrimitive(), D3D_PRIMITIVE_TRIANGLE);
         EXPECT_EQ(d.GSOutputTopology, D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
         EXPECT_EQ(d.GSMaxOutputVertexCount, 3u);
       }},
      {"GSPoints", "gs_5_0",
       [](const D3D11_SHADER_DESC& d, ID3D11ShaderReflection*) {
         EXPECT_EQ(d.InputPrimitive, D3D_PRIMITIVE_POINT);
         EXPECT_EQ(d.GSOutputTopology, D3D_PRIMITIVE_TOPOLOGY_LINESTRIP);
         EXPECT_EQ(d.GSMaxOutputVertexCount, 2u);
       }},
      {"HS", "hs_5_0",
       [](const D3D11_SHADER_DESC& d, ID3D11ShaderReflection*) {
         EXPECT_EQ(d.cControlPoints, 3u);
         EXPECT_EQ(d.TessellatorDomain, D3D_TESSELLATOR_DOMAIN_TRI);
         EXPECT_EQ(d.HSPartitioning, D3D_TESSELLATOR_PARTITIONING_FRACTIONAL_ODD);
         EXPECT_EQ(d.HSOutputPrimitive, D3D_TESSELLATOR_OUTPUT_TRIANGLE_CW);
       }},
      {"DS", "ds_5_0",
       [](const D3D11_SHADER_DESC& d, ID3D11ShaderReflection*) {
         EXPECT_EQ(d.cControlPoints, 3u);
         EXPECT_EQ(d.TessellatorDomain, D3D_TESSELLATOR_DOMAIN_TRI);
       }},
      {"CS", "cs_5_0",
       [](const D3D11_SHADER_DESC& d, ID3D11ShaderReflection* r) {
         UINT x = 0, y = 0, z = 0;
         EXPECT_EQ(r->GetThreadGroupSize(&x, &y, &z), 64u);
         EXPECT_EQ(x * 100 + y * 10 + z, 842u);
         EXPECT_EQ(d.InstructionCount, 1u);  // the closing ret: no instructions are translated
         EXPECT_GT(d.DclCount, 4u);
       }},
  };
  for (const Expect& c : cases) {
    ID3DBlob* code = nullptr;
    ID3D11ShaderReflection* r = compileAndReflect(c.entry, c.profile, &code);
    ASSERT_NE(r, nullptr) << c.entry;
    D3D11_SHADER_DESC d{};
    ASSERT_EQ(S_OK, r->GetDesc(&d));
    SCOPED_TRACE(c.entry);
    c.check(d, r);
    r->Release();
    code->Release();
  }
}

}  // namespace
