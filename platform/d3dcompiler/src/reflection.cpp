// ID3D11ShaderReflection over a parsed DXBC shader. Variables, types and buffers are views
// owned by the reflection object; lookups that find nothing return shared invalid objects.
#include "reflection.h"

#include <win32/com_object.h>

#include <cstring>
#include <vector>
#include <new>

namespace d3dcompiler {
namespace dxbc = d3d11::dxbc;
namespace {

class TypeReflection final : public ID3D11ShaderReflectionType {
 public:
  TypeReflection() = default;
  explicit TypeReflection(const dxbc::VariableType* t) : t_(t) {
    members_.reserve(t->members.size());
    for (const dxbc::TypeMember& m : t->members) members_.emplace_back(&m.type);
    interfaces_.reserve(t->interfaces.size());
    for (const dxbc::VariableType& i : t->interfaces) interfaces_.emplace_back(&i);
    if (!t->subType.empty()) subType_.emplace_back(&t->subType[0]);
    if (!t->baseClass.empty()) baseClass_.emplace_back(&t->baseClass[0]);
  }
  HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_TYPE_DESC* d) override {
    if (t_ == nullptr || d == nullptr) return E_FAIL;
    d->Class = t_->typeClass;
    d->Type = t_->type;
    d->Rows = t_->rows;
    d->Columns = t_->columns;
    d->Elements = t_->elements;
    d->Members = UINT(t_->members.size());
    d->Offset = t_->offset;
    d->Name = t_->named ? t_->name.c_str() : nullptr;
    return S_OK;
  }
  ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetMemberTypeByIndex(UINT i) override {
    return i < members_.size() ? &members_[i] : invalid();
  }
  ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetMemberTypeByName(LPCSTR name) override {
    if (t_ && name)
      for (std::size_t i = 0; i < members_.size(); ++i)
        if (t_->members[i].name == name) return &members_[i];
    return invalid();
  }
  LPCSTR STDMETHODCALLTYPE GetMemberTypeName(UINT i) override {
    return t_ && i < t_->members.size() ? t_->members[i].name.c_str() : nullptr;
  }
  HRESULT STDMETHODCALLTYPE IsEqual(ID3D11ShaderReflectionType* other) override {
    auto* o = dynamic_cast<TypeReflection*>(other);
    if (!o || !t_ || !o->t_) return S_FALSE;
    const bool same = o->t_->named == t_->named && o->t_->name == t_->name && o->t_->typeClass == t_->typeClass && o->t_->type == t_->type &&
                      o->t_->rows == t_->rows && o->t_->columns == t_->columns && o->t_->elements == t_->elements &&
                      o->t_->members.size() == t_->members.size();
    return same ? S_OK : S_FALSE;
  }
  ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetSubType() override {
    return subType_.empty() ? nullptr : &subType_[0];
  }
  ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetBaseClass() override {
    return baseClass_.empty() ? nullptr : &baseClass_[0];
  }
  UINT STDMETHODCALLTYPE GetNumInterfaces() override { return UINT(interfaces_.size()); }
  ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetInterfaceByIndex(UINT i) override {
    return i < interfaces_.size() ? &interfaces_[i] : nullptr;
  }
  // This type, or (through its base classes) one it derives from, equals `other`.
  HRESULT STDMETHODCALLTYPE IsOfType(ID3D11ShaderReflectionType* other) override {
    for (TypeReflection* t = this; t != nullptr; t = t->baseClass_.empty() ? nullptr : &t->baseClass_[0])
      if (t->IsEqual(other) == S_OK) return S_OK;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE ImplementsInterface(ID3D11ShaderReflectionType* base) override {
    for (TypeReflection& i : interfaces_)
      if (i.IsEqual(base) == S_OK) return S_OK;
    return baseClass_.empty() ? S_FALSE : baseClass_[0].ImplementsInterface(base);
  }

  // Created on first use and shared by all reflections in the process. It holds no container
  // pointer, so it stays usable after any ShaderReflection is gone.
  static TypeReflection* invalid() {
    static TypeReflection none;
    return &none;
  }

 private:
  const dxbc::VariableType* t_ = nullptr;
  // Filled once, at their final size, when the reflection is built: the addresses handed out stay
  // valid. Vectors, because an empty one allocates nothing (most types have no members).
  std::vector<TypeReflection> members_, interfaces_, subType_, baseClass_;
};

class BufferReflection;

class VariableReflection final : public ID3D11ShaderReflectionVariable {
 public:
  VariableReflection() = default;
  VariableReflection(const dxbc::Variable* v, BufferReflection* buffer) : v_(v), buffer_(buffer), type_(&v->type) {}
  HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_VARIABLE_DESC* d) override {
    if (v_ == nullptr || d == nullptr) return E_FAIL;
    std::memset(d, 0, sizeof *d);
    d->Name = v_->name.c_str();
    d->StartOffset = v_->startOffset;
    d->Size = v_->size;
    d->uFlags = v_->flags;
    d->DefaultValue = v_->hasDefault ? const_cast<std::uint8_t*>(v_->defaultValue.data()) : nullptr;
    d->StartTexture = v_->startTexture;
    d->TextureSize = v_->textureSize;
    d->StartSampler = v_->startSampler;
    d->SamplerSize = v_->samplerSize;
    return S_OK;
  }
  ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetType() override {
    return v_ ? static_cast<ID3D11ShaderReflectionType*>(&type_) : TypeReflection::invalid();
  }
  ID3D11ShaderReflectionConstantBuffer* STDMETHODCALLTYPE GetBuffer() override;
  UINT STDMETHODCALLTYPE GetInterfaceSlot(UINT) override { return 0xffffffffu; }

