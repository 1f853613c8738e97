// Bound state: getters return what was set with one more reference, bindings add no public
// reference but keep the object alive until unbound or ClearState, outputs unbind inputs of the
// same subresources. Real API only: an object's destruction is seen through an interface it
// holds as private data, which it releases when it dies.
#include "conformance_context_fixture.h"

#include <deque>
#include <functional>
#include <string>

namespace {

using ctxtest::Com;
using ctxtest::ContextTest;
using ctxtest::refs;

// {3c2b6a4e-5d1f-4c7a-9e0b-7f1d2c3b4a59}
constexpr GUID kSentinelGuid = {0x3c2b6a4e, 0x5d1f, 0x4c7a, {0x9e, 0x0b, 0x7f, 0x1d, 0x2c, 0x3b, 0x4a, 0x59}};

// Counts the references an object holds on it; a destroyed object holds none.
class Sentinel final : public IUnknown {
 public:
  // ppv is cleared before the interface check, so a refused query leaves null behind. A successful
  // one adds a reference, as COM requires.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, __uuidof(IUnknown))) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  // Reaching zero deletes nothing: the fixture's deque owns the sentinel, and the tests still read
  // its count after the watched object has died.
  ULONG STDMETHODCALLTYPE Release() override { return --count_; }
  ULONG held() const { return count_; }

 private:
  // Starts at zero rather than the usual one, because no creator's reference is counted. held() is
  // therefore just what the watched object holds.
  ULONG count_ = 0;
};

// Attaches a sentinel; the object holds it until it is destroyed.
void watch(ID3D11DeviceChild* object, Sentinel& s) {
  // Direct3D calls AddRef on the stored interface and Release when the object is destroyed, which
  // moves the count from 0 to 1 and back. A failed ASSERT here returns from watch only; the
  // calling test goes on.
  ASSERT_EQ(object->SetPrivateDataInterface(kSentinelGuid, &s), S_OK);
  ASSERT_EQ(s.held(), 1u);
}

// Fixture for the binding tests. The using lines make the inherited texture helpers public,
// because the lambdas in bindCases receive the fixture as an argument and are not members of it.
class BindingTest : public ContextTest {
 public:
  using ContextTest::makeTexture;
  using ContextTest::tex2D;
  ID3D11Device* dev() const { return device.get(); }
  // Sentinels outlive TearDown's ClearState, so a failed check never leaves a bound object
  // holding a dead sentinel.
  Sentinel& newSentinel() { return sentinels_.emplace_back(); }

 private:
  // A deque does not move its elements when emplace_back adds one. Direct3D objects keep raw
  // pointers to these sentinels, and the tests keep references, so a vector that reallocates would
  // leave both dangling.
  std::deque<Sentinel> sentinels_;

