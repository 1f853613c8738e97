// Writing a DXBC shader: RDEF, the signatures of the stage, the program (version token, length,
// the declarations of what the shader binds, reads and writes, and a closing ret; no other
// instructions), STAT and SFI0, chunk by chunk, checksum last.
#include <d3d11/dxbc.h>

#include <algorithm>
#include <map>

namespace d3d11::dxbc {
namespace {

class Bytes {
 public:
  std::size_t size() const { return b_.size(); }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b_.push_back(std::uint8_t(v >> (8 * i)));
  }
  void u16(std::uint16_t v) {
    b_.push_back(std::uint8_t(v));
    b_.push_back(std::uint8_t(v >> 8));
  }
  void u8(std::uint8_t v) { b_.push_back(v); }
  void set32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b_[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
  }
  void bytes(const std::uint8_t* p, std::size_t n) { b_.insert(b_.end(), p, p + n); }
  void zeros(std::size_t n) { b_.resize(b_.size() + n, 0); }
  std::uint32_t str(const std::string& s) {
    const auto at = std::uint32_t(b_.size());
    b_.insert(b_.end(), s.begin(), s.end());
    b_.push_back(0);
    return at;
  }
  // Pads to a dword boundary as the compiler pads string runs.
  void align() {
    while (b_.size() % 4) b_.push_back(0xab);
  }
  std::vector<std::uint8_t> take() { return std::move(b_); }

 private:
  std::vector<std::uint8_t> b_;
};

// ---- RDEF ------------------------------------------------------------------------------------------

std::uint32_t rdefTarget(const Shader& s) {
  static const std::uint32_t kCodes[] = {0xffff, 0xfffe, 0x4753, 0x4853, 0x4453, 0x4353};
  return kCodes[std::size_t(s.programType)] << 16 | (s.major & 0xff) << 8 | (s.minor & 0xff);
}

class RdefWriter {
 public:
  explicit RdefWriter(const Shader& s) : s_(s), sm5_(s.major >= 5) {}

  std::vector<std::uint8_t> write() {
    const std::size_t header = sm5_ ? 60 : 28;
    b_.zeros(header);
    // Bindings, then their names directly after them (some readers copy the names as one block
    // running from the end of the records to the first constant-buffer record).
    const std::size_t bindingsAt = b_.size();
    b_.zeros(s_.resources.size() * 32);
    for (std::size_t i = 0; i < s_.resources.size(); ++i) {
      const BoundResource& r = s_.resources[i];
      const std::size_t at = bindingsAt + i * 32;
      b_.set32(at, name(r.name));
      b_.set32(at + 4, std::uint32_t(r.type));
      b_.set32(at + 8, std::uint32_t(r.returnType));
      b_.set32(at + 12, std::uint32_t(r.dimension));
      b_.set32(at + 16, r.numSamples);
      b_.set32(at + 20, r.bindPoint);
      b_.set32(at + 24, r.bindCount);
      b_.set32(at + 28, r.flags);
    }
    b_.align();
    const std::size_t buffersAt = b_.size();
    b_.zeros(s_.constantBuffers.size() * 24);
    const std::size_t variableSize = sm5_ ? 40 : 24;
    for (std::size_t i = 0; i < s_.constantBuffers.size(); ++i) {
      const ConstantBuffer& c = s_.constantBuffers[i];
      const std::size_t at = buffersAt + i * 24;
      b_.set32(at, name(c.name));
      b_.align();
      const std::size_t variablesAt = b_.size();
      b_.set32(at + 4, std::uint32_t(c.variables.size()));
      b_.set32(at + 8, c.variables.empty() ? 0 : std::uint32_t(variablesAt));
      b_.set32(at + 12, c.size);
      b_.set32(at + 16, c.flags);
      b_.set32(at + 20, std::uint32_t(c.type));
      b_.zeros(c.variables.size() * variableSize);
      for (std::size_t k = 0; k < c.variables.size(); ++k) {
        const Variable& v = c.variables[k];
        const std::size_t va = variablesAt + k * variableSize;
        b_.set32(va, name(v.name));
        b_.align();
        b_.set32(va + 4, v.startOffset);
        b_.set32(va + 8, v.size);
        b_.set32(va + 12, v.flags);
        b_.set32(va + 16, type(v.type));
        if (v.hasDefault) {
          const auto at32 = std::uint32_t(b_.size());
          std::vector<std::uint8_t> value = v.defaultValue;
          value.resize(v.size, 0);
          if (!value.empty()) b_.bytes(value.data(), value.size());
          b_.align();
          b_.set32(va + 20, at32);
        }
        if (sm5_) {
          b_.set32(va + 24, v.startTexture);
          b_.set32(va + 28, v.textureSize);
          b_.set32(va + 32, v.startSampler);
          b_.set32(va + 36, v.samplerSize);
        }
      }
    }
    const std::uint32_t creator = b_.str(s_.creator);
    b_.align();
    b_.set32(0, std::uint32_t(s_.constantBuffers.size()));
    b_.set32(4, s_.constantBuffers.empty() ? 0 : std::uint32_t(buffersAt));
    b_.set32(8, std::uint32_t(s_.resources.size()));
    b_.set32(12, std::uint32_t(bindingsAt));
    b_.set32(16, rdefTarget(s_));
    b_.set32(20, s_.compileFlags);
    b_.set32(24, creator);
    if (sm5_) {
      const std::uint32_t rd11[8] = {fourCC('R', 'D', '1', '1'), 60, 24, 32, 40, 36, 12, s_.interfaceSlots};
      for (std::size_t i = 0; i < 8; ++i) b_.set32(28 + 4 * i, rd11[i]);
    }
    return b_.take();
  }

