// The texture manager's costs as ratios taken in one run:
// - creating (and releasing) a 256 x 256 render target with the full mip chain, mip generation,
//   its shader-resource view and its render-target view, against the same three device calls
//   and releases made directly;
// - eight background loads at once through a driver whose load copies 1 MB, against one such
//   load: with the pool's workers the eight should take about as long as one;
// - eight background loads of real files at once (read through the virtual file system, decoded,
//   created as textures with views on the software device, through the manager's own drivers),
//   against one: the throughput of eight over that of one, beside the same figure for the bytes
//   a DDS load moves (the file read, two copies) without the renderer, which shows what the
//   machine gives eight such loads at that time.
#include <benchmark/benchmark.h>

#include <DirectXTex.h>
#include <fcntl.h>
#include <unistd.h>

#include <d3d11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <ko/test_control.h>

#include "TextureDrivers/ITextureDriver.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureFromFileInternalImpl.h"
#include "ko/tasks.h"
#include "largeblocks.h"
#include "page_faults.h"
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
        {
            std::lock_guard<std::mutex> hold(threadsLock_);
            threads_.push_back(std::this_thread::get_id());
        }
        impl->finishLoad(true);
        return true;
    }
    // The distinct threads that ran loads since the last call.
    std::size_t takeThreadCount() {
        std::lock_guard<std::mutex> hold(threadsLock_);
        std::sort(threads_.begin(), threads_.end());
        const auto distinct = std::size_t(std::unique(threads_.begin(), threads_.end()) - threads_.begin());
        threads_.clear();
        return distinct;
    }
    bool exists(const char* name) override { return std::strncmp(name, "copy", 4) == 0; }
    ko::basic_string<char> getVersion(const char*) override { return "1"; }

    std::atomic<std::uint64_t> copies{0};

private:
    std::vector<unsigned char> source_;
    std::mutex threadsLock_;
    std::vector<std::thread::id> threads_;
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
    double faults = bench::pageFaults();
    driver->takeThreadCount();
    double threads = 0;
    for (auto _ : state) {
        eight += loadBatch(bench.manager(), 8, serial);
        threads += static_cast<double>(driver->takeThreadCount());
    }
    eight /= static_cast<double>(state.iterations());
    // Workers that ran the eight loads of a round (8: each on its own; fewer: some ran two).
    state.counters["workers_per_round"] = threads / static_cast<double>(state.iterations());
    state.counters["faults_eight"] = (bench::pageFaults() - faults) / (8 * static_cast<double>(state.iterations()));

    constexpr int kRounds = 64;
    double one = 0;
    faults = bench::pageFaults();
    for (int i = 0; i < kRounds; ++i) one += loadBatch(bench.manager(), 1, serial);
    one /= kRounds;
    // Page faults per load, alone and when eight run at once.
    state.counters["faults_one"] = (bench::pageFaults() - faults) / kRounds;
    state.counters["one_load_us"] = one * 1e6;
    state.counters["eight_loads_us"] = eight * 1e6;
    state.counters["eight/one"] = eight / one;
    state.counters["workers"] = static_cast<double>(ko::worker_count());
}
BENCHMARK(BM_EightConcurrentLoads)->UseRealTime();

// A patterned RGBA8 image of side x side (not flat, so a codec has real work to do).
DirectX::ScratchImage patternImage(std::size_t side) {
    DirectX::ScratchImage image;
    image.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM, side, side, 1, 1);
    std::uint32_t seed = 12345;
    std::uint8_t* p = image.GetPixels();
    for (std::size_t i = 0; i < image.GetPixelsSize(); ++i) {
        seed = seed * 1103515245u + 12345u;
        p[i] = std::uint8_t((i / 4 % side) + ((seed >> 16) & 15));
    }
    return image;
}

// The kinds of file the load benchmark reads: a 1024 x 1024 RGBA8 DDS with its full mip chain
// (read, parse, create), and a 512 x 512 PNG (read, decode, build the mip chain, create).
enum class FileKind { Dds, Png };

std::vector<std::uint8_t> encodedFile(FileKind kind) {
    DirectX::Blob blob;
    if (kind == FileKind::Dds) {
        DirectX::ScratchImage base = patternImage(1024);
        DirectX::ScratchImage chain;
        DirectX::GenerateMipMaps(*base.GetImage(0, 0, 0), DirectX::TEX_FILTER_DEFAULT, 0, chain);
        DirectX::SaveToDDSMemory(chain.GetImages(), chain.GetImageCount(), chain.GetMetadata(), DirectX::DDS_FLAGS_NONE,
                                 blob);
    } else {
        DirectX::ScratchImage base = patternImage(512);
        DirectX::SaveToWICMemory(*base.GetImages(), DirectX::WIC_FLAGS_NONE, GUID_ContainerFormatPng, blob);
    }
    const auto* p = static_cast<const std::uint8_t*>(blob.GetBufferPointer());
    return std::vector<std::uint8_t>(p, p + blob.GetBufferSize());
}

