// Applying passes on the software device's immediate context, read back from its call log: the
// calls of one application in order, uploads only of buffers whose values changed, state
// objects re-created when a variable they depend on was set, and the compute stage's views.
#include <cstring>
#include <functional>

#include "effect_fixture.h"
#include "runtime_effect.h"

namespace {
using d3d11::test::CallKind;
using d3d11::test::CallRecord;
using effect_test::callsOf;
using effect_test::EffectTest;
using effect_test::expectCalls;
using effect_test::identityOf;
using effect_test::kRuntimeEffect;

ID3D11Buffer* bufferOf(ID3DX11Effect* e, const char* name) {
    return identityOf<ID3D11Buffer>([&](ID3D11Buffer** p) { return e->GetConstantBufferByName(name)->GetConstantBuffer(p); });
}

class ApplyTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        e = load(kRuntimeEffect);
        ASSERT_NE(e, nullptr);
    }
    HRESULT apply(const char* technique) { return e->GetTechniqueByName(technique)->GetPassByIndex(0)->Apply(0, context, 0); }
    // Applies a pass and gives the calls it made.
    std::vector<CallRecord> applied(const char* technique) {
        d3d11::test::clearCallLog(context);
        EXPECT_EQ(apply(technique), S_OK);
        return d3d11::test::callLog(context);
    }
    ID3DX11Effect* e = nullptr;
};

TEST_F(ApplyTest, OneApplicationSetsStatesThenEachStagesBuffersSamplersViewsAndShader) {
    auto* blend = identityOf<ID3D11BlendState>(
        [&](ID3D11BlendState** p) { return e->GetVariableByName("additive")->AsBlend()->GetBlendState(0, p); });
    auto* depth = identityOf<ID3D11DepthStencilState>([&](ID3D11DepthStencilState** p) {
        return e->GetVariableByName("noDepth")->AsDepthStencil()->GetDepthStencilState(0, p);
    });
    auto* rasterizer = identityOf<ID3D11RasterizerState>([&](ID3D11RasterizerState** p) {
        return e->GetVariableByName("biased")->AsRasterizer()->GetRasterizerState(0, p);
    });
    auto* sampler = identityOf<ID3D11SamplerState>(
        [&](ID3D11SamplerState** p) { return e->GetVariableByName("linearWrap")->AsSampler()->GetSampler(0, p); });
    auto* lights = identityOf<ID3D11ShaderResourceView>(
        [&](ID3D11ShaderResourceView** p) { return e->GetConstantBufferByName("Lights")->GetTextureBuffer(p); });
    auto* lightsBuffer = identityOf<ID3D11Resource>([&](ID3D11Resource** p) {
        lights->GetResource(p);
        return S_OK;
    });
    D3DX11_PASS_SHADER_DESC vsDesc{}, psDesc{};
    ID3DX11EffectPass* pass = e->GetTechniqueByName("Draw")->GetPassByIndex(0);
    ASSERT_EQ(pass->GetVertexShaderDesc(&vsDesc), S_OK);
    ASSERT_EQ(pass->GetPixelShaderDesc(&psDesc), S_OK);
    auto* vs = identityOf<ID3D11VertexShader>(
        [&](ID3D11VertexShader** p) { return vsDesc.pShaderVariable->GetVertexShader(vsDesc.ShaderIndex, p); });
    auto* ps = identityOf<ID3D11PixelShader>(
        [&](ID3D11PixelShader** p) { return psDesc.pShaderVariable->GetPixelShader(psDesc.ShaderIndex, p); });
    ID3D11Buffer* globals = bufferOf(e, "$Globals");
    ID3D11Buffer* frame = bufferOf(e, "Frame");
    EXPECT_EQ(frame, sharedBuffer(80));

    const UINT half = 0x3f000000, quarter = 0x3e800000, eighth = 0x3e000000, one = 0x3f800000;
    const std::vector<effect_test::ExpectedCall> expected = {
        {CallKind::OMSetBlendState, {blend}, {half, quarter, eighth, one, 0xffffffff}},
        {CallKind::OMSetDepthStencilState, {depth}, {7}},
        {CallKind::RSSetState, {rasterizer}, {}},
        // The vertex shader's range b0-b1 ("$Globals", Frame): the effect's own "$Globals" is
        // uploaded the first time; Frame is the renderer's shared buffer, never uploaded.
        {CallKind::UpdateSubresource, {globals}, {}},
        {CallKind::VSSetConstantBuffers, {globals, frame}, {0, 2}},
        {CallKind::VSSetShader, {vs}, {0}},
        // The pixel shader binds the same buffers, clean by now, its sampler, and its views in
        // two ranges (t0-t1, then t3-t4 with the texture buffer, uploaded first).
        {CallKind::PSSetConstantBuffers, {globals, frame}, {0, 2}},
        {CallKind::PSSetSamplers, {sampler}, {0, 1}},
        // Both ranges (t0-t1, t3-t4) go through the stage's tracking as one array from t0;
        // the unset textures are null as the tracking's slots were, so only t4 is bound.
        {CallKind::UpdateSubresource, {lightsBuffer}, {}},
        {CallKind::PSSetShaderResources, {lights}, {4, 1}},
        {CallKind::PSSetShader, {ps}, {0}},
        // SetGeometryShader(NULL) unbinds; stages the pass does not mention are left alone.
        {CallKind::GSSetShader, {nullptr}, {0}},
    };
    expectCalls(applied("Draw"), expected);

    // A pass that mentions no stage and no state touches nothing.
    EXPECT_TRUE(applied("Keep").empty());
}

