// The setters of variables and constant buffers: numeric values written into the backing store
// as the variable is laid out (with conversion to its scalar type), views and state objects held
// with one reference each, constant buffers redirected in every shader block that binds them,
// and the refusals of what does not fit.
#include <cstring>
#include <functional>

#include "effect_fixture.h"
#include "runtime_effect.h"

namespace {
using effect_test::EffectTest;
using effect_test::kRuntimeEffect;

UINT bitsOf(float f) {
    UINT u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The 4-byte words of a variable's constant buffer from the variable's offset on.
std::vector<UINT> wordsOf(ID3DX11EffectVariable* v, UINT words) {
    D3DX11_EFFECT_VARIABLE_DESC desc{};
    EXPECT_EQ(v->GetDesc(&desc), S_OK);
    std::vector<UINT> out(words);
    EXPECT_EQ(v->GetParentConstantBuffer()->GetRawValue(out.data(), desc.BufferOffset, words * 4), S_OK);
    return out;
}

// 4x4 source matrices: m[r][c] = 10 r + c, row by row, and the same matrix column by column.
std::vector<float> rowByRow() {
    std::vector<float> m(16);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r * 4 + c] = float(10 * r + c);
    return m;
}
std::vector<float> columnByColumn() {
    std::vector<float> m(16);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[c * 4 + r] = float(10 * r + c);
    return m;
}

TEST_F(EffectTest, NumericSettersWriteTheBackingStoreAsTheVariableIsLaidOut) {
    ID3DX11Effect* e = load(kRuntimeEffect);
    ASSERT_NE(e, nullptr);
    const std::vector<float> m = rowByRow(), mt = columnByColumn();
    const int ints[] = {7, 8};
    const float floats[] = {2.9f, -1.5f};
    const float vectors[] = {1, 2, 3, 4};
    const struct {
        const char* name;
        std::function<HRESULT(ID3DX11EffectVariable*)> set;
        std::vector<std::pair<UINT, UINT>> words;  // (word index from the variable's offset, value)
    } cases[] = {
        {"bias", [](ID3DX11EffectVariable* v) { return v->AsScalar()->SetFloat(2.0f); }, {{0, bitsOf(2.0f)}}},
        {"bias", [](ID3DX11EffectVariable* v) { return v->AsScalar()->SetInt(-3); }, {{0, bitsOf(-3.0f)}}},
        {"bias", [](ID3DX11EffectVariable* v) { return v->SetRawValue("\0\0\x80\x3f", 0, 4); }, {{0, bitsOf(1.0f)}}},
        // Every array element starts a register; elements outside the range keep their values.
        {"counts", [&](ID3DX11EffectVariable* v) { return v->AsScalar()->SetIntArray(ints, 1, 2); },
         {{0, 1}, {4, 7}, {8, 8}}},
        {"counts", [&](ID3DX11EffectVariable* v) { return v->AsScalar()->SetFloatArray(floats, 0, 2); },
         {{0, 2}, {4, UINT(-1)}, {8, 8}}},
        // An element's view writes that element only.
        {"counts", [](ID3DX11EffectVariable* v) { return v->GetElement(2)->AsScalar()->SetInt(11); },
         {{0, 2}, {4, UINT(-1)}, {8, 11}}},
        {"counts", [](ID3DX11EffectVariable* v) { return v->GetElement(1)->SetRawValue("\x0c\0\0\0", 0, 4); },
         {{4, 12}, {8, 11}}},
        {"flag", [](ID3DX11EffectVariable* v) { return v->AsScalar()->SetBool(true); }, {{0, 1}}},
        {"flag", [](ID3DX11EffectVariable* v) { return v->AsScalar()->SetFloat(0.0f); }, {{0, 0}}},
        {"flag", [](ID3DX11EffectVariable* v) { return v->AsScalar()->SetInt(5); }, {{0, 1}}},
        {"offsets", [&](ID3DX11EffectVariable* v) { return v->AsVector()->SetFloatVectorArray(vectors, 0, 2); },
         {{0, bitsOf(1)}, {1, bitsOf(2)}, {4, bitsOf(3)}, {5, bitsOf(4)}}},
        {"offsets", [&](ID3DX11EffectVariable* v) { return v->AsVector()->SetIntVector(ints); },
         {{0, bitsOf(7)}, {1, bitsOf(8)}, {4, bitsOf(3)}}},
        // A column-major matrix keeps each column in a register, a row-major one each row.
        {"small", [&](ID3DX11EffectVariable* v) { return v->AsMatrix()->SetMatrix(m.data()); },
         {{0, bitsOf(0)}, {1, bitsOf(10)}, {2, bitsOf(20)}, {4, bitsOf(1)}, {5, bitsOf(11)}, {6, bitsOf(21)}}},
        {"smallRows", [&](ID3DX11EffectVariable* v) { return v->AsMatrix()->SetMatrix(m.data()); },
         {{0, bitsOf(0)}, {1, bitsOf(1)}, {2, bitsOf(2)}, {4, bitsOf(10)}, {5, bitsOf(11)}, {6, bitsOf(12)}}},
        {"smallRows", [](ID3DX11EffectVariable* v) { return v->AsMatrix()->SetMatrix(std::vector<float>(16).data()); },
         {{0, 0}, {6, 0}}},
        {"smallRows", [&](ID3DX11EffectVariable* v) { return v->AsMatrix()->SetMatrixTranspose(mt.data()); },
         {{0, bitsOf(0)}, {2, bitsOf(2)}, {4, bitsOf(10)}, {6, bitsOf(12)}}},
        {"viewProj", [&](ID3DX11EffectVariable* v) { return v->AsMatrix()->SetMatrix(m.data()); },
         {{0, bitsOf(0)}, {1, bitsOf(10)}, {3, bitsOf(30)}, {4, bitsOf(1)}, {15, bitsOf(33)}}},
        {"viewProj", [&](ID3DX11EffectVariable* v) { return v->AsMatrix()->SetMatrixArray(mt.data(), 0, 1); },
         {{0, bitsOf(0)}, {1, bitsOf(1)}, {4, bitsOf(10)}, {15, bitsOf(33)}}},
    };
    for (const auto& c : cases) {
        ID3DX11EffectVariable* v = e->GetVariableByName(c.name);
        ASSERT_TRUE(v->IsValid()) << c.name;
        ASSERT_EQ(c.set(v), S_OK) << c.name;
        UINT last = 0;
        for (const auto& w : c.words) last = std::max(last, w.first);
        const std::vector<UINT> words = wordsOf(v, last + 1);
        for (const auto& w : c.words) EXPECT_EQ(words[w.first], w.second) << c.name << " word " << w.first;
    }
    // What a getter reads is what the last setter wrote.
    float read[16] = {};
    ASSERT_EQ(e->GetVariableByName("viewProj")->AsMatrix()->GetMatrix(read), S_OK);
    EXPECT_EQ(std::vector<float>(read, read + 16), mt);
}

TEST_F(EffectTest, SettersRefuseWhatDoesNotFitAndChangeNothing) {
    ID3DX11Effect* e = load(kRuntimeEffect);
    ASSERT_NE(e, nullptr);
    const int ints[] = {9, 9, 9};
    const std::vector<float> m = rowByRow();
    const float* matrices[] = {m.data(), m.data()};
    ID3D11ShaderResourceView* views[2] = {};
    const struct {
        const char* what;
        std::function<HRESULT()> set;
        HRESULT expected;
        bool logged;
    } cases[] = {
        {"past the last element", [&] { return e->GetVariableByName("counts")->AsScalar()->SetIntArray(ints, 2, 2); },
         E_INVALIDARG, true},
        {"no data", [&] { return e->GetVariableByName("counts")->AsScalar()->SetIntArray(nullptr, 0, 1); },
         E_INVALIDARG, true},
        // One matrix per pointer: the one that fits is not written either.
        {"matrix pointers past the last element",
         [&] { return e->GetVariableByName("small")->AsMatrix()->SetMatrixPointerArray(matrices, 0, 2); }, E_INVALIDARG,
         true},
        {"transposed matrix pointers past the last element",
         [&] { return e->GetVariableByName("small")->AsMatrix()->SetMatrixTransposePointerArray(matrices, 0, 2); },
         E_INVALIDARG, true},
        {"raw bytes past the variable", [&] { return e->GetVariableByName("bias")->SetRawValue(ints, 0, 8); },
         E_INVALIDARG, true},
        {"raw bytes past the buffer",
         [&] { return e->GetConstantBufferByName("$Globals")->SetRawValue(ints, 156, 8); }, E_INVALIDARG, true},
        {"views past the last element",
         [&] { return e->GetVariableByName("diffuse")->AsShaderResource()->SetResourceArray(views, 0, 2); },
         E_INVALIDARG, true},
        {"an annotation", [&] { return e->GetTechniqueByName("Draw")->GetAnnotationByName("order")->AsScalar()->SetInt(1); },
         E_FAIL, true},
        {"an invalid variable", [&] { return e->GetVariableByName("nothing")->AsScalar()->SetFloat(1); }, E_FAIL, false},
        {"a vector as a scalar", [&] { return e->GetVariableByName("offsets")->AsScalar()->SetFloat(1); }, E_FAIL, false},
        {"a state element past the last",
         [&] { return e->GetVariableByName("biased")->AsRasterizer()->SetRasterizerState(1, nullptr); }, E_FAIL, true},
        {"a texture buffer as a constant buffer",
         [&] { return e->GetConstantBufferByName("Lights")->SetConstantBuffer(nullptr); }, D3DERR_INVALIDCALL, true},
        {"a constant buffer as a texture buffer",
         [&] { return e->GetConstantBufferByName("Frame")->SetTextureBuffer(nullptr); }, D3DERR_INVALIDCALL, true},
    };
    std::vector<UINT> before(40);
    ASSERT_EQ(e->GetConstantBufferByName("$Globals")->GetRawValue(before.data(), 0, 160), S_OK);
    for (const auto& c : cases) {
        ko::test::clearCapturedLogs();
        EXPECT_EQ(c.set(), c.expected) << c.what;
        EXPECT_EQ(failures(""), c.logged ? 1u : 0u) << c.what;
    }
    std::vector<UINT> after(40);
    ASSERT_EQ(e->GetConstantBufferByName("$Globals")->GetRawValue(after.data(), 0, 160), S_OK);
    EXPECT_EQ(after, before);
    ID3D11ShaderResourceView* held = views[0];
    EXPECT_EQ(e->GetVariableByName("diffuse")->AsShaderResource()->GetResource(&held), S_OK);
    EXPECT_EQ(held, nullptr);
}

struct Views {
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* srv[2] = {};
    ID3D11UnorderedAccessView* uav[2] = {};
    explicit Views(ID3D11Device* device) {
        texture = effect_test::makeTexture(device, 4, DXGI_FORMAT_R8G8B8A8_UNORM,
                                           D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS);
        if (texture == nullptr) return;
        D3D11_SHADER_RESOURCE_VIEW_DESC sd{};
        sd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        sd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        sd.Texture2D.MipLevels = 1;
        for (auto& v : srv) EXPECT_EQ(device->CreateShaderResourceView(texture, &sd, &v), S_OK);
        // Two distinct UAVs: one typed view of each of two formats the texture allows.
        D3D11_UNORDERED_ACCESS_VIEW_DESC ud{};
        ud.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
        ud.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        EXPECT_EQ(device->CreateUnorderedAccessView(texture, &ud, &uav[0]), S_OK);
        EXPECT_EQ(device->CreateUnorderedAccessView(texture, nullptr, &uav[1]), S_OK);
    }
    ~Views() {
        for (IUnknown* p : std::initializer_list<IUnknown*>{srv[0], srv[1], uav[0], uav[1], texture})
            if (p) p->Release();
    }
};

// A view setter stores the view without a reference (the texture that owns it keeps it alive)
// and releases nothing it replaces; a getter hands out one more reference; null stores null.
TEST_F(EffectTest, ViewSettersStoreViewsWithoutAReference) {
    ID3DX11Effect* e = load(kRuntimeEffect);
    ASSERT_NE(e, nullptr);
    Views views(device);
    using d3d11::test::refCount;
    ID3DX11EffectShaderResourceVariable* diffuse = e->GetVariableByName("diffuse")->AsShaderResource();
    ID3DX11EffectUnorderedAccessViewVariable* output = e->GetVariableByName("output")->AsUnorderedAccessView();
    const struct {
        const char* name;
        IUnknown* first;
        IUnknown* second;
        std::function<HRESULT(int)> set;  // 0 first, 1 second, -1 null
        std::function<IUnknown*()> get;
    } kinds[] = {
        {"shader resource", views.srv[0], views.srv[1],
         [&](int i) { return diffuse->SetResource(i < 0 ? nullptr : views.srv[i]); },
         [&]() -> IUnknown* {
             ID3D11ShaderResourceView* v = nullptr;
             EXPECT_EQ(diffuse->GetResource(&v), S_OK);
             return v;
         }},
        {"shader resource array", views.srv[0], views.srv[1],
         [&](int i) {
             ID3D11ShaderResourceView* v = i < 0 ? nullptr : views.srv[i];
             return diffuse->SetResourceArray(&v, 0, 1);
         },
         [&]() -> IUnknown* {
             ID3D11ShaderResourceView* v = nullptr;
             EXPECT_EQ(diffuse->GetResource(&v), S_OK);
             return v;
         }},
        {"unordered access", views.uav[0], views.uav[1],
         [&](int i) { return output->SetUnorderedAccessView(i < 0 ? nullptr : views.uav[i], UINT(-1)); },
         [&]() -> IUnknown* {
             ID3D11UnorderedAccessView* v = nullptr;
             EXPECT_EQ(output->GetUnorderedAccessView(&v), S_OK);
             return v;
         }},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(k.set(0), S_OK);
        EXPECT_EQ(refCount(k.first), 1u);
        ASSERT_EQ(k.set(1), S_OK);
        EXPECT_EQ(refCount(k.first), 1u);
        EXPECT_EQ(refCount(k.second), 1u);
        IUnknown* got = k.get();
        EXPECT_EQ(got, k.second);
        EXPECT_EQ(refCount(k.second), 2u) << "the getter adds a reference";
        got->Release();
        ASSERT_EQ(k.set(-1), S_OK);
        EXPECT_EQ(refCount(k.second), 1u);
        EXPECT_EQ(k.get(), nullptr);
    }
}

// SetUnorderedAccessView stores a view with its count; the array setter replaces only views,
// so an element keeps the count it was given.
TEST_F(EffectTest, AnUnorderedAccessElementKeepsItsCountUntilSetAgain) {
    ID3DX11Effect* e = load(kRuntimeEffect);
    ASSERT_NE(e, nullptr);
    Views views(device);
    ID3DX11EffectUnorderedAccessViewVariable* output = e->GetVariableByName("output")->AsUnorderedAccessView();
    auto stored = [&] { return *static_cast<D3DX11Effects::CEffectVariable*>(output)->Variable()->Data.pUnorderedAccessView; };
    EXPECT_EQ(stored().InitialCount, UINT(-1)) << "binding starts every element keeping its counter";
    ASSERT_EQ(output->SetUnorderedAccessView(views.uav[0], 0), S_OK);
    EXPECT_EQ(stored().pUnorderedAccessView, views.uav[0]);
    EXPECT_EQ(stored().InitialCount, 0u);
    ASSERT_EQ(output->SetUnorderedAccessViewArray(&views.uav[1], 0, 1), S_OK);
    EXPECT_EQ(stored().pUnorderedAccessView, views.uav[1]);
    EXPECT_EQ(stored().InitialCount, 0u);
    ASSERT_EQ(output->SetUnorderedAccessView(views.uav[1], 7), S_OK);
    EXPECT_EQ(stored().InitialCount, 7u);
}

// The shader blocks' constant-buffer ranges binding `cb`, as the effect holds them.
std::vector<ID3D11Buffer*> boundBuffers(D3DX11Effects::CEffect* e, const char* cb) {
    std::vector<ID3D11Buffer*> out;
    for (UINT i = 0; i < e->m_ShaderBlockCount; ++i) {
        const D3DX11Effects::SShaderBlock& b = e->m_pShaderBlocks[i];
        for (UINT r = 0; r < b.CBDepCount; ++r)
            for (UINT j = 0; j < b.pCBDeps[r].Count; ++j)
                if (std::strcmp(b.pCBDeps[r].ppFXPointers[j]->pName, cb) == 0) out.push_back(b.pCBDeps[r].ppD3DObjects[j]);
    }
    return out;
}

// A caller's buffer replaces a named constant buffer in every shader block binding it, without
// a reference; the renderer's shared buffer it replaced is not touched, and null binds null.
TEST_F(EffectTest, SetConstantBufferRedirectsEveryShaderBlockWithoutAReference) {
    ID3DX11Effect* e = load(kRuntimeEffect);
    ASSERT_NE(e, nullptr);
    ID3DX11EffectConstantBuffer* frame = e->GetConstantBufferByName("Frame");
    ID3D11Buffer* shared = sharedBuffer(80);
    const ULONG sharedRefs = d3d11::test::refCount(shared);
    const std::vector<ID3D11Buffer*> before = boundBuffers(data(e), "Frame");
    ASSERT_EQ(before.size(), 3u);  // the vertex, pixel and compute shaders
    for (ID3D11Buffer* b : before) EXPECT_EQ(b, shared);

    ID3D11Buffer* mine[2] = {};
    for (auto& b : mine) ASSERT_NE(b = effect_test::makeBuffer(device, 80, D3D11_BIND_CONSTANT_BUFFER), nullptr);
    for (ID3D11Buffer* set : {mine[0], mine[1], static_cast<ID3D11Buffer*>(nullptr)}) {
        ASSERT_EQ(frame->SetConstantBuffer(set), S_OK);
        for (ID3D11Buffer* b : boundBuffers(data(e), "Frame")) EXPECT_EQ(b, set);
        for (ID3D11Buffer* b : mine) EXPECT_EQ(d3d11::test::refCount(b), 1u);
        EXPECT_EQ(d3d11::test::refCount(shared), sharedRefs);
    }
    for (ID3D11Buffer* b : boundBuffers(data(e), "$Globals")) EXPECT_NE(b, nullptr);
    // Nothing is saved for a buffer the renderer fills: undo leaves it as it is.
    ASSERT_EQ(frame->UndoSetConstantBuffer(), S_OK);
    for (ID3D11Buffer* b : boundBuffers(data(e), "Frame")) EXPECT_EQ(b, nullptr);
    for (ID3D11Buffer* b : mine) b->Release();
}

// A '$' buffer set twice: the first call keeps the effect's own buffer aside, the second only
// replaces the caller's; the effect's destruction releases its own once and neither caller's.
// A texture buffer refuses SetConstantBuffer and its shader blocks keep what they bind.
TEST_F(EffectTest, SetConstantBufferOnAnEffectsOwnBufferKeepsItForTheEffectsRelease) {
    ID3DX11Effect* e = load(kRuntimeEffect);
    ASSERT_NE(e, nullptr);
    ID3DX11EffectConstantBuffer* globals = e->GetConstantBufferByName("$Globals");
    ID3D11Buffer* own = boundBuffers(data(e), "$Globals").at(0);
    ID3D11Buffer* mine[2] = {};
    for (auto& b : mine) ASSERT_NE(b = effect_test::makeBuffer(device, 160, D3D11_BIND_CONSTANT_BUFFER), nullptr);
    own->AddRef();  // watched past the effect's release
    ASSERT_EQ(globals->SetConstantBuffer(mine[0]), S_OK);
    ASSERT_EQ(globals->SetConstantBuffer(mine[1]), S_OK);
    for (ID3D11Buffer* b : boundBuffers(data(e), "$Globals")) EXPECT_EQ(b, mine[1]);
    EXPECT_EQ(d3d11::test::refCount(own), 2u) << "kept aside, not released";

    const std::vector<ID3D11Buffer*> before = boundBuffers(data(e), "Frame");
    EXPECT_EQ(e->GetConstantBufferByName("Lights")->SetConstantBuffer(mine[0]), D3DERR_INVALIDCALL);
    EXPECT_EQ(boundBuffers(data(e), "Frame"), before);

    effects.clear();
    EXPECT_EQ(e->Release(), 0u);
    EXPECT_EQ(d3d11::test::refCount(own), 1u) << "the effect's own buffer is released exactly once";
    for (ID3D11Buffer* b : mine) EXPECT_EQ(d3d11::test::refCount(b), 1u);
    own->Release();
    for (ID3D11Buffer* b : mine) b->Release();
}

// A refused SetConstantBuffer changes nothing: a '$' buffer that still finds a saved buffer in
// its member data (nothing the runtime itself leaves behind) is refused before any shader block
// is redirected.
TEST_F(EffectTest, ARefusedSetConstantBufferRedirectsNothing) {
    ID3DX11Effect* e = load(kRuntimeEffect);
    ASSERT_NE(e, nullptr);
    D3DX11Effects::SConstantBuffer* globals = nullptr;
    for (UINT i = 0; i < data(e)->m_CBCount; ++i)
        if (std::strcmp(data(e)->m_pCBs[i].pName, "$Globals") == 0) globals = &data(e)->m_pCBs[i];
    ASSERT_NE(globals, nullptr);
    ID3D11Buffer* stray = effect_test::makeBuffer(device, 160, D3D11_BIND_CONSTANT_BUFFER);
    ID3D11Buffer* mine = effect_test::makeBuffer(device, 160, D3D11_BIND_CONSTANT_BUFFER);
    ASSERT_TRUE(stray && mine);
    globals->pMemberData[0].Data.pD3DEffectsManagedConstantBuffer = stray;
    const std::vector<ID3D11Buffer*> before = boundBuffers(data(e), "$Globals");
    EXPECT_EQ(e->GetConstantBufferByName("$Globals")->SetConstantBuffer(mine), E_FAIL);
    EXPECT_EQ(boundBuffers(data(e), "$Globals"), before);
    EXPECT_FALSE(globals->IsUserManaged);
    globals->pMemberData[0].Data.pD3DEffectsManagedConstantBuffer = nullptr;
    stray->Release();
    mine->Release();
}

// A caller's state object replaces the effect's until undone, with one reference held.
TEST_F(EffectTest, StateSettersReplaceTheEffectsObjectUntilUndone) {
    ID3DX11Effect* e = load(kRuntimeEffect);
    ASSERT_NE(e, nullptr);
    ID3DX11EffectRasterizerVariable* biased = e->GetVariableByName("biased")->AsRasterizer();
    ID3D11RasterizerState* own = nullptr;
    ASSERT_EQ(biased->GetRasterizerState(0, &own), S_OK);
    own->Release();
    D3D11_RASTERIZER_DESC rd{};
    rd.FillMode = D3D11_FILL_WIREFRAME;
    rd.CullMode = D3D11_CULL_NONE;
    ID3D11RasterizerState* mine = nullptr;
    ASSERT_EQ(device->CreateRasterizerState(&rd, &mine), S_OK);

    ASSERT_EQ(biased->SetRasterizerState(0, mine), S_OK);
    EXPECT_EQ(d3d11::test::refCount(mine), 2u);
    ID3D11RasterizerState* got = nullptr;
    ASSERT_EQ(biased->GetRasterizerState(0, &got), S_OK);
    EXPECT_EQ(got, mine);
    got->Release();
    ASSERT_EQ(biased->UndoSetRasterizerState(0), S_OK);
    EXPECT_EQ(d3d11::test::refCount(mine), 1u);
    ASSERT_EQ(biased->GetRasterizerState(0, &got), S_OK);
    EXPECT_EQ(got, own);
    got->Release();
    mine->Release();
}

}  // namespace
