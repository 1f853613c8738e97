// The AMD GPU Services interface, as far as the renderer's multi-GPU layer calls it: start and
// end, the CrossFire GPU count, and resource creation with an inter-frame transfer type through
// the driver extensions. The entry points live in "amd_ags_x64.dll", which ships beside the
// application and which the renderer loads at run time, finding each function by name.
#pragma once

#include <d3d11.h>

#if defined(_WIN32)
#define AMD_AGS_API __cdecl
#else
#define AMD_AGS_API
#endif

typedef enum AGSReturnCode {
    AGS_SUCCESS = 0,
    AGS_INVALID_ARGS,
    AGS_OUT_OF_MEMORY,
    AGS_ERROR_MISSING_DLL,
    AGS_ERROR_LEGACY_DRIVER,
    AGS_EXTENSION_NOT_SUPPORTED,
    AGS_ADL_FAILURE,
} AGSReturnCode;

// An opened session of the library.
typedef struct AGSContext AGSContext;

// How CrossFire treats the application.
typedef enum AGSCrossfireMode {
    AGS_CROSSFIRE_MODE_DRIVER_AFR = 0,  // the driver's own alternate-frame rendering
    AGS_CROSSFIRE_MODE_EXPLICIT_AFR,    // the application tells the driver per resource
    AGS_CROSSFIRE_MODE_DISABLE,
} AGSCrossfireMode;

typedef void* (AMD_AGS_API* AGS_ALLOC_CALLBACK)(size_t size);
typedef void (AMD_AGS_API* AGS_FREE_CALLBACK)(void* pointer);

typedef struct AGSConfiguration {
    AGS_ALLOC_CALLBACK allocCallback;  // null: the library's own allocator
    AGS_FREE_CALLBACK freeCallback;
    AGSCrossfireMode crossfireMode;
} AGSConfiguration;

// What agsInit learns of the GPU and the library.
typedef struct AGSGPUInfo {
    int agsVersionMajor;
    int agsVersionMinor;
    int agsVersionPatch;
    const char* adapterString;  // the adapter's name
    const char* driverVersion;
} AGSGPUInfo;

// The driver extensions agsDriverExtensions_Init reports, one bit each.
typedef enum AGSDriverExtension {
    AGS_EXTENSION_QUADLIST = 1 << 0,
    AGS_EXTENSION_UAV_OVERLAP = 1 << 1,
    AGS_EXTENSION_DEPTH_BOUNDS_TEST = 1 << 2,
    AGS_EXTENSION_MULTIDRAWINDIRECT = 1 << 3,
    AGS_EXTENSION_MULTIDRAWINDIRECT_COUNTINDIRECT = 1 << 4,
    AGS_EXTENSION_CROSSFIRE_API = 1 << 5,  // resource creation with a transfer type
} AGSDriverExtension;

// How CrossFire keeps a resource's contents between the frames' GPUs.
typedef enum AGSAfrTransferType {
    AGS_AFR_TRANSFER_DEFAULT = 0,                // the driver decides
    AGS_AFR_TRANSFER_DISABLE = 1,                // no transfer: the application keeps them in step
    AGS_AFR_TRANSFER_1STEP_P2P = 2,              // copied to the next frame's GPU
    AGS_AFR_TRANSFER_2STEP_NO_BROADCAST = 3,     // copied to the next frame's GPU through system memory
    AGS_AFR_TRANSFER_2STEP_WITH_BROADCAST = 4,   // copied to every GPU through system memory
} AGSAfrTransferType;

extern "C" {

AGSReturnCode AMD_AGS_API agsInit(AGSContext** context, const AGSConfiguration* config, AGSGPUInfo* gpuInfo);
AGSReturnCode AMD_AGS_API agsDeInit(AGSContext* context);
AGSReturnCode AMD_AGS_API agsGetCrossfireGPUCount(AGSContext* context, int* numGPUs);
AGSReturnCode AMD_AGS_API agsDriverExtensions_Init(AGSContext* context, ID3D11Device* device,
                                                   unsigned int* extensionsSupported);
AGSReturnCode AMD_AGS_API agsDriverExtensions_CreateBuffer(AGSContext* context, const D3D11_BUFFER_DESC* desc,
                                                           const D3D11_SUBRESOURCE_DATA* data, ID3D11Buffer** buffer,
                                                           AGSAfrTransferType transferType);
AGSReturnCode AMD_AGS_API agsDriverExtensions_CreateTexture1D(AGSContext* context, const D3D11_TEXTURE1D_DESC* desc,
                                                              const D3D11_SUBRESOURCE_DATA* data,
                                                              ID3D11Texture1D** texture,
                                                              AGSAfrTransferType transferType);
AGSReturnCode AMD_AGS_API agsDriverExtensions_CreateTexture2D(AGSContext* context, const D3D11_TEXTURE2D_DESC* desc,
                                                              const D3D11_SUBRESOURCE_DATA* data,
                                                              ID3D11Texture2D** texture,
                                                              AGSAfrTransferType transferType);
AGSReturnCode AMD_AGS_API agsDriverExtensions_CreateTexture3D(AGSContext* context, const D3D11_TEXTURE3D_DESC* desc,
                                                              const D3D11_SUBRESOURCE_DATA* data,
                                                              ID3D11Texture3D** texture,
                                                              AGSAfrTransferType transferType);

}  // extern "C"
