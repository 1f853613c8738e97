// A push/pop pair of a frame buffer with one colour and one depth target over the screen frame
// buffer, against the raw Direct3D calls it makes (per change the constant-buffer resets of slot
// tracking, OMSetRenderTargets and RSSetViewports, and a timestamp End for each of its two ring
// records), both roads in the same run in alternating batches, with their ratio ("host/raw"); a
// raw road whose calls differ from the renderer's fails the benchmark. The renderer's road also
// writes the two ring records and marks the frame buffer's mips stale. Between batches, untimed, a frame retires the
// ring's records; the pushes and pops themselves must not allocate (the benchmark fails when
// they do). On the software device with its call log off.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <d3d11.h>

#include <d3d11/test_control.h>

#include "FrameBuffers/DX11FrameBuffer.h"
#include "Renderer/DX11Renderer.h"
#include "Slots/DX11SlotBinder.h"
#include "Textures/DX11RenderTarget.h"
#include "alternating_roads.h"
#include "same_device_calls.h"
#include "software_device.h"

namespace {

constexpr int kBatch = 256;  // push/pop pairs per timed batch of each road
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Every ring query is done at once, so that each frame retires all the records of a batch.
void ringQueriesDoneAtOnce() { d3d11::test::setQueryCompletion(d3d11::test::QueryCompletion::AfterPolls, 0); }

// A renderer started on a window of the Windows subset, with a frame buffer of one colour and
// one depth target of the screen's size.
class PushedFrameBuffer {
public:
    PushedFrameBuffer() : started_(kWidth, kHeight, "avi = true", ringQueriesDoneAtOnce) {
        if (!renderer()) return;
        RenderAPI::TextureDesc descs[2] = {
            RenderAPI::TextureDesc("bench.colour", kWidth, kHeight, 1, 1, render::FMT_R8G8B8A8, 1,
                                   RenderAPI::TEXTURE_TYPE_2D, RenderAPI::TEXTURE_FLAG_COLOR_TARGET, render::MSAA_NONE),
            RenderAPI::TextureDesc("bench.depth", kWidth, kHeight, 1, 1, render::FMT_D24S8, 1,
                                   RenderAPI::TEXTURE_TYPE_2D, RenderAPI::TEXTURE_FLAG_DEPTH_TARGET, render::MSAA_NONE),
        };
        frameBuffer_ = static_cast<RenderAPI::DX11FrameBuffer*>(renderer()->createFrameBuffer(descs, 2, "bench"));
    }
    ~PushedFrameBuffer() {
        if (frameBuffer_) frameBuffer_->release();
    }
    PushedFrameBuffer(const PushedFrameBuffer&) = delete;
    PushedFrameBuffer& operator=(const PushedFrameBuffer&) = delete;

    RenderAPI::DX11Renderer* renderer() const { return started_.renderer(); }
    RenderAPI::DX11FrameBuffer* frameBuffer() const { return frameBuffer_; }

private:
    bench::StartedRenderer started_;  // first: it ends after the frame buffer is released
    RenderAPI::DX11FrameBuffer* frameBuffer_ = nullptr;
};

RenderAPI::DX11RenderTarget* target(const RenderAPI::TexturePtr& texture) {
    return static_cast<RenderAPI::DX11RenderTarget*>(texture.get());
}

void BM_FrameBufferPushPop(benchmark::State& state) {
    PushedFrameBuffer on;
    RenderAPI::DX11Renderer* renderer = on.renderer();
    RenderAPI::DX11FrameBuffer* frameBuffer = on.frameBuffer();
    if (!renderer || !frameBuffer) {
        state.SkipWithError("the renderer did not start or made no frame buffer");
        return;
    }
    RenderAPI::DX11FrameBuffer* screen = renderer->screenFrameBuffer;
    ID3D11DeviceContext* context = renderer->context;
    ID3D11RenderTargetView* const colour[1] = {target(frameBuffer->colorBuffers[0])->rtv};
    ID3D11DepthStencilView* const depth = target(frameBuffer->depthStencilBuffer)->dsv;
    ID3D11RenderTargetView* const screenColour[1] = {target(screen->colorBuffers[0])->rtv};
    ID3D11DepthStencilView* const screenDepth = target(screen->depthStencilBuffer)->dsv;
    const D3D11_VIEWPORT viewport = frameBuffer->viewports.back();
    const D3D11_VIEWPORT screenViewport = screen->viewports.back();

    auto host = [&](int) {
        renderer->pushFrameBuffer(frameBuffer, 0, 1);
        renderer->popFrameBuffer();
    };
    // The renderer's calls, with queries of the raw road's own for the two ring records: each
    // change of frame buffer first resets the constant buffers below the slot binder's pool on
    // every stage (what slot tracking sends), then binds the targets and the viewport; the push's
    // record ends its query after the push, the pop's before the pop.
    ID3D11Query* queries[2] = {};
    const D3D11_QUERY_DESC timestamp{D3D11_QUERY_TIMESTAMP, 0};
    for (ID3D11Query*& query : queries) renderer->device->CreateQuery(&timestamp, &query);
    const UINT resetSlots = renderer->slotBinder ? renderer->slotBinder->cbPoolFirst
                                                 : D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;
    ID3D11Buffer* const noBuffers[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
    auto resetConstantBuffers = [&] {
        context->CSSetConstantBuffers(0, resetSlots, noBuffers);
        context->VSSetConstantBuffers(0, resetSlots, noBuffers);
        context->PSSetConstantBuffers(0, resetSlots, noBuffers);
        context->GSSetConstantBuffers(0, resetSlots, noBuffers);
        context->HSSetConstantBuffers(0, resetSlots, noBuffers);
        context->DSSetConstantBuffers(0, resetSlots, noBuffers);
    };
    auto raw = [&](int) {
        resetConstantBuffers();
        context->OMSetRenderTargets(1, colour, depth);
        context->RSSetViewports(1, &viewport);
        context->End(queries[0]);
        context->End(queries[1]);
        resetConstantBuffers();
        context->OMSetRenderTargets(1, screenColour, screenDepth);
        context->RSSetViewports(1, &screenViewport);
    };
    auto retire = [&] {
        renderer->beginFrame();
        renderer->endFrame();
    };
    if (const std::string difference =
            bench::deviceCallDifference(renderer->device, context, [&] { host(0); }, [&] { raw(0); });
        !difference.empty()) {
        state.SkipWithError(difference.c_str());
        return;
    }
    bench::compareRoads(state, kBatch, host, raw, retire, "allocs/push",
                        "a steady-state push/pop pair allocated on the heap");
    for (ID3D11Query* query : queries) {
        if (query) query->Release();
    }
}
BENCHMARK(BM_FrameBufferPushPop);

}  // namespace
