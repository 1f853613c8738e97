// A precompiled effect against compiling it, in one run: an effect file with two includes (read
// through the virtual file system by the include handler) compiled with the compiler stand-in
// (D3DCompile, fx_5_0), against the same effect taken from the precompiled shader cache, both as
// a second start-up takes it (a cache directory loaded: its file read and its sources' digests
// checked) and as a later lookup of a loaded entry (find). The roads alternate inside each
// iteration; "compile/load" and "compile/find" are the ratios.
#include <benchmark/benchmark.h>

#include <d3dcompiler.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RenderAPI/ShadersFilesStorage.h"
#include "Shaders/DX11ShaderBinaries.h"
#include "Shaders/DX11ShaderManager.h"
#include "Shaders/IncludesProvider.h"
#include "ko/log.h"
#include "ko/md5.h"
#include "ko/test_control.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFindBatch = 1000;  // lookups per iteration; one compile and one load each

const char* const kCommon = R"(
#ifndef COMMON_FXH
#define COMMON_FXH
cbuffer Frame : register(b0) { float4x4 viewProj; float4x4 world; float time; float3 eye; };
struct VSIn { float3 pos : POSITION; float3 normal : NORMAL; float2 uv : TEXCOORD0; };
struct VSOut { float4 pos : SV_Position; float3 normal : NORMAL; float2 uv : TEXCOORD0; float3 view : TEXCOORD1; };
#endif
)";

const char* const kLighting = R"(
#include "common.fxh"
cbuffer Lights { float4 lightDir[4]; float4 lightColour[4]; float ambient = 0.2; };
float3 shade(float3 n, float3 v) {
  float3 c = ambient;
  [unroll] for (int i = 0; i < 4; ++i) c += saturate(dot(n, lightDir[i].xyz)) * lightColour[i].rgb;
  return c + pow(saturate(dot(reflect(-v, n), lightDir[0].xyz)), 16);
}
)";

const char* const kEffect = R"(
#include "common.fxh"
#include "lighting.fxh"
Texture2D albedo;
Texture2D normalMap;
SamplerState linearWrap { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; };
RasterizerState solid { FillMode = SOLID; CullMode = BACK; };
DepthStencilState depthOn { DepthEnable = TRUE; DepthWriteMask = ALL; };
BlendState opaque { BlendEnable[0] = FALSE; };
VSOut VS(VSIn i) {
  VSOut o;
  float4 w = mul(float4(i.pos, 1), world);
  o.pos = mul(w, viewProj);
  o.normal = mul(i.normal, (float3x3)world);
  o.uv = i.uv;
  o.view = eye - w.xyz;
  return o;
}
float4 PS(VSOut i) : SV_Target {
  float3 n = normalize(i.normal + normalMap.Sample(linearWrap, i.uv).xyz * 2 - 1);
  return float4(albedo.Sample(linearWrap, i.uv).rgb * shade(n, normalize(i.view)), 1);
}
technique11 Lit {
  pass P0 {
    SetVertexShader(CompileShader(vs_5_0, VS()));
    SetPixelShader(CompileShader(ps_5_0, PS()));
    SetGeometryShader(NULL);
    SetRasterizerState(solid);
    SetDepthStencilState(depthOn, 0);
    SetBlendState(opaque, float4(0, 0, 0, 0), 0xFFFFFFFF);
  }
}
)";

const char kEffectPath[] = "vazov/shaders/fx/lit.fx";
const char kKey[] = "vazov/shaders/fx/lit.fx:DIRECTX11=true;";

