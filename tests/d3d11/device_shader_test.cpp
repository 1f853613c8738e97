// DXBC shaders written and read back (the device's only reader of bytecode), shader creation
// per stage, and CreateInputLayout checked against the vertex shader's input signature.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <d3d11.h>
#include <d3d11/dxbc.h>
#include <d3d11/test_control.h>

#include "conformance_device_util.h"

namespace {

using conformance::Com;
using conformance::DeviceFixture;
namespace dxbc = d3d11::dxbc;

dxbc::SignatureElement input(const char* name, UINT index, D3D_REGISTER_COMPONENT_TYPE type,
                                  D3D_NAME sv = D3D_NAME_UNDEFINED) {
  dxbc::SignatureElement e;
  e.semanticName = name;
  e.semanticIndex = index;
  e.componentType = type;
  e.systemValue = sv;
  e.mask = 0xf;
  e.readWriteMask = 0xf;
  return e;
}

dxbc::Shader vertexShader() {
  dxbc::Shader c;
  c.programType = dxbc::ProgramType::Vertex;
  c.creator = "device tests";
  c.inputs = {input("POSITION", 0, D3D_REGISTER_COMPONENT_FLOAT32), input("TEXCOORD", 1, D3D_REGISTER_COMPONENT_FLOAT32),
              input("BLENDINDICES", 0, D3D_REGISTER_COMPONENT_UINT32),
              input("SV_VertexID", 0, D3D_REGISTER_COMPONENT_UINT32, D3D_NAME_VERTEX_ID)};
  c.outputs = {input("SV_Position", 0, D3D_REGISTER_COMPONENT_FLOAT32, D3D_NAME_POSITION),
               input("TEXCOORD", 0, D3D_REGISTER_COMPONENT_FLOAT32)};
  dxbc::BoundResource cb;
  cb.name = "PerFrame";
  cb.type = D3D_SIT_CBUFFER;
  cb.bindPoint = 1;
  dxbc::BoundResource tex;
  tex.name = "diffuse";
  tex.type = D3D_SIT_TEXTURE;
  tex.dimension = D3D_SRV_DIMENSION_TEXTURE2D;
  tex.returnType = D3D_RETURN_TYPE_FLOAT;
  c.resources = {cb, tex};
  dxbc::ConstantBuffer buffer;
  buffer.name = "PerFrame";
  buffer.size = 80;
  dxbc::Variable m;
  m.name = "viewProjection";
  m.size = 64;
  m.type.typeClass = D3D_SVC_MATRIX_COLUMNS;
  m.type.rows = m.type.columns = 4;
  dxbc::Variable t;
  t.name = "time";
  t.startOffset = 64;
  t.size = 4;
  buffer.variables = {m, t};
  c.constantBuffers = {buffer};
  c.comment = "vs_main";
  return c;
}

TEST(ShaderBytecode, WriteThenParseGivesTheSameShader) {
  const dxbc::Shader original = vertexShader();
  const std::vector<std::uint8_t> bytes = dxbc::write(original);
  dxbc::Shader back;
  std::string error;
  ASSERT_TRUE(dxbc::parse(bytes.data(), bytes.size(), &back, &error)) << error;
  EXPECT_EQ(original.programType, back.programType);
  EXPECT_EQ(0x00010050u, back.version());
  EXPECT_EQ("device tests", back.creator);
  ASSERT_EQ(4u, back.inputs.size());
  EXPECT_EQ("TEXCOORD", back.inputs[1].semanticName);
  EXPECT_EQ(1u, back.inputs[1].semanticIndex);
  EXPECT_EQ(D3D_NAME_VERTEX_ID, back.inputs[3].systemValue);
  EXPECT_EQ(D3D_REGISTER_COMPONENT_UINT32, back.inputs[2].componentType);
  ASSERT_EQ(2u, back.outputs.size());
  ASSERT_EQ(2u, back.resources.size());
  EXPECT_EQ("diffuse", back.resources[1].name);
  EXPECT_EQ(D3D_SRV_DIMENSION_TEXTURE2D, back.resources[1].dimension);
  ASSERT_EQ(1u, back.constantBuffers.size());
  ASSERT_EQ(2u, back.constantBuffers[0].variables.size());
  EXPECT_EQ("time", back.constantBuffers[0].variables[1].name);
  EXPECT_EQ(64u, back.constantBuffers[0].variables[1].startOffset);
  EXPECT_EQ(4u, back.constantBuffers[0].variables[0].type.rows);
  EXPECT_EQ(original.comment, back.comment);
  // What is written reads back to what writes the same bytes.
  EXPECT_EQ(bytes, dxbc::write(back));
}

TEST(ShaderBytecode, RefusesMalformedInput) {
  const std::vector<std::uint8_t> good = dxbc::write(vertexShader());
  dxbc::Shader out;
  // Every truncation is refused without reading past the end (the sanitizer watches).
  for (std::size_t n = 0; n < good.size(); ++n) {
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(n));
    EXPECT_FALSE(dxbc::parse(cut.data(), cut.size(), &out)) << n;
  }
  const char garbage[] = "not a shader at all, just text that is longer than a header";
  std::string error;
  EXPECT_FALSE(dxbc::parse(garbage, sizeof garbage, &out, &error));
  EXPECT_FALSE(error.empty());
  // Chunks a reader does not need are skipped, in any order.
  std::vector<std::vector<std::uint8_t>> datas;
  std::vector<dxbc::ChunkView> chunks;
  ASSERT_TRUE(dxbc::readChunks(good.data(), good.size(), &chunks));
  std::vector<dxbc::Chunk> reordered{{dxbc::fourCC('P', 'R', 'I', 'V'), {1, 2, 3, 4}}};
  for (auto it = chunks.rbegin(); it != chunks.rend(); ++it)
    reordered.push_back({it->tag, std::vector<std::uint8_t>(it->data, it->data + it->size)});
  const std::vector<std::uint8_t> other = dxbc::buildContainer(reordered);
  ASSERT_TRUE(dxbc::parse(other.data(), other.size(), &out, &error)) << error;
  EXPECT_EQ(dxbc::write(out), good);
}

