// Binding an effect to the software device: the buffers, views, state objects, samplers and
// shaders it creates, the validity of passes, techniques and groups when Direct3D refuses one of
// them, the refusals of BindToDevice, and the release of every device object with the effect.
#include "effect_fixture.h"
#include "runtime_effect.h"

namespace {
using d3d11::test::CallKind;
using effect_test::EffectTest;
using effect_test::kRuntimeEffect;
using effect_test::liveCount;

template <class T>
struct Held {
    T* p = nullptr;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (p) p->Release();
    }
};

TEST_F(EffectTest, BindingCreatesTheObjectsOfEveryBufferBlockAndShader) {
    ID3DX11Effect* e = load(kRuntimeEffect);
    ASSERT_NE(e, nullptr);
    const struct {
        const char* type;
        std::size_t count;
    } expected[] = {
        {"ID3D11Buffer", 3},  // Lights and $Globals, the effect's; Frame's, the renderer's shared one
        {"ID3D11ShaderResourceView", 1},  // the view of Lights
        {"ID3D11SamplerState", 1},        {"ID3D11RasterizerState", 8}, {"ID3D11BlendState", 1},
        {"ID3D11DepthStencilState", 1},   {"ID3D11VertexShader", 1},    {"ID3D11PixelShader", 1},
        {"ID3D11ComputeShader", 1},
    };
    for (const auto& kind : expected) EXPECT_EQ(liveCount(device, kind.type), kind.count) << kind.type;

    // Constant buffers are DEFAULT constant buffers of their size, "$Globals" the effect's own,
    // Frame the renderer's shared buffer of 80 bytes; the getter adds a reference.
    for (const char* name : {"Frame", "$Globals"}) {
        Held<ID3D11Buffer> buffer;
        ASSERT_EQ(e->GetConstantBufferByName(name)->GetConstantBuffer(&buffer.p), S_OK) << name;
        ASSERT_NE(buffer.p, nullptr) << name;
        EXPECT_EQ(buffer.p == sharedBuffer(80), std::string(name) == "Frame") << name;
        EXPECT_EQ(d3d11::test::refCount(buffer.p), 2u) << name;
        D3D11_BUFFER_DESC desc{};
        buffer.p->GetDesc(&desc);
        EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT) << name;
        EXPECT_EQ(desc.BindFlags, UINT(D3D11_BIND_CONSTANT_BUFFER)) << name;
        EXPECT_EQ(desc.ByteWidth, std::string(name) == "Frame" ? 80u : 160u) << name;
    }

    // A texture buffer is a DEFAULT shader-resource buffer read through a view of four 32-bit
    // words per register.
    Held<ID3D11ShaderResourceView> view;
    ASSERT_EQ(e->GetConstantBufferByName("Lights")->GetTextureBuffer(&view.p), S_OK);
    ASSERT_NE(view.p, nullptr);
    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
    view.p->GetDesc(&viewDesc);
    EXPECT_EQ(viewDesc.Format, DXGI_FORMAT_R32G32B32A32_UINT);
    EXPECT_EQ(viewDesc.ViewDimension, D3D11_SRV_DIMENSION_BUFFER);
    EXPECT_EQ(viewDesc.Buffer.FirstElement, 0u);
    EXPECT_EQ(viewDesc.Buffer.NumElements, 2u);
    Held<ID3D11Resource> resource;
    view.p->GetResource(&resource.p);
    D3D11_BUFFER_DESC tbufferDesc{};
    static_cast<ID3D11Buffer*>(resource.p)->GetDesc(&tbufferDesc);
    EXPECT_EQ(tbufferDesc.Usage, D3D11_USAGE_DEFAULT);
    EXPECT_EQ(tbufferDesc.BindFlags, UINT(D3D11_BIND_SHADER_RESOURCE));
    EXPECT_EQ(tbufferDesc.ByteWidth, 32u);

    // State objects are made from the blocks' descriptions.
    Held<ID3D11RasterizerState> rasterizer;
    ASSERT_EQ(e->GetVariableByName("biased")->AsRasterizer()->GetRasterizerState(0, &rasterizer.p), S_OK);
    ASSERT_NE(rasterizer.p, nullptr);
    D3D11_RASTERIZER_DESC rd{};
    rasterizer.p->GetDesc(&rd);
    EXPECT_EQ(rd.CullMode, D3D11_CULL_FRONT);
    Held<ID3D11SamplerState> sampler;
    ASSERT_EQ(e->GetVariableByName("linearWrap")->AsSampler()->GetSampler(0, &sampler.p), S_OK);
    ASSERT_NE(sampler.p, nullptr);
    D3D11_SAMPLER_DESC sd{};
    sampler.p->GetDesc(&sd);
    EXPECT_EQ(sd.AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
    EXPECT_EQ(sd.MaxLOD, 4.0f);  // from the dependent assignment's variable

    for (UINT t = 0; t < 3; ++t) {
        EXPECT_TRUE(e->GetTechniqueByIndex(t)->IsValid()) << t;
        EXPECT_TRUE(e->GetTechniqueByIndex(t)->GetPassByIndex(0)->IsValid()) << t;
    }
    EXPECT_TRUE(e->GetGroupByIndex(0)->IsValid());
}

