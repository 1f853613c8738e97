// The effect compiler: reads the effect objects of a parsed program (state blocks, shader
// variables, groups, techniques, passes, annotations), compiles the shaders they name, and
// writes the effect binary. Everything is written in declaration order, so the same source
// always gives the same bytes.
#include "effect.h"

#include <d3d11/shader_container.h>
#include <d3dcompiler/effect_binary.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "compile.h"
#include "layout.h"

namespace d3dcompiler {
namespace container = d3d11::container;
namespace fx = effect;
namespace {

using fx::Field;
using fx::kNone;
using fx::kNotSet;

// ---- state fields and their values ----

struct NamedValue {
  const char* name;
  std::uint32_t value;
};

const NamedValue kFill[] = {{"WIREFRAME", 2}, {"SOLID", 3}};
const NamedValue kCull[] = {{"NONE", 1}, {"FRONT", 2}, {"BACK", 3}};
const NamedValue kBlend[] = {{"ZERO", 1},          {"ONE", 2},           {"SRC_COLOR", 3},     {"INV_SRC_COLOR", 4},
                             {"SRC_ALPHA", 5},     {"INV_SRC_ALPHA", 6}, {"DEST_ALPHA", 7},    {"INV_DEST_ALPHA", 8},
                             {"DEST_COLOR", 9},    {"INV_DEST_COLOR", 10}, {"SRC_ALPHA_SAT", 11}, {"BLEND_FACTOR", 14},
                             {"INV_BLEND_FACTOR", 15}, {"SRC1_COLOR", 16}, {"INV_SRC1_COLOR", 17}, {"SRC1_ALPHA", 18},
                             {"INV_SRC1_ALPHA", 19}};
const NamedValue kBlendOp[] = {{"ADD", 1}, {"SUBTRACT", 2}, {"REV_SUBTRACT", 3}, {"MIN", 4}, {"MAX", 5}};
const NamedValue kCompare[] = {{"NEVER", 1},   {"LESS", 2},      {"EQUAL", 3},         {"LESS_EQUAL", 4},
                               {"GREATER", 5}, {"NOT_EQUAL", 6}, {"GREATER_EQUAL", 7}, {"ALWAYS", 8}};
const NamedValue kWriteMask[] = {{"ZERO", 0}, {"ALL", 1}};
const NamedValue kStencilOp[] = {{"KEEP", 1},     {"ZERO", 2},   {"REPLACE", 3}, {"INCR_SAT", 4},
                                 {"DECR_SAT", 5}, {"INVERT", 6}, {"INCR", 7},    {"DECR", 8}};
const NamedValue kAddress[] = {{"WRAP", 1}, {"MIRROR", 2}, {"CLAMP", 3}, {"BORDER", 4}, {"MIRROR_ONCE", 5}};
const NamedValue kFilter[] = {{"MIN_MAG_MIP_POINT", 0x00},
                              {"MIN_MAG_POINT_MIP_LINEAR", 0x01},
                              {"MIN_POINT_MAG_LINEAR_MIP_POINT", 0x04},
                              {"MIN_POINT_MAG_MIP_LINEAR", 0x05},
                              {"MIN_LINEAR_MAG_MIP_POINT", 0x10},
                              {"MIN_LINEAR_MAG_POINT_MIP_LINEAR", 0x11},
                              {"MIN_MAG_LINEAR_MIP_POINT", 0x14},
                              {"MIN_MAG_MIP_LINEAR", 0x15},
                              {"ANISOTROPIC", 0x55},
                              {"COMPARISON_MIN_MAG_MIP_POINT", 0x80},
                              {"COMPARISON_MIN_MAG_POINT_MIP_LINEAR", 0x81},
                              {"COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT", 0x84},
                              {"COMPARISON_MIN_POINT_MAG_MIP_LINEAR", 0x85},
                              {"COMPARISON_MIN_LINEAR_MAG_MIP_POINT", 0x90},
                              {"COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR", 0x91},
                              {"COMPARISON_MIN_MAG_LINEAR_MIP_POINT", 0x94},
                              {"COMPARISON_MIN_MAG_MIP_LINEAR", 0x95},
                              {"COMPARISON_ANISOTROPIC", 0xd5}};

enum class Kind { Enum, Bool, Int, UInt, Float, Float4 };

struct FieldInfo {
  const char* name;
  fx::BlockKind block;
  Field field;
  Kind kind;
  const NamedValue* values = nullptr;
  std::size_t valueCount = 0;
  bool indexed = false;  // render-target index 0-7
};

template <std::size_t N>
constexpr FieldInfo en(const char* name, fx::BlockKind b, Field f, const NamedValue (&v)[N], bool indexed = false) {
  return FieldInfo{name, b, f, Kind::Enum, v, N, indexed};
}
constexpr FieldInfo plain(const char* name, fx::BlockKind b, Field f, Kind k, bool indexed = false) {
  return FieldInfo{name, b, f, k, nullptr, 0, indexed};
}

using B = fx::BlockKind;
const FieldInfo kFields[] = {
    en("FillMode", B::Rasterizer, Field::FillMode, kFill),
    en("CullMode", B::Rasterizer, Field::CullMode, kCull),
    plain("FrontCounterClockwise", B::Rasterizer, Field::FrontCounterClockwise, Kind::Bool),
    plain("DepthBias", B::Rasterizer, Field::DepthBias, Kind::Int),
    plain("DepthBiasClamp", B::Rasterizer, Field::DepthBiasClamp, Kind::Float),
    plain("SlopeScaledDepthBias", B::Rasterizer, Field::SlopeScaledDepthBias, Kind::Float),
    plain("DepthClipEnable", B::Rasterizer, Field::DepthClipEnable, Kind::Bool),
    plain("ScissorEnable", B::Rasterizer, Field::ScissorEnable, Kind::Bool),
    plain("MultisampleEnable", B::Rasterizer, Field::MultisampleEnable, Kind::Bool),
    plain("AntialiasedLineEnable", B::Rasterizer, Field::AntialiasedLineEnable, Kind::Bool),
    plain("AlphaToCoverageEnable", B::Blend, Field::AlphaToCoverageEnable, Kind::Bool),
    plain("BlendEnable", B::Blend, Field::BlendEnable, Kind::Bool, true),
    en("SrcBlend", B::Blend, Field::SrcBlend, kBlend, true),
    en("DestBlend", B::Blend, Field::DestBlend, kBlend, true),
    en("BlendOp", B::Blend, Field::BlendOp, kBlendOp, true),
    en("SrcBlendAlpha", B::Blend, Field::SrcBlendAlpha, kBlend, true),
    en("DestBlendAlpha", B::Blend, Field::DestBlendAlpha, kBlend, true),
    en("BlendOpAlpha", B::Blend, Field::BlendOpAlpha, kBlendOp, true),
    plain("RenderTargetWriteMask", B::Blend, Field::RenderTargetWriteMask, Kind::UInt, true),
    plain("DepthEnable", B::DepthStencil, Field::DepthEnable, Kind::Bool),
    en("DepthWriteMask", B::DepthStencil, Field::DepthWriteMask, kWriteMask),
    en("DepthFunc", B::DepthStencil, Field::DepthFunc, kCompare),
    plain("StencilEnable", B::DepthStencil, Field::StencilEnable, Kind::Bool),
    plain("StencilReadMask", B::DepthStencil, Field::StencilReadMask, Kind::UInt),
    plain("StencilWriteMask", B::DepthStencil, Field::StencilWriteMask, Kind::UInt),
    en("FrontFaceStencilFail", B::DepthStencil, Field::FrontFaceStencilFail, kStencilOp),
    en("FrontFaceStencilDepthFail", B::DepthStencil, Field::FrontFaceStencilDepthFail, kStencilOp),
    en("FrontFaceStencilPass", B::DepthStencil, Field::FrontFaceStencilPass, kStencilOp),
    en("FrontFaceStencilFunc", B::DepthStencil, Field::FrontFaceStencilFunc, kCompare),
    en("BackFaceStencilFail", B::DepthStencil, Field::BackFaceStencilFail, kStencilOp),
    en("BackFaceStencilDepthFail", B::DepthStencil, Field::BackFaceStencilDepthFail, kStencilOp),
    en("BackFaceStencilPass", B::DepthStencil, Field::BackFaceStencilPass, kStencilOp),
    en("BackFaceStencilFunc", B::DepthStencil, Field::BackFaceStencilFunc, kCompare),
    en("Filter", B::Sampler, Field::Filter, kFilter),
    en("AddressU", B::Sampler, Field::AddressU, kAddress),
    en("AddressV", B::Sampler, Field::AddressV, kAddress),
    en("AddressW", B::Sampler, Field::AddressW, kAddress),
    plain("MipLODBias", B::Sampler, Field::MipLODBias, Kind::Float),
    plain("MaxAnisotropy", B::Sampler, Field::MaxAnisotropy, Kind::UInt),
    en("ComparisonFunc", B::Sampler, Field::ComparisonFunc, kCompare),
    plain("BorderColor", B::Sampler, Field::BorderColor, Kind::Float4),
    plain("MinLOD", B::Sampler, Field::MinLOD, Kind::Float),
    plain("MaxLOD", B::Sampler, Field::MaxLOD, Kind::Float),
};

bool sameName(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && b[i] == 0;
}

const char* blockName(fx::BlockKind k) {
  switch (k) {
    case B::Rasterizer:
      return "RasterizerState";
    case B::Blend:
      return "BlendState";
    case B::DepthStencil:
      return "DepthStencilState";
    default:
      return "SamplerState";
  }
}

bool blockKindOf(D3D_SHADER_VARIABLE_TYPE t, fx::BlockKind* k) {
  switch (t) {
    case D3D_SVT_RASTERIZER:
      *k = B::Rasterizer;
      return true;
    case D3D_SVT_BLEND:
      *k = B::Blend;
      return true;
    case D3D_SVT_DEPTHSTENCIL:
      *k = B::DepthStencil;
      return true;
    case D3D_SVT_SAMPLER:
    case D3D_SVT_SAMPLER1D:
    case D3D_SVT_SAMPLER2D:
    case D3D_SVT_SAMPLER3D:
    case D3D_SVT_SAMPLERCUBE:
      *k = B::Sampler;
      return true;
    default:
      return false;
  }
}

bool shaderStageOf(D3D_SHADER_VARIABLE_TYPE t, fx::Stage* s) {
  switch (t) {
    case D3D_SVT_VERTEXSHADER:
      *s = fx::Stage::Vertex;
      return true;
    case D3D_SVT_HULLSHADER:
      *s = fx::Stage::Hull;
      return true;
    case D3D_SVT_DOMAINSHADER:
      *s = fx::Stage::Domain;
      return true;
    case D3D_SVT_GEOMETRYSHADER:
      *s = fx::Stage::Geometry;
      return true;
    case D3D_SVT_PIXELSHADER:
      *s = fx::Stage::Pixel;
      return true;
    case D3D_SVT_COMPUTESHADER:
      *s = fx::Stage::Compute;
      return true;
    default:
      return false;
  }
}

fx::Stage stageOfContainer(container::ShaderType t) {
  switch (t) {
    case container::ShaderType::Vertex:
      return fx::Stage::Vertex;
    case container::ShaderType::Hull:
      return fx::Stage::Hull;
    case container::ShaderType::Domain:
      return fx::Stage::Domain;
    case container::ShaderType::Geometry:
      return fx::Stage::Geometry;
    case container::ShaderType::Pixel:
      return fx::Stage::Pixel;
    default:
      return fx::Stage::Compute;
  }
}

// ---- the binary being built ----

class Out {
 public:
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(v >> (8 * i)));
  }
  std::vector<std::uint8_t> bytes;
};