 public:
  // The texture can be both a shader input and a render target, which the overlap tests need: they
  // bind one texture both ways.
  Com<ID3D11Texture2D> renderTexture(UINT mips = 1) {
    return makeTexture(tex2D(8, 8, mips, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                             D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET),
                       false);
  }
};

// One kind of binding as a row of a table: how to create an object for it, how to put it into its
// slot, and how to read that slot back. The tests run the same steps over the rows without knowing
// the interface type.
struct BindCase {
  std::string name;
  std::function<ID3D11DeviceChild*(BindingTest&)> make;              // one public reference
  std::function<void(ID3D11DeviceContext*, ID3D11DeviceChild*)> bind;  // nullptr unbinds
  std::function<IUnknown*(ID3D11DeviceContext*)> get;                 // with a reference
};

// Unchecked downcast: the pointer must come from the same row's make. Null stays null, so a row's
// bind lambda serves for unbinding too.
template <class T>
T* as(ID3D11DeviceChild* p) {
  return static_cast<T*>(p);
}

// Rows use separate slots and separate resources, so they can all be bound at once, as
// ClearStateUnbindsEverything does; a shared resource would let an output unbind another row's
// input. Several rows use the last slot of their kind, such as 13 of 0 to 13 for constant buffers.
// The lambdas keep the raw device pointer, so the device must outlive the table.
std::vector<BindCase> bindCases(ID3D11Device* device) {
  // Returns a maker for a 256-byte buffer with the given bind flags. The inner lambda captures by
  // value because it runs after this call's parameters are gone.
  auto buffer = [device](UINT bind, UINT misc = 0, UINT stride = 0) {
    return [device, bind, misc, stride](BindingTest&) -> ID3D11DeviceChild* {
      D3D11_BUFFER_DESC d{256, D3D11_USAGE_DEFAULT, bind, 0, misc, stride};
      ID3D11Buffer* b = nullptr;
      // On failure b stays null and is returned; the tests stop on it with ASSERT_NE before
      // binding.
      EXPECT_EQ(device->CreateBuffer(&d, nullptr, &b), S_OK);
      return b;
    };
  };
  std::vector<BindCase> cases;
  cases.push_back({"vertex buffer", buffer(D3D11_BIND_VERTEX_BUFFER),
                   [](ID3D11DeviceContext* c, ID3D11DeviceChild* o) {
                     ID3D11Buffer* b = as<ID3D11Buffer>(o);
                     UINT stride = 16, offset = 0;
                     // The setter takes an array of pointers, so unbinding means passing an array
                     // with one null entry, not a null array.
                     c->IASetVertexBuffers(3, 1, &b, &stride, &offset);
                   },
                   [](ID3D11DeviceContext* c) -> IUnknown* {
                     ID3D11Buffer* b = nullptr;
                     c->IAGetVertexBuffers(3, 1, &b, nullptr, nullptr);
                     return b;
                   }});
  cases.push_back({"index buffer", buffer(D3D11_BIND_INDEX_BUFFER),
                   [](ID3D11DeviceContext* c, ID3D11DeviceChild* o) {
                     c->IASetIndexBuffer(as<ID3D11Buffer>(o), DXGI_FORMAT_R16_UINT, 0);
                   },
                   [](ID3D11DeviceContext* c) -> IUnknown* {
                     ID3D11Buffer* b = nullptr;
                     c->IAGetIndexBuffer(&b, nullptr, nullptr);
                     return b;
                   }});
  cases.push_back({"constant buffer", buffer(D3D11_BIND_CONSTANT_BUFFER),
                   [](ID3D11DeviceContext* c, ID3D11DeviceChild* o) {
                     ID3D11Buffer* b = as<ID3D11Buffer>(o);
                     c->GSSetConstantBuffers(13, 1, &b);
                   },
                   [](ID3D11DeviceContext* c) -> IUnknown* {
                     ID3D11Buffer* b = nullptr;
                     c->GSGetConstantBuffers(13, 1, &b);
                     return b;
                   }});
  cases.push_back({"stream-output target", buffer(D3D11_BIND_STREAM_OUTPUT),
                   [](ID3D11DeviceContext* c, ID3D11DeviceChild* o) {
                     ID3D11Buffer* b = as<ID3D11Buffer>(o);
                     UINT offset = 0;
                     c->SOSetTargets(1, &b, &offset);
                   },
                   [](ID3D11DeviceContext* c) -> IUnknown* {
                     ID3D11Buffer* b = nullptr;
                     c->SOGetTargets(1, &b);
                     return b;
                   }});
  cases.push_back({"shader resource view",
                   [](BindingTest& t) -> ID3D11DeviceChild* {
                     // The local texture reference goes when the lambda returns. The view holds
                     // its resource, so the texture lives as long as the view, and the caller has
                     // just the view to release.
                     Com<ID3D11Texture2D> tex = t.renderTexture();
                     ID3D11ShaderResourceView* v = nullptr;
                     EXPECT_EQ(t.dev()->CreateShaderResourceView(tex.get(), nullptr, &v), S_OK);
                     return v;
                   },
                   [](ID3D11DeviceContext* c, ID3D11DeviceChild* o) {
                     ID3D11ShaderResourceView* v = as<ID3D11ShaderResourceView>(o);
                     // Slot 127 is the last of the 128 shader resource slots of a stage.
                     c->DSSetShaderResources(127, 1, &v);
                   },
                   [](ID3D11DeviceContext* c) -> IUnknown* {
                     ID3D11ShaderResourceView* v = nullptr;
                     c->DSGetShaderResources(127, 1, &v);
                     return v;
                   }});
  cases.push_back({"render target view",
                   [](BindingTest& t) -> ID3D11DeviceChild* {
                     Com<ID3D11Texture2D> tex = t.renderTexture();
                     ID3D11RenderTargetView* v = nullptr;
                     EXPECT_EQ(t.dev()->CreateRenderTargetView(tex.get(), nullptr, &v), S_OK);
                     return v;
                   },
                   [](ID3D11DeviceContext* c, ID3D11DeviceChild* o) {
                     ID3D11DepthStencilView* keep = nullptr;  // the depth-stencil view stays
                     // OMSetRenderTargets replaces the render targets and the depth-stencil view
                     // together. The current depth view is therefore read and passed back, or
                     // binding a render target would drop it. The getter adds a reference,
                     // released below.
                     c->OMGetRenderTargets(0, nullptr, &keep);
                     // Slot 0 is left null on purpose and the view goes in slot 1, so a gap before
                     // a bound target is covered too.
                     ID3D11RenderTargetView* v[2] = {nullptr, as<ID3D11RenderTargetView>(o)};
                     c->OMSetRenderTargets(2, v, keep);
                     if (keep) keep->Release();
                   },
                   [](ID3D11DeviceContext* c) -> IUnknown* {
                     ID3D11RenderTargetView* v[2] = {};
                     c->OMGetRenderTargets(2, v, nullptr);
                     // Slot 0 holds null in this row, so v[1] is the one reference to hand on.
                     return v[1];
                   }});
  cases.push_back({"depth-stencil view",
                   [](BindingTest& t) -> ID3D11DeviceChild* {
                     // The same 8 by 8 size as renderTexture, because a render target and a depth
                     // view bound together must match in size.
                     Com<ID3D11Texture2D> tex = t.makeTexture(
                         BindingTest::tex2D(8, 8, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_USAGE_DEFAULT,
                                            D3D11_BIND_DEPTH_STENCIL),
                         false);
                     ID3D11DepthStencilView* v = nullptr;
                     EXPECT_EQ(t.dev()->CreateDepthStencilView(tex.get(), nullptr, &v), S_OK);
                     return v;
                   },
                   [](ID3D11DeviceContext* c, ID3D11DeviceChild* o) {
                     ID3D11RenderTargetView* keep[2] = {};  // the render targets stay
                     // The reverse of the render target row. When all rows are bound together, the
                     // earlier render target view has no holder but its binding, so passing null
                     // here would destroy it before ClearState is tested.
                     c->OMGetRenderTargets(2, keep, nullptr);
                     c->OMSetRenderTargets(2, keep, as<ID3D11DepthStencilView>(o));
                     for (ID3D11RenderTargetView* v : keep)
                       if (v) v->Release();
                   },
                   [](ID3D11DeviceContext* c) -> IUnknown* {
                     ID3D11DepthStencilView* v = nullptr;
                     c->OMGetRenderTargets(0, nullptr, &v);
                     return v;
                   }});
  cases.push_back({"compute UAV",
                   [device](BindingTest&) -> ID3D11DeviceChild* {
                     // 256 bytes with a stride of 16 make 16 structured elements. A structured
                     // buffer carries its own layout, so the view below can be created without a
                     // description.
                     D3D11_BUFFER_DESC d{256, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0,
                                         D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 16};
                     Com<ID3D11Buffer> b;
                     EXPECT_EQ(device->CreateBuffer(&d, nullptr, b.put()), S_OK);
                     ID3D11UnorderedAccessView* v = nullptr;
                     EXPECT_EQ(device->CreateUnorderedAccessView(b.get(), nullptr, &v), S_OK);
                     return v;
                   },
                   [](ID3D11DeviceContext* c, ID3D11DeviceChild* o) {
                     ID3D11UnorderedAccessView* v = as<ID3D11UnorderedAccessView>(o);
                     c->CSSetUnorderedAccessViews(7, 1, &v, nullptr);
                   },
                   [](ID3D11DeviceContext* c) -> IUnknown* {
                     ID3D11UnorderedAccessView* v = nullptr;
                     c->CSGetUnorderedAccessViews(7, 1, &v);
                     return v;
                   }});
  cases.push_back({"sampler",
                   [device](BindingTest&) -> ID3D11DeviceChild* {
                     // Direct3D 11 can return an existing state object when the description is
                     // equal. The tests need the public count to fall to zero, so no other holder
                     // of an equal state may be alive. The same goes for the three state rows
                     // below.
                     D3D11_SAMPLER_DESC d{};
                     d.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
                     // These enumerations start at 1, so the zeros left by d{} would not be valid
                     // values; the comparison function must be set even though this filter does
                     // not compare.
                     d.AddressU = d.AddressV = d.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
                     d.ComparisonFunc = D3D11_COMPARISON_NEVER;
                     d.MaxLOD = D3D11_FLOAT32_MAX;
                     d.MaxAnisotropy = 1;
                     ID3D11SamplerState* s = nullptr;
                     EXPECT_EQ(device->CreateSamplerState(&d, &s), S_OK);
                     return s;
                   },
                   [](ID3D11DeviceContext* c, ID3D11DeviceChild* o) {
                     ID3D11SamplerState* s = as<ID3D11SamplerState>(o);
                     c->CSSetSamplers(15, 1, &s);
                   },
                   [](ID3D11DeviceContext* c) -> IUnknown* {
                     ID3D11SamplerState* s = nullptr;
                     c->CSGetSamplers(15, 1, &s);
                     return s;
                   }});
  cases.push_back({"blend state",
                   [device](BindingTest&) -> ID3D11DeviceChild* {
                     D3D11_BLEND_DESC d{};
                     // Independent blending stays off, so target 0 describes the others and their
                     // zeroed entries are ignored.
                     d.RenderTarget[0] = {TRUE, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD,
                                          D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD,
                                          D3D11_COLOR_WRITE_ENABLE_ALL};
                     ID3D11BlendState* s = nullptr;
                     EXPECT_EQ(device->CreateBlendState(&d, &s), S_OK);
                     return s;
                   },
                   [](ID3D11DeviceContext* c, ID3D11DeviceChild* o) {
                     c->OMSetBlendState(as<ID3D11BlendState>(o), nullptr, 0xffffffff);
                   },
                   [](ID3D11DeviceContext* c) -> IUnknown* {
                     ID3D11BlendState* s = nullptr;
                     c->OMGetBlendState(&s, nullptr, nullptr);
                     return s;
                   }});
  cases.push_back({"rasterizer state",
                   [device](BindingTest&) -> ID3D11DeviceChild* {
                     // The first TRUE is depth clipping; scissor, multisampling and line
                     // antialiasing stay off.
                     D3D11_RASTERIZER_DESC d{D3D11_FILL_WIREFRAME, D3D11_CULL_NONE, FALSE, 0, 0.0f, 0.0f, TRUE,
                                             FALSE, FALSE, FALSE};
                     ID3D11RasterizerState* s = nullptr;
                     EXPECT_EQ(device->CreateRasterizerState(&d, &s), S_OK);
                     return s;
                   },
                   [](ID3D11DeviceContext* c, ID3D11DeviceChild* o) { c->RSSetState(as<ID3D11RasterizerState>(o)); },
                   [](ID3D11DeviceContext* c) -> IUnknown* {
                     ID3D11RasterizerState* s = nullptr;
                     c->RSGetState(&s);
                     return s;
                   }});
  cases.push_back({"depth-stencil state",
                   [device](BindingTest&) -> ID3D11DeviceChild* {
                     D3D11_DEPTH_STENCIL_DESC d{};
                     d.DepthEnable = TRUE;
                     d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
                     d.DepthFunc = D3D11_COMPARISON_GREATER;
                     d.StencilReadMask = d.StencilWriteMask = 0xff;
                     // Stencil testing is off, yet the operations are filled in, since zero is not
                     // a value of these enumerations.
                     d.FrontFace = d.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                                 D3D11_COMPARISON_ALWAYS};
                     ID3D11DepthStencilState* s = nullptr;
                     EXPECT_EQ(device->CreateDepthStencilState(&d, &s), S_OK);
                     return s;
                   },
                   [](ID3D11DeviceContext* c, ID3D11DeviceChild* o) {
                     // The 3 is the stencil reference value. The getter below passes null for it,
                     // so it is not read back here.
                     c->OMSetDepthStencilState(as<ID3D11DepthStencilState>(o), 3);
                   },
                   [](ID3D11DeviceContext* c) -> IUnknown* {
                     ID3D11DepthStencilState* s = nullptr;
                     c->OMGetDepthStencilState(&s, nullptr);
                     return s;
                   }});
  return cases;
}

