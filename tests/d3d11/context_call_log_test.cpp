// The context's call log through the test controls: calls with their arguments in order,
// draws and dispatches with a snapshot of the pipeline bound at the time, counts that survive
// a disabled log, and the current pipeline as identities without references.
#include "conformance_context_fixture.h"

#include <functional>

#include <d3d11/dxbc.h>
#include <d3d11/test_control.h>

namespace {

using ctxtest::Com;
using ctxtest::ContextTest;
using d3d11::test::CallKind;
namespace test = d3d11::test;

// Every test starts from reset controls and an empty log on `context`, so the indices and counts
// below refer to the test's own calls.
class CallLogTest : public ContextTest {
 protected:
  // The order matters: the controls are reset before the base fixture sets up, and the log is
  // cleared last because that needs the context and must also drop whatever setup put into it.
  void SetUp() override {
    test::resetAll();
    ContextTest::SetUp();
    test::clearCallLog(context.get());
  }
  void TearDown() override {
    ContextTest::TearDown();
    // The switch without a device argument is process-wide, and some tests here end with it off.
    // Turning it back on keeps that from reaching the next test in the same process.
    test::setCallLogEnabled(true);
  }
  // Carries both bind flags so that one texture can yield a shader resource view and a render
  // target view. The test of overlapping bindings depends on the two views sharing a resource.
  Com<ID3D11Texture2D> target() {
    return makeTexture(tex2D(8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                             D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE),
                       false);
  }
};

std::uint64_t bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

TEST_F(CallLogTest, CallsAreRecordedWithTheirArgumentsInOrder) {
  Com<ID3D11Buffer> a = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
  Com<ID3D11Buffer> b = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
  ID3D11Buffer* vbs[2] = {a.get(), b.get()};
  const UINT strides[2] = {12, 16}, offsets[2] = {0, 4};
  // Starts at slot 2 with two buffers. The expected values are the start slot, the count, all the
  // strides and then all the offsets: 2, 2, 12, 16, 0, 4.
  context->IASetVertexBuffers(2, 2, vbs, strides, offsets);
  Com<ID3D11Texture2D> t = target();
  Com<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(device->CreateShaderResourceView(t.get(), nullptr, srv.put()), S_OK);
  // The nulls on both sides check that the log keeps empty entries in their positions instead of
  // skipping them.
  ID3D11ShaderResourceView* srvs[3] = {nullptr, srv.get(), nullptr};
  context->PSSetShaderResources(5, 3, srvs);
  const FLOAT factor[4] = {0.5f, 0.25f, 1.0f, 0.0f};
  context->OMSetBlendState(nullptr, factor, 0x0f);
  context->Draw(3, 7);

  const auto log = test::callLog(context.get());
  // The view and texture are created between the logged calls yet add no entries: creation goes
  // through the device, and this is the context's log. The assertion also guards the indexing
  // below.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].kind, CallKind::IASetVertexBuffers);
  EXPECT_EQ(log[0].objects, (std::vector<const void*>{a.get(), b.get()}));
  EXPECT_EQ(log[0].values, (std::vector<std::uint64_t>{2, 2, 12, 16, 0, 4}));
  EXPECT_EQ(log[1].kind, CallKind::PSSetShaderResources);
  EXPECT_EQ(log[1].objects, (std::vector<const void*>{nullptr, srv.get(), nullptr}));
  EXPECT_EQ(log[1].values, (std::vector<std::uint64_t>{5, 3}));
  EXPECT_EQ(log[2].kind, CallKind::OMSetBlendState);
  EXPECT_EQ(log[2].objects, (std::vector<const void*>{nullptr}));
  // The four blend factors come first as bit patterns, then the sample mask. The null state is
  // still recorded as an object.
  EXPECT_EQ(log[2].values, (std::vector<std::uint64_t>{bits(0.5f), bits(0.25f), bits(1.0f), bits(0.0f), 0x0f}));
  EXPECT_EQ(log[3].kind, CallKind::Draw);
  EXPECT_EQ(log[3].values, (std::vector<std::uint64_t>{3, 7}));
  // Neighbouring entries differ by exactly one, so a gap would mean that a call took a number
  // without being recorded.
  for (std::size_t i = 1; i < log.size(); ++i) EXPECT_EQ(log[i].sequence, log[i - 1].sequence + 1);
  EXPECT_EQ(test::callCount(context.get(), CallKind::PSSetShaderResources), 1u);
  EXPECT_EQ(test::callCount(context.get(), CallKind::Dispatch), 0u);
}

TEST_F(CallLogTest, DrawsSnapshotThePipelineBoundAtTheTime) {
  Com<ID3D11Buffer> vb = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
  Com<ID3D11Buffer> ib = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0);
  Com<ID3D11Buffer> cb = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0);
  Com<ID3D11Buffer> args = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, nullptr,
                                   D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS);
  Com<ID3D11Texture2D> t = target();
  Com<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(device->CreateRenderTargetView(t.get(), nullptr, rtv.put()), S_OK);
  ID3D11Buffer* vbs[1] = {vb.get()};
  const UINT stride = 20, offset = 8;
  // Slot 1 is used here, and slot 3 for the constant buffer, so that a snapshot which ignored the
  // start slot would fail.
  context->IASetVertexBuffers(1, 1, vbs, &stride, &offset);
  context->IASetIndexBuffer(ib.get(), DXGI_FORMAT_R16_UINT, 6);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  ID3D11Buffer* cbs[1] = {cb.get()};
  context->VSSetConstantBuffers(3, 1, cbs);
  ID3D11RenderTargetView* rtvs[1] = {rtv.get()};
  context->OMSetRenderTargets(1, rtvs, nullptr);
  const D3D11_VIEWPORT vp{0, 0, 8, 8, 0, 1};
  context->RSSetViewports(1, &vp);
  // The stencil reference is state of its own: it must be kept even though the depth-stencil state
  // is null.
  context->OMSetDepthStencilState(nullptr, 9);
  context->DrawIndexedInstanced(6, 2, 3, -4, 1);

  // The snapshot is taken at the draw: later changes do not show in it.
  context->ClearState();
  context->Dispatch(4, 5, 6);
  // Offset 16 leaves room for the four 32-bit arguments, which end at byte 32 of 64. The buffer
  // was created without initial data, so the test checks which buffer and offset were recorded,
  // not the arguments read.
  context->DrawInstancedIndirect(args.get(), 16);

  const auto draws = test::draws(context.get());
  ASSERT_EQ(draws.size(), 3u);
  const test::DrawRecord& d = draws[0];
  EXPECT_EQ(d.kind, CallKind::DrawIndexedInstanced);
  EXPECT_EQ(d.args[0], 6u);
  EXPECT_EQ(d.args[1], 2u);
  EXPECT_EQ(d.args[2], 3u);
  // The base vertex is signed but the record stores it as unsigned, so -4 appears as 4294967292.
  // Cast back to a signed type to recover it.
  EXPECT_EQ(d.args[3], UINT(-4));
  EXPECT_EQ(d.args[4], 1u);
  EXPECT_EQ(d.pipeline->vertexBuffers[1], vb.get());
  EXPECT_EQ(d.pipeline->strides[1], 20u);
  EXPECT_EQ(d.pipeline->offsets[1], 8u);
  EXPECT_EQ(d.pipeline->indexBuffer, ib.get());
  EXPECT_EQ(d.pipeline->indexFormat, DXGI_FORMAT_R16_UINT);
  EXPECT_EQ(d.pipeline->indexOffset, 6u);
  EXPECT_EQ(d.pipeline->topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  EXPECT_EQ(d.pipeline->stages[test::VS].constantBuffers[3], cb.get());
  EXPECT_EQ(d.pipeline->renderTargets[0], rtv.get());
  EXPECT_EQ(d.pipeline->viewportCount, 1u);
  EXPECT_EQ(d.pipeline->viewports[0].Width, 8.0f);
  EXPECT_EQ(d.pipeline->stencilRef, 9u);

  EXPECT_EQ(draws[1].kind, CallKind::Dispatch);
  EXPECT_EQ(draws[1].args[2], 6u);
  // The dispatch came after ClearState, so its record shows no render target while the first
  // record still does.
  EXPECT_EQ(draws[1].pipeline->renderTargets[0], nullptr);
  EXPECT_EQ(draws[2].kind, CallKind::DrawInstancedIndirect);
  EXPECT_EQ(draws[2].argsBuffer, args.get());
  EXPECT_EQ(draws[2].argsOffset, 16u);

  // Draw records share the call log's numbering.
  const auto log = test::callLog(context.get());
  // A match needs both the sequence number and the kind, since an equal number on a different call
  // would mean the two lists had drifted apart.
  for (const auto& draw : draws) {
    bool found = false;
    for (const auto& call : log) found |= call.sequence == draw.sequence && call.kind == draw.kind;
    EXPECT_TRUE(found) << test::callKindName(draw.kind);
  }
}

