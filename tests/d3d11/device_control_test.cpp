// The device-side test controls: scripted failures by call kind and ordinal, device removal
// signalling the registered event, capabilities, the live-object report and video memory.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <d3d11.h>
#include <d3d11/test_control.h>

#include "conformance_device_util.h"

namespace {

using conformance::bufferDesc;
using conformance::Com;
using conformance::refs;
using conformance::tex2d;
namespace test = d3d11::test;
using test::CallKind;

// Every test starts from the defaults and leaves nothing behind.
struct Controls : ::testing::Test {
  void SetUp() override { test::resetAll(); }
  void TearDown() override {
    test::resetAll();
    EXPECT_TRUE(test::liveObjects().empty()) << test::liveObjectReport();
  }
  static Com<ID3D11Device> makeDevice(UINT flags = 0) {
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    Com<ID3D11Device> device;
    EXPECT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, flags, &level, 1, D3D11_SDK_VERSION,
                                      device.put(), nullptr, nullptr));
    return Com<ID3D11Device>(device.detach());
  }
};

// ---- scripted failures ------------------------------------------------------------------------------

TEST_F(Controls, FailCallHitsTheOrdinalAndRepeats) {
  auto device = makeDevice();
  const auto desc = tex2d(4, 4);
  test::failCall(CallKind::CreateTexture2D, 2, E_OUTOFMEMORY, 2);
  std::vector<HRESULT> results;
  for (int i = 0; i < 4; ++i) {
    Com<ID3D11Texture2D> t;
    results.push_back(device->CreateTexture2D(&desc, nullptr, t.put()));
    EXPECT_EQ(SUCCEEDED(results.back()), bool(t));
  }
  EXPECT_EQ((std::vector<HRESULT>{S_OK, E_OUTOFMEMORY, E_OUTOFMEMORY, S_OK}), results);
  EXPECT_EQ(4u, test::totalCalls(CallKind::CreateTexture2D));
  // Other kinds are untouched by the script.
  test::failCall(CallKind::CreateBuffer, 1, E_FAIL);
  Com<ID3D11Texture2D> t;
  EXPECT_EQ(S_OK, device->CreateTexture2D(&desc, nullptr, t.put()));
  const auto bd = bufferDesc(16, D3D11_BIND_CONSTANT_BUFFER);
  Com<ID3D11Buffer> b;
  EXPECT_EQ(E_FAIL, device->CreateBuffer(&bd, nullptr, b.put()));
  EXPECT_EQ(S_OK, device->CreateBuffer(&bd, nullptr, b.put()));
}

TEST_F(Controls, ClearedScriptsNoLongerFail) {
  auto device = makeDevice();
  test::failCall(CallKind::CreateSamplerState, 1, E_FAIL, 5);
  test::clearScriptedFailures();
  D3D11_SAMPLER_DESC sd{};
  sd.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
  Com<ID3D11SamplerState> s;
  EXPECT_EQ(S_OK, device->CreateSamplerState(&sd, s.put()));
}

TEST_F(Controls, QueryInterfaceFailsForTheNamedInterfaceOnly) {
  auto device = makeDevice(D3D11_CREATE_DEVICE_DEBUG);
  test::failQueryInterface(__uuidof(ID3D11Device4));
  Com<ID3D11Device4> device4;
  EXPECT_EQ(E_NOINTERFACE, device->QueryInterface(__uuidof(ID3D11Device4), reinterpret_cast<void**>(device4.put())));
  EXPECT_FALSE(device4);
  Com<ID3D11InfoQueue> queue;
  EXPECT_EQ(S_OK, device->QueryInterface(__uuidof(ID3D11InfoQueue), reinterpret_cast<void**>(queue.put())));
  EXPECT_EQ(S_OK, device->QueryInterface(__uuidof(ID3D11Device4), reinterpret_cast<void**>(device4.put())));

  // The second InfoQueue lookup from now fails with the scripted result.
  test::failQueryInterface(__uuidof(ID3D11InfoQueue), 2, E_FAIL);
  EXPECT_EQ(S_OK, device->QueryInterface(__uuidof(ID3D11InfoQueue), reinterpret_cast<void**>(queue.put())));
  EXPECT_EQ(E_FAIL, device->QueryInterface(__uuidof(ID3D11InfoQueue), reinterpret_cast<void**>(queue.put())));
  EXPECT_EQ(S_OK, device->QueryInterface(__uuidof(ID3D11InfoQueue), reinterpret_cast<void**>(queue.put())));
}

