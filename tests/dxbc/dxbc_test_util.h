// Helpers for the DXBC tests: the real shader corpus, running the independent reader
// (dxbcdump.py) and printing what D3DReflect reports in that reader's --reflect format, so the
// two can be compared line by line.
#pragma once
#include <d3d11.h>
#include <d3dcompiler.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace dxbc_test {

inline std::string sharedDir() { return DX11R_SHARED_DIR; }
inline std::string corpusDir() { return sharedDir() + "/real-shaders"; }
inline std::string dumpTool() { return sharedDir() + "/tools/dxbcdump.py"; }

inline std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), std::streamsize(size));
}

// The corpus files of one kind ("dxbc" or "fx") the MANIFEST lists.
inline std::vector<std::string> corpusFiles(const std::string& kind) {
  std::vector<std::string> files;
  std::ifstream manifest(corpusDir() + "/MANIFEST");
  std::string line;
  while (std::getline(manifest, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file, k;
    fields >> file >> k;
    if (k == kind) files.push_back(file);
  }
  return files;
}

// Runs a command and returns its standard output and exit status.
inline std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

inline std::string python() { return DX11R_PYTHON; }

// dxbcdump.py with the given options on one file.
inline std::string dump(const std::string& options, const std::string& path, int* status = nullptr) {
  return run(python() + " '" + dumpTool() + "' " + options + " '" + path + "'", status);
}

inline std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char* f, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, f);
  std::vsnprintf(buffer, sizeof buffer, f, args);
  va_end(args);
  return buffer;
}

inline long long signedDword(UINT v) { return v >= 0x80000000u ? (long long)v - 0x100000000ll : (long long)v; }
inline std::string neg1(UINT v) { return v == 0xffffffffu ? "-1" : std::to_string(v); }

inline void printType(ID3D11ShaderReflectionType* t, const std::string& indent, int depth, std::string* out) {
  D3D11_SHADER_TYPE_DESC d{};
  if (FAILED(t->GetDesc(&d))) {
    *out += indent + "type <GetDesc failed>\n";
    return;
  }
  *out += format("%stype Class=%u Type=%u Rows=%u Columns=%u Elements=%u Members=%u Offset=%u Name=%s\n",
                 indent.c_str(), unsigned(d.Class), unsigned(d.Type), d.Rows, d.Columns, d.Elements, d.Members,
                 d.Offset, d.Name ? ("\"" + std::string(d.Name) + "\"").c_str() : "NULL");
  if (depth > 16) return;
  for (UINT i = 0; i < d.Members; ++i) {
    *out += indent + "  member " + (t->GetMemberTypeName(i) ? t->GetMemberTypeName(i) : "<null>") + "\n";
    printType(t->GetMemberTypeByIndex(i), indent + "    ", depth + 1, out);
  }
}