TEST_F(ApplyTest, AVariableSetBetweenTwoApplicationsUploadsItsBufferOnce) {
    d3d11::test::setCallLogKeepsData(true);
    ASSERT_EQ(apply("Draw"), S_OK);
    EXPECT_EQ(callsOf(context, CallKind::UpdateSubresource).size(), 2u) << "\"$Globals\" and the texture buffer";
    applied("Draw");
    EXPECT_TRUE(callsOf(context, CallKind::UpdateSubresource).empty()) << "nothing changed";

    ASSERT_EQ(e->GetVariableByName("bias")->AsScalar()->SetFloat(3.0f), S_OK);
    applied("Draw");
    const std::vector<CallRecord> uploads = callsOf(context, CallKind::UpdateSubresource);
    ASSERT_EQ(uploads.size(), 1u) << "the vertex and the pixel shader bind \"$Globals\"; one upload";
    EXPECT_EQ(uploads[0].objects, std::vector<const void*>{bufferOf(e, "$Globals")});
    ASSERT_EQ(uploads[0].data.size(), 160u);
    float bias = 0;
    std::memcpy(&bias, uploads[0].data.data(), 4);
    EXPECT_EQ(bias, 3.0f);

    applied("Draw");
    EXPECT_TRUE(callsOf(context, CallKind::UpdateSubresource).empty());

    // A value set in a texture buffer goes up with the pixel shader's views.
    const float colour[4] = {1, 2, 3, 4};
    ASSERT_EQ(e->GetVariableByName("lightColour")->AsVector()->SetFloatVectorArray(colour, 1, 1), S_OK);
    applied("Draw");
    ASSERT_EQ(callsOf(context, CallKind::UpdateSubresource).size(), 1u);
    EXPECT_EQ(std::memcmp(callsOf(context, CallKind::UpdateSubresource)[0].data.data() + 16, colour, 16), 0);
}

TEST_F(ApplyTest, ACallersConstantBufferIsBoundInsteadOfTheEffects) {
    ID3D11Buffer* mine = effect_test::makeBuffer(device, 80, D3D11_BIND_CONSTANT_BUFFER);
    ASSERT_NE(mine, nullptr);
    ASSERT_EQ(e->GetConstantBufferByName("Frame")->SetConstantBuffer(mine), S_OK);
    applied("Draw");
    for (CallKind kind : {CallKind::VSSetConstantBuffers, CallKind::PSSetConstantBuffers}) {
        const std::vector<CallRecord> calls = callsOf(context, kind);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].objects, (std::vector<const void*>{bufferOf(e, "$Globals"), mine}));
    }
    mine->Release();
}