TEST_F(BindingTest, BoundObjectsLiveUntilUnbound) {
  for (const BindCase& c : bindCases(device.get())) {
    if (conformance::rowSkipped(c.name.c_str())) continue;
    SCOPED_TRACE(c.name);
    Sentinel& sentinel = newSentinel();
    ID3D11DeviceChild* object = c.make(*this);
    ASSERT_NE(object, nullptr);
    watch(object, sentinel);
    const ULONG before = refs(object);
    c.bind(context.get(), object);
    EXPECT_EQ(refs(object), before) << "binding adds no public reference";

    // The last external reference goes; the binding keeps the object.
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(sentinel.held(), 1u);
    IUnknown* got = c.get(context.get());
    EXPECT_EQ(static_cast<void*>(got), static_cast<void*>(object));
    if (got) {
      EXPECT_EQ(got->Release(), 0u);  // the getter's reference was the only public one
    }
    EXPECT_EQ(sentinel.held(), 1u);

    c.bind(context.get(), nullptr);
    EXPECT_EQ(sentinel.held(), 0u) << "unbinding lets the object go";
    EXPECT_EQ(c.get(context.get()), nullptr);
  }
}

// Binds the whole table at once, with the bindings as the only holders, and expects one ClearState
// call to destroy each object and empty its slot.
TEST_F(BindingTest, ClearStateUnbindsEverything) {
  const auto cases = bindCases(device.get());
  std::vector<Sentinel*> sentinels;
  // The sentinels are made before the first object is bound, and plain pointers to them stay valid
  // while the deque grows.
  for (std::size_t i = 0; i < cases.size(); ++i) sentinels.push_back(&newSentinel());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ID3D11DeviceChild* object = cases[i].make(*this);
    ASSERT_NE(object, nullptr);
    watch(object, *sentinels[i]);
    cases[i].bind(context.get(), object);
    // After this the binding is the only thing that keeps the object alive.
    object->Release();
  }
  // Checked before ClearState, so that an object pushed out by a later row's bind is not mistaken
  // for one that ClearState released.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(sentinels[i]->held(), 1u) << cases[i].name;
  context->ClearState();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(sentinels[i]->held(), 0u) << cases[i].name;
    EXPECT_EQ(cases[i].get(context.get()), nullptr) << cases[i].name;
  }
}

