// On Windows the PNG and JPEG codecs are the system's imaging component (WIC), as the texture
// library uses it there; the DDS, TGA and BMP readers are the library's own on both systems.
// Each decoder first checks the file's signature and answers WINCODEC_ERR_COMPONENTNOTFOUND for
// bytes of another format, so decodeAny can try the next; the image's declared size is checked
// before any pixel is decoded.
#if defined(_WIN32)

#include <objbase.h>

#include <cstring>
#include <utility>

#include "texlib_internal.h"

namespace DirectX::detail {
namespace {

template <class T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p) p->Release();
  }
  T** put() { return &p; }
  T* operator->() const { return p; }
};

// COM on the calling thread for the duration of one call (texture loads run on pool threads).
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  // RPC_E_CHANGED_MODE: the thread has COM already, in another apartment; that serves too.
  bool ok() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT hr_;
};

HRESULT makeFactory(Com<IWICImagingFactory>& factory) {
  return CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                          reinterpret_cast<void**>(factory.put()));
}

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool isPng(const uint8_t* data, size_t size) { return size >= 8 && std::memcmp(data, kPngSignature, 8) == 0; }
bool isJpeg(const uint8_t* data, size_t size) { return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF; }

uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// What a PNG's chunks say of its colour space, read as the library's own reader does: an sRGB
// chunk or a gamma of 1/2.2 marks sRGB; sRGB, gAMA and iCCP say something at all.
void pngColourSpace(const uint8_t* data, size_t size, bool& srgb, bool& says) {
  srgb = says = false;
  for (size_t at = 8; at + 12 <= size;) {
    const uint32_t length = bigEndian32(data + at);
    const uint8_t* type = data + at + 4;
    if (length > size - at - 12) break;
    if (!std::memcmp(type, "IDAT", 4) || !std::memcmp(type, "IEND", 4)) break;
    if (!std::memcmp(type, "sRGB", 4)) srgb = says = true;
    if (!std::memcmp(type, "iCCP", 4)) says = true;
    if (!std::memcmp(type, "gAMA", 4) && length == 4) {
      const uint32_t gamma = bigEndian32(data + at + 8);
      says = true;
      if (gamma >= 45400 && gamma <= 45500) srgb = true;
    }
    at += 12 + size_t(length);
  }
}

HRESULT decodeWic(const uint8_t* data, size_t size, bool png, WIC_FLAGS flags, TexMetadata* info,
                  ScratchImage* image) {
  ComScope com;
  if (!com.ok()) return E_FAIL;
  Com<IWICImagingFactory> factory;
  HRESULT hr = makeFactory(factory);
  if (FAILED(hr)) return hr;
  Com<IWICStream> stream;
  hr = factory->CreateStream(stream.put());
  if (FAILED(hr)) return hr;
  hr = stream->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size));
  if (FAILED(hr)) return hr;
  Com<IWICBitmapDecoder> decoder;
  hr = factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, decoder.put());
  if (FAILED(hr)) return hr;
  Com<IWICBitmapFrameDecode> frame;
  hr = decoder->GetFrame(0, frame.put());
  if (FAILED(hr)) return hr;
  UINT width = 0, height = 0;
  hr = frame->GetSize(&width, &height);
  if (FAILED(hr)) return hr;
  if (width == 0 || height == 0) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  if (width > kMaxTextureSide || height > kMaxTextureSide) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);

  WICPixelFormatGUID source{};
  hr = frame->GetPixelFormat(&source);
  if (FAILED(hr)) return hr;
  // Grey stays one channel, deep images stay 16 bits a channel, everything else is RGBA8.
  WICPixelFormatGUID target = GUID_WICPixelFormat32bppRGBA;
  DXGI_FORMAT fmt = DXGI_FORMAT_R8G8B8A8_UNORM;
  const bool forceRgb = (flags & WIC_FLAGS_FORCE_RGB) != 0;
  if (IsEqualGUID(source, GUID_WICPixelFormat8bppGray) && !forceRgb) {
    target = GUID_WICPixelFormat8bppGray;
    fmt = DXGI_FORMAT_R8_UNORM;
  } else if (IsEqualGUID(source, GUID_WICPixelFormat16bppGray) && !forceRgb) {
    target = GUID_WICPixelFormat16bppGray;
    fmt = DXGI_FORMAT_R16_UNORM;
  } else if (IsEqualGUID(source, GUID_WICPixelFormat48bppRGB) || IsEqualGUID(source, GUID_WICPixelFormat64bppRGBA)) {
    target = GUID_WICPixelFormat64bppRGBA;
    fmt = DXGI_FORMAT_R16G16B16A16_UNORM;
  }
  bool srgb = false;
  if (png) {
    bool says = false;
    pngColourSpace(data, size, srgb, says);
    if ((flags & WIC_FLAGS_DEFAULT_SRGB) && !says) srgb = true;
  } else if (flags & WIC_FLAGS_DEFAULT_SRGB) {
    srgb = true;
  }
  if (flags & WIC_FLAGS_FORCE_SRGB) srgb = true;
  if (flags & (WIC_FLAGS_IGNORE_SRGB | WIC_FLAGS_FORCE_LINEAR)) srgb = false;
  if (srgb) fmt = MakeSRGB(fmt);

  const size_t pitch = size_t(width) * (BitsPerPixel(fmt) / 8);
  if (uint64_t(pitch) * height > kMaxDecodedBytes) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  const TexMetadata meta = metadata2D(fmt, width, height);
  if (info) *info = meta;
  if (image == nullptr) return S_OK;

  Com<IWICFormatConverter> converter;
  IWICBitmapSource* pixels = frame.p;
  if (!IsEqualGUID(source, target)) {
    hr = factory->CreateFormatConverter(converter.put());
    if (FAILED(hr)) return hr;
    hr = converter->Initialize(frame.p, target, WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) return hr;
    pixels = converter.p;
  }
  hr = image->Initialize(meta);
  if (FAILED(hr)) return hr;
  const Image& img = *image->GetImage(0, 0, 0);
  hr = pixels->CopyPixels(nullptr, static_cast<UINT>(img.rowPitch), static_cast<UINT>(img.slicePitch), img.pixels);
  if (FAILED(hr)) image->Release();
  return hr;
}

}  // namespace

