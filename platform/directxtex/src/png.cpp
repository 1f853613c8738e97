// PNG through libpng. Decoded formats: RGBA8 for colour, palette and grey-with-alpha images (the
// _SRGB twin when the file's sRGB chunk, or a gAMA of 1/2.2, says so), R8 for grey, and
// R16G16B16A16 / R16 for 16-bit images. libpng reports errors by longjmp, so the functions that
// call it hold no object with a destructor.
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "texlib_internal.h"

namespace DirectX::detail {
namespace {

struct ReadState {
  const uint8_t* data;
  size_t size;
  size_t pos;
  bool truncated;
};

void readBytes(png_structp png, png_bytep out, size_t n) {
  auto* s = static_cast<ReadState*>(png_get_io_ptr(png));
  if (n > s->size - s->pos) {
    s->truncated = true;
    png_error(png, "truncated");
  }
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
}

[[noreturn]] void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

// The file's colour chunks mark its pixels as sRGB.
bool marksSrgb(png_structp png, png_infop info) {
  if (png_get_valid(png, info, PNG_INFO_sRGB)) return true;
  png_fixed_point gamma = 0;
  if (png_get_gAMA_fixed(png, info, &gamma)) return gamma >= 45400 && gamma <= 45500;  // 1/2.2
  return false;
}
bool saysColourSpace(png_structp png, png_infop info) {
  return png_get_valid(png, info, PNG_INFO_sRGB) || png_get_valid(png, info, PNG_INFO_gAMA) ||
         png_get_valid(png, info, PNG_INFO_iCCP);
}

// Reads the header, sets up the transformations and picks the format. No allocation of ours.
HRESULT readSetup(png_structp png, png_infop info, WIC_FLAGS flags, TexMetadata& meta) {
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  DXGI_FORMAT fmt = DXGI_FORMAT_UNKNOWN;

  if (colour == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(png);
    colour = trns ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    depth = 8;
    if (trns) png_set_tRNS_to_alpha(png);
  } else if (trns && (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_RGB)) {
    png_set_tRNS_to_alpha(png);
    colour = colour == PNG_COLOR_TYPE_GRAY ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_RGB_ALPHA;
  }
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) {
    png_set_expand_gray_1_2_4_to_8(png);
    depth = 8;
  }
  if (colour == PNG_COLOR_TYPE_GRAY && (flags & WIC_FLAGS_FORCE_RGB)) {
    png_set_gray_to_rgb(png);
    colour = PNG_COLOR_TYPE_RGB;
  }
  if (colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
    colour = PNG_COLOR_TYPE_RGB_ALPHA;
  }
  if (colour == PNG_COLOR_TYPE_RGB) {
    png_set_filler(png, depth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    colour = PNG_COLOR_TYPE_RGB_ALPHA;
  }
  if (depth == 16) png_set_swap(png);  // the file is big-endian
  if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  png_read_update_info(png, info);

  if (colour == PNG_COLOR_TYPE_GRAY) fmt = depth == 16 ? DXGI_FORMAT_R16_UNORM : DXGI_FORMAT_R8_UNORM;
  else fmt = depth == 16 ? DXGI_FORMAT_R16G16B16A16_UNORM : DXGI_FORMAT_R8G8B8A8_UNORM;

  bool srgb = marksSrgb(png, info);
  if ((flags & WIC_FLAGS_DEFAULT_SRGB) && !saysColourSpace(png, info)) srgb = true;
  if (flags & WIC_FLAGS_FORCE_SRGB) srgb = true;
  if (flags & (WIC_FLAGS_IGNORE_SRGB | WIC_FLAGS_FORCE_LINEAR)) srgb = false;
  if (srgb) fmt = MakeSRGB(fmt);

  if (png_get_rowbytes(png, info) != size_t(width) * (BitsPerPixel(fmt) / 8)) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  if (uint64_t(png_get_rowbytes(png, info)) * height > kMaxDecodedBytes) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  meta = metadata2D(fmt, width, height);
  return S_OK;
}

// Runs the whole decode; `hr` carries a failure found between libpng calls.
HRESULT decodeWith(png_structp png, png_infop info, ReadState& state, WIC_FLAGS flags, TexMetadata* meta,
                   ScratchImage* image) {
  volatile HRESULT hr = S_OK;
  if (setjmp(png_jmpbuf(png))) {
    if (image) image->Release();
    if (state.truncated) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    return FAILED(hr) ? HRESULT(hr) : HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  }
  png_set_user_limits(png, png_uint_32(kMaxTextureSide), png_uint_32(kMaxTextureSide));
  png_set_read_fn(png, &state, readBytes);
  TexMetadata m{};
  hr = readSetup(png, info, flags, m);
  if (FAILED(hr)) return hr;
  if (meta) *meta = m;
  if (image == nullptr) return S_OK;
  hr = image->Initialize(m);
  if (FAILED(hr)) return hr;
  const Image& img = *image->GetImage(0, 0, 0);
  int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (size_t y = 0; y < img.height; ++y) png_read_row(png, img.pixels + y * img.rowPitch, nullptr);
  png_read_end(png, nullptr);
  return S_OK;
}

struct WriteState {
  std::vector<uint8_t>* out;
  bool failed;
};

void writeBytes(png_structp png, png_bytep data, size_t n) {
  auto* s = static_cast<WriteState*>(png_get_io_ptr(png));
  try {
    s->out->insert(s->out->end(), data, data + n);
  } catch (...) {
    s->failed = true;
  }
  if (s->failed) png_error(png, "out of memory");
}
void flushBytes(png_structp) {}

// What the encoder writes for a format: PNG colour type, bit depth and the libpng transforms.
struct EncodeShape {
  int colour;
  int depth;
  bool bgr;
  bool stripFiller;
  bool swap16;
  bool convert;  // rows go through the float converter into RGBA8 first
};

HRESULT encodeShape(DXGI_FORMAT fmt, EncodeShape& s) {
  s = {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, false, false};
  switch (fmt) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB: return S_OK;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB: s.bgr = true; return S_OK;
    case DXGI_FORMAT_B8G8R8X8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB:
      s.colour = PNG_COLOR_TYPE_RGB;
      s.bgr = s.stripFiller = true;
      return S_OK;
    case DXGI_FORMAT_R8_UNORM: s.colour = PNG_COLOR_TYPE_GRAY; return S_OK;
    case DXGI_FORMAT_R16_UNORM:
      s.colour = PNG_COLOR_TYPE_GRAY;
      s.depth = 16;
      s.swap16 = true;
      return S_OK;
    case DXGI_FORMAT_R16G16B16A16_UNORM:
      s.depth = 16;
      s.swap16 = true;
      return S_OK;
    default:
      if (isConvertible(fmt)) {
        s.convert = true;
        return S_OK;
      }
      return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  }
}

HRESULT encodeWith(png_structp png, png_infop info, const Image& image, const EncodeShape& shape, uint8_t* scratch,
                   Float4* floats, WriteState& state) {
  if (setjmp(png_jmpbuf(png))) return state.failed ? E_OUTOFMEMORY : E_FAIL;
  png_set_write_fn(png, &state, writeBytes, flushBytes);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), shape.depth, shape.colour,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (IsSRGB(image.format)) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  if (shape.bgr) png_set_bgr(png);
  if (shape.stripFiller) png_set_filler(png, 0, PNG_FILLER_AFTER);
  if (shape.swap16) png_set_swap(png);
  for (size_t y = 0; y < image.height; ++y) {
    uint8_t* row = image.pixels + y * image.rowPitch;
    if (shape.convert) {
      loadRow(floats, image.width, row, image.format);
      storeRow(scratch, DXGI_FORMAT_R8G8B8A8_UNORM, floats, image.width);
      row = scratch;
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return S_OK;
}

}  // namespace

HRESULT decodePNG(const uint8_t* data, size_t size, WIC_FLAGS flags, TexMetadata* info, ScratchImage* image) {
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return WINCODEC_ERR_COMPONENTNOTFOUND;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (png == nullptr) return E_OUTOFMEMORY;
  png_infop pngInfo = png_create_info_struct(png);
  if (pngInfo == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return E_OUTOFMEMORY;
  }
  ReadState state{data, size, 0, false};
  HRESULT hr = decodeWith(png, pngInfo, state, flags, info, image);
  png_destroy_read_struct(&png, &pngInfo, nullptr);
  return hr;
}

HRESULT encodePNG(const Image& image, std::vector<uint8_t>& out) {
  if (image.width == 0 || image.height == 0) return E_INVALIDARG;
  if (image.width > 0x7FFFFFFF || image.height > 0x7FFFFFFF) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  EncodeShape shape;
  HRESULT hr = encodeShape(image.format, shape);
  if (FAILED(hr)) return hr;
  std::vector<uint8_t> scratch;
  std::vector<Float4> floats;
  if (shape.convert) {
    scratch.resize(image.width * 4);
    floats.resize(image.width);
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (png == nullptr) return E_OUTOFMEMORY;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return E_OUTOFMEMORY;
  }
  out.clear();
  WriteState state{&out, false};
  hr = encodeWith(png, info, image, shape, scratch.data(), floats.data(), state);
  png_destroy_write_struct(&png, &info);
  return hr;
}

}  // namespace DirectX::detail
