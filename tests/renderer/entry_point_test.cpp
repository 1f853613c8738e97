// The library as the host meets it: loaded at run time, one C entry point, one renderer.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "Renderer/DX11Renderer.h"
#include "RenderAPI/IRenderAPI.h"

namespace {

using CreateRendererFn = RenderAPI::IRenderAPI* (*)();

CreateRendererFn toCreateRenderer(FARPROC entry) {
    return reinterpret_cast<CreateRendererFn>(reinterpret_cast<void (*)()>(entry));
}

TEST(RendererEntryPoint, LoadsAtRunTimeAndMakesARenderer) {
    HMODULE module = LoadLibraryA("dx11renderer.dll");
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    FARPROC entry = GetProcAddress(module, "createRenderer");
    ASSERT_NE(entry, nullptr) << "error " << GetLastError();

    RenderAPI::IRenderAPI* renderer = toCreateRenderer(entry)();
    ASSERT_NE(renderer, nullptr);
    RenderAPI::pRenderApi = renderer;
    EXPECT_STREQ(renderer->getBackendName(), "dx11");
    EXPECT_EQ(renderer->dev(), nullptr);
    EXPECT_EQ(renderer->devCtx(), nullptr);
    EXPECT_EQ(renderer->getHMD(), nullptr);
    RenderAPI::pRenderApi = nullptr;
    renderer->shutdown();

    EXPECT_TRUE(FreeLibrary(module));
}

TEST(RendererEntryPoint, EachCallMakesANewRenderer) {
    RenderAPI::IRenderAPI* first = createRenderer();
    RenderAPI::IRenderAPI* second = createRenderer();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    first->shutdown();
    second->shutdown();
}

// The host finds only the entry point by name; the library's own helpers stay inside it.
TEST(RendererEntryPoint, ExportsOnlyTheEntryPointAndTheRendererClass) {
    HMODULE module = LoadLibraryA("dx11renderer.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "createRenderer"), nullptr);
    // A member of the exported class.
    EXPECT_NE(GetProcAddress(module, "_ZNK9RenderAPI12DX11Renderer14getBackendNameEv"), nullptr);
    // Internal functions, by their mangled names.
    for (const char* hidden : {"_Z10logMessagePKciS0_z", "_Z14getHResultNamei", "_Z14formatToBufferPcmPKcz",
                               "_ZN9RenderAPI18inertShaderManagerEv", "logMessage", "getHResultName"}) {
        SCOPED_TRACE(hidden);
        EXPECT_EQ(GetProcAddress(module, hidden), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    }
    EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
