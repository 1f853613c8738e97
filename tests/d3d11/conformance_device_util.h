// Helpers of the conformance tests (device and context): real API only (they must also pass on
// a real Direct3D 11), so nothing here reaches into the software device.
#pragma once
#include <gtest/gtest.h>

#include <d3d11.h>
#include <d3d11_4.h>
#include <d3d11sdklayers.h>

#include "conformance_rows.h"

namespace conformance {

// Holds one reference on a COM object: released when the scope ends, added on a copy.
template <class T>
class Com {
 public:
  Com() = default;
  explicit Com(T* p) : p_(p) {}
  Com(const Com& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Com& operator=(const Com& o) {
    if (o.p_) o.p_->AddRef();
    reset();
    p_ = o.p_;
    return *this;
  }
  ~Com() { reset(); }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T** put() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

// The public count as AddRef/Release report it (leaves it unchanged).
inline ULONG refs(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// A hardware device at feature level 11_0 with its immediate context.
struct DeviceFixture : ::testing::Test {
  void SetUp() override {
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                      device.put(), nullptr, context.put()));
    ASSERT_TRUE(device);
  }
  Com<ID3D11Device> device;
  Com<ID3D11DeviceContext> context;
};

inline D3D11_TEXTURE2D_DESC tex2d(UINT w, UINT h, DXGI_FORMAT f = DXGI_FORMAT_R8G8B8A8_UNORM,
                                  UINT bind = D3D11_BIND_SHADER_RESOURCE, UINT mips = 1, UINT array = 1) {
  D3D11_TEXTURE2D_DESC d{};
  d.Width = w;
  d.Height = h;
  d.MipLevels = mips;
  d.ArraySize = array;
  d.Format = f;
  d.SampleDesc = {1, 0};
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = bind;
  return d;
}

inline D3D11_BUFFER_DESC bufferDesc(UINT size, UINT bind, D3D11_USAGE usage = D3D11_USAGE_DEFAULT, UINT cpu = 0,
                                    UINT misc = 0, UINT stride = 0) {
  D3D11_BUFFER_DESC d{};
  d.ByteWidth = size;
  d.Usage = usage;
  d.BindFlags = bind;
  d.CPUAccessFlags = cpu;
  d.MiscFlags = misc;
  d.StructureByteStride = stride;
  return d;
}

}  // namespace conformance
