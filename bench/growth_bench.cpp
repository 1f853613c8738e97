// What one operation on each of the renderer's tables of live objects costs as the number of
// live objects grows: the same operation timed with 1, 1,000 and 100,000 objects alive, in one
// run ("ns@1", "ns@1k", "ns@100k" and the growth "100k/1", which should stay near 1), and the
// teardown of 100,000 textures of each kind (host releases one by one, then a collection).
//
// Tables and operations (each operation leaves the number of live objects as it was):
// - texture table: create a plain texture and release it (it stays cached at count 0);
// - file textures: load a name at once through a driver that takes every name, release it;
//   these two and the render targets' are timed in nine windows per level, each level's cost
//   the median window's, with the textures cached by the last window collected before each;
// - render targets: create a render target and release it (deleted at once), with the live
//   objects being plain textures of the texture table; and the same device calls made directly;
// - state cache: create a sampler state of a description not yet live and release it;
// - frame buffers: a frame buffer over one held render target, made and released;
// - shader cache: look up a stored compiled effect by key (and its table alone, with and
//   without the reference the lookup hands out).
// On the software device with its call log off; the log is kept to failures.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Buffers/DX11StateCache.h"
#include "FrameBuffers/DX11FrameBuffer.h"
#include "FrameBuffers/DX11FrameBufferManager.h"
#include "RenderAPI/ShadersFilesStorage.h"
#include "Shaders/DX11ShaderBinaries.h"
#include "Shaders/ShaderBinaryTable.h"
#include "Shaders/ShaderKeyHash.h"
#include "TextureDrivers/ITextureDriver.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureFromFileInternalImpl.h"
#include "ko/test_control.h"
#include "page_faults.h"
#include "texture_bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using texture_bench::TextureBench;

constexpr int kLevels[] = {1, 1000, 100000};
constexpr const char* kCounterNames[] = {"ns@1", "ns@1k", "ns@100k"};
// Page faults while each level's operations were timed: a level that grew the heap paid them.
constexpr const char* kFaultCounterNames[] = {"faults@1", "faults@1k", "faults@100k"};

// Times `ops` calls of `op` after `fill(n)` brought the live count to each level, and reports
// the three costs, their growth and the page faults met while timing. `op(i)` gets a serial
// number unique across the run. With `windows` above 1 each level is timed that many times, each
// after its own `fill`, and its cost is the median window's (one window of a few hundred
// microseconds is at the mercy of whatever else the machine runs).
template <class Fill, class Op>
void measureGrowth(benchmark::State& state, int ops, Fill&& fill, Op&& op, int windows = 1) {
    double ns[3] = {};
    double faults[3] = {};
    int serial = 0;
    for (auto _ : state) {
        for (int level = 0; level < 3; ++level) {
            std::vector<double> timed;
            faults[level] = 0;
            for (int window = 0; window < windows; ++window) {
                fill(kLevels[level]);
                for (int i = 0; i < 16; ++i) op(serial++);  // warm
                const double faultsBefore = bench::pageFaults();
                const auto start = Clock::now();
                for (int i = 0; i < ops; ++i) op(serial++);
                timed.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / ops);
                faults[level] += bench::pageFaults() - faultsBefore;
            }
            std::nth_element(timed.begin(), timed.begin() + windows / 2, timed.end());
            ns[level] = timed[static_cast<std::size_t>(windows / 2)];
        }
    }
    for (int level = 0; level < 3; ++level) {
        state.counters[kCounterNames[level]] = ns[level];
        state.counters[kFaultCounterNames[level]] = faults[level];
    }
    state.counters["100k/1"] = ns[2] / ns[0];
}

std::string serialName(const char* prefix, int serial) { return prefix + std::to_string(serial); }

RenderAPI::TextureDesc plainDesc(const std::string& name) {
    return RenderAPI::TextureDesc(name.c_str(), 1, 1, 1, 1, render::FMT_R8G8B8A8, 1, RenderAPI::TEXTURE_TYPE_2D, 0,
                                  render::MSAA_NONE);
}