std::vector<std::uint8_t> bytecode(d3d11::dxbc::ProgramType type) {
  d3d11::dxbc::Shader c;
  c.programType = type;
  return d3d11::dxbc::write(c);
}

TEST_F(CallLogTest, ShadersOfEveryStageAreBoundSnapshottedAndKeptAlive) {
  using d3d11::dxbc::ProgramType;
  const auto vsCode = bytecode(ProgramType::Vertex), hsCode = bytecode(ProgramType::Hull),
             dsCode = bytecode(ProgramType::Domain), gsCode = bytecode(ProgramType::Geometry),
             psCode = bytecode(ProgramType::Pixel), csCode = bytecode(ProgramType::Compute);
  ID3D11VertexShader* vs = nullptr;
  ID3D11HullShader* hs = nullptr;
  ID3D11DomainShader* ds = nullptr;
  ID3D11GeometryShader* gs = nullptr;
  ID3D11PixelShader* ps = nullptr;
  ID3D11ComputeShader* cs = nullptr;
  ASSERT_EQ(device->CreateVertexShader(vsCode.data(), vsCode.size(), nullptr, &vs), S_OK);
  ASSERT_EQ(device->CreateHullShader(hsCode.data(), hsCode.size(), nullptr, &hs), S_OK);
  ASSERT_EQ(device->CreateDomainShader(dsCode.data(), dsCode.size(), nullptr, &ds), S_OK);
  ASSERT_EQ(device->CreateGeometryShader(gsCode.data(), gsCode.size(), nullptr, &gs), S_OK);
  ASSERT_EQ(device->CreatePixelShader(psCode.data(), psCode.size(), nullptr, &ps), S_OK);
  ASSERT_EQ(device->CreateComputeShader(csCode.data(), csCode.size(), nullptr, &cs), S_OK);
  context->VSSetShader(vs, nullptr, 0);
  context->HSSetShader(hs, nullptr, 0);
  context->DSSetShader(ds, nullptr, 0);
  context->GSSetShader(gs, nullptr, 0);
  context->PSSetShader(ps, nullptr, 0);
  context->CSSetShader(cs, nullptr, 0);
  const void* identities[test::StageCount] = {vs, hs, ds, gs, ps, cs};
  for (IUnknown* shader : std::initializer_list<IUnknown*>{vs, hs, ds, gs, ps, cs}) EXPECT_EQ(shader->Release(), 0u);

  context->Draw(3, 0);
  context->Dispatch(1, 1, 1);
  for (const auto& d : test::draws(context.get()))
    for (int s = 0; s < test::StageCount; ++s) EXPECT_EQ(d.pipeline->stages[s].shader, identities[s]) << s;

  // The hull and domain getters are logged by name and hand out a reference.
  ID3D11HullShader* gotHs = nullptr;
  ID3D11DomainShader* gotDs = nullptr;
  UINT instances = 5;
  context->HSGetShader(&gotHs, nullptr, &instances);
  context->DSGetShader(&gotDs, nullptr, nullptr);
  EXPECT_EQ(gotHs, hs);
  EXPECT_EQ(gotDs, ds);
  EXPECT_EQ(instances, 0u);
  EXPECT_EQ(test::refCount(gotHs), 1u);
  EXPECT_EQ(test::callCount(context.get(), CallKind::HSGetShader), 1u);
  EXPECT_EQ(test::callCount(context.get(), CallKind::DSGetShader), 1u);
  gotHs->Release();
  gotDs->Release();

  // Released by the application, the shaders live until ClearState unbinds them.
  const std::size_t alive = test::liveObjects(device.get()).size();
  context->ClearState();
  EXPECT_EQ(test::liveObjects(device.get()).size(), alive - 6);
}