// Binding leaves both views at one public reference and the getter raises each to two. The device,
// fetched through its context, follows the same rule.
TEST_F(BindingTest, GettersAddOneReferenceEach) {
  Com<ID3D11Texture2D> tex = renderTexture();
  Com<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(device->CreateRenderTargetView(tex.get(), nullptr, rtv.put()), S_OK);
  Com<ID3D11Texture2D> depthTex = makeTexture(
      tex2D(8, 8, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL), false);
  Com<ID3D11DepthStencilView> dsv;
  ASSERT_EQ(device->CreateDepthStencilView(depthTex.get(), nullptr, dsv.put()), S_OK);
  ID3D11RenderTargetView* views[1] = {rtv.get()};
  context->OMSetRenderTargets(1, views, dsv.get());
  EXPECT_EQ(refs(rtv.get()), 1u);
  EXPECT_EQ(refs(dsv.get()), 1u);

  // Two slots are asked for although one was set, so the second must come back as null.
  ID3D11RenderTargetView* gotRtv[2] = {};
  ID3D11DepthStencilView* gotDsv = nullptr;
  context->OMGetRenderTargets(2, gotRtv, &gotDsv);
  EXPECT_EQ(gotRtv[0], rtv.get());
  EXPECT_EQ(gotRtv[1], nullptr);
  EXPECT_EQ(gotDsv, dsv.get());
  EXPECT_EQ(refs(rtv.get()), 2u);
  EXPECT_EQ(refs(dsv.get()), 2u);
  gotRtv[0]->Release();
  gotDsv->Release();

  Com<ID3D11Device> fromContext;
  // The device's count is measured rather than assumed, since other holders may have references;
  // only the rise by one matters.
  const ULONG deviceRefs = refs(device.get());
  context->GetDevice(fromContext.put());
  EXPECT_EQ(fromContext.get(), device.get());
  EXPECT_EQ(refs(device.get()), deviceRefs + 1);
}