TEST_F(Controls, CreateDeviceAndCapabilitiesFollowTheScript) {
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  Com<ID3D11Device> device;
  test::failCall(CallKind::D3D11CreateDevice, 1, DXGI_ERROR_UNSUPPORTED);
  EXPECT_EQ(DXGI_ERROR_UNSUPPORTED, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                                      D3D11_SDK_VERSION, device.put(), nullptr, nullptr));
  EXPECT_FALSE(device);

  test::setDriverTypeSupported(D3D_DRIVER_TYPE_NULL, false);
  EXPECT_EQ(DXGI_ERROR_UNSUPPORTED, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_NULL, nullptr, 0, &level, 1,
                                                      D3D11_SDK_VERSION, device.put(), nullptr, nullptr));

  test::setMaxFeatureLevel(D3D_FEATURE_LEVEL_10_1);
  EXPECT_EQ(DXGI_ERROR_UNSUPPORTED, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                                      D3D11_SDK_VERSION, device.put(), nullptr, nullptr));
  D3D_FEATURE_LEVEL got{};
  ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    device.put(), &got, nullptr));
  EXPECT_EQ(D3D_FEATURE_LEVEL_10_1, got);  // the first of the default list the machine reaches

  test::setThreadingSupport(false, true);
  D3D11_FEATURE_DATA_THREADING threading{};
  ASSERT_EQ(S_OK, device->CheckFeatureSupport(D3D11_FEATURE_THREADING, &threading, sizeof(threading)));
  EXPECT_FALSE(threading.DriverConcurrentCreates);
  EXPECT_TRUE(threading.DriverCommandLists);
  test::failCall(CallKind::CheckFeatureSupport, 1, E_FAIL);
  EXPECT_EQ(E_FAIL, device->CheckFeatureSupport(D3D11_FEATURE_THREADING, &threading, sizeof(threading)));
}

TEST_F(Controls, MultisampleLevelsPerFormatAndCount) {
  auto device = makeDevice();
  UINT levels = 0;
  ASSERT_EQ(S_OK, device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 8, &levels));
  EXPECT_EQ(1u, levels);
  ASSERT_EQ(S_OK, device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 16, &levels));
  EXPECT_EQ(0u, levels);
  test::setMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 0);
  test::setMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 16, 4);
  ASSERT_EQ(S_OK, device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 8, &levels));
  EXPECT_EQ(0u, levels);
  ASSERT_EQ(S_OK, device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 16, &levels));
  EXPECT_EQ(4u, levels);
  // Creation follows the scripted levels: 8x is refused now, 16x quality 3 is accepted.
  auto desc = tex2d(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  desc.SampleDesc = {8, 0};
  Com<ID3D11Texture2D> t;
  EXPECT_EQ(E_INVALIDARG, device->CreateTexture2D(&desc, nullptr, t.put()));
  desc.SampleDesc = {16, 3};
  EXPECT_EQ(S_OK, device->CreateTexture2D(&desc, nullptr, t.put()));
  test::resetMultisampleQualityLevels();
  ASSERT_EQ(S_OK, device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 8, &levels));
  EXPECT_EQ(1u, levels);
}

// ---- device removal ---------------------------------------------------------------------------------