TEST_F(CallLogTest, AnOffLogRecordsNothingButStillCounts) {
  test::setCallLogEnabled(false);
  EXPECT_FALSE(test::callLogEnabled());
  // Comparing against a starting value keeps the check independent of what the total already held.
  const std::uint64_t totalBefore = test::totalCalls(CallKind::Draw);
  context->Draw(3, 0);
  context->Draw(6, 0);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
  EXPECT_TRUE(test::callLog(context.get()).empty());
  EXPECT_TRUE(test::draws(context.get()).empty());
  EXPECT_EQ(test::callCount(context.get(), CallKind::Draw), 2u);
  EXPECT_EQ(test::totalCalls(CallKind::Draw), totalBefore + 2);

  test::setCallLogEnabled(true);
  context->Draw(9, 0);
  // The log holds just the third draw while the count is 3: switching the log on again does not
  // bring back the calls made while it was off.
  ASSERT_EQ(test::callLog(context.get()).size(), 1u);
  EXPECT_EQ(test::callCount(context.get(), CallKind::Draw), 3u);

  // Unlike switching the log off, clearing it also sets the context's counts back to zero.
  test::clearCallLog(context.get());
  EXPECT_TRUE(test::callLog(context.get()).empty());
  EXPECT_TRUE(test::draws(context.get()).empty());
  EXPECT_EQ(test::callCount(context.get(), CallKind::Draw), 0u);
}

