// D3DReflect of a real compiled vs_5_0 shader (../shared/real-shaders/vs5_basichlsl.cso: a
// constant buffer of two matrices, three inputs, three outputs) against a memcpy of its bytes,
// timed in alternating batches in one run. Reports "reflect ns", "memcpy ns" and their ratio;
// D3DReflect builds the whole description (every chunk read and checked, the checksum
// computed), so it allocates by design. "checksum ns" is the container checksum alone (MD5's
// block function over the whole container, which the reader must verify): the floor under
// D3DReflect's time.
#include <benchmark/benchmark.h>
#include <d3d11/dxbc.h>
#include <d3dcompiler.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<unsigned char> realVertexShader() {
  std::ifstream in(DX11R_REAL_SHADERS "/vs5_basichlsl.cso", std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void BM_ReflectRealVertexShaderAgainstMemcpy(benchmark::State& state) {
  const std::vector<unsigned char> bytes = realVertexShader();
  if (bytes.empty()) {
    state.SkipWithError("../shared/real-shaders/vs5_basichlsl.cso is missing");
    return;
  }
  std::vector<unsigned char> copy(bytes.size());
  using Clock = std::chrono::steady_clock;
  constexpr int kBatch = 64;
  Clock::duration reflectTime{}, copyTime{}, checksumTime{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      ID3D11ShaderReflection* r = nullptr;
      if (FAILED(D3DReflect(bytes.data(), bytes.size(), IID_ID3D11ShaderReflection, reinterpret_cast<void**>(&r)))) {
        state.SkipWithError("D3DReflect failed");
        return;
      }
      D3D11_SHADER_DESC d;
      r->GetDesc(&d);
      benchmark::DoNotOptimize(d.InputParameters);
      r->Release();
    }
    const Clock::time_point middle = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      std::memcpy(copy.data(), bytes.data(), bytes.size());
      benchmark::DoNotOptimize(copy.data());
      benchmark::ClobberMemory();
    }
    const Clock::time_point copied = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      std::uint32_t sum[4];
      d3d11::dxbc::checksum(bytes.data(), bytes.size(), sum);
      benchmark::DoNotOptimize(sum);
    }
    const Clock::time_point end = Clock::now();
    reflectTime += middle - start;
    copyTime += copied - middle;
    checksumTime += end - copied;
  }
  const double calls = static_cast<double>(state.iterations()) * kBatch;
  const double reflectNs = std::chrono::duration<double, std::nano>(reflectTime).count() / calls;
  const double copyNs = std::chrono::duration<double, std::nano>(copyTime).count() / calls;
  state.counters["reflect ns"] = benchmark::Counter(reflectNs);
  state.counters["memcpy ns"] = benchmark::Counter(copyNs);
  state.counters["checksum ns"] =
      benchmark::Counter(std::chrono::duration<double, std::nano>(checksumTime).count() / calls);
  state.counters["reflect/memcpy"] = benchmark::Counter(copyNs > 0 ? reflectNs / copyNs : 0);
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes.size()));
}
BENCHMARK(BM_ReflectRealVertexShaderAgainstMemcpy);

}  // namespace
