// The NVIDIA driver interface, as far as the renderer's multi-GPU layer calls it: start and end,
// error texts, the driver version, the alternate-frame-rendering (SLI) state of a device, and
// the inter-frame transfer hint of a resource. The entry points live in "nvapi64.dll", which the
// renderer loads at run time and finds each function of by name.
#pragma once

#include <cstdint>

#include <d3d11.h>

#if defined(_WIN32)
#define NVAPI_INTERFACE __cdecl
#else
#define NVAPI_INTERFACE
#endif

typedef std::uint32_t NvU32;
// A text of at most 63 characters and its terminator.
typedef char NvAPI_ShortString[64];

// A driver's name for a Direct3D resource.
typedef struct NVDX_ObjectHandle_* NVDX_ObjectHandle;
#define NVDX_OBJECT_NONE ((NVDX_ObjectHandle)0)

typedef enum _NvAPI_Status {
    NVAPI_OK = 0,
    NVAPI_ERROR = -1,
    NVAPI_LIBRARY_NOT_FOUND = -2,
    NVAPI_NO_IMPLEMENTATION = -3,
    NVAPI_API_NOT_INITIALIZED = -4,
    NVAPI_INVALID_ARGUMENT = -5,
    NVAPI_NVIDIA_DEVICE_NOT_FOUND = -6,
    NVAPI_INCOMPATIBLE_STRUCT_VERSION = -9,
} NvAPI_Status;

// A structure's version word: its size in the low 16 bits, its version above.
#define MAKE_NVAPI_VERSION(type, version) (NvU32)(sizeof(type) | ((version) << 16))

// The alternate-frame-rendering state of a device, first version.
typedef struct {
    NvU32 version;                // NV_GET_CURRENT_SLI_STATE_VER1
    NvU32 maxNumAFRGroups;        // the most AFR groups the system allows
    NvU32 numAFRGroups;           // the AFR groups in use (1: a single GPU)
    NvU32 currentAFRIndex;        // the group rendering the current frame
    NvU32 nextFrameAFRIndex;      // the group that renders the next frame
    NvU32 previousFrameAFRIndex;  // the group that rendered the previous frame
    NvU32 bIsCurAFRGroupNew;      // whether the current group is new (first frame of the group)
    NvU32 reserved;
} NV_GET_CURRENT_SLI_STATE_V1;
typedef NV_GET_CURRENT_SLI_STATE_V1 NV_GET_CURRENT_SLI_STATE;
#define NV_GET_CURRENT_SLI_STATE_VER1 MAKE_NVAPI_VERSION(NV_GET_CURRENT_SLI_STATE_V1, 1)

// Resource hints: the SLI category and its one hint, whether the application keeps a resource's
// contents in step between the frames' GPUs itself (value 1: the driver need not copy them).
typedef enum {
    NVAPI_D3D_SRH_CATEGORY_SLI = 1,
} NVAPI_D3D_SETRESOURCEHINT_CATEGORY;
typedef enum {
    NVAPI_D3D_SRH_SLI_APP_CONTROLLED_INTERFRAME_CONTENT_SYNC = 1,
} NVAPI_D3D_SETRESOURCEHINT_SLI;

extern "C" {

// Starts the interface; NVAPI_OK, or why it cannot be used.
NvAPI_Status NVAPI_INTERFACE NvAPI_Initialize();
// Ends what NvAPI_Initialize started.
NvAPI_Status NVAPI_INTERFACE NvAPI_Unload();
// The text of a status.
NvAPI_Status NVAPI_INTERFACE NvAPI_GetErrorMessage(NvAPI_Status status, NvAPI_ShortString text);
// The display driver's version (e.g. 41234 for 412.34) and its build branch text.
NvAPI_Status NVAPI_INTERFACE NvAPI_SYS_GetDriverAndBranchVersion(NvU32* driverVersion, NvAPI_ShortString branch);
// The SLI state of `device`; the record's version word must be set by the caller.
NvAPI_Status NVAPI_INTERFACE NvAPI_D3D_GetCurrentSLIState(IUnknown* device, NV_GET_CURRENT_SLI_STATE* state);
// The driver's handle of a resource made on `device`.
NvAPI_Status NVAPI_INTERFACE NvAPI_D3D_GetObjectHandleForResource(IUnknown* device, IUnknown* resource,
                                                                  NVDX_ObjectHandle* handle);
// Sets hint `hint` of `category` on a resource; *value is the hint's value.
NvAPI_Status NVAPI_INTERFACE NvAPI_D3D_SetResourceHint(IUnknown* device, NVDX_ObjectHandle resource,
                                                       NVAPI_D3D_SETRESOURCEHINT_CATEGORY category, NvU32 hint,
                                                       NvU32* value);

}  // extern "C"
