// Pass application through the renderer's slot tracking, read back from the software device's
// call log: the rasterizer variant a pass binds, the draw stages cleared before a compute pass,
// the compute stage's unordered-access ranges from pass to pass, shader resources at their bind
// points, hull and domain shaders unbound after tessellation, and what a pass never binds.
#include <functional>
#include <string>
#include <vector>

#include "effect_fixture.h"
#include "runtime_effect.h"

namespace {
using d3d11::test::CallKind;
using d3d11::test::CallRecord;
using effect_test::callsOf;
using effect_test::EffectTest;

// Eight compute passes over u0-u7, each using the slots its name says, a draw pass binding three
// vertex-shader and five pixel-shader views, one binding t0, t1 and t3, and passes with and
// without hull and domain shaders.
const char* const kPassEffect = R"(
RWBuffer<float> u0v : register(u0);
RWBuffer<float> u1v : register(u1);
RWBuffer<float> u2v : register(u2);
RWBuffer<float> u3v : register(u3);
RWBuffer<float> u4v : register(u4);
RWBuffer<float> u5v : register(u5);
RWBuffer<float> u6v : register(u6);
RWBuffer<float> u7v : register(u7);
Texture2D t0v : register(t0);
Texture2D t1v : register(t1);
Texture2D t2v : register(t2);
Texture2D t3v : register(t3);
Texture2D t4v : register(t4);
Texture2D input : register(t5);
SamplerState pointClamp { Filter = MIN_MAG_MIP_POINT; };
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VSOut VS(float3 p : POSITION) {
  VSOut o;
  o.pos = float4(p, 1) + t0v.SampleLevel(pointClamp, p.xy, 0) + t1v.SampleLevel(pointClamp, p.xy, 0) +
          t2v.SampleLevel(pointClamp, p.xy, 0);
  o.uv = p.xy;
  return o;
}
float4 PS5(VSOut i) : SV_Target {
  return t0v.Sample(pointClamp, i.uv) + t1v.Sample(pointClamp, i.uv) + t2v.Sample(pointClamp, i.uv) +
         t3v.Sample(pointClamp, i.uv) + t4v.Sample(pointClamp, i.uv);
}
float4 PSGap(VSOut i) : SV_Target {
  return t0v.Sample(pointClamp, i.uv) + t1v.Sample(pointClamp, i.uv) + t3v.Sample(pointClamp, i.uv);
}
struct Patch { float e[3] : SV_TessFactor; float i : SV_InsideTessFactor; };
Patch PC(InputPatch<VSOut, 3> p) { Patch o; return o; }
[domain("tri")] [partitioning("integer")] [outputtopology("triangle_cw")] [outputcontrolpoints(3)]
[patchconstantfunc("PC")] VSOut HS(InputPatch<VSOut, 3> p, uint id : SV_OutputControlPointID) { return p[id]; }
[domain("tri")] VSOut DS(Patch pc, float3 loc : SV_DomainLocation, const OutputPatch<VSOut, 3> p) { return p[0]; }
[numthreads(8, 1, 1)] void CS0to3(uint3 id : SV_DispatchThreadID) { u0v[id.x] = 1; u3v[id.x] = 2; }
[numthreads(8, 1, 1)] void CS0to1(uint3 id : SV_DispatchThreadID) { u0v[id.x] = 1; u1v[id.x] = 2; }
[numthreads(8, 1, 1)] void CS2to5(uint3 id : SV_DispatchThreadID) { u2v[id.x] = 1; u5v[id.x] = 2; }
[numthreads(8, 1, 1)] void CS0to7(uint3 id : SV_DispatchThreadID) { u0v[id.x] = 1; u7v[id.x] = 2; }
[numthreads(8, 1, 1)] void CS6to7(uint3 id : SV_DispatchThreadID) { u6v[id.x] = 1; u7v[id.x] = 2; }
[numthreads(8, 1, 1)] void CSNone(uint3 id : SV_DispatchThreadID) { }
[numthreads(8, 1, 1)] void CSRead(uint3 id : SV_DispatchThreadID) { u0v[id.x] = input.Load(int3(id.x, 0, 0)).x; }
technique11 T {
  pass Draw { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS5())); }
  pass Gap { SetPixelShader(CompileShader(ps_5_0, PSGap())); }
  pass C0to3 { SetComputeShader(CompileShader(cs_5_0, CS0to3())); }
  pass C0to1 { SetComputeShader(CompileShader(cs_5_0, CS0to1())); }
  pass C2to5 { SetComputeShader(CompileShader(cs_5_0, CS2to5())); }
  pass C0to7 { SetComputeShader(CompileShader(cs_5_0, CS0to7())); }
  pass C6to7 { SetComputeShader(CompileShader(cs_5_0, CS6to7())); }
  pass CNone { SetComputeShader(CompileShader(cs_5_0, CSNone())); }
  pass CRead { SetComputeShader(CompileShader(cs_5_0, CSRead())); }
  pass Tess {
    SetVertexShader(CompileShader(vs_5_0, VS()));
    SetHullShader(CompileShader(hs_5_0, HS()));
    SetDomainShader(CompileShader(ds_5_0, DS()));
  }
  pass Plain { SetVertexShader(CompileShader(vs_5_0, VS())); }
  pass NullHull { SetVertexShader(CompileShader(vs_5_0, VS())); SetHullShader(NULL); }
}
)";

class PassApplyTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        e = load(kPassEffect);
        ASSERT_NE(e, nullptr);
        texture = effect_test::makeTexture(device, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
        buffer = effect_test::makeBuffer(device, 64, D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE);
        ASSERT_TRUE(texture && buffer);
        D3D11_UNORDERED_ACCESS_VIEW_DESC ud{};
        ud.Format = DXGI_FORMAT_R32_FLOAT;
        ud.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
        ud.Buffer.NumElements = 16;
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(device->CreateUnorderedAccessView(buffer, &ud, &uavs[i]), S_OK);
            ASSERT_EQ(e->GetVariableByName(("u" + std::to_string(i) + "v").c_str())
                          ->AsUnorderedAccessView()
                          ->SetUnorderedAccessView(uavs[i], 10 + i),
                      S_OK);
        }
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &srvs[i]), S_OK);
            ASSERT_EQ(e->GetVariableByName(("t" + std::to_string(i) + "v").c_str())->AsShaderResource()->SetResource(srvs[i]),
                      S_OK);
        }
    }
    void TearDown() override {
        if (renderer != nullptr && renderer->context != nullptr) renderer->resetSlots(RenderAPI::ST_ALL);
        if (context != nullptr) context->ClearState();
        for (IUnknown* o : uavs)
            if (o) o->Release();
        for (IUnknown* o : srvs)
            if (o) o->Release();
        for (IUnknown* o : std::initializer_list<IUnknown*>{texture, buffer})
            if (o) o->Release();
        EffectTest::TearDown();
    }
    ID3DX11EffectPass* pass(const char* name) { return e->GetTechniqueByName("T")->GetPassByName(name); }
    // Applies a pass and gives the calls it made.
    std::vector<CallRecord> applied(const char* name, UINT variant = 0) {
        d3d11::test::clearCallLog(context);
        EXPECT_EQ(pass(name)->Apply(0, context, variant), S_OK);
        return d3d11::test::callLog(context);
    }
    // One step of a sequence of applications: the one call of `kind` the pass made (its views,
    // start, count and any initial counts), none when `views` is empty, and the stage's count.
    struct Step {
        const char* pass;
        std::vector<const void*> views;
        std::vector<std::uint64_t> values;
        std::uint32_t count;
    };
    void expectSteps(CallKind kind, RenderAPI::enShaderType counted, const std::vector<Step>& steps,
                     const std::function<void(const Step&)>& after = {}) {
        for (const Step& s : steps) {
            SCOPED_TRACE(s.pass);
            applied(s.pass);
            const std::vector<CallRecord> calls = callsOf(context, kind);
            if (s.views.empty()) {
                EXPECT_TRUE(calls.empty());
            } else {
                ASSERT_EQ(calls.size(), 1u);
                EXPECT_EQ(calls[0].objects, s.views);
                EXPECT_EQ(calls[0].values, s.values);
            }
            EXPECT_EQ(renderer->boundCount[counted], s.count);
            if (after) after(s);
        }
    }
    std::vector<CallKind> kindsOf(const std::vector<CallRecord>& calls) {
        std::vector<CallKind> kinds;
        for (const CallRecord& c : calls) kinds.push_back(c.kind);
        return kinds;
    }

    ID3DX11Effect* e = nullptr;
    ID3D11Texture2D* texture = nullptr;
    ID3D11Buffer* buffer = nullptr;
    ID3D11UnorderedAccessView* uavs[8] = {};
    ID3D11ShaderResourceView* srvs[5] = {};
};

