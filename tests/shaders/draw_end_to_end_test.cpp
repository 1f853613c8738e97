// One effect file from disk to the device: the shader manager compiles it and writes it to the
// writable shader cache; a second renderer (a fresh manager, as in the next run of the program)
// loads it from that cache without compiling, and the host's setShader, bindStream, setIndices,
// draw and compute on it reach the software device as the exact calls below, counted in the
// statistics and framed by ring records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "draw_submission_fixture.h"

namespace {

using namespace draw_submission_test;
using shader_files::digestOf;
using shader_files::text;
using shader_files::u16;
using shader_files::u32;

const std::string kKey = "draws.fx:DIRECTX11=true;";
const render::float4 kTint = {{1.0f, 0.5f, 0.25f, 1.0f}};

// The host's resources of one frame, made through the renderer: 36 positions, 36 16-bit
// indices (12 triangles) and a structured buffer the compute pass writes through its view.
struct HostMesh {
    explicit HostMesh(RenderAPI::DX11Renderer* r) {
        render::ELEMENTTYPE_ENUM elements[] = {render::ET_FLOAT3};
        std::vector<float> positions(36 * 3);
        std::iota(positions.begin(), positions.end(), 0.0f);
        vertices = r->createVertexBuffer(36, elements, 1, render::BU_IMMUTABLE, "e2e", positions.data());
        std::vector<std::uint16_t> triangles(36);
        std::iota(triangles.begin(), triangles.end(), std::uint16_t(0));
        indices = r->createIndexBuffer(36, 16, render::PRIM_TRIANGLELIST, render::BU_IMMUTABLE, "e2e", triangles.data());
        results = r->createStructuredBuffer(16, 64, RenderAPI::BF_UAV, nullptr, 0, "e2e");
    }
    ID3D11Buffer* vertexBuffer() const { return static_cast<DX11VertexBuffer*>(vertices.get())->buffer; }
    ID3D11Buffer* indexBuffer() const { return static_cast<DX11IndexBuffer*>(indices.get())->buffer; }
    ID3D11UnorderedAccessView* resultsView() const { return static_cast<DX11StructuredBuffer*>(results.get())->uav; }

    RenderAPI::VertexBufferPtr vertices;
    RenderAPI::IndexBufferPtr indices;
    RenderAPI::StructuredBufferPtr results;
};

// The device objects one frame binds that the effect owns.
struct EffectObjects {
    ID3D11InputLayout* layout = nullptr;
    ID3D11Buffer* globals = nullptr;  // the effect's own "$Globals" buffer
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    ID3D11ComputeShader* cs = nullptr;
};

class DrawEndToEndTest : public DrawSubmissionTest {
protected:
    std::string startConfig() const override {
        return "dx11renderer = { shaderWriteDir = '" + cacheDir().string() + "' }";
    }
    std::filesystem::path cacheDir() const { return files.root / "cache"; }

    // One frame of the host: the draw technique with a tint, the mesh's streams and indices, a
    // draw of 12 triangles; the compute technique writing the results, a dispatch of 8 x 8 x 1.
    // Returns the context calls from setShader to the end of the dispatch.
    std::vector<CallRecord> frame(const HostMesh& mesh) {
        renderer->beginFrame();
        d3d11::test::clearCallLog(renderer->context);
        ringStart = tdrTimestampsBuffer.count();
        EXPECT_EQ(renderer->setShader(shader, drawTechnique), 1);
        shader->setParam(shader->getParamHandle("tint"), kTint);
        EXPECT_TRUE(renderer->bindStream(shader, position, mesh.vertices.get(), element(0), render::VSI_PER_VERTEX));
        EXPECT_TRUE(renderer->setIndices(shader, mesh.indices.get()));
        renderer->draw(0, shader, render::PRIM_TRIANGLELIST, 0, 12, 0, "");
        EXPECT_EQ(renderer->setShader(shader, computeTechnique), 1);
        shader->setParamUAV(shader->getParamHandle("results"), mesh.results.get());
        renderer->compute(shader, 8, 8, 1);
        return d3d11::test::callLog(renderer->context);
    }

