// A started renderer whose shader manager compiled an effect with a draw technique (vertex and
// pixel shader) and a compute technique, with vertex, index and argument buffers made on its
// device, and the observers of draw and compute submission: the software device's call log, the
// GPU command ring and the statistics counters. Ring queries complete only when a test says so,
// so the ring shows every record a test's calls added.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <d3d11/test_control.h>

#include "Buffers/DX11Buffer.h"
#include "Buffers/DX11IndexBuffer.h"
#include "Buffers/DX11StructuredBuffer.h"
#include "Buffers/DX11VertexBuffer.h"
#include "Frame/TdrCommands.h"
#include "shader_manager_fixture.h"

namespace draw_submission_test {

using namespace shader_manager_test;
using d3d11::test::CallKind;
using d3d11::test::CallRecord;
using RenderAPI::DX11Buffer;
using RenderAPI::DX11IndexBuffer;
using RenderAPI::DX11StructuredBuffer;
using RenderAPI::DX11VertexBuffer;

inline const std::string kDraws = R"(
float4 tint;
RWStructuredBuffer<float4> results;
float4 VS(float3 pos : POSITION) : SV_Position { return float4(pos, 1) * tint; }
float4 PS() : SV_Target { return tint; }
[numthreads(8, 8, 1)] void CS(uint3 id : SV_DispatchThreadID) { results[id.x] = tint; }
technique11 Draw {
    pass P0 { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); }
}
technique11 Compute {
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS())); }
}
)";

// The calls a draw or dispatch makes on the input assembler and the draw calls themselves.
inline bool submissionCall(CallKind kind) {
    switch (kind) {
    case CallKind::IASetInputLayout:
    case CallKind::IASetVertexBuffers:
    case CallKind::IASetIndexBuffer:
    case CallKind::IASetPrimitiveTopology:
    case CallKind::Draw:
    case CallKind::DrawIndexed:
    case CallKind::DrawInstanced:
    case CallKind::DrawIndexedInstanced:
    case CallKind::DrawInstancedIndirect:
    case CallKind::DrawIndexedInstancedIndirect:
    case CallKind::Dispatch:
    case CallKind::DispatchIndirect:
        return true;
    default:
        return false;
    }
}

inline bool deviceWork(CallKind kind) {
    return submissionCall(kind) && kind != CallKind::IASetInputLayout && kind != CallKind::IASetVertexBuffers &&
           kind != CallKind::IASetIndexBuffer && kind != CallKind::IASetPrimitiveTopology;
}

class DrawSubmissionTest : public ShaderManagerTest {
protected:
    void SetUp() override {
        ShaderManagerTest::SetUp();
        writeFile(files.shaders / "draws.fx", kDraws);
        makeShader();
        makeBuffers();
        // Records stay pending until a test completes their queries, so the ring shows them all.
        d3d11::test::setQueryCompletion(d3d11::test::QueryCompletion::Manual);
        ko::test::clearCapturedLogs();
    }
    void TearDown() override {
        releaseBuffers();
        d3d11::test::completeAllQueries();
        ShaderManagerTest::TearDown();
    }