struct Assignment {
  Field field;
  std::uint32_t index = 0;
  fx::AssignmentKind kind = fx::AssignmentKind::Constant;
  fx::ValueType valueType = fx::ValueType::UInt;
  std::uint32_t variable = kNone;
  std::uint32_t values[4] = {0, 0, 0, 0};
};

struct Block {
  fx::BlockKind kind;
  std::vector<Assignment> assignments;
};

struct ShaderRecord {
  fx::Stage stage;
  std::uint32_t profile, entry, offset, size, flags;
};

struct PassRecord {
  std::uint32_t name = kNone, annFirst = 0, annCount = 0;
  std::uint32_t shader[6] = {kNotSet, kNotSet, kNotSet, kNotSet, kNotSet, kNotSet};
  std::uint32_t shaderVariable[6] = {kNone, kNone, kNone, kNone, kNone, kNone};
  std::uint32_t blendVariable = kNotSet, blendBlock = kNotSet;
  std::uint32_t blendFactor[4] = {0x3f800000u, 0x3f800000u, 0x3f800000u, 0x3f800000u};
  std::uint32_t sampleMask = 0xffffffffu;
  std::uint32_t depthVariable = kNotSet, depthBlock = kNotSet, stencilRef = 0;
  std::uint32_t rasterVariable = kNotSet, rasterBlock = kNotSet;
  std::uint32_t flags = 0;
};

