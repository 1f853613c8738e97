#include "TextureDrivers/TextureDriversCommon.h"

#include <algorithm>
#include <initializer_list>
#include <new>
#include <vector>

#include <d3d11.h>
#include <dxgi.h>

#include "Renderer/DX11Renderer.h"
#include "Common/Formats.h"
#include "Common/Log.h"
#include "TextureDrivers/TextureLoadParams.h"
#include "Frame/TdrCommands.h"
#include "RenderAPI/Formats.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureFromFileInternalImpl.h"
#include "TextureDrivers/ComHeld.h"

namespace RenderAPI {
namespace {

bool isPowerOfTwo(std::size_t v) { return v != 0 && (v & (v - 1)) == 0; }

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

ko::BlockPool& textureArrayLoadRequestPool() {
    static ko::BlockPool pool(sizeof(TextureArrayLoadRequest), 1024, "Source/TextureDrivers/TextureDriversCommon", 16);
    return pool;
}

TextureArrayLoadRequest* newTextureArrayLoadRequest(DX11Texture* texture, std::int32_t defaultSlice,
                                                    DX11Renderer* owner, const ko::basic_string<char>& name,
                                                    DX11TextureArrayFromFileInternalImpl* impl) {
    void* block = textureArrayLoadRequestPool().alloc();
    if (!block) {
        logMessage(kLogChannel, kLogFailure, "no memory for the load request of texture array '%s'", name.c_str());
        return nullptr;
    }
    return ::new (block) TextureArrayLoadRequest(texture, defaultSlice, owner, name, impl);
}

void TextureArrayLoadRequest::clear() {
    sliceData.clear();
    sliceNames.clear();
    name.clear();
    image.Release();
}

void freeTextureArrayLoadRequest(TextureArrayLoadRequest* request) {
    request->clear();
    request->~TextureArrayLoadRequest();
    textureArrayLoadRequestPool().free(request);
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
    // A small file may declare an image far larger than the device can take (a decompression
    // bomb): it is refused on its header, before the decoder asks for the memory.
    if (!declaredImageFits(request, buffer.data(), buffer.size())) {
        finishTextureLoadRequest(request, TEXTURE_STATE_FAILED);
        return;
    }
    decodeImageLogged(request, buffer);
    // A failed mip chain still leaves the first level to create from.
    const bool created = createTextureFromImage(request);
    finishTextureLoadRequest(request, created ? TEXTURE_STATE_READY : TEXTURE_STATE_FAILED);
}

HRESULT decodeImage(const kovfs::IBuffer& buffer, DirectX::ScratchImage& image) {
    return decodeImage(buffer.data(), buffer.size(), image);
}

ImageContainer recogniseImage(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    auto startsWith = [&](std::initializer_list<unsigned char> signature) {
        if (size < signature.size()) return false;
        std::size_t i = 0;
        for (unsigned char c : signature)
            if (bytes[i++] != c) return false;
        return true;
    };
    if (startsWith({'D', 'D', 'S', ' '})) return ImageContainer::Dds;
    if (startsWith({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}) || startsWith({0xFF, 0xD8, 0xFF}) ||
        startsWith({'B', 'M'}))
        return ImageContainer::Codec;
    return ImageContainer::Unknown;
}

HRESULT decodeImage(const void* data, std::size_t size, DirectX::ScratchImage& image) {
    using namespace DirectX;
    // Every decoder is tried in its order, but a failure is reported with the answer of the one
    // that recognised the file by its signature: a broken DDS is not "unsupported" because the
    // TGA reader, tried last, could not read it either.
    const ImageContainer container = recogniseImage(data, size);
    const HRESULT ddsResult = LoadFromDDSMemory(data, size, DDS_FLAGS_NONE, nullptr, image);
    if (SUCCEEDED(ddsResult)) return S_OK;
    HRESULT hr = LoadFromWICMemory(data, size, WIC_FLAGS_NONE, nullptr, image);
    if (FAILED(hr)) {
        const HRESULT codecResult = hr;
        hr = LoadFromTGAMemory(data, size, nullptr, image);
        if (FAILED(hr)) {
            if (container == ImageContainer::Dds) return ddsResult;
            // No signature this code knows, but a codec knew the format: its answer is the cause.
            if (container == ImageContainer::Codec || codecResult != WINCODEC_ERR_COMPONENTNOTFOUND)
                return codecResult;
            return hr;
        }
    }
    const TexMetadata& meta = image.GetMetadata();
    if (!isPowerOfTwo(meta.width) || !isPowerOfTwo(meta.height)) return S_OK;
    ScratchImage chain;
    hr = GenerateMipMaps(*image.GetImage(0, 0, 0), TEX_FILTER_DEFAULT, 0, chain);
    if (FAILED(hr)) return hr;
    image = std::move(chain);
    return S_OK;
}

namespace {

// The header's description of the image as decoding would give it: a DDS keeps its levels, a
// codec or TGA image with power-of-two sides gets its full chain. False when no reader takes the
// header (decoding then reports why).
bool declaredMetadata(const void* data, std::size_t size, DirectX::TexMetadata& meta) {
    using namespace DirectX;
    if (SUCCEEDED(GetMetadataFromDDSMemory(data, size, DDS_FLAGS_NONE, meta))) return true;
    if (FAILED(GetMetadataFromWICMemory(data, size, WIC_FLAGS_NONE, meta)) &&
        FAILED(GetMetadataFromTGAMemory(data, size, TGA_FLAGS_NONE, meta)))
        return false;
    meta.mipLevels = 1;
    if (isPowerOfTwo(meta.width) && isPowerOfTwo(meta.height)) {
        for (std::size_t side = std::max(meta.width, meta.height); side > 1; side >>= 1) ++meta.mipLevels;
    }
    return true;
}

// Bytes of levels [first, first + count) of every item, in the image library's layout.
std::uint64_t imageBytes(const DirectX::TexMetadata& meta, std::size_t first, std::size_t count) {
    std::uint64_t total = 0;
    for (std::size_t level = first; level < first + count; ++level) {
        const std::size_t w = std::max<std::size_t>(1, meta.width >> level);
        const std::size_t h = std::max<std::size_t>(1, meta.height >> level);
        const std::size_t d = std::max<std::size_t>(1, meta.depth >> level);
        std::size_t rowPitch = 0, slicePitch = 0;
        if (FAILED(DirectX::ComputePitch(meta.format, w, h, rowPitch, slicePitch))) return ~std::uint64_t(0);
        total += std::uint64_t(slicePitch) * d * meta.arraySize;
    }
    return total;
}

// What the device can create: sides by feature level, and the resource-size limit of
// max(128 MB, a quarter of the adapter's dedicated memory), at most 2 GB.
struct DeviceTextureLimits {
    std::uint64_t side2D = D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;
    std::uint64_t side3D = D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION;
    std::uint64_t arraySize = D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION;
    std::uint64_t resourceBytes = std::uint64_t(D3D11_REQ_RESOURCE_SIZE_IN_MEGABYTES_EXPRESSION_A_TERM) << 20;
};

DeviceTextureLimits deviceTextureLimits(ID3D11Device* device) {
    DeviceTextureLimits limits;
    if (!device) return limits;
    const D3D_FEATURE_LEVEL level = device->GetFeatureLevel();
    if (level < D3D_FEATURE_LEVEL_10_0) {
        limits.side2D = level >= D3D_FEATURE_LEVEL_9_3 ? 4096 : 2048;
        limits.side3D = 256;
        limits.arraySize = 1;
    } else if (level < D3D_FEATURE_LEVEL_11_0) {
        limits.side2D = 8192;
        limits.arraySize = 512;
    }
    IDXGIDevice* dxgiDevice = nullptr;
    if (SUCCEEDED(device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgiDevice)))) {
        IDXGIAdapter* adapter = nullptr;
        DXGI_ADAPTER_DESC desc{};
        if (SUCCEEDED(dxgiDevice->GetAdapter(&adapter)) && SUCCEEDED(adapter->GetDesc(&desc))) {
            limits.resourceBytes = std::min<std::uint64_t>(
                std::max<std::uint64_t>(limits.resourceBytes, std::uint64_t(desc.DedicatedVideoMemory) / 4),
                std::uint64_t(2048) << 20);
        }
        if (adapter) adapter->Release();
        dxgiDevice->Release();
    }
    return limits;
}

}  // namespace

