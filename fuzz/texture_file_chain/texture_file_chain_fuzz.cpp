// Texture files are outside input: this target runs the whole chain of the file drivers on one
// file, as a host's load does: name resolution, the read, decoding (DDS, then the codecs, then
// TGA), the declared-size check, mip generation, the mip skip and the creation on the software
// device, then the release.
//
// Input: byte 0 picks the load parameter (0: the manager's defaults, else an explicit skip of
// byte 0 - 1 levels), byte 1 the texture kind; the rest is the file.
#include <d3d11.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "../fuzz_scratch.h"
#include "RenderAPI/RenderAPI.h"
#include "Renderer/DX11Renderer.h"
#include "TextureDrivers/DX11DefTextureDriver.h"
#include "TextureDrivers/DX11VFSTextureDriver.h"
#include "Textures/DX11TextureManager.h"
#include "ko/log.h"
#include "ko/test_control.h"

namespace {

std::filesystem::path g_root;
RenderAPI::DX11Renderer* g_renderer = nullptr;
RenderAPI::DX11TextureManager* g_manager = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ko_set_max_log_level(0);
    g_root = fuzzScratchDir("dx11r_fuzz_texture_file_chain");
    std::filesystem::create_directories(g_root / "textures");
    ko::test::setVfsBaseDir(g_root.c_str());
    g_renderer = new RenderAPI::DX11Renderer();
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                 &g_renderer->device, nullptr, &g_renderer->context)))
        return 1;
    RenderAPI::pRenderApi = g_renderer;
    g_manager = new RenderAPI::DX11TextureManager(g_renderer);
    g_renderer->textureManager = g_manager;
    ko::lock_guard guard(g_manager->registry.mutex);
    g_manager->driverList.add(new RenderAPI::DX11VFSTextureDriver());
    g_manager->driverList.add(new RenderAPI::DX11DefTextureDriver());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || !g_manager) return 0;
    const std::uint32_t loadParam = data[0] == 0 ? RenderAPI::kDefaultLoadParam : std::uint32_t(data[0] - 1);
    const std::uint32_t kind = data[1] % 5;
    {
        std::ofstream out(g_root / "textures" / "fuzz.img", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 2), std::streamsize(size - 2));
    }
    {
        RenderAPI::TexturePtr texture = g_manager->loadTexture("fuzz.img", true, loadParam, kind, "fuzz");
        if (texture) texture->getState();
    }
    // The released texture leaves the cache, so the next input is loaded anew.
    g_manager->collectGarbage();
    return 0;
}