struct Named {
  std::uint32_t name, first, count, annFirst, annCount;
};

class EffectCompiler {
 public:
  EffectCompiler(const Program& p, Diagnostics* d) : p_(p), diags_(d) {}

  bool run(std::vector<std::uint8_t>* out) {
    if (!noPoolVariables() || !buffers() || !objects() || !techniques()) return false;
    write(out);
    return true;
  }

 private:
  // ---- token helpers over a range ----
  struct Cursor {
    const std::vector<Token>& t;
    std::size_t pos, end;
    const Token& cur() const { return t[std::min(pos, end)]; }
    bool done() const { return pos >= end; }
    bool is(const char* s) const { return !done() && t[pos].text == s; }
    bool accept(const char* s) {
      if (!is(s)) return false;
      ++pos;
      return true;
    }
  };

  bool error(const Token& at, Code code, const std::string& text) {
    diags_->error(at.at, code, text);
    return false;
  }
  bool expect(Cursor& c, const char* s) {
    if (c.accept(s)) return true;
    if (c.done()) return error(c.t[std::min(c.end, c.t.size() - 1)], Code::Syntax, std::string("syntax error: '") + s + "' expected");
    return error(c.cur(), Code::Syntax, "syntax error: unexpected token '" + c.cur().text + "'");
  }

  std::uint32_t str(const std::string& s) {
    auto it = strings_.find(s);
    if (it != strings_.end()) return it->second;
    const auto at = std::uint32_t(stringBytes_.size());
    stringBytes_.insert(stringBytes_.end(), s.begin(), s.end());
    stringBytes_.push_back(0);
    strings_[s] = at;
    return at;
  }
  std::uint32_t data(const std::uint8_t* bytes, std::size_t n) {
    while (data_.size() % 4) data_.push_back(0);
    const auto at = std::uint32_t(data_.size());
    data_.insert(data_.end(), bytes, bytes + n);
    return at;
  }

  // Types, deduplicated by their written form; members are written before the type that holds them.
  std::uint32_t type(const container::VariableType& t, std::uint32_t packed, std::uint32_t unpacked,
                     std::uint32_t stride) {
    std::vector<std::uint32_t> members;
    for (const container::TypeMember& m : t.members) members.push_back(type(m.type, 0, 0, 0));
    Out rec;
    const auto first = std::uint32_t(members_.bytes.size() / fx::kMemberRecordSize);
    rec.u32(str(t.name));
    rec.u32(t.typeClass);
    rec.u32(t.type);
    rec.u32(t.rows);
    rec.u32(t.columns);
    rec.u32(t.elements);
    rec.u32(std::uint32_t(t.members.size()));
    rec.u32(t.members.empty() ? 0 : first);
    rec.u32(packed);
    rec.u32(unpacked);
    rec.u32(stride);
    // The key ignores firstMember: equal members give equal member records below.
    std::string key(reinterpret_cast<const char*>(rec.bytes.data()), rec.bytes.size());
    for (std::size_t i = 0; i < t.members.size(); ++i) key += t.members[i].name + '/' + std::to_string(t.members[i].type.offset) + '/' + std::to_string(members[i]) + ';';
    auto it = typeIndex_.find(key);
    if (it != typeIndex_.end()) return it->second;
    for (std::size_t i = 0; i < t.members.size(); ++i) {
      members_.u32(str(t.members[i].name));
      members_.u32(t.members[i].type.offset);
      members_.u32(members[i]);
    }
    types_.bytes.insert(types_.bytes.end(), rec.bytes.begin(), rec.bytes.end());
    const auto index = std::uint32_t(types_.bytes.size() / fx::kTypeRecordSize - 1);
    typeIndex_[key] = index;
    return index;
  }

  std::uint32_t objectType(const Type& t, std::uint32_t elements) {
    container::VariableType v;
    v.name = t.name;
    v.typeClass = D3D_SVC_OBJECT;
    v.type = t.base;
    v.elements = elements;
    return type(v, 0, 0, 0);
  }

