// Compiling a 3000-line shader source through the compiler stand-in: a main file that includes
// four headers (in memory, through ID3DInclude) with constant buffers, structs, textures and
// helper functions, compiled for ps_5_0. "lines/s" counts the source lines of all five files.
#include <benchmark/benchmark.h>

#include <d3dcompiler.h>

#include <map>
#include <string>

namespace {

class MemoryInclude final : public ID3DInclude {
 public:
  std::map<std::string, std::string> files;
  HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override {
    auto it = files.find(name);
    if (it == files.end()) return E_FAIL;
    *data = it->second.data();
    *bytes = UINT(it->second.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close(LPCVOID) override { return S_OK; }
};

int lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// One header of about 600 lines: a buffer, a struct, resources and helpers that use them.
std::string header(int part) {
  const std::string p = std::to_string(part);
  std::string s = "#ifndef PART" + p + "\n#define PART" + p + "\n#define SCALE" + p + "(x) ((x) * " + p + ".5)\n";
  s += "cbuffer Part" + p + " {\n";
  for (int i = 0; i < 40; ++i) s += "  float4 vector" + p + "_" + std::to_string(i) + ";\n  float scalar" + p + "_" + std::to_string(i) + ";\n";
  s += "  row_major float4x4 matrix" + p + ";\n};\n";
  s += "struct Light" + p + " {\n  float3 direction;\n  float power;\n  float4 colour;\n};\n";
  s += "Texture2D texture" + p + ";\nSamplerState sampler" + p + ";\n";
  for (int f = 0; f < 80; ++f) {
    const std::string name = "helper" + p + "_" + std::to_string(f);
    s += "float4 " + name + "(float2 uv, float4 base)\n{\n";
    s += "  float4 v = vector" + p + "_" + std::to_string(f % 40) + " * SCALE" + p + "(base);\n";
    s += "#if " + std::to_string(f % 3) + "\n  v += texture" + p + ".Sample(sampler" + p + ", uv);\n#endif\n";
    s += "  return v;\n}\n";
  }
  return s + "#endif\n";
}

void BM_CompileShaderWithIncludes(benchmark::State& state) {
  MemoryInclude include;
  std::string main;
  int total = 0;
  for (int part = 0; part < 4; ++part) {
    const std::string name = "part" + std::to_string(part) + ".hlsl";
    include.files[name] = header(part);
    total += lines(include.files[name]);
    main += "#include \"" + name + "\"\n";
  }
  main += "struct PSIn { float4 pos : SV_Position; float2 uv : TEXCOORD0; };\n";
  while (total + lines(main) < 2990) main += "// filler line keeping the source at its size\nstatic const float k" + std::to_string(lines(main)) + " = 1;\n";
  main += "float4 main(PSIn i) : SV_Target\n{\n  float4 c = 0;\n";
  for (int part = 0; part < 4; ++part)
    main += "  c += helper" + std::to_string(part) + "_7(i.uv, c);\n";
  main += "  return c;\n}\n";
  total += lines(main);
  for (auto _ : state) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr = D3DCompile(main.data(), main.size(), "main.hlsl", nullptr, &include, "main", "ps_5_0",
                                  D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
    if (FAILED(hr)) {
      state.SkipWithError(errors ? static_cast<const char*>(errors->GetBufferPointer()) : "compile failed");
      if (errors) errors->Release();
      break;
    }
    benchmark::DoNotOptimize(code->GetBufferPointer());
    code->Release();
  }
  state.counters["lines"] = total;
  state.counters["lines/s"] = benchmark::Counter(double(total) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompileShaderWithIncludes)->Unit(benchmark::kMillisecond);

}  // namespace
