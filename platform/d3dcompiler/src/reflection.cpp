// ID3D11ShaderReflection over a parsed shader container. Variables, types and buffers are views
// owned by the reflection object; lookups that find nothing return shared invalid objects.
#include "reflection.h"

#include <win32/com_object.h>

#include <cstring>
#include <deque>
#include <new>

namespace d3dcompiler {
namespace container = d3d11::container;
namespace {

// Exposes a parsed shader container through the D3D11 reflection interfaces. reflect() parses the
// bytes and moves the result into a ShaderReflection, whose constructor builds a tree of buffer,
// variable and type views over it. Each view keeps a raw pointer into that container and hands out
// names and default values without copying them, so what a caller obtains is usable only while the
// ShaderReflection lives. Lookups by index or name in this tree end at a shared invalid object
// instead of null when nothing matches, which lets callers chain calls and find the failure at
// GetDesc.
class TypeReflection final : public ID3D11ShaderReflectionType {
 public:
  TypeReflection() = default;
  // Recurses through the member types, so a nested struct gets its whole subtree of views here.
  // The views are added in container order, which keeps members_[i] paired with t->members[i]; the
  // lookups by name depend on that pairing.
  explicit TypeReflection(const container::VariableType* t) : t_(t) {
    for (const container::TypeMember& m : t->members) members_.emplace_back(&m.type);
  }
  HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_TYPE_DESC* d) override {
    // A null t_ marks the shared invalid object, so this is where a failed lookup earlier in a
    // chain of calls shows up.
    if (t_ == nullptr || d == nullptr) return E_FAIL;
    d->Class = t_->typeClass;
    d->Type = t_->type;
    d->Rows = t_->rows;
    d->Columns = t_->columns;
    d->Elements = t_->elements;
    d->Members = UINT(t_->members.size());
    d->Offset = t_->offset;
    d->Name = t_->name.c_str();
    return S_OK;
  }
  ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetMemberTypeByIndex(UINT i) override {
    // The invalid object has no members, so every index given to it leads back to invalid().
    return i < members_.size() ? &members_[i] : invalid();
  }
  ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetMemberTypeByName(LPCSTR name) override {
    if (t_ && name)
      for (std::size_t i = 0; i < members_.size(); ++i)
        if (t_->members[i].name == name) return &members_[i];
    return invalid();
  }
  // Unlike the lookups that return views, this one answers null for an index out of range.
  LPCSTR STDMETHODCALLTYPE GetMemberTypeName(UINT i) override {
    return t_ && i < t_->members.size() ? t_->members[i].name.c_str() : nullptr;
  }
  // Compares name, class, base type, dimensions, element count and number of members; offsets and
  // the members' own types take no part. S_FALSE is a success code, so callers must compare with
  // S_OK rather than use SUCCEEDED.
  HRESULT STDMETHODCALLTYPE IsEqual(ID3D11ShaderReflectionType* other) override {
    // Gives null for a null argument as well as for an object of another class, and both then
    // count as not equal.
    auto* o = dynamic_cast<TypeReflection*>(other);
    // An invalid object equals nothing, not even itself.
    if (!o || !t_ || !o->t_) return S_FALSE;
    const bool same = o->t_->name == t_->name && o->t_->typeClass == t_->typeClass && o->t_->type == t_->type &&
                      o->t_->rows == t_->rows && o->t_->columns == t_->columns && o->t_->elements == t_->elements &&
                      o->t_->members.size() == t_->members.size();
    return same ? S_OK : S_FALSE;
  }
  ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetSubType() override { return nullptr; }
  ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetBaseClass() override { return nullptr; }
  UINT STDMETHODCALLTYPE GetNumInterfaces() override { return 0; }
  ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetInterfaceByIndex(UINT) override { return nullptr; }
  HRESULT STDMETHODCALLTYPE IsOfType(ID3D11ShaderReflectionType* other) override { return IsEqual(other); }
  HRESULT STDMETHODCALLTYPE ImplementsInterface(ID3D11ShaderReflectionType*) override { return S_FALSE; }

  // Created on first use and shared by all reflections in the process. It holds no container
  // pointer, so it stays usable after any ShaderReflection is gone.
  static TypeReflection* invalid() {
    static TypeReflection none;
    return &none;
  }

