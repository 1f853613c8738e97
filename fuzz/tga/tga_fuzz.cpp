// TGA files from outside (raw and run-length, colour-mapped, either origin).
#include <cstddef>
#include <cstdint>

#include "../image_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DirectX::ScratchImage image;
  if (SUCCEEDED(DirectX::LoadFromTGAMemory(data, size, DirectX::TGA_FLAGS_NONE, nullptr, image)))
    imagefuzz::exercise(image);
  return 0;
}
