// ID3DBlob over a byte vector, and D3DCreateBlob.
#include "blob.h"

#include <d3dcompiler.h>
#include <win32/com_object.h>

#include <cstring>
#include <new>

namespace d3dcompiler {
namespace {

// Keeps a byte vector behind the blob interface, with reference counting left to ComObject.
// makeBlob copies data into a new one and returns null when memory runs out, makeTextBlob builds
// on it for strings, and handOut gives the reference to the caller or releases it when there is
// nowhere to put it.
class Blob final : public win32::ComObject<ID3D10Blob> {
 public:
  explicit Blob(std::size_t size) : bytes_(size, 0) {}
  LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.empty() ? nullptr : bytes_.data(); }
  SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return bytes_.size(); }
  std::vector<unsigned char>& bytes() { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

}  // namespace

ID3DBlob* makeBlob(const void* data, std::size_t size) {
  try {
    auto* blob = new Blob(size);
    if (size > 0) std::memcpy(blob->bytes().data(), data, size);
    return blob;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The size counts the terminating NUL: "abc" makes 4 bytes, and empty text still makes 1.
ID3DBlob* makeTextBlob(const std::string& text) { return makeBlob(text.c_str(), text.size() + 1); }

void handOut(ID3DBlob* blob, ID3DBlob** out) {
  if (blob == nullptr) return;
  if (out)
    *out = blob;
  else
    blob->Release();
}

}  // namespace d3dcompiler

extern "C" HRESULT WINAPI D3DCreateBlob(SIZE_T Size, ID3DBlob** ppBlob) {
  if (ppBlob == nullptr) return E_INVALIDARG;
  *ppBlob = nullptr;
  try {
    *ppBlob = new d3dcompiler::Blob(Size);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
