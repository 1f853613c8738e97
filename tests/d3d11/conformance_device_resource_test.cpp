// Device creation and resource creation through the real API: what D3D11CreateDevice and the
// Create{Buffer,Texture*} calls refuse (with the runtime's HRESULT), what they fill in, and the
// reference counts of what they return.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "conformance_device_util.h"

namespace {

using conformance::bufferDesc;
using conformance::Com;
using conformance::DeviceFixture;
using conformance::refs;
using conformance::tex2d;

// ---- D3D11CreateDevice ------------------------------------------------------------------------------

TEST(ConformanceCreateDevice, HardwareAndNullDevicesReachLevel11) {
  for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_NULL}) {
    const D3D_FEATURE_LEVEL wanted = D3D_FEATURE_LEVEL_11_0;
    Com<ID3D11Device> device;
    D3D_FEATURE_LEVEL got = D3D_FEATURE_LEVEL(0);
    ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, type, nullptr, 0, &wanted, 1, D3D11_SDK_VERSION, device.put(), &got,
                                      nullptr))
        << type;
    EXPECT_EQ(D3D_FEATURE_LEVEL_11_0, got);
    EXPECT_EQ(D3D_FEATURE_LEVEL_11_0, device->GetFeatureLevel());
    EXPECT_EQ(1u, refs(device.get()));
  }
}

TEST(ConformanceCreateDevice, RefusesMismatchedArguments) {
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  Com<ID3D11Device> device;
  // UNKNOWN needs an adapter.
  EXPECT_EQ(E_INVALIDARG, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &level, 1,
                                            D3D11_SDK_VERSION, device.put(), nullptr, nullptr));
  EXPECT_FALSE(device);
  // Levels pointer NULL with a count.
  EXPECT_EQ(E_INVALIDARG, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 1,
                                            D3D11_SDK_VERSION, device.put(), nullptr, nullptr));
  // SOFTWARE needs a module.
  EXPECT_EQ(E_INVALIDARG, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_SOFTWARE, nullptr, 0, &level, 1,
                                            D3D11_SDK_VERSION, device.put(), nullptr, nullptr));
  EXPECT_FALSE(device);
}

TEST(ConformanceCreateDevice, AdapterGoesWithDriverTypeUnknown) {
  Com<IDXGIFactory1> factory;
  ASSERT_EQ(S_OK, CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(factory.put())));
  Com<IDXGIAdapter1> adapter;
  ASSERT_EQ(S_OK, factory->EnumAdapters1(0, adapter.put()));
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  Com<ID3D11Device> device;
  EXPECT_EQ(E_INVALIDARG, D3D11CreateDevice(adapter.get(), D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                            D3D11_SDK_VERSION, device.put(), nullptr, nullptr));
  ASSERT_EQ(S_OK, D3D11CreateDevice(adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                    device.put(), nullptr, nullptr));
  // The device's DXGI adapter describes the adapter it was made on.
  Com<IDXGIDevice> dxgi;
  ASSERT_EQ(S_OK, device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(dxgi.put())));
  Com<IDXGIAdapter> used;
  ASSERT_EQ(S_OK, dxgi->GetAdapter(used.put()));
  DXGI_ADAPTER_DESC a{}, b{};
  ASSERT_EQ(S_OK, used->GetDesc(&a));
  ASSERT_EQ(S_OK, adapter->GetDesc(&b));
  EXPECT_EQ(0, std::wstring(a.Description).compare(b.Description));
  EXPECT_EQ(a.VendorId, b.VendorId);
}

TEST(ConformanceCreateDevice, NullOutputsOnlyValidate) {
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  D3D_FEATURE_LEVEL got = D3D_FEATURE_LEVEL(0);
  EXPECT_EQ(S_FALSE, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                       nullptr, &got, nullptr));
  EXPECT_EQ(D3D_FEATURE_LEVEL_11_0, got);
}

TEST(ConformanceCreateDevice, WithASwapChainNullOutputsOnlyValidateAndFailuresLeaveNulls) {
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  D3D_FEATURE_LEVEL got = D3D_FEATURE_LEVEL(0);
  EXPECT_EQ(S_FALSE, D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                                   D3D11_SDK_VERSION, nullptr, nullptr, nullptr, &got, nullptr));
  EXPECT_EQ(D3D_FEATURE_LEVEL_11_0, got);
  // A swap chain asked for without a description: every out pointer comes back null.
  IDXGISwapChain* swapChain = reinterpret_cast<IDXGISwapChain*>(std::uintptr_t(0x10));
  ID3D11Device* device = reinterpret_cast<ID3D11Device*>(std::uintptr_t(0x10));
  ID3D11DeviceContext* context = reinterpret_cast<ID3D11DeviceContext*>(std::uintptr_t(0x10));
  EXPECT_EQ(E_INVALIDARG, D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                                        D3D11_SDK_VERSION, nullptr, &swapChain, &device, nullptr,
                                                        &context));
  EXPECT_EQ(nullptr, swapChain);
  EXPECT_EQ(nullptr, device);
  EXPECT_EQ(nullptr, context);
  // A bad argument to the device part: the same.
  device = reinterpret_cast<ID3D11Device*>(std::uintptr_t(0x10));
  EXPECT_EQ(E_INVALIDARG, D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &level, 1,
                                                        D3D11_SDK_VERSION, nullptr, nullptr, &device, nullptr,
                                                        nullptr));
  EXPECT_EQ(nullptr, device);
}