// Variant 0 is the effect's own state, 3 the wireframe, scissor-enabled one, 4 the one with
// reversed winding; a pass without a rasterizer block leaves the state alone whatever the bits.
TEST_F(EffectTest, APassBindsTheRasterizerVariantItsBitsName) {
    ID3DX11Effect* e = load(effect_test::kRuntimeEffect);
    ASSERT_NE(e, nullptr);
    const struct {
        UINT variant;
        D3D11_FILL_MODE fill;
        BOOL scissor, frontCounterClockwise;
    } cases[] = {
        {0, D3D11_FILL_SOLID, FALSE, FALSE},
        {3, D3D11_FILL_WIREFRAME, TRUE, FALSE},
        {4, D3D11_FILL_SOLID, FALSE, TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        d3d11::test::clearCallLog(context);
        ASSERT_EQ(e->GetTechniqueByName("Draw")->GetPassByIndex(0)->Apply(0, context, c.variant), S_OK);
        const std::vector<CallRecord> set = callsOf(context, CallKind::RSSetState);
        ASSERT_EQ(set.size(), 1u);
        EXPECT_EQ(set[0].objects.at(0), static_cast<const void*>(data(e)->m_pRasterizerBlocks[0].pRasterizerObject[c.variant]));
        D3D11_RASTERIZER_DESC d{};
        static_cast<ID3D11RasterizerState*>(const_cast<void*>(set[0].objects.at(0)))->GetDesc(&d);
        EXPECT_EQ(d.FillMode, c.fill);
        EXPECT_EQ(d.ScissorEnable, c.scissor);
        EXPECT_EQ(d.FrontCounterClockwise, c.frontCounterClockwise);
        EXPECT_EQ(d.CullMode, D3D11_CULL_FRONT) << "the effect's own fields stay";
    }
    const void* bound = d3d11::test::currentPipeline(context).rasterizerState;
    for (UINT variant : {0u, 7u}) {
        d3d11::test::clearCallLog(context);
        ASSERT_EQ(e->GetTechniqueByName("Keep")->GetPassByIndex(0)->Apply(0, context, variant), S_OK);
        EXPECT_TRUE(callsOf(context, CallKind::RSSetState).empty()) << variant;
    }
    EXPECT_EQ(d3d11::test::currentPipeline(context).rasterizerState, bound);
}

// A compute pass after a draw pass: the vertex and pixel stages' views and the host's
// output-merger views are unbound first (from the host's start slot), their counts 0, and the
// compute shader's resources and shader come before any other stage's.
TEST_F(PassApplyTest, AComputePassFirstClearsTheDrawStagesViews) {
    applied("Draw");
    ASSERT_EQ(renderer->boundCount[RenderAPI::ST_VERTEX], 3u);
    ASSERT_EQ(renderer->boundCount[RenderAPI::ST_PIXEL], 5u);
    renderer->setOMRenderTargetsAndUnorderedAccessViews(D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, nullptr, nullptr, 2,
                                                        2, uavs, nullptr);
    ASSERT_EQ(renderer->boundCount[RenderAPI::ST_OUTPUT_UAV], 2u);
    ASSERT_EQ(e->GetVariableByName("input")->AsShaderResource()->SetResource(srvs[0]), S_OK);

    const std::vector<CallRecord> calls = applied("CRead");
    EXPECT_EQ(kindsOf(calls), (std::vector<CallKind>{CallKind::VSSetShaderResources, CallKind::PSSetShaderResources,
                                                     CallKind::OMSetRenderTargetsAndUnorderedAccessViews,
                                                     CallKind::CSSetUnorderedAccessViews,
                                                     CallKind::CSSetShaderResources, CallKind::CSSetShader}));
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].objects, std::vector<const void*>(3, nullptr));
    EXPECT_EQ(calls[0].values, (std::vector<std::uint64_t>{0, 3}));
    EXPECT_EQ(calls[1].objects, std::vector<const void*>(5, nullptr));
    EXPECT_EQ(calls[1].values, (std::vector<std::uint64_t>{0, 5}));
    // Kept targets, the null depth view, then from u2 two null views with zero counts.
    EXPECT_EQ(calls[2].values,
              (std::vector<std::uint64_t>{D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, 2, 2, 0, 0}));
    EXPECT_EQ(calls[2].objects, (std::vector<const void*>{nullptr, nullptr, nullptr}));
    for (RenderAPI::enShaderType stage : {RenderAPI::ST_VERTEX, RenderAPI::ST_PIXEL, RenderAPI::ST_OUTPUT_UAV})
        EXPECT_EQ(renderer->boundCount[stage], 0u) << stage;
    EXPECT_EQ(d3d11::test::currentPipeline(context).unorderedAccessViews[2], nullptr);
    EXPECT_EQ(calls[4].objects, std::vector<const void*>{srvs[0]});
    EXPECT_EQ(calls[4].values, (std::vector<std::uint64_t>{5, 1}));
    EXPECT_EQ(renderer->boundCount[RenderAPI::ST_COMPUTE], 6u);
    EXPECT_EQ(renderer->boundCount[RenderAPI::ST_COMPUTE_UAV], 1u);

    // Nothing tracked is left to clear and the compute views are unchanged: a second compute
    // pass binds only its unordered-access views (always bound, for their initial counts).
    EXPECT_EQ(kindsOf(applied("CRead")),
              (std::vector<CallKind>{CallKind::CSSetUnorderedAccessViews, CallKind::CSSetShader}));
}