// Sets state without any draw call and reads it back, then checks that ClearState restores the
// defaults.
TEST_F(BindingTest, FixedFunctionStateReadsBack) {
  const D3D11_VIEWPORT vps[2] = {{0, 0, 640, 480, 0, 1}, {10.5f, 20.25f, 100, 50, 0.25f, 0.75f}};
  context->RSSetViewports(2, vps);
  UINT n = 0;
  // With a null array the getter only reports how many viewports are bound.
  context->RSGetViewports(&n, nullptr);
  EXPECT_EQ(n, 2u);
  D3D11_VIEWPORT got[3];
  // n is both input and output: it goes in as the capacity, 3, and comes back as the number bound,
  // 2.
  n = 3;
  context->RSGetViewports(&n, got);
  EXPECT_EQ(n, 2u);
  // Only the two bound entries are compared. The comparison is bitwise, so the values must come
  // back without rounding or clamping.
  EXPECT_EQ(std::memcmp(got, vps, sizeof vps), 0);

  const D3D11_RECT rect{1, 2, 30, 40};
  context->RSSetScissorRects(1, &rect);
  D3D11_RECT gotRect{};
  // The count must be set to the array's capacity again before this call, because the getter reads
  // it first.
  n = 1;
  context->RSGetScissorRects(&n, &gotRect);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(std::memcmp(&gotRect, &rect, sizeof rect), 0);

  FLOAT factor[4] = {};
  UINT mask = 0;
  // A null blend factor means 1 for all four channels, and the sample mask is stored even with no
  // blend state object.
  context->OMSetBlendState(nullptr, nullptr, 0x0f);
  context->OMGetBlendState(nullptr, factor, &mask);
  EXPECT_EQ(factor[0], 1.0f);
  EXPECT_EQ(factor[3], 1.0f);
  EXPECT_EQ(mask, 0x0fu);
  const FLOAT custom[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  context->OMSetBlendState(nullptr, custom, 0xffffffff);
  context->OMGetBlendState(nullptr, factor, &mask);
  EXPECT_EQ(std::memcmp(factor, custom, sizeof custom), 0);

  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST);
  D3D11_PRIMITIVE_TOPOLOGY topology{};
  context->IAGetPrimitiveTopology(&topology);
  EXPECT_EQ(topology, D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST);

  Com<ID3D11Buffer> vb = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
  // The same buffer goes in slots 30 and 31, the last two of 32. Entry 1 can be told apart only by
  // its stride of 20 and offset of 8, which shows that the arrays are read slot by slot.
  ID3D11Buffer* vbs[2] = {vb.get(), vb.get()};
  const UINT strides[2] = {12, 20}, offsets[2] = {0, 8};
  context->IASetVertexBuffers(30, 2, vbs, strides, offsets);
  UINT gotStrides[2] = {}, gotOffsets[2] = {};
  ID3D11Buffer* gotVbs[2] = {};
  context->IAGetVertexBuffers(30, 2, gotVbs, gotStrides, gotOffsets);
  EXPECT_EQ(gotVbs[1], vb.get());
  EXPECT_EQ(gotStrides[1], 20u);
  EXPECT_EQ(gotOffsets[1], 8u);
  // The getter added a reference for each slot, so the one buffer is released twice.
  for (ID3D11Buffer* b : gotVbs)
    if (b) b->Release();

  context->ClearState();
  context->RSGetViewports(&n, nullptr);
  EXPECT_EQ(n, 0u);
  context->OMGetBlendState(nullptr, factor, &mask);
  // The custom factor left 0.5 in this channel, so reading 1 shows the reset.
  EXPECT_EQ(factor[1], 1.0f);
  EXPECT_EQ(mask, 0xffffffffu);
  context->IAGetPrimitiveTopology(&topology);
  EXPECT_EQ(topology, D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED);
}

// Overlap is judged by subresource, not by texture: with two mips, writing mip 0 must drop a view
// of the whole chain and leave a view of mip 1 alone.
TEST_F(BindingTest, OutputsUnbindInputsOfTheSameSubresources) {
  Com<ID3D11Texture2D> tex = renderTexture(2);
  Com<ID3D11ShaderResourceView> all, mip1;
  ASSERT_EQ(device->CreateShaderResourceView(tex.get(), nullptr, all.put()), S_OK);
  D3D11_SHADER_RESOURCE_VIEW_DESC sd{};
  sd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  sd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  // The most detailed mip is 1 and the number of mips is 1, so this view does not touch mip 0.
  sd.Texture2D = {1, 1};
  ASSERT_EQ(device->CreateShaderResourceView(tex.get(), &sd, mip1.put()), S_OK);
  Com<ID3D11RenderTargetView> rtv0;  // mip 0
  ASSERT_EQ(device->CreateRenderTargetView(tex.get(), nullptr, rtv0.put()), S_OK);

  ID3D11ShaderResourceView* srvs[2] = {all.get(), mip1.get()};
  context->PSSetShaderResources(0, 2, srvs);
  // A count of one takes only srvs[0], the whole-chain view, so a second stage holds an
  // overlapping input too.
  context->VSSetShaderResources(4, 1, srvs);
  ID3D11RenderTargetView* rtvs[1] = {rtv0.get()};
  // Makes mip 0 an output, which must clear the overlapping view from the pixel and the vertex
  // stage in the same call.
  context->OMSetRenderTargets(1, rtvs, nullptr);

  ID3D11ShaderResourceView* got[2] = {};
  context->PSGetShaderResources(0, 2, got);
  EXPECT_EQ(got[0], nullptr) << "the whole-chain view overlaps the render target";
  EXPECT_EQ(got[1], mip1.get()) << "mip 1 is not written";
  if (got[1]) got[1]->Release();
  context->VSGetShaderResources(4, 1, got);
  EXPECT_EQ(got[0], nullptr);

  // While the render target is bound, binding the overlapping view as input binds null.
  context->PSSetShaderResources(0, 1, srvs);
  context->PSGetShaderResources(0, 1, got);
  EXPECT_EQ(got[0], nullptr);

  // Once the target goes, the view binds again.
  context->OMSetRenderTargets(0, nullptr, nullptr);
  // The view has to be set again: removing the output does not bring back the input it pushed out.
  context->PSSetShaderResources(0, 1, srvs);
  context->PSGetShaderResources(0, 1, got);
  EXPECT_EQ(got[0], all.get());
  if (got[0]) got[0]->Release();
}