 private:
  // Strings are written once and shared, as types are.
  std::uint32_t name(const std::string& s) {
    auto it = strings_.find(s);
    if (it != strings_.end()) return it->second;
    const std::uint32_t at = b_.str(s);
    strings_.emplace(s, at);
    return at;
  }

  static std::string key(const VariableType& t) {
    std::string k = std::to_string(t.typeClass) + "," + std::to_string(t.type) + "," + std::to_string(t.rows) + "," +
                    std::to_string(t.columns) + "," + std::to_string(t.elements) + "," + (t.named ? "n" + t.name : "-");
    for (const TypeMember& m : t.members) k += "{" + m.name + "@" + std::to_string(m.type.offset) + ":" + key(m.type) + "}";
    for (const auto* list : {&t.subType, &t.baseClass, &t.interfaces}) {
      k += "[";
      for (const VariableType& u : *list) k += key(u) + ";";
      k += "]";
    }
    return k;
  }

  // Writes a type (its members, class links and name first) once per distinct type; returns its offset.
  std::uint32_t type(const VariableType& t) {
    const std::string k = key(t);
    if (auto it = types_.find(k); it != types_.end()) return it->second;
    std::vector<std::uint32_t> memberTypes;
    for (const TypeMember& m : t.members) memberTypes.push_back(type(m.type));
    const std::uint32_t sub = t.subType.empty() ? 0 : type(t.subType[0]);
    const std::uint32_t base = t.baseClass.empty() ? 0 : type(t.baseClass[0]);
    std::vector<std::uint32_t> interfaces;
    for (const VariableType& i : t.interfaces) interfaces.push_back(type(i));
    const std::uint32_t typeName = sm5_ && t.named ? name(t.name) : 0;
    std::uint32_t members = 0;
    if (!t.members.empty()) {
      std::vector<std::uint32_t> names;
      for (const TypeMember& m : t.members) names.push_back(name(m.name));
      b_.align();
      members = std::uint32_t(b_.size());
      for (std::size_t i = 0; i < t.members.size(); ++i) {
        b_.u32(names[i]);
        b_.u32(memberTypes[i]);
        b_.u32(t.members[i].type.offset);
      }
    }
    std::uint32_t interfaceList = 0;
    b_.align();
    if (!interfaces.empty()) {
      interfaceList = std::uint32_t(b_.size());
      for (std::uint32_t i : interfaces) b_.u32(i);
    }
    const auto at = std::uint32_t(b_.size());
    b_.u16(std::uint16_t(t.typeClass));
    b_.u16(std::uint16_t(t.type));
    b_.u16(std::uint16_t(t.rows));
    b_.u16(std::uint16_t(t.columns));
    b_.u16(std::uint16_t(t.elements));
    b_.u16(std::uint16_t(t.members.size()));
    b_.u32(members);
    if (sm5_) {
      b_.u32(sub);
      b_.u32(base);
      b_.u32(std::uint32_t(interfaces.size()));
      b_.u32(interfaceList);
      b_.u32(typeName);
    }
    types_.emplace(k, at);
    return at;
  }

