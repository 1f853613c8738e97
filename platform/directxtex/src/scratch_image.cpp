// ScratchImage and Blob: one allocation holds every image's pixels, in the documented order
// (item by item with its mips; volumes mip by mip with their depth slices). Pixels are a block of
// the process's large-block pool: a large image lies on large pages, and its block is reused by
// the next image or resource store of the same mapped size once released.
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include <largeblocks.h>

#include "texlib_internal.h"
#include "win32/utf8.h"

namespace DirectX {
namespace detail {

size_t fullMipCount(size_t width, size_t height, size_t depth) noexcept {
  size_t largest = std::max({width, height, depth, size_t(1)});
  size_t levels = 1;
  while (largest > 1) {
    largest >>= 1;
    ++levels;
  }
  return levels;
}

void copyRows(const Image& src, const Image& dst) noexcept {
  size_t rows = ComputeScanlines(src.format, src.height);
  size_t bytes = std::min(src.rowPitch, dst.rowPitch);
  const uint8_t* s = src.pixels;
  uint8_t* d = dst.pixels;
  for (size_t y = 0; y < rows; ++y, s += src.rowPitch, d += dst.rowPitch) std::memcpy(d, s, bytes);
}

HRESULT writeWholeFile(const wchar_t* path, const void* data, size_t size) noexcept {
  if (path == nullptr) return E_INVALIDARG;
  std::string name;
  try {
    name = win32::utf8(path);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  bool ok = std::fwrite(data, 1, size, f) == size;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    std::remove(name.c_str());
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace detail

using detail::fullMipCount;

namespace {

// Validates the mip count for these sizes (0 means the full chain); false when too many.
bool resolveMipLevels(size_t width, size_t height, size_t depth, size_t& mipLevels) noexcept {
  size_t full = fullMipCount(width, height, depth);
  if (mipLevels == 0) {
    mipLevels = full;
    return true;
  }
  return mipLevels <= full;
}

}  // namespace

size_t TexMetadata::ComputeIndex(size_t mip, size_t item, size_t slice) const noexcept {
  if (mip >= mipLevels) return size_t(-1);
  switch (dimension) {
    case TEX_DIMENSION_TEXTURE1D:
    case TEX_DIMENSION_TEXTURE2D:
      if (slice > 0 || item >= arraySize) return size_t(-1);
      return item * mipLevels + mip;
    case TEX_DIMENSION_TEXTURE3D: {
      if (item > 0) return size_t(-1);
      size_t index = 0;
      size_t d = depth;
      for (size_t level = 0; level < mip; ++level) {
        index += d;
        if (d > 1) d >>= 1;
      }
      if (slice >= d) return size_t(-1);
      return index + slice;
    }
    default:
      return size_t(-1);
  }
}

ScratchImage::ScratchImage() noexcept : m_nimages(0), m_size(0), m_metadata{}, m_image(nullptr), m_memory(nullptr) {}

ScratchImage::ScratchImage(ScratchImage&& moveFrom) noexcept : ScratchImage() { *this = std::move(moveFrom); }

ScratchImage& ScratchImage::operator=(ScratchImage&& moveFrom) noexcept {
  if (this != &moveFrom) {
    Release();
    m_nimages = moveFrom.m_nimages;
    m_size = moveFrom.m_size;
    m_metadata = moveFrom.m_metadata;
    m_image = moveFrom.m_image;
    m_memory = moveFrom.m_memory;
    moveFrom.m_nimages = 0;
    moveFrom.m_size = 0;
    moveFrom.m_metadata = {};
    moveFrom.m_image = nullptr;
    moveFrom.m_memory = nullptr;
  }
  return *this;
}

ScratchImage::~ScratchImage() noexcept { Release(); }

void ScratchImage::Release() noexcept {
  delete[] m_image;
  largeblocks::release(m_memory, m_size);
  m_image = nullptr;
  m_memory = nullptr;
  m_nimages = 0;
  m_size = 0;
  m_metadata = {};
}

HRESULT ScratchImage::Initialize(const TexMetadata& mdata, CP_FLAGS flags) noexcept {
  if (!IsValid(mdata.format)) return E_INVALIDARG;
  if (IsPalettized(mdata.format) || IsPlanar(mdata.format)) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  if (mdata.width == 0 || mdata.height == 0 || mdata.depth == 0 || mdata.arraySize == 0) return E_INVALIDARG;

  TexMetadata m = mdata;
  switch (m.dimension) {
    case TEX_DIMENSION_TEXTURE1D:
      if (m.height != 1 || m.depth != 1) return E_INVALIDARG;
      break;
    case TEX_DIMENSION_TEXTURE2D:
      if (m.depth != 1) return E_INVALIDARG;
      if (m.IsCubemap() && (m.arraySize % 6) != 0) return E_INVALIDARG;
      break;
    case TEX_DIMENSION_TEXTURE3D:
      if (m.arraySize != 1) return E_INVALIDARG;
      break;
    default:
      return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  }
  if (!resolveMipLevels(m.width, m.height, m.dimension == TEX_DIMENSION_TEXTURE3D ? m.depth : 1, m.mipLevels))
    return E_INVALIDARG;

  // Count the images and their bytes, with every sum checked.
  size_t count = 0;
  uint64_t total = 0;
  const uint64_t limit = uint64_t(1) << 62;
  auto addLevel = [&](size_t w, size_t h, size_t n) -> HRESULT {
    size_t rowPitch = 0, slicePitch = 0;
    HRESULT hr = ComputePitch(m.format, w, h, rowPitch, slicePitch, flags);
    if (FAILED(hr)) return hr;
    if (slicePitch != 0 && n > (limit - total) / slicePitch) return HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW);
    total += uint64_t(slicePitch) * n;
    count += n;
    return S_OK;
  };
  HRESULT hr = S_OK;
  if (m.dimension == TEX_DIMENSION_TEXTURE3D) {
    for (size_t level = 0, d = m.depth; level < m.mipLevels && SUCCEEDED(hr); ++level, d = std::max<size_t>(1, d >> 1))
      hr = addLevel(std::max<size_t>(1, m.width >> level), std::max<size_t>(1, m.height >> level), d);
  } else {
    if (m.arraySize > limit / m.mipLevels) return HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW);
    for (size_t level = 0; level < m.mipLevels && SUCCEEDED(hr); ++level)
      hr = addLevel(std::max<size_t>(1, m.width >> level), std::max<size_t>(1, m.height >> level), m.arraySize);
  }
  if (FAILED(hr)) return hr;
  if (total > std::numeric_limits<size_t>::max() / 2) return E_OUTOFMEMORY;

  Release();
  m_image = new (std::nothrow) Image[count];
  m_memory = static_cast<uint8_t*>(largeblocks::allocate(size_t(total)));
  m_size = size_t(total);  // with the block, so that Release gives it back as it was allocated
  if (m_image == nullptr || m_memory == nullptr) {
    Release();
    return E_OUTOFMEMORY;
  }
  m_nimages = count;
  m_metadata = m;

  // Lay the images out in order.
  uint8_t* p = m_memory;
  size_t index = 0;
  auto place = [&](size_t w, size_t h) {
    size_t rowPitch = 0, slicePitch = 0;
    ComputePitch(m.format, w, h, rowPitch, slicePitch, flags);
    m_image[index++] = Image{w, h, m.format, rowPitch, slicePitch, p};
    p += slicePitch;
  };
  if (m.dimension == TEX_DIMENSION_TEXTURE3D) {
    for (size_t level = 0, d = m.depth; level < m.mipLevels; ++level, d = std::max<size_t>(1, d >> 1))
      for (size_t slice = 0; slice < d; ++slice)
        place(std::max<size_t>(1, m.width >> level), std::max<size_t>(1, m.height >> level));
  } else {
    for (size_t item = 0; item < m.arraySize; ++item)
      for (size_t level = 0; level < m.mipLevels; ++level)
        place(std::max<size_t>(1, m.width >> level), std::max<size_t>(1, m.height >> level));
  }
  return S_OK;
}

HRESULT ScratchImage::Initialize1D(DXGI_FORMAT fmt, size_t length, size_t arraySize, size_t mipLevels,
                                   CP_FLAGS flags) noexcept {
  if (IsCompressed(fmt) || IsVideo(fmt)) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  TexMetadata m{length, 1, 1, arraySize, mipLevels, 0, 0, fmt, TEX_DIMENSION_TEXTURE1D};
  return Initialize(m, flags);
}

HRESULT ScratchImage::Initialize2D(DXGI_FORMAT fmt, size_t width, size_t height, size_t arraySize, size_t mipLevels,
                                   CP_FLAGS flags) noexcept {
  TexMetadata m{width, height, 1, arraySize, mipLevels, 0, 0, fmt, TEX_DIMENSION_TEXTURE2D};
  return Initialize(m, flags);
}

HRESULT ScratchImage::Initialize3D(DXGI_FORMAT fmt, size_t width, size_t height, size_t depth, size_t mipLevels,
                                   CP_FLAGS flags) noexcept {
  TexMetadata m{width, height, depth, 1, mipLevels, 0, 0, fmt, TEX_DIMENSION_TEXTURE3D};
  return Initialize(m, flags);
}

HRESULT ScratchImage::InitializeCube(DXGI_FORMAT fmt, size_t width, size_t height, size_t nCubes, size_t mipLevels,
                                     CP_FLAGS flags) noexcept {
  if (nCubes == 0 || nCubes > std::numeric_limits<size_t>::max() / 6) return E_INVALIDARG;
  TexMetadata m{width, height, 1, nCubes * 6, mipLevels, TEX_MISC_TEXTURECUBE, 0, fmt, TEX_DIMENSION_TEXTURE2D};
  return Initialize(m, flags);
}

namespace {

// All images of the set have pixels and the format and size of the first.
HRESULT checkSameImages(const Image* images, size_t count) noexcept {
  if (images == nullptr || count == 0) return E_INVALIDARG;
  for (size_t i = 0; i < count; ++i) {
    if (images[i].pixels == nullptr) return E_POINTER;
    if (images[i].format != images[0].format || images[i].width != images[0].width ||
        images[i].height != images[0].height)
      return E_FAIL;
  }
  return S_OK;
}

}  // namespace

HRESULT ScratchImage::InitializeFromImage(const Image& srcImage, bool allow1D, CP_FLAGS flags) noexcept {
  return InitializeArrayFromImages(&srcImage, 1, allow1D, flags);
}

HRESULT ScratchImage::InitializeArrayFromImages(const Image* images, size_t nImages, bool allow1D,
                                                CP_FLAGS flags) noexcept {
  HRESULT hr = checkSameImages(images, nImages);
  if (FAILED(hr)) return hr;
  const Image& first = images[0];
  hr = (allow1D && first.height == 1) ? Initialize1D(first.format, first.width, nImages, 1, flags)
                                      : Initialize2D(first.format, first.width, first.height, nImages, 1, flags);
  if (FAILED(hr)) return hr;
  for (size_t i = 0; i < nImages; ++i) detail::copyRows(images[i], m_image[i]);
  return S_OK;
}

HRESULT ScratchImage::InitializeCubeFromImages(const Image* images, size_t nImages, CP_FLAGS flags) noexcept {
  if (nImages == 0 || (nImages % 6) != 0) return E_INVALIDARG;
  HRESULT hr = InitializeArrayFromImages(images, nImages, false, flags);
  if (SUCCEEDED(hr)) m_metadata.miscFlags |= TEX_MISC_TEXTURECUBE;
  return hr;
}

HRESULT ScratchImage::Initialize3DFromImages(const Image* images, size_t depth, CP_FLAGS flags) noexcept {
  HRESULT hr = checkSameImages(images, depth);
  if (FAILED(hr)) return hr;
  hr = Initialize3D(images[0].format, images[0].width, images[0].height, depth, 1, flags);
  if (FAILED(hr)) return hr;
  for (size_t i = 0; i < depth; ++i) detail::copyRows(images[i], m_image[i]);
  return S_OK;
}

bool ScratchImage::OverrideFormat(DXGI_FORMAT f) noexcept {
  if (m_image == nullptr || !IsValid(f) || IsPlanar(f) || IsPalettized(f)) return false;
  // Only a format with the same storage layout: every pitch must stay what it is.
  for (size_t i = 0; i < m_nimages; ++i) {
    size_t rowPitch = 0, slicePitch = 0;
    if (FAILED(ComputePitch(f, m_image[i].width, m_image[i].height, rowPitch, slicePitch)) ||
        rowPitch != m_image[i].rowPitch || slicePitch != m_image[i].slicePitch)
      return false;
  }
  for (size_t i = 0; i < m_nimages; ++i) m_image[i].format = f;
  m_metadata.format = f;
  return true;
}

const Image* ScratchImage::GetImage(size_t mip, size_t item, size_t slice) const noexcept {
  if (m_image == nullptr) return nullptr;
  size_t index = m_metadata.ComputeIndex(mip, item, slice);
  if (index >= m_nimages) return nullptr;
  return &m_image[index];
}

bool ScratchImage::IsAlphaAllOpaque() const noexcept {
  if (m_image == nullptr) return false;
  if (!HasAlpha(m_metadata.format)) return true;
  if (!detail::isConvertible(m_metadata.format)) return false;
  std::vector<detail::Float4> row;
  try {
    row.resize(m_metadata.width);
  } catch (...) {
    return false;
  }
  for (size_t i = 0; i < m_nimages; ++i) {
    const Image& img = m_image[i];
    for (size_t y = 0; y < img.height; ++y) {
      detail::loadRow(row.data(), img.width, img.pixels + y * img.rowPitch, img.format);
      for (size_t x = 0; x < img.width; ++x)
        if (row[x].a < 1.0f) return false;
    }
  }
  return true;
}

Blob::Blob() noexcept : m_buffer(nullptr), m_size(0) {}
Blob::Blob(Blob&& moveFrom) noexcept : Blob() { *this = std::move(moveFrom); }
Blob& Blob::operator=(Blob&& moveFrom) noexcept {
  if (this != &moveFrom) {
    Release();
    m_buffer = moveFrom.m_buffer;
    m_size = moveFrom.m_size;
    moveFrom.m_buffer = nullptr;
    moveFrom.m_size = 0;
  }
  return *this;
}
Blob::~Blob() noexcept { Release(); }

HRESULT Blob::Initialize(size_t size) noexcept {
  if (size == 0) return E_INVALIDARG;
  Release();
  m_buffer = ::operator new(size, std::align_val_t(16), std::nothrow);
  if (m_buffer == nullptr) return E_OUTOFMEMORY;
  m_size = size;
  return S_OK;
}

void Blob::Release() noexcept {
  ::operator delete(m_buffer, std::align_val_t(16), std::nothrow);
  m_buffer = nullptr;
  m_size = 0;
}

HRESULT Blob::Resize(size_t size) noexcept {
  if (size == 0) return E_INVALIDARG;
  void* fresh = ::operator new(size, std::align_val_t(16), std::nothrow);
  if (fresh == nullptr) return E_OUTOFMEMORY;
  if (m_buffer != nullptr) std::memcpy(fresh, m_buffer, std::min(size, m_size));
  Release();
  m_buffer = fresh;
  m_size = size;
  return S_OK;
}

HRESULT Blob::Trim(size_t size) noexcept {
  if (size == 0 || size > m_size) return E_INVALIDARG;
  m_size = size;
  return S_OK;
}

}  // namespace DirectX
