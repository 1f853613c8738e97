// DXGI: factories, adapters, outputs, swap chains and the DXGI side of devices and resources.
#pragma once
#include <unknwn.h>
#include "dxgitype.h"

#ifndef D3D11_API
// Declares the object model that connects a graphics device to adapters, monitors and windows. A
// factory lists adapters and creates swap chains, an adapter lists its outputs, and GetParent
// leads back up. A device is tied to its adapter, while resources, surfaces and swap chains lead
// back to their device through GetDevice. Interfaces with a trailing 1 extend older ones by
// inheritance, so method order fixes the vtable layout. The macro here keeps the entry points
// exported even when the library is built with hidden visibility, and the guard lets an earlier
// definition win.
#define D3D11_API __attribute__((visibility("default")))
#endif

// Usage bits start at 0x10 because the low four bits are set aside for CPU access. They combine
// with OR: a buffer both sampled and rendered to is 0x10 | 0x20 = 0x30.
#define DXGI_USAGE_SHADER_INPUT 0x00000010UL
#define DXGI_USAGE_RENDER_TARGET_OUTPUT 0x00000020UL
#define DXGI_USAGE_BACK_BUFFER 0x00000040UL
#define DXGI_USAGE_SHARED 0x00000080UL
#define DXGI_USAGE_READ_ONLY 0x00000100UL
#define DXGI_USAGE_DISCARD_ON_PRESENT 0x00000200UL
#define DXGI_USAGE_UNORDERED_ACCESS 0x00000400UL
typedef UINT DXGI_USAGE;

// Meant to be compared between two samples: the counts and the sync time give the number of
// presents and refreshes in between.
typedef struct DXGI_FRAME_STATISTICS {
  UINT PresentCount;
  UINT PresentRefreshCount;
  UINT SyncRefreshCount;
  LARGE_INTEGER SyncQPCTime;
  LARGE_INTEGER SyncGPUTime;
} DXGI_FRAME_STATISTICS;

typedef struct DXGI_MAPPED_RECT {
  // Byte distance between rows, which may exceed the visible width. Row y starts at pBits + y *
  // Pitch: with 100 four-byte pixels and a pitch of 512, row 3 starts at 1536, not 1200.
  INT Pitch;
  BYTE* pBits;
} DXGI_MAPPED_RECT;

typedef struct DXGI_ADAPTER_DESC {
  // The 128 elements include the terminating null, so a longer name has to be cut to 127
  // characters.
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  // Identifies the adapter until the system restarts, so it should not be stored as a lasting
  // identifier.
  LUID AdapterLuid;
} DXGI_ADAPTER_DESC;

typedef struct DXGI_OUTPUT_DESC {
  WCHAR DeviceName[32];
  // Right and bottom are exclusive: left 1920 and right 3840 mean a width of 1920. Monitors left
  // of or above the primary one have negative coordinates.
  RECT DesktopCoordinates;
  BOOL AttachedToDesktop;
  DXGI_MODE_ROTATION Rotation;
  HMONITOR Monitor;
} DXGI_OUTPUT_DESC;

typedef struct DXGI_SHARED_RESOURCE {
  HANDLE Handle;
} DXGI_SHARED_RESOURCE;

// The five levels are 0x28000000 apart. The top two do not fit a signed 32-bit integer, so hold
// and compare priorities as UINT; as INT, HIGH would sort below MINIMUM.
#define DXGI_RESOURCE_PRIORITY_MINIMUM (0x28000000)
#define DXGI_RESOURCE_PRIORITY_LOW (0x50000000)
#define DXGI_RESOURCE_PRIORITY_NORMAL (0x78000000)
#define DXGI_RESOURCE_PRIORITY_HIGH (0xa0000000)
#define DXGI_RESOURCE_PRIORITY_MAXIMUM (0xc8000000)

// Starts at 1, so a zero-filled status array is distinguishable from a real answer.
typedef enum DXGI_RESIDENCY {
  DXGI_RESIDENCY_FULLY_RESIDENT = 1,
  DXGI_RESIDENCY_RESIDENT_IN_SHARED_MEMORY = 2,
  DXGI_RESIDENCY_EVICTED_TO_DISK = 3
} DXGI_RESIDENCY;

typedef struct DXGI_SURFACE_DESC {
  UINT Width;
  UINT Height;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
} DXGI_SURFACE_DESC;

// The value 2 is skipped, so do not use these as array indices. The two FLIP modes need at least
// two buffers and do not accept multisampled ones.
typedef enum DXGI_SWAP_EFFECT {
  DXGI_SWAP_EFFECT_DISCARD = 0,
  DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
  DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
  DXGI_SWAP_EFFECT_FLIP_DISCARD = 4
} DXGI_SWAP_EFFECT;