TEST_F(Controls, RemovalSignalsTheEventAndFailsLaterCalls) {
  auto device = makeDevice();
  Com<ID3D11Device4> device4;
  ASSERT_EQ(S_OK, device->QueryInterface(__uuidof(ID3D11Device4), reinterpret_cast<void**>(device4.put())));
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(nullptr, event);
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, device4->RegisterDeviceRemovedEvent(event, &cookie));
  EXPECT_EQ(1u, test::registeredRemovalEvents(device.get()));
  EXPECT_EQ(S_OK, device->GetDeviceRemovedReason());
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));

  // Removal is signalled from another thread, as the system does.
  std::thread remover([&] { test::removeDevice(device.get(), DXGI_ERROR_DEVICE_HUNG); });
  remover.join();
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 1000));
  EXPECT_EQ(DXGI_ERROR_DEVICE_HUNG, device->GetDeviceRemovedReason());
  const auto desc = tex2d(4, 4);
  Com<ID3D11Texture2D> t;
  EXPECT_EQ(DXGI_ERROR_DEVICE_REMOVED, device->CreateTexture2D(&desc, nullptr, t.put()));
  EXPECT_FALSE(t);
  const auto bd = bufferDesc(16, D3D11_BIND_CONSTANT_BUFFER);
  Com<ID3D11Buffer> b;
  EXPECT_EQ(DXGI_ERROR_DEVICE_REMOVED, device->CreateBuffer(&bd, nullptr, b.put()));

  // An event registered after removal is signalled at once; unregistered events are forgotten.
  HANDLE late = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD lateCookie = 0;
  ASSERT_EQ(S_OK, device4->RegisterDeviceRemovedEvent(late, &lateCookie));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(late, 0));
  device4->UnregisterDeviceRemoved(cookie);
  device4->UnregisterDeviceRemoved(lateCookie);
  EXPECT_EQ(0u, test::registeredRemovalEvents(device.get()));
  CloseHandle(event);
  CloseHandle(late);
}

TEST_F(Controls, RegisteringNeedsAnEventAndACookie) {
  auto device = makeDevice();
  Com<ID3D11Device4> device4;
  ASSERT_EQ(S_OK, device->QueryInterface(__uuidof(ID3D11Device4), reinterpret_cast<void**>(device4.put())));
  DWORD cookie = 0;
  EXPECT_EQ(E_INVALIDARG, device4->RegisterDeviceRemovedEvent(nullptr, &cookie));
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(E_INVALIDARG, device4->RegisterDeviceRemovedEvent(event, nullptr));
  test::failCall(CallKind::RegisterDeviceRemovedEvent, 1, E_FAIL);
  EXPECT_EQ(E_FAIL, device4->RegisterDeviceRemovedEvent(event, &cookie));
  EXPECT_EQ(0u, test::registeredRemovalEvents(device.get()));
  CloseHandle(event);
}

// ---- views used after their last release -------------------------------------------------------------