// Depth and stencil are separate planes: a depth-stencil view is an output only for the planes
// it writes (none when read-only for depth on a format without stencil), and a shader resource
// reads the depth plane or, through a stencil format, the stencil plane. Each case is checked in
// both orders: the view bound first and then the target, and the target first.
TEST_F(BindingTest, ReadOnlyDepthAndStencilPlanesAreTrackedApart) {
  struct Case {
    const char* name;
    DXGI_FORMAT resource, dsv, srv;
    UINT flags;
    bool srvStaysBound;
  };
  const Case cases[] = {
      {"D32 read-only depth", DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_FLOAT,
       D3D11_DSV_READ_ONLY_DEPTH, true},
      {"D32 written", DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_FLOAT, 0, false},
      {"D24S8 read-only depth, depth plane", DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT,
       DXGI_FORMAT_R24_UNORM_X8_TYPELESS, D3D11_DSV_READ_ONLY_DEPTH, true},
      {"D24S8 read-only depth, stencil plane", DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT,
       DXGI_FORMAT_X24_TYPELESS_G8_UINT, D3D11_DSV_READ_ONLY_DEPTH, false},
      {"D24S8 read-only stencil, stencil plane", DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT,
       DXGI_FORMAT_X24_TYPELESS_G8_UINT, D3D11_DSV_READ_ONLY_STENCIL, true},
      {"D24S8 read-only stencil, depth plane", DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT,
       DXGI_FORMAT_R24_UNORM_X8_TYPELESS, D3D11_DSV_READ_ONLY_STENCIL, false},
      {"D24S8 read-only both", DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT,
       DXGI_FORMAT_X24_TYPELESS_G8_UINT, D3D11_DSV_READ_ONLY_DEPTH | D3D11_DSV_READ_ONLY_STENCIL, true},
      {"D24S8 written, depth plane", DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT,
       DXGI_FORMAT_R24_UNORM_X8_TYPELESS, 0, false},
      {"D32S8 read-only depth, depth plane", DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_D32_FLOAT_S8X24_UINT,
       DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, D3D11_DSV_READ_ONLY_DEPTH, true},
  };
  for (const Case& c : cases) {
    if (conformance::rowSkipped(c.name)) continue;
    SCOPED_TRACE(c.name);
    Com<ID3D11Texture2D> tex = makeTexture(
        tex2D(4, 4, 1, 1, c.resource, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE), false);
    D3D11_DEPTH_STENCIL_VIEW_DESC dd{};
    dd.Format = c.dsv;
    dd.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    dd.Flags = c.flags;
    Com<ID3D11DepthStencilView> dsv;
    ASSERT_EQ(device->CreateDepthStencilView(tex.get(), &dd, dsv.put()), S_OK);
    D3D11_SHADER_RESOURCE_VIEW_DESC sd{};
    sd.Format = c.srv;
    sd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    sd.Texture2D = {0, 1};
    Com<ID3D11ShaderResourceView> srv;
    ASSERT_EQ(device->CreateShaderResourceView(tex.get(), &sd, srv.put()), S_OK);
    ID3D11ShaderResourceView* bind[1] = {srv.get()};
    auto bound = [&] {
      ID3D11ShaderResourceView* got = nullptr;
      context->PSGetShaderResources(0, 1, &got);
      if (got) got->Release();
      return got == srv.get();
    };

    context->PSSetShaderResources(0, 1, bind);  // the view first, then the target
    context->OMSetRenderTargets(0, nullptr, dsv.get());
    EXPECT_EQ(bound(), c.srvStaysBound) << "binding the depth-stencil view";

    context->PSSetShaderResources(0, 1, bind);  // the target already bound
    EXPECT_EQ(bound(), c.srvStaysBound) << "binding the shader resource";
    context->ClearState();
  }
}

