// Effect files are outside input. This target compiles an input as a whole effect (fx_5_0)
// and checks what comes out: a failure has a NUL-terminated error text, a success an fx_5_0
// effect binary whose header and unstructured block lie inside it and which compiles the same
// twice.
#include <d3dcompiler.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

std::uint32_t u32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  const HRESULT hr = D3DCompile(data, size, "fuzz.fx", nullptr, nullptr, nullptr, "fx_5_0", 0, 0, &code, &errors);
  if (SUCCEEDED(hr) != (code != nullptr)) __builtin_trap();
  if (errors) {
    const char* e = static_cast<const char*>(errors->GetBufferPointer());
    if (errors->GetBufferSize() == 0 || e[errors->GetBufferSize() - 1] != '\0') __builtin_trap();
    errors->Release();
  }
  if (code) {
    const auto* b = static_cast<const std::uint8_t*>(code->GetBufferPointer());
    const std::size_t n = code->GetBufferSize();
    if (n < 96 || u32(b) != 0xFEFF2001u || 96 + std::uint64_t(u32(b + 32)) > n) __builtin_trap();
    ID3DBlob* again = nullptr;
    if (FAILED(D3DCompile(data, size, "fuzz.fx", nullptr, nullptr, nullptr, "fx_5_0", 0, 0, &again, nullptr)) ||
        again->GetBufferSize() != n || std::memcmp(again->GetBufferPointer(), b, n) != 0)
      __builtin_trap();  // the same source gives the same bytes
    again->Release();
    code->Release();
  }
  return 0;
}
