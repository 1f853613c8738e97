// DXGI under the test controls: scripted adapters and outputs, swap chains over windows of the
// Windows subset, Present results, ResizeBuffers refusing while a back buffer is referenced,
// fullscreen state and the window association.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>
#include <win32/test_control.h>

#include <d3d11.h>
#include <d3d11/test_control.h>

#include "conformance_device_util.h"

namespace {

using conformance::Com;
using conformance::refs;
namespace test = d3d11::test;
using test::CallKind;

// Scripts the DXGI layer through the test controls, drives it through the public COM interfaces
// and checks results, descriptions and reference counts. The fixture clears the controls before
// and after a test, then expects the live object list to be empty, so a leaked reference fails the
// test that caused it. Holders local to a test body are gone by then, but holders kept as fixture
// members are not, which is why the swap chain fixture empties its own before it calls this
// TearDown. Failures and Present results are armed first and consumed by later calls, so the order
// of calls within a test matters.
struct Dxgi : ::testing::Test {
  void SetUp() override { test::resetAll(); }
  void TearDown() override {
    test::resetAll();
    EXPECT_TRUE(test::liveObjects().empty()) << test::liveObjectReport();
  }
  static Com<IDXGIFactory1> factory() {
    Com<IDXGIFactory1> f;
    EXPECT_EQ(S_OK, CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(f.put())));
    // Passes the single reference on to the returned holder without adding one, so counts read
    // through refs stay exact.
    return Com<IDXGIFactory1>(f.detach());
  }
};

TEST_F(Dxgi, AdaptersAndOutputsAreTheScriptedOnes) {
  test::AdapterConfig first;
  first.description = u"First GPU \u00e9 \U0001F3AE";  // text beyond ASCII and outside the BMP
  first.vendorId = 0x10de;
  first.deviceId = 0x1234;
  // The cast has to come before the shift: 4 << 30 is 4 GiB and does not fit a 32-bit int.
  first.dedicatedVideoMemory = SIZE_T(4) << 30;
  // Rectangles are left, top, right, bottom, so the second output starts where the first ends and
  // is 4480 - 2560 = 1920 wide.
  first.outputs = {test::OutputConfig{u"\\\\.\\DISPLAY1", {0, 0, 2560, 1440}},
                   test::OutputConfig{u"\\\\.\\DISPLAY2", {2560, 0, 4480, 1080}}};
  test::AdapterConfig second;
  second.description = u"Second GPU";
  second.vendorId = 0x1002;
  second.flags = DXGI_ADAPTER_FLAG_SOFTWARE;
  second.outputs = {};
  test::setAdapters({first, second});
  ASSERT_EQ(2u, test::adapters().size());

  auto f = factory();
  Com<IDXGIAdapter> a0;
  ASSERT_EQ(S_OK, f->EnumAdapters(0, a0.put()));
  // The caller's reference is the only one counted; whatever ties the factory and the adapter
  // together must not show up here.
  EXPECT_EQ(1u, refs(a0.get()));
  DXGI_ADAPTER_DESC d{};
  ASSERT_EQ(S_OK, a0->GetDesc(&d));
  // The script is UTF-16, where U+1F3AE is the pair D83C DFAE, while WCHAR is 4 bytes here and
  // holds it as one character. Equality shows that the pair was joined and not copied unit by
  // unit.
  EXPECT_EQ(std::wstring(L"First GPU \u00e9 \U0001F3AE"), std::wstring(d.Description));
  EXPECT_EQ(0x10deu, d.VendorId);
  EXPECT_EQ(0x1234u, d.DeviceId);
  EXPECT_EQ(SIZE_T(4) << 30, d.DedicatedVideoMemory);

  Com<IDXGIAdapter1> a1;
  ASSERT_EQ(S_OK, f->EnumAdapters1(1, a1.put()));
  DXGI_ADAPTER_DESC1 d1{};
  ASSERT_EQ(S_OK, a1->GetDesc1(&d1));
  EXPECT_EQ(std::wstring(L"Second GPU"), std::wstring(d1.Description));
  EXPECT_EQ(UINT(DXGI_ADAPTER_FLAG_SOFTWARE), d1.Flags);

  Com<IDXGIAdapter> none;
  // Two adapters are scripted, so index 2 is the first past the end. Callers loop until this
  // result, and the out pointer has to stay empty.
  EXPECT_EQ(DXGI_ERROR_NOT_FOUND, f->EnumAdapters(2, none.put()));
  EXPECT_FALSE(none);

  Com<IDXGIOutput> o;
  ASSERT_EQ(S_OK, a0->EnumOutputs(1, o.put()));
  DXGI_OUTPUT_DESC od{};
  ASSERT_EQ(S_OK, o->GetDesc(&od));
  EXPECT_EQ(std::wstring(L"\\\\.\\DISPLAY2"), std::wstring(od.DeviceName));
  // A left edge of 2560 can only come from the second scripted rectangle.
  EXPECT_EQ(2560, od.DesktopCoordinates.left);
  EXPECT_TRUE(od.AttachedToDesktop);
  EXPECT_EQ(DXGI_ERROR_NOT_FOUND, a0->EnumOutputs(2, o.put()));
  // The second adapter was scripted with no outputs, so even index 0 is past the end.
  EXPECT_EQ(DXGI_ERROR_NOT_FOUND, a1->EnumOutputs(0, o.put()));

  // A factory keeps the list it was made with.
  test::setAdapters({second});
  EXPECT_EQ(S_OK, f->EnumAdapters(1, none.put()));
  // This factory is made after the list shrank to one adapter, so index 1 is no longer found,
  // while the older factory above still finds it.
  EXPECT_EQ(DXGI_ERROR_NOT_FOUND, factory()->EnumAdapters(1, none.put()));
}