    EffectObjects effectObjects() const {
        EffectObjects o;
        o.layout = shader->techniques[drawTechnique - 1].second.passes[0].current.layout.get();
        ID3DX11Effect* effect = shader->effect;
        ID3DX11EffectPass* draw = effect->GetTechniqueByName("Draw")->GetPassByIndex(0);
        ID3DX11EffectPass* compute = effect->GetTechniqueByName("Compute")->GetPassByIndex(0);
        D3DX11_PASS_SHADER_DESC desc{};
        EXPECT_EQ(draw->GetVertexShaderDesc(&desc), S_OK);
        EXPECT_EQ(desc.pShaderVariable->GetVertexShader(desc.ShaderIndex, &o.vs), S_OK);
        EXPECT_EQ(draw->GetPixelShaderDesc(&desc), S_OK);
        EXPECT_EQ(desc.pShaderVariable->GetPixelShader(desc.ShaderIndex, &o.ps), S_OK);
        EXPECT_EQ(compute->GetComputeShaderDesc(&desc), S_OK);
        EXPECT_EQ(desc.pShaderVariable->GetComputeShader(desc.ShaderIndex, &o.cs), S_OK);
        EXPECT_EQ(effect->GetConstantBufferByName("$Globals")->GetConstantBuffer(&o.globals), S_OK);
        // The getters add a reference each; the effect keeps its own.
        for (IUnknown* held : std::initializer_list<IUnknown*>{o.vs, o.ps, o.cs, o.globals})
            if (held) held->Release();
        return o;
    }

