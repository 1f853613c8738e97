// The renderer's resource report (the texture report and the buffers JSON joined) over a
// registry of N textures and N live constant buffers:
// - BM_ResourceReport/N: one report, per texture, and against a memcpy of the report's bytes
//   measured in the same run ("x_memcpy");
// - BM_ResourceReportGrowth: the reports of 1,000 and of 10,000 textures and buffers timed in
//   alternation, with their ratio ("growth"; 10 is linear).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Buffers/DX11BufferManager.h"
#include "Buffers/DX11Buffers.h"
#include "Textures/DX11Texture.h"
#include "texture_bench_support.h"

namespace {

using texture_bench::TextureBench;

// A renderer whose texture manager holds `count` textures (in four formats, from eight modules,
// one in eight under a second name) and whose buffer manager has made `count` constant buffers.
class ReportScene {
public:
    explicit ReportScene(int count) {
        RenderAPI::DX11Renderer* renderer = bench_.renderer();
        RenderAPI::DX11TextureManager* textures = bench_.manager();
        if (!textures) return;
        renderer->textureManager = textures;
        buffers_ = new RenderAPI::DX11BufferManager(renderer);
        renderer->bufferManager = buffers_;
        static const render::FMT_ENUM kFormats[] = {render::FMT_R8G8B8A8, render::FMT_DXT1, render::FMT_DXT5,
                                                    render::FMT_R16G16B16A16F};
        handles_.reserve(count);
        for (int i = 0; i < count; ++i) {
            const std::string name = "textures/bench/texture_" + std::to_string(i) + ".dds";
            const std::string module = "module" + std::to_string(i % 8);
            const RenderAPI::TextureDesc desc(name.c_str(), 16u << (i % 3), 16, 1, 1, kFormats[i % 4], i % 3 == 2 ? 2 : 0,
                                              RenderAPI::TEXTURE_TYPE_2D, 0, render::MSAA_NONE);
            RenderAPI::TexturePtr texture = textures->createTexture(desc, module.c_str());
            if (texture && i % 8 == 0) {
                ko::lock_guard guard(textures->registry.mutex);
                textures->registry.textures[name + ".alias"] = static_cast<RenderAPI::DX11Texture*>(texture.get());
            }
            handles_.push_back(texture);
        }
        constantBuffers_.reserve(count);
        for (int i = 0; i < count; ++i) constantBuffers_.push_back(buffers_->createConstantBuffer(64, 0, "bench", nullptr));
        for (std::uint32_t size : {16u, 64u, 256u, 1024u}) buffers_->getDummyConstantBuffer(size);
        ready_ = true;
    }
    ~ReportScene() {
        RenderAPI::DX11Renderer* renderer = bench_.renderer();
        constantBuffers_.clear();
        handles_.clear();
        renderer->textureManager = nullptr;
        renderer->bufferManager = nullptr;
        delete buffers_;
    }
    ReportScene(const ReportScene&) = delete;
    ReportScene& operator=(const ReportScene&) = delete;

    bool ready() const { return ready_; }
    ko::basic_string<char> report() { return bench_.renderer()->getResourcesList(); }

private:
    TextureBench bench_;
    RenderAPI::DX11BufferManager* buffers_ = nullptr;
    std::vector<RenderAPI::TexturePtr> handles_;
    std::vector<RenderAPI::ConstantBufferPtr> constantBuffers_;
    bool ready_ = false;
};

// Runs `first` and then `second` once per iteration, timed apart: their milliseconds per call.
template <class First, class Second>
std::pair<double, double> alternate(benchmark::State& state, First first, Second second) {
    using Clock = std::chrono::steady_clock;
    Clock::duration firstTime{}, secondTime{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        first();
        const Clock::time_point middle = Clock::now();
        second();
        const Clock::time_point end = Clock::now();
        firstTime += middle - start;
        secondTime += end - middle;
    }
    const double iterations = static_cast<double>(state.iterations());
    return {std::chrono::duration<double, std::milli>(firstTime).count() / iterations,
            std::chrono::duration<double, std::milli>(secondTime).count() / iterations};
}

void BM_ResourceReport(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    ReportScene scene(count);
    if (!scene.ready()) {
        state.SkipWithError("no device");
        return;
    }
    const std::size_t bytes = scene.report().size();
    std::vector<char> source(bytes, 'x');
    std::vector<char> target(bytes);
    const auto [reportMs, copyMs] = alternate(
        state, [&] { benchmark::DoNotOptimize(scene.report().data()); },
        [&] {
            std::memcpy(target.data(), source.data(), bytes);
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        });
    const double reportUs = reportMs * 1000.0;
    const double copyUs = copyMs * 1000.0;
    state.counters["report us"] = benchmark::Counter(reportUs);
    state.counters["ns/texture"] = benchmark::Counter(reportUs * 1000.0 / count);
    state.counters["text bytes"] = benchmark::Counter(static_cast<double>(bytes));
    state.counters["x_memcpy"] = benchmark::Counter(copyUs > 0 ? reportUs / copyUs : 0);
}
BENCHMARK(BM_ResourceReport)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ResourceReportGrowth(benchmark::State& state) {
    ReportScene small(1000);
    ReportScene large(10000);
    if (!small.ready() || !large.ready()) {
        state.SkipWithError("no device");
        return;
    }
    const auto [smallMs, largeMs] = alternate(
        state, [&] { benchmark::DoNotOptimize(small.report().data()); },
        [&] { benchmark::DoNotOptimize(large.report().data()); });
    state.counters["1k ms"] = benchmark::Counter(smallMs);
    state.counters["10k ms"] = benchmark::Counter(largeMs);
    state.counters["growth"] = benchmark::Counter(smallMs > 0 ? largeMs / smallMs : 0);
}
BENCHMARK(BM_ResourceReportGrowth)->Unit(benchmark::kMillisecond);

}  // namespace
