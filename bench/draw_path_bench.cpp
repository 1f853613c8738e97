// The host's draw road against the raw context calls it makes, in one run: after one setShader,
// per draw an update of the host's per-draw constant buffer, bindStream, setIndices and an
// indexed draw of 12 triangles (input layout, vertex buffer, topology, the pass's constant
// buffers and shaders, index buffer, the draw between two ring-record queries and the retire
// polls), with Args = draws per frame (1, 100, 10000); a frame ends untimed between batches.
// Two raw roads: BM_DrawPath's makes the 14 context calls alone; BM_DrawPathRawPolls's also makes
// the two removal-event polls (WaitForSingleObject(event, 0) on the renderer's event, before the
// draw and before its end record), platform calls the renderer must make around every draw, so
// its ratio is the renderer's own work alone.
// "host/raw" is the ratio per draw; a raw road whose calls differ from the renderer's fails the
// benchmark, and so does a host road that allocates in steady state ("allocs/draw"). On the
// software device with its call log off; every ring query is done at once, so each draw's
// retire step retires both of its records and the ring never grows.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <d3d11.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include <d3d11/test_control.h>

#include "Buffers/DX11ConstantBuffer.h"
#include "Buffers/DX11IndexBuffer.h"
#include "Buffers/DX11VertexBuffer.h"
#include "Effects/d3dx11effect.h"
#include "Renderer/DX11Renderer.h"
#include "Renderer/RendererGlobals.h"
#include "Shaders/DX11Shader.h"
#include "Shaders/DX11ShaderManager.h"
#include "alternating_roads.h"
#include "same_device_calls.h"
#include "software_device.h"

namespace {

const char* const kEffect = R"(
cbuffer PerDraw { float4x4 world; float4 tint; };
float4 VS(float3 p : POSITION, float2 uv : TEXCOORD0) : SV_Position { return mul(float4(p, 1), world) + float4(uv, 0, 0); }
float4 PS() : SV_Target { return tint; }
technique11 Draw { pass P0 { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); } }
)";

struct PerDraw {
    float world[16];
    float tint[4];
};

constexpr int kVertices = 36;
constexpr int kTriangles = 12;

void ringQueriesDoneAtOnce() { d3d11::test::setQueryCompletion(d3d11::test::QueryCompletion::AfterPolls, 0); }

// A started renderer with the effect made through the host's shader manager from compiled bytes,
// the technique selected, and the host's buffers: 36 vertices of position and texture
// coordinate, 36 16-bit indices, the per-draw constant buffer set on the effect's "PerDraw".
class DrawSetUp {
public:
    DrawSetUp() : started_(640, 480, "", ringQueriesDoneAtOnce) {
        RenderAPI::DX11Renderer* r = started_.renderer();
        if (!r) return;
        RenderAPI::IShaderManager& manager = r->getShaderManager();
        char errors[512] = {};
        std::size_t size = 0;
        void* blob = manager.compileShader(kEffect, nullptr, 0, "draw_path.fx", errors, sizeof(errors), &size);
        if (!blob) return;
        shader = static_cast<RenderAPI::DX11Shader*>(manager.createShaderFromBlob(blob, size, "draw_path.fx"));
        manager.freeBlob(blob);
        if (!shader) return;
        technique = shader->getTechniqueHandle("Draw");
        position = shader->getSemanticHandle("POSITION0");
        uv = shader->getSemanticHandle("TEXCOORD0");

        render::ELEMENTTYPE_ENUM elements[] = {render::ET_FLOAT3, render::ET_FLOAT2};
        std::vector<float> vertexData(kVertices * 5);
        std::iota(vertexData.begin(), vertexData.end(), 0.0f);
        vertices = r->createVertexBuffer(kVertices, elements, 2, render::BU_IMMUTABLE, "bench", vertexData.data());
        std::vector<std::uint16_t> indexData(kVertices);
        std::iota(indexData.begin(), indexData.end(), std::uint16_t(0));
        indices = r->createIndexBuffer(kVertices, 16, render::PRIM_TRIANGLELIST, render::BU_IMMUTABLE, "bench",
                                       indexData.data());
        constants = r->createConstantBuffer(sizeof(PerDraw), 0, "bench", nullptr);
        if (!vertices || !indices || !constants) return;
        shader->setParam(shader->getParamHandle("PerDraw"), constants.get());
        ready_ = technique != 0 && position && uv && r->setShader(shader, technique) == 1;
    }
    ~DrawSetUp() {
        if (RenderAPI::DX11Renderer* r = started_.renderer()) r->setShader(nullptr, 0);
    }
    DrawSetUp(const DrawSetUp&) = delete;
    DrawSetUp& operator=(const DrawSetUp&) = delete;