bool declaredImageFits(TextureLoadRequest* request, const void* data, std::size_t size) {
    DirectX::TexMetadata meta{};
    if (!declaredMetadata(data, size, meta)) return true;
    const TextureLoadParams params = request->impl ? request->impl->loadParams : TextureLoadParams{};
    const MipSkip kept = computeMipSkip(meta, params.skipMips, params.minSize);
    const DeviceTextureLimits limits = deviceTextureLimits(request->owner ? request->owner->getDevice() : nullptr);
    const bool volume = meta.dimension == DirectX::TEX_DIMENSION_TEXTURE3D;
    const std::uint64_t sideLimit = volume ? limits.side3D : limits.side2D;
    const std::uint64_t bytes = imageBytes(meta, kept.skip, kept.metadata.mipLevels);
    const bool fits = kept.metadata.width <= sideLimit && kept.metadata.height <= sideLimit &&
                      (!volume || meta.depth <= limits.side3D) && (volume || meta.arraySize <= limits.arraySize) &&
                      bytes <= limits.resourceBytes;
    if (fits) return true;
    logMessage(kLogChannel, kLogFailure,
               "Can't load image '%s'. Reason: it declares %llux%llu (depth %llu, %llu items, %llu levels: %llu bytes "
               "after skipping %llu levels), more than the device can create (sides up to %llu, %llu bytes); it is "
               "not decoded",
               request->name.c_str(), static_cast<unsigned long long>(kept.metadata.width),
               static_cast<unsigned long long>(kept.metadata.height), static_cast<unsigned long long>(meta.depth),
               static_cast<unsigned long long>(meta.arraySize), static_cast<unsigned long long>(meta.mipLevels),
               static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(kept.skip),
               static_cast<unsigned long long>(sideLimit), static_cast<unsigned long long>(limits.resourceBytes));
    return false;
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

    ComHeld<ID3D11ShaderResourceView> view;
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
    DX11Texture* texture = request->texture;
    if (meta.depth == 1) {
        if (!setTexture2DFromView(texture, name, view, std::uint32_t(kept.metadata.width),
                                  std::uint32_t(kept.metadata.height), std::uint32_t(meta.arraySize), format))
            return false;
    } else {
        D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
        view.p->GetDesc(&viewDesc);
        ComHeld<ID3D11Resource> resource;
        view.p->GetResource(&resource.p);
        // MipLevels sits at the same place in the 3D view description as in the others.
        const std::uint32_t viewMips = viewDesc.Texture3D.MipLevels;
        ComHeld<ID3D11Texture3D> texture3D;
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

bool setTexture2DFromView(DX11Texture* texture, const char* name, ComHeld<ID3D11ShaderResourceView>& view,
                          std::uint32_t width, std::uint32_t height, std::uint32_t items, render::FMT_ENUM format) {
    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
    view.p->GetDesc(&viewDesc);
    ComHeld<ID3D11Resource> resource;
    view.p->GetResource(&resource.p);
    ComHeld<ID3D11Texture2D> texture2D;
    const HRESULT hr = resource.p->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&texture2D.p));
    if (FAILED(hr)) {
        logMessage(kLogChannel, kLogFailure, "Can't create 2d texture for '%s'. Reason: %s", name,
                   getHResultDescription(hr).c_str());
        return false;
    }
    // MipLevels sits at the same place in the 2D, 2D-array and cube view descriptions.
    const bool cube = viewDesc.ViewDimension == D3D11_SRV_DIMENSION_TEXTURECUBE;
    const TextureDesc desc(nullptr, width, height, items, viewDesc.Texture2D.MipLevels, format, 1,
                           cube ? TEXTURE_TYPE_CUBE : TEXTURE_TYPE_2D, 0, render::MSAA_NONE);
    texture->setResource(desc, texture2D.release(), view.release());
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