// What D3DReflect reports, in the layout of dxbcdump.py --reflect.
inline std::string reflectionText(ID3D11ShaderReflection* r, const std::string& label) {
  std::string out = label + "\n";
  D3D11_SHADER_DESC d{};
  if (FAILED(r->GetDesc(&d))) return out + "  <GetDesc failed>\n";
  static const char* const kTypes[] = {"ps", "vs", "gs", "hs", "ds", "cs"};
  const UINT type = D3D11_SHVER_GET_TYPE(d.Version);
  out += format("  container %s_%u_%u: %u in, %u out, %u patch, %u resources, %u cbuffers\n",
                type < 6 ? kTypes[type] : "??", D3D11_SHVER_GET_MAJOR(d.Version), D3D11_SHVER_GET_MINOR(d.Version),
                d.InputParameters, d.OutputParameters, d.PatchConstantParameters, d.BoundResources, d.ConstantBuffers);
  out += format(
      "  desc Version=0x%08x Creator=\"%s\" Flags=0x%x ConstantBuffers=%u BoundResources=%u InputParameters=%u "
      "OutputParameters=%u PatchConstantParameters=%u\n",
      d.Version, d.Creator ? d.Creator : "", d.Flags, d.ConstantBuffers, d.BoundResources, d.InputParameters,
      d.OutputParameters, d.PatchConstantParameters);
  out += format(
      "  desc InstructionCount=%u TempRegisterCount=%u DefCount=%u DclCount=%u FloatInstructionCount=%u "
      "IntInstructionCount=%u UintInstructionCount=%u StaticFlowControlCount=%u DynamicFlowControlCount=%u "
      "MacroInstructionCount=%u TempArrayCount=%u ArrayInstructionCount=%u CutInstructionCount=%u "
      "EmitInstructionCount=%u TextureNormalInstructions=%u TextureLoadInstructions=%u TextureCompInstructions=%u "
      "TextureBiasInstructions=%u TextureGradientInstructions=%u InputPrimitive=%u GSOutputTopology=%u "
      "GSMaxOutputVertexCount=%u cGSInstanceCount=%u cControlPoints=%u HSOutputPrimitive=%u HSPartitioning=%u "
      "TessellatorDomain=%u cBarrierInstructions=%u cInterlockedInstructions=%u cTextureStoreInstructions=%u\n",
      d.InstructionCount, d.TempRegisterCount, d.DefCount, d.DclCount, d.FloatInstructionCount,
      d.IntInstructionCount, d.UintInstructionCount, d.StaticFlowControlCount, d.DynamicFlowControlCount,
      d.MacroInstructionCount, d.TempArrayCount, d.ArrayInstructionCount, d.CutInstructionCount,
      d.EmitInstructionCount, d.TextureNormalInstructions, d.TextureLoadInstructions, d.TextureCompInstructions,
      d.TextureBiasInstructions, d.TextureGradientInstructions, unsigned(d.InputPrimitive),
      unsigned(d.GSOutputTopology), d.GSMaxOutputVertexCount, d.cGSInstanceCount, d.cControlPoints,
      unsigned(d.HSOutputPrimitive), unsigned(d.HSPartitioning), unsigned(d.TessellatorDomain),
      d.cBarrierInstructions, d.cInterlockedInstructions, d.cTextureStoreInstructions);
  out += format("  methods Mov=%u Movc=%u Conversion=%u Bitwise=%u IsSampleFrequency=%d\n", r->GetMovInstructionCount(),
                r->GetMovcInstructionCount(), r->GetConversionInstructionCount(), r->GetBitwiseInstructionCount(),
                r->IsSampleFrequencyShader() ? 1 : 0);
  UINT x = 0, y = 0, z = 0;
  r->GetThreadGroupSize(&x, &y, &z);
  out += format("  GetThreadGroupSize = %u x %u x %u\n", x, y, z);
  out += format("  GetRequiresFlags = 0x%llx\n", (unsigned long long)r->GetRequiresFlags());
  if (D3D11_SHVER_GET_MAJOR(d.Version) >= 5)
    out += format("  GetNumInterfaceSlots = %u\n", r->GetNumInterfaceSlots());
  auto parameters = [&](const char* what, UINT count, auto get) {
    for (UINT i = 0; i < count; ++i) {
      D3D11_SIGNATURE_PARAMETER_DESC p{};
      if (FAILED(get(i, &p))) {
        out += std::string("  ") + what + " <failed>\n";
        continue;
      }
      out += format("  %s %s%u reg=%lld mask=0x%x sv=%u type=%u rw=0x%x stream=%u minprec=%u\n", what,
                    p.SemanticName, p.SemanticIndex, signedDword(p.Register), p.Mask, unsigned(p.SystemValueType),
                    unsigned(p.ComponentType), p.ReadWriteMask, p.Stream, unsigned(p.MinPrecision));
    }
  };
  parameters("input", d.InputParameters, [&](UINT i, D3D11_SIGNATURE_PARAMETER_DESC* p) {
    return r->GetInputParameterDesc(i, p);
  });
  parameters("output", d.OutputParameters, [&](UINT i, D3D11_SIGNATURE_PARAMETER_DESC* p) {
    return r->GetOutputParameterDesc(i, p);
  });
  parameters("patch", d.PatchConstantParameters, [&](UINT i, D3D11_SIGNATURE_PARAMETER_DESC* p) {
    return r->GetPatchConstantParameterDesc(i, p);
  });
  for (UINT i = 0; i < d.BoundResources; ++i) {
    D3D11_SHADER_INPUT_BIND_DESC b{};
    if (FAILED(r->GetResourceBindingDesc(i, &b))) {
      out += "  resource <failed>\n";
      continue;
    }
    out += format("  resource %s type=%u point=%u count=%u dim=%u ret=%u samples=%lld flags=0x%x\n", b.Name,
                  unsigned(b.Type), b.BindPoint, b.BindCount, unsigned(b.Dimension), unsigned(b.ReturnType),
                  signedDword(b.NumSamples), b.uFlags);
  }
  for (UINT i = 0; i < d.ConstantBuffers; ++i) {
    ID3D11ShaderReflectionConstantBuffer* cb = r->GetConstantBufferByIndex(i);
    D3D11_SHADER_BUFFER_DESC c{};
    if (FAILED(cb->GetDesc(&c))) {
      out += "  cbuffer <failed>\n";
      continue;
    }
    out += format("  cbuffer %s type=%u variables=%u size=%u flags=0x%x\n", c.Name, unsigned(c.Type), c.Variables,
                  c.Size, c.uFlags);
    for (UINT k = 0; k < c.Variables; ++k) {
      ID3D11ShaderReflectionVariable* v = cb->GetVariableByIndex(k);
      D3D11_SHADER_VARIABLE_DESC vd{};
      if (FAILED(v->GetDesc(&vd))) {
        out += "    variable <failed>\n";
        continue;
      }
      std::string value = "NULL";
      if (vd.DefaultValue != nullptr) {
        value.clear();
        const auto* bytes = static_cast<const std::uint8_t*>(vd.DefaultValue);
        for (UINT b = 0; b < vd.Size && b < 16; ++b) value += format("%02x", bytes[b]);
      }
      out += format("    variable %s StartOffset=%u Size=%u uFlags=0x%x DefaultValue=%s StartTexture=%s "
                    "TextureSize=%u StartSampler=%s SamplerSize=%u\n",
                    vd.Name, vd.StartOffset, vd.Size, vd.uFlags, value.c_str(), neg1(vd.StartTexture).c_str(),
                    vd.TextureSize, neg1(vd.StartSampler).c_str(), vd.SamplerSize);
      printType(v->GetType(), "      ", 0, &out);
    }
  }
  return out;
}