  const Shader& s_;
  bool sm5_;
  Bytes b_;
  std::map<std::string, std::uint32_t> strings_, types_;
};

// ---- signatures ------------------------------------------------------------------------------------

bool storedAsUndefined(D3D_NAME sv) {
  return sv == D3D_NAME_TARGET || sv == D3D_NAME_DEPTH || sv == D3D_NAME_COVERAGE ||
         sv == D3D_NAME_DEPTH_GREATER_EQUAL || sv == D3D_NAME_DEPTH_LESS_EQUAL || sv == D3D_NAME_STENCIL_REF;
}

std::vector<std::uint8_t> signature(const std::vector<SignatureElement>& elements, bool streams, bool precision,
                                    bool pixelOutputs) {
  const std::size_t size = (streams ? 4 : 0) + 24 + (precision ? 4 : 0);
  Bytes b;
  b.u32(std::uint32_t(elements.size()));
  b.u32(8);
  b.zeros(elements.size() * size);
  std::map<std::string, std::uint32_t> names;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const SignatureElement& e = elements[i];
    std::size_t at = 8 + i * size;
    if (streams) {
      b.set32(at, e.stream);
      at += 4;
    }
    auto it = names.find(e.semanticName);
    if (it == names.end()) it = names.emplace(e.semanticName, b.str(e.semanticName)).first;
    b.set32(at, it->second);
    b.set32(at + 4, e.semanticIndex);
    b.set32(at + 8, pixelOutputs && storedAsUndefined(e.systemValue) ? 0u : std::uint32_t(e.systemValue));
    b.set32(at + 12, std::uint32_t(e.componentType));
    b.set32(at + 16, e.registerIndex);
    b.set32(at + 20, std::uint32_t(e.mask) | std::uint32_t(e.readWriteMask) << 8);
    if (precision) b.set32(at + 24, std::uint32_t(e.minPrecision));
  }
  b.align();
  return b.take();
}

bool anyMinPrecision(const std::vector<SignatureElement>& elements) {
  for (const SignatureElement& e : elements)
    if (e.minPrecision != D3D_MIN_PRECISION_DEFAULT) return true;
  return false;
}

bool anyStream(const std::vector<SignatureElement>& elements) {
  for (const SignatureElement& e : elements)
    if (e.stream != 0) return true;
  return false;
}

// ---- the program -----------------------------------------------------------------------------------

// Operand tokens: component count, selection mode and mask, register type, index dimension.
enum OperandType : std::uint32_t {
  kInput = 1,
  kOutput = 2,
  kSampler = 6,
  kResource = 7,
  kConstantBuffer = 8,
  kOutputDepth = 12,
  kOutputMask = 15,
  kInputControlPoint = 25,
  kPatchConstant = 27,
  kUav = 30,
  kOutputDepthGreaterEqual = 38,
  kOutputDepthLessEqual = 39,
  kOutputStencilRef = 41,
};

std::uint32_t operand(OperandType type, std::uint32_t dimensions, std::uint32_t mask = 0) {
  // Four-component registers take a mask; t#, s#, u# take none; oDepth and the like one.
  const std::uint32_t components = mask != 0 ? 2u : 0u;
  return components | mask << 4 | std::uint32_t(type) << 12 | dimensions << 20;
}

std::uint32_t one(OperandType type) { return 1u | std::uint32_t(type) << 12; }

class ProgramWriter {
 public:
  explicit ProgramWriter(const Shader& s) : s_(s) {}

  std::vector<std::uint8_t> write(std::uint32_t* declarations) {
    b_.u32(s_.version());
    b_.u32(0);  // length, set at the end
    const bool hull = s_.programType == ProgramType::Hull, domain = s_.programType == ProgramType::Domain;
    const bool geometry = s_.programType == ProgramType::Geometry;
    if (hull) instruction(0x71, {});  // hs_decls
    if (hull || domain) tessellation();
    instruction(0x6a | 1u << 11, {});  // dcl_globalFlags refactoringAllowed
    if (!s_.comment.empty()) comment();
    resources();
    if (geometry) geometryDeclarations();
    if (hull) instruction(0x72, {});  // hs_control_point_phase
    inputs();
    outputs(s_.outputs, kOutput);
    if (hull && !s_.patchConstants.empty()) {
      instruction(0x73, {});  // hs_fork_phase
      outputs(s_.patchConstants, kOutput);
    }
    if (s_.programType == ProgramType::Compute)
      instruction(0x9b, {s_.threadGroup[0], s_.threadGroup[1], s_.threadGroup[2]});
    *declarations = declarations_;
    instruction(0x3e, {});  // ret
    b_.set32(4, std::uint32_t(b_.size() / 4));
    return b_.take();
  }