 private:
  // Borrowed from the container that the ShaderReflection owns; null only in a default-constructed
  // object.
  const container::VariableType* t_ = nullptr;
  std::deque<TypeReflection> members_;  // stable addresses
};

class BufferReflection;

// One variable of a constant buffer, with its type view held by value. It points back to the
// BufferReflection that contains it, so that buffer must not move once its variables exist.
class VariableReflection final : public ID3D11ShaderReflectionVariable {
 public:
  VariableReflection() = default;
  VariableReflection(const container::Variable* v, BufferReflection* buffer) : v_(v), buffer_(buffer), type_(&v->typeInfo) {}
  HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_VARIABLE_DESC* d) override {
    if (v_ == nullptr || d == nullptr) return E_FAIL;
    // Fields not set below, such as the texture and sampler sizes, read as zero.
    std::memset(d, 0, sizeof *d);
    d->Name = v_->name.c_str();
    d->StartOffset = v_->startOffset;
    d->Size = v_->size;
    d->uFlags = v_->flags;
    // The cast is there because the description's field is a non-const pointer. The bytes still
    // belong to the container and must not be written through it; a variable without an initial
    // value reports null.
    d->DefaultValue = v_->defaultValue.empty() ? nullptr : const_cast<std::uint8_t*>(v_->defaultValue.data());
    d->StartTexture = 0xffffffffu;  // no textures or samplers inside constant buffers here
    d->StartSampler = 0xffffffffu;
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
  const container::Variable* v_ = nullptr;
  BufferReflection* buffer_ = nullptr;
  TypeReflection type_;
};

class BufferReflection final : public ID3D11ShaderReflectionConstantBuffer {
 public:
  BufferReflection() = default;
  explicit BufferReflection(const container::ConstantBuffer* b) : b_(b) {
    // Passes this as the back pointer, which is valid because ShaderReflection constructs each
    // buffer in place inside a deque and never relocates it.
    for (const container::Variable& v : b->variables) variables_.emplace_back(&v, this);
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
  // Its variable list is empty, so looking up a variable in it gives
  // VariableReflection::invalid().
  static BufferReflection* invalid() {
    static BufferReflection none;
    return &none;
  }

 private:
  const container::ConstantBuffer* b_ = nullptr;
  // Same order as b_->variables, and a deque so that pointers given to callers stay put while
  // later variables are added.
  std::deque<VariableReflection> variables_;
};

// Defined after BufferReflection because both the conversion to its base interface and the call to
// invalid() need the complete class.
ID3D11ShaderReflectionConstantBuffer* VariableReflection::GetBuffer() {
  return buffer_ ? static_cast<ID3D11ShaderReflectionConstantBuffer*>(buffer_) : BufferReflection::invalid();
}

D3D11_SHADER_VERSION_TYPE versionType(container::ShaderType t) {
  switch (t) {
    case container::ShaderType::Pixel:
      return D3D11_SHVER_PIXEL_SHADER;
    case container::ShaderType::Vertex:
      return D3D11_SHVER_VERTEX_SHADER;
    case container::ShaderType::Geometry:
      return D3D11_SHVER_GEOMETRY_SHADER;
    case container::ShaderType::Hull:
      return D3D11_SHVER_HULL_SHADER;
    case container::ShaderType::Domain:
      return D3D11_SHVER_DOMAIN_SHADER;
    // Any type not listed above is reported as a compute shader.
    default:
      return D3D11_SHVER_COMPUTE_SHADER;
  }
}

// Expects a non-null d, which parameter() has checked. SemanticName points into the element's
// string and lives as long as the container.
void fillParameter(const container::SignatureElement& e, D3D11_SIGNATURE_PARAMETER_DESC* d) {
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

// The root object: it owns the container and all the buffer views, and the pointers it returns are
// not separately owned by the caller.
class ShaderReflection final : public win32::ComObject<ID3D11ShaderReflection> {
 public:
  // c_ is initialised before the body runs, so the views are built over the member and not over
  // the moved-from argument.
  explicit ShaderReflection(container::ShaderContainer c) : c_(std::move(c)) {
    for (const container::ConstantBuffer& b : c_.constantBuffers) buffers_.emplace_back(&b);
  }

  HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_DESC* d) override {
    if (d == nullptr) return E_FAIL;
    // Clears the statistics and other fields that are not filled in below.
    std::memset(d, 0, sizeof *d);
    unsigned major = 5, minor = 0;
    // Only a six-character profile is read for digits, at indexes 3 and 5; other lengths keep 5.0.
    // The mask holds each number to the four bits it has in Version.
    if (c_.profile.size() == 6) {  // "vs_5_0"
      major = unsigned(c_.profile[3] - '0') & 0xf;
      minor = unsigned(c_.profile[5] - '0') & 0xf;
    }
    // Shader type in the high half, then major and minor in four bits each: "vs_5_0" gives (1 <<
    // 16) | (5 << 4) | 0 = 0x10050.
    d->Version = (UINT(versionType(c_.shaderType)) << 16) | (major << 4) | minor;
    d->Creator = "dx11r HLSL compiler";
    d->ConstantBuffers = UINT(c_.constantBuffers.size());
    d->BoundResources = UINT(c_.resources.size());
    d->InputParameters = UINT(c_.inputs.size());
    d->OutputParameters = UINT(c_.outputs.size());
    d->PatchConstantParameters = UINT(c_.patchConstants.size());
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
  // Searches the buffers in container order, so when two buffers hold a variable of the same name
  // the first one wins.
  ID3D11ShaderReflectionVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR name) override {
    if (name)
      for (BufferReflection& b : buffers_) {
        ID3D11ShaderReflectionVariable* v = b.GetVariableByName(name);
        // A miss in one buffer comes back as the shared invalid object, never as null, so the test
        // must be against that address for the search to go on.
        if (v != VariableReflection::invalid()) return v;
      }
    return VariableReflection::invalid();
  }
  HRESULT STDMETHODCALLTYPE GetResourceBindingDescByName(LPCSTR name, D3D11_SHADER_INPUT_BIND_DESC* d) override {
    if (name == nullptr || d == nullptr) return E_INVALIDARG;
    for (const container::BoundResource& r : c_.resources)
      if (r.name == name) {
        fillBinding(r, d);
        return S_OK;
      }
    return E_INVALIDARG;
  }
  UINT STDMETHODCALLTYPE GetMovInstructionCount() override { return 0; }
  UINT STDMETHODCALLTYPE GetMovcInstructionCount() override { return 0; }
  UINT STDMETHODCALLTYPE GetConversionInstructionCount() override { return 0; }
  UINT STDMETHODCALLTYPE GetBitwiseInstructionCount() override { return 0; }
  D3D_PRIMITIVE STDMETHODCALLTYPE GetGSInputPrimitive() override { return D3D_PRIMITIVE_UNDEFINED; }
  BOOL STDMETHODCALLTYPE IsSampleFrequencyShader() override { return FALSE; }
  UINT STDMETHODCALLTYPE GetNumInterfaceSlots() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetMinFeatureLevel(D3D_FEATURE_LEVEL* level) override {
    if (level == nullptr) return E_INVALIDARG;
    *level = c_.profile.size() == 6 && c_.profile[3] == '4' ? D3D_FEATURE_LEVEL_10_0 : D3D_FEATURE_LEVEL_11_0;
    return S_OK;
  }
  // Each pointer may be null to skip that axis; the product is returned either way, so a group of
  // 8, 8, 1 returns 64.
  UINT STDMETHODCALLTYPE GetThreadGroupSize(UINT* x, UINT* y, UINT* z) override {
    if (x) *x = c_.threadGroup[0];
    if (y) *y = c_.threadGroup[1];
    if (z) *z = c_.threadGroup[2];
    return c_.threadGroup[0] * c_.threadGroup[1] * c_.threadGroup[2];
  }
  UINT64 STDMETHODCALLTYPE GetRequiresFlags() override { return 0; }

 private:
  // Common bounds check for the three signature lists. On failure *d is left untouched.
  static HRESULT parameter(const std::vector<container::SignatureElement>& s, UINT i, D3D11_SIGNATURE_PARAMETER_DESC* d) {
    if (d == nullptr || i >= s.size()) return E_INVALIDARG;
    fillParameter(s[i], d);
    return S_OK;
  }
  // Assigns every field of the description, so callers need not clear it first.
  static void fillBinding(const container::BoundResource& r, D3D11_SHADER_INPUT_BIND_DESC* d) {
    d->Name = r.name.c_str();
    d->Type = r.type;
    d->BindPoint = r.bindPoint;
    d->BindCount = r.bindCount;
    d->uFlags = r.flags;
    d->ReturnType = r.returnType;
    d->Dimension = r.dimension;
    d->NumSamples = r.numSamples;
  }

  // Must stay declared before buffers_, whose views point into it: members are built in this order
  // and destroyed in reverse. Its vectors must not change after construction, or those pointers
  // would dangle.
  container::ShaderContainer c_;
  std::deque<BufferReflection> buffers_;
};

}  // namespace

// Clears *out before the other checks, so every later failure leaves the caller with null.
HRESULT reflect(const void* data, std::size_t size, REFIID iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (data == nullptr || size == 0) return E_INVALIDARG;
  // Tested before parsing, so a request for another interface does no parsing work.
  if (!IsEqualIID(iid, IID_ID3D11ShaderReflection)) return E_NOINTERFACE;
  container::ShaderContainer c;
  if (!container::parse(data, size, &c)) return E_INVALIDARG;
  // Building the views allocates memory as well as the object itself; running out in either place
  // becomes an HRESULT, and *out is assigned only once construction has finished.
  try {
    *out = static_cast<ID3D11ShaderReflection*>(new ShaderReflection(std::move(c)));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace d3dcompiler
