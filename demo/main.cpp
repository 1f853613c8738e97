// A host program as the engine is one: loads the renderer library at run time, makes the
// renderer through its entry point, keeps it in the host's global and ends it again.

#include <windows.h>

#include <cstdio>

#include "RenderAPI/IRenderAPI.h"

namespace {

constexpr const char kRendererLibrary[] = "dx11renderer.dll";
constexpr const char kEntryPoint[] = "createRenderer";

using CreateRendererFn = RenderAPI::IRenderAPI* (*)();

}  // namespace

int main() {
    HMODULE module = LoadLibraryA(kRendererLibrary);
    if (!module) {
        std::fprintf(stderr, "demo_host: cannot load %s (error %lu)\n", kRendererLibrary,
                     static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    FARPROC entry = GetProcAddress(module, kEntryPoint);
    if (!entry) {
        std::fprintf(stderr, "demo_host: %s has no %s (error %lu)\n", kRendererLibrary, kEntryPoint,
                     static_cast<unsigned long>(GetLastError()));
        FreeLibrary(module);
        return 1;
    }
    // Through void(*)(), the generic function pointer type, as FARPROC is declared int(*)().
    const auto createRenderer = reinterpret_cast<CreateRendererFn>(reinterpret_cast<void (*)()>(entry));

    RenderAPI::IRenderAPI* renderer = createRenderer();
    if (!renderer) {
        std::fprintf(stderr, "demo_host: %s returned no renderer\n", kEntryPoint);
        FreeLibrary(module);
        return 1;
    }
    RenderAPI::pRenderApi = renderer;
    std::printf("demo_host: loaded %s, %s() made a renderer\n", kRendererLibrary, kEntryPoint);
    std::printf("demo_host: backend \"%s\"\n", renderer->getBackendName());

    RenderAPI::pRenderApi = nullptr;
    renderer->shutdown();
    if (!FreeLibrary(module)) {
        std::fprintf(stderr, "demo_host: FreeLibrary failed (error %lu)\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    std::printf("demo_host: renderer shut down and library freed\n");
    return 0;
}
