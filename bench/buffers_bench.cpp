// Cost of the host's per-draw constant-buffer road against the raw device calls it makes, on
// the software device with its call log off: the buffer's update (UpdateSubresource of a
// default buffer) or map/unmap (Map with discard of a dynamic one) and the binding of its
// Direct3D buffer with VSSetConstantBuffers, as the draw path binds it. Each benchmark times
// both roads in the same run, in alternating batches, and reports their ratio ("host/raw") and
// the heap allocations of the whole process per host update in steady state ("allocs/update");
// an update that allocates makes the benchmark report an error.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <d3d11.h>

#include <cstring>

#include "Buffers/DX11ConstantBuffer.h"
#include "Renderer/DX11Renderer.h"
#include "alternating_roads.h"
#include "software_device.h"

namespace {

constexpr int kBatch = 256;  // updates per timed batch of each road
constexpr UINT kSize = 256;  // bytes of the constant buffer: a typical per-draw block

// Both roads through the shared timing, with the allocations counted per update.
template <class Host, class Raw>
void compareRoads(benchmark::State& state, Host host, Raw raw) {
    bench::compareRoads(state, kBatch, host, raw, [] {}, "allocs/update",
                        "a steady-state constant-buffer update allocated on the heap");
}

struct Constants {
    float values[kSize / sizeof(float)];
};

// The host's constant buffer of the renderer's manager and a raw Direct3D buffer of the same
// description, each bound to vertex-shader slot 0 the way the draw path binds it.
class ConstantBufferRoads {
    bench::StartedRenderer started_;  // first: it ends after the handle and the raw buffer are let go

public:
    explicit ConstantBufferRoads(int flags) {
        RenderAPI::DX11Renderer* renderer = started_.renderer();
        if (!renderer) return;
        context = renderer->context;
        host = renderer->createConstantBuffer(kSize, flags, "bench", nullptr);
        hostBuffer_ = static_cast<RenderAPI::DX11ConstantBuffer*>(host.get())->buffer;
        if (!hostBuffer_) return;
        D3D11_BUFFER_DESC desc{};
        hostBuffer_->GetDesc(&desc);
        renderer->device->CreateBuffer(&desc, nullptr, &raw_);
    }
    ~ConstantBufferRoads() {
        if (context) {
            ID3D11Buffer* none = nullptr;
            context->VSSetConstantBuffers(0, 1, &none);
        }
        if (raw_) raw_->Release();
    }
    ConstantBufferRoads(const ConstantBufferRoads&) = delete;
    ConstantBufferRoads& operator=(const ConstantBufferRoads&) = delete;

    bool ready() const { return raw_ != nullptr; }
    void updateHost(const Constants& constants) { host->update(&constants, kSize); }
    void mapHost(const Constants& constants) {
        if (void* mapped = host->map()) {
            std::memcpy(mapped, &constants, kSize);
            host->unmap();
        }
    }
    void bindHost() { context->VSSetConstantBuffers(0, 1, &hostBuffer_); }
    void updateRaw(const Constants& constants) { context->UpdateSubresource(raw_, 0, nullptr, &constants, 0, 0); }
    void mapRaw(const Constants& constants) {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        if (SUCCEEDED(context->Map(raw_, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
            std::memcpy(mapped.pData, &constants, kSize);
            context->Unmap(raw_, 0);
        }
    }
    void bindRaw() { context->VSSetConstantBuffers(0, 1, &raw_); }

    ID3D11DeviceContext* context = nullptr;
    RenderAPI::ConstantBufferPtr host;

private:
    ID3D11Buffer* hostBuffer_ = nullptr;
    ID3D11Buffer* raw_ = nullptr;
};

// One write of the constants into a buffer of the roads.
using Write = void (ConstantBufferRoads::*)(const Constants&);

// The host's write of a buffer of `flags`, then its bind, against the raw write and bind.
void writeAndBind(benchmark::State& state, int flags, Write hostWrite, Write rawWrite) {
    ConstantBufferRoads roads(flags);
    if (!roads.ready()) return state.SkipWithError("no renderer or constant buffer");
    Constants constants{};
    compareRoads(
        state,
        [&](int i) {
            constants.values[0] = static_cast<float>(i);
            (roads.*hostWrite)(constants);
            roads.bindHost();
        },
        [&](int i) {
            constants.values[0] = static_cast<float>(i);
            (roads.*rawWrite)(constants);
            roads.bindRaw();
        });
}

// A default constant buffer: update with the buffer's size (UpdateSubresource), then bind.
void BM_ConstantBufferUpdateAndBind(benchmark::State& state) {
    writeAndBind(state, 0, &ConstantBufferRoads::updateHost, &ConstantBufferRoads::updateRaw);
}
BENCHMARK(BM_ConstantBufferUpdateAndBind);

// A dynamic constant buffer written through map and unmap, then bound.
void BM_DynamicConstantBufferMapAndBind(benchmark::State& state) {
    writeAndBind(state, RenderAPI::BF_CPU_WRITE, &ConstantBufferRoads::mapHost, &ConstantBufferRoads::mapRaw);
}
BENCHMARK(BM_DynamicConstantBufferMapAndBind);

// The same dynamic buffer through update, which maps it with discard itself.
void BM_DynamicConstantBufferUpdateAndBind(benchmark::State& state) {
    writeAndBind(state, RenderAPI::BF_CPU_WRITE, &ConstantBufferRoads::updateHost, &ConstantBufferRoads::mapRaw);
}
BENCHMARK(BM_DynamicConstantBufferUpdateAndBind);

}  // namespace
