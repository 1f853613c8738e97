// The host's diagnostic side door: the statistics text, the resource report, the option store and
// the test commands. Everything here runs on the rendering thread.

#include <cstdint>
#include <cstring>

#include "Buffers/DX11BufferManager.h"
#include "Common/Log.h"
#include "DriverAPI/DriverAPI.h"
#include "Renderer/DX11Renderer.h"
#include "Textures/DX11TextureManager.h"

namespace RenderAPI {
namespace {

struct NamedCounter {
    const char* name;
    int counter;
    int shift;  // memoryUsage is in whole MiB
};
constexpr NamedCounter kNamedCounters[] = {
    {"memoryUsage", render::TOTAL_MEMORY, 20},
    {"textureLockCount", render::TEXTURE_LOCK_COUNT, 0},
    {"bufferLockCount", render::BUFFER_LOCK_COUNT, 0},
    {"textureCopyCount", render::TEXTURE_COPY_COUNT, 0},
    {"batchCount", render::BATCH_COUNT, 0},
    {"polygonCount", render::POLYGON_COUNT, 0},
};

// The statistics text prints every value as a 32-bit number: the low 32 bits, signed.
int low32(std::int64_t value) { return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value))); }

// The line's third resource value has no source of its own; it is printed as 0, as is the second.
constexpr int kUnsourcedResourceValue = 0;

}  // namespace

ko::basic_string<char> DX11Renderer::getStatistic(const char* name) {
    const render::IModuleStatistics* total = statistics.getModule("TOTAL");
    const auto value = [total](int counter) { return total ? total->getValue(counter) : 0; };
    if (name) {
        for (const NamedCounter& entry : kNamedCounters) {
            if (std::strcmp(entry.name, name) == 0) {
                return ko::string_format("%d", low32(value(entry.counter) >> entry.shift));
            }
        }
        return ko::basic_string<char>();
    }

    // Before init there is no texture manager: the line then counts no texture.
    int textures = 0;
    if (textureManager) {
        ko::lock_guard guard(textureManager->registry.mutex);
        textures = low32(static_cast<std::int64_t>(textureManager->registry.textures.size()));
    }
    char line[512];
    formatToBuffer(line, sizeof line,
                   "targ%02d btch%03d fcs%08d mem%04d lcks:T%02d,B%02d nc%d rs=%d TCopy=%d res:%d,%d,%d",
                   low32(value(render::TARGET_SWITCH_COUNT)), low32(value(render::BATCH_COUNT)),
                   low32(value(render::POLYGON_COUNT)), low32(value(render::TOTAL_MEMORY) >> 20),
                   low32(value(render::TEXTURE_LOCK_COUNT)), low32(value(render::BUFFER_LOCK_COUNT)),
                   low32(value(render::NAMED_CALLS_COUNT)), low32(value(render::RESOLVE_SUBRESOURCE)),
                   low32(value(render::TEXTURE_COPY_COUNT)), textures, 0, kUnsourcedResourceValue);
    ko::basic_string<char> result(line);
    const ko::basic_string<char> status = driverAPI::getDriverApiStatus();
    if (!status.empty()) {
        result += ' ';
        result += status;
    }
    return result;
}

ko::basic_string<char> DX11Renderer::getResourcesList() {
    ko::basic_string<char> text = "Textures:\n";
    text += textureManager ? textureManager->buildResourcesReport() : ko::basic_string<char>("texture manager is not exist");
    text += "\n";
    text += "Buffers:\n";
    text += bufferManager ? bufferManager->getResourcesList() : ko::basic_string<char>("buffer manager is not exist");
    return text;
}

bool DX11Renderer::getOption(const ko::basic_string<char>& key, ko::basic_string<char>& value) {
    const auto it = options.find(key);
    if (it == options.end()) return false;
    value = it->second;
    return true;
}

void DX11Renderer::setOption(const ko::basic_string<char>& key, const ko::basic_string<char>& value) {
    options[key] = value;
}

ko::basic_string<char> DX11Renderer::test(const ko::basic_string<char>& command) {
    if (command == "test1") return "ok";
    if (command == "resetSlots") {
        resetSlots(ST_ALL);
    } else if (command == "resetSlotsCS") {
        resetSlots(ST_COMPUTE_UAV);
    } else if (command == "resetSlotsCSSRV") {
        resetSlotsSRV(ST_COMPUTE);
    }
    return ko::basic_string<char>();
}

}  // namespace RenderAPI
