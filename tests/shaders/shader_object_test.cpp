// The shader object over effects the manager made: technique and semantic handles, parameter
// handles and setters, stream bindings, technique end with the target and tessellation
// bookkeeping, and the dump.
#include <gtest/gtest.h>

#include <d3dcompiler.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <d3d11/test_control.h>

#include "Buffers/DX11Buffer.h"
#include "Buffers/DX11IndexBuffer.h"
#include "Buffers/DX11StructuredBuffer.h"
#include "Buffers/DX11VertexBuffer.h"
#include "Textures/DX11RenderTarget.h"
#include "Textures/DX11Texture.h"
#include "shader_manager_fixture.h"

namespace {

using namespace shader_manager_test;
using RenderAPI::DX11VertexBuffer;
namespace bits = RenderAPI::stream_bits;

const std::string kObjects = R"(
float gain;
float4 tint;
int2 cell;
float4x4 world;
float weights[4];
float4 rows[2];
cbuffer Frame { float4 frameData; };
struct Light { float4 colour; float range; };
Light light;
Texture2D albedo;
Texture2DMS<float4> multisampled;
RWTexture2D<float4> target;
RWStructuredBuffer<float4> particles;
StructuredBuffer<float4> readParticles;
SamplerState linearSampler;
struct VSIn {
    float3 pos : POSITION; float2 uv : TEXCOORD0; float3 n : NORMAL; float2 far : TEXCOORD10; float2 near : TEXCOORD2;
    uint vid : sv_vertexid; uint iid : SV_InstanceID; float4 custom : CUSTOM;
};
float4 VS(VSIn i) : SV_Position { return float4(i.pos + i.n, 1) + float4(i.uv + i.far + i.near, 0, 0) + i.custom; }
float4 VSAlone(float4 p : POSITION) : SV_Position { return p; }
float4 PS() : SV_Target { return tint * gain; }
technique11 First {
    pass P0 { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); }
    pass P1 { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); }
}
DepthStencilState noDepth { DepthEnable = FALSE; };
technique11 Broken {
    pass P0 {
        SetVertexShader(CompileShader(vs_5_0, VSAlone())); SetPixelShader(CompileShader(ps_5_0, PS()));
        SetDepthStencilState(noDepth, 0);
    }
}
technique11 Third {
    pass P0 { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); }
}
)";

class ShaderObjectTest : public ShaderManagerTest {
protected:
    void SetUp() override {
        ShaderManagerTest::SetUp();
        writeFile(files.shaders / "objects.fx", kObjects);
    }
    void TearDown() override {
        for (IUnknown* o : owned) o->Release();
        ShaderManagerTest::TearDown();
    }
    DX11Shader* objects() {
        DX11Shader* s = create("objects.fx", "objects.fx");
        EXPECT_NE(s, nullptr);
        return s;
    }
    render::param_handle_s* param(DX11Shader* s, const char* name) {
        render::param_handle_s* p = s->getParamHandle(name);
        EXPECT_NE(p, nullptr) << name;
        return p;
    }
    static ID3DX11EffectVariable* var(render::param_handle_s* p) {
        return reinterpret_cast<ID3DX11EffectVariable*>(p);
    }
    // The view a shader-resource variable holds now (not counted for the caller).
    static ID3D11ShaderResourceView* heldSrv(render::param_handle_s* p) {
        ID3D11ShaderResourceView* v = nullptr;
        var(p)->AsShaderResource()->GetResource(&v);
        if (v) v->Release();
        return v;
    }
    static ID3D11UnorderedAccessView* heldUav(render::param_handle_s* p) {
        ID3D11UnorderedAccessView* v = nullptr;
        var(p)->AsUnorderedAccessView()->GetUnorderedAccessView(&v);
        if (v) v->Release();
        return v;
    }
    ID3D11Texture2D* texture2D(UINT bind, DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM) {
        D3D11_TEXTURE2D_DESC d = {};
        d.Width = d.Height = 4;
        d.MipLevels = d.ArraySize = 1;
        d.Format = format;
        d.SampleDesc.Count = 1;
        d.BindFlags = bind;
        ID3D11Texture2D* t = nullptr;
        EXPECT_EQ(renderer->device->CreateTexture2D(&d, nullptr, &t), S_OK);
        owned.push_back(t);
        return t;
    }
    // A view with one reference for the caller.
    ID3D11ShaderResourceView* newSrv() {
        ID3D11ShaderResourceView* v = nullptr;
        EXPECT_EQ(renderer->device->CreateShaderResourceView(texture2D(D3D11_BIND_SHADER_RESOURCE), nullptr, &v), S_OK);
        return v;
    }
    ID3D11UnorderedAccessView* newUav() {
        ID3D11UnorderedAccessView* v = nullptr;
        EXPECT_EQ(renderer->device->CreateUnorderedAccessView(
                      texture2D(D3D11_BIND_UNORDERED_ACCESS, DXGI_FORMAT_R32G32B32A32_FLOAT), nullptr, &v),
                  S_OK);
        return v;
    }
    ID3D11RenderTargetView* newRtv() {
        ID3D11RenderTargetView* v = nullptr;
        EXPECT_EQ(renderer->device->CreateRenderTargetView(texture2D(D3D11_BIND_RENDER_TARGET), nullptr, &v), S_OK);
        return v;
    }
    ID3D11DepthStencilView* newDsv() {
        ID3D11DepthStencilView* v = nullptr;
        EXPECT_EQ(renderer->device->CreateDepthStencilView(
                      texture2D(D3D11_BIND_DEPTH_STENCIL, DXGI_FORMAT_D24_UNORM_S8_UINT), nullptr, &v),
                  S_OK);
        return v;
    }