typedef enum DXGI_SWAP_CHAIN_FLAG {
  DXGI_SWAP_CHAIN_FLAG_NONPREROTATED = 1,
  DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2,
  DXGI_SWAP_CHAIN_FLAG_GDI_COMPATIBLE = 4,
  DXGI_SWAP_CHAIN_FLAG_RESTRICTED_CONTENT = 8,
  DXGI_SWAP_CHAIN_FLAG_RESTRICT_SHARED_RESOURCE_DRIVER = 16,
  DXGI_SWAP_CHAIN_FLAG_DISPLAY_ONLY = 32,
  DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT = 64,
  DXGI_SWAP_CHAIN_FLAG_FOREGROUND_LAYER = 128,
  DXGI_SWAP_CHAIN_FLAG_FULLSCREEN_VIDEO = 256,
  DXGI_SWAP_CHAIN_FLAG_YUV_VIDEO = 512,
  DXGI_SWAP_CHAIN_FLAG_HW_PROTECTED = 1024,
  // Permits tearing but does not request it: each Present must also pass
  // DXGI_PRESENT_ALLOW_TEARING with a sync interval of 0.
  DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING = 2048,
  DXGI_SWAP_CHAIN_FLAG_RESTRICTED_TO_ALL_HOLOGRAPHIC_DISPLAYS = 4096
} DXGI_SWAP_CHAIN_FLAG;

typedef struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  DXGI_USAGE BufferUsage;
  UINT BufferCount;
  // The swap chain draws into this window but does not own it; the window has to outlive the swap
  // chain.
  HWND OutputWindow;
  BOOL Windowed;
  DXGI_SWAP_EFFECT SwapEffect;
  UINT Flags;
} DXGI_SWAP_CHAIN_DESC;

typedef enum DXGI_ADAPTER_FLAG {
  DXGI_ADAPTER_FLAG_NONE = 0,
  DXGI_ADAPTER_FLAG_REMOTE = 1,
  DXGI_ADAPTER_FLAG_SOFTWARE = 2,
  // Not a real flag: it forces the enum to 32 bits, and testing it with AND would match any
  // nonzero flags.
  DXGI_ADAPTER_FLAG_FORCE_DWORD = 0xffffffff
} DXGI_ADAPTER_FLAG;

// Same fields in the same order as DXGI_ADAPTER_DESC, with Flags appended; keep the shared part in
// step.
typedef struct DXGI_ADAPTER_DESC1 {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
  UINT Flags;
} DXGI_ADAPTER_DESC1;

typedef struct DXGI_DISPLAY_COLOR_SPACE {
  // Pairs of chromaticity coordinates, with x at index 0 and y at index 1 of the inner array.
  FLOAT PrimaryCoordinates[8][2];
  FLOAT WhitePoints[16][2];
} DXGI_DISPLAY_COLOR_SPACE;

#define DXGI_MAX_SWAP_CHAIN_BUFFERS (16)
// Checks whether presenting would work without showing a frame, which suits polling while the
// window is hidden.
#define DXGI_PRESENT_TEST 0x00000001UL
#define DXGI_PRESENT_DO_NOT_SEQUENCE 0x00000002UL
#define DXGI_PRESENT_RESTART 0x00000004UL
// With this bit a full queue makes Present return an error at once instead of blocking, so that
// result calls for a retry and is not a lost device.
#define DXGI_PRESENT_DO_NOT_WAIT 0x00000008UL
#define DXGI_PRESENT_STEREO_PREFER_RIGHT 0x00000010UL
#define DXGI_PRESENT_STEREO_TEMPORARY_MONO 0x00000020UL
#define DXGI_PRESENT_RESTRICT_TO_OUTPUT 0x00000040UL
#define DXGI_PRESENT_USE_DURATION 0x00000100UL
#define DXGI_PRESENT_ALLOW_TEARING 0x00000200UL

#define DXGI_MWA_NO_WINDOW_CHANGES (1 << 0)
#define DXGI_MWA_NO_ALT_ENTER (1 << 1)
#define DXGI_MWA_NO_PRINT_SCREEN (1 << 2)
// The union of the three bits above, 1 | 2 | 4 = 7. Flags & ~7 exposes unknown bits: for 9 it
// leaves 8. A new flag must be added here too.
#define DXGI_MWA_VALID (0x7)

