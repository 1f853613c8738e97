#include "Frame/Statistics.h"

#include <cstring>

#include "Common/Log.h"

namespace RenderAux {

namespace {

using namespace render;

constexpr bool isValidCounter(int counter) { return counter >= 0 && counter < Statistics::kCounterCount; }

// The counters cleared at the start of every frame: 0-17 and RESOLVE_SUBRESOURCE.
constexpr bool isFrameCounter(int counter) {
    return (counter >= BATCH_COUNT && counter <= STRUCT_BUFFER_N_KILLS_PER_FRAME) || counter == RESOLVE_SUBRESOURCE;
}

constexpr bool isBufferMemoryCounter(int counter) {
    return counter == COMMON_BUFFERS_MEMORY || counter == CONST_BUFFERS_MEMORY || counter == STRUCT_BUFFERS_MEMORY ||
           counter == INDEX_BUFFERS_MEMORY || counter == VERTEX_BUFFERS_MEMORY;
}

}  // namespace

void Statistics::Module::change(int counter, std::int64_t value, std::int64_t count) {
    if (!isValidCounter(counter)) {
        logMessage(kLogChannel, kLogFailure, "Statistics: counter id %d is out of range, update ignored", counter);
        return;
    }
    // Relaxed: each counter is its own total; readers never infer one counter from another.
    constexpr auto order = std::memory_order_relaxed;
    counters_[counter].fetch_add(value, order);
    if (counter == TEXTURES_MEMORY) {
        counters_[N_TEXTURES_MEMORY].fetch_add(count, order);
        counters_[TOTAL_MEMORY].fetch_add(value, order);
    } else if (isBufferMemoryCounter(counter)) {
        counters_[counter - 1].fetch_add(count, order);
        counters_[TOTAL_BUFFERS_MEMORY].fetch_add(value, order);
        counters_[TOTAL_MEMORY].fetch_add(value, order);
    }
}

void Statistics::Module::add(int counter, std::int64_t value) { change(counter, value, 1); }

void Statistics::Module::subtract(int counter, std::int64_t value) {
    // Negated through unsigned arithmetic so that INT64_MIN wraps as the atomic add would.
    change(counter, static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(value)), -1);
}

std::int64_t Statistics::Module::getValue(int counter) const {
    if (!isValidCounter(counter)) return 0;
    return counters_[counter].load(std::memory_order_relaxed);
}

void Statistics::Module::resetFrameCounters() {
    for (int counter = 0; counter < kCounterCount; ++counter) {
        if (isFrameCounter(counter)) counters_[counter].store(0, std::memory_order_relaxed);
    }
}

void Statistics::Module::setName(const char* name) {
    std::size_t length = 0;
    while (name && length < kMaxNameLength && name[length]) ++length;
    if (length) std::memcpy(name_.text, name, length);
    name_.text[length] = 0;
    name_.length = length;
}

Statistics::Statistics() {
    modules_[0].setName("TOTAL");
    moduleCount_ = 1;
}

void Statistics::resetFrameCounters() {
    for (std::uint32_t i = 0; i < moduleCount_; ++i) modules_[i].resetFrameCounters();
}

ko::vector<ko::basic_string<char>> Statistics::getModuleNames() const {
    ko::vector<ko::basic_string<char>> names;
    names.reserve(moduleCount_);
    for (std::uint32_t i = 0; i < moduleCount_; ++i) names.emplace_back(modules_[i].getName());
    return names;
}

render::IModuleStatistics* Statistics::getModule(const char* /*name*/) const {
    // Every update goes to "TOTAL", so every name reads it.
    return const_cast<Module*>(&modules_[0]);
}

}  // namespace RenderAux