RenderAPI::TextureDesc targetDesc(const std::string& name) {
    return RenderAPI::TextureDesc(name.c_str(), 1, 1, 1, 1, render::FMT_R8G8B8A8, 1, RenderAPI::TEXTURE_TYPE_2D,
                                  RenderAPI::TEXTURE_FLAG_COLOR_TARGET, render::MSAA_NONE);
}

// Plain textures held by the host, grown to a level on demand.
struct HeldTextures {
    RenderAPI::DX11TextureManager* manager;
    std::vector<RenderAPI::TexturePtr> held;
    void fill(int n) {
        while (static_cast<int>(held.size()) < n) {
            held.push_back(manager->createTexture(plainDesc(serialName("live", static_cast<int>(held.size()))), "bench"));
        }
    }
};

// A driver that takes every name: the texture becomes a ready file texture without a resource.
class TakeAllDriver final : public RenderAPI::ITextureDriver {
public:
    bool init(RenderAPI::DX11Renderer* renderer) override {
        owner = renderer;
        return true;
    }
    bool load(RenderAPI::DX11Texture* texture, const char*, const RenderAPI::TextureLoadParams& params) override {
        auto* impl = new RenderAPI::DX11TextureFromFileInternalImpl(this, params);
        texture->setInternal(impl);
        impl->finishLoad(true);
        return true;
    }
    bool exists(const char*) override { return true; }
    ko::basic_string<char> getVersion(const char*) override { return "1"; }
};

constexpr int kTextureOps = 300;  // per window of the texture tables' benchmarks

// A released texture of the texture table stays cached until a collection, so every operation
// there takes fresh heap. Before each timed window the textures the last one left are collected
// and twice as many are made by `make(name)` and collected (the allocator does not hand freed
// blocks back in the layout they had: with as many again, the last few operations of a window
// still grew the heap), so that each window finds the same free heap and the measure is the
// tables' work, not the page faults of a growing heap (which cost microseconds on a virtual
// machine, land on whichever window grows the heap, and show in the "faults@" counters).
template <class Make>
void collectAndWarmHeap(RenderAPI::DX11TextureManager* manager, int& warmSerial, Make&& make) {
    manager->collectGarbage();
    for (int i = 0; i < 2 * (kTextureOps + 16); ++i) make(serialName("warm", warmSerial++));
    manager->collectGarbage();
}

// With plain textures held as the live objects: a texture made from `descOf(name)` and released.
void growthOfCreateAndRelease(benchmark::State& state, RenderAPI::TextureDesc (*descOf)(const std::string&),
                              const char* prefix) {
    TextureBench bench;
    if (!bench.manager()) return state.SkipWithError("no device");
    RenderAPI::DX11TextureManager* manager = bench.manager();
    HeldTextures live{manager, {}};
    auto make = [&](const std::string& name) { manager->createTexture(descOf(name), "bench"); };
    int warmSerial = 0;
    measureGrowth(
        state, kTextureOps,
        [&](int n) {
            live.fill(n);
            collectAndWarmHeap(manager, warmSerial, make);
        },
        [&](int serial) { make(serialName(prefix, serial)); }, 9);
}

void BM_Growth_TextureTable(benchmark::State& state) { growthOfCreateAndRelease(state, plainDesc, "op"); }
BENCHMARK(BM_Growth_TextureTable)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Growth_FileTextures(benchmark::State& state) {
    TextureBench bench;
    if (!bench.manager()) return state.SkipWithError("no device");
    RenderAPI::DX11TextureManager* manager = bench.manager();
    manager->driverList.add(new TakeAllDriver());
    std::vector<RenderAPI::TexturePtr> held;
    auto load = [&](const std::string& name) {
        return manager->loadTexture(name.c_str(), true, RenderAPI::kDefaultLoadParam, 1, "bench");
    };
    int warmSerial = 0;
    measureGrowth(
        state, kTextureOps,
        [&](int n) {
            while (static_cast<int>(held.size()) < n) held.push_back(load(serialName("file", static_cast<int>(held.size()))));
            collectAndWarmHeap(manager, warmSerial, load);
        },
        [&](int serial) { load(serialName("op", serial)); }, 9);
}
BENCHMARK(BM_Growth_FileTextures)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Growth_RenderTargets(benchmark::State& state) { growthOfCreateAndRelease(state, targetDesc, "target"); }
BENCHMARK(BM_Growth_RenderTargets)->Iterations(1)->Unit(benchmark::kMillisecond);