TEST_F(Dxgi, ParentsAreKeptAliveByTheirChildren) {
  auto f = factory();
  Com<IDXGIAdapter1> adapter;
  ASSERT_EQ(S_OK, f->EnumAdapters1(0, adapter.put()));
  Com<IDXGIOutput> output;
  ASSERT_EQ(S_OK, adapter->EnumOutputs(0, output.put()));
  // Drops the references from the top down. From here on only the output's own links upward can
  // keep the adapter and the factory alive for the GetParent calls.
  f.reset();
  adapter.reset();
  Com<IDXGIAdapter> parent;
  ASSERT_EQ(S_OK, output->GetParent(__uuidof(IDXGIAdapter), reinterpret_cast<void**>(parent.put())));
  Com<IDXGIFactory> grandparent;
  ASSERT_EQ(S_OK, parent->GetParent(__uuidof(IDXGIFactory), reinterpret_cast<void**>(grandparent.put())));
  // A count of 1 means that the link from the adapter to its factory is not part of the public
  // count, although it keeps the factory alive.
  EXPECT_EQ(1u, refs(grandparent.get()));
}

TEST_F(Dxgi, EnumerationFailuresFollowTheScript) {
  // The 1 picks the first matching call made after arming. The failure is used up by that call, so
  // the same call succeeds when it is repeated, here and for the two enumerations below.
  test::failCall(CallKind::CreateDXGIFactory1, 1, E_FAIL);
  Com<IDXGIFactory1> f;
  EXPECT_EQ(E_FAIL, CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(f.put())));
  EXPECT_FALSE(f);
  f.reset();
  ASSERT_EQ(S_OK, CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(f.put())));
  test::failCall(CallKind::EnumAdapters1, 1, DXGI_ERROR_NOT_FOUND);
  Com<IDXGIAdapter1> a;
  EXPECT_EQ(DXGI_ERROR_NOT_FOUND, f->EnumAdapters1(0, a.put()));
  ASSERT_EQ(S_OK, f->EnumAdapters1(0, a.put()));
  test::failCall(CallKind::EnumOutputs, 1, E_FAIL);
  Com<IDXGIOutput> o;
  EXPECT_EQ(E_FAIL, a->EnumOutputs(0, o.put()));
  EXPECT_EQ(S_OK, a->EnumOutputs(0, o.put()));
}

