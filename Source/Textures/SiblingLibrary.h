#pragma once

// The one place where the renderer loads a library of its own at run time.

#include <windows.h>

namespace RenderAPI {

// Loads the library `fileName` (a bare file name such as "vevorud_uzo.dll") from the folder of the
// renderer's own module, never through the search path; null when it is not there.
HMODULE loadSiblingLibrary(const char* fileName);

}  // namespace RenderAPI