// The device's share of the render targets' operation: the calls the texture manager makes for
// one (a 1x1 colour target with its shader-resource and render-target views, released again),
// made directly, with as many plain textures live through the manager as above. Over the render
// targets' own growth it tells the device's growth from the manager's.
void BM_Growth_RenderTargetsDevice(benchmark::State& state) {
    TextureBench bench;
    if (!bench.manager()) return state.SkipWithError("no device");
    HeldTextures live{bench.manager(), {}};
    ID3D11Device* device = bench.device();
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = 1;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    bool failed = false;
    measureGrowth(
        state, 300, [&](int n) { live.fill(n); },
        [&](int) {
            ID3D11Texture2D* texture = nullptr;
            ID3D11ShaderResourceView* srv = nullptr;
            ID3D11RenderTargetView* rtv = nullptr;
            if (FAILED(device->CreateTexture2D(&desc, nullptr, &texture))) {
                failed = true;
                return;
            }
            failed |= FAILED(device->CreateShaderResourceView(texture, nullptr, &srv));
            failed |= FAILED(device->CreateRenderTargetView(texture, nullptr, &rtv));
            if (rtv) rtv->Release();
            if (srv) srv->Release();
            texture->Release();
        },
        9);
    if (failed) state.SkipWithError("the device refused a render target");
}
BENCHMARK(BM_Growth_RenderTargetsDevice)->Iterations(1)->Unit(benchmark::kMillisecond);

RenderAPI::SamplerStateDesc samplerVariant(int i) {
    RenderAPI::SamplerStateDesc desc;
    desc.mipLodBias = static_cast<float>(i) * 0.001f;
    desc.minLod = static_cast<float>(i / 1000);
    return desc;
}