    std::vector<IUnknown*> owned;
};

TEST_F(ShaderObjectTest, TechniquesAndSemantics) {
    // The one depth-stencil state of the effect is refused: the pass using it, and so "Broken",
    // is invalid.
    d3d11::test::failCall(d3d11::test::CallKind::CreateDepthStencilState, 1, E_OUTOFMEMORY);
    DX11Shader* s = objects();
    d3d11::test::clearScriptedFailures();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "invalid technique '1', line: 1597"), 1u);
    ASSERT_EQ(s->techniques.size(), 2u);
    EXPECT_EQ(s->getTechniqueHandle("First"), 1u);
    EXPECT_EQ(s->getTechniqueHandle("Third"), 2u);
    EXPECT_EQ(s->getTechniqueHandle("Broken"), 0u);
    EXPECT_EQ(s->techniques[0].second.passes.size(), 2u);
    for (std::uint64_t h : {0u, 3u}) EXPECT_FALSE(s->isValidTechnique(h));
    for (std::uint64_t h : {1u, 2u}) EXPECT_TRUE(s->isValidTechnique(h));

    // Byte order: CUSTOM0 (not a known semantic), NORMAL0, POSITION0, TEXCOORD0, TEXCOORD10,
    // TEXCOORD2; the two system values left out whatever their letter case.
    EXPECT_EQ(s->semanticIds, (std::vector<std::uint32_t>{~0u, 32, 0, 160, 170, 162}));
    struct Case {
        const char* semantic;
        std::uintptr_t handle;
        std::size_t messages;
    } cases[] = {{"NORMAL0", 2, 0}, {"POSITION0", 3, 0}, {"TEXCOORD10", 5, 0}, {"TEXCOORD2", 6, 0},
                 {"COLOR0", ~std::uintptr_t(0), 1}, {"CUSTOM0", ~std::uintptr_t(0), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.semantic);
        ko::test::clearCapturedLogs();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s->getSemanticHandle(c.semantic)), c.handle);
        EXPECT_EQ(ko::test::countCapturedLogs(8, "is not declared in shader 'objects.fx'"), c.messages);
    }
    EXPECT_EQ(s->getNativeId(), std::uint32_t(reinterpret_cast<std::uintptr_t>(s->effect)));
    EXPECT_EQ(s->getImpl(), s);
    EXPECT_EQ(s->getBaseShader(), s);
}

