// Slice loads into a host-made 2D texture array: the array, the callback's record, and the
// pumping of pooled and main-thread tasks that an asynchronous load needs.
#pragma once

#include <atomic>

#include "TextureDrivers/TextureDriversCommon.h"
#include "array_fixture.h"
#include "ko/tasks.h"

namespace drivers_test {

// What a slice callback was told.
struct SliceCalls {
    std::atomic<int> count{0};
    std::atomic<int> succeeded{0};
    std::atomic<int> offMainThread{0};
};

inline void recordSliceCall(bool ok, void* userData) {
    auto* calls = static_cast<SliceCalls*>(userData);
    calls->succeeded.fetch_add(ok ? 1 : 0);
    calls->offMainThread.fetch_add(ko::is_main_thread() ? 0 : 1);
    calls->count.fetch_add(1);
}

class SliceFixture : public ArrayFixture {
protected:
    // A 256 x 256 RGBA8 array of `slices` slices and `levels` levels, made by the host.
    RenderAPI::TexturePtr makeArray(std::uint32_t slices = 4, std::uint32_t levels = 9,
                                    std::uint32_t type = RenderAPI::TEXTURE_TYPE_2D_ARRAY) {
        static int serial = 0;
        const std::string name = "host array " + std::to_string(++serial);
        return manager->createTexture(RenderAPI::TextureDesc(name.c_str(), 256, 256, slices, levels,
                                                             render::FMT_R8G8B8A8, 0, type, 0, render::MSAA_NONE),
                                      "slices_test");
    }
    // Runs queued pooled and main-thread tasks until none is left (deterministic tasks).
    void settle() {
        while (ko::test::runPooledTasks() + ko::test::pumpMainThread() > 0) {
        }
    }
    // The image a slice file decodes to.
    static DirectX::ScratchImage decoded(const std::vector<std::uint8_t>& bytes) {
        DirectX::ScratchImage image;
        RenderAPI::decodeImage(bytes.data(), bytes.size(), image);
        return image;
    }
};

}  // namespace drivers_test
