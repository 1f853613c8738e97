// A scripted texture driver: it takes the names it is given, loads each as a 4 x 4 RGBA texture
// (64 bytes counted in the statistics, or the figure bytesByName gives the name) or fails it, and
// can hold its loads at a gate.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <d3d11.h>

#include "Renderer/DX11Renderer.h"
#include "TextureDrivers/ITextureDriver.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureFromFileInternalImpl.h"
#include "texture_fixture.h"

namespace textures_test {

class FakeBuffer final : public kovfs::IBuffer {
public:
    explicit FakeBuffer(std::string bytes) : bytes_(std::move(bytes)) {
        data_ = bytes_.data();
        size_ = bytes_.size();
    }
    void destroy() override { delete this; }

private:
    std::string bytes_;
};

class FakeDriver final : public RenderAPI::ITextureDriver {
public:
    FakeDriver(std::set<std::string> taken = {}, std::set<std::string> failed = {})
        : names(std::move(taken)), failing(std::move(failed)) {}

    bool init(RenderAPI::DX11Renderer* renderer) override {
        owner = renderer;
        return initResult;
    }

    bool load(RenderAPI::DX11Texture* texture, const char* name, const RenderAPI::TextureLoadParams& params) override {
        if (!takes(name)) return false;
        // As a file driver names the texture by its file, while the placeholder is still in.
        if (renames) texture->desc.name = std::string("/files/") + name;
        auto* impl = new RenderAPI::DX11TextureFromFileInternalImpl(this, params);
        texture->setInternal(impl);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!open.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        {
            std::lock_guard<std::mutex> guard(mutex);
            loadedNames.push_back(name);
            lastParams = params;
            loadThreads.push_back(std::this_thread::get_id());
        }
        loads.fetch_add(1);
        if (failing.count(name)) {
            impl->finishLoad(false);
            return true;
        }
        fillTexture(texture, name);
        impl->finishLoad(true);
        return true;
    }

    ko::Ptr<kovfs::IBuffer> readFile(const char* name) override {
        if (!takes(name)) return {};
        return ko::Ptr<kovfs::IBuffer>(new FakeBuffer(bytesTag + ":" + name));
    }
    bool exists(const char* name) override { return takes(name); }
    ko::basic_string<char> getVersion(const char*) override {
        std::lock_guard<std::mutex> guard(mutex);
        return stamp;
    }
    void reload(RenderAPI::DX11Texture* texture, const ko::basic_string<char>& name) override {
        reloads.fetch_add(1);
        std::lock_guard<std::mutex> guard(mutex);
        reloadOrder.push_back("reload:" + name);
        (void)texture;
    }

    void setStamp(const std::string& s) {
        std::lock_guard<std::mutex> guard(mutex);
        stamp = s;
    }
    bool takes(const char* name) const { return names.count(name) != 0 || failing.count(name) != 0; }

    // A 4 x 4 RGBA image whose texels all hold `value`.
    void fillTexture(RenderAPI::DX11Texture* texture, const char* name) {
        std::vector<std::uint32_t> texels(16, value);
        const D3D11_TEXTURE2D_DESC d = rgbaTextureDesc(4, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_IMMUTABLE);
        const D3D11_SUBRESOURCE_DATA init{texels.data(), 16, 0};
        ID3D11Texture2D* resource = nullptr;
        ID3D11ShaderResourceView* view = nullptr;
        if (FAILED(owner->device->CreateTexture2D(&d, &init, &resource))) return;
        owner->device->CreateShaderResourceView(resource, nullptr, &view);
        const RenderAPI::TextureDesc desc(name, 4, 4, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0, render::MSAA_NONE);
        texture->setResource(desc, resource, view);
        std::uint64_t bytes = 64;
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (auto it = bytesByName.find(name); it != bytesByName.end()) bytes = it->second;
        }
        texture->memoryBytes = bytes;
        texture->countMemory(&owner->statistics, bytes);
    }

    std::set<std::string> names;
    std::set<std::string> failing;
    bool initResult = true;
    bool renames = false;
    std::uint32_t value = 0xff0000ffu;
    std::string bytesTag = "fake";
    std::atomic<bool> open{true};
    std::atomic<int> loads{0};
    std::atomic<int> reloads{0};
    std::mutex mutex;
    std::string stamp = "1";
    std::vector<std::string> loadedNames;
    std::vector<std::string> reloadOrder;
    std::vector<std::thread::id> loadThreads;
    std::map<std::string, std::uint64_t> bytesByName;  // counted bytes of a name's image
    RenderAPI::TextureLoadParams lastParams;
};

}  // namespace textures_test