// What Direct3D refuses while an effect is bound: buffers, views and samplers end the binding
// (no effect, nothing left alive); a state block or a shader only makes the passes that use it
// invalid, and with them their technique and group.
TEST_F(EffectTest, ARefusedObjectEndsTheBindingOrInvalidatesThePassesUsingIt) {
    const std::vector<unsigned char> binary = effect_test::compileEffect(kRuntimeEffect);
    ASSERT_FALSE(binary.empty());
    ASSERT_NE(sharedBuffer(80), nullptr);  // Frame's, made before: the first buffer creation is the effect's
    const std::size_t shared = d3d11::test::liveObjects(device).size();
    const struct {
        CallKind kind;
        HRESULT created;
        bool drawValid, computeValid;
    } cases[] = {
        {CallKind::CreateBuffer, E_OUTOFMEMORY, false, false},
        {CallKind::CreateShaderResourceView, E_OUTOFMEMORY, false, false},
        {CallKind::CreateSamplerState, E_OUTOFMEMORY, false, false},
        {CallKind::CreateRasterizerState, S_OK, false, true},
        {CallKind::CreateBlendState, S_OK, false, true},
        {CallKind::CreateDepthStencilState, S_OK, false, true},
        {CallKind::CreateVertexShader, S_OK, false, true},
        {CallKind::CreatePixelShader, S_OK, false, true},
        {CallKind::CreateComputeShader, S_OK, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(d3d11::test::callKindName(c.kind));
        ko::test::clearCapturedLogs();
        d3d11::test::failCall(c.kind, 1, E_OUTOFMEMORY);
        ID3DX11Effect* e = nullptr;
        EXPECT_EQ(create(binary, &e), c.created);
        d3d11::test::clearScriptedFailures();
        EXPECT_GE(failures("E_OUTOFMEMORY"), 1u) << "the refusal is not logged";
        if (FAILED(c.created)) {
            EXPECT_EQ(e, nullptr);
            EXPECT_EQ(d3d11::test::liveObjects(device).size(), shared) << d3d11::test::liveObjectReport(device);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(bool(e->GetTechniqueByName("Draw")->GetPassByIndex(0)->IsValid()), c.drawValid);
        EXPECT_EQ(bool(e->GetTechniqueByName("Draw")->IsValid()), c.drawValid);
        EXPECT_EQ(bool(e->GetTechniqueByName("Compute")->GetPassByIndex(0)->IsValid()), c.computeValid);
        EXPECT_TRUE(e->GetTechniqueByName("Keep")->IsValid());
        EXPECT_FALSE(e->GetGroupByIndex(0)->IsValid());
    }
}

TEST_F(EffectTest, BindingRefusesANullDeviceAndASecondBinding) {
    const std::vector<unsigned char> binary = effect_test::compileEffect(kRuntimeEffect);
    ID3DX11Effect* none = nullptr;
    EXPECT_EQ(D3DX11CreateEffectFromMemory(binary.data(), binary.size(), 0, nullptr, &none, "test.fx"),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);

    ID3DX11Effect* e = load(kRuntimeEffect);
    ASSERT_NE(e, nullptr);
    const std::size_t objects = d3d11::test::liveObjects(device).size();
    const ULONG deviceRefs = d3d11::test::refCount(device);
    EXPECT_EQ(data(e)->BindToDevice(device, "test.fx"), D3DERR_INVALIDCALL);
    EXPECT_EQ(data(e)->BindToDevice(nullptr, "test.fx"), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d11::test::liveObjects(device).size(), objects);
    EXPECT_EQ(d3d11::test::refCount(device), deviceRefs);
    EXPECT_TRUE(e->GetTechniqueByName("Draw")->IsValid());
}

// One rasterizer variant Direct3D refuses: that entry stays null, the others are made, and the
// block (with the passes using it) is invalid.
TEST_F(EffectTest, ARefusedRasterizerVariantLeavesItsEntryNullAndTheBlockInvalid) {
    const std::vector<unsigned char> binary = effect_test::compileEffect(kRuntimeEffect);
    ASSERT_FALSE(binary.empty());
    for (UINT failing = 0; failing < 8; ++failing) {
        SCOPED_TRACE(failing);
        d3d11::test::failCall(CallKind::CreateRasterizerState, failing + 1, E_OUTOFMEMORY);
        ID3DX11Effect* e = nullptr;
        ASSERT_EQ(create(binary, &e), S_OK);
        d3d11::test::clearScriptedFailures();
        const D3DX11Effects::SRasterizerBlock& block = data(e)->m_pRasterizerBlocks[0];
        for (UINT v = 0; v < 8; ++v) EXPECT_EQ(block.pRasterizerObject[v] == nullptr, v == failing) << v;
        EXPECT_FALSE(block.IsValid);
        EXPECT_FALSE(e->GetTechniqueByName("Draw")->GetPassByIndex(0)->IsValid());
        EXPECT_TRUE(e->GetTechniqueByName("Compute")->GetPassByIndex(0)->IsValid());
    }
}

// The eight variants of a block: variant v is the block's description with wireframe fill for
// bit 1, the scissor test for bit 2 and the front face's winding reversed for bit 4; pass
// application binds the one its variant bits name.
TEST_F(EffectTest, EachRasterizerVariantChangesOnlyItsBitsFields) {
    ID3DX11Effect* e = load(R"(
RasterizerState ccw { FrontCounterClockwise = TRUE; CullMode = FRONT; DepthBias = 3; };
RasterizerState cw { CullMode = NONE; };
float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }
technique11 T {
  pass Ccw { SetVertexShader(CompileShader(vs_5_0, VS())); SetRasterizerState(ccw); }
  pass Cw { SetRasterizerState(cw); }
}
)");
    ASSERT_NE(e, nullptr);
    const struct {
        const char* pass;
        BOOL frontCounterClockwise;  // as the effect describes it
        D3D11_CULL_MODE cull;
    } blocks[] = {{"Ccw", TRUE, D3D11_CULL_FRONT}, {"Cw", FALSE, D3D11_CULL_NONE}};
    for (const auto& b : blocks) {
        ID3DX11EffectPass* pass = e->GetTechniqueByName("T")->GetPassByName(b.pass);
        for (UINT v = 0; v < 8; ++v) {
            SCOPED_TRACE(testing::Message() << b.pass << " variant " << v);
            d3d11::test::clearCallLog(context);
            ASSERT_EQ(pass->Apply(0, context, v), S_OK);
            const std::vector<d3d11::test::CallRecord> set = effect_test::callsOf(context, CallKind::RSSetState);
            ASSERT_EQ(set.size(), 1u);
            ASSERT_NE(set[0].objects.at(0), nullptr);
            D3D11_RASTERIZER_DESC d{};
            static_cast<ID3D11RasterizerState*>(const_cast<void*>(set[0].objects[0]))->GetDesc(&d);
            EXPECT_EQ(d.FillMode, (v & 1) ? D3D11_FILL_WIREFRAME : D3D11_FILL_SOLID);
            EXPECT_EQ(d.ScissorEnable, (v & 2) ? TRUE : FALSE);
            EXPECT_EQ(d.FrontCounterClockwise, (v & 4) ? !b.frontCounterClockwise : b.frontCounterClockwise);
            EXPECT_EQ(d.CullMode, b.cull);
            EXPECT_EQ(d.DepthBias, std::string(b.pass) == "Ccw" ? 3 : 0);
        }
    }
    // The block's own description stays the effect's. Bits past the three defined ones are
    // dropped with a message: 9 binds variant 1, 8 variant 0, never an entry past the eight.
    EXPECT_EQ(data(e)->m_pRasterizerBlocks[0].BackingStore.FillMode, D3D11_FILL_SOLID);
    ID3DX11EffectPass* ccw = e->GetTechniqueByName("T")->GetPassByIndex(0);
    auto boundBy = [&](UINT v) {
        d3d11::test::clearCallLog(context);
        EXPECT_EQ(ccw->Apply(0, context, v), S_OK);
        const std::vector<d3d11::test::CallRecord> set = effect_test::callsOf(context, CallKind::RSSetState);
        return set.size() == 1 ? set[0].objects.at(0) : nullptr;
    };
    const struct {
        UINT given, used;
    } masked[] = {{8, 0}, {9, 1}, {0x17, 7}, {0xFFFFFFFF, 7}};
    for (const auto& m : masked) {
        SCOPED_TRACE(m.given);
        ko::test::clearCapturedLogs();
        EXPECT_EQ(boundBy(m.given), static_cast<const void*>(data(e)->m_pRasterizerBlocks[0].pRasterizerObject[m.used]));
        EXPECT_EQ(failures("beyond 0x7"), 1u);
    }
}

// The effect holds references only on what it made and on the state objects set into it: views
// set through variables and buffers set through SetConstantBuffer stay the caller's, and the
// renderer's shared buffers are borrowed. Its last release leaves the caller's objects at the
// counts the caller holds, and of its own objects none alive.
TEST_F(EffectTest, TheLastReleaseLeavesNoDeviceObjectAlive) {
    // Device children count on their device, so its count before the effect (with the shared
    // buffer the renderer made) is the one after.
    ID3D11Buffer* shared = sharedBuffer(80);
    const ULONG deviceRefs = d3d11::test::refCount(device);
    ID3DX11Effect* e = load(kRuntimeEffect);
    ASSERT_NE(e, nullptr);

    ID3D11Texture2D* texture = effect_test::makeTexture(device, 4, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                        D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS);
    ASSERT_NE(texture, nullptr);
    ID3D11ShaderResourceView* srv = nullptr;
    ID3D11UnorderedAccessView* uav = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &srv), S_OK);
    ASSERT_EQ(device->CreateUnorderedAccessView(texture, nullptr, &uav), S_OK);
    ID3D11Buffer* buffer = effect_test::makeBuffer(device, 80, D3D11_BIND_CONSTANT_BUFFER);
    ID3D11Buffer* globals = effect_test::makeBuffer(device, 160, D3D11_BIND_CONSTANT_BUFFER);
    ASSERT_TRUE(buffer && globals);
    D3D11_RASTERIZER_DESC rd{};
    rd.FillMode = D3D11_FILL_WIREFRAME;
    rd.CullMode = D3D11_CULL_NONE;
    ID3D11RasterizerState* rasterizer = nullptr;
    ASSERT_EQ(device->CreateRasterizerState(&rd, &rasterizer), S_OK);
    const ULONG sharedRefs = d3d11::test::refCount(shared);

    EXPECT_EQ(e->GetVariableByName("diffuse")->AsShaderResource()->SetResource(srv), S_OK);
    EXPECT_EQ(e->GetVariableByName("output")->AsUnorderedAccessView()->SetUnorderedAccessView(uav, UINT(-1)), S_OK);
    EXPECT_EQ(e->GetConstantBufferByName("Frame")->SetConstantBuffer(buffer), S_OK);
    EXPECT_EQ(e->GetConstantBufferByName("$Globals")->SetConstantBuffer(globals), S_OK);
    EXPECT_EQ(e->GetVariableByName("biased")->AsRasterizer()->SetRasterizerState(0, rasterizer), S_OK);
    const struct {
        IUnknown* object;
        ULONG refs;
    } held[] = {{srv, 1}, {uav, 1}, {buffer, 1}, {globals, 1}, {rasterizer, 2}, {shared, sharedRefs}};
    for (const auto& h : held) EXPECT_EQ(d3d11::test::refCount(h.object), h.refs);
    // Applying after the caller's buffers are in place binds them, and takes no reference.
    ASSERT_EQ(e->GetTechniqueByName("Draw")->GetPassByIndex(0)->Apply(0, context, 0), S_OK);
    context->ClearState();
    for (const auto& h : held) EXPECT_EQ(d3d11::test::refCount(h.object), h.refs);

    effects.clear();
    EXPECT_EQ(e->Release(), 0u);
    for (const auto& h : held) EXPECT_EQ(d3d11::test::refCount(h.object), &h == &held[4] ? 1u : h.refs);
    texture->Release();
    for (IUnknown* o : std::initializer_list<IUnknown*>{srv, uav, buffer, globals, rasterizer}) o->Release();
    // Only the renderer's shared buffer is left, for the renderer to release.
    const std::vector<d3d11::test::LiveObject> left = d3d11::test::liveObjects(device);
    ASSERT_EQ(left.size(), 1u) << d3d11::test::liveObjectReport(device);
    EXPECT_EQ(left[0].object, shared);
    EXPECT_EQ(d3d11::test::refCount(device), deviceRefs);
}

