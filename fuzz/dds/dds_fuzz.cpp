// DDS files from outside: the reader must refuse or accept them without reading past the buffer.
#include <cstddef>
#include <cstdint>

#include "../image_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DirectX::ScratchImage image;
  if (SUCCEEDED(DirectX::LoadFromDDSMemory(data, size, DirectX::DDS_FLAGS_NONE, nullptr, image)))
    imagefuzz::exercise(image);
  return 0;
}
