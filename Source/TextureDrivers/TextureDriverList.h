#pragma once

// The texture manager's ordered texture drivers and the three shared fallback textures that stand
// in for names no driver takes.
//
// Loads walk the drivers on pool threads without the manager's lock while a registration may
// append one: every walk reads a published snapshot (an immutable vector), so it sees the whole
// old list or the whole new one. Snapshots and drivers live until the list is destroyed.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "RenderAPI/ITexture.h"
#include "TextureDrivers/TextureLoadParams.h"
#include "ko/ptr.h"
#include "ko/string.h"
#include "ko/vfs.h"

namespace RenderAPI {

class DX11Renderer;
class DX11Texture;
class ITextureDriver;

class TextureDriverList {
public:
    using Snapshot = std::vector<ITextureDriver*>;

    // Creates the three fallbacks (ready, no resource yet); no driver.
    explicit TextureDriverList(DX11Renderer* owner);
    // Releases the fallbacks, then deletes the drivers in list order.
    ~TextureDriverList();
    TextureDriverList(const TextureDriverList&) = delete;
    TextureDriverList& operator=(const TextureDriverList&) = delete;

    // Takes ownership: init, then the driver loads every fallback still without a resource, then
    // it is appended. Null is ignored.
    void add(ITextureDriver* driver);
    // Offers the name to each driver in order; the first that takes it owns the load. Otherwise
    // the texture shows the fallback chosen by kind (2: volume) and name, in the failed state.
    void load(DX11Texture* texture, const ko::basic_string<char>& name, std::uint32_t kind,
              const TextureLoadParams& params);
    // Every driver is asked; each non-empty answer replaces `out`, so the last one wins.
    void readFile(const char* name, ko::Ptr<kovfs::IBuffer>& out);
    // Whether any driver, asked in order, would take the name.
    bool exists(const char* name);

    // The drivers as a load sees them now.
    std::shared_ptr<const Snapshot> snapshot() const;
    std::size_t size() const { return snapshot()->size(); }

    // Which fallback a name that no driver takes shows.
    static const char* fallbackNameFor(const ko::basic_string<char>& name, std::uint32_t kind);

    static constexpr const char kMissingTextureName[] = "missing_texture.bmp";
    static constexpr const char kMissingVolumetricTextureName[] = "missing_texture_volumetric.dds";
    static constexpr const char kMissingNormalMapTextureName[] = "missing_texture_NM.bmp";

    // ---- fields, in this order ---------------------------------------------------------------------
    std::shared_ptr<const Snapshot> drivers;  // replaced whole, under snapshotMutex_
    DX11Renderer* owner = nullptr;
    TexturePtr missingTexture;
    TexturePtr missingVolumetricTexture;
    TexturePtr missingNormalMapTexture;

private:
    TexturePtr& fallbackByName(const char* fallbackName);

    // Serialises additions, and keeps a fallback's load (in add) apart from the loads that read
    // the fallback's state, resource and view to show it.
    std::mutex fallbackMutex_;
    // Guards only the exchange and the copy of `drivers` (a reader holds it for one pointer copy).
    mutable std::mutex snapshotMutex_;
    std::vector<std::unique_ptr<ITextureDriver>> owned_;
};

}  // namespace RenderAPI