 private:
  void instruction(std::uint32_t token, std::initializer_list<std::uint32_t> rest) {
    b_.u32(token | std::uint32_t(1 + rest.size()) << 24);
    for (std::uint32_t v : rest) b_.u32(v);
    const std::uint32_t op = token & 0x7ff;
    if (op != 0x3e && op != 0x71 && op != 0x72 && op != 0x73) ++declarations_;
  }

  // A comment (customdata of class 0) carrying the compiler's digest of the program's source.
  void comment() {
    const std::size_t words = (s_.comment.size() + 3) / 4;
    b_.u32(0x35);
    b_.u32(std::uint32_t(2 + words));
    std::vector<std::uint8_t> padded(s_.comment.begin(), s_.comment.end());
    padded.resize(words * 4, 0);
    b_.bytes(padded.data(), padded.size());
  }

  void tessellation() {
    const std::uint32_t points = s_.stats[kStatControlPoints];
    if (points >= 1 && points <= 32) {
      instruction(0x93 | points << 11, {});  // dcl_input_control_point_count
      if (s_.programType == ProgramType::Hull) instruction(0x94 | points << 11, {});  // dcl_output_control_point_count
    }
    if (const std::uint32_t d = s_.stats[kStatTessDomain]; d >= 1 && d <= 3) instruction(0x95 | d << 11, {});
    if (s_.programType != ProgramType::Hull) return;
    if (const std::uint32_t p = s_.stats[kStatTessPartitioning]; p >= 1 && p <= 4) instruction(0x96 | p << 11, {});
    if (const std::uint32_t o = s_.stats[kStatTessOutputPrimitive]; o >= 1 && o <= 4) instruction(0x97 | o << 11, {});
  }

  void geometryDeclarations() {
    const std::uint32_t input = s_.stats[kStatGSInputPrimitive];
    if (input >= 1 && input <= 39) instruction(0x5d | input << 11, {});  // dcl_inputprimitive
    if (s_.major >= 5) instruction(0x8f, {operand(OperandType(16), 1), 0});  // dcl_stream m0
    const std::uint32_t topology = s_.stats[kStatGSOutputTopology];
    if (topology == 1 || topology == 3 || topology == 5) instruction(0x5c | topology << 11, {});
    instruction(0x5e, {s_.stats[kStatGSMaxOutputVertices]});  // dcl_maxout
  }

  static std::uint32_t resourceDimension(D3D_SRV_DIMENSION d) {
    switch (d) {
      case D3D_SRV_DIMENSION_BUFFER: return 1;
      case D3D_SRV_DIMENSION_TEXTURE1D: return 2;
      case D3D_SRV_DIMENSION_TEXTURE2D: return 3;
      case D3D_SRV_DIMENSION_TEXTURE2DMS: return 4;
      case D3D_SRV_DIMENSION_TEXTURE3D: return 5;
      case D3D_SRV_DIMENSION_TEXTURECUBE: return 6;
      case D3D_SRV_DIMENSION_TEXTURE1DARRAY: return 7;
      case D3D_SRV_DIMENSION_TEXTURE2DARRAY: return 8;
      case D3D_SRV_DIMENSION_TEXTURE2DMSARRAY: return 9;
      case D3D_SRV_DIMENSION_TEXTURECUBEARRAY: return 10;
      default: return 1;
    }
  }

  static std::uint32_t returnTypes(D3D_RESOURCE_RETURN_TYPE r) {
    const std::uint32_t v = r == 0 ? 5 : std::uint32_t(r);
    return v | v << 4 | v << 8 | v << 12;
  }

  // The size in registers of the constant buffer a binding names.
  std::uint32_t bufferRegisters(const BoundResource& r) const {
    for (const ConstantBuffer& c : s_.constantBuffers)
      if (c.name == r.name) return (c.size + 15) / 16;
    return 0;
  }