// A scratch directory as the file system's base, holding textures/load<i>.<ext> for i < 8, all
// the same image; removed again at the end.
class LoadFiles {
public:
    static constexpr int kFiles = 8;
    explicit LoadFiles(FileKind kind) : ext_(kind == FileKind::Dds ? ".dds" : ".png") {
        root_ = std::filesystem::temp_directory_path() / ("dx11r_load_bench_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "textures");
        const std::vector<std::uint8_t> bytes = encodedFile(kind);
        for (int i = 0; i < kFiles; ++i) {
            std::ofstream out(root_ / "textures" / name(i), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        fileBytes_ = bytes.size();
        ok_ = ko::test::setVfsBaseDir(root_.c_str());
    }
    ~LoadFiles() {
        ko::test::resetVfs();
        ko::test::setVfsBaseDir(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    LoadFiles(const LoadFiles&) = delete;
    LoadFiles& operator=(const LoadFiles&) = delete;

    bool ok() const { return ok_; }
    std::size_t fileBytes() const { return fileBytes_; }
    std::string name(int i) const { return "load" + std::to_string(i) + ext_; }
    std::filesystem::path directory() const { return root_ / "textures"; }

private:
    std::string ext_;
    std::filesystem::path root_;
    std::size_t fileBytes_ = 0;
    bool ok_ = false;
};

// Seconds for background loads of the first `count` files, from the first request until every
// texture is ready; the textures are then released and collected, so each round loads afresh.
// `faults` gains the page faults taken meanwhile. False when a load did not end ready.
bool loadFiles(RenderAPI::DX11TextureManager* manager, const LoadFiles& files, int count, double& seconds,
               double& faults) {
    std::vector<RenderAPI::TexturePtr> textures;
    textures.reserve(count);
    const double faultsBefore = bench::pageFaults();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        textures.push_back(manager->loadTexture(files.name(i).c_str(), false, RenderAPI::kDefaultLoadParam, 1, "bench"));
    for (auto& texture : textures) static_cast<RenderAPI::DX11Texture*>(texture.get())->waitLoaded();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    faults += bench::pageFaults() - faultsBefore;
    bool ready = true;
    for (auto& texture : textures) ready = ready && texture->getState() == RenderAPI::TEXTURE_STATE_READY;
    textures.clear();
    manager->collectGarbage();
    return ready;
}

// The bytes a file load moves, without the renderer: a task of the pool reads the file into a
// heap buffer and copies it twice the way the image library's decode and the device's copy of the
// initial data do (streaming copies into large blocks, the image's given back at once, the
// texture's when the round ends). Eight such tasks at once against one, on the same workers the
// loads run on, show what this machine gives eight loads' bytes at that time: threads of this kind
// of machine that copy at once slow each other, and by how much changes from run to run.
class RawLoads {
public:
    RawLoads(const std::filesystem::path& directory, const LoadFiles& files) : bytes_(files.fileBytes()) {
        for (int i = 0; i < LoadFiles::kFiles; ++i) paths_.push_back((directory / files.name(i)).string());
    }
    ~RawLoads() { releaseTextures(); }
    RawLoads(const RawLoads&) = delete;
    RawLoads& operator=(const RawLoads&) = delete;

    // Seconds from the first push until `count` loads (one per file) have ended; false when a
    // file could not be read whole or a block could not be had.
    bool run(int count, double& seconds) {
        ko::BarrierPtr barrier = ko::SharedGroupBarrier::create();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) ko::push_pooled_task([this, i] { ok_[i] = load(i); }, barrier, 1, "raw load");
        ko::wait_for_barrier(barrier);
        releaseTextures();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return std::all_of(ok_, ok_ + count, [](bool ok) { return ok; });
    }

private:
    bool load(int i) {
        // The file's buffer is the heap's, taken and given back per load as the file system's is.
        std::unique_ptr<std::uint8_t, decltype(&std::free)> read(static_cast<std::uint8_t*>(std::malloc(bytes_)),
                                                                  &std::free);
        const int fd = ::open(paths_[i].c_str(), O_RDONLY);
        if (fd < 0 || read == nullptr) {
            if (fd >= 0) ::close(fd);
            return false;
        }
        std::size_t got = 0;
        while (got < bytes_) {
            const ssize_t n = ::read(fd, read.get() + got, bytes_ - got);
            if (n <= 0) break;
            got += std::size_t(n);
        }
        ::close(fd);
        void* image = largeblocks::allocate(bytes_);
        void* texture = largeblocks::allocate(bytes_);
        if (image == nullptr || texture == nullptr) {
            largeblocks::release(image, bytes_);
            largeblocks::release(texture, bytes_);
            return false;
        }
        largeblocks::copyStreaming(image, read.get(), bytes_);
        largeblocks::copyStreaming(texture, image, bytes_);
        largeblocks::release(image, bytes_);
        textures_[i] = texture;
        return got == bytes_;
    }
    void releaseTextures() {
        for (void*& texture : textures_) {
            largeblocks::release(texture, bytes_);
            texture = nullptr;
        }
    }

    std::size_t bytes_;
    std::vector<std::string> paths_;
    void* textures_[LoadFiles::kFiles] = {};
    bool ok_[LoadFiles::kFiles] = {};
};

// Rounds of one load and rounds of eight alternate, so that a change in the machine's load
// falls on both sides; "x throughput" is (8 / eight's time) / (1 / one's time). The same rounds
// of the raw loads above alternate with them: "raw x throughput" is theirs, and "of raw" the
// renderer's figure over it (above 1 when the loads' own work, which runs side by side, hides
// in the time their copies take).
void BM_EightConcurrentFileLoads(benchmark::State& state) {
    const FileKind kind = state.range(0) == 0 ? FileKind::Dds : FileKind::Png;
    TextureBench bench;
    if (!bench.manager()) {
        state.SkipWithError("no device");
        return;
    }
    LoadFiles files(kind);
    if (!files.ok()) {
        state.SkipWithError("no scratch directory");
        return;
    }
    RenderAPI::DX11TextureManager* manager = bench.manager();
    double seconds = 0, warmFaults = 0;
    for (int i = 0; i < 4; ++i) {
        if (!loadFiles(manager, files, 8, seconds, warmFaults) || !loadFiles(manager, files, 1, seconds, warmFaults)) {
            state.SkipWithError("a load failed");
            return;
        }
    }
    // The raw road only for DDS: a PNG load is its decode, which the bytes alone do not bound.
    std::optional<RawLoads> raw;
    if (kind == FileKind::Dds) raw.emplace(files.directory(), files);
    constexpr int kOnes = 4;  // rounds of one load per round of eight
    double eight = 0, one = 0, rawEight = 0, rawOne = 0, eightFaults = 0, oneFaults = 0, rawFaults = 0;
    bool rawOk = true;
    for (auto _ : state) {
        loadFiles(manager, files, 8, seconds, eightFaults);
        eight += seconds;
        if (raw) {
            const double faultsBefore = bench::pageFaults();
            rawOk = raw->run(8, seconds) && rawOk;
            rawFaults += bench::pageFaults() - faultsBefore;
            rawEight += seconds;
        }
        for (int i = 0; i < kOnes; ++i) {
            loadFiles(manager, files, 1, seconds, oneFaults);
            one += seconds;
            if (raw) {
                const double faultsBefore = bench::pageFaults();
                rawOk = raw->run(1, seconds) && rawOk;
                rawFaults += bench::pageFaults() - faultsBefore;
                rawOne += seconds;
            }
        }
    }
    if (!rawOk) {
        state.SkipWithError("a raw load could not read its file or have its blocks");
        return;
    }
    const double rounds = static_cast<double>(state.iterations());
    eight /= rounds;
    one /= rounds * kOnes;
    state.counters["one_load_us"] = one * 1e6;
    state.counters["eight_loads_us"] = eight * 1e6;
    state.counters["x throughput"] = 8 * one / eight;
    if (raw) {
        rawEight /= rounds;
        rawOne /= rounds * kOnes;
        state.counters["raw_one_us"] = rawOne * 1e6;
        state.counters["raw_eight_us"] = rawEight * 1e6;
        state.counters["raw x throughput"] = 8 * rawOne / rawEight;
        state.counters["of raw"] = (8 * one / eight) / (8 * rawOne / rawEight);
        state.counters["faults_raw"] = rawFaults / (rounds * (8 + kOnes));
    }
    // Page faults per load, alone and when eight run at once.
    state.counters["faults_one"] = oneFaults / (rounds * kOnes);
    state.counters["faults_eight"] = eightFaults / (rounds * 8);
    state.counters["file_kb"] = static_cast<double>(files.fileBytes()) / 1024;
    state.counters["workers"] = static_cast<double>(ko::worker_count());
}
BENCHMARK(BM_EightConcurrentFileLoads)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
