// Textures loaded by one driver at a time, outside the manager's driver list: each target is a
// fresh texture of the manager in state 0, as the list hands it to a driver.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <vector>

#include "texture_fixture.h"
#include "Textures/DX11TextureInternalDummy.h"
#include "Textures/DX11TextureInternalImpl.h"

namespace drivers_test {

class DriverTargetFixture : public textures_test::RendererFixture {
protected:
    void SetUp() override {
        RendererFixture::SetUp();
        // What the manager said while starting is not what these tests count.
        ko::test::clearCapturedLogs();
    }
    // `sharedPlaceholder`: the manager's own placeholder, never deleted, which other threads may
    // read while a load replaces it; a texture that keeps it cannot be deleted, so only loads
    // that succeed may use it.
    RenderAPI::TexturePtr makeTarget(const char* name, bool sharedPlaceholder = false) {
        RenderAPI::IDX11TextureInternal* placeholder =
            sharedPlaceholder ? static_cast<RenderAPI::IDX11TextureInternal*>(&RenderAPI::DX11TextureInternalDummy::instance)
                              : new RenderAPI::DX11TextureInternalImpl(RenderAPI::TEXTURE_STATE_PLACEHOLDER);
        auto* texture = new RenderAPI::DX11Texture(name, placeholder, "builtin_test");
        texture->manager = manager;
        return RenderAPI::TexturePtr(texture);
    }
    static RenderAPI::DX11Texture* dx(const RenderAPI::TexturePtr& t) {
        return static_cast<RenderAPI::DX11Texture*>(t.get());
    }
    D3D11_TEXTURE2D_DESC desc2D(const RenderAPI::TexturePtr& t) {
        D3D11_TEXTURE2D_DESC d{};
        if (auto* resource = static_cast<ID3D11Texture2D*>(dx(t)->resource)) resource->GetDesc(&d);
        return d;
    }
    // Subresource `sub` of the texture's 2D resource, rows packed (width * 4 bytes each).
    std::vector<std::uint8_t> pixels(const RenderAPI::TexturePtr& t, UINT sub = 0) {
        auto* resource = static_cast<ID3D11Texture2D*>(dx(t)->resource);
        if (!resource) return {};
        D3D11_TEXTURE2D_DESC d{};
        resource->GetDesc(&d);
        UINT pitch = 0;
        std::vector<std::uint8_t> rows = readBack2D(resource, sub, &pitch);
        const UINT width = std::max<UINT>(1, d.Width >> (sub % d.MipLevels));
        const UINT height = std::max<UINT>(1, d.Height >> (sub % d.MipLevels));
        std::vector<std::uint8_t> out;
        for (UINT y = 0; y < height; ++y)
            out.insert(out.end(), rows.begin() + y * pitch, rows.begin() + y * pitch + width * 4);
        return out;
    }
};

}  // namespace drivers_test