// Handles by class of the variable, and the value setters landing in the variables.
TEST_F(ShaderObjectTest, ParameterHandlesAndValues) {
    DX11Shader* s = objects();
    ASSERT_NE(s, nullptr);
    ID3DX11Effect* e = s->effect;
    struct Case {
        const char* name;
        ID3DX11EffectVariable* handle;
    } cases[] = {
        {"gain", e->GetVariableByName("gain")->AsScalar()},
        {"tint", e->GetVariableByName("tint")->AsVector()},
        {"world", e->GetVariableByName("world")->AsMatrix()},
        {"Frame", e->GetConstantBufferByName("Frame")},
        {"albedo", e->GetVariableByName("albedo")},
        {"linearSampler", e->GetVariableByName("linearSampler")},
        {"light", e->GetVariableByName("light")},
        {"particles", e->GetVariableByName("particles")},
        {"missing", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reinterpret_cast<ID3DX11EffectVariable*>(s->getParamHandle(c.name)), c.handle);
    }

    s->setParam(param(s, "gain"), 2.5f);
    s->setParam(param(s, "tint"), render::float4{{1, 2, 3, 4}});
    s->setParam(param(s, "cell"), render::int2{{7, -8}});
    render::float4x4 m = {};
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = float(i);
    s->setParam(param(s, "world"), m);
    const float w[4] = {1, 2, 3, 4};
    s->setParamArray(param(s, "weights"), w, 4);
    const render::float4 r[2] = {{{5, 6, 7, 8}}, {{9, 10, 11, 12}}};
    s->setParamArray(param(s, "rows"), r, 2);
    // A handle of another class does nothing.
    s->setParam(param(s, "gain"), m);
    s->setParam(param(s, "world"), 9.0f);

    float gain = 0;
    e->GetVariableByName("gain")->AsScalar()->GetFloat(&gain);
    EXPECT_EQ(gain, 2.5f);
    float tint[4] = {};
    e->GetVariableByName("tint")->AsVector()->GetFloatVector(tint);
    EXPECT_EQ(std::vector<float>(tint, tint + 4), (std::vector<float>{1, 2, 3, 4}));
    int cell[4] = {};
    e->GetVariableByName("cell")->AsVector()->GetIntVector(cell);
    EXPECT_EQ(cell[0], 7);
    EXPECT_EQ(cell[1], -8);
    float world[16] = {};
    e->GetVariableByName("world")->AsMatrix()->GetMatrix(world);
    EXPECT_EQ(world[1], 1.0f);
    EXPECT_EQ(world[15], 15.0f);
    float weights[4] = {};
    e->GetVariableByName("weights")->AsScalar()->GetFloatArray(weights, 0, 4);
    EXPECT_EQ(weights[3], 4.0f);
    float rows[8] = {};
    e->GetVariableByName("rows")->AsVector()->GetFloatVectorArray(rows, 0, 2);
    EXPECT_EQ(rows[7], 12.0f);

    // Null handles make every setter do nothing.
    s->setParam(nullptr, 1.0f);
    s->setParam(nullptr, static_cast<RenderAPI::ITexture*>(nullptr));
    s->setParam(nullptr, static_cast<RenderAPI::IConstantBuffer*>(nullptr));
}

// A texture implementation with a load state of the test's choosing.
class StateInternal final : public RenderAPI::IDX11TextureInternal {
public:
    explicit StateInternal(std::uint32_t s) : state(s) {}
    void attach(RenderAPI::DX11Texture*) override {}
    void setClearValue(const osg::Vec4f&) override {}
    bool getClearValue(osg::Vec4f&) override { return false; }
    std::uint32_t getState() override { return state; }
    void waitLoaded() override {}
    RenderAPI::TextureSize getSize() override { return {}; }
    void invalidateMips() override {}
    void generateMips() override { ++mipGenerations; }
    bool lock(void**, const osg::Vec4i*, std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t*) override {
        return false;
    }
    bool unlock() override { return false; }
    void restore() override {}
    bool evict() override { return false; }
    void reload() override {}
    bool reloadWithParams(const RenderAPI::TextureLoadParams&) override { return false; }
    int getSliceIndex(const char*) override { return -1; }
    ko::basic_string<char> getSliceName(int) override { return {}; }
    void destroy() override { delete this; }

    std::uint32_t state;
    int mipGenerations = 0;
};