// With the control on, a view released for the last time and then handed to a binding call is
// reported (the call and the pointer) and binds as null; with it off nothing is kept or reported.
// Every binding call that takes views is watched.
TEST_F(Controls, AViewUsedAfterItsLastReleaseIsReportedAndBindsNull) {
  auto device = makeDevice();
  Com<ID3D11DeviceContext> context;
  device->GetImmediateContext(context.put());
  auto desc = tex2d(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM,
                    D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS);
  Com<ID3D11Texture2D> texture;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&desc, nullptr, texture.put()));
  auto depthDesc = tex2d(4, 4, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL);
  Com<ID3D11Texture2D> depthTexture;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&depthDesc, nullptr, depthTexture.put()));

  const struct {
    const char* name;
    CallKind call;
    std::function<IUnknown*()> make;        // a new view, one reference
    std::function<void(IUnknown*)> bind;    // hands the view to the call
    std::function<const void*()> bound;     // what the pipeline holds afterwards
  } cases[] = {
      {"shader resource", CallKind::PSSetShaderResources,
       [&]() -> IUnknown* {
         ID3D11ShaderResourceView* v = nullptr;
         EXPECT_EQ(S_OK, device->CreateShaderResourceView(texture.get(), nullptr, &v));
         return v;
       },
       [&](IUnknown* v) {
         auto* p = reinterpret_cast<ID3D11ShaderResourceView*>(v);  // no downcast check: v may be gone
         context->PSSetShaderResources(2, 1, &p);
       },
       [&] { return test::currentPipeline(context.get()).stages[test::PS].shaderResources[2]; }},
      {"compute unordered access", CallKind::CSSetUnorderedAccessViews,
       [&]() -> IUnknown* {
         ID3D11UnorderedAccessView* v = nullptr;
         EXPECT_EQ(S_OK, device->CreateUnorderedAccessView(texture.get(), nullptr, &v));
         return v;
       },
       [&](IUnknown* v) {
         auto* p = reinterpret_cast<ID3D11UnorderedAccessView*>(v);  // no downcast check: v may be gone
         context->CSSetUnorderedAccessViews(1, 1, &p, nullptr);
       },
       [&] { return test::currentPipeline(context.get()).computeUnorderedAccessViews[1]; }},
      {"render target", CallKind::OMSetRenderTargets,
       [&]() -> IUnknown* {
         ID3D11RenderTargetView* v = nullptr;
         EXPECT_EQ(S_OK, device->CreateRenderTargetView(texture.get(), nullptr, &v));
         return v;
       },
       [&](IUnknown* v) {
         auto* p = reinterpret_cast<ID3D11RenderTargetView*>(v);  // no downcast check: v may be gone
         context->OMSetRenderTargets(1, &p, nullptr);
       },
       [&] { return test::currentPipeline(context.get()).renderTargets[0]; }},
      {"depth stencil", CallKind::OMSetRenderTargetsAndUnorderedAccessViews,
       [&]() -> IUnknown* {
         ID3D11DepthStencilView* v = nullptr;
         EXPECT_EQ(S_OK, device->CreateDepthStencilView(depthTexture.get(), nullptr, &v));
         return v;
       },
       [&](IUnknown* v) {
         context->OMSetRenderTargetsAndUnorderedAccessViews(0, nullptr, reinterpret_cast<ID3D11DepthStencilView*>(v), 0, 0,
                                                            nullptr, nullptr);
       },
       [&] { return test::currentPipeline(context.get()).depthStencil; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Off: a view bound while alive is simply bound; nothing is reported.
    IUnknown* live = c.make();
    c.bind(live);
    EXPECT_EQ(live, c.bound());
    context->ClearState();
    live->Release();
    EXPECT_TRUE(test::viewsUsedAfterRelease().empty());

    test::setReportViewsUsedAfterRelease(true);
    IUnknown* view = c.make();
    c.bind(view);
    EXPECT_EQ(view, c.bound()) << "a live view binds as usual";
    context->ClearState();  // the binding's reference goes
    EXPECT_EQ(0u, view->Release());
    EXPECT_TRUE(test::viewsUsedAfterRelease().empty());
    c.bind(view);  // the released pointer, as a holder without a reference would hand it on
    const auto uses = test::viewsUsedAfterRelease();
    ASSERT_EQ(1u, uses.size());
    EXPECT_EQ(reinterpret_cast<const void*>(view), uses[0].view);
    EXPECT_EQ(c.call, uses[0].call);
    EXPECT_EQ(nullptr, c.bound()) << "the released view binds as null";
    EXPECT_TRUE(test::liveObjects(device.get()).size() == 2u) << "the view is no live object: " << test::liveObjectReport();
    test::resetAll();  // frees the kept view and the report
    EXPECT_TRUE(test::viewsUsedAfterRelease().empty());
  }
}

// ---- live objects and memory --------------------------------------------------------------------------

TEST_F(Controls, LiveObjectsListWhatIsAliveWithItsCounts) {
  auto device = makeDevice(D3D11_CREATE_DEVICE_DEBUG);
  EXPECT_TRUE(test::liveObjects(device.get()).empty());
  auto desc = tex2d(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  Com<ID3D11Texture2D> texture;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&desc, nullptr, texture.put()));
  const char name[] = "albedo";
  ASSERT_EQ(S_OK, texture->SetPrivateData(WKPDID_D3DDebugObjectName, sizeof(name) - 1, name));
  Com<ID3D11ShaderResourceView> view;
  ASSERT_EQ(S_OK, device->CreateShaderResourceView(texture.get(), nullptr, view.put()));

  auto live = test::liveObjects(device.get());
  ASSERT_EQ(2u, live.size());
  const test::LiveObject* tex = nullptr;
  for (const auto& o : live)
    if (o.type == "ID3D11Texture2D") tex = &o;
  ASSERT_NE(nullptr, tex);
  EXPECT_EQ(1u, tex->publicRefs);
  EXPECT_EQ(1u, tex->internalRefs);  // the view's
  EXPECT_EQ("albedo", tex->debugName);
  EXPECT_EQ(1u, test::refCount(texture.get()));

  const std::string report = test::liveObjectReport(device.get());
  EXPECT_NE(std::string::npos, report.find("Live ID3D11Device"));
  EXPECT_NE(std::string::npos, report.find("Live ID3D11Texture2D"));
  EXPECT_NE(std::string::npos, report.find("Name: albedo"));
  EXPECT_NE(std::string::npos, report.find("Live ID3D11ShaderResourceView"));

  // Released by the application, the texture lives on through its view; then both go.
  texture.reset();
  live = test::liveObjects(device.get());
  ASSERT_EQ(2u, live.size());
  view.reset();
  EXPECT_TRUE(test::liveObjects(device.get()).empty());

  // Module-wide, the device is there (and its implicit factory and adapter) until released.
  EXPECT_FALSE(test::liveObjects().empty());
  device.reset();
  EXPECT_TRUE(test::liveObjects().empty()) << test::liveObjectReport();
}