// Indirect calls take their arguments from the buffer; a buffer made without
// DRAWINDIRECT_ARGS, a misaligned offset, arguments past the end and thread-group counts above
// 65535 (given or read) drop the call: logged, no draw record.
TEST_F(CallLogTest, IndirectArgumentsAreReadAndBadCallsAreDropped) {
  // A byte offset divided by 4 gives the index here: offset 32 starts at index 8 and reads 19, 20,
  // 21. Offset 40 starts at index 10 and reads 21, 65536, 1, whose second count is over the limit.
  const UINT values[16] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 65536, 1, 1, 0, 0};
  Com<ID3D11Buffer> args = makeBuffer(64, D3D11_USAGE_DEFAULT, 0, 0, values, D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS);
  // Same contents as `args`, so the creation flag is what decides the case that uses it.
  Com<ID3D11Buffer> plain = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, values);
  struct Case {
    const char* what;
    std::function<void()> call;
    std::vector<UINT> drawn;  // the record's arguments; empty: dropped
  };
  // The sizes decide the cases at the end of the buffer. At offset 48 an instanced draw reads 16
  // bytes and ends exactly at 64, while an indexed one needs 20 bytes and would end at 68, so it
  // is dropped.
  const Case cases[] = {
      {"instanced", [&] { context->DrawInstancedIndirect(args.get(), 4); }, {12, 13, 14, 15}},
      {"indexed instanced", [&] { context->DrawIndexedInstancedIndirect(args.get(), 0); }, {11, 12, 13, 14, 15}},
      {"dispatch", [&] { context->DispatchIndirect(args.get(), 32); }, {19, 20, 21}},
      {"the last bytes", [&] { context->DrawInstancedIndirect(args.get(), 48); }, {1, 1, 0, 0}},
      {"no DRAWINDIRECT_ARGS", [&] { context->DrawInstancedIndirect(plain.get(), 0); }, {}},
      {"misaligned", [&] { context->DrawInstancedIndirect(args.get(), 2); }, {}},
      {"past the end", [&] { context->DrawIndexedInstancedIndirect(args.get(), 48); }, {}},
      {"null buffer", [&] { context->DispatchIndirect(nullptr, 0); }, {}},
      {"read count above the limit", [&] { context->DispatchIndirect(args.get(), 40); }, {}},
      {"given count above the limit", [&] { context->Dispatch(1, 65536, 1); }, {}},
      {"given count at the limit", [&] { context->Dispatch(65535, 1, 1); }, {65535, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing per case lets each one expect exactly one logged call and at most one draw record.
    test::clearCallLog(context.get());
    c.call();
    EXPECT_EQ(test::callLog(context.get()).size(), 1u) << "every call is logged";
    const auto draws = test::draws(context.get());
    ASSERT_EQ(draws.size(), c.drawn.empty() ? 0u : 1u);
    // A dropped call has no record, so `draws[0]` must not be touched.
    if (c.drawn.empty()) continue;
    for (std::size_t i = 0; i < c.drawn.size(); ++i) EXPECT_EQ(draws[0].args[i], c.drawn[i]) << i;
  }
}

// Draws with no binding change in between share one pipeline snapshot; any binding call (or a
// ClearState) starts a new one, and calls that bind nothing (clears, queries, getters) do not.
TEST_F(CallLogTest, DrawsShareTheSnapshotUntilABindingChanges) {
  Com<ID3D11Texture2D> tex = target();
  Com<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(device->CreateRenderTargetView(tex.get(), nullptr, rtv.put()), S_OK);
  const FLOAT black[4] = {};
  // The five draws should fall into three groups: the first three share a snapshot, and the fourth
  // and the fifth have one each.
  context->Draw(3, 0);
  context->Draw(3, 3);
  context->ClearRenderTargetView(rtv.get(), black);
  context->IAGetPrimitiveTopology(nullptr);
  context->Draw(3, 6);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  context->Draw(2, 0);
  context->ClearState();
  context->Draw(1, 0);
  const auto draws = test::draws(context.get());
  ASSERT_EQ(draws.size(), 5u);
  // Without this check, two null pointers would satisfy the equality tests below. Those compare
  // the snapshot's address, not its contents.
  for (const auto& d : draws) ASSERT_NE(d.pipeline, nullptr);
  EXPECT_EQ(draws[0].pipeline, draws[1].pipeline);
  EXPECT_EQ(draws[1].pipeline, draws[2].pipeline);
  EXPECT_NE(draws[2].pipeline, draws[3].pipeline);
  EXPECT_EQ(draws[3].pipeline->topology, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  EXPECT_NE(draws[3].pipeline, draws[4].pipeline);
  EXPECT_EQ(draws[4].pipeline->topology, D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED);
}

// The log keeps at most its capacity of calls and of draws, the newest; counts and sequence
// numbers go on regardless.
TEST_F(CallLogTest, TheLogKeepsTheNewestRecordsUpToItsCapacity) {
  test::setCallLogCapacity(4);
  // The start argument `i` labels each draw. With ten draws and room for four, 0 to 5 are
  // discarded and 6 to 9 remain, oldest first.
  for (UINT i = 0; i < 10; ++i) context->Draw(i, 0);
  const auto log = test::callLog(context.get());
  const auto draws = test::draws(context.get());
  ASSERT_EQ(log.size(), 4u);
  ASSERT_EQ(draws.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(log[i].values.at(0), 6u + i);
    EXPECT_EQ(draws[i].args[0], 6u + i);
    // The two lists are trimmed to the same draws here because every logged call is a draw.
    EXPECT_EQ(log[i].sequence, draws[i].sequence);
  }
  EXPECT_EQ(log[3].sequence - log[0].sequence, 3u);
  EXPECT_EQ(test::callCount(context.get(), CallKind::Draw), 10u);
}

// A device's own log setting wins over the process-wide one, for that device only, until
// resetAll.
TEST_F(CallLogTest, TwoDevicesCanLogDifferently) {
  Com<ID3D11Device> other;
  Com<ID3D11DeviceContext> otherContext;
  ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, other.put(),
                              nullptr, otherContext.put()),
            S_OK);
  // Switches off the second device's log while the process-wide setting stays on, then the roles
  // are swapped below to show that the device's setting wins in both directions.
  test::setCallLogEnabled(other.get(), false);
  context->Draw(3, 0);
  otherContext->Draw(3, 0);
  EXPECT_EQ(test::callLog(context.get()).size(), 1u);
  EXPECT_TRUE(test::callLog(otherContext.get()).empty());
  EXPECT_EQ(test::callCount(otherContext.get(), CallKind::Draw), 1u) << "still counted";

  test::setCallLogEnabled(false);
  test::setCallLogEnabled(other.get(), true);
  context->Draw(3, 0);
  otherContext->Draw(3, 0);
  // Still the one entry from the first round, as this device follows the process-wide switch, now
  // off. The other log gains its first entry.
  EXPECT_EQ(test::callLog(context.get()).size(), 1u);
  EXPECT_EQ(test::callLog(otherContext.get()).size(), 1u);

  test::resetAll();  // back to the process-wide setting (on)
  test::setCallLogEnabled(false);
  otherContext->Draw(3, 0);
  // The entry is the one recorded before `resetAll`, which drops the device's own setting but
  // keeps the log. The last draw follows the process-wide switch and adds nothing.
  EXPECT_EQ(test::callLog(otherContext.get()).size(), 1u);
  otherContext->ClearState();
}