// The view a texture binds by load state, with and without a resolve copy's view, for a plain
// and a multisampled variable, through both texture setters.
TEST_F(ShaderObjectTest, TextureViewSelection) {
    DX11Shader* s = objects();
    ASSERT_NE(s, nullptr);
    render::param_handle_s* plain = param(s, "albedo");
    render::param_handle_s* ms = param(s, "multisampled");
    ID3D11ShaderResourceView* const resolved = newSrv();
    owned.push_back(resolved);

    enum View { None, Srv, Resolved };
    struct Case {
        std::uint32_t state;
        bool withResolve;
        View plainView, msView;
    } cases[] = {
        {0, false, None, None}, {1, false, None, None}, {2, false, Srv, Srv}, {3, false, Srv, Srv},
        {3, true, Resolved, Srv}, {1, true, Resolved, None},
    };
    for (const Case& c : cases) {
        for (const bool throughSrvSlot : {false, true}) {
            SCOPED_TRACE("state " + std::to_string(c.state) + (c.withResolve ? " with a resolve view" : "") +
                         (throughSrvSlot ? ", setParamSRV" : ", setParam"));
            auto* internal = new StateInternal(c.state);
            RenderAPI::DX11Texture texture("t", internal, "test");
            texture.srv = newSrv();
            texture.bindSrv = c.withResolve ? resolved : nullptr;
            auto viewOf = [&](View v) { return v == Srv ? texture.srv : v == Resolved ? resolved : nullptr; };
            for (render::param_handle_s* p : {plain, ms}) {
                if (throughSrvSlot)
                    s->setParamSRV(p, &texture);
                else
                    s->setParam(p, static_cast<RenderAPI::ITexture*>(&texture));
            }
            EXPECT_EQ(heldSrv(plain), viewOf(c.plainView));
            EXPECT_EQ(heldSrv(ms), viewOf(c.msView));
            EXPECT_EQ(internal->mipGenerations, 2);
            EXPECT_EQ(texture.used.load(), 1u);
            for (render::param_handle_s* p : {plain, ms}) var(p)->AsShaderResource()->SetResource(nullptr);
            texture.bindSrv = nullptr;
        }
    }

    // An unordered-access variable takes the texture's unordered-access view.
    RenderAPI::DX11Texture texture("rw", new StateInternal(3), "test");
    ID3D11UnorderedAccessView* uav = nullptr;
    ASSERT_EQ(renderer->device->CreateUnorderedAccessView(
                  texture2D(D3D11_BIND_UNORDERED_ACCESS, DXGI_FORMAT_R32G32B32A32_FLOAT), nullptr, &uav),
              S_OK);
    texture.uav = uav;
    s->setParam(param(s, "target"), static_cast<RenderAPI::ITexture*>(&texture));
    EXPECT_EQ(heldUav(param(s, "target")), uav);
    s->setParamUAV(param(s, "target"), static_cast<RenderAPI::ITexture*>(nullptr));
    var(param(s, "target"))->AsUnorderedAccessView()->SetUnorderedAccessView(nullptr, UINT(-1));
}

// Structured buffers: an unordered-access bind takes the counter reset once; a shader-resource
// bind of a buffer whose reset is pending says so and binds all the same; the debug bit switches
// the buffer setters off.
TEST_F(ShaderObjectTest, StructuredBufferBinds) {
    DX11Shader* s = objects();
    ASSERT_NE(s, nullptr);
    RenderAPI::DX11StructuredBuffer buffer("test");
    buffer.flags = RenderAPI::BF_APPEND;
    render::param_handle_s* rw = param(s, "particles");
    render::param_handle_s* ro = param(s, "readParticles");

    s->setParam(ro, static_cast<RenderAPI::IStructuredBuffer*>(&buffer));
    EXPECT_EQ(ko::test::countCapturedLogs(8, "call set param with resseted buffer"), 1u);
    s->setParamSRV(ro, &buffer);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "call setParam() with reseted buffer"), 1u);
    EXPECT_EQ(buffer.counterResetPending, 1u) << "a shader-resource bind leaves the reset pending";

    renderer->debugSkipMask = RenderAPI::DEBUG_SKIP_BUFFER_PARAMS;
    s->setParamUAV(rw, &buffer);
    EXPECT_EQ(buffer.counterResetPending, 1u) << "switched off";
    renderer->debugSkipMask = 0;

    s->setParam(rw, static_cast<RenderAPI::IStructuredBuffer*>(&buffer));
    EXPECT_EQ(buffer.counterResetPending, 0u);
    buffer.resetCounter();
    EXPECT_EQ(buffer.counterResetPending, 1u);
    s->setParamUAV(rw, &buffer);
    EXPECT_EQ(buffer.counterResetPending, 0u);
    ko::test::clearCapturedLogs();
    s->setParamSRV(ro, &buffer);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "reseted buffer"), 0u);
}