HRESULT decodePNG(const uint8_t* data, size_t size, WIC_FLAGS flags, TexMetadata* info, ScratchImage* image) {
  if (!isPng(data, size)) return WINCODEC_ERR_COMPONENTNOTFOUND;
  return decodeWic(data, size, true, flags, info, image);
}

HRESULT decodeJPEG(const uint8_t* data, size_t size, WIC_FLAGS flags, TexMetadata* info, ScratchImage* image) {
  if (!isJpeg(data, size)) return WINCODEC_ERR_COMPONENTNOTFOUND;
  return decodeWic(data, size, false, flags, info, image);
}

HRESULT encodePNG(const Image& image, std::vector<uint8_t>& out) {
  if (image.width == 0 || image.height == 0) return E_INVALIDARG;
  if (image.width > 0x7FFFFFFF || image.height > 0x7FFFFFFF) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  // The encoder takes BGRA8, the one 8-bit four-channel layout every PNG encoder of the system
  // accepts: BGRA8 rows go as they are, RGBA8 rows with red and blue swapped, other convertible
  // formats through the library's float converter.
  const WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  const bool bgra = image.format == DXGI_FORMAT_B8G8R8A8_UNORM || image.format == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
  const bool rgba = image.format == DXGI_FORMAT_R8G8B8A8_UNORM || image.format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
  if (!bgra && !rgba && !isConvertible(image.format)) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  std::vector<uint8_t> converted;
  const uint8_t* rows = image.pixels;
  size_t pitch = image.rowPitch;
  if (!bgra) {
    pitch = image.width * 4;
    converted.resize(pitch * image.height);
    std::vector<Float4> floats(rgba ? 0 : image.width);
    for (size_t y = 0; y < image.height; ++y) {
      uint8_t* out = converted.data() + y * pitch;
      const uint8_t* in = image.pixels + y * image.rowPitch;
      if (rgba) {
        std::memcpy(out, in, pitch);
      } else if (!loadRow(floats.data(), image.width, in, image.format) ||
                 !storeRow(out, DXGI_FORMAT_R8G8B8A8_UNORM, floats.data(), image.width)) {
        return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
      }
      for (size_t x = 0; x < image.width; ++x) std::swap(out[4 * x], out[4 * x + 2]);
    }
    rows = converted.data();
  }
  ComScope com;
  if (!com.ok()) return E_FAIL;
  Com<IWICImagingFactory> factory;
  HRESULT hr = makeFactory(factory);
  if (FAILED(hr)) return hr;
  Com<IStream> memory;
  hr = CreateStreamOnHGlobal(nullptr, TRUE, memory.put());
  if (FAILED(hr)) return hr;
  Com<IWICBitmapEncoder> encoder;
  hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put());
  if (FAILED(hr)) return hr;
  hr = encoder->Initialize(memory.p, WICBitmapEncoderNoCache);
  if (FAILED(hr)) return hr;
  Com<IWICBitmapFrameEncode> frame;
  hr = encoder->CreateNewFrame(frame.put(), nullptr);
  if (FAILED(hr)) return hr;
  hr = frame->Initialize(nullptr);
  if (SUCCEEDED(hr)) hr = frame->SetSize(static_cast<UINT>(image.width), static_cast<UINT>(image.height));
  WICPixelFormatGUID accepted = format;
  if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&accepted);
  if (SUCCEEDED(hr) && !IsEqualGUID(accepted, format)) hr = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  if (SUCCEEDED(hr))
    hr = frame->WritePixels(static_cast<UINT>(image.height), static_cast<UINT>(pitch),
                            static_cast<UINT>(pitch * image.height), const_cast<BYTE*>(rows));
  if (SUCCEEDED(hr)) hr = frame->Commit();
  if (SUCCEEDED(hr)) hr = encoder->Commit();
  if (FAILED(hr)) return hr;
  HGLOBAL global = nullptr;
  hr = GetHGlobalFromStream(memory.p, &global);
  if (FAILED(hr)) return hr;
  STATSTG stat{};
  hr = memory->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  const void* bytes = GlobalLock(global);
  if (!bytes) return E_OUTOFMEMORY;
  out.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + stat.cbSize.QuadPart);
  GlobalUnlock(global);
  return S_OK;
}

}  // namespace DirectX::detail

#endif  // _WIN32
