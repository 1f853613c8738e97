// Texture arrays and slices from files: the file drivers' scratch tree, plus slice images of
// chosen sizes, level counts and formats, and the list files that name them.
#pragma once

#include <DirectXTex.h>

#include <string>
#include <vector>

#include "driver_fixture.h"

namespace drivers_test {

// A DDS image: `levels` levels (0: the full chain) of `format`, every byte of item i at level m
// set to seed + 16 * i + m, `items` items (6 with `cube`).
inline std::vector<std::uint8_t> ddsImage(std::size_t width, std::size_t height, std::size_t levels,
                                          std::uint8_t seed, DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM,
                                          std::size_t items = 1, bool cube = false) {
    DirectX::ScratchImage image;
    if (cube) {
        image.InitializeCube(format, width, height, 1, levels);
    } else {
        image.Initialize2D(format, width, height, items, levels);
    }
    const DirectX::TexMetadata& meta = image.GetMetadata();
    for (std::size_t item = 0; item < meta.arraySize; ++item)
        for (std::size_t level = 0; level < meta.mipLevels; ++level) {
            const DirectX::Image* level0 = image.GetImage(level, item, 0);
            std::memset(level0->pixels, seed + 16 * int(item) + int(level), level0->slicePitch);
        }
    DirectX::Blob blob;
    DirectX::SaveToDDSMemory(image.GetImages(), image.GetImageCount(), meta, DirectX::DDS_FLAGS_NONE, blob);
    const auto* p = static_cast<const std::uint8_t*>(blob.GetBufferPointer());
    return std::vector<std::uint8_t>(p, p + blob.GetBufferSize());
}

class ArrayFixture : public DriverFixture {
protected:
    // "/textures/<name>" holds a list whose array is the given Lua table constructor.
    void writeList(const std::string& name, const std::string& chunk) {
        writeFile("textures/" + name, std::vector<std::uint8_t>(chunk.begin(), chunk.end()));
    }
    void writeSlice(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        writeFile("textures/" + name, bytes);
    }
    RenderAPI::DX11Texture* arrayOf(const RenderAPI::TexturePtr& t) { return dx(t); }
    // Every byte of subresource `sub` of the texture's 2D resource, rows packed.
    std::vector<std::uint8_t> subresource(RenderAPI::DX11Texture* texture, UINT sub) {
        auto* resource = static_cast<ID3D11Texture2D*>(texture->resource);
        if (!resource) return {};
        D3D11_TEXTURE2D_DESC d{};
        resource->GetDesc(&d);
        UINT pitch = 0;
        std::vector<std::uint8_t> rows = readBack2D(resource, sub, &pitch);
        const UINT level = sub % d.MipLevels;
        const UINT width = std::max<UINT>(1, d.Width >> level), height = std::max<UINT>(1, d.Height >> level);
        std::vector<std::uint8_t> out;
        for (UINT y = 0; y < height; ++y)
            out.insert(out.end(), rows.begin() + y * pitch, rows.begin() + y * pitch + width * 4);
        return out;
    }
    static std::vector<std::uint8_t> filled(std::size_t bytes, std::uint8_t value) {
        return std::vector<std::uint8_t>(bytes, value);
    }
};

}  // namespace drivers_test
