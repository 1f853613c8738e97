// A per-draw rebind of 8 pixel-stage shader resources of which one changes from draw to draw,
// through the renderer's slot tracking, against the raw PSSetShaderResources call the tracking
// makes for it (from the changed slot to the last, the same views), both roads in the same run in
// alternating batches, with their ratio ("host/raw"). The argument is the slot that changes: 0
// rebinds all eight, 7 only the last. The binds must not allocate (the benchmark fails when they
// do). On the software device with its call log off.
#include <benchmark/benchmark.h>

#include <d3d11.h>

#include <cstdint>
#include <vector>

#include "Renderer/DX11Renderer.h"
#include "alternating_roads.h"
#include "ko/log.h"
#include "software_device.h"

namespace {

constexpr int kBatch = 256;  // draws per timed batch of each road
constexpr UINT kViews = 8;

// A renderer over the software device (no start-up: the slot tracking needs only the context)
// and nine shader-resource views of one small texture: eight for the slots, one to swap in.
class TrackedViews : public bench::SoftwareDevice {
public:
    TrackedViews() : logLevel_(ko_get_max_log_level()) {
        ko_set_max_log_level(8);
        renderer = new RenderAPI::DX11Renderer();
        renderer->device = device;
        renderer->context = context;
        device->AddRef();  // the renderer releases its own references at shutdown
        context->AddRef();
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = desc.Height = 4;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        if (FAILED(device->CreateTexture2D(&desc, nullptr, &texture_))) return;
        for (auto& view : views) {
            if (FAILED(device->CreateShaderResourceView(texture_, nullptr, &view))) return;
        }
        ready = true;
    }
    ~TrackedViews() {
        renderer->shutdown();
        for (auto* view : views) {
            if (view) view->Release();
        }
        if (texture_) texture_->Release();
        ko_set_max_log_level(logLevel_);
    }
    TrackedViews(const TrackedViews&) = delete;
    TrackedViews& operator=(const TrackedViews&) = delete;

    RenderAPI::DX11Renderer* renderer = nullptr;
    ID3D11ShaderResourceView* views[kViews + 1] = {};
    bool ready = false;

private:
    int logLevel_;
    ID3D11Texture2D* texture_ = nullptr;
};

void BM_SlotTrackingRebind(benchmark::State& state) {
    TrackedViews on;
    if (!on.ready) {
        state.SkipWithError("the software device made no views");
        return;
    }
    const UINT changed = static_cast<UINT>(state.range(0));
    // Two sets of eight views that differ only at the changed slot; the draws alternate them.
    ID3D11ShaderResourceView* sets[2][kViews];
    for (UINT i = 0; i < kViews; ++i) sets[0][i] = sets[1][i] = on.views[i];
    sets[1][changed] = on.views[kViews];

    RenderAPI::DX11Renderer* renderer = on.renderer;
    ID3D11DeviceContext* context = on.context;
    auto host = [&](int draw) {
        renderer->setShaderResources(RenderAPI::ST_PIXEL, &ID3D11DeviceContext::PSSetShaderResources, 0, kViews,
                                     sets[draw & 1]);
    };
    auto raw = [&](int draw) { context->PSSetShaderResources(changed, kViews - changed, sets[draw & 1] + changed); };

    // Warm-up, and a check that the tracking makes exactly the call the raw road makes.
    d3d11::test::setCallLogEnabled(true);
    d3d11::test::clearCallLog(context);
    host(0);
    host(1);
    const auto log = d3d11::test::callLog(context);
    d3d11::test::setCallLogEnabled(false);
    if (log.size() != 2 || log[1].values != std::vector<std::uint64_t>{changed, kViews - changed}) {
        state.SkipWithError("the tracking did not rebind from the changed slot");
        return;
    }
    state.counters["changed slot"] = changed;
    bench::compareRoads(state, kBatch, host, raw, [] {}, "allocs/bind", "a rebind allocated on the heap");
}
BENCHMARK(BM_SlotTrackingRebind)->Arg(0)->Arg(4)->Arg(7);

}  // namespace
