// Texture arrays from lists of image files: the list file (a Lua chunk run in a data state of
// its own), the array key and the array texture, and the load that reads, decodes, checks and
// assembles the slices into one immutable texture array.
#include <algorithm>
#include <vector>

#include "Common/Formats.h"
#include "Common/Log.h"
#include "Renderer/DX11Renderer.h"
#include "RenderAPI/Formats.h"
#include "TextureDrivers/ComHeld.h"
#include "TextureDrivers/TextureDriversCommon.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureArrayFromFileInternalImpl.h"
#include "Textures/DX11TextureManager.h"
#include "Textures/TextureArrayList.h"

namespace RenderAPI {
namespace {

constexpr const char kListRoot[] = "/textures/";
constexpr const char kArrayTaskName[] = "Tasks/IO/TextureArrayLoading";
constexpr std::size_t kMaxSlices = D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION;

bool startsWith(const ko::basic_string<char>& s, const char* prefix) {
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

std::size_t mipLevelsOf(const DirectX::ScratchImage& image) { return image.GetMetadata().mipLevels; }

}  // namespace

// ---- list files and arrays by names -------------------------------------------------------------

TexturePtr DX11TextureManager::loadTextureArray(const char* listName, bool immediate, const char* module) {
    if (!listName || !*listName) return {};
    ko::lock_guard guard(registry.mutex);
    if (TexturePtr hit = registry.find(ko::basic_string<char>(listName))) return hit;

    // The list is data under "/textures/": a name that climbs out of it is never read.
    const ko::basic_string<char> path = ko::normalizePath(ko::basic_string<char>(kListRoot) + listName, true);
    if (climbsOut(path) || !startsWith(path, kListRoot)) {
        logMessage(kLogChannel, kLogFailure, "texture array list %s leaves %s; refused", listName, kListRoot);
        return {};
    }
    ko::Ptr<kovfs::IBuffer> list = kovfs::read_file(path.c_str(), false);
    if (!list) return {};
    ko::vector<ko::basic_string<char>> names;
    if (!readTextureArrayList(listName, list->data(), list->size(), names)) return {};
    TexturePtr texture = createTextureArray(names, listName, immediate, module);
    if (texture) registry.textures[ko::basic_string<char>(listName)] = static_cast<DX11Texture*>(texture.get());
    return texture;
}

TexturePtr DX11TextureManager::createTextureArray(const ko::vector<ko::basic_string<char>>& names,
                                                  const char* arrayName, bool immediate, const char* module) {
    if (names.empty()) return {};
    const char* label = arrayName ? arrayName : "";
    if (names.size() > kMaxSlices) {
        logMessage(kLogChannel, kLogFailure, "texture array '%s' has %zu slices; a texture array holds at most %zu",
                   label, names.size(), kMaxSlices);
        return {};
    }
    ko::basic_string<char> key = "array:";
    for (std::size_t i = 0; i < names.size(); ++i) ko::appendf(key, "%zu=%s;", i, names[i].c_str());

    ko::lock_guard guard(registry.mutex);
    if (TexturePtr hit = registry.find(key)) return hit;
    auto* impl = new DX11TextureArrayFromFileInternalImpl(names);
    auto* texture = new DX11Texture(key.c_str(), impl, module);
    TexturePtr handle(texture);
    TextureArrayLoadRequest* request = newTextureArrayLoadRequest(
        texture, static_cast<std::int32_t>(impl->defaultSlice), renderer, ko::basic_string<char>(label), impl);
    // Not among the file textures: arrays are never evicted.
    registry.textures[key] = texture;
    texture->manager = this;
    if (!request) {
        impl->finishLoad(false);
        return handle;
    }
    request->sliceNames = names;
    if (immediate) {
        runArrayLoad(request);
    } else {
        // The task holds the texture without a reference: a collection leaves loading textures
        // alone, and the manager's destructor waits for the barrier the task holds.
        ko::push_pooled_task([this, request] { runArrayLoad(request); }, loadBarrier, 1, kArrayTaskName);
    }
    return handle;
}

// ---- the load -----------------------------------------------------------------------------------

void DX11TextureManager::runArrayLoad(TextureArrayLoadRequest* request) {
    request->sliceData.reserve(request->sliceNames.size());
    for (const ko::basic_string<char>& slice : request->sliceNames) {
        ko::Ptr<kovfs::IBuffer> bytes;
        driverList.readFile(slice.c_str(), bytes);
        if (!bytes) {
            logMessage(kLogChannel, kLogFallback, "Can't load '%s' in texture array '%s'.", slice.c_str(),
                       request->name.c_str());
        }
        request->sliceData.push_back(std::move(bytes));
    }
    buildTextureArray(request);
    const bool ok = createArrayTexture(request);
    // The state is the load's last word on the texture: from here the host may release it.
    if (request->impl) request->impl->finishLoad(ok);
    freeTextureArrayLoadRequest(request);
}

bool buildTextureArray(TextureArrayLoadRequest* request) {
    using namespace DirectX;
    const std::size_t count = request->sliceNames.size();
    const char* arrayName = request->name.c_str();
    std::vector<ScratchImage> decoded(count);
    std::vector<bool> hasImage(count, false);
    std::size_t expectedWidth = 0, expectedHeight = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char* slice = request->sliceNames[i].c_str();
        if (i >= request->sliceData.size() || !request->sliceData[i]) continue;
        const HRESULT hr = decodeImage(*request->sliceData[i], decoded[i]);
        if (FAILED(hr)) {
            logMessage(kLogChannel, kLogFailure, "Can't load image '%s' by array '%s'. Reason: %s", slice, arrayName,
                       getHResultDescription(hr).c_str());
            decoded[i].Release();
            continue;
        }
        hasImage[i] = true;
        const TexMetadata& meta = decoded[i].GetMetadata();
        if (i == 0) {
            expectedWidth = meta.width;
            expectedHeight = meta.height;
        } else if (meta.width != expectedWidth || meta.height != expectedHeight) {
            // Kept all the same: the assembly refuses it below.
            logMessage(kLogChannel, kLogFailure, "Image '%s' by array '%s' has size (%zu, %zu), expected (%zu, %zu).",
                       slice, arrayName, meta.width, meta.height, expectedWidth, expectedHeight);
        }
    }
    const std::size_t defaultIndex = static_cast<std::size_t>(std::max<std::int32_t>(0, request->defaultSlice));
    if (defaultIndex >= count || !hasImage[defaultIndex]) {
        logMessage(kLogChannel, kLogFailure,
                   "Default texture '%s' of array '%s' failed to load so texture array isn't loaded.",
                   defaultIndex < count ? request->sliceNames[defaultIndex].c_str() : "", arrayName);
        return false;
    }