#define DXGI_ENUM_MODES_INTERLACED (1UL)
#define DXGI_ENUM_MODES_SCALING (2UL)

#define DXGI_MAP_READ (1UL)
#define DXGI_MAP_WRITE (2UL)
// Discards the old contents, so it belongs with DXGI_MAP_WRITE and not with a read.
#define DXGI_MAP_DISCARD (4UL)

// Declared ahead because the interfaces refer to each other: EnumOutputs, for instance, names
// IDXGIOutput before its definition.
struct IDXGIAdapter;
struct IDXGIAdapter1;
struct IDXGIOutput;
struct IDXGISurface;
struct IDXGISwapChain;

struct IDXGIObject : public IUnknown {
  STDMETHOD(SetPrivateData)(REFGUID Name, UINT DataSize, const void* pData) PURE;
  // Stores a counted reference, which is released when the entry is replaced or the object
  // destroyed. An interface that refers back to this object would form a cycle.
  STDMETHOD(SetPrivateDataInterface)(REFGUID Name, const IUnknown* pUnknown) PURE;
  // pDataSize carries the buffer size in and the needed size out; a null pData asks for the size
  // alone.
  STDMETHOD(GetPrivateData)(REFGUID Name, UINT* pDataSize, void* pData) PURE;
  STDMETHOD(GetParent)(REFIID riid, void** ppParent) PURE;
};

struct IDXGIDeviceSubObject : public IDXGIObject {
  STDMETHOD(GetDevice)(REFIID riid, void** ppDevice) PURE;
};

struct IDXGIResource : public IDXGIDeviceSubObject {
  // The handle is not reference counted and must not be passed to CloseHandle; it is usable as
  // long as the resource lives.
  STDMETHOD(GetSharedHandle)(HANDLE* pSharedHandle) PURE;
  STDMETHOD(GetUsage)(DXGI_USAGE* pUsage) PURE;
  STDMETHOD(SetEvictionPriority)(UINT EvictionPriority) PURE;
  STDMETHOD(GetEvictionPriority)(UINT* pEvictionPriority) PURE;
};

struct IDXGIKeyedMutex : public IDXGIDeviceSubObject {
  // Waits until the mutex was last released with this same key. If one side calls ReleaseSync(1),
  // the other gets in with AcquireSync(1). A timeout returns WAIT_TIMEOUT, which SUCCEEDED
  // accepts, so compare the result with S_OK.
  STDMETHOD(AcquireSync)(UINT64 Key, DWORD dwMilliseconds) PURE;
  STDMETHOD(ReleaseSync)(UINT64 Key) PURE;
};

struct IDXGISurface : public IDXGIDeviceSubObject {
  STDMETHOD(GetDesc)(DXGI_SURFACE_DESC* pDesc) PURE;
  // Each successful Map needs an Unmap, and the pBits pointer is dead after that.
  STDMETHOD(Map)(DXGI_MAPPED_RECT* pLockedRect, UINT MapFlags) PURE;
  STDMETHOD(Unmap)() PURE;
};

struct IDXGISurface1 : public IDXGISurface {
  // Pair with ReleaseDC before the surface is used for rendering again.
  STDMETHOD(GetDC)(BOOL Discard, HDC* phdc) PURE;
  STDMETHOD(ReleaseDC)(RECT* pDirtyRect) PURE;
};

struct IDXGIAdapter : public IDXGIObject {
  // Callers count up from 0 until DXGI_ERROR_NOT_FOUND, which marks the end of the list and is not
  // a failure.
  STDMETHOD(EnumOutputs)(UINT Output, IDXGIOutput** ppOutput) PURE;
  STDMETHOD(GetDesc)(DXGI_ADAPTER_DESC* pDesc) PURE;
  STDMETHOD(CheckInterfaceSupport)(REFGUID InterfaceName, LARGE_INTEGER* pUMDVersion) PURE;
};