TEST(ConformanceCreateDevice, DebugInterfacesOnlyWithTheDebugFlag) {
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  for (UINT flags : {0u, UINT(D3D11_CREATE_DEVICE_DEBUG)}) {
    Com<ID3D11Device> device;
    ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, flags, &level, 1, D3D11_SDK_VERSION,
                                      device.put(), nullptr, nullptr));
    const HRESULT expected = flags ? S_OK : E_NOINTERFACE;
    Com<ID3D11Debug> debug;
    EXPECT_EQ(expected, device->QueryInterface(__uuidof(ID3D11Debug), reinterpret_cast<void**>(debug.put())));
    Com<ID3D11InfoQueue> queue;
    EXPECT_EQ(expected, device->QueryInterface(__uuidof(ID3D11InfoQueue), reinterpret_cast<void**>(queue.put())));
    EXPECT_EQ(flags, device->GetCreationFlags() & D3D11_CREATE_DEVICE_DEBUG);
    if (queue) {
      D3D11_MESSAGE_ID hide[] = {D3D11_MESSAGE_ID(356)};
      D3D11_INFO_QUEUE_FILTER filter{};
      filter.DenyList.NumIDs = 1;
      filter.DenyList.pIDList = hide;
      EXPECT_EQ(S_OK, queue->AddStorageFilterEntries(&filter));
    }
    if (debug) {
      EXPECT_EQ(S_OK, debug->ReportLiveDeviceObjects(D3D11_RLDO_DETAIL));
    }
  }
}

// ---- the device's interfaces and counts -----------------------------------------------------------

using ConformanceDevice = DeviceFixture;

TEST_F(ConformanceDevice, QueryInterfaceAddsOneReferenceAndGivesTheSameObject) {
  Com<ID3D11Device4> device4;
  ASSERT_EQ(S_OK, device->QueryInterface(__uuidof(ID3D11Device4), reinterpret_cast<void**>(device4.put())));
  Com<IUnknown> a, b;
  ASSERT_EQ(S_OK, device->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(a.put())));
  ASSERT_EQ(S_OK, device4->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(b.put())));
  EXPECT_EQ(a.get(), b.get());  // COM identity
  Com<IDXGIDevice> dxgi;
  ASSERT_EQ(S_OK, device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(dxgi.put())));
  Com<IUnknown> c;
  ASSERT_EQ(S_OK, dxgi->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(c.put())));
  EXPECT_EQ(a.get(), c.get());
}

TEST_F(ConformanceDevice, GettersAddOneReference) {
  ASSERT_TRUE(context);
  const ULONG contextRefs = refs(context.get());
  Com<ID3D11DeviceContext> again;
  device->GetImmediateContext(again.put());
  EXPECT_EQ(context.get(), again.get());  // one immediate context per device
  EXPECT_EQ(contextRefs + 1, refs(context.get()));
  again.reset();
  EXPECT_EQ(contextRefs, refs(context.get()));

  Com<IDXGIDevice> dxgi;
  ASSERT_EQ(S_OK, device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(dxgi.put())));
  Com<IDXGIAdapter> adapter;
  ASSERT_EQ(S_OK, dxgi->GetAdapter(adapter.put()));
  const ULONG adapterRefs = refs(adapter.get());
  Com<IDXGIAdapter> parent;
  ASSERT_EQ(S_OK, dxgi->GetParent(__uuidof(IDXGIAdapter), reinterpret_cast<void**>(parent.put())));
  EXPECT_EQ(adapter.get(), parent.get());
  EXPECT_EQ(adapterRefs + 1, refs(adapter.get()));
}

TEST_F(ConformanceDevice, DxgiChainLeadsBackToAFactory) {
  Com<IDXGIDevice> dxgi;
  ASSERT_EQ(S_OK, device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(dxgi.put())));
  Com<IDXGIAdapter> adapter;
  ASSERT_EQ(S_OK, dxgi->GetParent(__uuidof(IDXGIAdapter), reinterpret_cast<void**>(adapter.put())));
  Com<IDXGIFactory> factory;
  ASSERT_EQ(S_OK, adapter->GetParent(__uuidof(IDXGIFactory), reinterpret_cast<void**>(factory.put())));
  Com<IDXGIAdapter> first;
  ASSERT_EQ(S_OK, factory->EnumAdapters(0, first.put()));
  DXGI_ADAPTER_DESC desc{};
  EXPECT_EQ(S_OK, first->GetDesc(&desc));
}