// Values set while a caller's buffer replaces "$Globals" reach the effect's own buffer once the
// caller's is undone: the next application uploads them to it.
TEST_F(ApplyTest, UndoingACallersConstantBufferUploadsTheValuesSetMeanwhile) {
    d3d11::test::setCallLogKeepsData(true);
    ASSERT_EQ(apply("Draw"), S_OK);
    ID3D11Buffer* own = bufferOf(e, "$Globals");
    ID3D11Buffer* mine = effect_test::makeBuffer(device, 160, D3D11_BIND_CONSTANT_BUFFER);
    ASSERT_NE(mine, nullptr);
    ID3DX11EffectConstantBuffer* globals = e->GetConstantBufferByName("$Globals");
    ASSERT_EQ(globals->SetConstantBuffer(mine), S_OK);
    ID3DX11EffectVariable* bias = e->GetVariableByName("bias");
    ASSERT_EQ(bias->AsScalar()->SetFloat(6.0f), S_OK);
    applied("Draw");
    EXPECT_TRUE(callsOf(context, CallKind::UpdateSubresource).empty()) << "the caller's buffer is never uploaded";
    ASSERT_EQ(globals->UndoSetConstantBuffer(), S_OK);

    applied("Draw");
    const std::vector<CallRecord> uploads = callsOf(context, CallKind::UpdateSubresource);
    EXPECT_EQ(uploads.size(), 1u) << "the effect's buffer is brought up to date";
    if (uploads.size() == 1) {
        EXPECT_EQ(uploads[0].objects, std::vector<const void*>{own});
        ASSERT_EQ(uploads[0].data.size(), 160u);
        float value = 0;
        std::memcpy(&value, uploads[0].data.data(), 4);
        EXPECT_EQ(value, 6.0f);
    }
    mine->Release();
}