void BM_Growth_StateCache(benchmark::State& state) {
    TextureBench bench;
    if (!bench.device()) return state.SkipWithError("no device");
    RenderAPI::DX11StateCache cache(bench.renderer(), bench.device(), bench.context());
    std::vector<RenderAPI::DX11StateCache::Handle<RenderAPI::DX11SamplerState>> held;
    constexpr int kOpBase = 1 << 24;  // operation descriptions apart from the live ones
    measureGrowth(
        state, 2000,
        [&](int n) {
            while (static_cast<int>(held.size()) < n) held.push_back(cache.createSamplerState(samplerVariant(static_cast<int>(held.size()))));
        },
        [&](int serial) {
            auto made = cache.createSamplerState(samplerVariant(kOpBase + serial % 4096));
            benchmark::DoNotOptimize(made.get());
        });
    held.clear();
}
BENCHMARK(BM_Growth_StateCache)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Growth_FrameBuffers(benchmark::State& state) {
    TextureBench bench;
    if (!bench.manager()) return state.SkipWithError("no device");
    RenderAPI::DX11FrameBufferManager frameBuffers(bench.renderer(), bench.device(), bench.context());
    const RenderAPI::TexturePtr target = bench.manager()->createTexture(targetDesc("fb.colour"), "bench");
    const ko::vector<RenderAPI::TexturePtr> colours{target};
    std::vector<RenderAPI::DX11FrameBuffer*> held;
    measureGrowth(
        state, 2000,
        [&](int n) {
            while (static_cast<int>(held.size()) < n) held.push_back(frameBuffers.createFrameBuffer(colours, {}));
        },
        [&](int) {
            RenderAPI::DX11FrameBuffer* made = frameBuffers.createFrameBuffer(colours, {});
            made->release();
        });
    for (RenderAPI::DX11FrameBuffer* frameBuffer : held) frameBuffer->release();
}
BENCHMARK(BM_Growth_FrameBuffers)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Growth_ShaderCache(benchmark::State& state) {
    const int logLevel = ko_get_max_log_level();
    ko_set_max_log_level(4);
    const std::string savedBase = ko::test::vfsBaseDir();
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("dx11r_growth_bench_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "base");
    ko::test::setVfsBaseDir((root / "base").c_str());
    ko::test::resetVfs();
    {
        RenderAPI::DX11ShaderBinaries binaries(nullptr);
        binaries.addCacheDir((root / "cache").c_str(), false);
        const ko::vector<ko::basic_string<char>> noSources;
        const char code[64] = {};
        int stored = 0;
        auto key = [](int i) { return ko::basic_string<char>(serialName("fx/effect", i).c_str()) + ":DIRECTX11=true;"; };
        constexpr int kLookups = 20000;
        std::vector<ko::basic_string<char>> keys;
        // The keys looked up, spread over all stored ones, lie in the order they are asked for:
        // a caller builds its key just before the lookup, so the measure is the table's reach into
        // its entries, not the harness's reach into 100,000 scattered key strings.
        std::vector<ko::basic_string<char>> asked;
        std::size_t next = 0;
        measureGrowth(
            state, kLookups,
            [&](int n) {
                for (; stored < n; ++stored) {
                    binaries.add(key(stored), noSources, code, sizeof(code));
                    keys.push_back(key(stored));
                }
                asked.clear();
                for (std::size_t i = 0; i < kLookups + 16; ++i) asked.push_back(keys[i * 7919 % keys.size()]);
                next = 0;
            },
            [&](int) {
                auto found = binaries.find(asked[next++]);
                benchmark::DoNotOptimize(found.get());
            });
    }
    ko::test::resetVfs();
    ko::test::setVfsBaseDir(savedBase.c_str());
    ko::test::resetVfs();
    std::filesystem::remove_all(root);
    ko_set_max_log_level(logLevel);
}
BENCHMARK(BM_Growth_ShaderCache)->Iterations(1)->Unit(benchmark::kMillisecond);

// Reads a buffer larger than the processor's caches, so that what was touched before is evicted.
void evictCaches() {
    static std::vector<char> larger(96u << 20, 1);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < larger.size(); i += 64) sum += static_cast<unsigned char>(larger[i]);
    benchmark::DoNotOptimize(sum);
}