    // The shader of "draws.fx" from the current renderer's manager, with its technique and
    // semantic handles.
    void makeShader() {
        shader = create("draws.fx", "draws.fx");
        ASSERT_NE(shader, nullptr);
        drawTechnique = shader->getTechniqueHandle("Draw");
        computeTechnique = shader->getTechniqueHandle("Compute");
        ASSERT_NE(drawTechnique, 0u);
        ASSERT_NE(computeTechnique, 0u);
        position = shader->getSemanticHandle("POSITION0");
    }
    // Vertex, index and argument buffers made straight on the renderer's device.
    void makeBuffers() {
        vertices = std::make_unique<DX11VertexBuffer>("test");
        vertices->elementCount = 1;
        vertices->elementFormats[0] = DXGI_FORMAT_R32G32B32_FLOAT;
        vertices->stride = 12;
        vertices->count = 36;
        vertices->buffer = makeBuffer(12 * 36, D3D11_BIND_VERTEX_BUFFER, 0);
        for (std::uint32_t size : {2u, 4u}) {
            auto ib = std::make_unique<DX11IndexBuffer>("test");
            ib->indexSize = size;
            ib->count = 36;
            ib->buffer = makeBuffer(size * 36, D3D11_BIND_INDEX_BUFFER, 0);
            (size == 2 ? indices16 : indices32) = std::move(ib);
        }
        args = std::make_unique<DX11Buffer>("test");
        args->elementSize = 4;
        args->count = 8;
        args->byteSize = 32;
        args->buffer = makeBuffer(32, 0, D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS);
        structuredArgs = std::make_unique<DX11StructuredBuffer>("test");
        structuredArgs->stride = 20;
        structuredArgs->count = 2;
        structuredArgs->byteSize = 40;
        structuredArgs->buffer = makeBuffer(40, 0, D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS);
    }
    void releaseBuffers() {
        vertices.reset();
        indices16.reset();
        indices32.reset();
        args.reset();
        structuredArgs.reset();
    }

    ID3D11Buffer* makeBuffer(UINT size, UINT bind, UINT misc) {
        D3D11_BUFFER_DESC desc = {};
        desc.ByteWidth = size;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = bind;
        desc.MiscFlags = misc;
        ID3D11Buffer* buffer = nullptr;
        EXPECT_EQ(renderer->device->CreateBuffer(&desc, nullptr, &buffer), S_OK);
        return buffer;
    }

    // Selects the draw technique with the vertex buffer bound and `ib` (or none) as indices, and
    // starts the call log and counters afresh.
    void prepareDraw(RenderAPI::IIndexBuffer* ib) {
        EXPECT_EQ(renderer->setShader(shader, drawTechnique), 1);
        EXPECT_TRUE(renderer->bindStream(shader, position, vertices.get(), element(0), render::VSI_PER_VERTEX));
        EXPECT_TRUE(renderer->setIndices(shader, ib));
        startLog();
    }
    void startLog() {
        d3d11::test::clearCallLog(renderer->context);
        renderer->statistics.resetFrameCounters();
        ringStart = tdrTimestampsBuffer.count();
    }
    static render::stream_handle_s* element(std::uintptr_t e) { return reinterpret_cast<render::stream_handle_s*>(e); }

    std::vector<CallRecord> calls(bool (*which)(CallKind) = submissionCall) const {
        std::vector<CallRecord> out;
        for (CallRecord& c : d3d11::test::callLog(renderer->context))
            if (which(c.kind)) out.push_back(std::move(c));
        return out;
    }
    const CallRecord* find(const std::vector<CallRecord>& log, CallKind kind) const {
        for (const CallRecord& c : log)
            if (c.kind == kind) return &c;
        return nullptr;
    }
    // The records this test's calls added to the ring.
    std::vector<TdrCommand> newRecords() const {
        std::vector<TdrCommand> out;
        for (std::int32_t i = ringStart; i < tdrTimestampsBuffer.count(); ++i) out.push_back(tdrTimestampsBuffer.pending(i));
        return out;
    }
    std::int64_t counter(int which) const { return renderer->statistics.getValue(which); }

    DX11Shader* shader = nullptr;
    std::uint64_t drawTechnique = 0;
    std::uint64_t computeTechnique = 0;
    render::ve_handle_s* position = nullptr;
    std::unique_ptr<DX11VertexBuffer> vertices;
    std::unique_ptr<DX11IndexBuffer> indices16;
    std::unique_ptr<DX11IndexBuffer> indices32;
    std::unique_ptr<DX11Buffer> args;
    std::unique_ptr<DX11StructuredBuffer> structuredArgs;
    std::int32_t ringStart = 0;
};

inline std::vector<std::uint64_t> values(std::initializer_list<std::uint64_t> v) { return v; }

}  // namespace draw_submission_test