// A state block whose field follows a numeric variable gets a new object at the first
// application after the variable was set, and keeps it while nothing is set.
TEST_F(ApplyTest, ADependentStateFieldReCreatesItsStateObject) {
    const struct {
        const char* variable;
        float value;
        CallKind create, bind;
        std::uint64_t objects;  // state objects a block holds: eight rasterizer variants
        std::function<float(const void*)> field;  // the field of the bound object
    } cases[] = {
        {"slope", 2.5f, CallKind::CreateRasterizerState, CallKind::RSSetState, 8,
         [](const void* o) {
             D3D11_RASTERIZER_DESC d{};
             static_cast<ID3D11RasterizerState*>(const_cast<void*>(o))->GetDesc(&d);
             return d.SlopeScaledDepthBias;
         }},
        {"maxLod", 2.0f, CallKind::CreateSamplerState, CallKind::PSSetSamplers, 1,
         [](const void* o) {
             D3D11_SAMPLER_DESC d{};
             static_cast<ID3D11SamplerState*>(const_cast<void*>(o))->GetDesc(&d);
             return d.MaxLOD;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        applied("Draw");
        const void* before = callsOf(context, c.bind).at(0).objects.at(0);
        const std::uint64_t creates = d3d11::test::totalCalls(c.create);
        applied("Draw");
        EXPECT_EQ(d3d11::test::totalCalls(c.create), creates) << "nothing was set";
        EXPECT_EQ(callsOf(context, c.bind).at(0).objects.at(0), before);

        ASSERT_EQ(e->GetVariableByName(c.variable)->AsScalar()->SetFloat(c.value), S_OK);
        applied("Draw");
        EXPECT_EQ(d3d11::test::totalCalls(c.create), creates + c.objects);
        const void* after = callsOf(context, c.bind).at(0).objects.at(0);
        EXPECT_NE(after, before);
        EXPECT_EQ(c.field(after), c.value);

        applied("Draw");
        EXPECT_EQ(d3d11::test::totalCalls(c.create), creates + c.objects);
        EXPECT_EQ(callsOf(context, c.bind).at(0).objects.at(0), after);
    }
    EXPECT_EQ(effect_test::liveCount(device, "ID3D11RasterizerState"), 8u) << "the replaced objects are released";
    EXPECT_EQ(effect_test::liveCount(device, "ID3D11SamplerState"), 1u);
}

// A re-creation Direct3D refuses: the rasterizer block binds no object (Direct3D's default state)
// until a later one succeeds; the sampler keeps its old object.
TEST_F(ApplyTest, ARefusedReCreationBindsTheDefaultStateOrKeepsTheOldSampler) {
    applied("Draw");
    const void* oldSampler = callsOf(context, CallKind::PSSetSamplers).at(0).objects.at(0);
    d3d11::test::failCall(CallKind::CreateRasterizerState, 1, E_OUTOFMEMORY);
    d3d11::test::failCall(CallKind::CreateSamplerState, 1, E_OUTOFMEMORY);
    ASSERT_EQ(e->GetVariableByName("slope")->AsScalar()->SetFloat(3.0f), S_OK);
    ASSERT_EQ(e->GetVariableByName("maxLod")->AsScalar()->SetFloat(1.0f), S_OK);
    ko::test::clearCapturedLogs();
    applied("Draw");
    EXPECT_EQ(failures("E_OUTOFMEMORY"), 2u);
    EXPECT_EQ(callsOf(context, CallKind::RSSetState).at(0).objects.at(0), nullptr);
    EXPECT_EQ(callsOf(context, CallKind::PSSetSamplers).at(0).objects.at(0), oldSampler);

    ASSERT_EQ(e->GetVariableByName("slope")->AsScalar()->SetFloat(3.0f), S_OK);
    applied("Draw");
    EXPECT_NE(callsOf(context, CallKind::RSSetState).at(0).objects.at(0), nullptr);
}

// The clock that tells a set variable from a stale assignment restarts before it would wrap: a
// variable set after the restart still reaches its state object.
TEST_F(ApplyTest, TheAssignmentClockRestartsBeforeItWraps) {
    auto boundSlope = [&] {
        D3D11_RASTERIZER_DESC d{};
        const void* o = callsOf(context, CallKind::RSSetState).at(0).objects.at(0);
        static_cast<ID3D11RasterizerState*>(const_cast<void*>(o))->GetDesc(&d);
        return d.SlopeScaledDepthBias;
    };
    applied("Draw");
    data(e)->m_LocalTimer = UINT_MAX - 1;
    ASSERT_EQ(e->GetVariableByName("slope")->AsScalar()->SetFloat(1.0f), S_OK);
    applied("Draw");  // recomputed at the clock's last value
    EXPECT_EQ(boundSlope(), 1.0f);
    applied("Draw");  // the clock restarts
    ASSERT_EQ(e->GetVariableByName("slope")->AsScalar()->SetFloat(4.0f), S_OK);
    applied("Draw");
    EXPECT_EQ(boundSlope(), 4.0f);
    EXPECT_LT(data(e)->m_LocalTimer, 10u);
}

// A compute shader binds its unordered-access views on its stage as one range from its first
// slot, the slots it does not use null, each view with the initial count it was set with.
TEST_F(ApplyTest, AComputePassBindsItsViewsOnTheComputeStage) {
    ID3D11Texture2D* texture =
        effect_test::makeTexture(device, 8, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_UNORDERED_ACCESS);
    ID3D11Buffer* buffer = effect_test::makeBuffer(device, 64, D3D11_BIND_UNORDERED_ACCESS, 16);
    ASSERT_TRUE(texture && buffer);
    ID3D11UnorderedAccessView *output = nullptr, *extra = nullptr;
    ASSERT_EQ(device->CreateUnorderedAccessView(texture, nullptr, &output), S_OK);
    ASSERT_EQ(device->CreateUnorderedAccessView(buffer, nullptr, &extra), S_OK);
    ASSERT_EQ(e->GetVariableByName("output")->AsUnorderedAccessView()->SetUnorderedAccessView(output, 0), S_OK);
    ASSERT_EQ(e->GetVariableByName("extraOut")->AsUnorderedAccessView()->SetUnorderedAccessView(extra, UINT(-1)), S_OK);

    const std::vector<CallRecord> calls = applied("Compute");
    std::vector<CallKind> kinds;
    for (const CallRecord& c : calls) kinds.push_back(c.kind);
    EXPECT_EQ(kinds, (std::vector<CallKind>{CallKind::UpdateSubresource, CallKind::CSSetConstantBuffers,
                                           CallKind::CSSetUnorderedAccessViews, CallKind::CSSetShader}))
        << "only \"$Globals\" is uploaded; Frame is the renderer's";
    const std::vector<CallRecord> views = callsOf(context, CallKind::CSSetUnorderedAccessViews);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].objects, (std::vector<const void*>{output, nullptr, extra}));
    // Start, count, then each slot's count: output's 0 resets its counter, the gap and extraOut keep theirs.
    EXPECT_EQ(views[0].values, (std::vector<std::uint64_t>{0, 3, 0, 0xffffffff, 0xffffffff}));
    // The count stays with the element: the next application hands on the same 0.
    EXPECT_EQ(callsOf(context, CallKind::CSSetUnorderedAccessViews).size(), 1u);
    applied("Compute");
    EXPECT_EQ(callsOf(context, CallKind::CSSetUnorderedAccessViews).at(0).values.at(2), 0u);
    EXPECT_EQ(d3d11::test::currentPipeline(context).computeUnorderedAccessViews[2], extra);
    for (IUnknown* o : std::initializer_list<IUnknown*>{output, extra, texture, buffer}) o->Release();
}