// The shader cache's table alone, as above but without files: "find" is the entry's lookup (the
// index slot and the key's bytes), "find+ref" the compiled effect with one more reference as the
// cache's find hands it out, which also reaches the effect's reference count (an atomic add and,
// when the handle goes, an atomic subtract on memory of its own per entry). "floor" is the memory
// a "find+ref" must reach, reached directly: a 16-byte slot at a random place of an array the size
// of the table's index, then the reference count of the effect it names (added and dropped), with
// the asked key's first byte read but no hash and no key compared. Its cost at 100,000 is what
// two dependent reads from memory cost on this machine; "find+ref" at 100,000 over it is the
// table's own share. "floor+hash" is the floor with the asked key hashed by the table's hash and
// the slot's place depending on it: what any hashed lookup that hands out a reference costs at
// least, whatever the table's layout ("find+ref" over it is the probe, the key record and the
// key's compare).
// The second argument 1 ("cold") evicts the caches after each fill, so the lookups find neither
// the table nor the counts in them (as a cache of many entries asked now and then between other
// work would); 0 times them right after the fill, which leaves much of both in the last level.
void BM_Growth_ShaderCacheTable(benchmark::State& state) {
    const int road = static_cast<int>(state.range(0));
    const bool cold = state.range(1) != 0;
    RenderAPI::ShaderBinaryTable table;
    auto key = [](int i) { return ko::basic_string<char>(serialName("fx/effect", i).c_str()) + ":DIRECTX11=true;"; };
    constexpr int kLookups = 20000;
    std::vector<ko::basic_string<char>> keys, asked;
    std::vector<kovfs::MemBuffer*> blobs;  // held by the table
    struct FloorSlot {
        kovfs::MemBuffer* blob;
        std::uint64_t rest;
    };
    std::vector<FloorSlot> floorSlots;
    std::vector<std::uint32_t> floorAsked;
    std::size_t next = 0;
    int stored = 0;
    measureGrowth(
        state, kLookups,
        [&](int n) {
            for (; stored < n; ++stored) {
                keys.push_back(key(stored));
                auto blob = kovfs::MemBuffer::create(64);
                blobs.push_back(blob.get());
                table.setBlob(table.obtain(keys.back()), std::move(blob));
            }
            asked.clear();
            for (std::size_t i = 0; i < kLookups + 16; ++i) asked.push_back(keys[i * 7919 % keys.size()]);
            // As large as the table's index (a power of two at least twice the entries), every slot
            // naming an effect, asked at places spread as the keys' hashes spread them.
            std::size_t slots = 16;
            while (slots < 2 * keys.size() + 2) slots *= 2;
            floorSlots.assign(slots, FloorSlot{});
            for (std::size_t i = 0; i < slots; ++i) floorSlots[i].blob = blobs[i % blobs.size()];
            floorAsked.clear();
            for (std::size_t i = 0; i < kLookups + 16; ++i)
                floorAsked.push_back(static_cast<std::uint32_t>((i * 2654435761u + 12345) % slots));
            next = 0;
            if (cold) evictCaches();
        },
        [&](int) {
            const ko::basic_string<char>& asking = asked[next];
            if (road == 3) {
                const std::uint64_t hash = RenderAPI::shaderKeyHash(asking.data(), asking.size());
                const std::size_t at = (floorAsked[next] + (hash >> 60)) & (floorSlots.size() - 1);
                ko::Ptr<kovfs::MemBuffer, kovfs::IBuffer::Deleter> found(floorSlots[at].blob);
                benchmark::DoNotOptimize(found.get());
            } else if (road == 2) {
                benchmark::DoNotOptimize(asking.data()[0]);
                ko::Ptr<kovfs::MemBuffer, kovfs::IBuffer::Deleter> found(floorSlots[floorAsked[next]].blob);
                benchmark::DoNotOptimize(found.get());
            } else if (road == 1) {
                auto found = table.findBlob(asking);
                benchmark::DoNotOptimize(found.get());
            } else {
                benchmark::DoNotOptimize(table.find(asking));
            }
            ++next;
        });
    const char* const roads[] = {"find", "find+ref", "floor", "floor+hash"};
    state.SetLabel(std::string(roads[road]) + (cold ? " cold" : ""));
}
BENCHMARK(BM_Growth_ShaderCacheTable)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Textures of one kind held by the host (100,000 in the registered runs), then released one by
// one and collected: "teardown_ms" is the release and collection, "us_per_texture" the same per
// texture.
void BM_TeardownTextures(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));  // 0 plain, 1 file, 2 render target
    const int kTextures = static_cast<int>(state.range(1));
    double ms = 0;
    for (auto _ : state) {
        TextureBench bench;
        if (!bench.manager()) return state.SkipWithError("no device");
        RenderAPI::DX11TextureManager* manager = bench.manager();
        manager->driverList.add(new TakeAllDriver());
        std::vector<RenderAPI::TexturePtr> held;
        held.reserve(static_cast<std::size_t>(kTextures));
        for (int i = 0; i < kTextures; ++i) {
            const std::string name = serialName("t", i);
            if (kind == 1) {
                held.push_back(manager->loadTexture(name.c_str(), true, RenderAPI::kDefaultLoadParam, 1, "bench"));
            } else {
                held.push_back(manager->createTexture(kind == 0 ? plainDesc(name) : targetDesc(name), "bench"));
            }
        }
        const auto start = Clock::now();
        for (RenderAPI::TexturePtr& texture : held) texture.reset();
        manager->collectGarbage();
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    state.SetLabel(kind == 0 ? "created" : kind == 1 ? "loaded by name" : "render targets");
    state.counters["teardown_ms"] = ms;
    state.counters["us_per_texture"] = ms * 1000.0 / kTextures;
}
BENCHMARK(BM_TeardownTextures)
    ->Args({0, 100000})
    ->Args({1, 100000})
    ->Args({2, 100000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