    RenderAPI::DX11Renderer* renderer() const { return ready_ ? started_.renderer() : nullptr; }

    RenderAPI::DX11Shader* shader = nullptr;
    std::uint64_t technique = 0;
    render::ve_handle_s* position = nullptr;
    render::ve_handle_s* uv = nullptr;

private:
    bench::StartedRenderer started_;  // before the buffers: it ends after they are let go

public:
    RenderAPI::VertexBufferPtr vertices;
    RenderAPI::IndexBufferPtr indices;
    RenderAPI::ConstantBufferPtr constants;

private:
    bool ready_ = false;
};

render::stream_handle_s* element(std::uintptr_t e) { return reinterpret_cast<render::stream_handle_s*>(e); }

// The context calls of one draw, with the renderer's own objects (read after a first draw made
// the input layout) and two timestamp queries of its own for the ring records; with `polls`
// also the renderer's two polls of its removal event.
class RawDraw {
public:
    RawDraw(const DrawSetUp& s, bool polls)
        : context_(s.renderer()->context), removalEvent_(polls ? deviceRemovedEvent : nullptr) {
        RenderAPI::DX11Shader* shader = s.shader;
        layout_ = shader->techniques[s.technique - 1].second.passes[0].current.layout.get();
        ID3DX11EffectPass* pass = shader->techniques[s.technique - 1].second.technique->GetPassByIndex(0);
        D3DX11_PASS_SHADER_DESC desc{};
        if (SUCCEEDED(pass->GetVertexShaderDesc(&desc))) desc.pShaderVariable->GetVertexShader(desc.ShaderIndex, &vs_);
        if (SUCCEEDED(pass->GetPixelShaderDesc(&desc))) desc.pShaderVariable->GetPixelShader(desc.ShaderIndex, &ps_);
        constants_ = static_cast<RenderAPI::DX11ConstantBuffer*>(s.constants.get())->buffer;
        vertices_ = static_cast<RenderAPI::DX11VertexBuffer*>(s.vertices.get())->buffer;
        stride_ = static_cast<RenderAPI::DX11VertexBuffer*>(s.vertices.get())->stride;
        indices_ = static_cast<RenderAPI::DX11IndexBuffer*>(s.indices.get())->buffer;
        const D3D11_QUERY_DESC timestamp{D3D11_QUERY_TIMESTAMP, 0};
        for (ID3D11Query*& query : queries_) s.renderer()->device->CreateQuery(&timestamp, &query);
    }
    ~RawDraw() {
        for (IUnknown* o : std::initializer_list<IUnknown*>{vs_, ps_, queries_[0], queries_[1]})
            if (o) o->Release();
    }
    RawDraw(const RawDraw&) = delete;
    RawDraw& operator=(const RawDraw&) = delete;

    bool ready(bool polls) const {
        return layout_ && vs_ && ps_ && constants_ && vertices_ && indices_ && queries_[1] && (!polls || removalEvent_);
    }

