// What the demo host does differently on its two platforms: on Linux it runs on the project's
// software device and Windows subset, whose test controls script a window, device removal and
// the live-object report; on Windows it makes a real window and runs on the system's Direct3D 11.
#pragma once

#include <windows.h>

#include <d3d11.h>

#include <cstddef>
#include <filesystem>

namespace demo {

// The folder of the running executable (the renderer library and the configuration lie there).
std::filesystem::path executableFolder();

// Makes the configured texture folders, given relative, resolve from `folder`, and writes (TDR
// reports, captures) go there.
bool useFolder(const std::filesystem::path& folder);

// A window with a client area of the given size, and its end.
HWND createWindow(int width, int height);
void destroyWindow(HWND window);
// Handles the window messages that are waiting (a real window must be pumped every frame).
void pumpMessages();

// Options only the software device can honour; each says so when the platform cannot.
bool canScriptDevice();
void setCallLog(bool enabled);
void removeDevice(ID3D11Device* device);

// The last draw call the device recorded, with what was bound for it (identities of live
// objects: the records hold no references). Only the software device's call log keeps draws;
// false without one or before any draw.
struct RecordedDraw {
    const char* call = "";  // "DrawIndexed", "Draw", ...
    UINT args[5] = {};
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    ID3D11InputLayout* inputLayout = nullptr;
    ID3D11Buffer* vertexBuffer = nullptr;  // slot 0
    UINT vertexStride = 0;
    ID3D11Buffer* indexBuffer = nullptr;
    DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
    bool vertexShader = false, pixelShader = false;
    ID3D11Buffer* constantBuffer[2] = {};  // b0 of the vertex and the pixel stage
    ID3D11ShaderResourceView* pixelResource = nullptr;  // t0 of the pixel stage
    ID3D11SamplerState* sampler[2] = {};  // one sampler slot of the vertex and the pixel stage
    ID3D11RenderTargetView* renderTarget = nullptr;  // target 0
    ID3D11DepthStencilView* depthStencil = nullptr;
};
bool lastDraw(ID3D11DeviceContext* context, UINT samplerSlot, RecordedDraw& out);

// Device objects left alive after shutdown: their count, and the report printed when there are
// any. The system's device has no such count without its debug layer: 0 there.
std::size_t liveDeviceObjects();
void printLiveDeviceObjects();
const char* liveObjectsNote();

}  // namespace demo
