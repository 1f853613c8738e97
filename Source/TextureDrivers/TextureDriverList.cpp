#include "TextureDrivers/TextureDriverList.h"

#include "Common/Log.h"
#include "TextureDrivers/ITextureDriver.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureInternalImpl.h"

namespace RenderAPI {
namespace {

TexturePtr makeFallback(const char* name) {
    return TexturePtr(new DX11Texture(name, new DX11TextureInternalImpl(TEXTURE_STATE_READY), "MORVANE"));
}

// The fallbacks load with the defaults, whatever the request asked.
const TextureLoadParams kFallbackParams{0, 2, false};

}  // namespace

TextureDriverList::TextureDriverList(DX11Renderer* renderer)
    : drivers(std::make_shared<const Snapshot>()),
      owner(renderer),
      missingTexture(makeFallback(kMissingTextureName)),
      missingVolumetricTexture(makeFallback(kMissingVolumetricTextureName)),
      missingNormalMapTexture(makeFallback(kMissingNormalMapTextureName)) {}

TextureDriverList::~TextureDriverList() {
    missingNormalMapTexture.reset();
    missingVolumetricTexture.reset();
    missingTexture.reset();
    {
        std::lock_guard<std::mutex> guard(snapshotMutex_);
        drivers = std::make_shared<const Snapshot>();
    }
    for (auto& driver : owned_) driver.reset();
    owned_.clear();
}

void TextureDriverList::add(ITextureDriver* driver) {
    if (!driver) return;
    driver->init(owner);
    std::lock_guard<std::mutex> guard(fallbackMutex_);
    for (TexturePtr* fallback : {&missingTexture, &missingVolumetricTexture, &missingNormalMapTexture}) {
        DX11Texture* texture = static_cast<DX11Texture*>(fallback->get());
        if (texture && texture->resource == nullptr) {
            const ko::basic_string<char> name = texture->desc.name;
            driver->load(texture, name.c_str(), kFallbackParams);
        }
    }
    owned_.emplace_back(driver);
    auto next = std::make_shared<Snapshot>(*snapshot());
    next->push_back(driver);
    std::lock_guard<std::mutex> publish(snapshotMutex_);
    drivers = std::move(next);
}

std::shared_ptr<const TextureDriverList::Snapshot> TextureDriverList::snapshot() const {
    std::lock_guard<std::mutex> guard(snapshotMutex_);
    return drivers;
}

const char* TextureDriverList::fallbackNameFor(const ko::basic_string<char>& name, std::uint32_t kind) {
    if (kind == TEXTURE_TYPE_3D) return kMissingVolumetricTextureName;
    for (const char* part : {"nm", "normal", "bump", "nrm"}) {
        if (name.find(part) != ko::basic_string<char>::npos) return kMissingNormalMapTextureName;
    }
    return kMissingTextureName;
}

TexturePtr& TextureDriverList::fallbackByName(const char* fallbackName) {
    if (fallbackName == kMissingVolumetricTextureName) return missingVolumetricTexture;
    if (fallbackName == kMissingNormalMapTextureName) return missingNormalMapTexture;
    return missingTexture;
}

void TextureDriverList::load(DX11Texture* texture, const ko::basic_string<char>& name, std::uint32_t kind,
                             const TextureLoadParams& params) {
    const std::shared_ptr<const Snapshot> list = snapshot();
    for (ITextureDriver* driver : *list) {
        if (driver->load(texture, name.c_str(), params)) return;
    }

    {
        std::lock_guard<std::mutex> guard(fallbackMutex_);
        const TexturePtr fallback = fallbackByName(fallbackNameFor(name, kind));
        DX11Texture* shown = static_cast<DX11Texture*>(fallback.get());
        const std::uint32_t state = shown ? shown->getState() : TEXTURE_STATE_PLACEHOLDER;
        if ((state == TEXTURE_STATE_FAILED || state == TEXTURE_STATE_READY) && shown->resource && shown->srv) {
            // The texture shares the fallback's image: it takes references of its own.
            shown->resource->AddRef();
            shown->srv->AddRef();
            texture->setResource(shown->getDesc(), shown->resource, shown->srv);
        }
    }
    // The message reads the texture before the failed state is published: from then on the host
    // may release the texture and a collection may delete it.
    logMessage(kLogChannel, kLogFallback, "texture '%s' not found. Asked from '%s'", name.c_str(),
               texture->getModuleName());
    texture->setInternal(new DX11TextureInternalImpl(TEXTURE_STATE_FAILED));
}

void TextureDriverList::readFile(const char* name, ko::Ptr<kovfs::IBuffer>& out) {
    out.reset();
    const std::shared_ptr<const Snapshot> list = snapshot();
    for (ITextureDriver* driver : *list) {
        ko::Ptr<kovfs::IBuffer> bytes = driver->readFile(name);
        if (bytes) out = std::move(bytes);
    }
}

bool TextureDriverList::exists(const char* name) {
    const std::shared_ptr<const Snapshot> list = snapshot();
    for (ITextureDriver* driver : *list) {
        if (driver->exists(name)) return true;
    }
    return false;
}

}  // namespace RenderAPI
