// The texture manager's two diagnostic services: the texture section of the renderer's resource
// report, and the capture of a texture's GPU contents into DDS or PNG files. Both run on the
// rendering thread and hold the manager's lock for their whole run.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <DirectXTex.h>
#include <wincodec.h>

#include "Common/Log.h"
#include "Renderer/DX11Renderer.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureManager.h"
#include "ko/string.h"
#include "ko/utf.h"

namespace RenderAPI {
namespace {

const char* usageName(std::uint32_t usage) {
    switch (usage) {
        case 0: case 1: case 3: case 7: case 8: return "Default";
        case 2: case 4: return "Dynamic";
        case 6: return "Staging";
        default: return "";
    }
}

bool isDefaultUsage(std::uint32_t usage) { return usage == 0 || usage == 1 || usage == 3 || usage == 7 || usage == 8; }
bool isDynamicUsage(std::uint32_t usage) { return usage == 2 || usage == 4; }

// A multisampled render target with a resolve copy: the resolve texture backs it.
bool isBacked(const TextureDesc& d) {
    return (d.flags & (TEXTURE_FLAG_COLOR_TARGET | TEXTURE_FLAG_DEPTH_TARGET | TEXTURE_FLAG_DEPTH_TARGET_SAMPLED)) != 0 &&
           d.msaa != render::MSAA_NONE && (d.flags & TEXTURE_FLAG_RESOLVE_COPY) != 0;
}

struct ReportEntry {
    std::uint64_t size;
    ko::basic_string<char> line;
};

struct ModuleSum {
    int textures = 0;
    std::uint64_t bytes = 0;
};

// Holds one COM reference for the length of a scope.
class HeldResource {
public:
    explicit HeldResource(ID3D11Resource* resource) : resource_(resource) {
        if (resource_) resource_->AddRef();
    }
    ~HeldResource() {
        if (resource_) resource_->Release();
    }
    HeldResource(const HeldResource&) = delete;
    HeldResource& operator=(const HeldResource&) = delete;
    ID3D11Resource* get() const { return resource_; }

private:
    ID3D11Resource* resource_;
};

bool saveFailed(const char* call) {
    logMessage(kLogChannel, kLogFailure, "%s failed", call);
    return false;
}

}  // namespace

ko::basic_string<char> DX11TextureManager::buildResourcesReport() {
    ko::lock_guard guard(registry.mutex);

    // Every texture once, with the names it stands under in the texture table.
    std::unordered_map<DX11Texture*, std::vector<const ko::basic_string<char>*>> names;
    std::vector<DX11Texture*> distinct;
    names.reserve(registry.textures.size());
    distinct.reserve(registry.textures.size());
    for (const auto& entry : registry.textures) {
        if (!entry.second) {
            logMessage(kLogChannel, kLogFailure, "texture %s is null", entry.first.c_str());
            continue;
        }
        auto [it, inserted] = names.try_emplace(entry.second);
        if (inserted) distinct.push_back(entry.second);
        it->second.push_back(&entry.first);
    }
    // The table is unordered: the names of one texture are listed in name order instead.
    for (auto& [texture, list] : names) {
        std::sort(list.begin(), list.end(),
                  [](const ko::basic_string<char>* a, const ko::basic_string<char>* b) { return *a < *b; });
    }

    // Ordered maps keep the report's groups in a stable order from one call to the next.
    std::map<std::uint32_t, std::vector<ReportEntry>> byFormat;
    std::map<ko::basic_string<char>, ModuleSum> byModule;
    std::uint64_t uncompressedSum = 0;
    std::uint64_t defaultSum = 0;
    std::uint64_t dynamicSum = 0;

    for (DX11Texture* texture : distinct) {
        const std::vector<const ko::basic_string<char>*>& aliases = names[texture];
        // A load task writes the description of a texture that is still loading (the rename to
        // the resolved path, the loaded image's sizes) without the manager's lock: such a texture
        // is reported from what the table holds, its first name and zeros, and its description is
        // not read. A finished load wrote its description before it published its final state.
        const std::uint32_t state = texture->getState();
        const bool loaded = state == TEXTURE_STATE_FAILED || state == TEXTURE_STATE_READY;
        TextureDesc zeros;
        if (!loaded) {
            zeros.name = *aliases.front();
            zeros.depth = 0;
            zeros.mipLevels = 0;
            zeros.format = render::FMT_UNKNOWN;
        }
        const TextureDesc& d = loaded ? texture->desc : zeros;

        bool uncompressed = false;
        const std::uint64_t size = loaded ? computeTextureMemorySize(d, &uncompressed) : 0;
        if (uncompressed) uncompressedSum += size;
        if (loaded && isDefaultUsage(d.usage)) defaultSum += size;
        if (loaded && isDynamicUsage(d.usage)) dynamicSum += size;

        ko::basic_string<char> line = ko::printSize(size);
        if (!loaded) line += " [LOADING]";
        if (isBacked(d)) line += " [BACKED]";
        line += ko::string_format(" %04d*%04d*%02d usage=%s msaa=%d mips=%02d fmt=%d module=%s", static_cast<int>(d.width),
                                  static_cast<int>(d.height), static_cast<int>(d.depth),
                                  loaded ? usageName(d.usage) : "", static_cast<int>(d.msaa),
                                  static_cast<int>(d.mipLevels), static_cast<int>(d.format), texture->getModuleName());
        line += d.name;
        line += " alias={";
        for (const ko::basic_string<char>* alias : aliases) {
            line += *alias;
            line += ' ';
        }
        line += '}';

        ModuleSum& module = byModule[texture->getModuleName()];
        module.textures += 1;
        module.bytes += size;
        byFormat[static_cast<std::uint32_t>(d.format)].push_back(ReportEntry{size, std::move(line)});
    }

    ko::basic_string<char> text;
    for (auto& [format, entries] : byFormat) {
        // Largest first; equal sizes by their text, so that the order does not change between calls.
        std::sort(entries.begin(), entries.end(), [](const ReportEntry& a, const ReportEntry& b) {
            return a.size != b.size ? a.size > b.size : a.line < b.line;
        });
        text += render::verbose(static_cast<render::FMT_ENUM>(format));
        text += ":\n";
        std::uint64_t sum = 0;
        for (const ReportEntry& entry : entries) {
            text += '\t';
            text += entry.line;
            text += '\n';
            sum += entry.size;
        }
        text += "    SUM=";
        text += ko::printSize(sum);
        text += '\n';
    }
    text += "Textures by modules:\n";
    for (const auto& [module, sum] : byModule) {
        text += ko::string_format("    '%s': textures=%d size=%s\n", module.c_str(), sum.textures,
                                  ko::printSize(sum.bytes).c_str());
    }
    const std::int64_t allTextures = renderer ? renderer->statistics.getValue(render::TEXTURES_MEMORY) : 0;
    text += ko::string_format("uncompress=%s\n", ko::printSize(uncompressedSum).c_str());
    text += ko::string_format("fullsize(all textures)=%s\n",
                              ko::printSize(static_cast<std::uint64_t>(std::max<std::int64_t>(allTextures, 0))).c_str());
    text += ko::string_format("usage default=%s\n", ko::printSize(defaultSum).c_str());
    text += ko::string_format("usage dynamic=%s\n", ko::printSize(dynamicSum).c_str());
    return text;
}

bool DX11TextureManager::saveTexture(TexturePtr handle, const char* path, int format) {
    if (!handle || !path) return false;
    if (format != 0 && format != 1) return false;
    auto* texture = static_cast<DX11Texture*>(handle.get());

    ko::lock_guard guard(registry.mutex);
    // Only a ready texture is captured: while a load runs, its task replaces the resource.
    const std::uint32_t state = texture->getState();
    if (state != TEXTURE_STATE_READY) {
        logMessage(kLogChannel, kLogFailure, "saveTexture(): the texture is not ready (state %u); nothing written",
                   static_cast<unsigned>(state));
        return false;
    }
    // The capture holds its own reference: an eviction under this lock cannot free it, and one
    // from a restore on another thread leaves it alive until the capture is done.
    HeldResource resource(texture->resource);
    if (!resource.get()) return false;

    DirectX::ScratchImage capture;
    if (FAILED(DirectX::CaptureTexture(device, context, resource.get(), capture))) {
        return saveFailed("DirectX::CaptureTexture()");
    }
    const std::basic_string<wchar_t> stem = ko::iconv_utf8_to_wchar(path);
    if (format == 0) {
        const std::basic_string<wchar_t> file = stem + L".dds";
        if (FAILED(DirectX::SaveToDDSFile(capture.GetImages(), capture.GetImageCount(), capture.GetMetadata(),
                                          DirectX::DDS_FLAGS_NONE, file.c_str()))) {
            return saveFailed("DirectX::SaveToDDSFile()");
        }
        return true;
    }
    if (capture.GetImageCount() <= 1) {
        const std::basic_string<wchar_t> file = stem + L".png";
        if (FAILED(DirectX::SaveToWICFile(capture.GetImages(), capture.GetImageCount(), DirectX::WIC_FLAGS_NONE,
                                          GUID_ContainerFormatPng, file.c_str()))) {
            return saveFailed("DirectX::SaveToWICFile()");
        }
        return true;
    }
    // One PNG per image, numbered in the capture's order (slice by slice, each slice's mips).
    for (std::size_t i = 0; i < capture.GetImageCount(); ++i) {
        const std::basic_string<wchar_t> file = ko::iconv_utf8_to_wchar(std::string(path) + std::to_string(i) + ".png");
        if (FAILED(DirectX::SaveToWICFile(capture.GetImages()[i], DirectX::WIC_FLAGS_NONE, GUID_ContainerFormatPng,
                                          file.c_str()))) {
            return saveFailed("DirectX::SaveToWICFile()");
        }
    }
    return true;
}

}  // namespace RenderAPI