TEST_F(ConformanceDevice, ThreadingFeatureAnswers) {
  D3D11_FEATURE_DATA_THREADING threading{};
  EXPECT_EQ(S_OK, device->CheckFeatureSupport(D3D11_FEATURE_THREADING, &threading, sizeof(threading)));
  EXPECT_EQ(E_INVALIDARG, device->CheckFeatureSupport(D3D11_FEATURE_THREADING, &threading, sizeof(threading) - 1));
}

TEST_F(ConformanceDevice, MultisampleQualityLevels) {
  UINT levels = 99;
  EXPECT_EQ(S_OK, device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 1, &levels));
  EXPECT_GE(levels, 1u);
  EXPECT_EQ(S_OK, device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 4, &levels));
  EXPECT_GE(levels, 1u);  // 4x is required of every 11_0 device for this format
  // Block-compressed formats cannot be multisampled.
  EXPECT_EQ(S_OK, device->CheckMultisampleQualityLevels(DXGI_FORMAT_BC1_UNORM, 4, &levels));
  EXPECT_EQ(0u, levels);
  // A value that is no DXGI format is refused.
  levels = 99;
  EXPECT_EQ(E_INVALIDARG, device->CheckMultisampleQualityLevels(DXGI_FORMAT(0xffff), 4, &levels));
  EXPECT_EQ(0u, levels);
}

TEST_F(ConformanceDevice, FormatSupport) {
  UINT bits = 0;
  ASSERT_EQ(S_OK, device->CheckFormatSupport(DXGI_FORMAT_R8G8B8A8_UNORM, &bits));
  EXPECT_TRUE(bits & D3D11_FORMAT_SUPPORT_TEXTURE2D);
  EXPECT_TRUE(bits & D3D11_FORMAT_SUPPORT_RENDER_TARGET);
  ASSERT_EQ(S_OK, device->CheckFormatSupport(DXGI_FORMAT_D24_UNORM_S8_UINT, &bits));
  EXPECT_TRUE(bits & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL);
  EXPECT_FALSE(bits & D3D11_FORMAT_SUPPORT_SHADER_SAMPLE);
}

TEST_F(ConformanceDevice, PrivateDataRoundTrip) {
  Com<ID3D11Buffer> buffer;
  const auto desc = bufferDesc(16, D3D11_BIND_CONSTANT_BUFFER);
  ASSERT_EQ(S_OK, device->CreateBuffer(&desc, nullptr, buffer.put()));
  const GUID key = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  UINT size = 0;
  EXPECT_EQ(DXGI_ERROR_NOT_FOUND, buffer->GetPrivateData(key, &size, nullptr));
  const char name[] = "constants";
  ASSERT_EQ(S_OK, buffer->SetPrivateData(key, sizeof(name), name));
  ASSERT_EQ(S_OK, buffer->GetPrivateData(key, &size, nullptr));
  EXPECT_EQ(sizeof(name), size);
  char small[4];
  size = sizeof(small);
  EXPECT_EQ(DXGI_ERROR_MORE_DATA, buffer->GetPrivateData(key, &size, small));
  char out[sizeof(name)] = {};
  size = sizeof(out);
  ASSERT_EQ(S_OK, buffer->GetPrivateData(key, &size, out));
  EXPECT_STREQ(name, out);
  // An interface stored as private data holds a reference until it is replaced.
  const ULONG before = refs(device.get());
  ASSERT_EQ(S_OK, buffer->SetPrivateDataInterface(key, device.get()));
  EXPECT_EQ(before + 1, refs(device.get()));
  ASSERT_EQ(S_OK, buffer->SetPrivateData(key, 0, nullptr));
  EXPECT_EQ(before, refs(device.get()));
}

TEST_F(ConformanceDevice, NullPrivateDataRemovesTheEntry) {
  Com<ID3D11Buffer> buffer;
  const auto desc = bufferDesc(16, D3D11_BIND_CONSTANT_BUFFER);
  ASSERT_EQ(S_OK, device->CreateBuffer(&desc, nullptr, buffer.put()));
  const GUID key = {0x2468ace0, 0x1357, 0x9bdf, {8, 7, 6, 5, 4, 3, 2, 1}};
  const UINT value = 42;
  UINT size = 0;
  // NULL data removes whatever the size says; NULL interface likewise. Nothing to remove: S_OK too.
  ASSERT_EQ(S_OK, buffer->SetPrivateData(key, sizeof(value), &value));
  EXPECT_EQ(S_OK, buffer->SetPrivateData(key, 16, nullptr));
  EXPECT_EQ(DXGI_ERROR_NOT_FOUND, buffer->GetPrivateData(key, &size, nullptr));
  EXPECT_EQ(S_OK, buffer->SetPrivateData(key, 0, nullptr));
  ASSERT_EQ(S_OK, buffer->SetPrivateData(key, sizeof(value), &value));
  EXPECT_EQ(S_OK, buffer->SetPrivateDataInterface(key, nullptr));
  EXPECT_EQ(DXGI_ERROR_NOT_FOUND, buffer->GetPrivateData(key, &size, nullptr));
  EXPECT_EQ(S_OK, buffer->SetPrivateDataInterface(key, nullptr));
  // The device's own private data follows the same rules.
  ASSERT_EQ(S_OK, device->SetPrivateData(key, sizeof(value), &value));
  EXPECT_EQ(S_OK, device->SetPrivateData(key, 4, nullptr));
  EXPECT_EQ(DXGI_ERROR_NOT_FOUND, device->GetPrivateData(key, &size, nullptr));
}

