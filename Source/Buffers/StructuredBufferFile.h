#pragma once

// The structured-buffer file: u32 stride, u32 element count (little-endian), then the
// stride * count bytes of the elements, uploaded unchanged.

#include <cstddef>
#include <cstdint>

namespace RenderAPI {

struct StructuredBufferFile {
    std::uint32_t stride = 0;
    std::uint32_t count = 0;
    const std::uint8_t* elements = nullptr;  // inside the bytes given to the parser
    std::uint32_t elementBytes = 0;          // stride * count
};

// Reads the header of `size` bytes and checks that the file is exactly its header and
// stride * count bytes of elements (in 64 bits, so a product that wraps in 32 bits cannot pass)
// with neither zero. False with a level-8 message naming `path` otherwise; `out` is then left
// alone.
bool parseStructuredBufferFile(const std::uint8_t* bytes, std::size_t size, const char* path,
                               StructuredBufferFile& out);

}  // namespace RenderAPI
