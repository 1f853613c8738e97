// Texture arrays against single textures, as ratios taken in one run:
// - a 16-slice array of 256 x 256 PNG files (read through the file drivers, decoded with their
//   mip chains, assembled and created as one texture) against 16 single loads of the same files;
// - the share of a pooled array load (request to ready) spent decoding the 16 files, measured as
//   the decode of the same bytes in memory on a pooled task against the whole load.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <DirectXTex.h>
#include <ko/test_control.h>

#include "TextureDrivers/TextureDriversCommon.h"
#include "Textures/DX11Texture.h"
#include "ko/tasks.h"
#include "texture_bench_support.h"

namespace {

using texture_bench::TextureBench;
using Clock = std::chrono::steady_clock;

constexpr int kSlices = 16;

std::vector<std::uint8_t> patternPng(std::uint8_t seed) {
    DirectX::ScratchImage image;
    image.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM, 256, 256, 1, 1);
    std::uint32_t state = 2166136261u ^ seed;
    for (std::size_t i = 0; i < image.GetPixelsSize(); ++i) {
        state = state * 1103515245u + 12345u;
        image.GetPixels()[i] = std::uint8_t((i / 4 % 256) + ((state >> 16) & 15));
    }
    DirectX::Blob blob;
    DirectX::SaveToWICMemory(*image.GetImages(), DirectX::WIC_FLAGS_NONE, GUID_ContainerFormatPng, blob);
    const auto* p = static_cast<const std::uint8_t*>(blob.GetBufferPointer());
    return std::vector<std::uint8_t>(p, p + blob.GetBufferSize());
}

// Sixteen slice files under a scratch base directory of the virtual file system.
class SliceFiles {
public:
    SliceFiles() : root_(std::filesystem::temp_directory_path() / ("array_bench_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(root_ / "textures");
        for (int i = 0; i < kSlices; ++i) {
            bytes_.push_back(patternPng(std::uint8_t(i)));
            names_.push_back("slice" + std::to_string(i) + ".png");
            std::ofstream out(root_ / "textures" / names_.back(), std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes_.back().data()), std::streamsize(bytes_.back().size()));
        }
        ko::test::setVfsBaseDir(root_.c_str());
    }
    ~SliceFiles() {
        ko::test::resetVfs();
        ko::test::setVfsBaseDir(nullptr);
        std::filesystem::remove_all(root_);
    }
    const std::vector<ko::basic_string<char>>& names() const { return names_; }
    const std::vector<std::vector<std::uint8_t>>& bytes() const { return bytes_; }

private:
    std::filesystem::path root_;
    std::vector<ko::basic_string<char>> names_;
    std::vector<std::vector<std::uint8_t>> bytes_;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs `first` and `second` once untimed, then both in turn in every iteration; reports each
// one's milliseconds per run under its counter name and `ratio` = first / second.
template <class First, class Second>
void timeInTurn(benchmark::State& state, First first, Second second, const char* firstName, const char* secondName,
                const char* ratio) {
    first();
    second();
    Clock::duration firstTime{}, secondTime{};
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        first();
        const Clock::time_point b = Clock::now();
        second();
        const Clock::time_point c = Clock::now();
        firstTime += b - a;
        secondTime += c - b;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters[firstName] = seconds(firstTime) / n * 1e3;
    state.counters[secondName] = seconds(secondTime) / n * 1e3;
    state.counters[ratio] = seconds(firstTime) / seconds(secondTime);
}

// The slice files and a manager (with its own drivers); null manager (and the benchmark skipped)
// without a device.
struct ArraySetup {
    SliceFiles files;
    TextureBench bench;
    RenderAPI::DX11TextureManager* manager = nullptr;
    explicit ArraySetup(benchmark::State& state) : manager(bench.manager()) {
        if (!manager) state.SkipWithError("no device");
    }
};

void BM_ArrayOf16AgainstSingleLoads(benchmark::State& state) {
    ArraySetup setup(state);
    RenderAPI::DX11TextureManager* manager = setup.manager;
    if (!manager) return;
    const SliceFiles& files = setup.files;
    auto array = [&] {
        RenderAPI::TexturePtr t = manager->createTextureArray(files.names(), "bench", true, "bench");
        if (!t || t->getState() != RenderAPI::TEXTURE_STATE_READY) state.SkipWithError("the array did not load");
        t.reset();
        manager->collectGarbage();
    };
    auto singles = [&] {
        std::vector<RenderAPI::TexturePtr> textures;
        for (const auto& name : files.names())
            textures.push_back(manager->loadTexture(name.c_str(), true, RenderAPI::kDefaultLoadParam, 1, "bench"));
        if (textures.back()->getState() != RenderAPI::TEXTURE_STATE_READY) state.SkipWithError("a file did not load");
        textures.clear();
        manager->collectGarbage();
    };
    timeInTurn(state, array, singles, "array_ms", "16_singles_ms", "array/singles");
}
BENCHMARK(BM_ArrayOf16AgainstSingleLoads)->Unit(benchmark::kMillisecond);

void BM_DecodeShareOfAPooledArrayLoad(benchmark::State& state) {
    ArraySetup setup(state);
    RenderAPI::DX11TextureManager* manager = setup.manager;
    if (!manager) return;
    const SliceFiles& files = setup.files;
    auto pooled = [&] {
        RenderAPI::TexturePtr t = manager->createTextureArray(files.names(), "bench", false, "bench");
        static_cast<RenderAPI::DX11Texture*>(t.get())->waitLoaded();
        if (t->getState() != RenderAPI::TEXTURE_STATE_READY) state.SkipWithError("the array did not load");
        t.reset();
        manager->collectGarbage();
    };
    // The decode runs on a pooled task as well, so both roads see the same workers.
    auto decodeAll = [&] {
        ko::BarrierPtr barrier = ko::SharedGroupBarrier::create();
        ko::push_pooled_task(
            [&] {
                for (const auto& bytes : files.bytes()) {
                    DirectX::ScratchImage image;
                    RenderAPI::decodeImage(bytes.data(), bytes.size(), image);
                    benchmark::DoNotOptimize(image.GetPixels());
                }
            },
            barrier, 1, "bench decode");
        ko::wait_for_barrier(barrier);
    };
    timeInTurn(state, decodeAll, pooled, "decode_16_ms", "pooled_array_ms", "decode_share");
}
BENCHMARK(BM_DecodeShareOfAPooledArrayLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
