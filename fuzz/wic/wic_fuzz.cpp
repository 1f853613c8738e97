// PNG, JPEG and BMP files from outside, through the codec dispatch the texture loader uses.
#include <cstddef>
#include <cstdint>

#include "../image_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DirectX::ScratchImage image;
  if (SUCCEEDED(DirectX::LoadFromWICMemory(data, size, DirectX::WIC_FLAGS_NONE, nullptr, image)))
    imagefuzz::exercise(image);
  return 0;
}
