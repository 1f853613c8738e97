// Start-up of the renderer: the configuration keys, the device, immediate context and swap chain
// on the default adapter or on a named adapter and output, and the screen frame buffer.

#include <algorithm>
#include <cwchar>
#include <limits>
#include <string_view>

#include <windows.h>

#include <d3d11_4.h>
#include <d3d11sdklayers.h>
#include <dxgi.h>

#include "Buffers/DX11BufferManager.h"
#include "Buffers/DX11StateCache.h"
#include "Shaders/DX11ShaderManager.h"
#include "Textures/DX11TextureManager.h"
#include "FrameBuffers/DX11FrameBuffer.h"
#include "FrameBuffers/DX11FrameBufferManager.h"
#include "Renderer/DX11Renderer.h"
#include "Slots/DX11SlotBinder.h"
#include "DriverAPI/AtiAPI.h"
#include "DriverAPI/DriverAPI.h"
#include "DriverAPI/NvidiaAPI.h"
#include "Renderer/DX11HMD.h"
#include "Common/Formats.h"
#include "Common/Log.h"
#include "Renderer/RendererGlobals.h"
#include "Frame/TdrCommands.h"
#include "ko/lua_config.h"
#include "ko/utf.h"

namespace RenderAPI {

namespace {

// The format code of the back buffer and of "screenColorBuffer".
constexpr render::FMT_ENUM kScreenColorFormat = static_cast<render::FMT_ENUM>(21);

// The debug layer message the renderer keeps out of the info queue's storage.
constexpr UINT kDeniedDebugMessage = 356;

// Sleep(1) rounds of the timestamp warm-up before start-up goes on without it.
constexpr int kTimestampWarmUpRounds = 1000;

template <class T>
void release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// One configuration key: get pushes its value and pop takes it off again, writing `out` only
// when the value has out's type. True when `out` was written; an absent key keeps its default.
template <class T>
bool readKey(Lua::Config& config, const char* key, T& out) {
    config.get(key);
    return config.pop(&out);
}

// An integer key with a sensible range: a value outside it is refused with a message and `out`
// keeps its default.
bool readKeyInRange(Lua::Config& config, const char* key, int low, int high, int& out) {
    int value = out;
    if (!readKey(config, key, value)) return false;
    if (value < low || value > high) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::init() - %s = %d is outside %d..%d; using %d", key, value,
                   low, high, out);
        return false;
    }
    out = value;
    return true;
}

// Threads of one compute group the device can run.
constexpr int kMaxComputeGroupSize = 1024;
// GPUs one frame is spread over; vendor multi-GPU setups have at most a handful.
constexpr int kMaxGpuCount = 16;

// A relative shader write directory stays inside the file system's base directory: after
// lexical normalization no ".." component may remain at its start. Absolute paths are the
// host's own choice and are taken as given.
bool climbsOutOfBase(const ko::basic_string<char>& dir) {
    ko::basic_string<char> normalized;
    ko::normalizePath(dir.c_str(), normalized, true);
    if (!normalized.empty() && normalized[0] == '/') return false;
    return normalized == ".." || normalized.compare(0, 3, "../") == 0;
}

}  // namespace