// D3DReflect over bytes; null (with a test failure) when it fails.
inline ID3D11ShaderReflection* reflect(const void* data, std::size_t size) {
  ID3D11ShaderReflection* r = nullptr;
  const HRESULT hr = D3DReflect(data, size, IID_ID3D11ShaderReflection, reinterpret_cast<void**>(&r));
  EXPECT_EQ(hr, S_OK);
  return SUCCEEDED(hr) ? r : nullptr;
}

// Creates the shader the bytes hold on a device, by the stage its version names.
inline HRESULT createShader(ID3D11Device* device, const void* data, std::size_t size, UINT version) {
  IUnknown* shader = nullptr;
  HRESULT hr = E_FAIL;
  switch (D3D11_SHVER_GET_TYPE(version)) {
    case D3D11_SHVER_PIXEL_SHADER:
      hr = device->CreatePixelShader(data, size, nullptr, reinterpret_cast<ID3D11PixelShader**>(&shader));
      break;
    case D3D11_SHVER_VERTEX_SHADER:
      hr = device->CreateVertexShader(data, size, nullptr, reinterpret_cast<ID3D11VertexShader**>(&shader));
      break;
    case D3D11_SHVER_GEOMETRY_SHADER:
      hr = device->CreateGeometryShader(data, size, nullptr, reinterpret_cast<ID3D11GeometryShader**>(&shader));
      break;
    case D3D11_SHVER_HULL_SHADER:
      hr = device->CreateHullShader(data, size, nullptr, reinterpret_cast<ID3D11HullShader**>(&shader));
      break;
    case D3D11_SHVER_DOMAIN_SHADER:
      hr = device->CreateDomainShader(data, size, nullptr, reinterpret_cast<ID3D11DomainShader**>(&shader));
      break;
    case D3D11_SHVER_COMPUTE_SHADER:
      hr = device->CreateComputeShader(data, size, nullptr, reinterpret_cast<ID3D11ComputeShader**>(&shader));
      break;
    default:
      break;
  }
  if (shader) shader->Release();
  return hr;
}

// Lines of `a` missing from `b` and the other way round, for a readable failure.
inline std::string lineDiff(const std::string& expected, const std::string& actual) {
  auto lines = [](const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  };
  const auto e = lines(expected), a = lines(actual);
  std::string out;
  for (std::size_t i = 0; i < std::max(e.size(), a.size()); ++i) {
    const std::string le = i < e.size() ? e[i] : "<none>", la = i < a.size() ? a[i] : "<none>";
    if (le != la) out += "  line " + std::to_string(i + 1) + "\n    dxbcdump:   " + le + "\n    D3DReflect: " + la + "\n";
  }
  return out;
}

}  // namespace dxbc_test
