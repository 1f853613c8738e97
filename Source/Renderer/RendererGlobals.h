#pragma once

// Process-wide values of the renderer core, from library load to unload.

#include <cstdint>

#include <d3d11_4.h>
#include <windows.h>

#include "ko/string.h"

// "options.graphics.adapter_name" as wide text; the output finder prefix-matches output names to it.
extern ko::basic_string<WCHAR> adapterName;

// GPUs in alternate-frame rendering and the one rendering the current frame, when no vendor
// layer answers.
extern std::int32_t coreCount;
extern std::int32_t coreIdx;

// Device-removed notification of a device made on the default adapter.
extern HANDLE deviceRemovedEvent;
extern ID3D11Device4* device4;
extern DWORD deviceRemovedCookie;
