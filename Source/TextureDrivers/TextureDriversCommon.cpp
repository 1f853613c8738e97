#include "TextureDrivers/TextureDriversCommon.h"

#include <new>
#include <vector>

#include "Renderer/DX11Renderer.h"
#include "Common/Formats.h"
#include "Common/Log.h"
#include "Frame/TdrCommands.h"
#include "RenderAPI/Formats.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureFromFileInternalImpl.h"

namespace RenderAPI {
namespace {

bool isPowerOfTwo(std::size_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Releases a COM reference at scope end unless handed on.
template <class T>
struct Held {
    T* p = nullptr;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (p) p->Release();
    }
    T* release() {
        T* out = p;
        p = nullptr;
        return out;
    }
};

}  // namespace

ko::BlockPool& textureLoadRequestPool() {
    static ko::BlockPool pool(sizeof(TextureLoadRequest), 1024, "Source/TextureDrivers/TextureDriversCommon", 16);
    return pool;
}

TextureLoadRequest* newTextureLoadRequest(DX11Texture* texture, DX11Renderer* owner, const ko::basic_string<char>& name,
                                          DX11TextureFromFileInternalImpl* impl) {
    void* block = textureLoadRequestPool().alloc();
    if (!block) {
        logMessage(kLogChannel, kLogFailure, "no memory for the load request of texture '%s'", name.c_str());
        return nullptr;
    }
    return ::new (block) TextureLoadRequest(texture, owner, name, impl);
}

bool climbsOut(const ko::basic_string<char>& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == ko::basic_string<char>::npos) end = path.size();
        if (end - start == 2 && path.compare(start, 2, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

void processTextureLoadRequest(TextureLoadRequest* request) {
    // The process is ending after a device removal: nothing would use the texture.
    if (deviceRemovalEndsProcess()) {
        finishTextureLoadRequest(request, TEXTURE_STATE_FAILED);
        return;
    }
    ko::Ptr<kovfs::IBuffer> buffer = kovfs::read_file(request->name.c_str(), false);
    // A file with no bytes reads as empty too: there is nothing to decode.
    if (!buffer || buffer->size() == 0) {
        finishTextureLoadRequest(request, TEXTURE_STATE_FAILED);
        return;
    }
    decodeAndCreateTexture(request, *buffer);
}

void decodeAndCreateTexture(TextureLoadRequest* request, const kovfs::IBuffer& buffer) {
    decodeImageLogged(request, buffer);
    // A failed mip chain still leaves the first level to create from.
    const bool created = createTextureFromImage(request);
    finishTextureLoadRequest(request, created ? TEXTURE_STATE_READY : TEXTURE_STATE_FAILED);
}

HRESULT decodeImage(const kovfs::IBuffer& buffer, DirectX::ScratchImage& image) {
    return decodeImage(buffer.data(), buffer.size(), image);
}

HRESULT decodeImage(const void* data, std::size_t size, DirectX::ScratchImage& image) {
    using namespace DirectX;
    if (SUCCEEDED(LoadFromDDSMemory(data, size, DDS_FLAGS_NONE, nullptr, image))) return S_OK;
    HRESULT hr = LoadFromWICMemory(data, size, WIC_FLAGS_NONE, nullptr, image);
    if (FAILED(hr)) {
        hr = LoadFromTGAMemory(data, size, nullptr, image);
        if (FAILED(hr)) return hr;
    }
    const TexMetadata& meta = image.GetMetadata();
    if (!isPowerOfTwo(meta.width) || !isPowerOfTwo(meta.height)) return S_OK;
    ScratchImage chain;
    hr = GenerateMipMaps(*image.GetImage(0, 0, 0), TEX_FILTER_DEFAULT, 0, chain);
    if (FAILED(hr)) return hr;
    image = std::move(chain);
    return S_OK;
}

bool decodeImageLogged(TextureLoadRequest* request, const kovfs::IBuffer& buffer) {
    const HRESULT hr = decodeImage(buffer, request->image);
    if (FAILED(hr)) {
        logMessage(kLogChannel, kLogFailure, "Can't load image '%s'. Reason: %s", request->name.c_str(),
                   getHResultDescription(hr).c_str());
        return false;
    }
    return true;
}

MipSkip computeMipSkip(const DirectX::TexMetadata& meta, std::uint32_t skipMips, std::uint32_t minSize) {
    MipSkip out;
    out.metadata = meta;
    if (!(meta.width > minSize && meta.height > minSize && meta.depth == 1) || meta.mipLevels == 0) return out;
    std::size_t skip = std::min<std::size_t>(skipMips, meta.mipLevels - 1);
    auto side = [](std::size_t v, std::size_t level) { return std::max<std::size_t>(1, v >> level); };
    while (skip > 0 && (side(meta.width, skip) < minSize || side(meta.height, skip) < minSize)) --skip;
    out.skip = skip;
    out.metadata.mipLevels = meta.mipLevels - skip;
    out.metadata.width = side(meta.width, skip);
    out.metadata.height = side(meta.height, skip);
    return out;
}

bool createTextureFromImage(TextureLoadRequest* request) {
    using namespace DirectX;
    const ScratchImage& image = request->image;
    if (image.GetImageCount() == 0) return false;
    const TexMetadata meta = image.GetMetadata();
    const char* name = request->name.c_str();
    if (meta.depth == 1 && meta.dimension == TEX_DIMENSION_TEXTURE3D) {
        logMessage(kLogChannel, kLogFailure, "Texture %s is 3d but has depth == 1.", name);
        return false;
    }
    const render::FMT_ENUM format = fmtFromDxgiFormat(meta.format);

    const TextureLoadParams params = request->impl ? request->impl->loadParams : TextureLoadParams{};
    const MipSkip kept = computeMipSkip(meta, params.skipMips, params.minSize);
    // Every item keeps its own levels from `skip` on, so the faces of a cube and the slices of an
    // array stay in place.
    std::vector<Image> images;
    if (kept.skip == 0) {
        images.assign(image.GetImages(), image.GetImages() + image.GetImageCount());
    } else {
        images.reserve(meta.arraySize * kept.metadata.mipLevels);
        for (std::size_t item = 0; item < meta.arraySize; ++item)
            for (std::size_t level = kept.skip; level < meta.mipLevels; ++level)
                images.push_back(*image.GetImage(level, item, 0));
    }

    Held<ID3D11ShaderResourceView> view;
    HRESULT hr = CreateShaderResourceViewEx(request->owner->getDevice(), images.data(), images.size(), kept.metadata,
                                            D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, 0,
                                            CREATETEX_DEFAULT, &view.p);
    if (FAILED(hr)) {
        logMessage(kLogChannel, kLogFailure, "Failed to create shader resource view for %s. Reason: %s", name,
                   getHResultDescription(hr).c_str());
        if (kept.metadata.width % 4 != 0 || kept.metadata.height % 4 != 0) {
            logMessage(kLogChannel, kLogFailure, "texture %s has with format %s dimensions %dx%d, BC* formats must be aligned by 4",
                       name, render::verbose(format), int(kept.metadata.width), int(kept.metadata.height));
        }
        return false;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
    view.p->GetDesc(&viewDesc);
    Held<ID3D11Resource> resource;
    view.p->GetResource(&resource.p);
    // MipLevels sits at the same place in the 1D, 2D, cube and 3D view descriptions.
    const std::uint32_t viewMips = viewDesc.Texture2D.MipLevels;

    DX11Texture* texture = request->texture;
    if (meta.depth == 1) {
        Held<ID3D11Texture2D> texture2D;
        hr = resource.p->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&texture2D.p));
        if (FAILED(hr)) {
            logMessage(kLogChannel, kLogFailure, "Can't create 2d texture for '%s'. Reason: %s", name,
                       getHResultDescription(hr).c_str());
            return false;
        }
        const bool cube = viewDesc.ViewDimension == D3D11_SRV_DIMENSION_TEXTURECUBE;
        TextureDesc desc(nullptr, std::uint32_t(kept.metadata.width), std::uint32_t(kept.metadata.height),
                         std::uint32_t(meta.arraySize), viewMips, format, 1, cube ? 4 : 1, 0, render::MSAA_ENUM(0));
        texture->setResource(desc, texture2D.release(), view.release());
    } else {
        Held<ID3D11Texture3D> texture3D;
        hr = resource.p->QueryInterface(__uuidof(ID3D11Texture3D), reinterpret_cast<void**>(&texture3D.p));
        if (FAILED(hr)) {
            logMessage(kLogChannel, kLogFailure, "Can't create 3d texture for '%s'.", name);
            return false;
        }
        TextureDesc desc(nullptr, std::uint32_t(kept.metadata.width), std::uint32_t(kept.metadata.height),
                         std::uint32_t(meta.depth), viewMips, format, 1, 2, 0, render::MSAA_ENUM(0));
        texture->setResource(desc, texture3D.release(), view.release());
    }
    // The whole decoded image counts, dropped levels included; a reload replaces what an earlier
    // load counted instead of adding to it.
    const std::uint64_t bytes = image.GetPixelsSize();
    texture->memoryBytes.store(bytes, std::memory_order_release);
    texture->countMemory(&request->owner->getStatistics(), bytes);
    return true;
}

void finishTextureLoadRequest(TextureLoadRequest* request, std::uint32_t state) {
    DX11TextureFromFileInternalImpl* impl = request->impl;
    // The state is the load's last word on the texture: threads that wait on it find the
    // resource and views in place once they see it.
    if (impl) impl->finishLoad(state == TEXTURE_STATE_READY);
    request->~TextureLoadRequest();
    textureLoadRequestPool().free(request);
}

}  // namespace RenderAPI
