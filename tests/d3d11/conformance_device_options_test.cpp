// The 11.1 interfaces and options answer consistently: a device whose ID3D11Device1 hands out
// no ID3D11DeviceContext1 reports every 11.1 context feature FALSE, and the immediate context's
// QueryInterface agrees with GetImmediateContext1. Real API only.
#include "conformance_device_util.h"

#include <d3d11_1.h>

namespace {

using conformance::Com;
using conformance::DeviceFixture;

using DeviceOptions = DeviceFixture;

TEST_F(DeviceOptions, TheContext1AndThe11_1OptionsAgree) {
  Com<ID3D11Device1> device1;
  ASSERT_EQ(S_OK, device->QueryInterface(__uuidof(ID3D11Device1), reinterpret_cast<void**>(device1.put())));
  ID3D11DeviceContext1* fromDevice = reinterpret_cast<ID3D11DeviceContext1*>(1);
  device1->GetImmediateContext1(&fromDevice);
  void* fromContext = nullptr;
  const HRESULT queried = context->QueryInterface(__uuidof(ID3D11DeviceContext1), &fromContext);
  EXPECT_EQ(fromDevice != nullptr, SUCCEEDED(queried)) << "both give the 11.1 context or neither does";
  if (fromContext) static_cast<IUnknown*>(fromContext)->Release();
  if (fromDevice) reinterpret_cast<IUnknown*>(fromDevice)->Release();

  D3D11_FEATURE_DATA_D3D11_OPTIONS o{};
  ASSERT_EQ(S_OK, device->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS, &o, sizeof o));
  if (fromDevice == nullptr) {
    EXPECT_FALSE(o.ConstantBufferOffsetting);
    EXPECT_FALSE(o.ConstantBufferPartialUpdate);
    EXPECT_FALSE(o.MapNoOverwriteOnDynamicConstantBuffer);
    EXPECT_FALSE(o.MapNoOverwriteOnDynamicBufferSRV);
    EXPECT_FALSE(o.ClearView);
    EXPECT_FALSE(o.DiscardAPIsSeenByDriver);
    EXPECT_FALSE(o.FlagsForUpdateAndCopySeenByDriver);
    EXPECT_FALSE(o.CopyWithOverlap);
  }
}

}  // namespace