// A buffer is one subresource: binding it as a stream-output target or through an unordered-
// access view unbinds it from the vertex, index and shader-resource slots, and while it is an
// output those slots bind it as null.
TEST_F(BindingTest, BufferOutputsUnbindTheBuffersInputs) {
  // Raw views must be allowed at creation for the two views below. The 256 bytes are 64 raw
  // elements of four bytes.
  D3D11_BUFFER_DESC d{256, D3D11_USAGE_DEFAULT,
                      D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_SHADER_RESOURCE |
                          D3D11_BIND_STREAM_OUTPUT | D3D11_BIND_UNORDERED_ACCESS,
                      0, D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS, 0};
  Com<ID3D11Buffer> buffer;
  ASSERT_EQ(device->CreateBuffer(&d, nullptr, buffer.put()), S_OK);
  D3D11_SHADER_RESOURCE_VIEW_DESC sd{};
  sd.Format = DXGI_FORMAT_R32_TYPELESS;
  sd.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
  // First element 0 and 64 elements: the whole buffer.
  sd.BufferEx = {0, 64, D3D11_BUFFEREX_SRV_FLAG_RAW};
  Com<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(device->CreateShaderResourceView(buffer.get(), &sd, srv.put()), S_OK);
  D3D11_UNORDERED_ACCESS_VIEW_DESC ud{};
  ud.Format = DXGI_FORMAT_R32_TYPELESS;
  ud.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
  // First element 32 and 32 elements, which is bytes 128 to 255.
  ud.Buffer = {32, 32, D3D11_BUFFER_UAV_FLAG_RAW};  // another range: still the same subresource
  Com<ID3D11UnorderedAccessView> uav;
  ASSERT_EQ(device->CreateUnorderedAccessView(buffer.get(), &ud, uav.put()), S_OK);

  ID3D11Buffer* b = buffer.get();
  ID3D11ShaderResourceView* v = srv.get();
  const UINT stride = 16, offset = 0;
  // Puts the buffer in three input slots: vertex slot 2, the index buffer, and geometry shader
  // resource slot 5. It is called again after each change of output, since a slot that was cleared
  // stays empty until it is set.
  auto bindInputs = [&] {
    context->IASetVertexBuffers(2, 1, &b, &stride, &offset);
    context->IASetIndexBuffer(b, DXGI_FORMAT_R16_UINT, 0);
    context->GSSetShaderResources(5, 1, &v);
  };
  // How many of the three input slots hold the buffer.
  auto inputsBound = [&] {
    int n = 0;
    Com<ID3D11Buffer> vb, ib;
    Com<ID3D11ShaderResourceView> got;
    // The holders take the getters' references and release them when the lambda returns, so
    // repeated checks do not raise the counts.
    context->IAGetVertexBuffers(2, 1, vb.put(), nullptr, nullptr);
    context->IAGetIndexBuffer(ib.put(), nullptr, nullptr);
    context->GSGetShaderResources(5, 1, got.put());
    // Each comparison adds 0 or 1, so 3 means that the three slots hold the buffer.
    n += vb.get() == b;
    n += ib.get() == b;
    n += got.get() == v;
    return n;
  };

  bindInputs();
  // Shows that the inputs do bind with no output in the way; without this the zeros below would
  // prove nothing.
  ASSERT_EQ(inputsBound(), 3);
  context->SOSetTargets(1, &b, &offset);
  EXPECT_EQ(inputsBound(), 0) << "the stream-output target unbinds every input of the buffer";
  bindInputs();
  EXPECT_EQ(inputsBound(), 0) << "inputs bind null while the buffer is a stream-output target";
  // Zero targets clears the stream-output slots, after which the inputs can be bound again.
  context->SOSetTargets(0, nullptr, nullptr);
  bindInputs();
  ASSERT_EQ(inputsBound(), 3);

  ID3D11UnorderedAccessView* u = uav.get();
  // The view is bound to the compute stage while the inputs belong to the graphics stages, so the
  // conflict is tracked across both.
  context->CSSetUnorderedAccessViews(1, 1, &u, nullptr);
  EXPECT_EQ(inputsBound(), 0) << "a UAV of any range unbinds every input of the buffer";
  bindInputs();
  EXPECT_EQ(inputsBound(), 0) << "inputs bind null while the buffer has a UAV bound";
  // Clearing compute slot 1 takes an array with one null entry, hence the variable.
  ID3D11UnorderedAccessView* none = nullptr;
  context->CSSetUnorderedAccessViews(1, 1, &none, nullptr);
  bindInputs();
  EXPECT_EQ(inputsBound(), 3);
}

TEST_F(BindingTest, AContextOutlivesItsReleasedDevice) {
  // Takes the reference out of the fixture's holder, so that the Release at the end is the last
  // one and its result can be checked.
  ID3D11DeviceContext* ctx = context.detach();
  Com<ID3D11Buffer> vb = makeBuffer(16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
  ID3D11Buffer* b = vb.get();
  UINT stride = 4, offset = 0;
  ctx->IASetVertexBuffers(0, 1, &b, &stride, &offset);
  // From here the buffer lives only through its vertex slot, so the final Release has to cope with
  // a bound object.
  vb.reset();
  device.reset();  // the application lets go of the device first
  Com<ID3D11Device> again;
  // The context keeps its device alive, so the device can still be fetched after the test let go
  // of it.
  ctx->GetDevice(again.put());
  EXPECT_TRUE(again);
  // This reference goes before the context's, so no device reference of the test remains when the
  // context is released.
  again.reset();
  EXPECT_EQ(ctx->Release(), 0u);
}

}  // namespace

