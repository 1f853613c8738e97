// The buffers section of the renderer's resource report: a JSON text that sets, per module, what
// the buffer manager holds itself (its shared constant buffers) beside what the statistics
// counters say, lists the modules where the two disagree, and ends with the total video memory.

#include <cstdint>
#include <map>

#include "Buffers/DX11BufferManager.h"
#include "Renderer/DX11Renderer.h"
#include "ko/json_writer.h"
#include "ko/string.h"

namespace RenderAPI {
namespace {

struct BufferCounters {
    std::uint64_t vertexCount = 0;
    std::uint64_t vertexBytes = 0;
    std::uint64_t indexCount = 0;
    std::uint64_t indexBytes = 0;
    std::uint64_t structuredCount = 0;
    std::uint64_t structuredBytes = 0;
    std::uint64_t constantCount = 0;
    std::uint64_t constantBytes = 0;
    std::uint64_t typedCount = 0;
    std::uint64_t typedBytes = 0;
    std::uint64_t sharedConstantCount = 0;
    std::uint64_t sharedConstantBytes = 0;

    bool operator==(const BufferCounters&) const = default;
};

using CountersByModule = std::map<ko::basic_string<char>, BufferCounters>;

// A live-object counter as a count or byte number (they never go below 0).
std::uint64_t counterValue(const render::IModuleStatistics& module, int counter) {
    const std::int64_t value = module.getValue(counter);
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

void writeSize(ko::JsonWriter& json, const char* key, std::uint64_t bytes) {
    json.key(key);
    json.string(ko::printSize(bytes));
}

void writeCount(ko::JsonWriter& json, const char* key, std::uint64_t count) {
    json.key(key);
    json.integer(static_cast<long long>(count));
}

void writeBufferCounters(ko::JsonWriter& json, const BufferCounters& c) {
    json.mapOpen();
    writeCount(json, "index_buf_num", c.indexCount);
    writeSize(json, "index_buf_size", c.indexBytes);
    writeCount(json, "vertex_buf_num", c.vertexCount);
    writeSize(json, "vertex_buf_size", c.vertexBytes);
    writeCount(json, "struct_buf_num", c.structuredCount);
    writeSize(json, "struct_buf_size", c.structuredBytes);
    writeCount(json, "const_buf_num", c.constantCount);
    writeSize(json, "const_buf_size", c.constantBytes);
    writeCount(json, "buf_num", c.typedCount);
    writeSize(json, "buf_size", c.typedBytes);
    writeCount(json, "dummy_const_buf_num", c.sharedConstantCount);
    writeSize(json, "dummy_const_buf_size", c.sharedConstantBytes);
    writeSize(json, "sum_size",
              c.structuredBytes + c.constantBytes + c.typedBytes + c.indexBytes + c.sharedConstantBytes + c.vertexBytes);
    json.mapClose();
}

void writeModules(ko::JsonWriter& json, const char* key, const CountersByModule& modules) {
    json.key(key);
    json.mapOpen();
    for (const auto& [name, counters] : modules) {
        json.key(name);
        writeBufferCounters(json, counters);
    }
    json.mapClose();
}

BufferCounters countersOf(const render::IModuleStatistics& module) {
    BufferCounters c;
    c.vertexCount = counterValue(module, render::N_VERTEX_BUFFERS);
    c.vertexBytes = counterValue(module, render::VERTEX_BUFFERS_MEMORY);
    c.indexCount = counterValue(module, render::N_INDEX_BUFFERS);
    c.indexBytes = counterValue(module, render::INDEX_BUFFERS_MEMORY);
    c.structuredCount = counterValue(module, render::N_STRUCT_BUFFERS);
    c.structuredBytes = counterValue(module, render::STRUCT_BUFFERS_MEMORY);
    c.constantCount = counterValue(module, render::N_CONST_BUFFERS);
    c.constantBytes = counterValue(module, render::CONST_BUFFERS_MEMORY);
    c.typedCount = counterValue(module, render::N_COMMON_BUFFERS);
    c.typedBytes = counterValue(module, render::COMMON_BUFFERS_MEMORY);
    return c;
}

}  // namespace

ko::basic_string<char> DX11BufferManager::getResourcesList() const {
    // What the manager holds itself: the shared constant buffers, a failed one with its size too.
    CountersByModule runtime;
    for (const DummyConstantBuffer& entry : dummyConstantBuffers) {
        for (const char* module : {"RENDERER", "TOTAL"}) {
            BufferCounters& c = runtime[module];
            c.sharedConstantCount += 1;
            c.sharedConstantBytes += entry.size;
        }
    }

    ko::JsonWriter json(true, " ");
    json.mapOpen();
    writeModules(json, "Runtime", runtime);

    const render::IStatistics* statistics = renderer ? &renderer->getStatistics() : nullptr;
    CountersByModule mismatches;
    std::uint64_t bufferSum = 0;
    if (statistics) {
        for (const ko::basic_string<char>& name : statistics->getModuleNames()) {
            const render::IModuleStatistics* module = statistics->getModule(name.c_str());
            if (!module) continue;
            const BufferCounters counted = countersOf(*module);
            if (!(runtime[name] == counted)) mismatches[name] = counted;
            if (name == "TOTAL") {
                bufferSum = counted.constantBytes + counted.typedBytes + counted.structuredBytes + counted.indexBytes +
                            counted.vertexBytes;
            }
        }
    }
    if (!mismatches.empty()) writeModules(json, "Statistics(does not match with Runtime)", mismatches);

    const render::IModuleStatistics* first = statistics ? statistics->getModule(nullptr) : nullptr;
    const std::uint64_t totalMemory = first ? counterValue(*first, render::TOTAL_MEMORY) : 0;
    const std::uint64_t textureMemory = first ? counterValue(*first, render::TEXTURES_MEMORY) : 0;
    writeSize(json, "video memory(all textures+buffers)", totalMemory);
    if (bufferSum + textureMemory != totalMemory) {
        writeSize(json, "statistic video memory(all textures+buffers) is different from runtime",
                  bufferSum + textureMemory);
    }
    json.mapClose();
    return json.getString();
}

}  // namespace RenderAPI