    // The grid holds slice count x level count images: every slice must be one 2D image with the
    // default slice's levels, or the grid would be shorter or longer than the assembly reads.
    const ScratchImage& fallback = decoded[defaultIndex];
    const std::size_t mipLevels = mipLevelsOf(fallback);
    for (std::size_t i = 0; i < count; ++i) {
        if (!hasImage[i]) continue;
        const TexMetadata& meta = decoded[i].GetMetadata();
        const char* slice = request->sliceNames[i].c_str();
        if (meta.arraySize != 1 || meta.depth != 1 || meta.dimension != TEX_DIMENSION_TEXTURE2D ||
            decoded[i].GetImageCount() != meta.mipLevels) {
            logMessage(kLogChannel, kLogFailure, "Image '%s' by array '%s' is not one 2D image (%zu items, depth %zu).",
                       slice, arrayName, meta.arraySize, meta.depth);
            return false;
        }
        if (meta.mipLevels != mipLevels) {
            logMessage(kLogChannel, kLogFailure, "Image '%s' by array '%s' has %zu mip levels, expected %zu.", slice,
                       arrayName, meta.mipLevels, mipLevels);
            return false;
        }
        if (meta.format != fallback.GetMetadata().format) {
            // Kept, as a size that differs: the assembly refuses it below.
            logMessage(kLogChannel, kLogFailure, "Image '%s' by array '%s' has format %s, expected %s.", slice,
                       arrayName, render::verbose(fmtFromDxgiFormat(meta.format)),
                       render::verbose(fmtFromDxgiFormat(fallback.GetMetadata().format)));
        }
    }
    std::vector<Image> grid;
    grid.reserve(count * mipLevels);
    for (std::size_t i = 0; i < count; ++i) {
        const ScratchImage& source = hasImage[i] ? decoded[i] : fallback;
        grid.insert(grid.end(), source.GetImages(), source.GetImages() + mipLevels);
    }
    const HRESULT hr = request->image.InitializeArrayFromImagesWithMips(grid.data(), count, mipLevels);
    if (FAILED(hr)) {
        logMessage(kLogChannel, kLogFailure, "Can't create texture array '%s'. Reason: %s", arrayName,
                   getHResultDescription(hr).c_str());
        request->image.Release();
        return false;
    }
    return true;
}

bool createArrayTexture(TextureArrayLoadRequest* request) {
    using namespace DirectX;
    const ScratchImage& image = request->image;
    if (image.GetImageCount() == 0 || !request->owner || !request->texture) return false;
    const char* name = request->name.c_str();
    const TexMetadata& meta = image.GetMetadata();
    ComHeld<ID3D11ShaderResourceView> view;
    HRESULT hr = CreateShaderResourceViewEx(request->owner->getDevice(), image.GetImages(), image.GetImageCount(), meta,
                                            D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, 0,
                                            CREATETEX_DEFAULT, &view.p);
    if (FAILED(hr)) {
        logMessage(kLogChannel, kLogFailure, "Failed to create shader resource view for %s. Reason: %s", name,
                   getHResultDescription(hr).c_str());
        return false;
    }
    DX11Texture* texture = request->texture;
    if (!setTexture2DFromView(texture, name, view, std::uint32_t(meta.width), std::uint32_t(meta.height),
                              std::uint32_t(meta.arraySize), fmtFromDxgiFormat(meta.format)))
        return false;
    // A reload replaces what the earlier load counted.
    const std::uint64_t bytes = image.GetPixelsSize();
    texture->memoryBytes.store(bytes, std::memory_order_release);
    texture->countMemory(&request->owner->getStatistics(), bytes);
    return true;
}

}  // namespace RenderAPI
