#pragma once

// The one place where the renderer loads a library of its own at run time.

#include <windows.h>

namespace RenderAPI {

// Loads the library `fileName` (a bare file name such as "vevorud_uzo.dll") that ships beside the
// renderer; null when it cannot be loaded.
HMODULE loadSiblingLibrary(const char* fileName);

}  // namespace RenderAPI