struct IDXGIOutput : public IDXGIObject {
  STDMETHOD(GetDesc)(DXGI_OUTPUT_DESC* pDesc) PURE;
  // Called twice: a null pDesc returns the count in pNumModes, then the same variable gives the
  // capacity of the array. The list may grow in between, so the second call can report
  // DXGI_ERROR_MORE_DATA.
  STDMETHOD(GetDisplayModeList)(DXGI_FORMAT EnumFormat, UINT Flags, UINT* pNumModes, DXGI_MODE_DESC* pDesc) PURE;
  STDMETHOD(FindClosestMatchingMode)(const DXGI_MODE_DESC* pModeToMatch, DXGI_MODE_DESC* pClosestMatch,
                                     IUnknown* pConcernedDevice) PURE;
  STDMETHOD(WaitForVBlank)() PURE;
  STDMETHOD(TakeOwnership)(IUnknown* pDevice, BOOL Exclusive) PURE;
  STDMETHOD_(void, ReleaseOwnership)() PURE;
  STDMETHOD(GetGammaControlCapabilities)(DXGI_GAMMA_CONTROL_CAPABILITIES* pGammaCaps) PURE;
  STDMETHOD(SetGammaControl)(const DXGI_GAMMA_CONTROL* pArray) PURE;
  STDMETHOD(GetGammaControl)(DXGI_GAMMA_CONTROL* pArray) PURE;
  STDMETHOD(SetDisplaySurface)(IDXGISurface* pScanoutSurface) PURE;
  STDMETHOD(GetDisplaySurfaceData)(IDXGISurface* pDestination) PURE;
  STDMETHOD(GetFrameStatistics)(DXGI_FRAME_STATISTICS* pStats) PURE;
};

struct IDXGISwapChain : public IDXGIDeviceSubObject {
  // SyncInterval counts vertical blanks to wait: 0 presents without waiting, 2 on a 60 Hz display
  // gives at most 30 frames a second.
  STDMETHOD(Present)(UINT SyncInterval, UINT Flags) PURE;
  // Returns a counted reference to the buffer. It has to be released before ResizeBuffers, as do
  // views of the buffer.
  STDMETHOD(GetBuffer)(UINT Buffer, REFIID riid, void** ppSurface) PURE;
  STDMETHOD(SetFullscreenState)(BOOL Fullscreen, IDXGIOutput* pTarget) PURE;
  STDMETHOD(GetFullscreenState)(BOOL* pFullscreen, IDXGIOutput** ppTarget) PURE;
  STDMETHOD(GetDesc)(DXGI_SWAP_CHAIN_DESC* pDesc) PURE;
  // Fails while references to the old buffers remain. Zero for BufferCount keeps the count, zero
  // sizes take the window's client area, and DXGI_FORMAT_UNKNOWN keeps the format.
  STDMETHOD(ResizeBuffers)(UINT BufferCount, UINT Width, UINT Height, DXGI_FORMAT NewFormat,
                           UINT SwapChainFlags) PURE;
  STDMETHOD(ResizeTarget)(const DXGI_MODE_DESC* pNewTargetParameters) PURE;
  STDMETHOD(GetContainingOutput)(IDXGIOutput** ppOutput) PURE;
  STDMETHOD(GetFrameStatistics)(DXGI_FRAME_STATISTICS* pStats) PURE;
  STDMETHOD(GetLastPresentCount)(UINT* pLastPresentCount) PURE;
};

struct IDXGIFactory : public IDXGIObject {
  STDMETHOD(EnumAdapters)(UINT Adapter, IDXGIAdapter** ppAdapter) PURE;
  STDMETHOD(MakeWindowAssociation)(HWND WindowHandle, UINT Flags) PURE;
  STDMETHOD(GetWindowAssociation)(HWND* pWindowHandle) PURE;
  STDMETHOD(CreateSwapChain)(IUnknown* pDevice, DXGI_SWAP_CHAIN_DESC* pDesc, IDXGISwapChain** ppSwapChain) PURE;
  STDMETHOD(CreateSoftwareAdapter)(HMODULE Module, IDXGIAdapter** ppAdapter) PURE;
};

struct IDXGIDevice : public IDXGIObject {
  STDMETHOD(GetAdapter)(IDXGIAdapter** pAdapter) PURE;
  STDMETHOD(CreateSurface)(const DXGI_SURFACE_DESC* pDesc, UINT NumSurfaces, DXGI_USAGE Usage,
                           const DXGI_SHARED_RESOURCE* pSharedResource, IDXGISurface** ppSurface) PURE;
  // ppResources and pResidencyStatus are parallel arrays of NumResources entries: status i belongs
  // to resource i.
  STDMETHOD(QueryResourceResidency)(IUnknown* const* ppResources, DXGI_RESIDENCY* pResidencyStatus,
                                    UINT NumResources) PURE;
  STDMETHOD(SetGPUThreadPriority)(INT Priority) PURE;
  STDMETHOD(GetGPUThreadPriority)(INT* pPriority) PURE;
};

struct IDXGIFactory1 : public IDXGIFactory {
  STDMETHOD(EnumAdapters1)(UINT Adapter, IDXGIAdapter1** ppAdapter) PURE;
  // Turns FALSE once the set of adapters has changed since the factory was created; the factory
  // does not refresh itself, so a new one is needed.
  STDMETHOD_(BOOL, IsCurrent)() PURE;
};