using DeviceShaders = DeviceFixture;

TEST_F(DeviceShaders, EachStageTakesOnlyItsOwnBytecode) {
  auto vs = vertexShader();
  auto vsBytes = dxbc::write(vs);
  auto ps = vs;
  ps.programType = dxbc::ProgramType::Pixel;
  auto psBytes = dxbc::write(ps);
  Com<ID3D11VertexShader> v;
  EXPECT_EQ(S_OK, device->CreateVertexShader(vsBytes.data(), vsBytes.size(), nullptr, v.put()));
  EXPECT_EQ(1u, conformance::refs(v.get()));
  EXPECT_EQ(E_INVALIDARG, device->CreateVertexShader(psBytes.data(), psBytes.size(), nullptr, v.put()));
  EXPECT_FALSE(v);
  Com<ID3D11PixelShader> p;
  EXPECT_EQ(S_OK, device->CreatePixelShader(psBytes.data(), psBytes.size(), nullptr, p.put()));
  EXPECT_EQ(E_INVALIDARG, device->CreatePixelShader(vsBytes.data(), vsBytes.size(), nullptr, p.put()));
  const char garbage[] = "not a shader at all, just text";
  EXPECT_EQ(E_INVALIDARG, device->CreatePixelShader(garbage, sizeof(garbage), nullptr, p.put()));
  EXPECT_EQ(E_INVALIDARG, device->CreatePixelShader(nullptr, 0, nullptr, p.put()));
  EXPECT_EQ(S_FALSE, device->CreateVertexShader(vsBytes.data(), vsBytes.size(), nullptr, nullptr));
  for (auto type : {dxbc::ProgramType::Hull, dxbc::ProgramType::Domain, dxbc::ProgramType::Geometry,
                    dxbc::ProgramType::Compute}) {
    auto c = vs;
    c.programType = type;
    auto bytes = dxbc::write(c);
    HRESULT hr = E_FAIL;
    switch (type) {
      case dxbc::ProgramType::Hull: {
        Com<ID3D11HullShader> s;
        hr = device->CreateHullShader(bytes.data(), bytes.size(), nullptr, s.put());
        break;
      }
      case dxbc::ProgramType::Domain: {
        Com<ID3D11DomainShader> s;
        hr = device->CreateDomainShader(bytes.data(), bytes.size(), nullptr, s.put());
        break;
      }
      case dxbc::ProgramType::Geometry: {
        Com<ID3D11GeometryShader> s;
        hr = device->CreateGeometryShader(bytes.data(), bytes.size(), nullptr, s.put());
        break;
      }
      default: {
        Com<ID3D11ComputeShader> s;
        hr = device->CreateComputeShader(bytes.data(), bytes.size(), nullptr, s.put());
        break;
      }
    }
    EXPECT_EQ(S_OK, hr) << int(type);
  }
}