  static VariableReflection* invalid() {
    static VariableReflection none;
    return &none;
  }

 private:
  const dxbc::Variable* v_ = nullptr;
  BufferReflection* buffer_ = nullptr;
  TypeReflection type_;
};

class BufferReflection final : public ID3D11ShaderReflectionConstantBuffer {
 public:
  BufferReflection() = default;
  // Its variables point back at it, so it is neither copied nor moved: the reflection makes its
  // buffers in place and then sets each one up.
  BufferReflection(const BufferReflection&) = delete;
  BufferReflection& operator=(const BufferReflection&) = delete;
  void setUp(const dxbc::ConstantBuffer* b) {
    b_ = b;
    variables_.reserve(b->variables.size());
    for (const dxbc::Variable& v : b->variables) variables_.emplace_back(&v, this);
  }
  HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_BUFFER_DESC* d) override {
    if (b_ == nullptr || d == nullptr) return E_FAIL;
    d->Name = b_->name.c_str();
    d->Type = b_->type;
    d->Variables = UINT(b_->variables.size());
    d->Size = b_->size;
    d->uFlags = b_->flags;
    return S_OK;
  }
  ID3D11ShaderReflectionVariable* STDMETHODCALLTYPE GetVariableByIndex(UINT i) override {
    return i < variables_.size() ? &variables_[i] : VariableReflection::invalid();
  }
  ID3D11ShaderReflectionVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR name) override {
    if (b_ && name)
      for (std::size_t i = 0; i < variables_.size(); ++i)
        if (b_->variables[i].name == name) return &variables_[i];
    return VariableReflection::invalid();
  }
  static BufferReflection* invalid() {
    static BufferReflection none;
    return &none;
  }

 private:
  const dxbc::ConstantBuffer* b_ = nullptr;
  std::vector<VariableReflection> variables_;  // filled once, at its final size
};

// Defined after BufferReflection because both the conversion to its base interface and the call to
// invalid() need the complete class.
ID3D11ShaderReflectionConstantBuffer* VariableReflection::GetBuffer() {
  return buffer_ ? static_cast<ID3D11ShaderReflectionConstantBuffer*>(buffer_) : BufferReflection::invalid();
}

void fillParameter(const dxbc::SignatureElement& e, D3D11_SIGNATURE_PARAMETER_DESC* d) {
  d->SemanticName = e.semanticName.c_str();
  d->SemanticIndex = e.semanticIndex;
  d->Register = e.registerIndex;
  d->SystemValueType = e.systemValue;
  d->ComponentType = e.componentType;
  d->Mask = e.mask;
  d->ReadWriteMask = e.readWriteMask;
  d->Stream = e.stream;
  d->MinPrecision = D3D_MIN_PRECISION(e.minPrecision);
}

class ShaderReflection final : public win32::ComObject<ID3D11ShaderReflection> {
 public:
  explicit ShaderReflection(dxbc::Shader c) : c_(std::move(c)), buffers_(c_.constantBuffers.size()) {
    for (std::size_t i = 0; i < buffers_.size(); ++i) buffers_[i].setUp(&c_.constantBuffers[i]);
  }

  HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_DESC* d) override {
    if (d == nullptr) return E_FAIL;
    std::memset(d, 0, sizeof *d);
    const auto& st = c_.stats;
    d->Version = c_.version();
    d->Creator = c_.creator.c_str();
    d->Flags = c_.compileFlags;
    d->ConstantBuffers = UINT(c_.constantBuffers.size());
    d->BoundResources = UINT(c_.resources.size());
    d->InputParameters = UINT(c_.inputs.size());
    d->OutputParameters = UINT(c_.outputs.size());
    d->PatchConstantParameters = UINT(c_.patchConstants.size());
    d->InstructionCount = st[dxbc::kStatInstructions];
    d->TempRegisterCount = st[dxbc::kStatTemps];
    d->TempArrayCount = st[dxbc::kStatTempArrays];
    d->DefCount = st[dxbc::kStatDefs];
    d->DclCount = st[dxbc::kStatDeclarations];
    d->TextureNormalInstructions = st[dxbc::kStatSample];
    d->TextureLoadInstructions = st[dxbc::kStatLoad];
    d->TextureCompInstructions = st[dxbc::kStatSampleC];
    d->TextureBiasInstructions = st[dxbc::kStatSampleBias];
    d->TextureGradientInstructions = st[dxbc::kStatSampleGradient];
    d->FloatInstructionCount = st[dxbc::kStatFloat];
    d->IntInstructionCount = st[dxbc::kStatInt];
    d->UintInstructionCount = st[dxbc::kStatUint];
    d->StaticFlowControlCount = st[dxbc::kStatStaticFlow];
    d->DynamicFlowControlCount = st[dxbc::kStatDynamicFlow];
    d->MacroInstructionCount = st[dxbc::kStatMacro];
    d->ArrayInstructionCount = st[dxbc::kStatArrayInstructions];
    d->CutInstructionCount = st[dxbc::kStatCut];
    d->EmitInstructionCount = st[dxbc::kStatEmit];
    // Enumerated statistics outside their enumeration are reported as undefined.
    d->GSOutputTopology = D3D_PRIMITIVE_TOPOLOGY(bounded(st[dxbc::kStatGSOutputTopology], 64));
    d->GSMaxOutputVertexCount = st[dxbc::kStatGSMaxOutputVertices];
    d->InputPrimitive = D3D_PRIMITIVE(bounded(st[dxbc::kStatGSInputPrimitive], 39));
    d->cGSInstanceCount = st[dxbc::kStatGSInstances];
    d->cControlPoints = st[dxbc::kStatControlPoints];
    d->HSOutputPrimitive = D3D_TESSELLATOR_OUTPUT_PRIMITIVE(bounded(st[dxbc::kStatTessOutputPrimitive], 4));
    d->HSPartitioning = D3D_TESSELLATOR_PARTITIONING(bounded(st[dxbc::kStatTessPartitioning], 4));
    d->TessellatorDomain = D3D_TESSELLATOR_DOMAIN(bounded(st[dxbc::kStatTessDomain], 3));
    d->cBarrierInstructions = st[dxbc::kStatBarriers];
    d->cInterlockedInstructions = st[dxbc::kStatInterlocked];
    d->cTextureStoreInstructions = st[dxbc::kStatTextureStores];
    return S_OK;
  }
  ID3D11ShaderReflectionConstantBuffer* STDMETHODCALLTYPE GetConstantBufferByIndex(UINT i) override {
    return i < buffers_.size() ? &buffers_[i] : BufferReflection::invalid();
  }
  ID3D11ShaderReflectionConstantBuffer* STDMETHODCALLTYPE GetConstantBufferByName(LPCSTR name) override {
    if (name)
      for (std::size_t i = 0; i < buffers_.size(); ++i)
        if (c_.constantBuffers[i].name == name) return &buffers_[i];
    return BufferReflection::invalid();
  }
  HRESULT STDMETHODCALLTYPE GetResourceBindingDesc(UINT i, D3D11_SHADER_INPUT_BIND_DESC* d) override {
    if (d == nullptr || i >= c_.resources.size()) return E_INVALIDARG;
    fillBinding(c_.resources[i], d);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetInputParameterDesc(UINT i, D3D11_SIGNATURE_PARAMETER_DESC* d) override {
    return parameter(c_.inputs, i, d);
  }
  HRESULT STDMETHODCALLTYPE GetOutputParameterDesc(UINT i, D3D11_SIGNATURE_PARAMETER_DESC* d) override {
    return parameter(c_.outputs, i, d);
  }
  HRESULT STDMETHODCALLTYPE GetPatchConstantParameterDesc(UINT i, D3D11_SIGNATURE_PARAMETER_DESC* d) override {
    return parameter(c_.patchConstants, i, d);
  }
  ID3D11ShaderReflectionVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR name) override {
    if (name)
      for (BufferReflection& b : buffers_) {
        ID3D11ShaderReflectionVariable* v = b.GetVariableByName(name);
        if (v != VariableReflection::invalid()) return v;
      }
    return VariableReflection::invalid();
  }
  HRESULT STDMETHODCALLTYPE GetResourceBindingDescByName(LPCSTR name, D3D11_SHADER_INPUT_BIND_DESC* d) override {
    if (name == nullptr || d == nullptr) return E_INVALIDARG;
    for (const dxbc::BoundResource& r : c_.resources)
      if (r.name == name) {
        fillBinding(r, d);
        return S_OK;
      }
    return E_INVALIDARG;
  }
  UINT STDMETHODCALLTYPE GetMovInstructionCount() override { return c_.stats[dxbc::kStatMov]; }
  UINT STDMETHODCALLTYPE GetMovcInstructionCount() override { return c_.stats[dxbc::kStatMovc]; }
  UINT STDMETHODCALLTYPE GetConversionInstructionCount() override { return c_.stats[dxbc::kStatConversion]; }
  UINT STDMETHODCALLTYPE GetBitwiseInstructionCount() override { return c_.stats[dxbc::kStatBitwise]; }
  D3D_PRIMITIVE STDMETHODCALLTYPE GetGSInputPrimitive() override {
    return D3D_PRIMITIVE(bounded(c_.stats[dxbc::kStatGSInputPrimitive], 39));
  }
  BOOL STDMETHODCALLTYPE IsSampleFrequencyShader() override { return c_.stats[dxbc::kStatSampleFrequency] != 0; }
  UINT STDMETHODCALLTYPE GetNumInterfaceSlots() override { return c_.interfaceSlots; }
  // The lowest feature level the program's shader model runs on: 9.1 for a program with a
  // level-9 part, 10.0 for 4.0, 10.1 for 4.1, 11.0 for 5.x.
  HRESULT STDMETHODCALLTYPE GetMinFeatureLevel(D3D_FEATURE_LEVEL* level) override {
    if (level == nullptr) return E_INVALIDARG;
    if (c_.major >= 5) *level = D3D_FEATURE_LEVEL_11_0;
    else if (c_.level9) *level = D3D_FEATURE_LEVEL_9_1;
    else *level = c_.minor >= 1 ? D3D_FEATURE_LEVEL_10_1 : D3D_FEATURE_LEVEL_10_0;
    return S_OK;
  }
  UINT STDMETHODCALLTYPE GetThreadGroupSize(UINT* x, UINT* y, UINT* z) override {
    if (x) *x = c_.threadGroup[0];
    if (y) *y = c_.threadGroup[1];
    if (z) *z = c_.threadGroup[2];
    return c_.threadGroup[0] * c_.threadGroup[1] * c_.threadGroup[2];
  }
  UINT64 STDMETHODCALLTYPE GetRequiresFlags() override { return c_.requiresFlags; }

 private:
  static std::uint32_t bounded(std::uint32_t value, std::uint32_t max) { return value <= max ? value : 0; }
  static HRESULT parameter(const std::vector<dxbc::SignatureElement>& s, UINT i, D3D11_SIGNATURE_PARAMETER_DESC* d) {
    if (d == nullptr || i >= s.size()) return E_INVALIDARG;
    fillParameter(s[i], d);
    return S_OK;
  }
  static void fillBinding(const dxbc::BoundResource& r, D3D11_SHADER_INPUT_BIND_DESC* d) {
    d->Name = r.name.c_str();
    d->Type = r.type;
    d->BindPoint = r.bindPoint;
    d->BindCount = r.bindCount;
    d->uFlags = r.flags;
    d->ReturnType = r.returnType;
    d->Dimension = r.dimension;
    d->NumSamples = r.numSamples;
  }

  dxbc::Shader c_;
  std::vector<BufferReflection> buffers_;  // made at its final size
};

}  // namespace

HRESULT reflect(const void* data, std::size_t size, REFIID iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (data == nullptr || size == 0) return E_INVALIDARG;
  if (!IsEqualIID(iid, IID_ID3D11ShaderReflection)) return E_NOINTERFACE;
  dxbc::Shader c;
  if (!dxbc::parse(data, size, &c)) return E_INVALIDARG;
  try {
    *out = static_cast<ID3D11ShaderReflection*>(new ShaderReflection(std::move(c)));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace d3dcompiler
