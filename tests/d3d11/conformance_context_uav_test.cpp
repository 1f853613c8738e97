// Unordered access views on the context: hidden counters set by initial counts and read by
// CopyStructureCount, the KEEP values of OMSetRenderTargetsAndUnorderedAccessViews, and UAVs
// unbinding the shader resources of the same buffer. Real API only.
#include "conformance_context_fixture.h"

namespace {

using ctxtest::Com;
using ctxtest::ContextTest;

// The helpers build structured buffers and append views on them, and read single words back
// through a staging copy. The tests then bind views on the context and check the effect from
// outside, either through the copied counter or through the getters, without running a shader.
class UavTest : public ContextTest {
 protected:
  Com<ID3D11UnorderedAccessView> appendView(ID3D11Buffer* b, UINT elements) {
    D3D11_UNORDERED_ACCESS_VIEW_DESC d{};
    d.Format = DXGI_FORMAT_UNKNOWN;
    d.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    // First element, element count, flags. The append flag is what gives the view a hidden
    // counter; it needs a structured buffer and an unknown format.
    d.Buffer = {0, elements, D3D11_BUFFER_UAV_FLAG_APPEND};
    Com<ID3D11UnorderedAccessView> v;
    EXPECT_EQ(device->CreateUnorderedAccessView(b, &d, v.put()), S_OK);
    return v;
  }
  Com<ID3D11Buffer> structured(UINT elements, UINT stride, UINT bind) {
    return makeBuffer(elements * stride, D3D11_USAGE_DEFAULT, bind, 0, nullptr, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED,
                      stride);
  }
  std::uint32_t wordAt(ID3D11Buffer* b, UINT offset) {
    const auto bytes = readBuffer(b);
    std::uint32_t w = 0;
    // An offset past the end reads as 0 instead of failing, so a test that expects 0 has to pass
    // an offset inside the buffer.
    if (offset + 4 <= bytes.size()) std::memcpy(&w, bytes.data() + offset, 4);
    return w;
  }
};

TEST_F(UavTest, InitialCountsSetTheHiddenCounterThatCopyStructureCountReads) {
  Com<ID3D11Buffer> data = structured(16, 8, D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE);
  Com<ID3D11UnorderedAccessView> uav = appendView(data.get(), 16);
  // Room for four counter words, so each CopyStructureCount below writes its own word and the
  // earlier results stay in place.
  Com<ID3D11Buffer> counts = makeBuffer(16, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);

  ID3D11UnorderedAccessView* views[1] = {uav.get()};
  const UINT seven = 7;
  // The count is applied by the bind itself; no dispatch is needed before the counter can be
  // copied.
  context->CSSetUnorderedAccessViews(0, 1, views, &seven);
  context->CopyStructureCount(counts.get(), 4, uav.get());
  EXPECT_EQ(wordAt(counts.get(), 4), 7u);

  // -1 keeps the counter; a new count replaces it.
  const UINT keep = UINT(-1), three = 3;
  // Binding the same view again with -1 must not reset the counter, so the copy still gives 7.
  context->CSSetUnorderedAccessViews(0, 1, views, &keep);
  context->CopyStructureCount(counts.get(), 8, uav.get());
  EXPECT_EQ(wordAt(counts.get(), 8), 7u);
  context->CSSetUnorderedAccessViews(0, 1, views, &three);
  context->CopyStructureCount(counts.get(), 12, uav.get());
  EXPECT_EQ(wordAt(counts.get(), 12), 3u);
  EXPECT_EQ(wordAt(counts.get(), 0), 0u) << "only the addressed word is written";
}

TEST_F(UavTest, KeepValuesLeaveTheirHalfOfTheOutputMergerAlone) {
  Com<ID3D11Texture2D> tex = makeTexture(tex2D(8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                                               D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE),
                                         false);
  Com<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(device->CreateRenderTargetView(tex.get(), nullptr, rtv.put()), S_OK);
  Com<ID3D11Buffer> data = structured(16, 8, D3D11_BIND_UNORDERED_ACCESS);
  Com<ID3D11UnorderedAccessView> uav = appendView(data.get(), 16);

  ID3D11RenderTargetView* rtvs[1] = {rtv.get()};
  ID3D11UnorderedAccessView* uavs[1] = {uav.get()};
  // Render targets and UAVs share one range of output slots. With one target in slot 0 the first
  // UAV slot is 1, and the getter calls below use the same start.
  context->OMSetRenderTargetsAndUnorderedAccessViews(1, rtvs, nullptr, 1, 1, uavs, nullptr);

  // Keep the targets, replace the UAVs (none now).
  context->OMSetRenderTargetsAndUnorderedAccessViews(D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, nullptr, nullptr, 1, 0,
                                                     nullptr, nullptr);
  // Plain pointers, since the getter adds a reference to each view it returns; each non-null
  // result is released by hand once it has been compared.
  ID3D11RenderTargetView* gotRtv = nullptr;
  ID3D11UnorderedAccessView* gotUav = nullptr;
  context->OMGetRenderTargetsAndUnorderedAccessViews(1, &gotRtv, nullptr, 1, 1, &gotUav);
  EXPECT_EQ(gotRtv, rtv.get());
  EXPECT_EQ(gotUav, nullptr);
  if (gotRtv) gotRtv->Release();

  // Keep the UAVs, replace the targets.
  context->OMSetRenderTargetsAndUnorderedAccessViews(1, rtvs, nullptr, 1, 1, uavs, nullptr);
  // The keep value stands in place of the UAV count. The call before this one bound both halves
  // again, because the first part of the test had removed the UAV.
  context->OMSetRenderTargetsAndUnorderedAccessViews(0, nullptr, nullptr, 0, D3D11_KEEP_UNORDERED_ACCESS_VIEWS, nullptr,
                                                     nullptr);
  context->OMGetRenderTargetsAndUnorderedAccessViews(1, &gotRtv, nullptr, 1, 1, &gotUav);
  // The getter overwrites the pointer with null for an empty slot, so the value released earlier
  // cannot be mistaken for a result.
  EXPECT_EQ(gotRtv, nullptr);
  EXPECT_EQ(gotUav, uav.get());
  if (gotUav) gotUav->Release();
}

TEST_F(UavTest, AnUnorderedAccessViewUnbindsShaderResourcesOfTheSameBuffer) {
  Com<ID3D11Buffer> data = structured(16, 8, D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE);
  Com<ID3D11ShaderResourceView> srv;
  // Without a description the view covers the whole buffer, all 16 elements.
  ASSERT_EQ(device->CreateShaderResourceView(data.get(), nullptr, srv.put()), S_OK);
  D3D11_UNORDERED_ACCESS_VIEW_DESC d{};
  d.Format = DXGI_FORMAT_UNKNOWN;
  d.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
  d.Buffer = {8, 8, 0};  // another range of the same buffer: a buffer is one subresource
  Com<ID3D11UnorderedAccessView> uav;
  ASSERT_EQ(device->CreateUnorderedAccessView(data.get(), &d, uav.put()), S_OK);

  ID3D11ShaderResourceView* srvs[1] = {srv.get()};
  // Bound to the vertex stage on purpose: the UAV goes to the compute stage, so the test shows
  // that the conflict is resolved across stages.
  context->VSSetShaderResources(0, 1, srvs);
  ID3D11UnorderedAccessView* uavs[1] = {uav.get()};
  // Binding for write wins: the runtime clears the conflicting shader resource slot instead of
  // refusing the UAV. The slot numbers differ (2 and 0), so only the shared buffer connects them.
  context->CSSetUnorderedAccessViews(2, 1, uavs, nullptr);
  ID3D11ShaderResourceView* got = nullptr;
  context->VSGetShaderResources(0, 1, &got);
  EXPECT_EQ(got, nullptr);

  ID3D11UnorderedAccessView* none[1] = {nullptr};
  // The UAV has to go first. While it is bound, setting the shader resource would leave a null in
  // the slot, and the check below would fail.
  context->CSSetUnorderedAccessViews(2, 1, none, nullptr);
  context->VSSetShaderResources(0, 1, srvs);
  context->VSGetShaderResources(0, 1, &got);
  EXPECT_EQ(got, srv.get());
  if (got) got->Release();
}

}  // namespace