  void resources() {
    for (const BoundResource& r : s_.resources) {
      const std::uint32_t count = std::min<std::uint32_t>(r.bindCount, 128);
      for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t slot = r.bindPoint + k;
        switch (r.type) {
          case D3D_SIT_CBUFFER:
            instruction(0x59, {operand(kConstantBuffer, 2, 0) | 0x2u | 0x4u | 0xe4u << 4, slot, bufferRegisters(r)});
            break;
          case D3D_SIT_SAMPLER:
            instruction(0x5a | ((r.flags & D3D_SIF_COMPARISON_SAMPLER) ? 1u << 11 : 0u), {operand(kSampler, 1), slot});
            break;
          case D3D_SIT_TBUFFER:
            instruction(0x58 | 1u << 11, {operand(kResource, 1), slot, returnTypes(D3D_RETURN_TYPE_MIXED)});
            break;
          case D3D_SIT_TEXTURE: {
            const bool ms = r.dimension == D3D_SRV_DIMENSION_TEXTURE2DMS ||
                            r.dimension == D3D_SRV_DIMENSION_TEXTURE2DMSARRAY;
            const std::uint32_t samples = ms ? std::min<std::uint32_t>(r.numSamples, 127) << 16 : 0;
            instruction(0x58 | resourceDimension(r.dimension) << 11 | samples,
                        {operand(kResource, 1), slot, returnTypes(r.returnType)});
            break;
          }
          case D3D_SIT_STRUCTURED:
            instruction(0xa2, {operand(kResource, 1), slot, r.numSamples});
            break;
          case D3D_SIT_BYTEADDRESS:
            instruction(0xa1, {operand(kResource, 1), slot});
            break;
          case D3D_SIT_UAV_RWTYPED:
            instruction(0x9c | resourceDimension(r.dimension) << 11, {operand(kUav, 1), slot, returnTypes(r.returnType)});
            break;
          case D3D_SIT_UAV_RWBYTEADDRESS:
            instruction(0x9d, {operand(kUav, 1), slot});
            break;
          default: {  // structured UAVs; append, consume and counter ones carry the hidden counter
            const bool counter = r.type != D3D_SIT_UAV_RWSTRUCTURED;
            instruction(0x9e | (counter ? 1u << 23 : 0u), {operand(kUav, 1), slot, r.numSamples});
            break;
          }
        }
      }
    }
  }

  // The vertices (control points) an input array holds, or 0 for a one-dimensional input.
  std::uint32_t inputVertices() const {
    switch (s_.programType) {
      case ProgramType::Geometry: {
        const std::uint32_t p = s_.stats[kStatGSInputPrimitive];
        if (p == 1) return 1;
        if (p == 2) return 2;
        if (p == 3) return 3;
        if (p == 6) return 4;
        if (p == 7) return 6;
        return p >= 8 && p <= 39 ? p - 7 : 1;
      }
      case ProgramType::Hull:
      case ProgramType::Domain:
        return std::max<std::uint32_t>(1, s_.stats[kStatControlPoints]);
      default:
        return 0;
    }
  }

  void inputs() {
    const std::uint32_t vertices = inputVertices();
    const OperandType type =
        s_.programType == ProgramType::Hull || s_.programType == ProgramType::Domain ? kInputControlPoint : kInput;
    for (const SignatureElement& e : s_.inputs) {
      if (e.registerIndex == 0xffffffffu || (e.mask & 0xf) == 0) continue;
      const std::uint32_t mask = e.mask & 0xf;
      const bool sv = e.systemValue != D3D_NAME_UNDEFINED;
      if (s_.programType == ProgramType::Pixel) {
        // Interpolated: linear, position without perspective, integers and sv inputs constant.
        const bool integer = e.componentType != D3D_REGISTER_COMPONENT_FLOAT32;
        const std::uint32_t mode =
            e.systemValue == D3D_NAME_POSITION ? 4 : (integer || (sv && e.systemValue != D3D_NAME_CLIP_DISTANCE &&
                                                                  e.systemValue != D3D_NAME_CULL_DISTANCE)
                                                          ? 1
                                                          : 2);
        const std::uint32_t op = operand(kInput, 1, mask);
        if (!sv) instruction(0x62 | mode << 11, {op, e.registerIndex});
        else if (e.systemValue <= D3D_NAME_VIEWPORT_ARRAY_INDEX)
          instruction(0x64 | mode << 11, {op, e.registerIndex, std::uint32_t(e.systemValue)});
        else
          instruction(0x63 | mode << 11, {op, e.registerIndex, std::uint32_t(e.systemValue)});
        continue;
      }
      if (vertices > 0) {
        const std::uint32_t op = operand(type, 2, mask);
        if (sv) instruction(0x61, {op, vertices, e.registerIndex, std::uint32_t(e.systemValue)});
        else instruction(0x5f, {op, vertices, e.registerIndex});
        continue;
      }
      const std::uint32_t op = operand(kInput, 1, mask);
      if (sv) instruction(0x60, {op, e.registerIndex, std::uint32_t(e.systemValue)});
      else instruction(0x5f, {op, e.registerIndex});
    }
    if (s_.programType == ProgramType::Domain) {
      for (const SignatureElement& e : s_.patchConstants) {
        if (e.registerIndex == 0xffffffffu || (e.mask & 0xf) == 0) continue;
        const std::uint32_t op = operand(kPatchConstant, 1, e.mask & 0xf);
        if (e.systemValue != D3D_NAME_UNDEFINED)
          instruction(0x61, {op, e.registerIndex, std::uint32_t(e.systemValue)});
        else
          instruction(0x5f, {op, e.registerIndex});
      }
    }
  }

  void outputs(const std::vector<SignatureElement>& elements, OperandType type) {
    const bool pixel = s_.programType == ProgramType::Pixel;
    for (const SignatureElement& e : elements) {
      if (pixel && e.registerIndex == 0xffffffffu) {
        const OperandType special = e.systemValue == D3D_NAME_DEPTH                 ? kOutputDepth
                                    : e.systemValue == D3D_NAME_COVERAGE            ? kOutputMask
                                    : e.systemValue == D3D_NAME_DEPTH_GREATER_EQUAL ? kOutputDepthGreaterEqual
                                    : e.systemValue == D3D_NAME_DEPTH_LESS_EQUAL    ? kOutputDepthLessEqual
                                    : e.systemValue == D3D_NAME_STENCIL_REF         ? kOutputStencilRef
                                                                                    : OperandType(0);
        if (special != OperandType(0)) instruction(0x65, {one(special)});
        continue;
      }
      if (e.registerIndex == 0xffffffffu || (e.mask & 0xf) == 0) continue;
      const std::uint32_t op = operand(type, 1, e.mask & 0xf);
      const bool sv = e.systemValue != D3D_NAME_UNDEFINED && !storedAsUndefined(e.systemValue);
      if (sv) instruction(0x67, {op, e.registerIndex, std::uint32_t(e.systemValue)});
      else instruction(0x65, {op, e.registerIndex});
    }
  }

  const Shader& s_;
  Bytes b_;
  std::uint32_t declarations_ = 0;
};

}  // namespace

