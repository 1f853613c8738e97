// Loading an effect against its floor, in one run: D3DX11CreateEffectFromMemory of a compiled
// effect (reading every record, reflecting every shader, building the dependency ranges and
// moving everything into the effect's heaps) against memcpy of the same bytes. Compare the
// bytes_per_second of each pair: the compiled effect below, and a real effect of the shared
// corpus (made by the real compiler). Each load also reports "x_memcpy": its time divided by a
// memcpy of the same bytes measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <d3d11.h>
#include <d3dcompiler.h>

#include "Effects/d3dx11effect.h"
#include "ko/log.h"
#include "software_device.h"

namespace {

// Eight constant buffers of 16 variables, eight textures and samplers, state blocks, and four
// techniques of two passes with their own vertex and pixel shaders.
std::string effectSource() {
    std::string s;
    for (int b = 0; b < 8; ++b) {
        s += "cbuffer B" + std::to_string(b) + " : register(b" + std::to_string(b) + ") {\n";
        for (int v = 0; v < 16; ++v) s += "  float4 v" + std::to_string(b) + "_" + std::to_string(v) + " = float4(1, 2, 3, 4);\n";
        s += "};\n";
    }
    for (int t = 0; t < 8; ++t)
        s += "Texture2D t" + std::to_string(t) + ";\nSamplerState s" + std::to_string(t) + " { Filter = MIN_MAG_MIP_POINT; };\n";
    s += "float bias = 0.5;\nRasterizerState rs { SlopeScaledDepthBias = bias; };\nBlendState bs { BlendEnable[0] = TRUE; };\n";
    for (int k = 0; k < 4; ++k) {
        const std::string n = std::to_string(k);
        s += "float4 VS" + n + "(float4 p : POSITION) : SV_Position { return p * v" + n + "_1 + v" + std::to_string(k + 4) + "_2; }\n";
        s += "float4 PS" + n + "(float4 p : SV_Position) : SV_Target { return t" + n + ".Sample(s" + n + ", p.xy) + t" +
             std::to_string(k + 4) + ".Sample(s" + std::to_string(k + 4) + ", p.xy) * v" + n + "_3; }\n";
        s += "technique11 T" + n + " <string name = \"t" + n + "\";> {\n";
        for (int p = 0; p < 2; ++p)
            s += "  pass P" + std::to_string(p) + " { SetVertexShader(CompileShader(vs_5_0, VS" + n +
                 "())); SetPixelShader(CompileShader(ps_5_0, PS" + n + "())); SetRasterizerState(rs); SetBlendState(bs, float4(1, 1, 1, 1), 0xFFFFFFFF); }\n";
        s += "}\n";
    }
    return s;
}

// The compiled benchmark effect, made once for both benchmarks; empty when it does not compile.
const std::vector<unsigned char>& effectBinary() {
    static const std::vector<unsigned char> binary = [] {
        std::vector<unsigned char> bytes;
        const std::string source = effectSource();
        ID3DBlob* code = nullptr;
        if (SUCCEEDED(D3DCompile(source.data(), source.size(), "bench.fx", nullptr, nullptr, nullptr, "fx_5_0", 0, 0,
                                 &code, nullptr))) {
            const auto* p = static_cast<const unsigned char*>(code->GetBufferPointer());
            bytes.assign(p, p + code->GetBufferSize());
            code->Release();
        }
        return bytes;
    }();
    return binary;
}

// A real effect of the shared corpus (made by the real compiler), read from where it lies: the
// largest of them that loads here, for the same pair of measurements.
const std::vector<unsigned char>& realEffect() {
    static const std::vector<unsigned char> binary = [] {
        std::vector<unsigned char> best;
        bench::SoftwareDevice d;
        const int logLevel = ko_get_max_log_level();
        ko_set_max_log_level(0);
        for (const char* name : {"fx5_tutorial14_blend.fxo", "fx5_instancing.fxo", "fx5_tutorial11.fxo",
                                 "fx5_packing_no_techniques.fxo"}) {
            std::ifstream in(std::string(DX11R_REAL_SHADERS) + "/" + name, std::ios::binary);
            std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ID3DX11Effect* effect = nullptr;
            if (!bytes.empty() &&
                SUCCEEDED(D3DX11CreateEffectFromMemory(bytes.data(), bytes.size(), 0, d.device, &effect))) {
                effect->Release();
                best = std::move(bytes);
                break;
            }
        }
        ko_set_max_log_level(logLevel);
        return best;
    }();
    return binary;
}

// Seconds of one memcpy of the binary's bytes: the best of five rounds of 256 copies.
double memcpySeconds(const std::vector<unsigned char>& binary) {
    std::vector<unsigned char> copy(binary.size() + 1);
    constexpr int kCopies = 256;
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCopies; ++i) {
            std::memcpy(copy.data(), binary.data(), binary.size());
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / kCopies);
    }
    return best;
}

void loadBenchmark(benchmark::State& state, const std::vector<unsigned char>& binary) {
    if (binary.empty()) {
        state.SkipWithError("the benchmark effect does not compile or load");
        return;
    }
    bench::SoftwareDevice d;
    // Messages are off while loads are measured, so that only the load is timed.
    const int logLevel = ko_get_max_log_level();
    ko_set_max_log_level(0);
    for (auto _ : state) {
        ID3DX11Effect* effect = nullptr;
        if (FAILED(D3DX11CreateEffectFromMemory(binary.data(), binary.size(), 0, d.device, &effect))) {
            state.SkipWithError("the benchmark effect does not load");
            break;
        }
        effect->Release();
    }
    ko_set_max_log_level(logLevel);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(binary.size()));
    state.counters["x_memcpy"] = benchmark::Counter(double(state.iterations()) * memcpySeconds(binary),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes"] = double(binary.size());
}

void memcpyBenchmark(benchmark::State& state, const std::vector<unsigned char>& binary) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[binary.size() + 1]);
    for (auto _ : state) {
        std::memcpy(copy.get(), binary.data(), binary.size());
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(binary.size()));
}

void BM_EffectLoad(benchmark::State& state) { loadBenchmark(state, effectBinary()); }
BENCHMARK(BM_EffectLoad)->Unit(benchmark::kMicrosecond);
void BM_MemcpyOfEffect(benchmark::State& state) { memcpyBenchmark(state, effectBinary()); }
BENCHMARK(BM_MemcpyOfEffect)->Unit(benchmark::kMicrosecond);
void BM_RealEffectLoad(benchmark::State& state) { loadBenchmark(state, realEffect()); }
BENCHMARK(BM_RealEffectLoad)->Unit(benchmark::kMicrosecond);
void BM_MemcpyOfRealEffect(benchmark::State& state) { memcpyBenchmark(state, realEffect()); }
BENCHMARK(BM_MemcpyOfRealEffect)->Unit(benchmark::kMicrosecond);

}  // namespace
