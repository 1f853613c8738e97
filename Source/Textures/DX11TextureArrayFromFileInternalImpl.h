#pragma once

// The implementation of a 2D texture array assembled from a list of image files, one per slice:
// it keeps the slice names (lower-cased) for lookups by name, knows the default slice that
// stands in for slices without an image, and reloads the whole array on the calling thread.

#include <atomic>
#include <cstdint>
#include <unordered_map>

#include "Textures/IDX11TextureInternal.h"
#include "ko/string.h"

namespace RenderAPI {

class DX11TextureArrayFromFileInternalImpl final : public IDX11TextureInternal {
public:
    // Slice i is names[i]; the default slice is the last whose lower-cased name contains
    // "default" (0 when none does). Made in the loading state (1).
    explicit DX11TextureArrayFromFileInternalImpl(const ko::vector<ko::basic_string<char>>& names);

    void attach(DX11Texture* texture) override { owner = texture; }
    void setClearValue(const osg::Vec4f&) override {}
    bool getClearValue(osg::Vec4f&) override { return false; }
    std::uint32_t getState() override { return state.load(std::memory_order_acquire); }
    // Yields until the load has ended (state 2 or 3).
    void waitLoaded() override;
    // Width and height of the owner's description, the slice count as depth.
    TextureSize getSize() override;
    void invalidateMips() override {}
    void generateMips() override {}
    // Refused with a message: the array is immutable.
    bool lock(void**, const osg::Vec4i*, std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t*) override;
    bool unlock() override { return false; }
    void restore() override {}
    bool evict() override { return false; }  // arrays are never evicted
    void reload() override { reloadWithParams(params); }
    // Waits for a load still running, then reads, decodes and assembles every slice again on this
    // thread; the state goes to 3 or 2 at the end without passing through 1, and a failure keeps
    // the previous resource. False, with a message, for a texture without a manager.
    bool reloadWithParams(const TextureLoadParams& ignored) override;
    // The index of the lower-cased name; -1 when absent.
    int getSliceIndex(const char* name) override;
    // The stored lower-cased name; "" for an index outside the slices.
    ko::basic_string<char> getSliceName(int index) override;
    void destroy() override { delete this; }

    // The last write of a load: 2 failed or 3 ready, published after the texture's resource; a
    // waiter then wakes.
    void finishLoad(bool ok);

    // ---- fields, in this order ---------------------------------------------------------------------
    DX11Texture* owner = nullptr;
    std::atomic<std::uint32_t> state{TEXTURE_STATE_LOADING};
    TextureLoadParams params{0, 2, false};  // kept; array loads use none of it
    std::unordered_map<ko::basic_string<char>, std::uint32_t> sliceIndexByName;
    ko::vector<ko::basic_string<char>> sliceNames;  // lower-cased, in slice order
    std::uint32_t defaultSlice = 0;
    // The names as given, which a reload reads: file names are not always case-blind.
    ko::vector<ko::basic_string<char>> fileNames;
};

}  // namespace RenderAPI