// The buffer setters bind the view their buffer kind offers (a typed buffer its unordered-access
// view to an unordered-access variable); the debug bit switches them off. Render targets bind
// their per-slice and per-mip views, nothing for an index outside them or another texture.
TEST_F(ShaderObjectTest, BufferAndTargetViews) {
    DX11Shader* s = objects();
    ASSERT_NE(s, nullptr);
    render::param_handle_s* srvVar = param(s, "albedo");
    render::param_handle_s* uavVar = param(s, "target");
    RenderAPI::DX11VertexBuffer vb("test");
    RenderAPI::DX11IndexBuffer ib("test");
    RenderAPI::DX11Buffer typed("test");
    vb.rawSRV = newSrv();
    ib.srv = newSrv();
    typed.srv = newSrv();
    typed.uav = newUav();

    struct Case {
        const char* what;
        std::function<void()> set;
        render::param_handle_s* variable;
        const void* expected;
    } cases[] = {
        {"vertex buffer", [&] { s->setParam(srvVar, static_cast<RenderAPI::IVertexBuffer*>(&vb)); }, srvVar, vb.rawSRV},
        {"index buffer", [&] { s->setParam(srvVar, static_cast<RenderAPI::IIndexBuffer*>(&ib)); }, srvVar, ib.srv},
        {"typed buffer as a resource", [&] { s->setParam(srvVar, static_cast<RenderAPI::IBuffer*>(&typed)); }, srvVar,
         typed.srv},
        {"typed buffer as an unordered-access view",
         [&] { s->setParam(uavVar, static_cast<RenderAPI::IBuffer*>(&typed)); }, uavVar, typed.uav},
    };
    auto held = [&](render::param_handle_s* v) -> const void* {
        return v == uavVar ? static_cast<const void*>(heldUav(v)) : static_cast<const void*>(heldSrv(v));
    };
    auto clear = [&] {
        var(srvVar)->AsShaderResource()->SetResource(nullptr);
        var(uavVar)->AsUnorderedAccessView()->SetUnorderedAccessView(nullptr, UINT(-1));
    };
    for (const bool skipped : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (skipped ? ", buffer parameters switched off" : ""));
            renderer->debugSkipMask = skipped ? std::uint32_t(RenderAPI::DEBUG_SKIP_BUFFER_PARAMS) : 0u;
            clear();
            c.set();
            EXPECT_EQ(held(c.variable), skipped ? nullptr : c.expected);
        }
    }
    renderer->debugSkipMask = 0;

    RenderAPI::TextureDesc desc;
    RenderAPI::DX11RenderTarget rt(desc, "test");
    rt.sliceSrvs = {newSrv(), newSrv()};
    rt.mipSrvs = {newSrv()};
    rt.mipUavs = {newUav()};
    rt.stencilSrv = newSrv();
    RenderAPI::DX11Texture plain("plain", new StateInternal(3), "test");
    plain.srv = newSrv();
    struct TargetCase {
        const char* what;
        std::function<void()> set;
        render::param_handle_s* variable;
        const void* expected;
    } targetCases[] = {
        {"slice 1", [&] { s->setParamSlice(srvVar, &rt, 1); }, srvVar, rt.sliceSrvs[1]},
        {"slice 2, outside", [&] { s->setParamSlice(srvVar, &rt, 2); }, srvVar, nullptr},
        {"slice -1", [&] { s->setParamSlice(srvVar, &rt, -1); }, srvVar, nullptr},
        {"a slice of a plain texture", [&] { s->setParamSlice(srvVar, &plain, 0); }, srvVar, nullptr},
        {"mip 0 as a resource", [&] { s->setParamMip(srvVar, &rt, 0); }, srvVar, rt.mipSrvs[0]},
        {"mip 0 as an unordered-access view", [&] { s->setParamMip(uavVar, &rt, 0); }, uavVar, rt.mipUavs[0]},
        {"mip 1, outside", [&] { s->setParamMip(srvVar, &rt, 1); }, srvVar, nullptr},
        {"stencil", [&] { s->setParamStencil(srvVar, &rt); }, srvVar, rt.stencilSrv},
    };
    for (const TargetCase& c : targetCases) {
        SCOPED_TRACE(c.what);
        clear();
        c.set();
        EXPECT_EQ(held(c.variable), c.expected);
    }
    clear();
}

// A vertex buffer of the test's making: `elements` formats at 16-byte steps.
std::unique_ptr<DX11VertexBuffer> vertexBuffer(std::vector<std::uint32_t> formats,
                                               std::vector<std::uint32_t> offsets = {}) {
    auto vb = std::make_unique<DX11VertexBuffer>("test");
    vb->elementCount = std::uint32_t(formats.size());
    for (std::size_t i = 0; i < formats.size(); ++i) {
        vb->elementFormats[i] = formats[i];
        vb->elementOffsets[i] = i < offsets.size() ? offsets[i] : std::uint32_t(16 * i);
    }
    return vb;
}

render::ve_handle_s* semantic(std::uintptr_t h) { return reinterpret_cast<render::ve_handle_s*>(h); }
render::stream_handle_s* element(std::uintptr_t e) { return reinterpret_cast<render::stream_handle_s*>(e); }

