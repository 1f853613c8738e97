// Shaders, input layouts and class linkages. Shader bytecode (a DXBC container) is read only
// through dxbc::parse; CreateInputLayout checks the elements against its input signature.
#include "shader.h"

#include <cctype>
#include <new>
#include <string>

#include "debug_layer.h"
#include "device.h"
#include "format_info.h"
#include "validate.h"

namespace d3d11 {
namespace {

class ShaderHolder {
 public:
  virtual ~ShaderHolder() = default;
  ShaderCore core;
};

template <class I>
class ShaderImpl final : public DeviceChild<I, ID3D11DeviceChild>, public ShaderHolder {
 public:
  ShaderImpl(Device& device, ShaderCore&& c, const char* name) : DeviceChild<I, ID3D11DeviceChild>(device), name_(name) {
    core = std::move(c);
    this->setCore(ObjectKind::Shader, &core);
  }
  const char* typeName() const override { return name_; }

 private:
  const char* name_;
};

class InputLayout final : public DeviceChild<ID3D11InputLayout, ID3D11DeviceChild> {
 public:
  InputLayout(Device& device, const D3D11_INPUT_ELEMENT_DESC* elements, UINT count)
      : DeviceChild(device) {
    setCore(ObjectKind::InputLayout, &core);
    core.names.reserve(count);
    for (UINT i = 0; i < count; ++i) core.names.emplace_back(elements[i].SemanticName);
    for (UINT i = 0; i < count; ++i) {
      D3D11_INPUT_ELEMENT_DESC e = elements[i];
      e.SemanticName = core.names[i].c_str();  // the layout owns its names
      core.elements.push_back(e);
    }
  }
  const char* typeName() const override { return "ID3D11InputLayout"; }
  InputLayoutCore core;
};

class ClassLinkage final : public DeviceChild<ID3D11ClassLinkage, ID3D11DeviceChild> {
 public:
  using DeviceChild::DeviceChild;
  const char* typeName() const override { return "ID3D11ClassLinkage"; }
  HRESULT STDMETHODCALLTYPE GetClassInstance(LPCSTR pClassInstanceName, UINT, ID3D11ClassInstance** ppInstance) override {
    if (ppInstance) *ppInstance = nullptr;
    if (pClassInstanceName == nullptr || ppInstance == nullptr) return E_INVALIDARG;
    return E_INVALIDARG;  // shaders here declare no class instances
  }
  HRESULT STDMETHODCALLTYPE CreateClassInstance(LPCSTR, UINT, UINT, UINT, UINT,
                                                ID3D11ClassInstance** ppInstance) override {
    if (ppInstance) *ppInstance = nullptr;
    return E_NOTIMPL;
  }
};

bool sameSemantic(const char* a, const std::string& b) {
  std::size_t i = 0;
  for (; a[i] != 0 && i < b.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return a[i] == 0 && i == b.size();
}

// The register component type a vertex format feeds.
D3D_REGISTER_COMPONENT_TYPE componentTypeOf(DXGI_FORMAT f) {
  switch (format::info(f).cls) {
    case format::Class::Uint:
      return D3D_REGISTER_COMPONENT_UINT32;
    case format::Class::Sint:
      return D3D_REGISTER_COMPONENT_SINT32;
    default:
      return D3D_REGISTER_COMPONENT_FLOAT32;
  }
}

const char* stageName(dxbc::ProgramType t) {
  static const char* const kNames[] = {"pixel", "vertex", "geometry", "hull", "domain", "compute"};
  return kNames[std::size_t(t)];
}

// Parses bytecode for a create call: S_OK with the shader, or E_INVALIDARG with the reason in *why.
HRESULT parseShader(const void* bytecode, SIZE_T length, dxbc::Shader* out, std::string* why) {
  if (bytecode == nullptr || length == 0) {
    *why = "no shader bytecode";
    return E_INVALIDARG;
  }
  std::string error;
  if (!dxbc::parse(bytecode, length, out, &error)) {
    *why = "the shader bytecode is corrupt or in an unrecognized format (" + error + ")";
    return E_INVALIDARG;
  }
  return S_OK;
}

// The debug layer's message for a refused create call.
void reportRefusal(DebugLayer* debug, const char* call, const std::string& why) {
  if (debug == nullptr || why.empty()) return;
  const std::string text = std::string("ID3D11Device::") + call + ": " + why;
  debug->AddMessage(D3D11_MESSAGE_CATEGORY_STATE_CREATION, D3D11_MESSAGE_SEVERITY_ERROR, D3D11_MESSAGE_ID_UNKNOWN,
                    text.c_str());
}

template <class I>
HRESULT createShader(Device& device, test::CallKind kind, dxbc::ProgramType type, const char* name,
                     const void* bytecode, SIZE_T length, I** out, std::string* why) {
  if (out) *out = nullptr;
  if (HRESULT hr = beginCreate(device, kind); FAILED(hr)) return hr;
  ShaderCore core;
  if (HRESULT hr = parseShader(bytecode, length, &core.shader, why); FAILED(hr)) return hr;
  if (!core.shader.hasProgram) {
    *why = "the bytecode holds signatures only, no program";
    return E_INVALIDARG;
  }
  if (core.shader.programType != type) {
    *why = std::string("the bytecode is a ") + stageName(core.shader.programType) + " shader, not a " +
           stageName(type) + " shader";
    return E_INVALIDARG;
  }
  if (out == nullptr) return S_FALSE;
  const auto* bytes = static_cast<const std::uint8_t*>(bytecode);
  try {
    core.bytecode.assign(bytes, bytes + length);
    *out = makeChild<ShaderImpl<I>>(device, std::move(core), name);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace

ShaderCore* shaderCore(IUnknown* shader) { return coreOf<ShaderCore>(shader, ObjectKind::Shader); }

ObjectBase* shaderObject(IUnknown* shader) { return objectOf(shader, ObjectKind::Shader); }

InputLayoutCore* inputLayoutCore(ID3D11InputLayout* layout) {
  return coreOf<InputLayoutCore>(layout, ObjectKind::InputLayout);
}

HRESULT checkInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                         const std::vector<dxbc::SignatureElement>& inputs, std::string* warning) {
  if (count > D3D11_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT) return E_INVALIDARG;
  if (count > 0 && elements == nullptr) return E_INVALIDARG;
  UINT slotClass[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  bool slotUsed[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  UINT slotEnd[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  for (UINT i = 0; i < count; ++i) {
    const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
    if (e.SemanticName == nullptr || e.SemanticName[0] == 0) return E_INVALIDARG;
    const DXGI_FORMAT fmt = DXGI_FORMAT(enumValue(e.Format));
    if (!format::isKnown(fmt) || !(format::support(fmt) & D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER)) return E_INVALIDARG;
    if (e.InputSlot >= D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT) return E_INVALIDARG;
    const UINT cls = enumValue(e.InputSlotClass);
    if (cls > D3D11_INPUT_PER_INSTANCE_DATA) return E_INVALIDARG;
    if (cls == D3D11_INPUT_PER_VERTEX_DATA && e.InstanceDataStepRate != 0) return E_INVALIDARG;
    // Every element of a slot has the same classification.
    if (slotUsed[e.InputSlot] && slotClass[e.InputSlot] != cls) return E_INVALIDARG;
    slotUsed[e.InputSlot] = true;
    slotClass[e.InputSlot] = cls;
    const UINT size = format::bytesPerElement(fmt);
    UINT offset = e.AlignedByteOffset;
    if (offset == D3D11_APPEND_ALIGNED_ELEMENT) {
      offset = slotEnd[e.InputSlot];
    } else if (offset % (size < 4 ? size : 4) != 0) {
      return E_INVALIDARG;  // elements start on their own alignment (at most 4 bytes)
    }
    if (std::uint64_t(offset) + size > D3D11_SO_BUFFER_MAX_STRIDE_IN_BYTES) return E_INVALIDARG;
    slotEnd[e.InputSlot] = offset + size;
    for (UINT j = 0; j < i; ++j) {
      if (elements[j].SemanticIndex == e.SemanticIndex && sameSemantic(elements[j].SemanticName, e.SemanticName))
        return E_INVALIDARG;  // one element per semantic
    }
  }
  // Every input the shader reads that is not a system value needs an element. An element whose
  // component type differs from the input's (a float format feeding a uint input) is accepted,
  // as the runtime accepts it; its debug layer only warns.
  for (const dxbc::SignatureElement& in : inputs) {
    if (in.systemValue != D3D_NAME_UNDEFINED) continue;
    const D3D11_INPUT_ELEMENT_DESC* match = nullptr;
    for (UINT i = 0; i < count && !match; ++i)
      if (elements[i].SemanticIndex == in.semanticIndex && sameSemantic(elements[i].SemanticName, in.semanticName))
        match = &elements[i];
    if (match == nullptr) return E_INVALIDARG;
    if (warning && warning->empty() && in.componentType != D3D_REGISTER_COMPONENT_UNKNOWN &&
        componentTypeOf(DXGI_FORMAT(enumValue(match->Format))) != in.componentType)
      *warning = "CreateInputLayout: the element for " + in.semanticName + std::to_string(in.semanticIndex) +
                 " has a format whose component type differs from the shader input's";
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pInputElementDescs, UINT NumElements,
                                                    const void* pShaderBytecodeWithInputSignature,
                                                    SIZE_T BytecodeLength, ID3D11InputLayout** ppInputLayout) {
  if (ppInputLayout) *ppInputLayout = nullptr;
  if (HRESULT hr = beginCreate(*this, test::CallKind::CreateInputLayout); FAILED(hr)) return hr;
  std::vector<dxbc::SignatureElement> inputs;
  std::string error;
  if (pShaderBytecodeWithInputSignature == nullptr || BytecodeLength == 0 ||
      !dxbc::readInputSignature(pShaderBytecodeWithInputSignature, BytecodeLength, &inputs, &error)) {
    reportRefusal(debug_, "CreateInputLayout", "the bytecode holds no readable input signature (" + error + ")");
    return E_INVALIDARG;
  }
  std::string warning;
  if (HRESULT hr = checkInputLayout(pInputElementDescs, NumElements, inputs, &warning); FAILED(hr)) return hr;
  if (!warning.empty() && debug_ != nullptr)
    debug_->AddMessage(D3D11_MESSAGE_CATEGORY_STATE_CREATION, D3D11_MESSAGE_SEVERITY_WARNING, D3D11_MESSAGE_ID_UNKNOWN,
                       warning.c_str());
  if (ppInputLayout == nullptr) return S_FALSE;
  return createChild<InputLayout>(*this, ppInputLayout, pInputElementDescs, NumElements);
}

HRESULT STDMETHODCALLTYPE Device::CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                     ID3D11ClassLinkage*, ID3D11VertexShader** ppVertexShader) {
  std::string why;
  const HRESULT hr = createShader(*this, test::CallKind::CreateVertexShader, dxbc::ProgramType::Vertex, "ID3D11VertexShader", pShaderBytecode, BytecodeLength,
                                  ppVertexShader, &why);
  reportRefusal(debug_, "CreateVertexShader", why);
  return hr;
}
HRESULT STDMETHODCALLTYPE Device::CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                    ID3D11ClassLinkage*, ID3D11PixelShader** ppPixelShader) {
  std::string why;
  const HRESULT hr = createShader(*this, test::CallKind::CreatePixelShader, dxbc::ProgramType::Pixel, "ID3D11PixelShader", pShaderBytecode, BytecodeLength,
                                  ppPixelShader, &why);
  reportRefusal(debug_, "CreatePixelShader", why);
  return hr;
}
HRESULT STDMETHODCALLTYPE Device::CreateGeometryShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                       ID3D11ClassLinkage*, ID3D11GeometryShader** ppGeometryShader) {
  std::string why;
  const HRESULT hr = createShader(*this, test::CallKind::CreateGeometryShader, dxbc::ProgramType::Geometry, "ID3D11GeometryShader", pShaderBytecode, BytecodeLength,
                                  ppGeometryShader, &why);
  reportRefusal(debug_, "CreateGeometryShader", why);
  return hr;
}
HRESULT STDMETHODCALLTYPE Device::CreateHullShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                   ID3D11ClassLinkage*, ID3D11HullShader** ppHullShader) {
  std::string why;
  const HRESULT hr = createShader(*this, test::CallKind::CreateHullShader, dxbc::ProgramType::Hull, "ID3D11HullShader", pShaderBytecode, BytecodeLength,
                                  ppHullShader, &why);
  reportRefusal(debug_, "CreateHullShader", why);
  return hr;
}
HRESULT STDMETHODCALLTYPE Device::CreateDomainShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                     ID3D11ClassLinkage*, ID3D11DomainShader** ppDomainShader) {
  std::string why;
  const HRESULT hr = createShader(*this, test::CallKind::CreateDomainShader, dxbc::ProgramType::Domain, "ID3D11DomainShader", pShaderBytecode, BytecodeLength,
                                  ppDomainShader, &why);
  reportRefusal(debug_, "CreateDomainShader", why);
  return hr;
}
HRESULT STDMETHODCALLTYPE Device::CreateComputeShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                      ID3D11ClassLinkage*, ID3D11ComputeShader** ppComputeShader) {
  std::string why;
  const HRESULT hr = createShader(*this, test::CallKind::CreateComputeShader, dxbc::ProgramType::Compute, "ID3D11ComputeShader", pShaderBytecode, BytecodeLength,
                                  ppComputeShader, &why);
  reportRefusal(debug_, "CreateComputeShader", why);
  return hr;
}

HRESULT STDMETHODCALLTYPE Device::CreateGeometryShaderWithStreamOutput(
    const void* pShaderBytecode, SIZE_T BytecodeLength, const D3D11_SO_DECLARATION_ENTRY* pSODeclaration,
    UINT NumEntries, const UINT* pBufferStrides, UINT NumStrides, UINT RasterizedStream, ID3D11ClassLinkage*,
    ID3D11GeometryShader** ppGeometryShader) {
  if (ppGeometryShader) *ppGeometryShader = nullptr;
  if (HRESULT hr = beginCreate(*this, test::CallKind::CreateGeometryShaderWithStreamOutput); FAILED(hr)) return hr;
  ShaderCore core;
  std::string why;
  if (HRESULT hr = parseShader(pShaderBytecode, BytecodeLength, &core.shader, &why); FAILED(hr)) {
    reportRefusal(debug_, "CreateGeometryShaderWithStreamOutput", why);
    return hr;
  }
  // Stream output takes a geometry shader, or a vertex shader whose outputs are streamed out.
  if (!core.shader.hasProgram ||
      (core.shader.programType != dxbc::ProgramType::Geometry && core.shader.programType != dxbc::ProgramType::Vertex)) {
    reportRefusal(debug_, "CreateGeometryShaderWithStreamOutput",
                  std::string("stream output takes a geometry or vertex shader, not a ") +
                      stageName(core.shader.programType) + " shader");
    return E_INVALIDARG;
  }
  if (NumEntries == 0 || pSODeclaration == nullptr) return E_INVALIDARG;
  if (NumEntries > D3D11_SO_STREAM_COUNT * D3D11_SO_OUTPUT_COMPONENT_COUNT) return E_INVALIDARG;
  if (NumStrides > D3D11_SO_BUFFER_SLOT_COUNT || (NumStrides > 0 && pBufferStrides == nullptr)) return E_INVALIDARG;
  for (UINT i = 0; i < NumStrides; ++i)
    if (pBufferStrides[i] > D3D11_SO_BUFFER_MAX_STRIDE_IN_BYTES || pBufferStrides[i] % 4 != 0) return E_INVALIDARG;
  if (RasterizedStream != D3D11_SO_NO_RASTERIZED_STREAM && RasterizedStream >= D3D11_SO_STREAM_COUNT)
    return E_INVALIDARG;
  for (UINT i = 0; i < NumEntries; ++i) {
    const D3D11_SO_DECLARATION_ENTRY& e = pSODeclaration[i];
    if (e.Stream >= D3D11_SO_STREAM_COUNT || e.OutputSlot >= D3D11_SO_BUFFER_SLOT_COUNT) return E_INVALIDARG;
    if (e.SemanticName == nullptr) continue;  // a gap in the output
    if (e.ComponentCount == 0 || e.StartComponent + e.ComponentCount > 4) return E_INVALIDARG;
    bool found = false;
    for (const dxbc::SignatureElement& out : core.shader.outputs)
      if (out.semanticIndex == e.SemanticIndex && sameSemantic(e.SemanticName, out.semanticName)) found = true;
    if (!found) return E_INVALIDARG;  // streams only what the shader writes
  }
  if (ppGeometryShader == nullptr) return S_FALSE;
  const auto* bytes = static_cast<const std::uint8_t*>(pShaderBytecode);
  try {
    core.bytecode.assign(bytes, bytes + BytecodeLength);
    *ppGeometryShader = makeChild<ShaderImpl<ID3D11GeometryShader>>(*this, std::move(core), "ID3D11GeometryShader");
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Device::CreateClassLinkage(ID3D11ClassLinkage** ppLinkage) {
  if (ppLinkage) *ppLinkage = nullptr;
  if (HRESULT hr = beginCreate(*this, test::CallKind::CreateClassLinkage); FAILED(hr)) return hr;
  if (ppLinkage == nullptr) return E_INVALIDARG;
  return createChild<ClassLinkage>(*this, ppLinkage);
}

}  // namespace d3d11
