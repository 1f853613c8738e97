// getVideoMemoryUsage on Windows: the budget and usage of the device's adapter's local memory
// segment group, as DXGI reports them (IDXGIAdapter3::QueryVideoMemoryInfo). Negative when there
// is no answer: no device, no output pointers, or an adapter that cannot say.
#include <d3d11.h>
#include <dxgi1_4.h>

#include <cstdint>

extern "C" __declspec(dllexport) std::int32_t getVideoMemoryUsage(ID3D11Device* device, std::uint64_t* budget,
                                                                  std::uint64_t* usage) {
    if (!device || !budget || !usage) return -1;
    IDXGIDevice* dxgiDevice = nullptr;
    if (FAILED(device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgiDevice)))) return -1;
    IDXGIAdapter* adapter = nullptr;
    HRESULT hr = dxgiDevice->GetAdapter(&adapter);
    dxgiDevice->Release();
    if (FAILED(hr)) return -1;
    IDXGIAdapter3* adapter3 = nullptr;
    hr = adapter->QueryInterface(__uuidof(IDXGIAdapter3), reinterpret_cast<void**>(&adapter3));
    adapter->Release();
    if (FAILED(hr)) return -1;
    DXGI_QUERY_VIDEO_MEMORY_INFO info{};
    hr = adapter3->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info);
    adapter3->Release();
    if (FAILED(hr)) return -1;
    *budget = info.Budget;
    *usage = info.CurrentUsage;
    return 0;
}