TEST_F(ShaderObjectTest, StreamBindings) {
    DX11Shader* s = objects();
    ASSERT_NE(s, nullptr);
    // Handles: 2 NORMAL0 (32), 3 POSITION0 (0), 4 TEXCOORD0 (160); 1 is CUSTOM0, no known semantic.
    auto a = vertexBuffer({DXGI_FORMAT_R32G32B32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32_FLOAT},
                          {0, 12, 20});
    auto b = vertexBuffer({DXGI_FORMAT_R32G32_FLOAT, 130, DXGI_FORMAT_R8G8B8A8_UNORM},
                          {0, 8, 128});

    struct Case {
        const char* what;
        std::uintptr_t semantic;
        DX11VertexBuffer* vb;
        std::uintptr_t element;
        bool perInstance;
        bool result;
        bool added;
        RenderAPI::PackedStreamBinding word;
    } cases[] = {
        {"position from a, element 0", 3, a.get(), 0, false, true, true, bits::pack(0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, false)},
        {"texcoord from a, same slot", 4, a.get(), 1, false, true, true, bits::pack(160, DXGI_FORMAT_R32G32_FLOAT, 0, 12, false)},
        {"normal from a", 2, a.get(), 2, false, true, true, bits::pack(32, DXGI_FORMAT_R32G32B32_FLOAT, 0, 20, false)},
        {"per instance from b, slot 1", 4, b.get(), 0, true, true, true, bits::pack(160, DXGI_FORMAT_R32G32_FLOAT, 1, 0, true)},
        {"an element b does not have", 4, b.get(), 3, false, false, false, 0},
        {"a format wider than 7 bits", 4, b.get(), 1, false, false, false, 0},
        {"an offset wider than 7 bits", 4, b.get(), 2, false, false, false, 0},
        {"an input that is no known semantic", 1, a.get(), 0, false, false, false, 0},
        {"a semantic the shader does not have", ~std::uintptr_t(0), a.get(), 0, false, true, false, 0},
        {"handle 0", 0, a.get(), 0, false, true, false, 0},
    };
    std::uint32_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ko::test::clearCapturedLogs();
        EXPECT_EQ(s->bindStream(semantic(c.semantic), c.vb, element(c.element),
                                c.perInstance ? render::VSI_PER_INSTANCE : render::VSI_PER_VERTEX),
                  c.result);
        if (c.added) {
            ASSERT_EQ(s->streams.count, count + 1);
            EXPECT_EQ(s->streams.bindings[count], c.word);
            ++count;
        }
        EXPECT_EQ(s->streams.count, count);
        EXPECT_EQ(ko::test::countCapturedLogs(8), c.result ? 0u : 1u);
    }
    EXPECT_EQ(std::vector<RenderAPI::IVertexBuffer*>(s->vertexBuffers.begin(), s->vertexBuffers.end()),
              (std::vector<RenderAPI::IVertexBuffer*>{a.get(), b.get()}));

    // After a draw the next binding starts a new batch: b is slot 0 now.
    s->streamsConsumed = 1;
    s->indexBuffer = reinterpret_cast<RenderAPI::IIndexBuffer*>(0x10);
    EXPECT_TRUE(s->bindStream(semantic(3), b.get(), element(0), render::VSI_PER_VERTEX));
    EXPECT_EQ(s->streams.count, 1u);
    EXPECT_EQ(bits::slot(s->streams.bindings[0]), 0u);
    EXPECT_EQ(s->indexBuffer, nullptr);
    EXPECT_EQ(s->streamsConsumed, 0u);

    // Eight vertex buffers at most; the binding of a ninth is refused and adds no buffer.
    std::vector<std::unique_ptr<DX11VertexBuffer>> more;
    for (int i = 0; i < 8; ++i) more.push_back(vertexBuffer({DXGI_FORMAT_R32G32B32_FLOAT}));
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(s->bindStream(semantic(3), more[std::size_t(i)].get(), element(0), render::VSI_PER_VERTEX));
    EXPECT_EQ(s->vertexBuffers.size(), 8u);
    EXPECT_EQ(bits::slot(s->streams.bindings[7]), 7u);
    EXPECT_FALSE(s->bindStream(semantic(3), more[7].get(), element(0), render::VSI_PER_VERTEX));
    render::ve_handle_s* const sems[] = {semantic(3)};
    render::stream_handle_s* const elems[] = {element(0)};
    EXPECT_FALSE(s->bindStreams(more[7].get(), sems, elems, 1, render::VSI_PER_VERTEX));
    EXPECT_EQ(s->vertexBuffers.size(), 8u);
    EXPECT_EQ(s->streams.count, 8u);

    // 32 bindings at most: bindStreams refuses what would pass them, the 33rd bindStream is
    // dropped.
    std::vector<render::ve_handle_s*> manySems(24, semantic(3));
    std::vector<render::stream_handle_s*> manyElems(24, element(0));
    EXPECT_TRUE(s->bindStreams(more[0].get(), manySems.data(), manyElems.data(), 24, render::VSI_PER_VERTEX));
    EXPECT_EQ(s->streams.count, 32u);
    EXPECT_EQ(bits::slot(s->streams.bindings[31]), 1u);
    EXPECT_FALSE(s->bindStreams(more[0].get(), manySems.data(), manyElems.data(), 1, render::VSI_PER_VERTEX));
    EXPECT_TRUE(s->bindStream(semantic(3), more[0].get(), element(0), render::VSI_PER_VERTEX));
    EXPECT_EQ(s->streams.count, 32u);

    // bindStreams is all or nothing.
    s->endTechnique();
    EXPECT_EQ(s->streams.count, 0u);
    EXPECT_TRUE(s->vertexBuffers.empty());
    render::ve_handle_s* const mixedSems[] = {semantic(3), semantic(4)};
    render::stream_handle_s* const mixedElems[] = {element(0), element(9)};
    EXPECT_FALSE(s->bindStreams(a.get(), mixedSems, mixedElems, 2, render::VSI_PER_VERTEX));
    EXPECT_EQ(s->streams.count, 0u);
    EXPECT_TRUE(s->vertexBuffers.empty());
}

