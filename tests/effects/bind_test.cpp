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
        {"ID3D11Buffer", 3},  // Frame, Lights, $Globals
        {"ID3D11ShaderResourceView", 1},  // the view of Lights
        {"ID3D11SamplerState", 1},        {"ID3D11RasterizerState", 1}, {"ID3D11BlendState", 1},
        {"ID3D11DepthStencilState", 1},   {"ID3D11VertexShader", 1},    {"ID3D11PixelShader", 1},
        {"ID3D11ComputeShader", 1},
    };
    for (const auto& kind : expected) EXPECT_EQ(liveCount(device, kind.type), kind.count) << kind.type;

    // Constant buffers are DEFAULT constant buffers of their size; the getter adds a reference.
    for (const char* name : {"Frame", "$Globals"}) {
        Held<ID3D11Buffer> buffer;
        ASSERT_EQ(e->GetConstantBufferByName(name)->GetConstantBuffer(&buffer.p), S_OK) << name;
        ASSERT_NE(buffer.p, nullptr) << name;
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
            EXPECT_TRUE(d3d11::test::liveObjects(device).empty()) << d3d11::test::liveObjectReport(device);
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

// The effect holds a reference on every view, buffer and state object set into it; its last
// release leaves none of them, and none of its own objects, alive once the caller has released
// its references too.
TEST_F(EffectTest, TheLastReleaseLeavesNoDeviceObjectAlive) {
    // Device children count on their device, so its count before the effect is the one after.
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
    ASSERT_NE(buffer, nullptr);
    D3D11_RASTERIZER_DESC rd{};
    rd.FillMode = D3D11_FILL_WIREFRAME;
    rd.CullMode = D3D11_CULL_NONE;
    ID3D11RasterizerState* rasterizer = nullptr;
    ASSERT_EQ(device->CreateRasterizerState(&rd, &rasterizer), S_OK);

    EXPECT_EQ(e->GetVariableByName("diffuse")->AsShaderResource()->SetResource(srv), S_OK);
    EXPECT_EQ(e->GetVariableByName("output")->AsUnorderedAccessView()->SetUnorderedAccessView(uav), S_OK);
    EXPECT_EQ(e->GetConstantBufferByName("Frame")->SetConstantBuffer(buffer), S_OK);
    EXPECT_EQ(e->GetVariableByName("biased")->AsRasterizer()->SetRasterizerState(0, rasterizer), S_OK);
    for (IUnknown* o : std::initializer_list<IUnknown*>{srv, uav, buffer, rasterizer})
        EXPECT_EQ(d3d11::test::refCount(o), 2u) << "the effect holds one reference";
    texture->Release();
    srv->Release();
    uav->Release();
    buffer->Release();
    rasterizer->Release();
    EXPECT_GT(d3d11::test::liveObjects(device).size(), 0u);

    effects.clear();
    EXPECT_EQ(e->Release(), 0u);
    EXPECT_TRUE(d3d11::test::liveObjects(device).empty()) << d3d11::test::liveObjectReport(device);
    EXPECT_EQ(d3d11::test::refCount(device), deviceRefs);
}

}  // namespace
