// Statistics counters of the renderer as the host reads them.
#pragma once

#include <cstdint>

#include "ko/string.h"

namespace render {

// Counter ids of IModuleStatistics::getValue. The per-frame counters (0-17 and 32) restart at
// every frame; 18-31 follow the live objects.
enum STATISTICS_COUNTER_ENUM : int {
    BATCH_COUNT = 0,
    POLYGON_COUNT = 1,
    SHADER_SWITCH_COUNT = 2,
    TARGET_SWITCH_COUNT = 3,
    NAMED_CALLS_COUNT = 4,
    TEXTURE_LOCK_COUNT = 5,
    BUFFER_LOCK_COUNT = 6,
    TEXTURE_COPY_COUNT = 7,
    COMMON_BUFFER_N_CREATIONS_PER_FRAME = 8,
    COMMON_BUFFER_N_KILLS_PER_FRAME = 9,
    VERTEX_BUFFER_N_CREATIONS_PER_FRAME = 10,
    VERTEX_BUFFER_N_KILLS_PER_FRAME = 11,
    INDEX_BUFFER_N_CREATIONS_PER_FRAME = 12,
    INDEX_BUFFER_N_KILLS_PER_FRAME = 13,
    CONST_BUFFER_N_CREATIONS_PER_FRAME = 14,
    CONST_BUFFER_N_KILLS_PER_FRAME = 15,
    STRUCT_BUFFER_N_CREATIONS_PER_FRAME = 16,
    STRUCT_BUFFER_N_KILLS_PER_FRAME = 17,
    N_TEXTURES_MEMORY = 18,
    TEXTURES_MEMORY = 19,
    N_COMMON_BUFFERS = 20,
    COMMON_BUFFERS_MEMORY = 21,
    N_CONST_BUFFERS = 22,
    CONST_BUFFERS_MEMORY = 23,
    N_STRUCT_BUFFERS = 24,
    STRUCT_BUFFERS_MEMORY = 25,
    N_INDEX_BUFFERS = 26,
    INDEX_BUFFERS_MEMORY = 27,
    N_VERTEX_BUFFERS = 28,
    VERTEX_BUFFERS_MEMORY = 29,
    TOTAL_BUFFERS_MEMORY = 30,
    TOTAL_MEMORY = 31,
    RESOLVE_SUBRESOURCE = 32,
    STATISTICS_COUNTER_COUNT = 33,
};

// The counters of one module. Slot order: 0 destructor, 1 getValue.
class IModuleStatistics {
public:
    /* 0 */ virtual ~IModuleStatistics() = default;
    /* 1 */ virtual std::int64_t getValue(int counter) const = 0;
};

// All modules. Slot order: 0 destructor, 1 getModuleNames, 2 getModule.
class IStatistics {
public:
    /* 0 */ virtual ~IStatistics() = default;
    /* 1 */ virtual ko::vector<ko::basic_string<char>> getModuleNames() const = 0;
    /* 2 */ virtual IModuleStatistics* getModule(const char* name) const = 0;
};

}  // namespace render