TEST_F(DeviceShaders, StreamOutputNamesWhatTheShaderWrites) {
  auto gs = vertexShader();
  gs.programType = dxbc::ProgramType::Geometry;
  auto bytes = dxbc::write(gs);
  D3D11_SO_DECLARATION_ENTRY good[] = {{0, "TEXCOORD", 0, 0, 4, 0}};
  D3D11_SO_DECLARATION_ENTRY missing[] = {{0, "NORMAL", 0, 0, 3, 0}};
  D3D11_SO_DECLARATION_ENTRY tooWide[] = {{0, "TEXCOORD", 0, 2, 3, 0}};
  const UINT stride = 16;
  Com<ID3D11GeometryShader> s;
  EXPECT_EQ(S_OK, device->CreateGeometryShaderWithStreamOutput(bytes.data(), bytes.size(), good, 1, &stride, 1,
                                                                D3D11_SO_NO_RASTERIZED_STREAM, nullptr, s.put()));
  EXPECT_EQ(E_INVALIDARG, device->CreateGeometryShaderWithStreamOutput(bytes.data(), bytes.size(), missing, 1, &stride,
                                                                      1, 0, nullptr, s.put()));
  EXPECT_EQ(E_INVALIDARG, device->CreateGeometryShaderWithStreamOutput(bytes.data(), bytes.size(), tooWide, 1, &stride,
                                                                      1, 0, nullptr, s.put()));
}

