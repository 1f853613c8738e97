#include "TextureDrivers/DX11DummyTextureDriver.h"

#include <cstring>

#include "TextureDrivers/InMemoryTexture.h"
#include "TextureDrivers/TextureDriverRegistration.h"
#include "Textures/DX11Texture.h"

namespace RenderAPI {
namespace {

TextureDriverRegistration<DX11DummyTextureDriver> dummyDriverRegistration("DummyTextureDriver");

constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

}  // namespace

DX11DummyTextureDriver::DX11DummyTextureDriver() : colours(8) {
    colours.max_load_factor(1.0f);
    colours.emplace("DummyWhiteTexture", rgba(255, 255, 255, 255));
    colours.emplace("DummyTransparentWhiteTexture", rgba(255, 255, 255, 0));
    colours.emplace("DummyTransparentBlackTexture", rgba(0, 0, 0, 0));
    colours.emplace("DummyWhiteILSTexture", rgba(252, 252, 252, 255));
    colours.emplace(kCubeName, rgba(0, 0, 0, 0));
    for (const char* stem : {"empty", "black"}) {
        for (const char* suffix : {"", ".dds", ".tga", ".bmp", ".bmp.dds", ".tga.dds", ".png", ".png.dds", ".jpg",
                                   ".jpg.dds"}) {
            colours.emplace(ko::basic_string<char>(stem) + suffix, rgba(0, 0, 0, 0));
        }
    }
}

bool DX11DummyTextureDriver::init(DX11Renderer* renderer) {
    owner = renderer;
    return true;
}

bool DX11DummyTextureDriver::colourOf(const char* name, std::uint32_t& colour) {
    if (!name) return false;
    ko::lock_guard guard(lock);
    const auto it = colours.find(name);
    if (it == colours.end()) return false;
    colour = it->second;
    return true;
}

bool DX11DummyTextureDriver::exists(const char* name) {
    std::uint32_t colour = 0;
    return colourOf(name, colour);
}

bool DX11DummyTextureDriver::load(DX11Texture* texture, const char* name, const TextureLoadParams&) {
    if (!texture) return false;
    ko::lock_guard guard(lock);
    std::uint32_t colour = 0;
    if (!colourOf(name, colour)) return false;

    const bool cube = std::strcmp(name, kCubeName) == 0;
    InMemoryTextureSpec spec;
    spec.texture.Width = spec.texture.Height = 1;
    spec.texture.MipLevels = 1;
    spec.texture.ArraySize = cube ? 6 : 1;
    spec.texture.Format = cube ? DXGI_FORMAT_R11G11B10_FLOAT : DXGI_FORMAT_R8G8B8A8_UNORM;
    spec.texture.SampleDesc.Count = 1;
    spec.texture.Usage = D3D11_USAGE_IMMUTABLE;
    spec.texture.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    spec.texture.MiscFlags = cube ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;
    // Every face of the cube starts from the same four bytes.
    D3D11_SUBRESOURCE_DATA faces[6];
    for (D3D11_SUBRESOURCE_DATA& face : faces) face = {&colour, 4, 0};
    spec.initialData = faces;
    spec.view.Format = spec.texture.Format;
    if (cube) {
        spec.view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
        spec.view.TextureCube.MostDetailedMip = 0;
        spec.view.TextureCube.MipLevels = 1;
    } else {
        spec.view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        spec.view.Texture2D.MostDetailedMip = 0;
        spec.view.Texture2D.MipLevels = 1;
    }
    spec.desc = TextureDesc(nullptr, 1, 1, 1, 1, cube ? render::FMT_R11G11B10F : render::FMT_R8G8B8A8, 1,
                            cube ? TEXTURE_TYPE_CUBE : TEXTURE_TYPE_2D, 0, render::MSAA_NONE);
    // When the device refuses, the list gives the texture a fallback.
    return publishInMemoryTexture(owner, texture, name, spec);
}

}  // namespace RenderAPI