// A device on the default adapter and a swap chain as the renderer makes it.
struct SwapChainTest : Dxgi {
  // A failed ASSERT leaves SetUp and skips the test body, but TearDown still runs, so it has to
  // cope with holders that were never filled.
  void SetUp() override {
    Dxgi::SetUp();
    window = win32::test::createWindow(800, 600);
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                      device.put(), nullptr, context.put()));
    // Walks from the device to its DXGI device, adapter and factory, because a swap chain has to
    // come from the factory the device belongs to, not from a newly made one.
    Com<IDXGIDevice> dxgi;
    ASSERT_EQ(S_OK, device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(dxgi.put())));
    Com<IDXGIAdapter> adapter;
    ASSERT_EQ(S_OK, dxgi->GetParent(__uuidof(IDXGIAdapter), reinterpret_cast<void**>(adapter.put())));
    ASSERT_EQ(S_OK, adapter->GetParent(__uuidof(IDXGIFactory), reinterpret_cast<void**>(dxgiFactory.put())));
    desc = {};
    // The size equals the client area of the window, so a later resize to 640x480 is a visible
    // change and a resize to zero has a known answer.
    desc.BufferDesc = {800, 600, {0, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                       DXGI_MODE_SCALING_UNSPECIFIED};
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT | DXGI_USAGE_SHADER_INPUT;
    desc.BufferCount = 1;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    ASSERT_EQ(S_OK, dxgiFactory->CreateSwapChain(device.get(), &desc, chain.put()));
  }
  void TearDown() override {
    // Members outlive TearDown, so they are emptied by hand before the base class looks for live
    // objects. The swap chain goes before the window it was created on.
    chain.reset();
    dxgiFactory.reset();
    context.reset();
    device.reset();
    win32::test::destroyWindow(window);
    Dxgi::TearDown();
  }
  HWND window = nullptr;
  Com<ID3D11Device> device;
  Com<ID3D11DeviceContext> context;
  Com<IDXGIFactory> dxgiFactory;
  DXGI_SWAP_CHAIN_DESC desc{};
  Com<IDXGISwapChain> chain;
};

TEST_F(SwapChainTest, TheBackBufferIsARenderTargetTextureAndGetBufferAddsAReference) {
  Com<ID3D11Texture2D> back;
  ASSERT_EQ(S_OK, chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(back.put())));
  // The swap chain's own hold on its buffer is not in the public count: the first GetBuffer gives
  // 1, and the second gives the same object with 2.
  EXPECT_EQ(1u, refs(back.get()));
  Com<ID3D11Texture2D> again;
  ASSERT_EQ(S_OK, chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(again.put())));
  EXPECT_EQ(back.get(), again.get());
  EXPECT_EQ(2u, refs(back.get()));
  D3D11_TEXTURE2D_DESC td{};
  back->GetDesc(&td);
  EXPECT_EQ(800u, td.Width);
  EXPECT_EQ(600u, td.Height);
  EXPECT_EQ(DXGI_FORMAT_R8G8B8A8_UNORM, td.Format);
  // The bind flags follow from desc.BufferUsage: render target output gives the render target bit
  // and shader input the shader resource bit.
  EXPECT_EQ(UINT(D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE), td.BindFlags);
  EXPECT_EQ(D3D11_USAGE_DEFAULT, td.Usage);
  Com<ID3D11Texture2D> other;
  // BufferCount is 1, so 0 is the only valid index.
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, chain->GetBuffer(1, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(other.put())));
  Com<ID3D11Device> owner;
  ASSERT_EQ(S_OK, chain->GetDevice(__uuidof(ID3D11Device), reinterpret_cast<void**>(owner.put())));
  EXPECT_EQ(device.get(), owner.get());
}

TEST_F(SwapChainTest, WindowsOutsideTheSubsetAreRefused) {
  // Starts from the description that worked in SetUp and changes one field at a time, so a refusal
  // can only be due to that field.
  DXGI_SWAP_CHAIN_DESC bad = desc;
  bad.OutputWindow = reinterpret_cast<HWND>(std::uintptr_t(0xdead0));
  Com<IDXGISwapChain> other;
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, dxgiFactory->CreateSwapChain(device.get(), &bad, other.put()));
  EXPECT_FALSE(other);
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, dxgiFactory->CreateSwapChain(device.get(), nullptr, other.put()));
  bad = desc;
  bad.BufferCount = 0;
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, dxgiFactory->CreateSwapChain(device.get(), &bad, other.put()));
  bad = desc;
  // Block-compressed formats cannot be render targets, so they cannot be back buffers either.
  bad.BufferDesc.Format = DXGI_FORMAT_BC1_UNORM;
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, dxgiFactory->CreateSwapChain(device.get(), &bad, other.put()));
  // Zero sizes take the client area of the window.
  HWND small = win32::test::createWindow(320, 200);
  DXGI_SWAP_CHAIN_DESC sized = desc;
  sized.OutputWindow = small;
  sized.BufferDesc.Width = sized.BufferDesc.Height = 0;
  ASSERT_EQ(S_OK, dxgiFactory->CreateSwapChain(device.get(), &sized, other.put()));
  DXGI_SWAP_CHAIN_DESC got{};
  ASSERT_EQ(S_OK, other->GetDesc(&got));
  EXPECT_EQ(320u, got.BufferDesc.Width);
  EXPECT_EQ(200u, got.BufferDesc.Height);
  // The swap chain is released while its window still exists, in the same order as in TearDown.
  other.reset();
  win32::test::destroyWindow(small);
  test::failCall(CallKind::CreateSwapChain, 1, E_OUTOFMEMORY);
  // The description is the valid one from SetUp, so the error can only come from the script.
  EXPECT_EQ(E_OUTOFMEMORY, dxgiFactory->CreateSwapChain(device.get(), &desc, other.put()));
}