struct IDXGIAdapter1 : public IDXGIAdapter {
  STDMETHOD(GetDesc1)(DXGI_ADAPTER_DESC1* pDesc) PURE;
};

struct IDXGIDevice1 : public IDXGIDevice {
  // Accepts 1 to 16 queued frames, and 0 restores the default of 3. Fewer frames shorten input
  // delay but give the CPU less room to run ahead.
  STDMETHOD(SetMaximumFrameLatency)(UINT MaxLatency) PURE;
  STDMETHOD(GetMaximumFrameLatency)(UINT* pMaxLatency) PURE;
};

// Emits the __uuidof binding and the IID_ constant from the same digits, with the semicolon
// included. It is undefined after the list so that the helper name does not leak to includers.
#define DXGI_IID_(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  __CRT_UUID_DECL(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)  \
  DEFINE_GUID(IID_##name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8);
DXGI_IID_(IDXGIObject, 0xaec22fb8, 0x76f3, 0x4639, 0x9b, 0xe0, 0x28, 0xeb, 0x43, 0xa6, 0x7a, 0x2e)
DXGI_IID_(IDXGIDeviceSubObject, 0x3d3e0379, 0xf9de, 0x4d58, 0xbb, 0x6c, 0x18, 0xd6, 0x29, 0x92, 0xf1, 0xa6)
DXGI_IID_(IDXGIResource, 0x035f3ab4, 0x482e, 0x4e50, 0xb4, 0x1f, 0x8a, 0x7f, 0x8b, 0xd8, 0x96, 0x0b)
DXGI_IID_(IDXGIKeyedMutex, 0x9d8e1289, 0xd7b3, 0x465f, 0x81, 0x26, 0x25, 0x0e, 0x34, 0x9a, 0xf8, 0x5d)
DXGI_IID_(IDXGISurface, 0xcafcb56c, 0x6ac3, 0x4889, 0xbf, 0x47, 0x9e, 0x23, 0xbb, 0xd2, 0x60, 0xec)
DXGI_IID_(IDXGISurface1, 0x4ae63092, 0x6327, 0x4c1b, 0x80, 0xae, 0xbf, 0xe1, 0x2e, 0xa3, 0x2b, 0x86)
DXGI_IID_(IDXGIAdapter, 0x2411e7e1, 0x12ac, 0x4ccf, 0xbd, 0x14, 0x97, 0x98, 0xe8, 0x53, 0x4d, 0xc0)
DXGI_IID_(IDXGIOutput, 0xae02eedb, 0xc735, 0x4690, 0x8d, 0x52, 0x5a, 0x8d, 0xc2, 0x02, 0x13, 0xaa)
DXGI_IID_(IDXGISwapChain, 0x310d36a0, 0xd2e7, 0x4c0a, 0xaa, 0x04, 0x6a, 0x9d, 0x23, 0xb8, 0x88, 0x6a)
DXGI_IID_(IDXGIFactory, 0x7b7166ec, 0x21c7, 0x44ae, 0xb2, 0x1a, 0xc9, 0xae, 0x32, 0x1a, 0xe3, 0x69)
DXGI_IID_(IDXGIDevice, 0x54ec77fa, 0x1377, 0x44e6, 0x8c, 0x32, 0x88, 0xfd, 0x5f, 0x44, 0xc8, 0x4c)
DXGI_IID_(IDXGIFactory1, 0x770aae78, 0xf26f, 0x4dba, 0xa8, 0x29, 0x25, 0x3c, 0x83, 0xd1, 0xb3, 0x87)
DXGI_IID_(IDXGIAdapter1, 0x29038f61, 0x3839, 0x4626, 0x91, 0xfd, 0x08, 0x68, 0x79, 0x01, 0x1a, 0x05)
DXGI_IID_(IDXGIDevice1, 0x77db970f, 0x6276, 0x48ba, 0xba, 0x28, 0x07, 0x01, 0x43, 0xb4, 0x39, 0x2c)
#undef DXGI_IID_

extern "C" {
// extern "C" keeps the exported names unmangled, so they can be looked up by plain name. riid must
// match the type behind ppFactory, as the void pointer gives the compiler nothing to check.
D3D11_API HRESULT WINAPI CreateDXGIFactory(REFIID riid, void** ppFactory);
// The entry point to use for IDXGIFactory1; one process should not mix factories from both
// functions.
D3D11_API HRESULT WINAPI CreateDXGIFactory1(REFIID riid, void** ppFactory);
}