// A start slot near the top of UINT must read back empty slots, not wrap round to slot 0.
TEST_F(BindingTest, GettersPastTheLastSlotReadNullEvenNearTheTopOfUint) {
  Com<ID3D11Texture2D> tex = makeTexture(
      tex2D(4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE), false);
  Com<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(device->CreateShaderResourceView(tex.get(), nullptr, srv.put()), S_OK);
  ID3D11ShaderResourceView* bound[1] = {srv.get()};
  // Slot 0 is filled because it is where a wrapped index would land; with an empty slot 0 a wrap
  // would also read null.
  context->PSSetShaderResources(0, 1, bound);

  // Filled with a non-null marker, so that reading null proves the getter wrote both entries. The
  // marker is not a real object and must not be released.
  ID3D11ShaderResourceView* got[2] = {reinterpret_cast<ID3D11ShaderResourceView*>(1),
                                      reinterpret_cast<ID3D11ShaderResourceView*>(1)};
  context->PSGetShaderResources(0xFFFFFFFFu, 2, got);
  EXPECT_EQ(got[0], nullptr);
  EXPECT_EQ(got[1], nullptr);  // 0xFFFFFFFF + 1 would be slot 0 in 32 bits
  // A getter that wrapped to slot 0 would have added a reference here.
  EXPECT_EQ(refs(srv.get()), 1u);

  // The vertex-buffer getter likewise: slots past the last read null with zero stride and offset.
  Com<ID3D11Buffer> vb = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
  ID3D11Buffer* vbs[1] = {vb.get()};
  // Both values are nonzero, so slot 0 cannot be mistaken for an empty slot, which reads as 0 and
  // 0.
  const UINT stride = 16, offset = 4;
  context->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
  ID3D11Buffer* gotBuffers[2] = {reinterpret_cast<ID3D11Buffer*>(1), reinterpret_cast<ID3D11Buffer*>(1)};
  // The 7s are markers like the pointers above: they must be overwritten with zeros.
  UINT strides[2] = {7, 7}, offsets[2] = {7, 7};
  context->IAGetVertexBuffers(0xFFFFFFFFu, 2, gotBuffers, strides, offsets);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(gotBuffers[i], nullptr) << i;
    EXPECT_EQ(strides[i], 0u) << i;
    EXPECT_EQ(offsets[i], 0u) << i;
  }
  // Starts at slot 31, the last one, and asks for two. The first entry is inside the range and the
  // second just outside it.
  context->IAGetVertexBuffers(D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT - 1, 2, gotBuffers, strides, offsets);
  EXPECT_EQ(gotBuffers[1], nullptr) << "one past the last slot";
  if (gotBuffers[0]) gotBuffers[0]->Release();
  EXPECT_EQ(refs(vb.get()), 1u);
}

// The renderer hands the six shader-resource setters around as member pointers of this exact
// type; each must bind its own stage, up to the last of the 128 slots.
TEST_F(BindingTest, ShaderResourceSettersWorkThroughMemberPointers) {
  using Setter = void (ID3D11DeviceContext::*)(UINT, UINT, ID3D11ShaderResourceView* const*);
  using Getter = void (ID3D11DeviceContext::*)(UINT, UINT, ID3D11ShaderResourceView**);
  // A setter paired with the getter of the same stage, so a mix-up between stages shows when the
  // slots are read back.
  struct Stage {
    const char* name;
    Setter set;
    Getter get;
  };
  const Stage stages[] = {
      {"VS", &ID3D11DeviceContext::VSSetShaderResources, &ID3D11DeviceContext::VSGetShaderResources},
      {"HS", &ID3D11DeviceContext::HSSetShaderResources, &ID3D11DeviceContext::HSGetShaderResources},
      {"DS", &ID3D11DeviceContext::DSSetShaderResources, &ID3D11DeviceContext::DSGetShaderResources},
      {"GS", &ID3D11DeviceContext::GSSetShaderResources, &ID3D11DeviceContext::GSGetShaderResources},
      {"PS", &ID3D11DeviceContext::PSSetShaderResources, &ID3D11DeviceContext::PSGetShaderResources},
      {"CS", &ID3D11DeviceContext::CSSetShaderResources, &ID3D11DeviceContext::CSGetShaderResources},
  };
  Com<ID3D11Texture2D> tex = makeTexture(
      tex2D(4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE), false);
  Com<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(device->CreateShaderResourceView(tex.get(), nullptr, srv.put()), S_OK);
  // 128 slots, so the last one is 127.
  constexpr UINT kLast = D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT - 1;
  ID3D11ShaderResourceView* one[1] = {srv.get()};
  ID3D11DeviceContext* ctx = context.get();
  // The stages are set one after another and none is cleared in between. After each step all six
  // are read, so a setter that writes to another stage's slot shows at once.
  for (std::size_t i = 0; i < std::size(stages); ++i) {
    const Setter set = stages[i].set;  // through a local: the sanitizer misreads an indexed member pointer call
    (ctx->*set)(kLast, 1, one);
    (ctx->*set)(kLast + 1, 1, one);  // past the last slot: dropped
    for (std::size_t j = 0; j < std::size(stages); ++j) {
      const Getter get = stages[j].get;
      ID3D11ShaderResourceView* got = nullptr;
      (ctx->*get)(kLast, 1, &got);
      // Once stage i is set, stages 0 to i hold the view and later ones are empty. With i = 2, VS,
      // HS and DS return it while GS, PS and CS return null.
      EXPECT_EQ(got, j <= i ? srv.get() : nullptr) << stages[i].name << " then " << stages[j].name;
      if (got) got->Release();
    }
  }
  // Six bindings are still in place, yet the public count is one, because the getters' references
  // were given back.
  EXPECT_EQ(refs(srv.get()), 1u);
  ID3D11ShaderResourceView* none[1] = {nullptr};
  for (const Stage& s : stages) {
    const Setter set = s.set;
    (ctx->*set)(kLast, 1, none);
  }
  // Starts as the view itself, so null afterwards shows that the getter wrote the empty slot. It
  // holds no reference of its own and needs no release.
  ID3D11ShaderResourceView* got = srv.get();
  context->PSGetShaderResources(kLast, 1, &got);
  EXPECT_EQ(got, nullptr);
}