// unbindDepthTarget(1) takes the depth target off until endTechnique puts the targets of that
// use back; the views are held only in between, so a target released meanwhile by its owner
// stays valid, and a later use with other targets restores those.
TEST_F(ShaderObjectTest, DepthTargetUnbindAndRestore) {
    DX11Shader* s = objects();
    ASSERT_NE(s, nullptr);
    ID3D11DeviceContext* context = renderer->context;
    auto bound = [&] {
        ID3D11RenderTargetView* rtv = nullptr;
        ID3D11DepthStencilView* dsv = nullptr;
        context->OMGetRenderTargets(1, &rtv, &dsv);
        if (rtv) rtv->Release();
        if (dsv) dsv->Release();
        return std::make_pair(static_cast<void*>(rtv), static_cast<void*>(dsv));
    };

    for (int use = 0; use < 2; ++use) {
        SCOPED_TRACE(use == 0 ? "first use" : "a second use with other targets");
        ID3D11RenderTargetView* rtv = newRtv();
        ID3D11DepthStencilView* dsv = newDsv();
        context->OMSetRenderTargets(1, &rtv, dsv);
        const ULONG rtvRefs = d3d11::test::refCount(rtv);

        s->currentTechnique = 1;
        EXPECT_TRUE(s->unbindDepthTarget(1));
        EXPECT_EQ(bound(), std::make_pair(static_cast<void*>(rtv), static_cast<void*>(nullptr)));
        EXPECT_EQ(d3d11::test::refCount(rtv), rtvRefs + 1) << "held until the end of the technique";
        EXPECT_TRUE(s->unbindDepthTarget(1));
        EXPECT_EQ(d3d11::test::refCount(rtv), rtvRefs + 1);

        rtv->Release();  // the owner lets go (a frame buffer released, a resize)
        dsv->Release();
        s->endTechnique();
        EXPECT_EQ(bound(), std::make_pair(static_cast<void*>(rtv), static_cast<void*>(dsv)));
        EXPECT_EQ(s->currentTechnique, 0u);
        EXPECT_EQ(s->targetStates.at(1).savedRTV, nullptr);
        context->OMSetRenderTargets(0, nullptr, nullptr);
    }

    // Other modes, and no technique, change nothing.
    ID3D11RenderTargetView* rtv = newRtv();
    ID3D11DepthStencilView* dsv = newDsv();
    context->OMSetRenderTargets(1, &rtv, dsv);
    s->currentTechnique = 1;
    EXPECT_TRUE(s->unbindDepthTarget(0));
    s->currentTechnique = 0;
    EXPECT_TRUE(s->unbindDepthTarget(1));
    EXPECT_EQ(bound(), std::make_pair(static_cast<void*>(rtv), static_cast<void*>(dsv)));

    // A capture the technique never ended goes with the shader (the fixture's end finds no
    // live view).
    s->currentTechnique = 2;
    s->unbindDepthTarget(1);
    context->OMSetRenderTargets(0, nullptr, nullptr);
    rtv->Release();
    dsv->Release();
    EXPECT_NE(s->targetStates.at(2).savedRTV, nullptr);
}