std::vector<std::uint8_t> write(const Shader& s) {
  std::vector<Chunk> chunks;
  chunks.push_back({kTagRDEF, RdefWriter(s).write()});
  const bool sm5 = s.major >= 5;
  const bool precision = anyMinPrecision(s.inputs) || anyMinPrecision(s.outputs) || anyMinPrecision(s.patchConstants);
  const bool pixel = s.programType == ProgramType::Pixel;
  chunks.push_back({precision ? kTagISG1 : kTagISGN, signature(s.inputs, precision, precision, false)});
  const bool hull = s.programType == ProgramType::Hull, domain = s.programType == ProgramType::Domain;
  // A domain shader lists its patch constants before its outputs, a hull shader after.
  if (domain) chunks.push_back({precision ? kTagPSG1 : kTagPCSG, signature(s.patchConstants, precision, precision, false)});
  if (precision) {
    chunks.push_back({kTagOSG1, signature(s.outputs, true, true, pixel)});
  } else if ((s.programType == ProgramType::Geometry && sm5) || anyStream(s.outputs)) {
    chunks.push_back({kTagOSG5, signature(s.outputs, true, false, pixel)});
  } else {
    chunks.push_back({kTagOSGN, signature(s.outputs, false, false, pixel)});
  }
  if (hull) chunks.push_back({precision ? kTagPSG1 : kTagPCSG, signature(s.patchConstants, precision, precision, false)});
  std::uint32_t declarations = 0;
  chunks.push_back({sm5 ? kTagSHEX : kTagSHDR, ProgramWriter(s).write(&declarations)});
  if (s.requiresFlags != 0) {
    Bytes f;
    f.u32(std::uint32_t(s.requiresFlags));
    f.u32(std::uint32_t(s.requiresFlags >> 32));
    chunks.push_back({kTagSFI0, f.take()});
  }
  std::array<std::uint32_t, kStatCount> stats = s.stats;
  stats[kStatInstructions] = 1;  // the closing ret
  stats[kStatDeclarations] = declarations;
  Bytes st;
  for (std::size_t i = 0; i < (sm5 ? 37u : 29u); ++i) st.u32(stats[i]);
  chunks.push_back({kTagSTAT, st.take()});
  return buildContainer(chunks);
}

}  // namespace d3d11::dxbc