// The effect holds views without a reference, so a view its owner released for the last time
// and nobody set again is still handed on at the next application: the software device reports
// that use (and binds null) instead of reading freed memory. A view set in its place is not.
TEST_F(ApplyTest, AViewReleasedAndNotSetAgainIsReportedWhenThePassIsApplied) {
    d3d11::test::setReportViewsUsedAfterRelease(true);
    ID3D11Texture2D* texture = effect_test::makeTexture(device, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    ASSERT_NE(texture, nullptr);
    ID3D11ShaderResourceView *gone = nullptr, *next = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &gone), S_OK);
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &next), S_OK);
    ID3DX11EffectShaderResourceVariable* diffuse = e->GetVariableByName("diffuse")->AsShaderResource();
    ASSERT_EQ(diffuse->SetResource(gone), S_OK);
    applied("Draw");
    EXPECT_TRUE(d3d11::test::viewsUsedAfterRelease().empty());
    // The owner unbinds its view through the renderer's tracking before its last release.
    renderer->resetSlots(RenderAPI::ST_PIXEL);
    EXPECT_EQ(gone->Release(), 0u) << "the effect holds no reference";

    applied("Draw");
    const std::vector<d3d11::test::ViewUseAfterRelease> uses = d3d11::test::viewsUsedAfterRelease();
    ASSERT_EQ(uses.size(), 1u);
    EXPECT_EQ(uses[0].view, static_cast<const void*>(gone));
    EXPECT_EQ(uses[0].call, CallKind::PSSetShaderResources);
    EXPECT_EQ(d3d11::test::currentPipeline(context).stages[d3d11::test::PS].shaderResources[0], nullptr);

    ASSERT_EQ(diffuse->SetResource(next), S_OK);
    applied("Draw");
    EXPECT_EQ(d3d11::test::viewsUsedAfterRelease().size(), 1u) << "no new use";
    EXPECT_EQ(d3d11::test::currentPipeline(context).stages[d3d11::test::PS].shaderResources[0], next);
    renderer->resetSlots(RenderAPI::ST_PIXEL);
    next->Release();
    texture->Release();
}