TEST_F(CallLogTest, CurrentPipelineShowsBindingsWithoutReferences) {
  Com<ID3D11Texture2D> t = target();
  Com<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(device->CreateShaderResourceView(t.get(), nullptr, srv.put()), S_OK);
  Com<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(device->CreateRenderTargetView(t.get(), nullptr, rtv.put()), S_OK);
  ID3D11ShaderResourceView* srvs[1] = {srv.get()};
  context->CSSetShaderResources(9, 1, srvs);
  const ULONG before = test::refCount(srv.get());
  auto p = test::currentPipeline(context.get());
  EXPECT_EQ(p.stages[test::CS].shaderResources[9], srv.get());
  // The snapshot `p` is still in scope, so an equal count shows that it holds bare pointers. Such
  // a pointer is good for comparing, not for keeping the object alive.
  EXPECT_EQ(test::refCount(srv.get()), before);

  // Binding the texture as a render target unbinds the overlapping shader resource.
  ID3D11RenderTargetView* rtvs[1] = {rtv.get()};
  // The view to be unbound sits on the compute stage, so the overlap check has to cover that stage
  // as well as the graphics ones.
  context->OMSetRenderTargets(1, rtvs, nullptr);
  p = test::currentPipeline(context.get());
  EXPECT_EQ(p.stages[test::CS].shaderResources[9], nullptr);
  EXPECT_EQ(p.renderTargets[0], rtv.get());
  // No blend state was set in this test, so these are the defaults: a factor of 1 and a mask with
  // all bits set.
  EXPECT_EQ(p.blendFactor[0], 1.0f);
  EXPECT_EQ(p.sampleMask, D3D11_DEFAULT_SAMPLE_MASK);
}

