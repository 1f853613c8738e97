// Shader bytecode reaches the device and D3DReflect from precompiled shader files and effect
// binaries, which are data. This target reads the input as a DXBC container the three ways the
// platform does (the shader reader, the input signature CreateInputLayout reads, the parts
// D3DGetBlobPart cuts out) and reads every description D3DReflect hands out; what reads is
// written again and must read back to the same bytes. Seeds: the
// project's own small containers, and the real compiled shaders of ../shared/real-shaders.
#include <d3d11/dxbc.h>
#include <d3dcompiler.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace dxbc = d3d11::dxbc;

namespace {

void walkType(ID3D11ShaderReflectionType* t, int depth) {
  D3D11_SHADER_TYPE_DESC d{};
  if (t == nullptr || FAILED(t->GetDesc(&d)) || depth > 40) return;
  for (UINT i = 0; i < d.Members; ++i) {
    if (t->GetMemberTypeName(i) == nullptr) std::abort();
    walkType(t->GetMemberTypeByIndex(i), depth + 1);
  }
  walkType(t->GetSubType(), depth + 1);
  walkType(t->GetBaseClass(), depth + 1);
  for (UINT i = 0; i < t->GetNumInterfaces(); ++i) walkType(t->GetInterfaceByIndex(i), depth + 1);
}

void walkReflection(ID3D11ShaderReflection* r) {
  D3D11_SHADER_DESC d{};
  if (FAILED(r->GetDesc(&d))) std::abort();
  D3D11_SIGNATURE_PARAMETER_DESC p{};
  for (UINT i = 0; i < d.InputParameters; ++i)
    if (FAILED(r->GetInputParameterDesc(i, &p))) std::abort();
  for (UINT i = 0; i < d.OutputParameters; ++i)
    if (FAILED(r->GetOutputParameterDesc(i, &p))) std::abort();
  for (UINT i = 0; i < d.PatchConstantParameters; ++i)
    if (FAILED(r->GetPatchConstantParameterDesc(i, &p))) std::abort();
  D3D11_SHADER_INPUT_BIND_DESC b{};
  for (UINT i = 0; i < d.BoundResources; ++i)
    if (FAILED(r->GetResourceBindingDesc(i, &b)) || FAILED(r->GetResourceBindingDescByName(b.Name, &b))) std::abort();
  for (UINT i = 0; i < d.ConstantBuffers; ++i) {
    ID3D11ShaderReflectionConstantBuffer* cb = r->GetConstantBufferByIndex(i);
    D3D11_SHADER_BUFFER_DESC c{};
    if (FAILED(cb->GetDesc(&c))) std::abort();
    for (UINT k = 0; k < c.Variables; ++k) {
      D3D11_SHADER_VARIABLE_DESC v{};
      if (FAILED(cb->GetVariableByIndex(k)->GetDesc(&v))) std::abort();
      if (v.DefaultValue != nullptr && v.Size > 0) {
        volatile std::uint8_t last = static_cast<const std::uint8_t*>(v.DefaultValue)[v.Size - 1];
        (void)last;
      }
      walkType(cb->GetVariableByIndex(k)->GetType(), 0);
    }
  }
  UINT x = 0, y = 0, z = 0;
  r->GetThreadGroupSize(&x, &y, &z);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dxbc::Shader shader;
  std::string error;
  const bool parsed = dxbc::parse(data, size, &shader, &error);
  if (!parsed && error.empty()) std::abort();  // every refusal says why
  std::vector<dxbc::SignatureElement> inputs;
  dxbc::readInputSignature(data, size, &inputs);

  ID3D11ShaderReflection* r = nullptr;
  const HRESULT hr = D3DReflect(data, size, IID_ID3D11ShaderReflection, reinterpret_cast<void**>(&r));
  if (SUCCEEDED(hr) != parsed) std::abort();  // D3DReflect takes exactly what the reader takes
  if (r != nullptr) {
    walkReflection(r);
    r->Release();
  }
  for (int part = D3D_BLOB_INPUT_SIGNATURE_BLOB; part <= D3D_BLOB_PRIVATE_DATA; ++part) {
    ID3DBlob* blob = nullptr;
    if (SUCCEEDED(D3DGetBlobPart(data, size, D3D_BLOB_PART(part), 0, &blob)) && blob != nullptr) {
      // A signature part is a container of its own, and reads as one.
      if (part <= D3D_BLOB_ALL_SIGNATURE_BLOB) {
        std::vector<dxbc::ChunkView> chunks;
        if (!dxbc::readChunks(blob->GetBufferPointer(), blob->GetBufferSize(), &chunks)) std::abort();
      }
      blob->Release();
    }
  }
  // Whatever reads, writes: and what is written reads back to what writes the same bytes. (A
  // write may come out smaller than its input, which had chunks the writer drops, so only the
  // size-bounded refusal is allowed.)
  if (parsed) {
    const std::vector<std::uint8_t> once = dxbc::write(shader);
    dxbc::Shader again;
    if (!dxbc::parse(once.data(), once.size(), &again, &error)) {
      if (error.find("decoded size") == std::string::npos && error.find("too many nodes") == std::string::npos)
        std::abort();
      return 0;
    }
    if (dxbc::write(again) != once) std::abort();
  }
  return 0;
}