    void draw(const PerDraw& perDraw) {
        const UINT offset = 0;
        context_->UpdateSubresource(constants_, 0, nullptr, &perDraw, 0, 0);
        context_->IASetInputLayout(layout_);
        context_->IASetVertexBuffers(0, 1, &vertices_, &stride_, &offset);
        context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context_->VSSetConstantBuffers(0, 1, &constants_);
        context_->VSSetShader(vs_, nullptr, 0);
        context_->PSSetConstantBuffers(0, 1, &constants_);
        context_->PSSetShader(ps_, nullptr, 0);
        context_->IASetIndexBuffer(indices_, DXGI_FORMAT_R16_UINT, 0);
        removalPoll();
        context_->End(queries_[0]);
        context_->DrawIndexed(3 * kTriangles, 0, 0);
        removalPoll();
        context_->End(queries_[1]);
        context_->GetData(queries_[0], nullptr, 0, D3D11_ASYNC_GETDATA_DONOTFLUSH);
        context_->GetData(queries_[1], nullptr, 0, D3D11_ASYNC_GETDATA_DONOTFLUSH);
    }

private:
    // What the renderer's removal check costs when no removal happened.
    void removalPoll() {
        if (removalEvent_) benchmark::DoNotOptimize(WaitForSingleObject(removalEvent_, 0));
    }

    ID3D11DeviceContext* context_;
    HANDLE removalEvent_;
    ID3D11InputLayout* layout_ = nullptr;
    ID3D11VertexShader* vs_ = nullptr;
    ID3D11PixelShader* ps_ = nullptr;
    ID3D11Buffer* constants_ = nullptr;
    ID3D11Buffer* vertices_ = nullptr;
    UINT stride_ = 0;
    ID3D11Buffer* indices_ = nullptr;
    ID3D11Query* queries_[2] = {};
};

void drawPath(benchmark::State& state, bool rawPolls) {
    DrawSetUp s;
    RenderAPI::DX11Renderer* renderer = s.renderer();
    if (!renderer) return state.SkipWithError("the renderer, the effect or the buffers were not made");
    RenderAPI::DX11Shader* shader = s.shader;
    PerDraw perDraw{};
    auto host = [&](int i) {
        perDraw.tint[0] = float(i);
        s.constants->update(&perDraw, sizeof(perDraw));
        renderer->bindStream(shader, s.position, s.vertices.get(), element(0), render::VSI_PER_VERTEX);
        renderer->bindStream(shader, s.uv, s.vertices.get(), element(1), render::VSI_PER_VERTEX);
        renderer->setIndices(shader, s.indices.get());
        renderer->draw(0, shader, render::PRIM_TRIANGLELIST, 0, kTriangles, 0, "");
    };
    host(0);  // makes the pass's input layout
    RawDraw raw(s, rawPolls);
    if (!raw.ready(rawPolls))
        return state.SkipWithError("the raw road's objects (or the removal event) were not made");
    auto rawDraw = [&](int i) {
        perDraw.tint[0] = float(i);
        raw.draw(perDraw);
    };
    if (const std::string difference =
            bench::deviceCallDifference(renderer->device, renderer->context, [&] { host(1); }, [&] { rawDraw(1); });
        !difference.empty())
        return state.SkipWithError(difference.c_str());
    auto frameEnd = [&] {
        renderer->endFrame();
        renderer->beginFrame();
    };
    bench::compareRoads(state, int(state.range(0)), host, rawDraw, frameEnd, "allocs/draw",
                        "a steady-state draw allocated on the heap");
}

// Raw road: the 14 context calls.
void BM_DrawPath(benchmark::State& state) { drawPath(state, false); }
BENCHMARK(BM_DrawPath)->ArgName("draws/frame")->Arg(1)->Arg(100)->Arg(10000);

// Raw road: the 14 context calls and the two removal polls.
void BM_DrawPathRawPolls(benchmark::State& state) { drawPath(state, true); }
BENCHMARK(BM_DrawPathRawPolls)->ArgName("draws/frame")->Arg(1)->Arg(100)->Arg(10000);

}  // namespace