TEST_F(ShaderObjectTest, TechniqueEnd) {
    DX11Shader* s = objects();
    ASSERT_NE(s, nullptr);
    ID3D11DeviceContext* context = renderer->context;
    ID3DBlob* code = nullptr;
    const std::string hullSource = R"(
struct P { float4 p : POSITION; };
struct C { float e[3] : SV_TessFactor; float i : SV_InsideTessFactor; };
C Constants() { C c; c.e[0] = c.e[1] = c.e[2] = c.i = 1; return c; }
[domain("tri")] [partitioning("integer")] [outputtopology("triangle_cw")] [outputcontrolpoints(3)]
[patchconstantfunc("Constants")]
P HS(InputPatch<P, 3> patch, uint i : SV_OutputControlPointID) { return patch[i]; }
)";
    ASSERT_EQ(D3DCompile(hullSource.data(), hullSource.size(), "hs", nullptr, nullptr, "HS", "hs_5_0", 0, 0, &code,
                         nullptr),
              S_OK);
    ID3D11HullShader* hull = nullptr;
    ASSERT_EQ(renderer->device->CreateHullShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &hull), S_OK);
    code->Release();
    auto hullBound = [&] {
        ID3D11HullShader* h = nullptr;
        context->HSGetShader(&h, nullptr, nullptr);
        if (h) h->Release();
        return h != nullptr;
    };

    // The first end of a technique that left a hull shader bound unbinds the stage and remembers
    // it; later ends unbind it even when nothing is bound.
    context->HSSetShader(hull, nullptr, 0);
    s->currentTechnique = 1;
    s->endTechnique();
    EXPECT_FALSE(hullBound());
    EXPECT_EQ(s->targetStates.at(1).usesHullDomain, 1u);
    EXPECT_EQ(s->targetStates.at(1).hullDomainChecked, 1u);
    d3d11::test::clearCallLog(context);
    s->currentTechnique = 1;
    s->endTechnique();
    EXPECT_EQ(d3d11::test::callCount(context, d3d11::test::CallKind::HSSetShader), 1u);
    EXPECT_EQ(d3d11::test::callCount(context, d3d11::test::CallKind::DSSetShader), 1u);

    // A technique without tessellation leaves the stages alone.
    context->HSSetShader(hull, nullptr, 0);
    s->currentTechnique = 2;
    s->endTechnique();
    s->currentTechnique = 2;
    s->unbindDepthTarget(1);
    s->endTechnique();
    EXPECT_EQ(s->targetStates.at(2).usesHullDomain, 1u) << "checked at its first end, while the hull was bound";
    context->HSSetShader(nullptr, nullptr, 0);
    hull->Release();

    // The debug bits stop after clearing the bindings; a dispatch makes the end reset the
    // compute views.
    for (std::uint32_t bit : {RenderAPI::DEBUG_SKIP_TECHNIQUE_RESTORE, RenderAPI::DEBUG_SKIP_ALL_DRAWS}) {
        renderer->debugSkipMask = bit;
        s->currentTechnique = 1;
        s->streams.count = 3;
        s->streamsConsumed = 1;
        s->endTechnique();
        EXPECT_EQ(s->streams.count, 0u);
        EXPECT_EQ(s->streamsConsumed, 0u);
        EXPECT_EQ(s->currentTechnique, 1u);
    }
    renderer->debugSkipMask = 0;
    s->computeDispatched = 1;
    s->endTechnique();
    EXPECT_EQ(s->computeDispatched, 0u);
    EXPECT_EQ(s->currentTechnique, 0u);
}

std::string dumpOf(DX11Shader* s) {
    std::FILE* f = std::tmpfile();
    s->dump(f);
    std::rewind(f);
    std::string text;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof(buffer), f)) text.append(buffer, n);
    std::fclose(f);
    return text;
}

TEST_F(ShaderObjectTest, DumpText) {
    DX11Shader* one = create("fx/water.fx", "fx/water.fx");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(dumpOf(one),
              "shader=fx/water.fx:DIRECTX11=true;\n"
              "  Group: NULL\n"
              "    Technique: Main (OFF)\n"
              "      Pass: P0\n"
              "      Total passes: 1\n"
              "    Total techniques: 1\n"
              "  Total groups: 1\n");

    writeFile(files.shaders / "groups.fx", kEffect.substr(0, kEffect.find("technique11")) + R"(
technique11 Loose { pass Only { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); } }
fxgroup Lights {
    technique11 Spot {
        pass A { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); }
        pass B { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); }
    }
}
)");
    DX11Shader* groups = create("groups.fx", "groups.fx");
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(dumpOf(groups),
              "shader=groups.fx:DIRECTX11=true;\n"
              "  Group: NULL\n"
              "    Technique: Loose (OFF)\n"
              "      Pass: Only\n"
              "      Total passes: 1\n"
              "    Total techniques: 1\n"
              "  Group: Lights\n"
              "    Technique: Spot (OFF)\n"
              "      Pass: A\n"
              "      Pass: B\n"
              "      Total passes: 2\n"
              "    Total techniques: 1\n"
              "  Total groups: 2\n");
    groups->dump(nullptr);  // no file: nothing written, nothing read
}

}  // namespace