void writeFile(const std::filesystem::path& p, const std::string& content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

// The effect's files under a scratch base directory of the file system, its cache directory, and
// the log kept to failures while the roads run.
class EffectFiles {
public:
    EffectFiles() : logLevel_(ko_get_max_log_level()), savedBase_(ko::test::vfsBaseDir()) {
        ko_set_max_log_level(8);
        root_ = std::filesystem::temp_directory_path() / ("dx11r_shader_cache_bench_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        const auto shaders = root_ / "base" / "vazov" / "shaders";
        writeFile(shaders / "fx" / "lit.fx", kEffect);
        writeFile(shaders / "common.fxh", kCommon);
        writeFile(shaders / "fx" / "lighting.fxh", kLighting);
        cacheDir = (root_ / "cache").string();
        ok = ko::test::setVfsBaseDir((root_ / "base").c_str());
        ko::test::resetVfs();
        ShadersFilesStorage::instance().clear();
    }
    ~EffectFiles() {
        ShadersFilesStorage::instance().clear();
        ko::test::resetVfs();
        ko::test::setVfsBaseDir(savedBase_.c_str());
        ko::test::resetVfs();
        std::filesystem::remove_all(root_);
        ko_set_max_log_level(logLevel_);
    }
    EffectFiles(const EffectFiles&) = delete;
    EffectFiles& operator=(const EffectFiles&) = delete;

    std::string cacheDir;
    bool ok = false;

private:
    int logLevel_;
    std::string savedBase_;
    std::filesystem::path root_;
};

// The effect compiled as the shader manager compiles a file: its includes through an include
// handler whose base folder is the shader's folder; the dependencies are the effect file, then
// the includes read, in byte order. Null on failure.
ID3DBlob* compileEffect(const std::string& source, std::vector<ko::basic_string<char>>* dependencies) {
    RenderAPI::IncludesProvider includes;
    includes.baseFolder = "fx/";
    const D3D_SHADER_MACRO macros[] = {{"DIRECTX11", "true"}, {nullptr, nullptr}};
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr = D3DCompile(source.data(), source.size(), kEffectPath, macros, &includes, "", "fx_5_0",
                                  D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
    if (errors) errors->Release();
    if (FAILED(hr)) return nullptr;
    if (dependencies) {
        dependencies->assign(1, kEffectPath);
        std::vector<ko::basic_string<char>> read(includes.openedFiles.begin(), includes.openedFiles.end());
        std::sort(read.begin(), read.end());
        dependencies->insert(dependencies->end(), read.begin(), read.end());
    }
    return code;
}

void BM_ShaderCacheAgainstCompile(benchmark::State& state) {
    EffectFiles files;
    if (!files.ok) {
        state.SkipWithError("no scratch base directory");
        return;
    }
    const std::string source = kEffect;

    // An earlier run compiled the effect and wrote its cache file.
    RenderAPI::DX11ShaderManager manager(nullptr, true);
    {
        std::vector<ko::basic_string<char>> dependencies;
        ID3DBlob* code = compileEffect(source, &dependencies);
        if (!code) {
            state.SkipWithError("the effect does not compile");
            return;
        }
        manager.addShaderCache(files.cacheDir.c_str(), false);
        manager.binaries.add(kKey, dependencies, code->GetBufferPointer(), std::uint32_t(code->GetBufferSize()));
        code->Release();
    }
    ShadersFilesStorage::instance().clear();

    Clock::duration compileTime{}, loadTime{}, findTime{};
    std::size_t effectBytes = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        ID3DBlob* code = compileEffect(source, nullptr);
        const Clock::time_point compiled = Clock::now();
        if (!code) {
            state.SkipWithError("the effect does not compile");
            break;
        }
        effectBytes = code->GetBufferSize();
        code->Release();

        const Clock::time_point loadStart = Clock::now();
        {
            RenderAPI::DX11ShaderManager secondStart(nullptr, true);
            secondStart.addShaderCache(files.cacheDir.c_str(), true);
            if (!secondStart.binaries.find(kKey)) {
                state.SkipWithError("the cache file did not load");
                break;
            }
        }
        const Clock::time_point loaded = Clock::now();
        ShadersFilesStorage::instance().clear();  // each load reads its sources as a new process does

        const Clock::time_point findStart = Clock::now();
        for (int i = 0; i < kFindBatch; ++i) benchmark::DoNotOptimize(manager.binaries.find(kKey).get());
        const Clock::time_point found = Clock::now();

        compileTime += compiled - start;
        loadTime += loaded - loadStart;
        findTime += found - findStart;
    }
    const double n = static_cast<double>(state.iterations());
    if (n == 0) return;
    const double compileUs = std::chrono::duration<double, std::micro>(compileTime).count() / n;
    const double loadUs = std::chrono::duration<double, std::micro>(loadTime).count() / n;
    const double findUs = std::chrono::duration<double, std::micro>(findTime).count() / (n * kFindBatch);
    state.counters["compile us"] = benchmark::Counter(compileUs);
    state.counters["load us"] = benchmark::Counter(loadUs);
    state.counters["find us"] = benchmark::Counter(findUs);
    state.counters["compile/load"] = benchmark::Counter(loadUs > 0 ? compileUs / loadUs : 0);
    state.counters["compile/find"] = benchmark::Counter(findUs > 0 ? compileUs / findUs : 0);
    state.counters["effect bytes"] = benchmark::Counter(double(effectBytes));
}
BENCHMARK(BM_ShaderCacheAgainstCompile)->Unit(benchmark::kMillisecond);

// A second start-up's load of a cache directory of `files` effects, each with three sources (its
// own effect file and the two includes all of them share), against the floor of that work done
// with plain system calls in the same run: each cache file read whole, and each effect's sources
// read and hashed (the includes once, as a load that checks each shared source once needs). "us
// per file" is the load's time per cache file; "load/raw" the ratio.
void BM_ShaderCacheStartup(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    EffectFiles effect;
    if (!effect.ok) {
        state.SkipWithError("no scratch base directory");
        return;
    }
    std::vector<ko::basic_string<char>> dependencies;
    ID3DBlob* code = compileEffect(kEffect, &dependencies);
    if (!code) {
        state.SkipWithError("the effect does not compile");
        return;
    }
    const std::filesystem::path base = ko::test::vfsBaseDir();
    RenderAPI::DX11ShaderManager manager(nullptr, true);
    std::vector<std::string> cacheFiles;
    std::vector<std::string> sources;  // real paths: the shared includes, then each effect file
    for (std::size_t i = 1; i < dependencies.size(); ++i) sources.push_back((base / dependencies[i]).string());
    {
        RenderAPI::DX11ShaderBinaries writer(&manager);
        writer.addCacheDir(effect.cacheDir.c_str(), false);
        for (int i = 0; i < files; ++i) {
            const std::string path = "vazov/shaders/fx/lit" + std::to_string(i) + ".fx";
            writeFile(base / path, kEffect);
            dependencies[0] = path.c_str();
            const std::string key = path + ":DIRECTX11=true;";
            writer.add(key.c_str(), dependencies, code->GetBufferPointer(), std::uint32_t(code->GetBufferSize()));
            sources.push_back((base / path).string());
            cacheFiles.push_back((std::filesystem::path(effect.cacheDir) / (ko::md5(key.data(), key.size()).str() + ".fxo")).string());
        }
    }
    code->Release();

    std::vector<char> bytes;
    auto readWhole = [&bytes](const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct ::stat st {};
        bool ok = ::fstat(fd, &st) == 0;
        bytes.resize(static_cast<std::size_t>(st.st_size));
        ok = ok && ::read(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ::close(fd);
        return ok;
    };

    Clock::duration loadTime{}, rawTime{};
    for (auto _ : state) {
        ShadersFilesStorage::instance().clear();
        const Clock::time_point start = Clock::now();
        std::size_t loaded = 0;
        {
            RenderAPI::DX11ShaderBinaries cache(&manager);
            cache.addCacheDir(effect.cacheDir.c_str(), false);
            loaded = cache.size();
        }
        const Clock::time_point raw = Clock::now();
        bool ok = true;
        for (const std::string& path : cacheFiles) ok = readWhole(path) && ok;
        for (const std::string& path : sources) {
            ok = readWhole(path) && ok;
            benchmark::DoNotOptimize(ko::md5(bytes.data(), bytes.size()));
        }
        const Clock::time_point end = Clock::now();
        if (loaded != std::size_t(files) || !ok) {
            state.SkipWithError("the cache files did not load");
            break;
        }
        loadTime += raw - start;
        rawTime += end - raw;
    }
    const double n = static_cast<double>(state.iterations()) * files;
    if (n == 0) return;
    const double loadUs = std::chrono::duration<double, std::micro>(loadTime).count() / n;
    const double rawUs = std::chrono::duration<double, std::micro>(rawTime).count() / n;
    state.counters["us per file"] = benchmark::Counter(loadUs);
    state.counters["raw us per file"] = benchmark::Counter(rawUs);
    state.counters["load/raw"] = benchmark::Counter(rawUs > 0 ? loadUs / rawUs : 0);
}
BENCHMARK(BM_ShaderCacheStartup)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