// ---- buffers ------------------------------------------------------------------------------------

struct BufferCase {
  const char* what;
  D3D11_BUFFER_DESC desc;
  bool withData;
  HRESULT expected;
};

TEST_F(ConformanceDevice, BufferCreationRules) {
  const UINT SRV = D3D11_BIND_SHADER_RESOURCE, UAV = D3D11_BIND_UNORDERED_ACCESS, CB = D3D11_BIND_CONSTANT_BUFFER,
             VB = D3D11_BIND_VERTEX_BUFFER, IB = D3D11_BIND_INDEX_BUFFER;
  const UINT R = D3D11_CPU_ACCESS_READ, W = D3D11_CPU_ACCESS_WRITE;
  const UINT STRUCT = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, RAW = D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
  const BufferCase cases[] = {
      {"vertex buffer", bufferDesc(64, VB), false, S_OK},
      {"zero size", bufferDesc(0, VB), false, E_INVALIDARG},
      {"immutable with data", bufferDesc(64, VB | IB, D3D11_USAGE_IMMUTABLE), true, S_OK},
      {"immutable without data", bufferDesc(64, VB, D3D11_USAGE_IMMUTABLE), false, E_INVALIDARG},
      {"immutable with cpu access", bufferDesc(64, VB, D3D11_USAGE_IMMUTABLE, R), true, E_INVALIDARG},
      {"constant buffer", bufferDesc(256, CB), false, S_OK},
      {"dynamic constant buffer", bufferDesc(256, CB, D3D11_USAGE_DYNAMIC, W), false, S_OK},
      {"large constant buffer", bufferDesc(65536 * 2, CB), false, S_OK},
      {"constant buffer not whole constants", bufferDesc(20, CB), false, E_INVALIDARG},
      {"constant buffer with another binding", bufferDesc(256, CB | VB), false, E_INVALIDARG},
      {"constant buffer with a shader resource binding", bufferDesc(256, CB | SRV), false, E_INVALIDARG},
      {"dynamic without cpu write", bufferDesc(64, VB, D3D11_USAGE_DYNAMIC), false, E_INVALIDARG},
      {"dynamic with cpu read", bufferDesc(64, VB, D3D11_USAGE_DYNAMIC, R | W), false, E_INVALIDARG},
      {"dynamic with unordered access", bufferDesc(64, UAV, D3D11_USAGE_DYNAMIC, W, RAW), false, E_INVALIDARG},
      {"default with cpu access", bufferDesc(64, VB, D3D11_USAGE_DEFAULT, W), false, E_INVALIDARG},
      {"staging read/write", bufferDesc(64, 0, D3D11_USAGE_STAGING, R | W), false, S_OK},
      {"staging with a binding", bufferDesc(64, SRV, D3D11_USAGE_STAGING, R), false, E_INVALIDARG},
      {"staging without cpu access", bufferDesc(64, 0, D3D11_USAGE_STAGING), false, E_INVALIDARG},
      {"structured", bufferDesc(64, SRV | UAV, D3D11_USAGE_DEFAULT, 0, STRUCT, 16), false, S_OK},
      {"structured stride zero", bufferDesc(64, SRV, D3D11_USAGE_DEFAULT, 0, STRUCT, 0), false, E_INVALIDARG},
      {"structured stride not words", bufferDesc(60, SRV, D3D11_USAGE_DEFAULT, 0, STRUCT, 6), false, E_INVALIDARG},
      {"structured size not whole elements", bufferDesc(60, SRV, D3D11_USAGE_DEFAULT, 0, STRUCT, 16), false,
       E_INVALIDARG},
      {"structured and raw", bufferDesc(64, SRV, D3D11_USAGE_DEFAULT, 0, STRUCT | RAW, 16), false, E_INVALIDARG},
      {"structured vertex buffer", bufferDesc(64, VB, D3D11_USAGE_DEFAULT, 0, STRUCT, 16), false, E_INVALIDARG},
      {"raw views", bufferDesc(64, SRV | UAV | VB, D3D11_USAGE_DEFAULT, 0, RAW), false, S_OK},
      {"structured staging", bufferDesc(64, 0, D3D11_USAGE_STAGING, R, STRUCT, 16), false, S_OK},
      {"render target buffer", bufferDesc(64, D3D11_BIND_RENDER_TARGET), false, S_OK},
      {"depth-stencil buffer", bufferDesc(64, D3D11_BIND_DEPTH_STENCIL), false, E_INVALIDARG},
      {"immutable without a binding", bufferDesc(64, 0, D3D11_USAGE_IMMUTABLE), true, E_INVALIDARG},
      {"dynamic without a binding", bufferDesc(64, 0, D3D11_USAGE_DYNAMIC, W), false, E_INVALIDARG},
      {"cube buffer", bufferDesc(64, VB, D3D11_USAGE_DEFAULT, 0, D3D11_RESOURCE_MISC_TEXTURECUBE), false,
       E_INVALIDARG},
      {"indirect arguments", bufferDesc(64, UAV, D3D11_USAGE_DEFAULT, 0, D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS), false,
       S_OK},
      {"structured indirect arguments",
       bufferDesc(64, SRV | UAV, D3D11_USAGE_DEFAULT, 0, STRUCT | D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS, 16), false,
       S_OK},
      {"immutable unordered access", bufferDesc(64, UAV, D3D11_USAGE_IMMUTABLE, 0, RAW), true, E_INVALIDARG},
      {"immutable stream output", bufferDesc(64, D3D11_BIND_STREAM_OUTPUT, D3D11_USAGE_IMMUTABLE), true, E_INVALIDARG},
  };
  std::vector<std::uint8_t> bytes(1 << 17, 0x5a);
  const D3D11_SUBRESOURCE_DATA data{bytes.data(), 0, 0};
  for (const BufferCase& c : cases) {
    if (conformance::rowSkipped(c.what)) continue;
    Com<ID3D11Buffer> buffer;
    const HRESULT hr = device->CreateBuffer(&c.desc, c.withData ? &data : nullptr, buffer.put());
    EXPECT_EQ(c.expected, hr) << c.what;
    EXPECT_EQ(SUCCEEDED(c.expected), bool(buffer)) << c.what;
    // A NULL out pointer validates only: S_FALSE where the create would succeed.
    if (conformance::rowSkipped("null out pointer")) continue;
    EXPECT_EQ(c.expected == S_OK ? S_FALSE : c.expected,
              device->CreateBuffer(&c.desc, c.withData ? &data : nullptr, nullptr))
        << c.what;
  }
  // Initial data that points at nothing is no initial data: an immutable buffer refuses it.
  const D3D11_SUBRESOURCE_DATA empty{nullptr, 0, 0};
  const auto immutable = bufferDesc(64, VB, D3D11_USAGE_IMMUTABLE);
  Com<ID3D11Buffer> buffer;
  EXPECT_EQ(E_INVALIDARG, device->CreateBuffer(&immutable, &empty, buffer.put()));
  EXPECT_FALSE(buffer);
}

