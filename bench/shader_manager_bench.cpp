// The shader manager's and the shader object's hot calls against what they stand on, in one run:
// createShader of a key already made (two caller macros) against the precompiled cache's own
// find of that key, and a vector parameter set through the shader against the effect variable's
// own setter. "host/raw" is the ratio; the host roads must not allocate.
#include <benchmark/benchmark.h>

#include <d3dcompiler.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Shaders/DX11Shader.h"
#include "Shaders/DX11ShaderManager.h"
#include "alternating_roads.h"
#include "software_device.h"

namespace {

constexpr int kBatch = 1000;

const char* const kEffect = R"(
float4 tint;
float gain;
float4 VS(float3 p : POSITION, float2 uv : TEXCOORD0) : SV_Position { return float4(p, 1) * tint + float4(uv, 0, 0); }
float4 PS() : SV_Target { return tint * gain; }
technique11 Main { pass P0 { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); } }
)";

// A started renderer whose shader manager holds one shader made from a precompiled entry (the
// effect compiled once here), with a cache directory of its own for the run.
class ManagerSetUp {
public:
    ManagerSetUp() : dir_(std::filesystem::temp_directory_path() / ("dx11r_shader_bench_" + std::to_string(getpid()))) {
        if (!started_.renderer()) return;
        manager_ = started_.renderer()->shaderManager;
        manager_->addShaderCache(dir_.c_str(), false);
        ID3DBlob* code = nullptr;
        if (FAILED(D3DCompile(kEffect, std::strlen(kEffect), "bench.fx", nullptr, nullptr, nullptr, "fx_5_0", 0, 0,
                              &code, nullptr)))
            return;
        manager_->binaries.add(key, {"vazov/shaders/fx/water.fx"}, code->GetBufferPointer(),
                               std::uint32_t(code->GetBufferSize()));
        code->Release();
        shader_ = static_cast<RenderAPI::DX11Shader*>(manager_->createShader("fx/water.fx", path, macros, 2));
    }
    ~ManagerSetUp() { std::filesystem::remove_all(dir_); }

    RenderAPI::DX11ShaderManager* manager() const { return manager_; }
    RenderAPI::DX11Shader* shader() const { return shader_; }

    const RenderAPI::ShaderMacro macros[2] = {{"QUALITY", "2"}, {"SHADOWS", nullptr}};
    const char* path = "fx/water.fx";
    const ko::basic_string<char> key = "fx/water.fx:DIRECTX11=true;QUALITY=2;SHADOWS;";

private:
    std::filesystem::path dir_;
    bench::StartedRenderer started_;
    RenderAPI::DX11ShaderManager* manager_ = nullptr;
    RenderAPI::DX11Shader* shader_ = nullptr;
};

void BM_CreateShaderOfAKnownKey(benchmark::State& state) {
    ManagerSetUp s;
    if (!s.shader()) {
        state.SkipWithError("the benchmark shader was not made");
        return;
    }
    RenderAPI::DX11ShaderManager* manager = s.manager();
    bench::compareRoads(
        state, kBatch,
        [&](int) { benchmark::DoNotOptimize(manager->createShader("fx/water.fx", s.path, s.macros, 2)); },
        [&](int) { benchmark::DoNotOptimize(manager->binaries.find(s.key)); }, [] {}, "allocs/createShader",
        "createShader of a known key allocates");
}
BENCHMARK(BM_CreateShaderOfAKnownKey);

void BM_ShaderParameterSet(benchmark::State& state) {
    ManagerSetUp s;
    if (!s.shader()) {
        state.SkipWithError("the benchmark shader was not made");
        return;
    }
    RenderAPI::DX11Shader* shader = s.shader();
    render::param_handle_s* handle = shader->getParamHandle("tint");
    ID3DX11EffectVectorVariable* variable = shader->effect->GetVariableByName("tint")->AsVector();
    render::float4 value = {{1, 2, 3, 4}};
    bench::compareRoads(
        state, kBatch,
        [&](int i) {
            value.v[0] = float(i);
            shader->setParam(handle, value);
        },
        [&](int i) {
            value.v[0] = float(i);
            variable->SetFloatVector(value.v);
        },
        [] {}, "allocs/setParam", "a parameter set allocates");
}
BENCHMARK(BM_ShaderParameterSet);

}  // namespace