bool DX11Renderer::init(Lua::Config& config, std::uint64_t window, int width, int height, bool fullscreen,
                        int adapterOutput, int vsync, render::FMT_ENUM depthFormatArg, render::MSAA_ENUM msaaArg,
                        const char*) {
    if (initialised) return true;
    // A device made outside init: a second one would be made over it and the process's removal
    // event overwritten. Like every failed init, this one ends the renderer.
    if (device) {
        logMessage(kLogChannel, kLogFailure,
                   "DX11Renderer::init() failed - the renderer has a device that init did not make");
        shutdown();
        return false;
    }

    // Keys 1-4.
    bool dumpResourceCreation = false;
    readKey(config, "dx11renderer.dumpResourceCreation", dumpResourceCreation);
    if (dumpResourceCreation) dumpFlags = DUMP_ALL;
    readKeyInRange(config, "dx11renderer.computeGroupSize", 1, kMaxComputeGroupSize, computeGroupSize);
    bool showShaderError = true;
    readKey(config, "dx11renderer.showShaderError", showShaderError);
    bool nullDevice = false;
    readKey(config, "dx11renderer.nullDevice", nullDevice);

    msaa = msaaArg;
    depthFormat = depthFormatArg;
    const HWND windowHandle = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));

    // Key 5: a windowed start takes the window's client size unless "avi" says otherwise.
    if (!fullscreen) {
        bool keepSize = false;
        readKey(config, "avi", keepSize);
        if (!keepSize) {
            RECT client = {};
            if (GetClientRect(windowHandle, &client)) {
                width = client.right - client.left;
                height = client.bottom - client.top;
            } else {
                logMessage(kLogChannel, kLogFailure,
                           "DX11Renderer::init() - GetClientRect failed on window %p; keeping %dx%d",
                           static_cast<void*>(windowHandle), width, height);
            }
        }
    }
    vsyncMode = vsync;

    // Keys 6-8.
    bool debugMode = false;
    readKey(config, "dx11renderer.debugMode", debugMode);
    ko::basic_string<char> postProcessMode = "none";
    readKey(config, "dx11renderer.post_process_mode", postProcessMode);
    options["post_process_mode"] = postProcessMode;
    ko::basic_string<char> adapterNameUtf8;
    if (readKey(config, "options.graphics.adapter_name", adapterNameUtf8)) {
        adapterName = ko::iconv_utf8_to_wchar(adapterNameUtf8);
    }

    // The device, on the default adapter (road 1) or on the adapter and output the host names.
    HRESULT hr = E_INVALIDARG;
    if (width < 0 || height < 0) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::init() failed - invalid window size %dx%d", width,
                   height);
    } else if (adapterOutput == 0) {
        hr = initDevice(nullDevice ? D3D_DRIVER_TYPE_NULL : D3D_DRIVER_TYPE_HARDWARE, width, height, fullscreen, 0,
                        vsync, windowHandle, msaa, debugMode);
    } else {
        hr = initDevice2(width, height, fullscreen, adapterOutput & 0xFF, adapterOutput >> 8, vsync, windowHandle,
                         msaa, debugMode);
    }
    if (FAILED(hr)) {
        shutdown();  // releases what exists and ends this object
        return false;
    }

    driverApiDevice = device;
    // 0 or a negative count means one GPU; a count no machine has is refused.
    int configuredCores = 1;
    if (readKeyInRange(config, "dx11renderer.coreCount", std::numeric_limits<int>::min(), kMaxGpuCount,
                       configuredCores))
        coreCount = std::max(configuredCores, 1);
    bool sliAutoDetect = true;
    readKey(config, "dx11renderer.sliAutoDetect", sliAutoDetect);
    // The vendor multi-GPU layer, NVIDIA first, then AMD; without one the renderer runs as
    // coreCount GPUs. An object held before is deleted when it is replaced.
    if (sliAutoDetect) {
        driverApi.reset(driverAPI::NvidiaAPI::create());
        if (!driverApi) driverApi.reset(driverAPI::AtiAPI::create());
    }

    logMessage(kLogChannel, kLogTrace, "ZUVOZ renderer init: %s coreCount=%d",
               showShaderError ? "showShaderError" : "", getCoreCount());

    turnOffSpecificWarnings();

    int commonPoolSize = 0;
    int constantBufferPoolSize = 0;
    int samplerPoolSize = 0;
    readKey(config, "dx11renderer.commonPoolSize", commonPoolSize);
    readKey(config, "dx11renderer.constantBufferPoolSize", constantBufferPoolSize);
    readKey(config, "dx11renderer.samplerPoolSize", samplerPoolSize);

    // The managers, in this order: buffer manager, shader manager (with showShaderError),
    // texture manager, frame-buffer manager, state cache, slot binder (set up from the three pool
    // sizes).
    delete bufferManager;
    bufferManager = new DX11BufferManager(this);
    delete shaderManager;
    shaderManager = new DX11ShaderManager(this, showShaderError);
    textureManager = new DX11TextureManager(this);
    frameBufferManager = new DX11FrameBufferManager(this, device, context);
    stateCache = new DX11StateCache(this, device, context);
    delete slotBinder;
    slotBinder = new DX11SlotBinder(device, context);
    slotBinder->setup(commonPoolSize, constantBufferPoolSize, samplerPoolSize);

    bool hmdSupport = false;
    readKey(config, "dx11renderer.HMDsupport", hmdSupport);
    if (hmdSupport) {
        delete hmd;
        hmd = new DX11HMD(this);
    }

    // A present directory becomes a writable directory of the precompiled shader cache: made when
    // missing, loaded, and the place where newly compiled effects are written.
    ko::basic_string<char> shaderWriteDir;
    if (readKey(config, "dx11renderer.shaderWriteDir", shaderWriteDir)) {
        if (climbsOutOfBase(shaderWriteDir)) {
            logMessage(kLogChannel, kLogFailure,
                       "DX11Renderer::init() - dx11renderer.shaderWriteDir '%s' leads out of the base directory; "
                       "no shader cache is written",
                       shaderWriteDir.c_str());
        } else {
            shaderManager->addShaderCache(shaderWriteDir.c_str(), false);
        }
    }
    bool noScreenDepthBuffer = false;
    readKey(config, "dx11renderer.noScreenDepthBuffer", noScreenDepthBuffer);

    // The screen frame buffer over the back buffer, pushed as the bottom of the frame-buffer
    // stack and bound. When it cannot be built, init fails as the device roads do: shutdown
    // releases everything made so far and ends the renderer.
    screenFrameBuffer = new DX11FrameBuffer(frameBufferManager);
    if (!initializeScreenFrameBuffer(width, height, !noScreenDepthBuffer)) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::init() failed - the screen frame buffer was not built");
        shutdown();
        return false;
    }
    frameBufferStack.push_back(FrameBufferStackEntry{screenFrameBuffer, 0, 1});
    setFrameBuffer(screenFrameBuffer, 0, 1);

    if (!nullDevice) {
        bool gpuQueryOn = false;
        readKey(config, "dx11renderer.gpuQuery", gpuQueryOn);
        if (gpuQueryOn) gpuQuery.enable(true);
    }

    initialised = true;
    return true;
}