// A pixel shader's unordered-access views reach the output merger only through the host: the
// pass binds none of them, on no stage, and leaves the host's views alone.
TEST_F(EffectTest, APixelShadersViewsAreNotBoundByThePass) {
    ID3DX11Effect* e = load(R"(
RWTexture2D<float4> marks : register(u1);
RWBuffer<float> counters : register(u3);
float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }
float4 PS(float4 p : SV_Position) : SV_Target { marks[uint2(p.xy)] = 1; counters[0] = 2; return 0; }
technique11 Mark { pass P0 { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); } }
)");
    ASSERT_NE(e, nullptr);
    ID3D11Texture2D* texture =
        effect_test::makeTexture(device, 4, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_UNORDERED_ACCESS);
    ASSERT_NE(texture, nullptr);
    ID3D11UnorderedAccessView *marks = nullptr, *host = nullptr;
    ASSERT_EQ(device->CreateUnorderedAccessView(texture, nullptr, &marks), S_OK);
    ASSERT_EQ(device->CreateUnorderedAccessView(texture, nullptr, &host), S_OK);
    ASSERT_EQ(e->GetVariableByName("marks")->AsUnorderedAccessView()->SetUnorderedAccessView(marks, UINT(-1)), S_OK);
    renderer->setOMRenderTargetsAndUnorderedAccessViews(D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, nullptr, nullptr, 1,
                                                        1, &host, nullptr);
    d3d11::test::clearCallLog(context);
    ASSERT_EQ(e->GetTechniqueByName("Mark")->GetPassByIndex(0)->Apply(0, context, 0), S_OK);
    EXPECT_TRUE(callsOf(context, CallKind::OMSetRenderTargetsAndUnorderedAccessViews).empty());
    EXPECT_TRUE(callsOf(context, CallKind::CSSetUnorderedAccessViews).empty());
    EXPECT_EQ(d3d11::test::currentPipeline(context).unorderedAccessViews[1], host);
    EXPECT_EQ(renderer->boundCount[RenderAPI::ST_OUTPUT_UAV], 1u);
    renderer->resetSlots(RenderAPI::ST_ALL);
    for (IUnknown* o : std::initializer_list<IUnknown*>{marks, host, texture}) o->Release();
}

// States and stages a pass sets to NULL are bound as null: Direct3D's default state, no shader.
TEST_F(EffectTest, WhatAPassSetsToNullIsBoundAsNull) {
    ID3DX11Effect* e = load(R"(
technique11 Defaults {
  pass P0 {
    SetVertexShader(NULL);
    SetPixelShader(NULL);
    SetRasterizerState(NULL);
    SetBlendState(NULL, float4(1, 1, 1, 1), 0xFFFFFFFF);
    SetDepthStencilState(NULL, 3);
  }
}
)");
    ASSERT_NE(e, nullptr);
    d3d11::test::clearCallLog(context);
    ASSERT_EQ(e->GetTechniqueByName("Defaults")->GetPassByIndex(0)->Apply(0, context, 0), S_OK);
    std::vector<CallKind> kinds;
    for (const CallRecord& c : d3d11::test::callLog(context)) {
        kinds.push_back(c.kind);
        EXPECT_EQ(c.objects, std::vector<const void*>{nullptr}) << d3d11::test::callKindName(c.kind);
    }
    EXPECT_EQ(kinds, (std::vector<CallKind>{CallKind::OMSetBlendState, CallKind::OMSetDepthStencilState,
                                           CallKind::RSSetState, CallKind::VSSetShader, CallKind::PSSetShader}));
    EXPECT_EQ(d3d11::test::currentPipeline(context).stencilRef, 3u);
}

TEST_F(ApplyTest, ApplyRefusesAnInvalidPassAndAMissingContext) {
    d3d11::test::clearCallLog(context);
    EXPECT_EQ(e->GetTechniqueByName("Draw")->GetPassByIndex(5)->Apply(0, context, 0), E_FAIL);
    EXPECT_EQ(e->GetTechniqueByName("Draw")->GetPassByIndex(0)->Apply(0, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(failures("Apply"), 2u);
    EXPECT_TRUE(d3d11::test::callLog(context).empty());
    EXPECT_EQ(data(e)->m_pContext, nullptr);
}

}  // namespace