TEST_F(ConformanceDevice, BufferDescriptionReadsBack) {
  const auto desc = bufferDesc(64, D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 12);
  Com<ID3D11Buffer> buffer;
  ASSERT_EQ(S_OK, device->CreateBuffer(&desc, nullptr, buffer.put()));
  D3D11_BUFFER_DESC back{};
  buffer->GetDesc(&back);
  EXPECT_EQ(64u, back.ByteWidth);
  EXPECT_EQ(UINT(D3D11_BIND_VERTEX_BUFFER), back.BindFlags);
  EXPECT_EQ(0u, back.StructureByteStride);  // the stride of a non-structured buffer is dropped
  D3D11_RESOURCE_DIMENSION dim{};
  buffer->GetType(&dim);
  EXPECT_EQ(D3D11_RESOURCE_DIMENSION_BUFFER, dim);
}

// ---- textures -----------------------------------------------------------------------------------

struct TextureCase {
  const char* what;
  D3D11_TEXTURE2D_DESC desc;
  bool withData;
  HRESULT expected;
};

D3D11_TEXTURE2D_DESC with(D3D11_TEXTURE2D_DESC d, D3D11_USAGE usage, UINT cpu = 0, UINT misc = 0) {
  d.Usage = usage;
  d.CPUAccessFlags = cpu;
  d.MiscFlags = misc;
  return d;
}
D3D11_TEXTURE2D_DESC samples(D3D11_TEXTURE2D_DESC d, UINT count, UINT quality = 0) {
  d.SampleDesc = {count, quality};
  return d;
}