// ---- device roads ---------------------------------------------------------------------------------

DXGI_SWAP_CHAIN_DESC DX11Renderer::makeSwapChainDesc(int width, int height, bool fullscreen, HWND window) {
    DXGI_SAMPLE_DESC samples = {1, 0};
    if (!getMultisampleDesc(device, kScreenColorFormat, msaa, &samples)) msaa = render::MSAA_NONE;

    DXGI_SWAP_CHAIN_DESC desc = {};
    desc.BufferDesc.Width = static_cast<UINT>(width);
    desc.BufferDesc.Height = static_cast<UINT>(height);
    desc.BufferDesc.RefreshRate = {0, 1};
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = samples;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT | DXGI_USAGE_SHADER_INPUT;
    desc.BufferCount = 1;
    desc.OutputWindow = window;
    desc.Windowed = fullscreen ? FALSE : TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = 0;
    return desc;
}

HRESULT DX11Renderer::readThreadingSupport(bool adapterRoad) {
    D3D11_FEATURE_DATA_THREADING threading = {};
    const HRESULT hr = device->CheckFeatureSupport(D3D11_FEATURE_THREADING, &threading, sizeof(threading));
    if (FAILED(hr)) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::%s() failed - CheckFeatureSupport() returned %s",
                   adapterRoad ? "initDevice2" : "init", getHResultName(hr));
        return hr;
    }
    driverConcurrentCreates = threading.DriverConcurrentCreates != 0;
    logMessage(kLogChannel, kLogTrace, "Driver Concurrent Creates - %d", static_cast<int>(threading.DriverConcurrentCreates));
    logMessage(kLogChannel, kLogTrace, "Driver Command Lists - %d", static_cast<int>(threading.DriverCommandLists));
    return hr;
}

