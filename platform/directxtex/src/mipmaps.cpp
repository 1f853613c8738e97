// Mip chains with a 2x2 box filter. Each level averages the 2x2 block of the level above (a
// side of 1 averages along the other side only); sRGB formats are averaged in linear light.
#include "texlib_internal.h"

namespace DirectX {
namespace {

using detail::Float4;

// Builds level `level` of item `item` in `chain` from the level above it.
void boxLevel(ScratchImage& chain, size_t item, size_t level, std::vector<Float4>& rowA, std::vector<Float4>& rowB,
              std::vector<Float4>& out) {
  const Image& src = *chain.GetImage(level - 1, item, 0);
  const Image& dst = *chain.GetImage(level, item, 0);
  const bool srgb = IsSRGB(src.format);
  auto linearise = [&](std::vector<Float4>& row, size_t n) {
    if (!srgb) return;
    for (size_t x = 0; x < n; ++x) {
      row[x].r = detail::srgbToLinear(row[x].r);
      row[x].g = detail::srgbToLinear(row[x].g);
      row[x].b = detail::srgbToLinear(row[x].b);
    }
  };
  for (size_t y = 0; y < dst.height; ++y) {
    size_t y0 = std::min(2 * y, src.height - 1);
    size_t y1 = std::min(2 * y + 1, src.height - 1);
    detail::loadRow(rowA.data(), src.width, src.pixels + y0 * src.rowPitch, src.format);
    detail::loadRow(rowB.data(), src.width, src.pixels + y1 * src.rowPitch, src.format);
    linearise(rowA, src.width);
    linearise(rowB, src.width);
    for (size_t x = 0; x < dst.width; ++x) {
      size_t x0 = std::min(2 * x, src.width - 1);
      size_t x1 = std::min(2 * x + 1, src.width - 1);
      const Float4& a = rowA[x0];
      const Float4& b = rowA[x1];
      const Float4& c = rowB[x0];
      const Float4& d = rowB[x1];
      Float4 v{(a.r + b.r + c.r + d.r) * 0.25f, (a.g + b.g + c.g + d.g) * 0.25f, (a.b + b.b + c.b + d.b) * 0.25f,
               (a.a + b.a + c.a + d.a) * 0.25f};
      if (srgb) {
        v.r = detail::linearToSrgb(v.r);
        v.g = detail::linearToSrgb(v.g);
        v.b = detail::linearToSrgb(v.b);
      }
      out[x] = v;
    }
    detail::storeRow(dst.pixels + y * dst.rowPitch, dst.format, out.data(), dst.width);
  }
}

HRESULT checkFilterable(DXGI_FORMAT fmt) noexcept {
  if (!IsValid(fmt)) return E_INVALIDARG;
  if (IsCompressed(fmt) || !detail::isConvertible(fmt)) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  return S_OK;
}

HRESULT buildChain(const Image* bases, size_t items, const TexMetadata& meta, size_t levels, ScratchImage& chain) {
  size_t full = detail::fullMipCount(meta.width, meta.height);
  if (levels == 0) levels = full;
  if (levels > full) return E_INVALIDARG;

  TexMetadata m = meta;
  m.mipLevels = levels;
  m.depth = 1;
  ScratchImage result;
  HRESULT hr = result.Initialize(m);
  if (FAILED(hr)) return hr;
  std::vector<Float4> rowA(meta.width), rowB(meta.width), out(meta.width);
  for (size_t item = 0; item < items; ++item) {
    detail::copyRows(bases[item], *result.GetImage(0, item, 0));
    for (size_t level = 1; level < levels; ++level) boxLevel(result, item, level, rowA, rowB, out);
  }
  chain = std::move(result);
  return S_OK;
}

}  // namespace

HRESULT GenerateMipMaps(const Image& baseImage, TEX_FILTER_FLAGS filter, size_t levels, ScratchImage& mipChain,
                        bool allow1D) noexcept {
  if (baseImage.pixels == nullptr) return E_POINTER;
  if (baseImage.width == 0 || baseImage.height == 0) return E_INVALIDARG;
  HRESULT hr = checkFilterable(baseImage.format);
  if (FAILED(hr)) return hr;
  TexMetadata m = detail::metadata2D(baseImage.format, baseImage.width, baseImage.height);
  if (allow1D && baseImage.height == 1) m.dimension = TEX_DIMENSION_TEXTURE1D;
  try {
    return buildChain(&baseImage, 1, m, levels, mipChain);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT GenerateMipMaps(const Image* srcImages, size_t nimages, const TexMetadata& metadata, TEX_FILTER_FLAGS filter,
                        size_t levels, ScratchImage& mipChain) noexcept {
  if (srcImages == nullptr || nimages == 0) return E_INVALIDARG;
  if (metadata.dimension == TEX_DIMENSION_TEXTURE3D) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  HRESULT hr = checkFilterable(metadata.format);
  if (FAILED(hr)) return hr;
  // The first level of every item is the source.
  std::vector<Image> bases;
  try {
    for (size_t item = 0; item < metadata.arraySize; ++item) {
      size_t index = metadata.ComputeIndex(0, item, 0);
      if (index >= nimages) return E_FAIL;
      const Image& img = srcImages[index];
      if (img.pixels == nullptr) return E_POINTER;
      if (img.format != metadata.format || img.width != metadata.width || img.height != metadata.height) return E_FAIL;
      bases.push_back(img);
    }
    return buildChain(bases.data(), bases.size(), metadata, levels, mipChain);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace DirectX