  // ---- annotations: < type name = value; ... > ----
  bool annotations(std::size_t begin, std::size_t end, std::uint32_t* first, std::uint32_t* count) {
    *first = std::uint32_t(annotations_.bytes.size() / fx::kAnnotationRecordSize);
    *count = 0;
    Cursor c{p_.tokens, begin, end};
    while (!c.done()) {
      const Token& typeTok = c.cur();
      Type t;
      const bool isString = typeTok.text == "string";
      if (!isString && !numericTypeName(typeTok.text, &t))
        return error(typeTok, Code::Syntax, "annotation type '" + typeTok.text + "' is not a scalar, vector or string");
      ++c.pos;
      if (c.done() || c.cur().kind != TokenKind::Identifier) return expect(c, "name");
      const std::string name = c.cur().text;
      ++c.pos;
      if (!expect(c, "=")) return false;
      std::vector<std::uint8_t> value;
      container::VariableType vt;
      if (isString) {
        if (c.done() || c.cur().kind != TokenKind::String) return error(c.cur(), Code::Syntax, "annotation '" + name + "' needs a string");
        const std::string& s = c.cur().text;
        const std::uint32_t at = str(s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string());
        value.assign(reinterpret_cast<const std::uint8_t*>(&at), reinterpret_cast<const std::uint8_t*>(&at) + 4);
        vt.name = "string";
        vt.typeClass = D3D_SVC_OBJECT;
        vt.type = D3D_SVT_STRING;
        ++c.pos;
      } else {
        const std::uint32_t components = t.cls == D3D_SVC_SCALAR ? 1 : t.columns * (t.cls == D3D_SVC_VECTOR ? 1 : t.rows);
        std::vector<double> numbers;
        bool negative = false;
        while (!c.done() && !c.is(";")) {
          const Token& k = c.cur();
          if (k.text == "-") negative = !negative;
          if (k.kind == TokenKind::Number) {
            numbers.push_back((negative ? -1 : 1) * std::strtod(k.text.c_str(), nullptr));
            negative = false;
          }
          if (k.kind == TokenKind::Identifier && (sameName(k.text, "true") || sameName(k.text, "false")))
            numbers.push_back(sameName(k.text, "true") ? 1 : 0);
          ++c.pos;
        }
        if (numbers.size() != components)
          return error(typeTok, Code::Syntax, "annotation '" + name + "' needs " + std::to_string(components) + " values");
        for (double n : numbers) {
          std::uint32_t bits = 0;
          if (t.base == D3D_SVT_FLOAT) {
            const float f = float(n);
            std::memcpy(&bits, &f, 4);
          } else {
            bits = std::uint32_t(std::int64_t(std::max(-2147483648.0, std::min(4294967295.0, n))));
          }
          for (int k = 0; k < 4; ++k) value.push_back(std::uint8_t(bits >> (8 * k)));
        }
        vt.name = t.name;
        vt.typeClass = t.cls;
        vt.type = t.base;
        vt.rows = t.cls == D3D_SVC_SCALAR || t.cls == D3D_SVC_VECTOR ? 1 : t.rows;
        vt.columns = t.cls == D3D_SVC_SCALAR ? 1 : t.columns;
      }
      if (!expect(c, ";")) return false;
      annotations_.u32(str(name));
      annotations_.u32(type(vt, std::uint32_t(value.size()), std::uint32_t(value.size()), 0));
      annotations_.u32(data(value.data(), value.size()));
      annotations_.u32(std::uint32_t(value.size()));
      ++*count;
    }
    return true;
  }