HRESULT DX11Renderer::initDevice(D3D_DRIVER_TYPE driverType, int width, int height, bool fullscreen, int, int,
                                 HWND window, render::MSAA_ENUM, bool debug) {
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0};
    HRESULT hr = D3D11CreateDevice(nullptr, driverType, nullptr, debug ? D3D11_CREATE_DEVICE_DEBUG : 0, levels, 1,
                                   D3D11_SDK_VERSION, &device, &featureLevel, &context);
    if (FAILED(hr)) {
        if (hr == DXGI_ERROR_UNSUPPORTED) {
            logMessage(kLogChannel, kLogNotice, "Your graphics card does not support DirectX11 features");
        } else {
            logMessage(kLogChannel, kLogFailure, "DX11Renderer::init() failed - D3D11CreateDevice() returned %s",
                       getHResultName(hr));
        }
        return hr;
    }
    logMessage(kLogChannel, kLogTrace, "morvane for Win10");

    // Device removal is reported only through ID3D11Device4's event.
    if (SUCCEEDED(device->QueryInterface(IID_PPV_ARGS(&device4))) && device4) {
        deviceRemovedEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        const HRESULT registered = deviceRemovedEvent ? device4->RegisterDeviceRemovedEvent(deviceRemovedEvent,
                                                                                             &deviceRemovedCookie)
                                                      : E_OUTOFMEMORY;
        if (FAILED(registered)) {
            logMessage(kLogChannel, kLogFailure, "RegisterDeviceRemovedEvent failed: %s; device removal is not reported",
                       getHResultName(registered));
            if (deviceRemovedEvent) CloseHandle(deviceRemovedEvent);
            deviceRemovedEvent = nullptr;
            deviceRemovedCookie = 0;
        }
    } else {
        device4 = nullptr;
        logMessage(kLogChannel, kLogFailure, "ID3D11Device4 interface is not exist");
    }

    hr = readThreadingSupport(false);
    if (FAILED(hr)) return hr;

    DXGI_SWAP_CHAIN_DESC desc = makeSwapChainDesc(width, height, fullscreen, window);

    IDXGIFactory* factory = getDeviceFactory(device);
    if (!factory) {
        logMessage(kLogChannel, kLogFailure,
                   "DX11Renderer::init() failed - failed to get IDXGIFactory from ID3D11Device");
        return E_FAIL;
    }
    IDXGIOutput* namedOutput = adapterName.empty() ? nullptr : findNamedOutput(factory, adapterName);

    hr = factory->CreateSwapChain(device, &desc, &swapChain);
    factory->Release();
    if (FAILED(hr)) {
        swapChain = nullptr;
        release(namedOutput);
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::init() failed - IDXGIFactory::CreateSwapChain() returned %s",
                   getHResultName(hr));
        return hr;
    }
    if (namedOutput) {
        swapChain->SetFullscreenState(fullscreen ? TRUE : FALSE, namedOutput);
        release(namedOutput);
    }
    setDebugEvents(debug);

    // Timestamp warm-up: one disjoint query run to its end. A device that never answers gets a
    // bounded wait, not a hang.
    ID3D11Query* disjoint = nullptr;
    const D3D11_QUERY_DESC queryDesc = {D3D11_QUERY_TIMESTAMP_DISJOINT, 0};
    if (FAILED(device->CreateQuery(&queryDesc, &disjoint)) || !disjoint) {
        logMessage(kLogChannel, kLogFailure, "invalid query objects");
    } else {
        context->Begin(disjoint);
        context->End(disjoint);
        D3D11_QUERY_DATA_TIMESTAMP_DISJOINT data = {};
        int rounds = 0;
        while (context->GetData(disjoint, &data, sizeof(data), 0) == S_FALSE) {
            if (++rounds > kTimestampWarmUpRounds) {
                logMessage(kLogChannel, kLogWarning, "timestamp warm-up: the query did not finish after %d polls; going on",
                           rounds);
                break;
            }
            Sleep(1);
        }
        disjoint->Release();
    }

    tdrTimestampsBuffer.resize(TdrTimestampsBuffer::kDeviceCapacity, device);
    tdrTimestampsBuffer.setRemovalReported(deviceRemovedEvent != nullptr);
    return hr;
}