TEST_F(ConformanceDevice, Texture2DCreationRules) {
  const UINT SRV = D3D11_BIND_SHADER_RESOURCE, RT = D3D11_BIND_RENDER_TARGET, DS = D3D11_BIND_DEPTH_STENCIL,
             UAV = D3D11_BIND_UNORDERED_ACCESS;
  const UINT R = D3D11_CPU_ACCESS_READ, W = D3D11_CPU_ACCESS_WRITE;
  const UINT MIPS = D3D11_RESOURCE_MISC_GENERATE_MIPS, CUBE = D3D11_RESOURCE_MISC_TEXTURECUBE;
  const TextureCase cases[] = {
      {"plain", tex2d(64, 64), false, S_OK},
      {"zero width", tex2d(0, 64), false, E_INVALIDARG},
      {"zero height", tex2d(64, 0), false, E_INVALIDARG},
      {"zero array size", tex2d(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, SRV, 1, 0), false, E_INVALIDARG},
      {"too wide", tex2d(16385, 4), false, E_INVALIDARG},
      {"too many mips", tex2d(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, SRV, 8), false, E_INVALIDARG},
      {"unknown format", tex2d(64, 64, DXGI_FORMAT_UNKNOWN), false, E_INVALIDARG},
      {"immutable with data", with(tex2d(4, 4), D3D11_USAGE_IMMUTABLE), true, S_OK},
      {"immutable without data", with(tex2d(4, 4), D3D11_USAGE_IMMUTABLE), false, E_INVALIDARG},
      {"immutable render target", with(tex2d(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, SRV | RT), D3D11_USAGE_IMMUTABLE),
       true, E_INVALIDARG},
      {"dynamic", with(tex2d(4, 4), D3D11_USAGE_DYNAMIC, W), false, S_OK},
      {"dynamic render target", with(tex2d(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, SRV | RT), D3D11_USAGE_DYNAMIC, W),
       false, E_INVALIDARG},
      {"dynamic unordered access", with(tex2d(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, UAV), D3D11_USAGE_DYNAMIC, W), false,
       E_INVALIDARG},
      {"staging", with(tex2d(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 0), D3D11_USAGE_STAGING, R | W), false, S_OK},
      {"staging with a binding", with(tex2d(4, 4), D3D11_USAGE_STAGING, R), false, E_INVALIDARG},
      // CPU access on a DEFAULT texture: an 11.2 device takes it on shader resources and
      // unordered-access textures only.
      {"default with cpu access on a render target",
       with(tex2d(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, SRV | RT), D3D11_USAGE_DEFAULT, R), false, E_INVALIDARG},
      {"default with cpu access on a shader resource", with(tex2d(4, 4), D3D11_USAGE_DEFAULT, R), false, S_OK},
      {"depth with unordered access", tex2d(64, 64, DXGI_FORMAT_R32_TYPELESS, DS | UAV), false, E_INVALIDARG},
      {"sRGB with unordered access", tex2d(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, SRV | UAV), false, S_OK},
      {"shared with a keyed mutex",
       with(tex2d(64, 64, DXGI_FORMAT_B8G8R8A8_UNORM, SRV | RT), D3D11_USAGE_DEFAULT, 0,
            D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX),
       false, E_INVALIDARG},
      {"nt handle without a shared flag",
       with(tex2d(64, 64, DXGI_FORMAT_B8G8R8A8_UNORM, SRV | RT), D3D11_USAGE_DEFAULT, 0,
            D3D11_RESOURCE_MISC_SHARED_NTHANDLE),
       false, E_INVALIDARG},
      {"depth", tex2d(64, 64, DXGI_FORMAT_D24_UNORM_S8_UINT, DS), false, S_OK},
      {"typeless depth sampled", tex2d(64, 64, DXGI_FORMAT_R24G8_TYPELESS, DS | SRV), false, S_OK},
      {"typed depth sampled", tex2d(64, 64, DXGI_FORMAT_D32_FLOAT, DS | SRV), false, E_INVALIDARG},
      {"colour format as depth", tex2d(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, DS), false, E_INVALIDARG},
      {"depth and render target", tex2d(64, 64, DXGI_FORMAT_R32_TYPELESS, DS | RT), false, E_INVALIDARG},
      {"block compressed", tex2d(64, 64, DXGI_FORMAT_BC1_UNORM), false, S_OK},
      {"block compressed not whole blocks", tex2d(62, 64, DXGI_FORMAT_BC1_UNORM), false, E_INVALIDARG},
      {"block compressed render target", tex2d(64, 64, DXGI_FORMAT_BC3_UNORM, SRV | RT), false, E_INVALIDARG},
      {"multisampled", samples(tex2d(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, RT), 4), false, S_OK},
      {"multisampled with mips", samples(tex2d(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, RT, 2), 4), false, E_INVALIDARG},
      {"multisampled unordered access", samples(tex2d(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, RT | UAV), 4), false,
       E_INVALIDARG},
      {"multisampled quality out of range", samples(tex2d(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, RT), 4, 1000), false,
       E_INVALIDARG},
      {"zero samples", samples(tex2d(64, 64), 0), false, E_INVALIDARG},
      {"single sample with quality", samples(tex2d(64, 64), 1, 1), false, E_INVALIDARG},
      {"cube", with(tex2d(32, 32, DXGI_FORMAT_R8G8B8A8_UNORM, SRV, 1, 6), D3D11_USAGE_DEFAULT, 0, CUBE), false, S_OK},
      {"cube of five faces", with(tex2d(32, 32, DXGI_FORMAT_R8G8B8A8_UNORM, SRV, 1, 5), D3D11_USAGE_DEFAULT, 0, CUBE),
       false, E_INVALIDARG},
      {"two cubes and a face", with(tex2d(32, 32, DXGI_FORMAT_R8G8B8A8_UNORM, SRV, 1, 13), D3D11_USAGE_DEFAULT, 0, CUBE),
       false, S_OK},
      {"immutable without a binding", with(tex2d(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 0), D3D11_USAGE_IMMUTABLE), true,
       E_INVALIDARG},
      {"dynamic without a binding", with(tex2d(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 0), D3D11_USAGE_DYNAMIC, W), false,
       E_INVALIDARG},
      {"generated mips", with(tex2d(32, 32, DXGI_FORMAT_R8G8B8A8_UNORM, SRV | RT, 0), D3D11_USAGE_DEFAULT, 0, MIPS),
       false, S_OK},
      {"generated mips without render target",
       with(tex2d(32, 32, DXGI_FORMAT_R8G8B8A8_UNORM, SRV, 0), D3D11_USAGE_DEFAULT, 0, MIPS), false, E_INVALIDARG},
      {"dynamic with mips", with(tex2d(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, SRV, 0), D3D11_USAGE_DYNAMIC, W), false,
       S_OK},
      {"dynamic array", with(tex2d(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, SRV, 1, 4), D3D11_USAGE_DYNAMIC, W), false,
       S_OK},
      {"dynamic depth", with(tex2d(16, 16, DXGI_FORMAT_R32_TYPELESS, SRV | DS), D3D11_USAGE_DYNAMIC, W), false,
       E_INVALIDARG},
      {"dynamic with cpu read", with(tex2d(4, 4), D3D11_USAGE_DYNAMIC, R | W), false, E_INVALIDARG},
      {"staging depth", with(tex2d(16, 16, DXGI_FORMAT_D24_UNORM_S8_UINT, 0), D3D11_USAGE_STAGING, R), false, S_OK},
      {"multisampled depth", samples(tex2d(16, 16, DXGI_FORMAT_D24_UNORM_S8_UINT, DS), 4), false, S_OK},
      {"multisampled cube",
       samples(with(tex2d(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, SRV | RT, 1, 6), D3D11_USAGE_DEFAULT, 0, CUBE), 4),
       false, E_INVALIDARG},
      {"typeless depth render target", tex2d(16, 16, DXGI_FORMAT_R24G8_TYPELESS, RT), false, E_INVALIDARG},
      {"generated mips without shader resource",
       with(tex2d(32, 32, DXGI_FORMAT_R8G8B8A8_UNORM, RT, 0), D3D11_USAGE_DEFAULT, 0, MIPS), false, E_INVALIDARG},
  };
  std::vector<std::uint8_t> bytes(64 * 64 * 4, 0x33);
  const D3D11_SUBRESOURCE_DATA data{bytes.data(), 64 * 4, 0};
  for (const TextureCase& c : cases) {
    if (conformance::rowSkipped(c.what)) continue;
    Com<ID3D11Texture2D> texture;
    EXPECT_EQ(c.expected, device->CreateTexture2D(&c.desc, c.withData ? &data : nullptr, texture.put())) << c.what;
    EXPECT_EQ(SUCCEEDED(c.expected), bool(texture)) << c.what;
  }
}

