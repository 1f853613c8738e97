// A push/pop pair of a frame buffer with one colour and one depth target over the screen frame
// buffer, against the raw Direct3D calls it makes (OMSetRenderTargets and RSSetViewports for the
// frame buffer, then for the screen), both roads in the same run in alternating batches, with
// their ratio ("host/raw"). The renderer's road also writes two ring records (a timestamp End
// each) and marks the frame buffer's mips stale. Between batches, untimed, a frame retires the
// ring's records; the pushes and pops themselves must not allocate (the benchmark fails when
// they do). On the software device with its call log off.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <d3d11.h>

#include <d3d11/test_control.h>

#include "FrameBuffers/DX11FrameBuffer.h"
#include "Renderer/DX11Renderer.h"
#include "Textures/DX11RenderTarget.h"
#include "alternating_roads.h"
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
    auto raw = [&](int) {
        context->OMSetRenderTargets(1, colour, depth);
        context->RSSetViewports(1, &viewport);
        context->OMSetRenderTargets(1, screenColour, screenDepth);
        context->RSSetViewports(1, &screenViewport);
    };
    auto retire = [&] {
        renderer->beginFrame();
        renderer->endFrame();
    };
    bench::compareRoads(state, kBatch, host, raw, retire, "allocs/push",
                        "a steady-state push/pop pair allocated on the heap");
}
BENCHMARK(BM_FrameBufferPushPop);

}  // namespace