HRESULT DX11Renderer::initDevice2(int width, int height, bool fullscreen, int adapterIndex, int outputIndex, int,
                                  HWND window, render::MSAA_ENUM, bool debug) {
    IDXGIFactory1* factory = nullptr;
    HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(&factory));
    if (FAILED(hr) || !factory) return FAILED(hr) ? hr : E_FAIL;
    IDXGIAdapter1* adapter = nullptr;
    IDXGIOutput* output = nullptr;
    // Every exit releases the DXGI objects of this road; the device, context and swap chain stay
    // with the renderer (shutdown releases them).
    auto leave = [&](HRESULT result) {
        release(output);
        release(adapter);
        release(factory);
        return result;
    };

    hr = factory->MakeWindowAssociation(window, 0);
    if (FAILED(hr)) return leave(hr);

    hr = factory->EnumAdapters1(static_cast<UINT>(adapterIndex), &adapter);
    if (FAILED(hr) || !adapter) {
        if (!FAILED(hr)) hr = E_FAIL;
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::initDevice2() failed - EnumAdapters1() returned %s",
                   getHResultName(hr));
        return leave(hr);
    }

    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0};
    hr = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, debug ? D3D11_CREATE_DEVICE_DEBUG : 0, levels,
                           1, D3D11_SDK_VERSION, &device, &featureLevel, &context);
    if (FAILED(hr)) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::initDevice2() failed - D3D11CreateDevice() returned %s",
                   getHResultName(hr));
        return leave(hr);
    }

    hr = readThreadingSupport(true);
    if (FAILED(hr)) return leave(hr);

    DXGI_SWAP_CHAIN_DESC desc = makeSwapChainDesc(width, height, fullscreen, window);
    // A negative output index (from a negative selection) names no output.
    hr = outputIndex < 0 ? DXGI_ERROR_NOT_FOUND : adapter->EnumOutputs(static_cast<UINT>(outputIndex), &output);
    if (FAILED(hr) || !output) {
        if (!FAILED(hr)) hr = E_FAIL;
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::initDevice2() failed - EnumOutputs() returned %s",
                   getHResultName(hr));
        return leave(hr);
    }

    hr = factory->CreateSwapChain(device, &desc, &swapChain);
    if (FAILED(hr)) {
        swapChain = nullptr;
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::init() failed - IDXGIFactory::CreateSwapChain() returned %s",
                   getHResultName(hr));
        return leave(hr);
    }
    swapChain->SetFullscreenState(fullscreen ? TRUE : FALSE, output);
    setDebugEvents(debug);

    tdrTimestampsBuffer.resize(TdrTimestampsBuffer::kDeviceCapacity, device);
    tdrTimestampsBuffer.setRemovalReported(false);  // this road registers no removal event
    return leave(hr);
}

IDXGIFactory* DX11Renderer::getDeviceFactory(ID3D11Device* onDevice) {
    if (!onDevice) return nullptr;
    IDXGIDevice* dxgiDevice = nullptr;
    if (FAILED(onDevice->QueryInterface(IID_PPV_ARGS(&dxgiDevice))) || !dxgiDevice) return nullptr;
    IDXGIAdapter* adapter = nullptr;
    const HRESULT parent = dxgiDevice->GetParent(IID_PPV_ARGS(&adapter));
    dxgiDevice->Release();
    if (FAILED(parent) || !adapter) return nullptr;
    IDXGIFactory* factory = nullptr;
    const HRESULT grandParent = adapter->GetParent(IID_PPV_ARGS(&factory));
    adapter->Release();
    if (FAILED(grandParent) || !factory) return nullptr;
    return factory;
}

