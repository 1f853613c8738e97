#pragma once

// The built-in colour textures: a fixed set of names answered with 1x1 textures of one colour
// (and one 1x1 black cube), made in memory without any file.

#include <cstdint>
#include <unordered_map>

#include "TextureDrivers/ITextureDriver.h"
#include "ko/mutex.h"

namespace RenderAPI {

class DX11DummyTextureDriver final : public ITextureDriver {
public:
    static constexpr const char kCubeName[] = "DummyBlackCube_R11G11B10F";

    // Fills the table of the 25 built-in names.
    DX11DummyTextureDriver();

    bool init(DX11Renderer* renderer) override;
    // A name of the table (exact case): a ready texture of its colour; false with a message when
    // the device refuses it (the list then falls back), and false without one for other names.
    bool load(DX11Texture* texture, const char* name, const TextureLoadParams& params) override;
    bool exists(const char* name) override;
    ko::basic_string<char> getVersion(const char*) override { return {}; }

    // The colour of a built-in name as bytes red, green, blue, alpha (red in the low byte).
    bool colourOf(const char* name, std::uint32_t& colour);

    // ---- fields, in this order (owner is the interface's) ------------------------------------------
    ko::mutex lock;
    std::unordered_map<ko::basic_string<char>, std::uint32_t> colours;
};

}  // namespace RenderAPI