TEST_F(ConformanceDevice, MipLevelsZeroMakesTheFullChain) {
  auto desc = tex2d(256, 64, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, 0);
  Com<ID3D11Texture2D> texture;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&desc, nullptr, texture.put()));
  D3D11_TEXTURE2D_DESC back{};
  texture->GetDesc(&back);
  EXPECT_EQ(9u, back.MipLevels);
}

TEST_F(ConformanceDevice, InitialDataNeedsEverySubresource) {
  auto desc = tex2d(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, 1, 6);
  desc.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
  std::vector<std::uint32_t> texels(16, 0xff00ff00u);
  std::vector<D3D11_SUBRESOURCE_DATA> data(6, D3D11_SUBRESOURCE_DATA{texels.data(), 16, 0});
  Com<ID3D11Texture2D> texture;
  EXPECT_EQ(S_OK, device->CreateTexture2D(&desc, data.data(), texture.put()));
  data[5].pSysMem = nullptr;
  EXPECT_EQ(E_INVALIDARG, device->CreateTexture2D(&desc, data.data(), texture.put()));
}

TEST_F(ConformanceDevice, TexturesOfOtherDimensions) {
  D3D11_TEXTURE1D_DESC d1{16, 0, 2, DXGI_FORMAT_R32_FLOAT, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  Com<ID3D11Texture1D> t1;
  ASSERT_EQ(S_OK, device->CreateTexture1D(&d1, nullptr, t1.put()));
  t1->GetDesc(&d1);
  EXPECT_EQ(5u, d1.MipLevels);
  d1.Width = 0;
  EXPECT_EQ(E_INVALIDARG, device->CreateTexture1D(&d1, nullptr, t1.put()));

  D3D11_TEXTURE3D_DESC d3{8, 8, 4, 0, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  Com<ID3D11Texture3D> t3;
  ASSERT_EQ(S_OK, device->CreateTexture3D(&d3, nullptr, t3.put()));
  t3->GetDesc(&d3);
  EXPECT_EQ(4u, d3.MipLevels);
  d3.BindFlags = D3D11_BIND_DEPTH_STENCIL;  // volumes are never depth targets
  d3.Format = DXGI_FORMAT_D32_FLOAT;
  EXPECT_EQ(E_INVALIDARG, device->CreateTexture3D(&d3, nullptr, t3.put()));
  d3 = {2049, 8, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  EXPECT_EQ(E_INVALIDARG, device->CreateTexture3D(&d3, nullptr, t3.put()));
}

TEST_F(ConformanceDevice, ResourceInterfacesMatchTheirDimension) {
  auto desc = tex2d(8, 8);
  Com<ID3D11Texture2D> texture;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&desc, nullptr, texture.put()));
  EXPECT_EQ(1u, refs(texture.get()));  // a creator returns one reference
  Com<ID3D11Texture3D> volume;
  EXPECT_EQ(E_NOINTERFACE, texture->QueryInterface(__uuidof(ID3D11Texture3D), reinterpret_cast<void**>(volume.put())));
  EXPECT_FALSE(volume);
  Com<ID3D11Resource> resource;
  ASSERT_EQ(S_OK, texture->QueryInterface(__uuidof(ID3D11Resource), reinterpret_cast<void**>(resource.put())));
  EXPECT_EQ(2u, refs(texture.get()));
  resource.reset();
  EXPECT_EQ(1u, refs(texture.get()));
  // A one-dimensional texture answers neither two- nor three-dimensional queries.
  D3D11_TEXTURE1D_DESC d1{16, 1, 1, DXGI_FORMAT_R32_FLOAT, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  Com<ID3D11Texture1D> line;
  ASSERT_EQ(S_OK, device->CreateTexture1D(&d1, nullptr, line.put()));
  Com<ID3D11Texture2D> asPlane;
  EXPECT_EQ(E_NOINTERFACE, line->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(asPlane.put())));
  EXPECT_FALSE(asPlane);
  EXPECT_EQ(E_NOINTERFACE, line->QueryInterface(__uuidof(ID3D11Texture3D), reinterpret_cast<void**>(volume.put())));
  EXPECT_EQ(1u, refs(line.get()));
  // GetDevice adds a reference to the device.
  const ULONG deviceRefs = refs(device.get());
  Com<ID3D11Device> owner;
  texture->GetDevice(owner.put());
  EXPECT_EQ(device.get(), owner.get());
  EXPECT_EQ(deviceRefs + 1, refs(device.get()));
}

}  // namespace