IDXGIOutput* DX11Renderer::findNamedOutput(IDXGIFactory* factory, const ko::basic_string<WCHAR>& name) {
    if (!factory) return nullptr;
    // Both walks end at DXGI_ERROR_NOT_FOUND; any other failure ends them too.
    for (UINT a = 0;; ++a) {
        IDXGIAdapter* adapter = nullptr;
        if (FAILED(factory->EnumAdapters(a, &adapter)) || !adapter) return nullptr;
        for (UINT o = 0;; ++o) {
            IDXGIOutput* output = nullptr;
            if (FAILED(adapter->EnumOutputs(o, &output)) || !output) break;
            DXGI_OUTPUT_DESC desc = {};
            if (SUCCEEDED(output->GetDesc(&desc))) {
                const std::size_t length = wcsnlen(desc.DeviceName, sizeof(desc.DeviceName) / sizeof(desc.DeviceName[0]));
                if (name.starts_with(std::basic_string_view<WCHAR>(desc.DeviceName, length))) {
                    adapter->Release();
                    return output;
                }
            }
            output->Release();
        }
        adapter->Release();
    }
}

void DX11Renderer::turnOffSpecificWarnings() {
    if (!device) return;
    ID3D11InfoQueue* infoQueue = nullptr;  // present only with the debug layer
    if (FAILED(device->QueryInterface(IID_PPV_ARGS(&infoQueue))) || !infoQueue) return;
    D3D11_MESSAGE_ID denied[] = {static_cast<D3D11_MESSAGE_ID>(kDeniedDebugMessage)};
    D3D11_INFO_QUEUE_FILTER filter = {};
    filter.DenyList.NumIDs = 1;
    filter.DenyList.pIDList = denied;
    infoQueue->AddStorageFilterEntries(&filter);
    infoQueue->Release();
}

// The colour target "screenColorBuffer" over the back buffer and, with depth, the depth target
// "screenDepthBuffer", both made by the texture manager, and the viewport over the whole screen.
bool DX11Renderer::initializeScreenFrameBuffer(int width, int height, bool withDepth) {
    if (!screenFrameBuffer || !textureManager || !swapChain) return false;
    ID3D11Texture2D* backBuffer = nullptr;
    const HRESULT hr = swapChain->GetBuffer(0, IID_PPV_ARGS(&backBuffer));
    if (FAILED(hr) || !backBuffer) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::initializeScreenFrameBuffer() - GetBuffer() returned %s",
                   getHResultName(FAILED(hr) ? hr : E_FAIL));
        return false;
    }
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    const TextureDesc colourDesc("screenColorBuffer", w, h, 1, 1, kScreenColorFormat, 1, TEXTURE_TYPE_2D,
                                 TEXTURE_FLAG_COLOR_TARGET, msaa);
    TexturePtr colour = textureManager->createRenderTargetFromResource(colourDesc, backBuffer);
    backBuffer->Release();  // the render target holds its own reference
    if (!colour) return false;
    screenFrameBuffer->colorBuffers.push_back(std::move(colour));
    if (withDepth) {
        const TextureDesc depthDesc("screenDepthBuffer", w, h, 1, 1, depthFormat, 1, TEXTURE_TYPE_2D,
                                    TEXTURE_FLAG_DEPTH_TARGET_SAMPLED, msaa);
        screenFrameBuffer->depthStencilBuffer = textureManager->createTexture2D(depthDesc, "MORVANE");
    }
    screenFrameBuffer->msaa = static_cast<std::uint32_t>(msaa);
    screenFrameBuffer->viewports.push_back(DX11FrameBuffer::wholeViewport(w, h));
    return true;
}

}  // namespace RenderAPI