TEST_F(Controls, VideoMemoryCountsResourceStorage) {
  auto device = makeDevice();
  EXPECT_EQ(0u, test::videoMemoryInUse(device.get()));
  auto desc = tex2d(64, 32, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, 0);  // 7 levels
  Com<ID3D11Texture2D> texture;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&desc, nullptr, texture.put()));
  const std::uint64_t chain = 4ull * (64 * 32 + 32 * 16 + 16 * 8 + 8 * 4 + 4 * 2 + 2 * 1 + 1 * 1);
  EXPECT_EQ(chain, test::videoMemoryInUse(device.get()));
  const auto bd = bufferDesc(1000, D3D11_BIND_VERTEX_BUFFER);
  Com<ID3D11Buffer> buffer;
  ASSERT_EQ(S_OK, device->CreateBuffer(&bd, nullptr, buffer.put()));
  EXPECT_EQ(chain + 1000, test::videoMemoryInUse(device.get()));
  EXPECT_EQ(chain + 1000, test::videoMemoryInUse());
  texture.reset();
  EXPECT_EQ(1000u, test::videoMemoryInUse(device.get()));
  buffer.reset();
  EXPECT_EQ(0u, test::videoMemoryInUse(device.get()));
}

TEST_F(Controls, InfoQueueStorageFilterIsRecorded) {
  auto device = makeDevice(D3D11_CREATE_DEVICE_DEBUG);
  Com<ID3D11InfoQueue> queue;
  ASSERT_EQ(S_OK, device->QueryInterface(__uuidof(ID3D11InfoQueue), reinterpret_cast<void**>(queue.put())));
  D3D11_MESSAGE_ID hide[] = {D3D11_MESSAGE_ID(356)};
  D3D11_INFO_QUEUE_FILTER filter{};
  filter.DenyList.NumIDs = 1;
  filter.DenyList.pIDList = hide;
  ASSERT_EQ(S_OK, queue->AddStorageFilterEntries(&filter));
  EXPECT_EQ(std::vector<UINT>{356}, test::storageDenyList(device.get()));
  // Denied messages are counted, not stored.
  EXPECT_EQ(S_OK, queue->AddMessage(D3D11_MESSAGE_CATEGORY_EXECUTION, D3D11_MESSAGE_SEVERITY_WARNING,
                                    D3D11_MESSAGE_ID(356), "denied"));
  EXPECT_EQ(S_OK, queue->AddMessage(D3D11_MESSAGE_CATEGORY_EXECUTION, D3D11_MESSAGE_SEVERITY_WARNING,
                                    D3D11_MESSAGE_ID(357), "stored"));
  EXPECT_EQ(1u, queue->GetNumStoredMessages());
  EXPECT_EQ(1u, queue->GetNumMessagesDeniedByStorageFilter());
  // The interfaces of the debug layer count on the device.
  const ULONG before = refs(device.get());
  queue.reset();
  EXPECT_EQ(before - 1, refs(device.get()));
}

// ---- thread safety ------------------------------------------------------------------------------------