// The compute stage's unordered-access views from pass to pass: each pass binds its range with
// its views' initial counts and nulls, in the same call, every slot an earlier pass left bound,
// wherever that range lay, never reaching past the device's eight slots.
TEST_F(PassApplyTest, ComputeUnorderedAccessRangesReplaceTheEarlierOnes) {
    const void* const n = nullptr;
    const void* u[8];
    for (int i = 0; i < 8; ++i) u[i] = uavs[i];
    const std::uint64_t keep = 0xffffffff;
    // Views of the one CSSetUnorderedAccessViews call, then start, count and each slot's
    // initial count, and boundCount[6] afterwards.
    const std::vector<Step> steps = {
        {"C0to3", {u[0], n, n, u[3]}, {0, 4, 10, keep, keep, 13}, 4},
        {"C0to1", {u[0], u[1], n, n}, {0, 4, 10, 11, keep, keep}, 2},
        {"CNone", {n, n}, {0, 2}, 0},
        {"CNone", {}, {}, 0},
        // A range above slot 0 is unbound whole by the next pass without views.
        {"C2to5", {u[2], n, n, u[5]}, {2, 4, 12, keep, keep, 15}, 4},
        {"CNone", {n, n, n, n}, {2, 4}, 0},
        // A range starting at u6 after one over all eight: one call from u0 over the eight
        // slots, not eight from u6.
        {"C0to7", {u[0], n, n, n, n, n, n, u[7]}, {0, 8, 10, keep, keep, keep, keep, keep, keep, 17}, 8},
        {"C6to7", {n, n, n, n, n, n, u[6], u[7]}, {0, 8, keep, keep, keep, keep, keep, keep, 16, 17}, 2},
        {"C0to1", {u[0], u[1], n, n, n, n, n, n}, {0, 8, 10, 11, keep, keep, keep, keep, keep, keep}, 2},
    };
    expectSteps(CallKind::CSSetUnorderedAccessViews, RenderAPI::ST_COMPUTE_UAV, steps, [&](const Step& s) {
        // Whatever was bound before, only this pass's views are bound now.
        const auto& bound = d3d11::test::currentPipeline(context).computeUnorderedAccessViews;
        std::size_t live = 0;
        for (const void* v : bound) live += v != nullptr;
        std::size_t expected = 0;
        for (const void* v : s.views) expected += v != nullptr;
        if (!s.views.empty()) {
            EXPECT_EQ(live, expected);
        }
    });
}

// Views at t0, t1 and t3 land at their bind points with t2 null and the count 4; a pass that
// binds fewer nulls what is left beyond its last slot; the same pass again makes no call.
TEST_F(PassApplyTest, ShaderResourcesLandAtTheirBindPointsThroughTheTracking) {
    ASSERT_EQ(e->GetVariableByName("t2v")->AsShaderResource()->SetResource(nullptr), S_OK);
    const void* const n = nullptr;
    // Views of the one PSSetShaderResources call, its start and count, and boundCount[4].
    const std::vector<Step> steps = {
        {"Gap", {srvs[0], srvs[1], n, srvs[3]}, {0, 4}, 4},
        {"Gap", {}, {}, 4},
        // t0-t4 with t2 unset: slots 0 to 3 are unchanged, only t4 goes.
        {"Draw", {srvs[4]}, {4, 1}, 5},
        {"Draw", {}, {}, 5},
        {"Gap", {n}, {4, 1}, 4},
    };
    expectSteps(CallKind::PSSetShaderResources, RenderAPI::ST_PIXEL, steps);
    const auto& ps = d3d11::test::currentPipeline(context).stages[d3d11::test::PS].shaderResources;
    EXPECT_EQ(ps[0], srvs[0]);
    EXPECT_EQ(ps[2], nullptr);
    EXPECT_EQ(ps[3], srvs[3]);
    EXPECT_EQ(ps[4], nullptr);
    // A view set between applications rebinds from its slot on.
    ASSERT_EQ(e->GetVariableByName("t1v")->AsShaderResource()->SetResource(srvs[4]), S_OK);
    applied("Gap");
    const std::vector<CallRecord> calls = callsOf(context, CallKind::PSSetShaderResources);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].objects, (std::vector<const void*>{srvs[4], nullptr, srvs[3]}));
    EXPECT_EQ(calls[0].values, (std::vector<std::uint64_t>{1, 3}));
}