TEST_F(DeviceShaders, InputLayoutsAreCheckedAgainstTheSignature) {
  const auto bytes = dxbc::write(vertexShader());
  using E = D3D11_INPUT_ELEMENT_DESC;
  const UINT A = D3D11_APPEND_ALIGNED_ELEMENT;
  const E position{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
  const E texcoord{"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, A, D3D11_INPUT_PER_VERTEX_DATA, 0};
  const E indices{"BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, A, D3D11_INPUT_PER_VERTEX_DATA, 0};
  struct Case {
    const char* what;
    std::vector<E> elements;
    HRESULT expected;
  };
  const Case cases[] = {
      {"every input", {position, texcoord, indices}, S_OK},
      {"extra elements are fine", {position, texcoord, indices, {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 0,
                                                                   D3D11_INPUT_PER_INSTANCE_DATA, 1}},
       S_OK},
      {"names match without case", {{"position", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
                                    texcoord, indices},
       S_OK},
      {"an input is missing", {position, indices}, E_INVALIDARG},
      {"wrong semantic index", {position, {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, A, D3D11_INPUT_PER_VERTEX_DATA, 0},
                                indices},
       E_INVALIDARG},
      // The runtime accepts another component type (its debug layer warns: see below).
      {"float format for a uint input", {position, texcoord,
                                         {"BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, A,
                                          D3D11_INPUT_PER_VERTEX_DATA, 0}},
       S_OK},
      {"uint format for a float input", {{"POSITION", 0, DXGI_FORMAT_R32G32B32_UINT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
                                         texcoord, indices},
       S_OK},
      {"the same semantic twice", {position, texcoord, indices, position}, E_INVALIDARG},
      {"per-vertex data with a step rate", {position, texcoord,
                                            {"BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, A,
                                             D3D11_INPUT_PER_VERTEX_DATA, 1}},
       E_INVALIDARG},
      {"slot past the last", {{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 32, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
                              texcoord, indices},
       E_INVALIDARG},
      {"misaligned offset", {{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 2, D3D11_INPUT_PER_VERTEX_DATA, 0},
                             texcoord, indices},
       E_INVALIDARG},
      {"not a vertex format", {{"POSITION", 0, DXGI_FORMAT_BC1_UNORM, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}, texcoord,
                               indices},
       E_INVALIDARG},
  };
  for (const Case& c : cases) {
    Com<ID3D11InputLayout> layout;
    EXPECT_EQ(c.expected, device->CreateInputLayout(c.elements.data(), UINT(c.elements.size()), bytes.data(),
                                                    bytes.size(), layout.put()))
        << c.what;
    EXPECT_EQ(SUCCEEDED(c.expected), bool(layout)) << c.what;
  }
  Com<ID3D11InputLayout> layout;
  const char garbage[64] = {};
  const E elements[] = {position, texcoord, indices};
  EXPECT_EQ(E_INVALIDARG, device->CreateInputLayout(elements, 3, garbage, sizeof(garbage), layout.put()));
}

// A component-type mismatch is accepted on every device; a debug device's info queue holds one
// warning for it, and a layout whose types all match adds none.
TEST_F(DeviceShaders, ComponentTypeMismatchIsAWarningOfTheDebugLayerOnly) {
  const auto bytes = dxbc::write(vertexShader());
  using E = D3D11_INPUT_ELEMENT_DESC;
  const UINT A = D3D11_APPEND_ALIGNED_ELEMENT;
  const E matching[] = {{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
                        {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, A, D3D11_INPUT_PER_VERTEX_DATA, 0},
                        {"BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, A, D3D11_INPUT_PER_VERTEX_DATA, 0}};
  E mismatched[3] = {matching[0], matching[1], matching[2]};
  mismatched[2].Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  Com<ID3D11Device> debugDevice;
  ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_DEBUG, nullptr, 0,
                                    D3D11_SDK_VERSION, debugDevice.put(), nullptr, nullptr));
  Com<ID3D11InfoQueue> queue;
  ASSERT_EQ(S_OK, debugDevice->QueryInterface(__uuidof(ID3D11InfoQueue), reinterpret_cast<void**>(queue.put())));
  const UINT64 before = queue->GetNumStoredMessages();
  Com<ID3D11InputLayout> layout;
  EXPECT_EQ(S_OK, debugDevice->CreateInputLayout(matching, 3, bytes.data(), bytes.size(), layout.put()));
  EXPECT_EQ(queue->GetNumStoredMessages(), before);
  EXPECT_EQ(S_OK, debugDevice->CreateInputLayout(mismatched, 3, bytes.data(), bytes.size(), layout.put()));
  ASSERT_EQ(queue->GetNumStoredMessages(), before + 1);
  SIZE_T length = 0;
  ASSERT_TRUE(SUCCEEDED(queue->GetMessage(before, nullptr, &length)));
  std::vector<char> storage(length);
  auto* message = reinterpret_cast<D3D11_MESSAGE*>(storage.data());
  ASSERT_EQ(S_OK, queue->GetMessage(before, message, &length));
  EXPECT_EQ(message->Severity, D3D11_MESSAGE_SEVERITY_WARNING);
  EXPECT_NE(std::string(message->pDescription).find("BLENDINDICES0"), std::string::npos) << message->pDescription;
  EXPECT_EQ(S_OK, device->CreateInputLayout(mismatched, 3, bytes.data(), bytes.size(), layout.put())) << "no debug layer";
}

TEST_F(DeviceShaders, ScriptedShaderFailuresLeaveTheOutputNull) {
  const auto bytes = dxbc::write(vertexShader());
  d3d11::test::failCall(d3d11::test::CallKind::CreateVertexShader, 1, E_OUTOFMEMORY);
  Com<ID3D11VertexShader> v;
  v.put();
  EXPECT_EQ(E_OUTOFMEMORY, device->CreateVertexShader(bytes.data(), bytes.size(), nullptr, v.put()));
  EXPECT_FALSE(v);
  EXPECT_EQ(S_OK, device->CreateVertexShader(bytes.data(), bytes.size(), nullptr, v.put()));
  d3d11::test::clearScriptedFailures();
}

}  // namespace
