#include "Buffers/StructuredBufferFile.h"

#include "Common/Log.h"

namespace RenderAPI {
namespace {

constexpr std::size_t kHeaderSize = 8;

std::uint32_t readU32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

}  // namespace

bool parseStructuredBufferFile(const std::uint8_t* bytes, std::size_t size, const char* path,
                               StructuredBufferFile& out) {
    if (!bytes || size <= kHeaderSize) {
        logMessage(kLogChannel, kLogFailure, "failed to parse structured buffer. buffer.size()<8. \"%s\"", path);
        return false;
    }
    const std::uint32_t stride = readU32(bytes);
    const std::uint32_t count = readU32(bytes + 4);
    const std::uint64_t elementBytes = static_cast<std::uint64_t>(stride) * count;
    // More than the header must be there, so a zero stride or count fails the size check too.
    if (size - kHeaderSize != elementBytes || elementBytes > UINT32_MAX) {
        logMessage(kLogChannel, kLogFailure,
                   "failed to parse structured buffer. buffer.size() != count*stride + 8. \"%s\"", path);
        return false;
    }
    out.stride = stride;
    out.count = count;
    out.elements = bytes + kHeaderSize;
    out.elementBytes = static_cast<std::uint32_t>(elementBytes);
    return true;
}

}  // namespace RenderAPI