namespace {

using conformance::Com;

// Format support as a device of each feature level reports it (CheckFormatSupport and the
// format feature answer alike).
struct LevelCase {
  const char* what;
  DXGI_FORMAT format;
  UINT bit;
  bool at10_0, at10_1, at11_0;
};

template <std::size_t N>
void checkLevels(const LevelCase (&cases)[N]) {
  for (D3D_FEATURE_LEVEL level : {D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_11_0}) {
    Com<ID3D11Device> device;
    ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                      device.put(), nullptr, nullptr));
    ASSERT_EQ(level, device->GetFeatureLevel());
    for (const LevelCase& c : cases) {
      if (conformance::rowSkipped(c.what)) continue;
      const bool expected = level == D3D_FEATURE_LEVEL_10_0 ? c.at10_0 : level == D3D_FEATURE_LEVEL_10_1 ? c.at10_1 : c.at11_0;
      UINT bits = 0;
      const HRESULT hr = device->CheckFormatSupport(c.format, &bits);
      EXPECT_EQ(expected, SUCCEEDED(hr) && (bits & c.bit) != 0) << c.what << " at " << std::hex << level;
      D3D11_FEATURE_DATA_FORMAT_SUPPORT data{c.format, 0};
      const HRESULT fhr = device->CheckFeatureSupport(D3D11_FEATURE_FORMAT_SUPPORT, &data, sizeof(data));
      EXPECT_EQ(expected, SUCCEEDED(fhr) && (data.OutFormatSupport & c.bit) != 0) << c.what << " at " << std::hex << level;
    }
  }
}

TEST(ConformanceFormatSupport, GatherFrom10_1) {
  const LevelCase cases[] = {
      {"gather", DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_FORMAT_SUPPORT_SHADER_GATHER, false, true, true},
      {"BC1 textures", DXGI_FORMAT_BC1_UNORM, D3D11_FORMAT_SUPPORT_TEXTURE2D, true, true, true},
      {"render targets", DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_FORMAT_SUPPORT_RENDER_TARGET, true, true, true},
  };
  checkLevels(cases);
}

TEST(ConformanceFormatSupport, ShaderModel5FeaturesFrom11_0) {
  const LevelCase cases[] = {
      {"gather comparison", DXGI_FORMAT_R32_FLOAT, D3D11_FORMAT_SUPPORT_SHADER_GATHER_COMPARISON, false, false, true},
      {"typed unordered access", DXGI_FORMAT_R32_FLOAT, D3D11_FORMAT_SUPPORT_TYPED_UNORDERED_ACCESS_VIEW, false, false,
       true},
      {"BC7 textures", DXGI_FORMAT_BC7_UNORM, D3D11_FORMAT_SUPPORT_TEXTURE2D, false, false, true},
  };
  checkLevels(cases);
}

}  // namespace