TEST_F(CallLogTest, ResourceOperationsLogTheirBoxesAndSubresources) {
  Com<ID3D11Buffer> dst = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
  Com<ID3D11Buffer> src = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
  // The fields are left, top, front, right, bottom, back. For a buffer, left and right are byte
  // offsets with right excluded, so this copies the 8 bytes from 4 to 11 to offset 16.
  const D3D11_BOX box{4, 0, 0, 12, 1, 1};
  context->CopySubresourceRegion(dst.get(), 0, 16, 0, 0, src.get(), 0, &box);
  const std::uint8_t data[64] = {};  // a whole-buffer update reads ByteWidth bytes
  context->UpdateSubresource(dst.get(), 0, nullptr, data, 0, 0);
  D3D11_MAPPED_SUBRESOURCE m;
  // Discard mapping requires a dynamic buffer and `dst` has default usage, so the call fails. It
  // must be logged all the same.
  EXPECT_EQ(context->Map(dst.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), E_INVALIDARG);

  const auto log = test::callLog(context.get());
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].kind, CallKind::CopySubresourceRegion);
  EXPECT_EQ(log[0].objects, (std::vector<const void*>{dst.get(), src.get()}));
  // Destination subresource, x, y and z, source subresource, a 1 for a box being given, then its
  // six fields.
  EXPECT_EQ(log[0].values, (std::vector<std::uint64_t>{0, 16, 0, 0, 0, 1, 4, 0, 0, 12, 1, 1}));
  EXPECT_EQ(log[1].kind, CallKind::UpdateSubresource);
  // Without a box, its flag and six fields are still stored as zeros next to the subresource and
  // the two pitches, so the record keeps a fixed length of ten.
  EXPECT_EQ(log[1].values, (std::vector<std::uint64_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(log[2].kind, CallKind::Map);
  EXPECT_EQ(log[2].values, (std::vector<std::uint64_t>{0, D3D11_MAP_WRITE_DISCARD, 0}));
}

TEST_F(CallLogTest, ScriptedMapFailuresAnswerTheScriptedResult) {
  Com<ID3D11Buffer> b = makeBuffer(16, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE);
  // The 2 selects the second Map from here on. The calls before and after it succeed, so the
  // failure is used up once.
  test::failCall(CallKind::Map, 2, E_OUTOFMEMORY);
  D3D11_MAPPED_SUBRESOURCE m{};
  EXPECT_EQ(context->Map(b.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
  // Needed so that the next Map reaches the scripted failure with the buffer unmapped, as mapping
  // it twice is an error of its own.
  context->Unmap(b.get(), 0);
  EXPECT_EQ(context->Map(b.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), E_OUTOFMEMORY);
  // `m` was filled by the first Map, so a null here shows that the failed call cleared it.
  EXPECT_EQ(m.pData, nullptr);
  // No Unmap comes before this, because the failed Map left nothing mapped.
  EXPECT_EQ(context->Map(b.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
  context->Unmap(b.get(), 0);

  // A mapped subresource cannot be mapped again until unmapped.
  ASSERT_EQ(context->Map(b.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
  EXPECT_EQ(context->Map(b.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), E_INVALIDARG);
  // One Unmap is enough: the refused second Map did not add to the first. It also leaves the
  // buffer free, so the failure below can come only from the removal.
  context->Unmap(b.get(), 0);

  // A removed device answers its removal.
  test::removeDevice(device.get());
  EXPECT_EQ(context->Map(b.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), DXGI_ERROR_DEVICE_REMOVED);
}

}  // namespace