TEST_F(Controls, TexturesAreMadeFromSeveralThreadsAtOnce) {
  auto device = makeDevice();
  constexpr int kThreads = 6, kEach = 40;
  std::vector<std::thread> threads;
  std::vector<std::vector<ID3D11Texture2D*>> made(kThreads);
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto desc = tex2d(16 + 4 * (i % 4), 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, 0);
        std::vector<std::uint32_t> texels(32 * 16, 0x01020304u + std::uint32_t(t));
        std::vector<D3D11_SUBRESOURCE_DATA> data(8, D3D11_SUBRESOURCE_DATA{texels.data(), 32 * 4, 0});
        ID3D11Texture2D* texture = nullptr;
        if (device->CreateTexture2D(&desc, data.data(), &texture) != S_OK) {
          ++failures[t];
          continue;
        }
        Com<ID3D11ShaderResourceView> view;
        if (device->CreateShaderResourceView(texture, nullptr, view.put()) != S_OK) ++failures[t];
        D3D11_SAMPLER_DESC sd{};
        sd.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
        sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_MODE(1 + i % 5);
        Com<ID3D11SamplerState> sampler;  // shared states are found and released concurrently too
        if (device->CreateSamplerState(&sd, sampler.put()) != S_OK) ++failures[t];
        if (i % 3 == 0)
          texture->Release();
        else
          made[t].push_back(texture);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, failures[t]);
  std::size_t kept = 0;
  for (auto& list : made) {
    kept += list.size();
    for (ID3D11Texture2D* texture : list) EXPECT_EQ(1u, refs(texture));
  }
  EXPECT_EQ(kept, test::liveObjects(device.get()).size());
  for (auto& list : made)
    for (ID3D11Texture2D* texture : list) texture->Release();
  EXPECT_TRUE(test::liveObjects(device.get()).empty());
  EXPECT_EQ(0u, test::videoMemoryInUse(device.get()));
}

// Loader threads make textures, views and shared states while the rendering thread binds,
// draws and copies with what they hand over, and drops its references while still bound.
TEST_F(Controls, CreationOnLoaderThreadsWhileTheContextRenders) {
  auto device = makeDevice();
  Com<ID3D11DeviceContext> context;
  device->GetImmediateContext(context.put());
  auto targetDesc = tex2d(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
  Com<ID3D11Texture2D> target;
  ASSERT_EQ(S_OK, device->CreateTexture2D(&targetDesc, nullptr, target.put()));
  Com<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(S_OK, device->CreateRenderTargetView(target.get(), nullptr, rtv.put()));

  constexpr int kLoaders = 4, kEach = 30;
  std::mutex handOverLock;
  std::vector<ID3D11ShaderResourceView*> handOver;  // one public reference each
  std::atomic<int> failures{0}, loadersDone{0};
  std::vector<std::thread> loaders;
  for (int t = 0; t < kLoaders; ++t) {
    loaders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto desc = tex2d(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
        std::vector<std::uint32_t> texels(16 * 16, 0x10203040u + std::uint32_t(t));
        const D3D11_SUBRESOURCE_DATA data{texels.data(), 16 * 4, 0};
        Com<ID3D11Texture2D> texture;
        Com<ID3D11ShaderResourceView> view;
        D3D11_SAMPLER_DESC sd{};
        sd.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
        sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_MODE(1 + i % 3);
        Com<ID3D11SamplerState> sampler;
        if (device->CreateTexture2D(&desc, &data, texture.put()) != S_OK ||
            device->CreateShaderResourceView(texture.get(), nullptr, view.put()) != S_OK ||
            device->CreateSamplerState(&sd, sampler.put()) != S_OK) {
          ++failures;
          continue;
        }
        std::lock_guard<std::mutex> lock(handOverLock);
        handOver.push_back(view.detach());  // the texture lives on through its view
      }
      ++loadersDone;
    });
  }

  int drawn = 0;
  ID3D11RenderTargetView* targets[] = {rtv.get()};
  for (;;) {
    std::vector<ID3D11ShaderResourceView*> batch;
    {
      std::lock_guard<std::mutex> lock(handOverLock);
      batch.swap(handOver);
    }
    if (batch.empty() && loadersDone.load() == kLoaders) {
      std::lock_guard<std::mutex> lock(handOverLock);
      if (handOver.empty()) break;
      continue;
    }
    for (ID3D11ShaderResourceView* view : batch) {
      context->OMSetRenderTargets(1, targets, nullptr);
      context->PSSetShaderResources(0, 1, &view);
      context->Draw(3, 0);
      Com<ID3D11Resource> resource;
      view->GetResource(resource.put());
      context->CopyResource(target.get(), resource.get());
      view->Release();  // still bound: the context keeps it until the next one replaces it
      ++drawn;
    }
    std::this_thread::yield();
  }
  for (auto& th : loaders) th.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(kLoaders * kEach, drawn);
  context->ClearState();
  target.reset();
  rtv.reset();
  context.reset();
  EXPECT_TRUE(test::liveObjects(device.get()).empty()) << test::liveObjectReport();
}

}  // namespace
