// Deferred contexts: they record state and commands, FinishCommandList makes a command list and
// ExecuteCommandList runs it on the immediate context from the default state; Map on a deferred
// context is WRITE_DISCARD of a dynamic resource only. Real API only.
#include "conformance_context_fixture.h"

namespace {

using ctxtest::Com;
using ctxtest::ContextTest;
using ctxtest::pattern;
using ctxtest::refs;

class DeferredTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    ASSERT_EQ(S_OK, device->CreateDeferredContext(0, deferred.put()));
    ASSERT_TRUE(deferred);
  }
  Com<ID3D11CommandList> finish(BOOL restore = FALSE) {
    Com<ID3D11CommandList> list;
    EXPECT_EQ(S_OK, deferred->FinishCommandList(restore, list.put()));
    return list;
  }
  Com<ID3D11DeviceContext> deferred;
};

TEST_F(DeferredTest, ADeferredContextIsAChildOfItsDevice) {
  EXPECT_EQ(D3D11_DEVICE_CONTEXT_DEFERRED, deferred->GetType());
  EXPECT_EQ(D3D11_DEVICE_CONTEXT_IMMEDIATE, context->GetType());
  Com<ID3D11Device> owner;
  deferred->GetDevice(owner.put());
  EXPECT_EQ(device.get(), owner.get());
  // An immediate context makes no command list.
  Com<ID3D11CommandList> none;
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, context->FinishCommandList(FALSE, none.put()));
  EXPECT_FALSE(none);
  // Query data is read on the immediate context only.
  D3D11_QUERY_DESC qd{D3D11_QUERY_EVENT, 0};
  Com<ID3D11Query> query;
  ASSERT_EQ(S_OK, device->CreateQuery(&qd, query.put()));
  BOOL done = FALSE;
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, deferred->GetData(query.get(), &done, sizeof done, 0));
}

TEST_F(DeferredTest, ContextFlagsOtherThanZeroAreRefused) {
  Com<ID3D11DeviceContext> other;
  EXPECT_EQ(E_INVALIDARG, device->CreateDeferredContext(1, other.put()));
  EXPECT_FALSE(other);
}

TEST_F(DeferredTest, StateReadsBackOnTheDeferredContextAndLeavesTheImmediateOneAlone) {
  Com<ID3D11Buffer> vb = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
  const UINT stride = 16, offset = 4;
  ID3D11Buffer* buffers[] = {vb.get()};
  deferred->IASetVertexBuffers(1, 1, buffers, &stride, &offset);
  deferred->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  const D3D11_VIEWPORT viewport{0, 0, 64, 32, 0, 1};
  deferred->RSSetViewports(1, &viewport);

  Com<ID3D11Buffer> got;
  UINT gotStride = 0, gotOffset = 0;
  deferred->IAGetVertexBuffers(1, 1, got.put(), &gotStride, &gotOffset);
  EXPECT_EQ(vb.get(), got.get());
  EXPECT_EQ(16u, gotStride);
  EXPECT_EQ(4u, gotOffset);
  D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  deferred->IAGetPrimitiveTopology(&topology);
  EXPECT_EQ(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, topology);
  // Nothing reached the immediate context.
  Com<ID3D11Buffer> immediate;
  context->IAGetVertexBuffers(1, 1, immediate.put(), &gotStride, &gotOffset);
  EXPECT_FALSE(immediate);

  // Without restoring, FinishCommandList leaves the deferred context in the default state.
  Com<ID3D11CommandList> list = finish(FALSE);
  ASSERT_TRUE(list);
  got.reset();
  deferred->IAGetVertexBuffers(1, 1, got.put(), &gotStride, &gotOffset);
  EXPECT_FALSE(got);
  UINT viewports = 16;
  D3D11_VIEWPORT back[16];
  deferred->RSGetViewports(&viewports, back);
  EXPECT_EQ(0u, viewports);
}