TEST_F(SwapChainTest, PresentAnswersTheQueuedResultsThenSucceeds) {
  EXPECT_EQ(S_OK, chain->Present(1, 0));
  // Queued results are used up in order, one per Present. The queued reset is only an answer: it
  // does not remove the device, as the next Present succeeds.
  test::queuePresentResults({DXGI_STATUS_OCCLUDED, DXGI_ERROR_DEVICE_RESET});
  EXPECT_EQ(DXGI_STATUS_OCCLUDED, chain->Present(0, 0));
  EXPECT_EQ(DXGI_ERROR_DEVICE_RESET, chain->Present(2, 0));
  EXPECT_EQ(S_OK, chain->Present(3, 0));
  // Sync intervals run from 0 to 4. A refused call changes neither the count nor the last
  // interval, which leaves 4 presents and an interval of 3 below.
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, chain->Present(5, 0));
  const test::SwapChainInfo info = test::swapChainInfo(chain.get());
  EXPECT_EQ(4u, info.presentCount);
  EXPECT_EQ(3u, info.lastSyncInterval);
  test::failCall(CallKind::Present, 1, E_FAIL);
  EXPECT_EQ(E_FAIL, chain->Present(0, 0));
  EXPECT_EQ(S_OK, chain->Present(0, 0));
}

TEST_F(SwapChainTest, PresentAfterRemovalAnswersTheRemoval) {
  test::removeDevice(device.get(), DXGI_ERROR_DEVICE_HUNG);
  // Present reports a hang as a plain removal; the exact reason is available only from
  // GetDeviceRemovedReason.
  EXPECT_EQ(DXGI_ERROR_DEVICE_REMOVED, chain->Present(1, 0));
  EXPECT_EQ(DXGI_ERROR_DEVICE_HUNG, device->GetDeviceRemovedReason());
  EXPECT_EQ(DXGI_ERROR_DEVICE_REMOVED, chain->ResizeBuffers(1, 640, 480, DXGI_FORMAT_R8G8B8A8_UNORM, 0));
}

TEST_F(SwapChainTest, PresentAfterAResetAnswersTheReset) {
  test::removeDevice(device.get(), DXGI_ERROR_DEVICE_RESET);
  // Unlike a hang, a reset is passed through by Present under its own code.
  EXPECT_EQ(DXGI_ERROR_DEVICE_RESET, chain->Present(0, 0));
}

TEST_F(SwapChainTest, ResizeBuffersWaitsForEveryBackBufferReferenceToGo) {
  Com<ID3D11Texture2D> back;
  ASSERT_EQ(S_OK, chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(back.put())));
  Com<ID3D11RenderTargetView> rtv;
  // The buffer now has three holds: the texture pointer, the view and the context binding. They
  // are dropped one by one below, so each refusal is due to those that remain.
  ASSERT_EQ(S_OK, device->CreateRenderTargetView(back.get(), nullptr, rtv.put()));
  ID3D11RenderTargetView* targets[] = {rtv.get()};
  context->OMSetRenderTargets(1, targets, nullptr);

  // A public reference to the buffer.
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, chain->ResizeBuffers(1, 640, 480, DXGI_FORMAT_R8G8B8A8_UNORM, 0));
  back.reset();
  // A view of the buffer held by the application.
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, chain->ResizeBuffers(1, 640, 480, DXGI_FORMAT_R8G8B8A8_UNORM, 0));
  rtv.reset();
  // The view still bound on the context.
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, chain->ResizeBuffers(1, 640, 480, DXGI_FORMAT_R8G8B8A8_UNORM, 0));
  // Unbinding drops the last hold. Releasing rtv was not enough, because the context keeps a bound
  // view alive, and the view its texture.
  context->OMSetRenderTargets(0, nullptr, nullptr);
  ASSERT_EQ(S_OK, chain->ResizeBuffers(1, 640, 480, DXGI_FORMAT_R8G8B8A8_UNORM, 0));
  // The three refused calls are not counted.
  EXPECT_EQ(1u, test::swapChainInfo(chain.get()).resizeCount);

  ASSERT_EQ(S_OK, chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(back.put())));
  D3D11_TEXTURE2D_DESC td{};
  back->GetDesc(&td);
  EXPECT_EQ(640u, td.Width);
  EXPECT_EQ(480u, td.Height);
  // The new buffer has to be let go as well, or the next resize would be refused like those above.
  back.reset();
  // Zero sizes take the window's client area again.
  ASSERT_EQ(S_OK, chain->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, 0));
  DXGI_SWAP_CHAIN_DESC got{};
  ASSERT_EQ(S_OK, chain->GetDesc(&got));
  EXPECT_EQ(800u, got.BufferDesc.Width);
  // DXGI_FORMAT_UNKNOWN and a buffer count of 0 keep the current format and count.
  EXPECT_EQ(DXGI_FORMAT_R8G8B8A8_UNORM, got.BufferDesc.Format);
  EXPECT_EQ(1u, got.BufferCount);
  test::failCall(CallKind::ResizeBuffers, 1, E_OUTOFMEMORY);
  EXPECT_EQ(E_OUTOFMEMORY, chain->ResizeBuffers(1, 640, 480, DXGI_FORMAT_R8G8B8A8_UNORM, 0));
}

