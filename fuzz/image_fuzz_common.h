// What every image fuzz target does with an image a reader accepted: walk its metadata and
// images, build a mip chain and write it back out, so the filter and the writers see every
// shape the readers let through.
#pragma once
#include <DirectXTex.h>

namespace imagefuzz {

inline void exercise(const DirectX::ScratchImage& image) {
  using namespace DirectX;
  const TexMetadata& m = image.GetMetadata();
  for (size_t i = 0; i < image.GetImageCount(); ++i) {
    const Image& img = image.GetImages()[i];
    if (img.pixels == nullptr || img.pixels < image.GetPixels() ||
        img.pixels + img.slicePitch > image.GetPixels() + image.GetPixelsSize())
      __builtin_trap();  // an image outside the allocation is a reader bug
  }
  // Keep the extra work small so the fuzzer stays fast.
  if (image.GetPixelsSize() > (1u << 20)) return;
  Blob blob;
  SaveToDDSMemory(image.GetImages(), image.GetImageCount(), m, DDS_FLAGS_NONE, blob);
  if (m.dimension != TEX_DIMENSION_TEXTURE3D) {
    ScratchImage chain;
    if (SUCCEEDED(GenerateMipMaps(*image.GetImage(0, 0, 0), TEX_FILTER_DEFAULT, 0, chain)))
      SaveToWICMemory(*chain.GetImage(chain.GetMetadata().mipLevels - 1, 0, 0), WIC_FLAGS_NONE, GUID_ContainerFormatPng,
                      blob);
  }
}

}  // namespace imagefuzz