// Each kind of constant buffer after binding, and what the effect's destruction does to it: a
// '$' buffer is the effect's own and released once; a named one is the renderer's shared buffer
// of its size (the same object in a second effect), never released by an effect; a texture
// buffer has its own buffer and view, both released.
TEST_F(EffectTest, EachKindOfConstantBufferIsOwnedOrBorrowedAsItsNameSays) {
    const char* const source = R"(
cbuffer Named : register(b1) { float4 named[4]; };
tbuffer Texels : register(t2) { float4 texels[4]; };
float4 loose[4];
float4 VS(float3 p : POSITION) : SV_Position { return named[0] + texels[1] + loose[2] + float4(p, 1); }
technique11 T { pass P { SetVertexShader(CompileShader(vs_5_0, VS())); } }
)";
    ID3DX11Effect* first = load(source);
    ID3DX11Effect* second = load(source);
    ASSERT_TRUE(first && second);
    auto cb = [](ID3DX11Effect* e, const char* name) -> D3DX11Effects::SConstantBuffer& {
        D3DX11Effects::CEffect* c = data(e);
        for (UINT i = 0; i < c->m_CBCount; ++i)
            if (std::string(c->m_pCBs[i].pName) == name) return c->m_pCBs[i];
        ADD_FAILURE() << name;
        return c->m_pCBs[0];
    };
    const struct {
        const char* name;
        bool shared, userManaged, view;
    } kinds[] = {
        {"$Globals", false, false, false},
        {"Named", true, true, false},
        {"Texels", false, false, true},
    };
    std::vector<std::pair<IUnknown*, ULONG>> own;  // the first effect's own objects, with their counts
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        const D3DX11Effects::SConstantBuffer& a = cb(first, k.name);
        const D3DX11Effects::SConstantBuffer& b = cb(second, k.name);
        ASSERT_NE(a.pD3DObject, nullptr);
        EXPECT_EQ(a.pD3DObject == sharedBuffer(64), k.shared);
        EXPECT_EQ(a.pD3DObject == b.pD3DObject, k.shared) << "only the shared buffer is the same object";
        EXPECT_EQ(a.IsUserManaged, k.userManaged);
        EXPECT_EQ(a.IsNonUpdatable, k.userManaged);
        EXPECT_EQ(a.TBuffer.pShaderResource != nullptr, k.view);
        if (!k.shared) own.emplace_back(a.pD3DObject, d3d11::test::refCount(a.pD3DObject));
        if (k.view) own.emplace_back(a.TBuffer.pShaderResource, d3d11::test::refCount(a.TBuffer.pShaderResource));
    }
    ID3D11Buffer* shared = sharedBuffer(64);
    const ULONG sharedRefs = d3d11::test::refCount(shared);
    // Watching the first effect's own objects past its release: one reference each keeps them.
    for (auto& o : own) {
        o.first->AddRef();
        EXPECT_EQ(o.second, 1u) << "the effect holds one reference on what it made";
    }
    effects.erase(effects.begin());
    EXPECT_EQ(first->Release(), 0u);
    for (auto& o : own) EXPECT_EQ(d3d11::test::refCount(o.first), 1u) << "released exactly once";
    for (auto& o : own) o.first->Release();
    EXPECT_EQ(d3d11::test::refCount(shared), sharedRefs) << "the shared buffer is never the effect's to release";
    EXPECT_EQ(cb(second, "Named").pD3DObject, shared);
}

}  // namespace