TEST_F(SwapChainTest, FullscreenStateAndWindowAssociation) {
  Com<IDXGIDevice> dxgi;
  ASSERT_EQ(S_OK, device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(dxgi.put())));
  Com<IDXGIAdapter> adapter;
  ASSERT_EQ(S_OK, dxgi->GetAdapter(adapter.put()));
  Com<IDXGIOutput> output;
  ASSERT_EQ(S_OK, adapter->EnumOutputs(0, output.put()));
  ASSERT_EQ(S_OK, chain->SetFullscreenState(TRUE, output.get()));
  BOOL fullscreen = FALSE;
  Com<IDXGIOutput> target;
  ASSERT_EQ(S_OK, chain->GetFullscreenState(&fullscreen, target.put()));
  EXPECT_TRUE(fullscreen);
  EXPECT_EQ(output.get(), target.get());
  EXPECT_EQ(3u, refs(output.get()));  // ours, the getter's, and the swap chain's while fullscreen
  // Gives back the getter's reference, so that leaving fullscreen, which drops the swap chain's,
  // brings the count down to 1.
  target.reset();
  ASSERT_EQ(S_OK, chain->SetFullscreenState(FALSE, nullptr));
  ASSERT_EQ(S_OK, chain->GetFullscreenState(&fullscreen, target.put()));
  EXPECT_FALSE(fullscreen);
  EXPECT_FALSE(target);
  EXPECT_EQ(1u, refs(output.get()));

  ASSERT_EQ(S_OK, dxgiFactory->MakeWindowAssociation(window, DXGI_MWA_NO_ALT_ENTER));
  const test::WindowAssociation a = test::windowAssociation(dxgiFactory.get());
  EXPECT_EQ(window, a.window);
  EXPECT_EQ(UINT(DXGI_MWA_NO_ALT_ENTER), a.flags);
  // 0x100 is none of the DXGI_MWA flags, so the call is refused although the window is valid.
  EXPECT_EQ(DXGI_ERROR_INVALID_CALL, dxgiFactory->MakeWindowAssociation(window, 0x100));
}

TEST_F(Dxgi, CreateDeviceAndSwapChainTogether) {
  HWND window = win32::test::createWindow(256, 128);
  // Width and height stay zero, so the buffer takes its size from the 256x128 client area.
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 1;
  desc.OutputWindow = window;
  desc.Windowed = TRUE;
  Com<IDXGISwapChain> chain;
  Com<ID3D11Device> device;
  Com<ID3D11DeviceContext> context;
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  ASSERT_EQ(S_OK, D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                                D3D11_SDK_VERSION, &desc, chain.put(), device.put(), nullptr,
                                                context.put()));
  DXGI_SWAP_CHAIN_DESC got{};
  ASSERT_EQ(S_OK, chain->GetDesc(&got));
  EXPECT_EQ(256u, got.BufferDesc.Width);
  EXPECT_EQ(S_OK, chain->Present(0, 0));
  // Released by hand because the locals would otherwise outlive the window destroyed below.
  chain.reset();
  context.reset();
  device.reset();
  win32::test::destroyWindow(window);
}

}  // namespace
