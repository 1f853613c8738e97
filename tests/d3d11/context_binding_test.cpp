// Binding rules of this device that the real API leaves to the debug layer: out-of-range calls
// are dropped whole, setting render targets unbinds the pixel-stage UAVs, and a context released
// after its device leaves nothing alive.
#include "conformance_context_fixture.h"

#include <d3d11/test_control.h>

namespace {

using ctxtest::Com;
using ctxtest::ContextTest;
namespace test = d3d11::test;

class BindingRulesTest : public ContextTest {
 protected:
  void SetUp() override {
    test::resetAll();
    ContextTest::SetUp();
  }
};

TEST_F(BindingRulesTest, OutOfRangeCallsAreDroppedWhole) {
  Com<ID3D11Buffer> cb = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0);
  ID3D11Buffer* cbs[2] = {cb.get(), cb.get()};
  context->PSSetConstantBuffers(13, 2, cbs);  // slot 14 does not exist
  Com<ID3D11Buffer> vb = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
  ID3D11Buffer* vbs[2] = {vb.get(), vb.get()};
  const UINT strides[2] = {4, 4}, offsets[2] = {0, 0};
  context->IASetVertexBuffers(31, 2, vbs, strides, offsets);
  const D3D11_VIEWPORT vps[17] = {};
  context->RSSetViewports(17, vps);

  const auto p = test::currentPipeline(context.get());
  EXPECT_EQ(p.stages[test::PS].constantBuffers[13], nullptr);
  EXPECT_EQ(p.vertexBuffers[31], nullptr);
  EXPECT_EQ(p.viewportCount, 0u);
  EXPECT_EQ(test::callCount(context.get(), test::CallKind::PSSetConstantBuffers), 1u) << "still logged";
}

TEST_F(BindingRulesTest, RenderTargetsAndUavsShareTheOutputSlots) {
  Com<ID3D11Texture2D> tex = makeTexture(tex2D(8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                                               D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE),
                                         false);
  Com<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(device->CreateRenderTargetView(tex.get(), nullptr, rtv.put()), S_OK);
  Com<ID3D11Buffer> data = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0, nullptr,
                                      D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 4);
  Com<ID3D11UnorderedAccessView> uav;
  ASSERT_EQ(device->CreateUnorderedAccessView(data.get(), nullptr, uav.put()), S_OK);
  ID3D11RenderTargetView* rtvs[2] = {rtv.get(), nullptr};
  ID3D11UnorderedAccessView* uavs[1] = {uav.get()};

  // UAVs must start after the render targets.
  context->OMSetRenderTargetsAndUnorderedAccessViews(2, rtvs, nullptr, 1, 1, uavs, nullptr);
  auto p = test::currentPipeline(context.get());
  EXPECT_EQ(p.renderTargets[0], nullptr);
  EXPECT_EQ(p.unorderedAccessViews[1], nullptr);

  context->OMSetRenderTargetsAndUnorderedAccessViews(1, rtvs, nullptr, 3, 1, uavs, nullptr);
  p = test::currentPipeline(context.get());
  EXPECT_EQ(p.renderTargets[0], rtv.get());
  EXPECT_EQ(p.unorderedAccessViews[3], uav.get());

  // OMSetRenderTargets sets the whole output: the UAVs go.
  context->OMSetRenderTargets(1, rtvs, nullptr);
  p = test::currentPipeline(context.get());
  EXPECT_EQ(p.renderTargets[0], rtv.get());
  EXPECT_EQ(p.unorderedAccessViews[3], nullptr);
}

TEST_F(BindingRulesTest, AContextReleasedAfterItsDeviceLeavesNothingAlive) {
  {
    Com<ID3D11Buffer> vb = makeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0);
    ID3D11Buffer* vbs[1] = {vb.get()};
    const UINT stride = 4, offset = 0;
    context->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    device.reset();
    // Still usable: the binding and the device stay until the context goes.
    context->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
  }
  context.reset();
  EXPECT_TRUE(test::liveObjects().empty()) << test::liveObjectReport();
}

}  // namespace
