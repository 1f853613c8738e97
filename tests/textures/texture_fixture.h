// A renderer with a software device and no start-up, and a texture manager over it: enough for
// texture objects, the driver list and the manager. Live device objects and the texture
// statistics are checked against their start when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <d3d11.h>

#include <d3d11/test_control.h>
#include <ko/test_control.h>
#include <videomemory/test_control.h>
#include <win32/test_control.h>

#include "Renderer/DX11Renderer.h"
#include "RenderAPI/IRenderAPI.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureManager.h"

namespace textures_test {

// Holds one COM reference.
template <class T>
struct Com {
    T* p = nullptr;
    Com() = default;
    explicit Com(T* object) : p(object) {}
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() { reset(); }
    void reset() {
        if (p) p->Release();
        p = nullptr;
    }
    T** put() {
        reset();
        return &p;
    }
    T* get() const { return p; }
    T* operator->() const { return p; }
};

// A `side` x `side` RGBA8 2D texture of one mip and one slice.
inline D3D11_TEXTURE2D_DESC rgbaTextureDesc(UINT side, UINT bindFlags, D3D11_USAGE usage = D3D11_USAGE_DEFAULT) {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = d.Height = side;
    d.MipLevels = d.ArraySize = 1;
    d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc.Count = 1;
    d.Usage = usage;
    d.BindFlags = bindFlags;
    return d;
}

class RendererFixture : public ::testing::Test {
protected:
    void SetUp() override {
        d3d11::test::resetAll();
        win32::test::resetAll();
        videomemory::test::reset();
        ko::test::setLogCapture(true, false);
        ko::test::clearCapturedLogs();
        ko::test::setDeterministicTasks(deterministicTasks());
        renderer = new RenderAPI::DX11Renderer();
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                          D3D11_SDK_VERSION, &renderer->device, nullptr, &renderer->context));
        baselineObjects = d3d11::test::liveObjects(renderer->device).size();
        RenderAPI::pRenderApi = renderer;
        if (makeManager()) {
            manager = new RenderAPI::DX11TextureManager(renderer);
            renderer->textureManager = manager;
        }
        baselineCount = statistic(render::N_TEXTURES_MEMORY);
        baselineBytes = statistic(render::TEXTURES_MEMORY);
    }

    void TearDown() override {
        deleteManager();
        EXPECT_EQ(baselineCount, statistic(render::N_TEXTURES_MEMORY)) << "texture count drifted";
        EXPECT_EQ(baselineBytes, statistic(render::TEXTURES_MEMORY)) << "texture bytes drifted";
        if (renderer->device) {
            EXPECT_EQ(baselineObjects, d3d11::test::liveObjects(renderer->device).size())
                << d3d11::test::liveObjectReport(renderer->device);
        }
        RenderAPI::pRenderApi = nullptr;
        renderer->shutdown();
        ko::test::setDeterministicTasks(false);
        ko::test::setLogCapture(false);
        d3d11::test::resetAll();
        win32::test::resetAll();
        videomemory::test::reset();
    }

    // Ends the manager early (a test of its destructor); TearDown then checks what is left.
    void deleteManager() {
        if (!manager) return;
        ko::test::setDeterministicTasks(false);
        delete manager;
        manager = nullptr;
        renderer->textureManager = nullptr;
    }

    virtual bool deterministicTasks() const { return true; }
    virtual bool makeManager() const { return true; }

    std::int64_t statistic(int counter) const { return renderer->statistics.getValue(counter); }
    ID3D11Device* device() const { return renderer->device; }
    ID3D11DeviceContext* context() const { return renderer->context; }

    // Reads subresource `sub` of a 2D texture back through a staging copy: row `y` starts at
    // y * rowPitch of the returned bytes.
    std::vector<std::uint8_t> readBack2D(ID3D11Texture2D* texture, UINT sub, UINT* rowPitch) {
        D3D11_TEXTURE2D_DESC d{};
        texture->GetDesc(&d);
        d.Usage = D3D11_USAGE_STAGING;
        d.BindFlags = 0;
        d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        d.MiscFlags = 0;
        Com<ID3D11Texture2D> staging;
        EXPECT_EQ(S_OK, device()->CreateTexture2D(&d, nullptr, staging.put()));
        context()->CopyResource(staging.get(), texture);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(S_OK, context()->Map(staging.get(), sub, D3D11_MAP_READ, 0, &mapped));
        const UINT mipHeight = std::max<UINT>(1, d.Height >> (sub % d.MipLevels));
        std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(mapped.pData),
                                        static_cast<const std::uint8_t*>(mapped.pData) + mapped.RowPitch * mipHeight);
        *rowPitch = mapped.RowPitch;
        context()->Unmap(staging.get(), sub);
        return bytes;
    }

    RenderAPI::DX11Renderer* renderer = nullptr;
    RenderAPI::DX11TextureManager* manager = nullptr;
    std::size_t baselineObjects = 0;
    std::int64_t baselineCount = 0;
    std::int64_t baselineBytes = 0;
};

}  // namespace textures_test
