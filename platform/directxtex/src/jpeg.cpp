// JPEG through libjpeg: colour images become RGBA8 (alpha opaque), grey images R8 (RGBA8 with
// WIC_FLAGS_FORCE_RGB), CMYK images RGBA8. A stream that ends early fails instead of being
// padded with grey. libjpeg reports errors by longjmp, so the functions that call it hold no
// object with a destructor.
#include <csetjmp>
#include <cstdio>

// jpeglib.h declares INT32 unless XMD_H says another header did (the Windows types do).
#define XMD_H
#include <jpeglib.h>
#include <jerror.h>

#include "texlib_internal.h"

namespace DirectX::detail {
namespace {

// Progressive files can ask for any number of scans; more than this is not a real image.
constexpr int kMaxScans = 1000;
// Working memory libjpeg may take for one decode (coefficient buffers of progressive files).
constexpr long kMaxDecoderMemory = 512L * 1024 * 1024;

struct ErrorState {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  bool truncated;
  bool tooManyScans;
};

[[noreturn]] void onError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<ErrorState*>(cinfo->err);
  std::longjmp(e->jump, 1);
}

void onMessage(j_common_ptr cinfo, int level) {
  auto* e = reinterpret_cast<ErrorState*>(cinfo->err);
  // The one warning that matters: the data ran out and libjpeg padded the rest.
  if (level < 0 && e->mgr.msg_code == JWRN_JPEG_EOF) e->truncated = true;
}

void onProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    reinterpret_cast<ErrorState*>(cinfo->err)->tooManyScans = true;
    std::longjmp(reinterpret_cast<ErrorState*>(cinfo->err)->jump, 1);
  }
}

HRESULT decodeWith(jpeg_decompress_struct& cinfo, ErrorState& err, const uint8_t* data, size_t size, WIC_FLAGS flags,
                   TexMetadata* meta, ScratchImage* image, uint8_t* volatile* cmykRow) {
  volatile HRESULT hr = S_OK;
  if (setjmp(err.jump)) {
    if (image) image->Release();
    if (err.tooManyScans) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    return FAILED(hr) ? HRESULT(hr) : HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return WINCODEC_ERR_BADHEADER;
  if (cinfo.image_width == 0 || cinfo.image_height == 0) return WINCODEC_ERR_BADHEADER;
  if (cinfo.image_width > kMaxTextureSide || cinfo.image_height > kMaxTextureSide)
    return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);

  DXGI_FORMAT fmt = DXGI_FORMAT_R8G8B8A8_UNORM;
  bool cmyk = false;
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      if (flags & WIC_FLAGS_FORCE_RGB) {
        cinfo.out_color_space = JCS_EXT_RGBA;
      } else {
        cinfo.out_color_space = JCS_GRAYSCALE;
        fmt = DXGI_FORMAT_R8_UNORM;
      }
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo.out_color_space = JCS_CMYK;
      cmyk = true;
      break;
    default:
      cinfo.out_color_space = JCS_EXT_RGBA;
      break;
  }
  if (flags & WIC_FLAGS_FORCE_SRGB) fmt = MakeSRGB(fmt);
  TexMetadata m = metadata2D(fmt, cinfo.image_width, cinfo.image_height);
  if (meta) *meta = m;
  if (image == nullptr) return S_OK;

  jpeg_start_decompress(&cinfo);
  hr = image->Initialize(m);
  if (FAILED(hr)) return hr;
  const Image& img = *image->GetImage(0, 0, 0);
  if (cmyk) {
    *cmykRow = static_cast<uint8_t*>((*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                               size_t(cinfo.output_width) * 4));
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* out = img.pixels + size_t(cinfo.output_scanline) * img.rowPitch;
    JSAMPROW row = cmyk ? *cmykRow : out;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    if (cmyk) {
      // Adobe writers store CMYK inverted: each value is already 255 - ink.
      const uint8_t* s = *cmykRow;
      for (size_t x = 0; x < img.width; ++x, s += 4, out += 4) {
        out[0] = uint8_t((s[0] * s[3] + 127) / 255);
        out[1] = uint8_t((s[1] * s[3] + 127) / 255);
        out[2] = uint8_t((s[2] * s[3] + 127) / 255);
        out[3] = 255;
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  if (err.truncated) {
    image->Release();
    return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
  }
  return S_OK;
}

}  // namespace

HRESULT decodeJPEG(const uint8_t* data, size_t size, WIC_FLAGS flags, TexMetadata* info, ScratchImage* image) {
  if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) return WINCODEC_ERR_COMPONENTNOTFOUND;
  jpeg_decompress_struct cinfo{};
  ErrorState err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = onError;
  err.mgr.emit_message = onMessage;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = onProgress;
  cinfo.progress = &progress;
  uint8_t* volatile cmykRow = nullptr;
  HRESULT hr = decodeWith(cinfo, err, data, size, flags, info, image, &cmykRow);
  jpeg_destroy_decompress(&cinfo);
  return hr;
}

}  // namespace DirectX::detail