  static bool numericTypeName(const std::string& name, Type* out) {
    static const char* const bases[] = {"bool", "int", "uint", "float"};
    static const D3D_SHADER_VARIABLE_TYPE types[] = {D3D_SVT_BOOL, D3D_SVT_INT, D3D_SVT_UINT, D3D_SVT_FLOAT};
    for (int b = 0; b < 4; ++b) {
      const std::string base = bases[b];
      if (name.compare(0, base.size(), base) != 0) continue;
      const std::string rest = name.substr(base.size());
      out->kind = TypeKind::Numeric;
      out->base = types[b];
      out->name = name;
      if (rest.empty()) return true;
      if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
        out->cls = D3D_SVC_VECTOR;
        out->columns = std::uint32_t(rest[0] - '0');
        return true;
      }
    }
    return false;
  }

  // Effect pools are not built: a variable shared with other effects is refused by name.
  bool noPoolVariables() {
    auto check = [this](const Variable& v) {
      return !(v.modifiers & ModShared) ||
             errorAt(v, Code::Unsupported, "'" + v.name + "': 'shared' variables (effect pools) are not supported");
    };
    for (const Buffer& b : p_.buffers)
      for (const Variable& v : b.members)
        if (!check(v)) return false;
    for (const Variable& v : p_.objects)
      if (!check(v)) return false;
    return true;
  }

  // ---- buffers and numeric variables ----
  bool buffers() {
    std::set<std::string> all;
    for (const Buffer& b : p_.buffers)
      for (const Variable& v : b.members) all.insert(v.name);
    for (const Buffer& b : p_.buffers) {
      container::ConstantBuffer cb;
      if (!layoutBuffer(p_, b, all, &cb, diags_)) return false;
      const auto first = std::uint32_t(numeric_.bytes.size() / fx::kNumericRecordSize);
      for (std::size_t i = 0; i < b.members.size(); ++i) {
        const Variable& v = b.members[i];
        const container::Variable& laid = cb.variables[i];
        std::uint32_t annFirst = 0, annCount = 0;
        if (!annotations(v.annBegin, v.annEnd, &annFirst, &annCount)) return false;
        numericIndex_[v.name] = std::uint32_t(numeric_.bytes.size() / fx::kNumericRecordSize);
        numericTypes_[v.name] = &v.type;
        numeric_.u32(str(v.name));
        numeric_.u32(v.semantic.empty() ? kNone : str(v.semantic));
        numeric_.u32(type(laid.typeInfo, laid.size, laid.size, 0));
        numeric_.u32(std::uint32_t(bufferCount_));
        numeric_.u32(laid.startOffset);
        numeric_.u32(laid.defaultValue.empty() ? 0 : data(laid.defaultValue.data(), laid.defaultValue.size()));
        numeric_.u32(std::uint32_t(laid.defaultValue.size()));
        numeric_.u32(0);
        numeric_.u32(annFirst);
        numeric_.u32(annCount);
      }
      buffers_.u32(str(b.name));
      buffers_.u32(cb.size);
      buffers_.u32(b.reg.kind ? b.reg.index : kNone);
      buffers_.u32(b.tbuffer ? 1u : 0u);
      buffers_.u32(first);
      buffers_.u32(std::uint32_t(b.members.size()));
      buffers_.u32(0);
      buffers_.u32(0);
      ++bufferCount_;
    }
    return true;
  }

  // ---- object variables, state blocks, shader variables ----
  bool objects() {
    for (const Variable& v : p_.objects) {
      const Type& t = v.type;
      if (t.base == D3D_SVT_RENDERTARGETVIEW || t.base == D3D_SVT_DEPTHSTENCILVIEW)
        return errorAt(v, Code::Unsupported, "'" + v.name + "': " + t.name + " variables are not supported");
      std::uint32_t annFirst = 0, annCount = 0;
      if (!annotations(v.annBegin, v.annEnd, &annFirst, &annCount)) return false;
      const auto initFirst = std::uint32_t(indices_.size());
      std::uint32_t initCount = 0;
      fx::BlockKind kind;
      fx::Stage stage;
      if (blockKindOf(t.base, &kind)) {
        if (v.elements > 0 && v.initEnd > v.initBegin)
          return errorAt(v, Code::Unsupported, "'" + v.name + "': arrays of state blocks cannot be initialised here");
        for (std::uint32_t e = 0; e < std::max<std::uint32_t>(1, v.elements); ++e) {
          Block block{kind, {}};
          if (e == 0 && v.initEnd > v.initBegin && !stateBlock(v, kind, &block)) return false;
          indices_.push_back(std::uint32_t(blocks_.size()));
          blocks_.push_back(std::move(block));
          ++initCount;
        }
      } else if (shaderStageOf(t.base, &stage)) {
        if (v.elements > 0) return errorAt(v, Code::Unsupported, "'" + v.name + "': arrays of shaders are not supported");
        std::uint32_t shader = kNone;
        if (v.initEnd > v.initBegin) {
          Cursor c{p_.tokens, v.initBegin, v.initEnd};
          if (!shaderExpression(c, stage, false, &shader, nullptr)) return false;
          if (!c.done()) return error(c.cur(), Code::Syntax, "syntax error: unexpected token '" + c.cur().text + "'");
        }
        indices_.push_back(shader);
        ++initCount;
      } else if (t.base == D3D_SVT_STRING) {
        std::uint32_t value = kNone;
        if (v.initEnd > v.initBegin) {
          const Token& s = p_.tokens[v.initBegin];
          if (s.kind != TokenKind::String || v.initEnd != v.initBegin + 1)
            return errorAt(v, Code::Syntax, "'" + v.name + "': a string variable takes one string");
          value = str(s.text.substr(1, s.text.size() - 2));
        }
        indices_.push_back(value);
        ++initCount;
      } else if (v.initEnd > v.initBegin) {
        return errorAt(v, Code::Unsupported, "'" + v.name + "': " + t.name + " variables take no initializer");
      }
      objectIndex_[v.name] = std::uint32_t(objects_.bytes.size() / fx::kObjectRecordSize);
      objectVars_[v.name] = &v;
      objects_.u32(str(v.name));
      objects_.u32(v.semantic.empty() ? kNone : str(v.semantic));
      objects_.u32(objectType(t, v.elements));
      objects_.u32(v.elements);
      objects_.u32(v.reg.kind ? v.reg.index : kNone);
      objects_.u32(0);
      objects_.u32(initCount ? initFirst : kNone);
      objects_.u32(initCount);
      objects_.u32(annFirst);
      objects_.u32(annCount);
    }
    return true;
  }

  bool errorAt(const Variable& v, Code code, const std::string& text) {
    diags_->error(v.at, code, text);
    return false;
  }

  // { Field = value; Field[i] = value; ... }
  bool stateBlock(const Variable& v, fx::BlockKind kind, Block* block) {
    Cursor c{p_.tokens, v.initBegin, v.initEnd};
    if (!expect(c, "{")) return false;
    while (!c.done() && !c.is("}")) {
      const Token& name = c.cur();
      if (name.kind != TokenKind::Identifier) return error(name, Code::Syntax, "syntax error: unexpected token '" + name.text + "'");
      ++c.pos;
      if (sameName(name.text, "Texture"))
        return error(name, Code::Unsupported, "'Texture' in a sampler state (the old sampler style) is not supported");
      const FieldInfo* f = nullptr;
      for (const FieldInfo& info : kFields)
        if (info.block == kind && sameName(name.text, info.name)) f = &info;
      if (f == nullptr)
        return error(name, Code::StateField, "'" + name.text + "' is not a " + blockName(kind) + " field");
      Assignment a;
      a.field = f->field;
      if (c.accept("[")) {
        if (!f->indexed) return error(name, Code::StateField, "'" + name.text + "' takes no index");
        if (c.done() || c.cur().kind != TokenKind::Number) return expect(c, "index");
        a.index = std::uint32_t(std::strtoul(c.cur().text.c_str(), nullptr, 0));
        if (a.index > 7) return error(c.cur(), Code::StateField, "render-target index must be 0 to 7");
        ++c.pos;
        if (!expect(c, "]")) return false;
      }
      if (!expect(c, "=") || !value(c, *f, &a) || !expect(c, ";")) return false;
      block->assignments.push_back(a);
    }
    return expect(c, "}");
  }

  bool value(Cursor& c, const FieldInfo& f, Assignment* a) {
    if (c.done()) return expect(c, "value");
    const Token& v = c.cur();
    a->valueType = f.kind == Kind::Bool ? fx::ValueType::Bool
                   : f.kind == Kind::Int ? fx::ValueType::Int
                   : (f.kind == Kind::Float || f.kind == Kind::Float4) ? fx::ValueType::Float
                                                                       : fx::ValueType::UInt;
    if (v.kind == TokenKind::Identifier) {
      if (f.kind == Kind::Enum)
        for (std::size_t i = 0; i < f.valueCount; ++i)
          if (sameName(v.text, f.values[i].name)) {
            a->values[0] = f.values[i].value;
            ++c.pos;
            return true;
          }
      if (f.kind == Kind::Bool && (sameName(v.text, "TRUE") || sameName(v.text, "FALSE"))) {
        a->values[0] = sameName(v.text, "TRUE") ? 1 : 0;
        ++c.pos;
        return true;
      }
      if (f.kind == Kind::Float4 && v.text == "float4") return numbers(c, f, a, 4);
      // A global numeric variable: the field follows the variable (a dependent assignment).
      auto it = numericIndex_.find(v.text);
      if (it != numericIndex_.end()) {
        const Type* t = numericTypes_.at(v.text);
        if (t->cls != D3D_SVC_SCALAR && f.kind != Kind::Float4)
          return error(v, Code::StateValue, "'" + v.text + "' is not a scalar, so it cannot set '" + f.name + "'");
        a->kind = fx::AssignmentKind::Variable;
        a->variable = it->second;
        ++c.pos;
        return true;
      }
      return error(v, Code::StateValue, "'" + v.text + "' is not a value of '" + f.name + "'");
    }
    return numbers(c, f, a, f.kind == Kind::Float4 ? 4 : 1);
  }

  // A number, -number, or float4(n, n, n, n).
  bool numbers(Cursor& c, const FieldInfo& f, Assignment* a, int count) {
    const Token& start = c.cur();
    const bool wrapped = c.accept("float4");
    if (wrapped && !expect(c, "(")) return false;
    for (int i = 0; i < count; ++i) {
      if (i > 0 && !expect(c, ",")) return false;
      const bool negative = c.accept("-");
      if (c.done() || c.cur().kind != TokenKind::Number)
        return error(c.done() ? start : c.cur(), Code::StateValue, std::string("a number is needed for '") + f.name + "'");
      const double n = (negative ? -1 : 1) * std::strtod(c.cur().text.c_str(), nullptr);
      ++c.pos;
      if (a->valueType == fx::ValueType::Float) {
        const float v = float(n);
        std::memcpy(&a->values[i], &v, 4);
      } else {
        a->values[i] = std::uint32_t(std::int64_t(std::max(-2147483648.0, std::min(4294967295.0, n))));
      }
    }
    if (wrapped && !expect(c, ")")) return false;
    return true;
  }

  // CompileShader(profile, fn(args)) | NULL | shader variable. *shader gets the SHDR index
  // (kNone for NULL); *variable (when given) the OVAR index of a named shader.
  bool shaderExpression(Cursor& c, fx::Stage stage, bool allowVariable, std::uint32_t* shader, std::uint32_t* variable) {
    if (variable) *variable = kNone;
    if (c.done()) return expect(c, "shader");
    const Token& start = c.cur();
    if (start.text == "NULL") {
      ++c.pos;
      *shader = kNone;
      return true;
    }
    if (start.text == "CompileShader") {
      ++c.pos;
      if (!expect(c, "(")) return false;
      if (c.done() || c.cur().kind != TokenKind::Identifier) return expect(c, "profile");
      const Token& profile = c.cur();
      ++c.pos;
      if (!expect(c, ",")) return false;
      if (c.done() || c.cur().kind != TokenKind::Identifier) return expect(c, "function");
      const Token& fn = c.cur();
      ++c.pos;
      if (!expect(c, "(")) return false;
      int depth = 0;
      while (!c.done() && (depth > 0 || !c.is(")"))) {
        if (c.is("(")) ++depth;
        if (c.is(")")) --depth;
        ++c.pos;
      }
      if (!expect(c, ")") || !expect(c, ")")) return false;
      return compileShader(profile, fn, stage, shader);
    }
    if (allowVariable && start.kind == TokenKind::Identifier) {
      auto it = objectVars_.find(start.text);
      fx::Stage s;
      if (it == objectVars_.end() || !shaderStageOf(it->second->type.base, &s))
        return error(start, Code::Undeclared, "'" + start.text + "' is not a shader variable");
      if (s != stage) return error(start, Code::ProfileMismatch, "'" + start.text + "' is a shader of another stage");
      ++c.pos;
      *variable = objectIndex_.at(start.text);
      *shader = shaderOfVariable_.at(start.text);
      return true;
    }
    return error(start, Code::Syntax, "syntax error: CompileShader(profile, function()) or NULL expected");
  }

  bool compileShader(const Token& profile, const Token& fn, fx::Stage stage, std::uint32_t* index) {
    const std::string key = profile.text + "/" + fn.text;
    auto it = compiled_.find(key);
    if (it != compiled_.end()) {
      *index = it->second;
      return true;
    }
    container::ShaderType type;
    if (!profileStage(profile.text, &type)) return error(profile, Code::ProfileUnknown, "unrecognized compiler target '" + profile.text + "'");
    if (stageOfContainer(type) != stage)
      return error(profile, Code::ProfileMismatch, "profile '" + profile.text + "' does not match the shader's stage");
    container::ShaderContainer shader;
    if (!compileEntry(p_, fn.text, profile.text, fn.at, &shader, diags_)) return false;
    const std::vector<std::uint8_t> bytes = container::write(shader);
    ShaderRecord r{stage, str(profile.text), str(fn.text), data(bytes.data(), bytes.size()), std::uint32_t(bytes.size()), 0};
    *index = std::uint32_t(shaders_.size());
    shaders_.push_back(r);
    compiled_[key] = *index;
    return true;
  }

  // ---- groups, techniques, passes ----
  bool techniques() {
    // Shader variables compiled above are looked up by name in passes.
    for (const Variable& v : p_.objects) {
      fx::Stage s;
      if (shaderStageOf(v.type.base, &s) && v.elements == 0) {
        const std::uint32_t init = indexOfObject(v.name);
        shaderOfVariable_[v.name] = init;
      }
    }
    std::vector<std::size_t> loose;
    for (const EffectBlock& b : p_.effectBlocks)
      if (!b.group) loose.push_back(b.begin);
    if (!loose.empty() && !group(nullptr, loose)) return false;
    std::set<std::string> groupNames;
    for (const EffectBlock& b : p_.effectBlocks) {
      if (!b.group) continue;
      Cursor c{p_.tokens, b.begin + 1, b.end};
      const Token& name = c.cur();
      if (!groupNames.insert(name.text).second) return error(name, Code::Redefinition, "redefinition of '" + name.text + "'");
      if (!group(&b, {}) ) return false;
    }
    return true;
  }

  std::uint32_t indexOfObject(const std::string& name) {
    // The shader index is the variable's init entry.
    const std::size_t record = objectIndex_.at(name) * fx::kObjectRecordSize;
    std::uint32_t first = 0;
    std::memcpy(&first, objects_.bytes.data() + record + 24, 4);
    return first == kNone ? kNone : indices_[first];
  }

  // A group: a named fxgroup block, or (block == nullptr) the techniques outside any group.
  bool group(const EffectBlock* block, const std::vector<std::size_t>& looseStarts) {
    Named g{kNone, std::uint32_t(techniques_.size()), 0, 0, 0};
    std::vector<std::size_t> starts = looseStarts;
    if (block) {
      Cursor c{p_.tokens, block->begin + 1, block->end};
      g.name = str(c.cur().text);
      ++c.pos;
      if (c.is("<") && !annotationBlock(c, &g.annFirst, &g.annCount)) return false;
      if (!expect(c, "{")) return false;
      while (!c.done() && !c.is("}")) {
        const Token& kw = c.cur();
        if (kw.text != "technique11" && kw.text != "technique10")
          return error(kw, Code::Syntax, "syntax error: technique11 expected in fxgroup, found '" + kw.text + "'");
        starts.push_back(c.pos);
        c.pos = skipTechnique(c.pos, block->end);
      }
    }
    std::set<std::string> names;
    for (std::size_t at : starts) {
      const Token& name = p_.tokens[std::min(at + 1, p_.tokens.size() - 1)];
      if (!names.insert(name.text).second) return error(name, Code::Redefinition, "redefinition of '" + name.text + "'");
      if (!technique(at)) return false;
      ++g.count;
    }
    groups_.push_back(g);
    return true;
  }

  // The end of a technique (or group) block starting at its keyword; annotations between the
  // name and the body may hold braces of their own.
  std::size_t skipTechnique(std::size_t at, std::size_t end) {
    std::size_t i = at;
    while (i < end && p_.tokens[i].text != "{") {
      if (p_.tokens[i].text == "<") {
        int angle = 0;
        for (; i < end; ++i) {
          if (p_.tokens[i].text == "<") ++angle;
          if (p_.tokens[i].text == ">" && --angle == 0) break;
        }
      }
      ++i;
    }
    int depth = 0;
    for (; i < end; ++i) {
      if (p_.tokens[i].text == "{") ++depth;
      if (p_.tokens[i].text == "}" && --depth == 0) return i + 1;
    }
    return end;
  }

  bool annotationBlock(Cursor& c, std::uint32_t* first, std::uint32_t* count) {
    const std::size_t begin = c.pos + 1;
    int depth = 0;
    std::size_t i = c.pos;
    for (; i < c.end; ++i) {
      if (p_.tokens[i].text == "<") ++depth;
      if (p_.tokens[i].text == ">" && --depth == 0) break;
    }
    if (i >= c.end) return error(c.cur(), Code::Syntax, "syntax error: '>' expected after annotations");
    c.pos = i + 1;
    return annotations(begin, i, first, count);
  }

  bool technique(std::size_t at) {
    const std::size_t end = skipTechnique(at, p_.tokens.size() - 1);
    Cursor c{p_.tokens, at + 1, end};
    if (p_.tokens[at].text == "technique")
      return error(p_.tokens[at], Code::Unsupported, "'technique' (effects of older targets) is not supported; use technique11");
    if (c.cur().kind != TokenKind::Identifier) return error(c.cur(), Code::Syntax, "technique name expected");
    Named t{str(c.cur().text), std::uint32_t(passes_.size()), 0, 0, 0};
    ++c.pos;
    if (c.is("<") && !annotationBlock(c, &t.annFirst, &t.annCount)) return false;
    if (!expect(c, "{")) return false;
    std::set<std::string> names;
    while (!c.done() && !c.is("}")) {
      if (!c.accept("pass")) return error(c.cur(), Code::Syntax, "syntax error: 'pass' expected, found '" + c.cur().text + "'");
      if (c.cur().kind != TokenKind::Identifier) return error(c.cur(), Code::Syntax, "pass name expected");
      if (!names.insert(c.cur().text).second) return error(c.cur(), Code::Redefinition, "redefinition of '" + c.cur().text + "'");
      if (!pass(c)) return false;
      ++t.count;
    }
    if (!expect(c, "}")) return false;
    techniques_.push_back(t);
    return true;
  }

  bool pass(Cursor& c) {
    PassRecord p;
    p.name = str(c.cur().text);
    ++c.pos;
    if (c.is("<") && !annotationBlock(c, &p.annFirst, &p.annCount)) return false;
    if (!expect(c, "{")) return false;
    static const struct {
      const char* call;
      fx::Stage stage;
    } kSetShader[] = {{"SetVertexShader", fx::Stage::Vertex},     {"SetHullShader", fx::Stage::Hull},
                      {"SetDomainShader", fx::Stage::Domain},     {"SetGeometryShader", fx::Stage::Geometry},
                      {"SetPixelShader", fx::Stage::Pixel},       {"SetComputeShader", fx::Stage::Compute}};
    while (!c.done() && !c.is("}")) {
      const Token& call = c.cur();
      ++c.pos;
      if (!expect(c, "(")) return false;
      bool handled = false;
      for (const auto& s : kSetShader) {
        if (call.text != s.call) continue;
        const auto k = std::size_t(s.stage);
        if (!shaderExpression(c, s.stage, true, &p.shader[k], &p.shaderVariable[k])) return false;
        handled = true;
      }
      if (!handled) {
        if (call.text == "SetRasterizerState") {
          if (!stateReference(c, B::Rasterizer, &p.rasterVariable, &p.rasterBlock)) return false;
        } else if (call.text == "SetDepthStencilState") {
          if (!stateReference(c, B::DepthStencil, &p.depthVariable, &p.depthBlock) || !expect(c, ",")) return false;
          if (!constantValue(c, false, &p.stencilRef)) return false;
          p.flags |= 4;
        } else if (call.text == "SetBlendState") {
          if (!stateReference(c, B::Blend, &p.blendVariable, &p.blendBlock) || !expect(c, ",")) return false;
          if (!expect(c, "float4") || !expect(c, "(")) return false;
          for (int i = 0; i < 4; ++i) {
            if ((i > 0 && !expect(c, ",")) || !constantValue(c, true, &p.blendFactor[i])) return false;
          }
          if (!expect(c, ")") || !expect(c, ",") || !constantValue(c, false, &p.sampleMask)) return false;
          p.flags |= 3;
        } else if (call.text == "SetRenderTargets" || call.text == "ConstructGSWithSO") {
          return error(call, Code::Unsupported, "'" + call.text + "' is not supported by this compiler");
        } else {
          return error(call, Code::Syntax, "'" + call.text + "' is not a pass assignment");
        }
      }
      if (!expect(c, ")") || !expect(c, ";")) return false;
    }
    if (!expect(c, "}")) return false;
    passes_.push_back(p);
    return true;
  }

  // A state-block variable (optionally indexed) or NULL.
  bool stateReference(Cursor& c, fx::BlockKind kind, std::uint32_t* variable, std::uint32_t* block) {
    const Token& name = c.cur();
    if (c.accept("NULL")) {
      *variable = kNone;
      *block = kNone;
      return true;
    }
    auto it = objectVars_.find(name.text);
    fx::BlockKind k;
    if (name.kind != TokenKind::Identifier || it == objectVars_.end() || !blockKindOf(it->second->type.base, &k) || k != kind)
      return error(name, Code::Undeclared, "'" + name.text + "' is not a " + blockName(kind) + " variable");
    ++c.pos;
    std::uint32_t element = 0;
    if (c.accept("[")) {
      if (c.done() || c.cur().kind != TokenKind::Number) return expect(c, "index");
      element = std::uint32_t(std::strtoul(c.cur().text.c_str(), nullptr, 0));
      ++c.pos;
      if (!expect(c, "]")) return false;
      if (element >= std::max<std::uint32_t>(1, it->second->elements))
        return error(name, Code::Syntax, "index out of range for '" + name.text + "'");
    }
    *variable = objectIndex_.at(name.text);
    std::uint32_t first = 0;
    std::memcpy(&first, objects_.bytes.data() + *variable * fx::kObjectRecordSize + 24, 4);
    *block = indices_[first + element];
    return true;
  }

  // A literal number (expressions in pass assignments are not supported).
  bool constantValue(Cursor& c, bool asFloat, std::uint32_t* out) {
    const bool negative = c.accept("-");
    if (c.done() || c.cur().kind != TokenKind::Number)
      return error(c.cur(), Code::Unsupported, "pass assignments take literal numbers (expressions are not supported)");
    const double n = (negative ? -1 : 1) * std::strtod(c.cur().text.c_str(), nullptr);
    const bool hex = c.cur().text.rfind("0x", 0) == 0 || c.cur().text.rfind("0X", 0) == 0;
    ++c.pos;
    if (asFloat) {
      const float f = float(n);
      std::memcpy(out, &f, 4);
    } else {
      *out = hex ? std::uint32_t(std::strtoull(c.t[c.pos - 1].text.c_str(), nullptr, 16))
                 : std::uint32_t(std::int64_t(std::max(-2147483648.0, std::min(4294967295.0, n))));
    }
    return true;
  }

  // ---- writing ----
  void write(std::vector<std::uint8_t>* out) {
    Out blocks, assignments, shaders, groups, techniques, passes, indices;
    for (const Block& b : blocks_) {
      blocks.u32(std::uint32_t(b.kind));
      blocks.u32(std::uint32_t(assignments.bytes.size() / fx::kAssignmentRecordSize));
      blocks.u32(std::uint32_t(b.assignments.size()));
      for (const Assignment& a : b.assignments) {
        assignments.u32(std::uint32_t(a.field));
        assignments.u32(a.index);
        assignments.u32(std::uint32_t(a.kind));
        assignments.u32(std::uint32_t(a.valueType));
        assignments.u32(a.variable);
        for (std::uint32_t v : a.values) assignments.u32(v);
      }
    }
    for (const ShaderRecord& s : shaders_) {
      shaders.u32(std::uint32_t(s.stage));
      shaders.u32(s.profile);
      shaders.u32(s.entry);
      shaders.u32(s.offset);
      shaders.u32(s.size);
      shaders.u32(s.flags);
    }
    auto named = [](Out& o, const Named& n) {
      o.u32(n.name);
      o.u32(n.first);
      o.u32(n.count);
      o.u32(n.annFirst);
      o.u32(n.annCount);
    };
    for (const Named& g : groups_) named(groups, g);
    for (const Named& t : techniques_) named(techniques, t);
    for (const PassRecord& p : passes_) {
      passes.u32(p.name);
      passes.u32(p.annFirst);
      passes.u32(p.annCount);
      for (std::uint32_t s : p.shader) passes.u32(s);
      for (std::uint32_t v : p.shaderVariable) passes.u32(v);
      passes.u32(p.blendVariable);
      passes.u32(p.blendBlock);
      for (std::uint32_t f : p.blendFactor) passes.u32(f);
      passes.u32(p.sampleMask);
      passes.u32(p.depthVariable);
      passes.u32(p.depthBlock);
      passes.u32(p.stencilRef);
      passes.u32(p.rasterVariable);
      passes.u32(p.rasterBlock);
      passes.u32(p.flags);
    }
    for (std::uint32_t i : indices_) indices.u32(i);

    const std::vector<container::Section> sections = {
        {fx::kTagStrings, stringBytes_},     {fx::kTagData, data_},
        {fx::kTagTypes, types_.bytes},       {fx::kTagMembers, members_.bytes},
        {fx::kTagBuffers, buffers_.bytes},   {fx::kTagNumeric, numeric_.bytes},
        {fx::kTagObjects, objects_.bytes},   {fx::kTagIndices, indices.bytes},
        {fx::kTagBlocks, blocks.bytes},      {fx::kTagAssignments, assignments.bytes},
        {fx::kTagShaders, shaders.bytes},    {fx::kTagGroups, groups.bytes},
        {fx::kTagTechniques, techniques.bytes}, {fx::kTagPasses, passes.bytes},
        {fx::kTagAnnotations, annotations_.bytes}};
    static_assert(fx::kSectionEntrySize == container::kSectionEntrySize,
                  "the effect binary's section table is the container's");
    const std::vector<std::uint8_t> tail = container::writeSections(fx::kHeaderSize, sections);
    Out w;
    w.u32(fx::kMagic);
    w.u32(std::uint32_t(fx::kVersionMajor) | std::uint32_t(fx::kVersionMinor) << 16);
    w.u32(std::uint32_t(fx::kHeaderSize + tail.size()));
    w.u32(std::uint32_t(sections.size()));
    w.u32(0);
    w.u32(0);
    w.bytes.insert(w.bytes.end(), tail.begin(), tail.end());
    *out = std::move(w.bytes);
  }

  const Program& p_;
  Diagnostics* diags_;
  std::map<std::string, std::uint32_t> strings_;
  std::vector<std::uint8_t> stringBytes_, data_;
  Out types_, members_, buffers_, numeric_, objects_, annotations_;
  std::map<std::string, std::uint32_t> typeIndex_;
  std::size_t bufferCount_ = 0;
  std::map<std::string, std::uint32_t> numericIndex_, objectIndex_, shaderOfVariable_, compiled_;
  std::map<std::string, const Type*> numericTypes_;
  std::map<std::string, const Variable*> objectVars_;
  std::vector<std::uint32_t> indices_;
  std::vector<Block> blocks_;
  std::vector<ShaderRecord> shaders_;
  std::vector<Named> groups_, techniques_;
  std::vector<PassRecord> passes_;
};

}  // namespace

bool compileEffect(const Program& program, std::vector<std::uint8_t>* out, Diagnostics* diags) {
  EffectCompiler c(program, diags);
  return c.run(out);
}

}  // namespace d3dcompiler