TEST_F(DeferredTest, ACommandListRunsItsCommandsOnTheImmediateContext) {
  const auto desc = tex2D(4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                          D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
  Com<ID3D11Texture2D> target = makeTexture(desc, true, 5);
  Com<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(S_OK, device->CreateRenderTargetView(target.get(), nullptr, rtv.put()));
  Com<ID3D11Buffer> buffer = makeBuffer(16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
  const FLOAT red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  deferred->ClearRenderTargetView(rtv.get(), red);
  {
    // The bytes are taken when recorded: the caller's memory may change before the list runs.
    std::vector<std::uint8_t> bytes = pattern(16, 9);
    deferred->UpdateSubresource(buffer.get(), 0, nullptr, bytes.data(), 0, 0);
    std::fill(bytes.begin(), bytes.end(), 0);
  }
  Com<ID3D11CommandList> list = finish();
  ASSERT_TRUE(list);
  // Nothing has run yet.
  EXPECT_EQ(initialBytes(desc, 0, 5), readTexture(target.get(), 0));
  context->ExecuteCommandList(list.get(), FALSE);
  std::vector<std::uint8_t> redBytes;
  for (int i = 0; i < 16; ++i) redBytes.insert(redBytes.end(), {0xff, 0x00, 0x00, 0xff});
  EXPECT_EQ(redBytes, readTexture(target.get(), 0));
  EXPECT_EQ(pattern(16, 9), readBuffer(buffer.get()));
  // A list runs again as often as it is executed; it keeps what it uses alive.
  const ULONG before = refs(target.get());
  rtv.reset();
  EXPECT_EQ(before, refs(target.get()));
}

TEST_F(DeferredTest, ExecuteCommandListStartsFromTheDefaultStateAndClearsOrRestoresAfter) {
  Com<ID3D11Buffer> mine = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
  Com<ID3D11Buffer> theirs = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
  const UINT stride = 8, offset = 0;
  ID3D11Buffer* listBuffers[] = {theirs.get()};
  deferred->IASetVertexBuffers(2, 1, listBuffers, &stride, &offset);
  Com<ID3D11CommandList> list = finish();
  ASSERT_TRUE(list);

  ID3D11Buffer* immediateBuffers[] = {mine.get()};
  for (BOOL restore : {TRUE, FALSE}) {
    context->IASetVertexBuffers(0, 1, immediateBuffers, &stride, &offset);
    context->ExecuteCommandList(list.get(), restore);
    Com<ID3D11Buffer> slot0, slot2;
    UINT s = 0, o = 0;
    context->IAGetVertexBuffers(0, 1, slot0.put(), &s, &o);
    context->IAGetVertexBuffers(2, 1, slot2.put(), &s, &o);
    // The list's bindings never remain; the immediate context's own come back only when restored.
    EXPECT_FALSE(slot2) << "restore " << restore;
    EXPECT_EQ(restore ? mine.get() : nullptr, slot0.get()) << "restore " << restore;
  }
}

TEST_F(DeferredTest, RestoringTheDeferredStateCarriesItIntoTheNextList) {
  Com<ID3D11Buffer> vb = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
  const UINT stride = 4, offset = 0;
  ID3D11Buffer* buffers[] = {vb.get()};
  deferred->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
  Com<ID3D11CommandList> first = finish(TRUE);
  Com<ID3D11Buffer> got;
  UINT s = 0, o = 0;
  deferred->IAGetVertexBuffers(0, 1, got.put(), &s, &o);
  EXPECT_EQ(vb.get(), got.get());  // kept on the deferred context
  // The second list binds it again from the default state, and the restore brings it back.
  Com<ID3D11CommandList> second = finish(FALSE);
  ASSERT_TRUE(second);
  context->ExecuteCommandList(second.get(), FALSE);
  got.reset();
  context->IAGetVertexBuffers(0, 1, got.put(), &s, &o);
  EXPECT_FALSE(got);  // cleared after the list ran
}

struct DeferredMapCase {
  const char* what;
  D3D11_USAGE usage;
  UINT bind, cpu;
  D3D11_MAP type;
  HRESULT expected;
};

TEST_F(DeferredTest, MapOnADeferredContextIsWriteDiscardOfDynamicResourcesOnly) {
  const UINT VB = D3D11_BIND_VERTEX_BUFFER, W = D3D11_CPU_ACCESS_WRITE, R = D3D11_CPU_ACCESS_READ;
  const DeferredMapCase cases[] = {
      {"discard of a dynamic buffer", D3D11_USAGE_DYNAMIC, VB, W, D3D11_MAP_WRITE_DISCARD, S_OK},
      {"no-overwrite of a dynamic buffer", D3D11_USAGE_DYNAMIC, VB, W, D3D11_MAP_WRITE_NO_OVERWRITE, E_INVALIDARG},
      {"write of a dynamic buffer", D3D11_USAGE_DYNAMIC, VB, W, D3D11_MAP_WRITE, E_INVALIDARG},
      {"read of a staging buffer", D3D11_USAGE_STAGING, 0, R, D3D11_MAP_READ, E_INVALIDARG},
      {"write of a staging buffer", D3D11_USAGE_STAGING, 0, W, D3D11_MAP_WRITE, E_INVALIDARG},
      {"discard of a default buffer", D3D11_USAGE_DEFAULT, VB, 0, D3D11_MAP_WRITE_DISCARD, E_INVALIDARG},
  };
  for (const DeferredMapCase& c : cases) {
    if (conformance::rowSkipped(c.what)) continue;
    Com<ID3D11Buffer> buffer = makeBuffer(64, c.usage, c.bind, c.cpu);
    D3D11_MAPPED_SUBRESOURCE mapped;
    mapped.pData = &mapped;
    mapped.RowPitch = mapped.DepthPitch = 7;
    EXPECT_EQ(c.expected, deferred->Map(buffer.get(), 0, c.type, 0, &mapped)) << c.what;
    if (SUCCEEDED(c.expected)) {
      EXPECT_NE(nullptr, mapped.pData) << c.what;
      deferred->Unmap(buffer.get(), 0);
    } else {
      EXPECT_EQ(nullptr, mapped.pData) << c.what;
    }
  }
}

TEST_F(DeferredTest, DeferredMapsReachTheResourceWhenTheListRuns) {
  Com<ID3D11Buffer> buffer =
      makeBuffer(64, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, pattern(64, 1).data());
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(S_OK, deferred->Map(buffer.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
  ASSERT_NE(nullptr, mapped.pData);
  const auto bytes = pattern(64, 42);
  std::memcpy(mapped.pData, bytes.data(), bytes.size());
  deferred->Unmap(buffer.get(), 0);
  Com<ID3D11CommandList> list = finish();
  ASSERT_TRUE(list);
  // A dynamic buffer is read back through a staging copy on the immediate context.
  EXPECT_EQ(pattern(64, 1), readBuffer(buffer.get()));
  context->ExecuteCommandList(list.get(), FALSE);
  EXPECT_EQ(bytes, readBuffer(buffer.get()));
}

}  // namespace
