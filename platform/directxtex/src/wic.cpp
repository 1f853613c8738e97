// The imaging-codec entry points: the decoder is picked by the file's signature (PNG, JPEG,
// BMP); PNG is the one container written. The imaging factory is a process-wide token.
#include <mutex>

#if !defined(_WIN32)
#include <win32/com_object.h>
#endif

#include "texlib_internal.h"

namespace DirectX {
namespace {

using Decoder = HRESULT (*)(const uint8_t*, size_t, WIC_FLAGS, TexMetadata*, ScratchImage*);

HRESULT decodeAny(const void* pSource, size_t size, WIC_FLAGS flags, TexMetadata* info, ScratchImage* image) {
  if (pSource == nullptr || size == 0) return E_INVALIDARG;
  // Imaging streams hold at most 4 GiB.
  if (size > UINT32_MAX) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  const auto* data = static_cast<const uint8_t*>(pSource);
  for (Decoder decode : {detail::decodePNG, detail::decodeJPEG, detail::decodeBMP}) {
    HRESULT hr = decode(data, size, flags, info, image);
    if (hr != WINCODEC_ERR_COMPONENTNOTFOUND) return hr;
  }
  return WINCODEC_ERR_COMPONENTNOTFOUND;
}

#if defined(_WIN32)
// The system's imaging factory (its codecs decode and encode on Windows).
IWICImagingFactory* newFactory() {
  IWICImagingFactory* factory = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(&factory))))
    return nullptr;
  return factory;
}
#else
class ImagingFactory final : public win32::ComObject<IWICImagingFactory> {};
IWICImagingFactory* newFactory() { return new (std::nothrow) ImagingFactory(); }
#endif

std::mutex& factoryMutex() {
  static std::mutex m;
  return m;
}
IWICImagingFactory* g_factory = nullptr;

}  // namespace

HRESULT GetMetadataFromWICMemory(const void* pSource, size_t size, WIC_FLAGS flags, TexMetadata& metadata,
                                 std::function<void(IWICMetadataQueryReader*)> getMQR) {
  try {
    return decodeAny(pSource, size, flags, &metadata, nullptr);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT LoadFromWICMemory(const void* pSource, size_t size, WIC_FLAGS flags, TexMetadata* metadata,
                          ScratchImage& image, std::function<void(IWICMetadataQueryReader*)> getMQR) {
  image.Release();
  try {
    ScratchImage result;
    HRESULT hr = decodeAny(pSource, size, flags, nullptr, &result);
    if (FAILED(hr)) return hr;
    if (metadata) *metadata = result.GetMetadata();
    image = std::move(result);
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT SaveToWICMemory(const Image& image, WIC_FLAGS flags, REFGUID guidContainerFormat, Blob& blob,
                        const GUID* targetFormat, std::function<void(IPropertyBag2*)> setCustomProps) {
  blob.Release();
  if (image.pixels == nullptr) return E_POINTER;
  if (guidContainerFormat != GUID_ContainerFormatPng) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  try {
    std::vector<uint8_t> bytes;
    HRESULT hr = detail::encodePNG(image, bytes);
    if (FAILED(hr)) return hr;
    hr = blob.Initialize(bytes.size());
    if (FAILED(hr)) return hr;
    std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(blob.GetBufferPointer()));
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT SaveToWICFile(const Image& image, WIC_FLAGS flags, REFGUID guidContainerFormat, const wchar_t* szFile,
                      const GUID* targetFormat, std::function<void(IPropertyBag2*)> setCustomProps) {
  if (szFile == nullptr) return E_INVALIDARG;
  Blob blob;
  HRESULT hr = SaveToWICMemory(image, flags, guidContainerFormat, blob, targetFormat, setCustomProps);
  if (FAILED(hr)) return hr;
  return detail::writeWholeFile(szFile, blob.GetBufferPointer(), blob.GetBufferSize());
}

HRESULT SaveToWICFile(const Image* images, size_t nimages, WIC_FLAGS flags, REFGUID guidContainerFormat,
                      const wchar_t* szFile, const GUID* targetFormat,
                      std::function<void(IPropertyBag2*)> setCustomProps) {
  if (images == nullptr || nimages == 0 || szFile == nullptr) return E_INVALIDARG;
  // PNG holds one frame.
  if (nimages > 1) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  return SaveToWICFile(images[0], flags, guidContainerFormat, szFile, targetFormat, setCustomProps);
}

IWICImagingFactory* GetWICFactory(bool& iswic2) noexcept {
  std::lock_guard<std::mutex> lock(factoryMutex());
  if (g_factory == nullptr) g_factory = newFactory();
  iswic2 = true;
  return g_factory;
}

void SetWICFactory(IWICImagingFactory* pWIC) noexcept {
  IWICImagingFactory* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(factoryMutex());
    if (pWIC == g_factory) return;
    if (pWIC) pWIC->AddRef();
    old = g_factory;
    g_factory = pWIC;
  }
  if (old) old->Release();
}

}  // namespace DirectX