// Hull and domain shaders go once, when the first pass without them follows a tessellating one;
// a pass setting the hull shader to NULL applies that null block and is no tessellation.
TEST_F(PassApplyTest, HullAndDomainShadersAreUnboundOnceAfterTessellation) {
    auto nulled = [&](CallKind kind) {
        std::size_t count = 0;
        for (const CallRecord& c : callsOf(context, kind)) count += c.objects == std::vector<const void*>{nullptr};
        return count;
    };
    const struct {
        const char* pass;
        std::size_t hullNulled, domainNulled;
        bool active;  // tesselatorActive afterwards
    } steps[] = {
        {"Tess", 0, 0, true},
        {"Plain", 1, 1, false},
        {"Plain", 0, 0, false},
        {"Tess", 0, 0, true},
        // The null block unbinds the hull shader, then the pass ends the tessellation.
        {"NullHull", 2, 1, false},
        {"NullHull", 1, 0, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.pass);
        applied(s.pass);
        EXPECT_EQ(nulled(CallKind::HSSetShader), s.hullNulled);
        EXPECT_EQ(nulled(CallKind::DSSetShader), s.domainNulled);
        EXPECT_EQ(renderer->tesselatorActive, s.active);
    }
    EXPECT_EQ(d3d11::test::currentPipeline(context).stages[d3d11::test::HS].shader, nullptr);
    EXPECT_EQ(d3d11::test::currentPipeline(context).stages[d3d11::test::DS].shader, nullptr);
}

// A value set in a constant buffer not named with '$' is never uploaded: the buffer is the
// renderer's, however often the pass is applied.
TEST_F(EffectTest, ANamedConstantBufferIsNeverUploaded) {
    ID3DX11Effect* e = load(effect_test::kRuntimeEffect);
    ASSERT_NE(e, nullptr);
    ID3D11Buffer* frame = sharedBuffer(80);
    const float tint[4] = {1, 2, 3, 4};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(e->GetVariableByName("tint")->AsVector()->SetFloatVector(tint), S_OK);
        d3d11::test::clearCallLog(context);
        ASSERT_EQ(e->GetTechniqueByName("Draw")->GetPassByIndex(0)->Apply(0, context, 0), S_OK);
        ASSERT_EQ(e->GetTechniqueByName("Compute")->GetPassByIndex(0)->Apply(0, context, 0), S_OK);
        for (const CallRecord& c : callsOf(context, CallKind::UpdateSubresource))
            EXPECT_NE(c.objects.at(0), static_cast<const void*>(frame)) << "application " << i;
        EXPECT_EQ(callsOf(context, CallKind::VSSetConstantBuffers).at(0).objects.at(1), static_cast<const void*>(frame));
    }
}

// Outside a renderer (a tool applying an effect on a device of its own) the views go straight
// to the context: every range's slots from t0, the compute range from its start.
TEST_F(PassApplyTest, WithoutARendererViewsAreBoundStraightOnTheContext) {
    RenderAPI::pRenderApi = nullptr;
    ASSERT_EQ(e->GetVariableByName("t2v")->AsShaderResource()->SetResource(nullptr), S_OK);
    for (int i = 0; i < 2; ++i) {
        applied("Gap");
        const std::vector<CallRecord> calls = callsOf(context, CallKind::PSSetShaderResources);
        ASSERT_EQ(calls.size(), 1u) << "untracked: every application binds";
        EXPECT_EQ(calls[0].objects, (std::vector<const void*>{srvs[0], srvs[1], nullptr, srvs[3]}));
    }
    applied("C2to5");
    const std::vector<CallRecord> calls = callsOf(context, CallKind::CSSetUnorderedAccessViews);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].values, (std::vector<std::uint64_t>{2, 4, 12, 0xffffffff, 0xffffffff, 15}));
    EXPECT_EQ(renderer->boundCount[RenderAPI::ST_PIXEL], 0u);
    RenderAPI::pRenderApi = renderer;
}

}  // namespace