    // The frame's calls, its ring records and counters, and the pipeline each draw saw.
    void expectFrame(const std::vector<CallRecord>& log, const HostMesh& mesh) {
        const EffectObjects fx = effectObjects();
        ASSERT_NE(fx.layout, nullptr);
        ASSERT_NE(fx.globals, nullptr);
        ASSERT_EQ(ringStart, 0) << "no record was pending when the frame began";
        const auto records = newRecords();
        ASSERT_EQ(records.size(), 4u);
        const void* drawStart = records[0].timestamp;
        const void* drawEnd = records[1].timestamp;
        const void* dispatchStart = records[2].timestamp;
        const void* dispatchEnd = records[3].timestamp;
        const std::uint64_t doNotFlush = D3D11_ASYNC_GETDATA_DONOTFLUSH;
        struct Call {
            CallKind kind;
            std::vector<const void*> objects;
            std::vector<std::uint64_t> values;
        };
        const std::vector<Call> expected = {
            // draw: input layout and vertex buffers, topology
            {CallKind::IASetInputLayout, {fx.layout}, {}},
            {CallKind::IASetVertexBuffers, {mesh.vertexBuffer()}, {0, 1, 12, 0}},
            {CallKind::IASetPrimitiveTopology, {}, {D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST}},
            // the pass: the changed tint uploaded once, then vertex and pixel stage
            {CallKind::UpdateSubresource, {fx.globals}, {0, 0, 0, 0, 0, 0, 0, 0, 16, 16}},
            {CallKind::VSSetConstantBuffers, {fx.globals}, {0, 1}},
            {CallKind::VSSetShader, {fx.vs}, {0}},
            {CallKind::PSSetConstantBuffers, {fx.globals}, {0, 1}},
            {CallKind::PSSetShader, {fx.ps}, {0}},
            {CallKind::IASetIndexBuffer, {mesh.indexBuffer()}, {DXGI_FORMAT_R16_UINT, 0}},
            // the draw between its two records; the retire step polls the oldest, still running
            {CallKind::End, {drawStart}, {}},
            {CallKind::DrawIndexed, {}, {36, 0, 0}},
            {CallKind::End, {drawEnd}, {}},
            {CallKind::GetData, {drawStart}, {0, doNotFlush}},
            // compute: no views of the draw stages to clear, the clean buffer not uploaded again,
            // the results' view with its counter started at 0
            {CallKind::CSSetConstantBuffers, {fx.globals}, {0, 1}},
            {CallKind::CSSetUnorderedAccessViews, {mesh.resultsView()}, {0, 1, 0}},
            {CallKind::CSSetShader, {fx.cs}, {0}},
            {CallKind::End, {dispatchStart}, {}},
            {CallKind::Dispatch, {}, {8, 8, 1}},
            {CallKind::End, {dispatchEnd}, {}},
            {CallKind::GetData, {drawStart}, {0, doNotFlush}},
        };
        ASSERT_EQ(log.size(), expected.size());
        for (std::size_t i = 0; i < log.size(); ++i) {
            SCOPED_TRACE("call " + std::to_string(i) + " " + d3d11::test::callKindName(expected[i].kind));
            EXPECT_EQ(log[i].kind, expected[i].kind) << d3d11::test::callKindName(log[i].kind);
            EXPECT_EQ(log[i].objects, expected[i].objects);
            EXPECT_EQ(log[i].values, expected[i].values);
        }
        // The tint's bytes are what reached the buffer.
        ASSERT_EQ(log[3].data.size(), sizeof(kTint.v));
        EXPECT_EQ(std::memcmp(log[3].data.data(), kTint.v, sizeof(kTint.v)), 0);

        // Two records around each call: the shader key, technique, pass and arguments.
        struct Record {
            TdrCommandType type;
            const char* technique;
            std::int64_t args[kTdrCommandArgCount];
        } const recorded[] = {
            {TdrCommandType::DrawIndexed, "Draw", {36, 0, 0, -1, -1}},
            {TdrCommandType::Dispatch, "Compute", {8, 8, 1, -1, -1}},
        };
        for (std::size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE("record " + std::to_string(i));
            const Record& want = recorded[i / 2];
            EXPECT_EQ(records[i].type, want.type);
            EXPECT_EQ(records[i].callStart, i % 2 == 0 ? 1 : 0);
            EXPECT_EQ(records[i].finished, 0);
            EXPECT_STREQ(records[i].name, kKey.c_str());
            EXPECT_STREQ(records[i].technique, want.technique);
            EXPECT_EQ(records[i].pass, 0);
            for (int a = 0; a < kTdrCommandArgCount; ++a) {
                EXPECT_EQ(records[i].args[a].isPointer, 0);
                EXPECT_EQ(records[i].args[a].value, want.args[a]) << "argument " << a;
            }
        }

        // One draw and one dispatch: two batches, the draw's 12 triangles, one shader switch.
        EXPECT_EQ(counter(render::BATCH_COUNT), 2);
        EXPECT_EQ(counter(render::POLYGON_COUNT), 12);
        EXPECT_EQ(counter(render::SHADER_SWITCH_COUNT), 1);
        EXPECT_EQ(counter(render::TARGET_SWITCH_COUNT), 0);
        // The host reads them in the statistics text.
        EXPECT_STREQ(renderer->getStatistic("batchCount").c_str(), "2");
        EXPECT_STREQ(renderer->getStatistic("polygonCount").c_str(), "12");
        EXPECT_EQ(std::string(renderer->getStatistic(nullptr).c_str()).rfind("targ00 btch002 fcs00000012 ", 0), 0u)
            << renderer->getStatistic(nullptr).c_str();

        // What the device saw bound at the draw and the dispatch.
        const auto work = d3d11::test::draws(renderer->context);
        ASSERT_EQ(work.size(), 2u);
        const d3d11::test::PipelineSnapshot& atDraw = *work[0].pipeline;
        EXPECT_EQ(atDraw.inputLayout, fx.layout);
        EXPECT_EQ(atDraw.vertexBuffers[0], mesh.vertexBuffer());
        EXPECT_EQ(atDraw.strides[0], 12u);
        EXPECT_EQ(atDraw.indexBuffer, mesh.indexBuffer());
        EXPECT_EQ(atDraw.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        EXPECT_EQ(atDraw.stages[d3d11::test::VS].shader, fx.vs);
        EXPECT_EQ(atDraw.stages[d3d11::test::PS].shader, fx.ps);
        EXPECT_EQ(atDraw.stages[d3d11::test::VS].constantBuffers[0], fx.globals);
        const d3d11::test::PipelineSnapshot& atDispatch = *work[1].pipeline;
        EXPECT_EQ(atDispatch.stages[d3d11::test::CS].shader, fx.cs);
        EXPECT_EQ(atDispatch.stages[d3d11::test::CS].constantBuffers[0], fx.globals);
        EXPECT_EQ(atDispatch.computeUnorderedAccessViews[0], mesh.resultsView());
    }

    // The GPU passes both calls; the frame's end retires their records and presents.
    void endFrame() {
        d3d11::test::completeAllQueries();
        EXPECT_TRUE(renderer->endFrame());
        ASSERT_EQ(tdrTimestampsBuffer.count(), 1);
        EXPECT_EQ(tdrTimestampsBuffer.pending(0).type, TdrCommandType::EndFrame);
    }
};

TEST_F(DrawEndToEndTest, TheCompiledEffectDrawsAndASecondRendererDrawsItFromTheCache) {
    d3d11::test::setCallLogKeepsData(true);

    // The first run compiled the file (the fixture's set-up) and wrote the cache file: the key,
    // the effect file with its digest, and the compiled bytes.
    ASSERT_STREQ(shader->key.c_str(), kKey.c_str());
    std::string code;
    {
        auto blob = manager->binaries.find(kKey);
        ASSERT_TRUE(blob);
        code.assign(static_cast<const char*>(blob->data()), blob->size());
    }
    const std::filesystem::path cacheFile = cacheDir() / shader_files::cacheName(kKey);
    EXPECT_EQ(readFile(cacheFile),
              u16(6) + text(kKey) + u32(1) + text("vazov/shaders/draws.fx") + digestOf(kDraws) + text(code));
    const auto written = std::filesystem::last_write_time(cacheFile);
    releaseBuffers();
    {
        HostMesh mesh(renderer);
        ASSERT_TRUE(mesh.vertices && mesh.indices && mesh.results);
        {
            SCOPED_TRACE("the compiled effect");
            expectFrame(frame(mesh), mesh);
        }
        endFrame();
    }

    // The next run: a new process (the source registry empty), a new renderer and manager. The
    // working directory holds no effect file, so a compilation could not even open it, and the
    // error mode makes a failed one throw.
    endRenderer();
    ShadersFilesStorage::instance().clear();
    std::filesystem::create_directories(files.root / "elsewhere");
    std::filesystem::current_path(files.root / "elsewhere");
    ko::test::clearCapturedLogs();
    makeRenderer();
    ASSERT_TRUE(initWith(startConfig().c_str()));
    manager = renderer->shaderManager;
    manager->setErrorMode(1);
    EXPECT_EQ(logs(64, "DX11ShaderBinaries::loadCache done. Loaded 1/1."), 1u);
    ASSERT_NO_THROW(makeShader());
    EXPECT_EQ(compilations(), 0u);
    EXPECT_EQ(logs(8, "precompiled shader"), 0u);
    EXPECT_EQ(logs(8, "Shader \""), 0u);
    {
        auto blob = manager->binaries.find(kKey);
        ASSERT_TRUE(blob);
        EXPECT_EQ(std::string(static_cast<const char*>(blob->data()), blob->size()), code);
    }
    {
        HostMesh mesh(renderer);
        ASSERT_TRUE(mesh.vertices && mesh.indices && mesh.results);
        {
            SCOPED_TRACE("the effect from the cache");
            expectFrame(frame(mesh), mesh);
        }
        endFrame();
    }
    EXPECT_EQ(std::filesystem::last_write_time(cacheFile), written) << "the cache file was written anew";
    d3d11::test::setCallLogKeepsData(false);
}

}  // namespace
