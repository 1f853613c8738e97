// The texture manager's costs as ratios taken in one run:
// - creating (and releasing) a 256 x 256 render target with the full mip chain, mip generation,
//   its shader-resource view and its render-target view, against the same three device calls
//   and releases made directly;
// - eight background loads at once through a driver whose load copies 1 MB, against one such
//   load: with the pool's workers the eight should take about as long as one.
#include <benchmark/benchmark.h>

#include <d3d11.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <ko/test_control.h>

#include "TextureDrivers/ITextureDriver.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureFromFileInternalImpl.h"
#include "ko/tasks.h"
#include "texture_bench_support.h"

namespace {

using texture_bench::TextureBench;
using texture_bench::nanosecondsPerCall;

void BM_CreateMippedRenderTarget(benchmark::State& state) {
    TextureBench bench;
    if (!bench.manager()) {
        state.SkipWithError("no device");
        return;
    }
    const RenderAPI::TextureDesc desc("target", 256, 256, 1, 0, render::FMT_R8G8B8A8, 0, RenderAPI::TEXTURE_TYPE_2D,
                                      RenderAPI::TEXTURE_FLAG_COLOR_TARGET | RenderAPI::TEXTURE_FLAG_GENERATE_MIPS,
                                      render::MSAA_NONE);
    RenderAPI::DX11TextureManager* manager = bench.manager();
    ID3D11Device* device = bench.device();
    auto viaManager = [&] {
        RenderAPI::TexturePtr target = manager->createTexture(desc, "bench");
        benchmark::DoNotOptimize(target.get());
    };
    auto raw = [&] {
        D3D11_TEXTURE2D_DESC d{};
        d.Width = d.Height = 256;
        d.MipLevels = 0;
        d.ArraySize = 1;
        d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        d.SampleDesc.Count = 1;
        d.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
        d.MiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS;
        ID3D11Texture2D* texture = nullptr;
        ID3D11ShaderResourceView* srv = nullptr;
        ID3D11RenderTargetView* rtv = nullptr;
        device->CreateTexture2D(&d, nullptr, &texture);
        device->CreateShaderResourceView(texture, nullptr, &srv);
        device->CreateRenderTargetView(texture, nullptr, &rtv);
        rtv->Release();
        srv->Release();
        texture->Release();
    };
    for (int i = 0; i < 100; ++i) viaManager();
    for (auto _ : state) viaManager();

    constexpr int kCalls = 2000;
    const double rawNs = nanosecondsPerCall(kCalls, raw);
    const double managerNs = nanosecondsPerCall(kCalls, viaManager);
    state.counters["raw_ns"] = rawNs;
    state.counters["create_ns"] = managerNs;
    state.counters["create/raw"] = managerNs / rawNs;
}
BENCHMARK(BM_CreateMippedRenderTarget);

// A driver whose load copies 1 MB from its source into a buffer of the load's own, then marks the
// texture ready (it makes no Direct3D resource: the copy is the work measured).
class CopyingDriver final : public RenderAPI::ITextureDriver {
public:
    static constexpr std::size_t kBytes = std::size_t(1) << 20;
    CopyingDriver() : source_(kBytes, 0x5a) {}
    bool init(RenderAPI::DX11Renderer* renderer) override {
        owner = renderer;
        return true;
    }
    bool load(RenderAPI::DX11Texture* texture, const char* name, const RenderAPI::TextureLoadParams& params) override {
        if (std::strncmp(name, "copy", 4) != 0) return false;
        auto* impl = new RenderAPI::DX11TextureFromFileInternalImpl(this, params);
        texture->setInternal(impl);
        std::vector<unsigned char> image(kBytes);
        std::memcpy(image.data(), source_.data(), kBytes);
        benchmark::DoNotOptimize(image.data());
        copies.fetch_add(1, std::memory_order_relaxed);
        impl->finishLoad(true);
        return true;
    }
    bool exists(const char* name) override { return std::strncmp(name, "copy", 4) == 0; }
    ko::basic_string<char> getVersion(const char*) override { return "1"; }

    std::atomic<std::uint64_t> copies{0};

private:
    std::vector<unsigned char> source_;
};

// Seconds for `count` background loads of new names, from the first request to the last ready.
double loadBatch(RenderAPI::DX11TextureManager* manager, int count, int& serial) {
    std::vector<RenderAPI::TexturePtr> textures;
    textures.reserve(count);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const std::string name = "copy" + std::to_string(serial++);
        textures.push_back(manager->loadTexture(name.c_str(), false, RenderAPI::kDefaultLoadParam, 1, "bench"));
    }
    for (auto& texture : textures) static_cast<RenderAPI::DX11Texture*>(texture.get())->waitLoaded();
    const auto end = std::chrono::steady_clock::now();
    textures.clear();
    manager->collectGarbage();
    return std::chrono::duration<double>(end - start).count();
}

void BM_EightConcurrentLoads(benchmark::State& state) {
    TextureBench bench;
    if (!bench.manager()) {
        state.SkipWithError("no device");
        return;
    }
    auto* driver = new CopyingDriver();
    bench.manager()->driverList.add(driver);
    int serial = 0;
    for (int i = 0; i < 8; ++i) loadBatch(bench.manager(), 8, serial);
    double eight = 0;
    for (auto _ : state) eight += loadBatch(bench.manager(), 8, serial);
    eight /= static_cast<double>(state.iterations());

    constexpr int kRounds = 64;
    double one = 0;
    for (int i = 0; i < kRounds; ++i) one += loadBatch(bench.manager(), 1, serial);
    one /= kRounds;
    state.counters["one_load_us"] = one * 1e6;
    state.counters["eight_loads_us"] = eight * 1e6;
    state.counters["eight/one"] = eight / one;
    state.counters["workers"] = static_cast<double>(ko::worker_count());
}
BENCHMARK(BM_EightConcurrentLoads)->UseRealTime();

}  // namespace
