// The effect compiler: reads the effect objects of a parsed program (state blocks, shader
// variables, groups, techniques, passes, annotations), compiles the shaders they name, and
// writes the fx_5_0 effect binary the effects runtime loads: a 96-byte header, the unstructured
// block (strings, types, values and shaders, reached through offsets) and the structured block
// (the records in their one order). Everything is written in declaration order, so the same
// source always gives the same bytes.
#include "effect.h"

#include <d3d11/dxbc.h>
#include <d3dcompiler.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "compile.h"
#include "layout.h"

namespace d3dcompiler {
namespace dxbc = d3d11::dxbc;
namespace {

// ---- the binary's numbering ----

constexpr std::uint32_t kTagFx50 = 0xFEFF2001u;
constexpr std::uint32_t kNoRegister = 0xffffffffu;

// The state table: the `iState` of every assignment.
namespace State {
enum : std::uint32_t {
  RasterizerState = 0, DepthStencilState = 1, BlendState = 2, VertexShader = 6, PixelShader = 7, GeometryShader = 8,
  StencilRef = 9, BlendFactor = 10, SampleMask = 11,
  FillMode = 12, CullMode, FrontCounterClockwise, DepthBias, DepthBiasClamp, SlopeScaledDepthBias, DepthClipEnable,
  ScissorEnable, MultisampleEnable, AntialiasedLineEnable,
  DepthEnable = 22, DepthWriteMask, DepthFunc, StencilEnable, StencilReadMask, StencilWriteMask, FrontFaceStencilFail,
  FrontFaceStencilDepthFail, FrontFaceStencilPass, FrontFaceStencilFunc, BackFaceStencilFail, BackFaceStencilDepthFail,
  BackFaceStencilPass, BackFaceStencilFunc,
  AlphaToCoverageEnable = 36, BlendEnable, SrcBlend, DestBlend, BlendOp, SrcBlendAlpha, DestBlendAlpha, BlendOpAlpha,
  RenderTargetWriteMask,
  Filter = 45, AddressU, AddressV, AddressW, MipLODBias, MaxAnisotropy, ComparisonFunc, BorderColor, MinLOD, MaxLOD,
  HullShader = 56, DomainShader = 57, ComputeShader = 58,
};
}  // namespace State

// Assignment kinds and the scalar types of constants.
enum class Assign : std::uint32_t { Constant = 1, Variable = 2, ConstIndex = 3, InlineShader = 7 };
enum class Scalar : std::uint32_t { Float = 1, Int = 2, UInt = 3, Bool = 4 };

// Object types of the binary.
namespace Object {
enum : std::uint32_t {
  String = 1, Blend = 2, DepthStencil = 3, Rasterizer = 4, PixelShader = 5, VertexShader = 6, GeometryShader = 7,
  Texture = 9, Texture1D, Texture1DArray, Texture2D, Texture2DArray, Texture2DMS, Texture2DMSArray, Texture3D,
  TextureCube, RenderTargetView = 19, DepthStencilView = 20, Sampler = 21, Buffer = 22, TextureCubeArray = 23,
  ComputeShader5 = 28, HullShader5 = 29, DomainShader5 = 30, RWTexture1D = 31, RWTexture1DArray, RWTexture2D,
  RWTexture2DArray, RWTexture3D, RWBuffer, ByteAddressBuffer, RWByteAddressBuffer, StructuredBuffer,
  RWStructuredBuffer, AppendStructuredBuffer = 43, ConsumeStructuredBuffer = 44,
};
}  // namespace Object

namespace fx {
enum class BlockKind : std::uint32_t { Rasterizer, Blend, DepthStencil, Sampler };
enum class Stage : std::uint32_t { Vertex, Hull, Domain, Geometry, Pixel, Compute };
}  // namespace fx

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
  std::uint32_t field;  // the state
  Kind kind;
  const NamedValue* values = nullptr;
  std::size_t valueCount = 0;
  bool indexed = false;  // render-target index 0-7
};

template <std::size_t N>
constexpr FieldInfo en(const char* name, fx::BlockKind b, std::uint32_t f, const NamedValue (&v)[N], bool indexed = false) {
  return FieldInfo{name, b, f, Kind::Enum, v, N, indexed};
}
constexpr FieldInfo plain(const char* name, fx::BlockKind b, std::uint32_t f, Kind k, bool indexed = false) {
  return FieldInfo{name, b, f, k, nullptr, 0, indexed};
}

using B = fx::BlockKind;
const FieldInfo kFields[] = {
    en("FillMode", B::Rasterizer, State::FillMode, kFill),
    en("CullMode", B::Rasterizer, State::CullMode, kCull),
    plain("FrontCounterClockwise", B::Rasterizer, State::FrontCounterClockwise, Kind::Bool),
    plain("DepthBias", B::Rasterizer, State::DepthBias, Kind::Int),
    plain("DepthBiasClamp", B::Rasterizer, State::DepthBiasClamp, Kind::Float),
    plain("SlopeScaledDepthBias", B::Rasterizer, State::SlopeScaledDepthBias, Kind::Float),
    plain("DepthClipEnable", B::Rasterizer, State::DepthClipEnable, Kind::Bool),
    plain("ScissorEnable", B::Rasterizer, State::ScissorEnable, Kind::Bool),
    plain("MultisampleEnable", B::Rasterizer, State::MultisampleEnable, Kind::Bool),
    plain("AntialiasedLineEnable", B::Rasterizer, State::AntialiasedLineEnable, Kind::Bool),
    plain("AlphaToCoverageEnable", B::Blend, State::AlphaToCoverageEnable, Kind::Bool),
    plain("BlendEnable", B::Blend, State::BlendEnable, Kind::Bool, true),
    en("SrcBlend", B::Blend, State::SrcBlend, kBlend, true),
    en("DestBlend", B::Blend, State::DestBlend, kBlend, true),
    en("BlendOp", B::Blend, State::BlendOp, kBlendOp, true),
    en("SrcBlendAlpha", B::Blend, State::SrcBlendAlpha, kBlend, true),
    en("DestBlendAlpha", B::Blend, State::DestBlendAlpha, kBlend, true),
    en("BlendOpAlpha", B::Blend, State::BlendOpAlpha, kBlendOp, true),
    plain("RenderTargetWriteMask", B::Blend, State::RenderTargetWriteMask, Kind::UInt, true),
    plain("DepthEnable", B::DepthStencil, State::DepthEnable, Kind::Bool),
    en("DepthWriteMask", B::DepthStencil, State::DepthWriteMask, kWriteMask),
    en("DepthFunc", B::DepthStencil, State::DepthFunc, kCompare),
    plain("StencilEnable", B::DepthStencil, State::StencilEnable, Kind::Bool),
    plain("StencilReadMask", B::DepthStencil, State::StencilReadMask, Kind::UInt),
    plain("StencilWriteMask", B::DepthStencil, State::StencilWriteMask, Kind::UInt),
    en("FrontFaceStencilFail", B::DepthStencil, State::FrontFaceStencilFail, kStencilOp),
    en("FrontFaceStencilDepthFail", B::DepthStencil, State::FrontFaceStencilDepthFail, kStencilOp),
    en("FrontFaceStencilPass", B::DepthStencil, State::FrontFaceStencilPass, kStencilOp),
    en("FrontFaceStencilFunc", B::DepthStencil, State::FrontFaceStencilFunc, kCompare),
    en("BackFaceStencilFail", B::DepthStencil, State::BackFaceStencilFail, kStencilOp),
    en("BackFaceStencilDepthFail", B::DepthStencil, State::BackFaceStencilDepthFail, kStencilOp),
    en("BackFaceStencilPass", B::DepthStencil, State::BackFaceStencilPass, kStencilOp),
    en("BackFaceStencilFunc", B::DepthStencil, State::BackFaceStencilFunc, kCompare),
    en("Filter", B::Sampler, State::Filter, kFilter),
    en("AddressU", B::Sampler, State::AddressU, kAddress),
    en("AddressV", B::Sampler, State::AddressV, kAddress),
    en("AddressW", B::Sampler, State::AddressW, kAddress),
    plain("MipLODBias", B::Sampler, State::MipLODBias, Kind::Float),
    plain("MaxAnisotropy", B::Sampler, State::MaxAnisotropy, Kind::UInt),
    en("ComparisonFunc", B::Sampler, State::ComparisonFunc, kCompare),
    plain("BorderColor", B::Sampler, State::BorderColor, Kind::Float4),
    plain("MinLOD", B::Sampler, State::MinLOD, Kind::Float),
    plain("MaxLOD", B::Sampler, State::MaxLOD, Kind::Float),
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

fx::Stage stageOfContainer(dxbc::ProgramType t) {
  switch (t) {
    case dxbc::ProgramType::Vertex:
      return fx::Stage::Vertex;
    case dxbc::ProgramType::Hull:
      return fx::Stage::Hull;
    case dxbc::ProgramType::Domain:
      return fx::Stage::Domain;
    case dxbc::ProgramType::Geometry:
      return fx::Stage::Geometry;
    case dxbc::ProgramType::Pixel:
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
  void append(const Out& o) { bytes.insert(bytes.end(), o.bytes.begin(), o.bytes.end()); }
  std::vector<std::uint8_t> bytes;
};

std::uint32_t round16(std::uint32_t v) { return (v + 15) & ~15u; }

// The header's counts (fields 1 to 23 besides the tag).
enum Header : std::size_t {
  H_CBs = 1, H_Numeric = 2, H_Objects = 3, H_Techniques = 7, H_Unstructured = 8, H_Strings = 9, H_Resources = 10,
  H_DepthStencil = 11, H_Blend = 12, H_Rasterizer = 13, H_Samplers = 14, H_RTVs = 15, H_DSVs = 16, H_Shaders = 17,
  H_InlineShaders = 18, H_Groups = 19, H_UAVs = 20,
};

// An assignment record before it is written: the state, its index, the kind, the initializer.
struct Assignment {
  std::uint32_t state = 0, index = 0;
  Assign kind = Assign::Constant;
  std::uint32_t init = 0;
};

std::uint32_t passShaderState(fx::Stage s) {
  switch (s) {
    case fx::Stage::Vertex: return State::VertexShader;
    case fx::Stage::Hull: return State::HullShader;
    case fx::Stage::Domain: return State::DomainShader;
    case fx::Stage::Geometry: return State::GeometryShader;
    case fx::Stage::Pixel: return State::PixelShader;
    default: return State::ComputeShader;
  }
}

// The binary's object type of an object type of the source (0: none).
std::uint32_t objectTypeOf(D3D_SHADER_VARIABLE_TYPE t) {
  switch (t) {
    case D3D_SVT_STRING: return Object::String;
    case D3D_SVT_BLEND: return Object::Blend;
    case D3D_SVT_DEPTHSTENCIL: return Object::DepthStencil;
    case D3D_SVT_RASTERIZER: return Object::Rasterizer;
    case D3D_SVT_PIXELSHADER: return Object::PixelShader;
    case D3D_SVT_VERTEXSHADER: return Object::VertexShader;
    case D3D_SVT_GEOMETRYSHADER: return Object::GeometryShader;
    case D3D_SVT_HULLSHADER: return Object::HullShader5;
    case D3D_SVT_DOMAINSHADER: return Object::DomainShader5;
    case D3D_SVT_COMPUTESHADER: return Object::ComputeShader5;
    case D3D_SVT_TEXTURE: return Object::Texture;
    case D3D_SVT_TEXTURE1D: return Object::Texture1D;
    case D3D_SVT_TEXTURE1DARRAY: return Object::Texture1DArray;
    case D3D_SVT_TEXTURE2D: return Object::Texture2D;
    case D3D_SVT_TEXTURE2DARRAY: return Object::Texture2DArray;
    case D3D_SVT_TEXTURE2DMS: return Object::Texture2DMS;
    case D3D_SVT_TEXTURE2DMSARRAY: return Object::Texture2DMSArray;
    case D3D_SVT_TEXTURE3D: return Object::Texture3D;
    case D3D_SVT_TEXTURECUBE: return Object::TextureCube;
    case D3D_SVT_TEXTURECUBEARRAY: return Object::TextureCubeArray;
    case D3D_SVT_RENDERTARGETVIEW: return Object::RenderTargetView;
    case D3D_SVT_DEPTHSTENCILVIEW: return Object::DepthStencilView;
    case D3D_SVT_SAMPLER:
    case D3D_SVT_SAMPLER1D:
    case D3D_SVT_SAMPLER2D:
    case D3D_SVT_SAMPLER3D:
    case D3D_SVT_SAMPLERCUBE: return Object::Sampler;
    case D3D_SVT_BUFFER: return Object::Buffer;
    case D3D_SVT_RWTEXTURE1D: return Object::RWTexture1D;
    case D3D_SVT_RWTEXTURE1DARRAY: return Object::RWTexture1DArray;
    case D3D_SVT_RWTEXTURE2D: return Object::RWTexture2D;
    case D3D_SVT_RWTEXTURE2DARRAY: return Object::RWTexture2DArray;
    case D3D_SVT_RWTEXTURE3D: return Object::RWTexture3D;
    case D3D_SVT_RWBUFFER: return Object::RWBuffer;
    case D3D_SVT_BYTEADDRESS_BUFFER: return Object::ByteAddressBuffer;
    case D3D_SVT_RWBYTEADDRESS_BUFFER: return Object::RWByteAddressBuffer;
    case D3D_SVT_STRUCTURED_BUFFER: return Object::StructuredBuffer;
    case D3D_SVT_RWSTRUCTURED_BUFFER: return Object::RWStructuredBuffer;
    case D3D_SVT_APPEND_STRUCTURED_BUFFER: return Object::AppendStructuredBuffer;
    case D3D_SVT_CONSUME_STRUCTURED_BUFFER: return Object::ConsumeStructuredBuffer;
    default: return 0;
  }
}

bool isShaderResource(std::uint32_t o) {
  return (o >= Object::Texture && o <= Object::TextureCube) || o == Object::Buffer || o == Object::TextureCubeArray ||
         o == Object::ByteAddressBuffer || o == Object::StructuredBuffer;
}
bool isUnorderedAccessView(std::uint32_t o) {
  return (o >= Object::RWTexture1D && o <= Object::RWBuffer) || o == Object::RWByteAddressBuffer ||
         (o >= Object::RWStructuredBuffer && o <= Object::ConsumeStructuredBuffer);
}

// Sizes of a numeric or struct type in a constant buffer: one element (the last is not padded),
// the stride between elements, all elements, and the tightly packed size.
struct Sizes {
  std::uint32_t element = 0, stride = 0, total = 0, packed = 0;
};

Sizes sizesOf(const dxbc::VariableType& t) {
  Sizes s;
  std::uint32_t packedElement = 0;
  if (t.typeClass == D3D_SVC_STRUCT) {
    for (const dxbc::TypeMember& m : t.members) {
      const Sizes ms = sizesOf(m.type);
      s.element = std::max(s.element, m.type.offset + ms.total);
      packedElement += ms.packed;
    }
  } else {
    if (t.typeClass == D3D_SVC_MATRIX_COLUMNS) s.element = 16 * (t.columns - 1) + 4 * t.rows;
    else if (t.typeClass == D3D_SVC_MATRIX_ROWS) s.element = 16 * (t.rows - 1) + 4 * t.columns;
    else s.element = 4 * t.columns;
    packedElement = 4 * t.rows * t.columns;
  }
  const std::uint32_t n = std::max<std::uint32_t>(1, t.elements);
  s.stride = round16(s.element);
  s.total = (n - 1) * s.stride + s.element;
  s.packed = packedElement * n;
  return s;
}

// A default value laid out as in the buffer, tightly packed: component after component, a
// matrix row after row, elements and members in order.
void packValue(const dxbc::VariableType& t, const std::vector<std::uint8_t>& laid, std::uint32_t at,
               std::vector<std::uint8_t>* out) {
  const Sizes s = sizesOf(t);
  const std::uint32_t n = std::max<std::uint32_t>(1, t.elements);
  for (std::uint32_t e = 0; e < n; ++e) {
    const std::uint32_t base = at + e * s.stride;
    if (t.typeClass == D3D_SVC_STRUCT) {
      for (const dxbc::TypeMember& m : t.members) packValue(m.type, laid, base + m.type.offset, out);
      continue;
    }
    for (std::uint32_t r = 0; r < t.rows; ++r)
      for (std::uint32_t c = 0; c < t.columns; ++c) {
        std::uint32_t o = base + 4 * c;
        if (t.typeClass == D3D_SVC_MATRIX_COLUMNS) o = base + 16 * c + 4 * r;
        else if (t.typeClass == D3D_SVC_MATRIX_ROWS) o = base + 16 * r + 4 * c;
        for (std::uint32_t k = 0; k < 4; ++k) out->push_back(o + k < laid.size() ? laid[o + k] : 0);
      }
  }
}

class EffectCompiler {
 public:
  EffectCompiler(const Program& p, Diagnostics* d) : p_(p), diags_(d) { u_.u32(0); }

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
  bool errorAt(const Variable& v, Code code, const std::string& text) {
    diags_->error(v.at, code, text);
    return false;
  }

  // ---- the unstructured block ----
  // A string, stored once however often it is used.
  std::uint32_t str(const std::string& s) {
    auto it = strings_.find(s);
    if (it != strings_.end()) return it->second;
    const auto at = std::uint32_t(u_.bytes.size());
    u_.bytes.insert(u_.bytes.end(), s.begin(), s.end());
    u_.bytes.push_back(0);
    strings_[s] = at;
    return at;
  }
  std::uint32_t blob(const std::vector<std::uint8_t>& bytes) {
    const auto at = std::uint32_t(u_.bytes.size());
    u_.bytes.insert(u_.bytes.end(), bytes.begin(), bytes.end());
    return at;
  }
  // A shader's data block: its size, then the container.
  std::uint32_t shaderBlob(const std::vector<std::uint8_t>& code) {
    Out o;
    o.u32(std::uint32_t(code.size()));
    o.bytes.insert(o.bytes.end(), code.begin(), code.end());
    return blob(o.bytes);
  }
  // A type record, stored once for equal records.
  std::uint32_t typeRecord(const Out& rec) {
    const std::string key(reinterpret_cast<const char*>(rec.bytes.data()), rec.bytes.size());
    auto it = types_.find(key);
    if (it != types_.end()) return it->second;
    const std::uint32_t at = blob(rec.bytes);
    types_[key] = at;
    return at;
  }
  std::uint32_t numericType(const dxbc::VariableType& t) {
    std::vector<std::uint32_t> members;
    for (const dxbc::TypeMember& m : t.members) members.push_back(numericType(m.type));
    const Sizes s = sizesOf(t);
    Out rec;
    rec.u32(str(t.name));
    rec.u32(t.typeClass == D3D_SVC_STRUCT ? 3 : 1);
    rec.u32(t.elements);
    rec.u32(s.total);
    rec.u32(s.stride);
    rec.u32(s.packed);
    if (t.typeClass == D3D_SVC_STRUCT) {
      rec.u32(std::uint32_t(t.members.size()));
      for (std::size_t i = 0; i < t.members.size(); ++i) {
        rec.u32(str(t.members[i].name));
        rec.u32(0);
        rec.u32(t.members[i].type.offset);
        rec.u32(members[i]);
      }
      rec.u32(0);  // no base class
      rec.u32(0);  // no interfaces
    } else {
      const std::uint32_t layout = t.typeClass == D3D_SVC_SCALAR ? 1 : t.typeClass == D3D_SVC_VECTOR ? 2 : 3;
      const std::uint32_t scalar = t.type == D3D_SVT_FLOAT ? 1 : t.type == D3D_SVT_INT ? 2 : t.type == D3D_SVT_UINT ? 3 : 4;
      rec.u32(layout | scalar << 3 | t.rows << 8 | t.columns << 11 | (t.typeClass == D3D_SVC_MATRIX_COLUMNS ? 1u << 14 : 0));
    }
    return typeRecord(rec);
  }
  std::uint32_t objectType(const std::string& name, std::uint32_t objectKind, std::uint32_t elements) {
    Out rec;
    rec.u32(str(name));
    rec.u32(2);
    rec.u32(elements);
    rec.u32(0);
    rec.u32(0);
    rec.u32(0);
    rec.u32(objectKind);
    return typeRecord(rec);
  }
  // A constant initializer: its count, then {scalar type, value} for each.
  std::uint32_t constant(Scalar type, const std::uint32_t* values, std::uint32_t count) {
    Out o;
    o.u32(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      o.u32(std::uint32_t(type));
      o.u32(values[i]);
    }
    return blob(o.bytes);
  }
  Assignment nullAssignment(std::uint32_t state) {
    const std::uint32_t zero = 0;
    return Assignment{state, 0, Assign::Constant, constant(Scalar::Int, &zero, 1)};
  }
  void writeAssignments(Out& o, const std::vector<Assignment>& list) {
    for (const Assignment& a : list) {
      o.u32(a.state);
      o.u32(a.index);
      o.u32(std::uint32_t(a.kind));
      o.u32(a.init);
    }
  }

  // ---- annotations: < type name = value; ... >, as their count and records ----
  bool annotations(std::size_t begin, std::size_t end, Out* out) {
    Out records;
    std::uint32_t count = 0;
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
      records.u32(str(name));
      if (isString) {
        if (c.done() || c.cur().kind != TokenKind::String) return error(c.cur(), Code::Syntax, "annotation '" + name + "' needs a string");
        const std::string& s = c.cur().text;
        records.u32(objectType("string", Object::String, 0));
        records.u32(str(s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string()));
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
        Out value;
        for (double n : numbers) {
          std::uint32_t bits = 0;
          if (t.base == D3D_SVT_FLOAT) {
            const float f = float(n);
            std::memcpy(&bits, &f, 4);
          } else if (t.base == D3D_SVT_BOOL) {
            bits = n != 0 ? 1 : 0;
          } else {
            bits = std::uint32_t(std::int64_t(std::max(-2147483648.0, std::min(4294967295.0, n))));
          }
          value.u32(bits);
        }
        dxbc::VariableType vt;
        vt.name = t.name;
        vt.typeClass = t.cls;
        vt.type = t.base;
        vt.rows = 1;
        vt.columns = t.cls == D3D_SVC_SCALAR ? 1 : t.columns;
        records.u32(numericType(vt));
        records.u32(blob(value.bytes));
      }
      if (!expect(c, ";")) return false;
      ++count;
    }
    out->u32(count);
    out->append(records);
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
      dxbc::ConstantBuffer cb;
      if (!layoutBuffer(p_, b, all, &cb, diags_)) return false;
      s_.u32(str(b.name));
      s_.u32(cb.size);
      s_.u32(b.tbuffer ? 1u : 0u);
      s_.u32(std::uint32_t(b.members.size()));
      s_.u32(b.reg.kind ? b.reg.index : kNoRegister);
      s_.u32(0);  // no annotations on buffers
      for (std::size_t i = 0; i < b.members.size(); ++i) {
        const Variable& v = b.members[i];
        const dxbc::Variable& laid = cb.variables[i];
        Out ann;
        if (!annotations(v.annBegin, v.annEnd, &ann)) return false;
        numericTypes_[v.name] = &v.type;
        const std::uint32_t type = numericType(laid.type);
        std::uint32_t value = 0;
        if (!laid.defaultValue.empty()) {
          std::vector<std::uint8_t> packed;
          packValue(laid.type, laid.defaultValue, 0, &packed);
          value = blob(packed);
        }
        s_.u32(str(v.name));
        s_.u32(type);
        s_.u32(v.semantic.empty() ? 0 : str(v.semantic));
        s_.u32(laid.startOffset);
        s_.u32(value);
        s_.u32(v.packOffset >= 0 ? 4u : 0u);  // placed by packoffset
        s_.append(ann);
        ++header_[H_Numeric];
      }
      ++header_[H_CBs];
    }
    return true;
  }

  // ---- object variables, state blocks, shader variables ----
  bool objects() {
    for (const Variable& v : p_.objects) {
      const Type& t = v.type;
      const std::uint32_t kind = objectTypeOf(t.base);
      if (kind == 0 || kind == Object::RenderTargetView || kind == Object::DepthStencilView) return errorAt(v, Code::Unsupported, "'" + v.name + "': " + t.name + " variables are not supported");
      Out ann, init;
      if (!annotations(v.annBegin, v.annEnd, &ann)) return false;
      const std::uint32_t n = std::max<std::uint32_t>(1, v.elements);
      fx::BlockKind blockKind;
      fx::Stage stage;
      if (blockKindOf(t.base, &blockKind)) {
        if (v.elements > 0 && v.initEnd > v.initBegin)
          return errorAt(v, Code::Unsupported, "'" + v.name + "': arrays of state blocks cannot be initialised here");
        for (std::uint32_t e = 0; e < n; ++e) {
          std::vector<Assignment> list;
          if (e == 0 && v.initEnd > v.initBegin && !stateBlock(v, blockKind, &list)) return false;
          init.u32(std::uint32_t(list.size()));
          writeAssignments(init, list);
        }
        const std::size_t counts[] = {H_Rasterizer, H_Blend, H_DepthStencil, H_Samplers};
        header_[counts[std::size_t(blockKind)]] += n;
      } else if (shaderStageOf(t.base, &stage)) {
        if (v.elements > 0) return errorAt(v, Code::Unsupported, "'" + v.name + "': arrays of shaders are not supported");
        std::uint32_t shader = 0;  // offset 0: the block's leading zero, a NULL shader
        if (v.initEnd > v.initBegin) {
          Cursor c{p_.tokens, v.initBegin, v.initEnd};
          const Token& start = c.cur();
          if (c.accept("NULL")) {
          } else if (start.text == "CompileShader") {
            if (!compileShaderCall(c, stage, &shader)) return false;
          } else {
            return error(start, Code::Syntax, "syntax error: CompileShader(profile, function()) or NULL expected");
          }
          if (!c.done()) return error(c.cur(), Code::Syntax, "syntax error: unexpected token '" + c.cur().text + "'");
        }
        init.u32(shader);
        // Hull, domain and compute shaders always take the 5.0 record: no stream output, the
        // rasterized stream 0, no interface bindings.
        if (kind >= Object::ComputeShader5 && kind <= Object::DomainShader5)
          for (int k = 0; k < 8; ++k) init.u32(0);
        ++header_[H_Shaders];
      } else if (t.base == D3D_SVT_STRING) {
        std::uint32_t value = 0;
        if (v.initEnd > v.initBegin) {
          const Token& s = p_.tokens[v.initBegin];
          if (s.kind != TokenKind::String || v.initEnd != v.initBegin + 1)
            return errorAt(v, Code::Syntax, "'" + v.name + "': a string variable takes one string");
          value = str(s.text.substr(1, s.text.size() - 2));
        }
        for (std::uint32_t e = 0; e < n; ++e) init.u32(e == 0 ? value : 0);
        header_[H_Strings] += n;
      } else {
        if (v.initEnd > v.initBegin)
          return errorAt(v, Code::Unsupported, "'" + v.name + "': " + t.name + " variables take no initializer");
        if (isShaderResource(kind)) header_[H_Resources] += n;
        else if (isUnorderedAccessView(kind)) header_[H_UAVs] += n;
        else if (kind == Object::RenderTargetView) header_[H_RTVs] += n;
        else if (kind == Object::DepthStencilView) header_[H_DSVs] += n;
      }
      objectVars_[v.name] = &v;
      s_.u32(str(v.name));
      s_.u32(objectType(t.name, kind, v.elements));
      s_.u32(v.semantic.empty() ? 0 : str(v.semantic));
      s_.u32(v.reg.kind ? v.reg.index : kNoRegister);
      s_.append(init);
      s_.append(ann);
      ++header_[H_Objects];
    }
    return true;
  }

  // { Field = value; Field[i] = value; ... }
  bool stateBlock(const Variable& v, fx::BlockKind kind, std::vector<Assignment>* list) {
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
      a.state = f->field;
      if (c.accept("[")) {
        if (!f->indexed) return error(name, Code::StateField, "'" + name.text + "' takes no index");
        if (c.done() || c.cur().kind != TokenKind::Number) return expect(c, "index");
        a.index = std::uint32_t(std::strtoul(c.cur().text.c_str(), nullptr, 0));
        if (a.index > 7) return error(c.cur(), Code::StateField, "render-target index must be 0 to 7");
        ++c.pos;
        if (!expect(c, "]")) return false;
      }
      if (!expect(c, "=") || !value(c, *f, &a) || !expect(c, ";")) return false;
      list->push_back(a);
    }
    return expect(c, "}");
  }

  bool value(Cursor& c, const FieldInfo& f, Assignment* a) {
    if (c.done()) return expect(c, "value");
    const Token& v = c.cur();
    const Scalar type = (f.kind == Kind::Float || f.kind == Kind::Float4) ? Scalar::Float
                        : f.kind == Kind::UInt                           ? Scalar::UInt
                                                                         : Scalar::Int;
    std::uint32_t values[4] = {0, 0, 0, 0};
    const std::uint32_t count = f.kind == Kind::Float4 ? 4 : 1;
    if (v.kind == TokenKind::Identifier) {
      if (f.kind == Kind::Enum)
        for (std::size_t i = 0; i < f.valueCount; ++i)
          if (sameName(v.text, f.values[i].name)) {
            ++c.pos;
            a->init = constant(type, &f.values[i].value, 1);
            return true;
          }
      if (f.kind == Kind::Bool && (sameName(v.text, "TRUE") || sameName(v.text, "FALSE"))) {
        values[0] = sameName(v.text, "TRUE") ? 1 : 0;
        ++c.pos;
        a->init = constant(type, values, 1);
        return true;
      }
      if (f.kind == Kind::Float4 && v.text == "float4") {
        if (!numbers(c, f, type, values, 4)) return false;
        a->init = constant(type, values, 4);
        return true;
      }
      // A global numeric variable: the field follows the variable (a dependent assignment).
      auto it = numericTypes_.find(v.text);
      if (it != numericTypes_.end()) {
        const Type* t = it->second;
        if (t->cls != D3D_SVC_SCALAR && f.kind != Kind::Float4)
          return error(v, Code::StateValue, "'" + v.text + "' is not a scalar, so it cannot set '" + f.name + "'");
        a->kind = Assign::Variable;
        a->init = str(v.text);
        ++c.pos;
        return true;
      }
      return error(v, Code::StateValue, "'" + v.text + "' is not a value of '" + f.name + "'");
    }
    if (!numbers(c, f, type, values, count)) return false;
    a->init = constant(type, values, count);
    return true;
  }

  // A number, -number, or float4(n, n, n, n).
  bool numbers(Cursor& c, const FieldInfo& f, Scalar type, std::uint32_t* values, int count) {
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
      if (type == Scalar::Float) {
        const float v = float(n);
        std::memcpy(&values[i], &v, 4);
      } else {
        values[i] = std::uint32_t(std::int64_t(std::max(-2147483648.0, std::min(4294967295.0, n))));
      }
    }
    if (wrapped && !expect(c, ")")) return false;
    return true;
  }

  // CompileShader(profile, fn(args)): the shader's data block, one for each use.
  bool compileShaderCall(Cursor& c, fx::Stage stage, std::uint32_t* offset) {
    ++c.pos;  // CompileShader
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
    dxbc::ProgramType type;
    if (!profileStage(profile.text, &type)) return error(profile, Code::ProfileUnknown, "unrecognized compiler target '" + profile.text + "'");
    if (stageOfContainer(type) != stage)
      return error(profile, Code::ProfileMismatch, "profile '" + profile.text + "' does not match the shader's stage");
    const std::string key = profile.text + "/" + fn.text;
    auto it = compiled_.find(key);
    if (it == compiled_.end()) {
      dxbc::Shader shader;
      if (!compileEntry(p_, fn.text, profile.text, fn.at, &shader, diags_)) return false;
      shader.compileFlags = D3DCOMPILE_NO_PRESHADER;
      it = compiled_.emplace(key, dxbc::write(shader)).first;
    }
    *offset = shaderBlob(it->second);
    return true;
  }

  // A pass's SetXxxShader(x): CompileShader (inline), NULL, or a shader variable.
  bool shaderAssignment(Cursor& c, fx::Stage stage, std::vector<Assignment>* list) {
    const std::uint32_t state = passShaderState(stage);
    if (c.done()) return expect(c, "shader");
    const Token& start = c.cur();
    if (c.accept("NULL")) {
      list->push_back(nullAssignment(state));
      return true;
    }
    if (start.text == "CompileShader") {
      std::uint32_t shader = 0;
      if (!compileShaderCall(c, stage, &shader)) return false;
      Out o;
      o.u32(shader);
      o.u32(0);  // no stream output
      list->push_back(Assignment{state, 0, Assign::InlineShader, blob(o.bytes)});
      ++header_[H_Shaders];
      ++header_[H_InlineShaders];
      return true;
    }
    if (start.kind == TokenKind::Identifier) {
      auto it = objectVars_.find(start.text);
      fx::Stage s;
      if (it == objectVars_.end() || !shaderStageOf(it->second->type.base, &s))
        return error(start, Code::Undeclared, "'" + start.text + "' is not a shader variable");
      if (s != stage) return error(start, Code::ProfileMismatch, "'" + start.text + "' is a shader of another stage");
      ++c.pos;
      list->push_back(Assignment{state, 0, Assign::Variable, str(start.text)});
      return true;
    }
    return error(start, Code::Syntax, "syntax error: CompileShader(profile, function()) or NULL expected");
  }

  // ---- groups, techniques, passes ----
  bool techniques() {
    // The techniques outside any fxgroup form the unnamed group, written first.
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
      if (!group(&b, {})) return false;
    }
    return true;
  }

  // A group: a named fxgroup block, or (block == nullptr) the techniques outside any group.
  bool group(const EffectBlock* block, const std::vector<std::size_t>& looseStarts) {
    std::uint32_t name = 0;
    Out ann, body;
    ann.u32(0);
    std::vector<std::size_t> starts = looseStarts;
    if (block) {
      Cursor c{p_.tokens, block->begin + 1, block->end};
      name = str(c.cur().text);
      ++c.pos;
      if (c.is("<")) {
        ann.bytes.clear();
        if (!annotationBlock(c, &ann)) return false;
      }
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
      const Token& techniqueName = p_.tokens[std::min(at + 1, p_.tokens.size() - 1)];
      if (!names.insert(techniqueName.text).second)
        return error(techniqueName, Code::Redefinition, "redefinition of '" + techniqueName.text + "'");
      if (!technique(at, &body)) return false;
    }
    s_.u32(name);
    s_.u32(std::uint32_t(starts.size()));
    s_.append(ann);
    s_.append(body);
    header_[H_Techniques] += std::uint32_t(starts.size());
    ++header_[H_Groups];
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

  bool annotationBlock(Cursor& c, Out* out) {
    const std::size_t begin = c.pos + 1;
    int depth = 0;
    std::size_t i = c.pos;
    for (; i < c.end; ++i) {
      if (p_.tokens[i].text == "<") ++depth;
      if (p_.tokens[i].text == ">" && --depth == 0) break;
    }
    if (i >= c.end) return error(c.cur(), Code::Syntax, "syntax error: '>' expected after annotations");
    c.pos = i + 1;
    return annotations(begin, i, out);
  }

  bool technique(std::size_t at, Out* out) {
    const std::size_t end = skipTechnique(at, p_.tokens.size() - 1);
    Cursor c{p_.tokens, at + 1, end};
    if (p_.tokens[at].text == "technique")
      return error(p_.tokens[at], Code::Unsupported, "'technique' (effects of older targets) is not supported; use technique11");
    if (c.cur().kind != TokenKind::Identifier) return error(c.cur(), Code::Syntax, "technique name expected");
    const std::uint32_t name = str(c.cur().text);
    ++c.pos;
    Out ann, passes;
    if (c.is("<")) {
      if (!annotationBlock(c, &ann)) return false;
    } else {
      ann.u32(0);
    }
    if (!expect(c, "{")) return false;
    std::set<std::string> names;
    std::uint32_t count = 0;
    while (!c.done() && !c.is("}")) {
      if (!c.accept("pass")) return error(c.cur(), Code::Syntax, "syntax error: 'pass' expected, found '" + c.cur().text + "'");
      if (c.cur().kind != TokenKind::Identifier) return error(c.cur(), Code::Syntax, "pass name expected");
      if (!names.insert(c.cur().text).second) return error(c.cur(), Code::Redefinition, "redefinition of '" + c.cur().text + "'");
      if (!pass(c, &passes)) return false;
      ++count;
    }
    if (!expect(c, "}")) return false;
    out->u32(name);
    out->u32(count);
    out->append(ann);
    out->append(passes);
    return true;
  }

  bool pass(Cursor& c, Out* out) {
    const std::uint32_t name = str(c.cur().text);
    ++c.pos;
    Out ann;
    if (c.is("<")) {
      if (!annotationBlock(c, &ann)) return false;
    } else {
      ann.u32(0);
    }
    if (!expect(c, "{")) return false;
    static const struct {
      const char* call;
      fx::Stage stage;
    } kSetShader[] = {{"SetVertexShader", fx::Stage::Vertex},     {"SetHullShader", fx::Stage::Hull},
                      {"SetDomainShader", fx::Stage::Domain},     {"SetGeometryShader", fx::Stage::Geometry},
                      {"SetPixelShader", fx::Stage::Pixel},       {"SetComputeShader", fx::Stage::Compute}};
    std::vector<Assignment> list;
    while (!c.done() && !c.is("}")) {
      const Token& call = c.cur();
      ++c.pos;
      if (!expect(c, "(")) return false;
      bool handled = false;
      for (const auto& s : kSetShader) {
        if (call.text != s.call) continue;
        if (!shaderAssignment(c, s.stage, &list)) return false;
        handled = true;
      }
      if (!handled) {
        if (call.text == "SetRasterizerState") {
          if (!stateReference(c, B::Rasterizer, State::RasterizerState, &list)) return false;
        } else if (call.text == "SetDepthStencilState") {
          // The stencil reference first, then the block.
          std::vector<Assignment> block;
          std::uint32_t ref = 0;
          if (!stateReference(c, B::DepthStencil, State::DepthStencilState, &block) || !expect(c, ",")) return false;
          if (!constantValue(c, false, &ref)) return false;
          list.push_back(Assignment{State::StencilRef, 0, Assign::Constant, constant(Scalar::UInt, &ref, 1)});
          list.insert(list.end(), block.begin(), block.end());
        } else if (call.text == "SetBlendState") {
          // The blend factor and the sample mask first, then the block.
          std::vector<Assignment> block;
          std::uint32_t factor[4], mask = 0;
          if (!stateReference(c, B::Blend, State::BlendState, &block) || !expect(c, ",")) return false;
          if (!expect(c, "float4") || !expect(c, "(")) return false;
          for (int i = 0; i < 4; ++i) {
            if ((i > 0 && !expect(c, ",")) || !constantValue(c, true, &factor[i])) return false;
          }
          if (!expect(c, ")") || !expect(c, ",") || !constantValue(c, false, &mask)) return false;
          list.push_back(Assignment{State::BlendFactor, 0, Assign::Constant, constant(Scalar::Float, factor, 4)});
          list.push_back(Assignment{State::SampleMask, 0, Assign::Constant, constant(Scalar::UInt, &mask, 1)});
          list.insert(list.end(), block.begin(), block.end());
        } else if (call.text == "SetRenderTargets" || call.text == "ConstructGSWithSO") {
          return error(call, Code::Unsupported, "'" + call.text + "' is not supported by this compiler");
        } else {
          return error(call, Code::Syntax, "'" + call.text + "' is not a pass assignment");
        }
      }
      if (!expect(c, ")") || !expect(c, ";")) return false;
    }
    if (!expect(c, "}")) return false;
    out->u32(name);
    out->u32(std::uint32_t(list.size()));
    out->append(ann);
    writeAssignments(*out, list);
    return true;
  }

  // A state-block variable (optionally indexed) or NULL.
  bool stateReference(Cursor& c, fx::BlockKind kind, std::uint32_t state, std::vector<Assignment>* list) {
    const Token& name = c.cur();
    if (c.accept("NULL")) {
      list->push_back(nullAssignment(state));
      return true;
    }
    auto it = objectVars_.find(name.text);
    fx::BlockKind k;
    if (name.kind != TokenKind::Identifier || it == objectVars_.end() || !blockKindOf(it->second->type.base, &k) || k != kind)
      return error(name, Code::Undeclared, "'" + name.text + "' is not a " + blockName(kind) + " variable");
    ++c.pos;
    if (!c.accept("[")) {
      list->push_back(Assignment{state, 0, Assign::Variable, str(name.text)});
      return true;
    }
    if (c.done() || c.cur().kind != TokenKind::Number) return expect(c, "index");
    const std::uint32_t element = std::uint32_t(std::strtoul(c.cur().text.c_str(), nullptr, 0));
    ++c.pos;
    if (!expect(c, "]")) return false;
    if (element >= std::max<std::uint32_t>(1, it->second->elements))
      return error(name, Code::Syntax, "index out of range for '" + name.text + "'");
    Out o;
    o.u32(str(name.text));
    o.u32(element);
    list->push_back(Assignment{state, 0, it->second->elements > 0 ? Assign::ConstIndex : Assign::Variable,
                               it->second->elements > 0 ? blob(o.bytes) : str(name.text)});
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

  // ---- writing: the header, the unstructured block, the structured block ----
  void write(std::vector<std::uint8_t>* out) {
    header_[0] = kTagFx50;
    header_[H_Unstructured] = std::uint32_t(u_.bytes.size());
    Out w;
    for (std::uint32_t h : header_) w.u32(h);
    w.append(u_);
    w.append(s_);
    *out = std::move(w.bytes);
  }

  const Program& p_;
  Diagnostics* diags_;
  std::uint32_t header_[24] = {};
  Out u_, s_;  // the unstructured and structured blocks
  std::map<std::string, std::uint32_t> strings_, types_;
  std::map<std::string, std::vector<std::uint8_t>> compiled_;
  std::map<std::string, const Type*> numericTypes_;
  std::map<std::string, const Variable*> objectVars_;
};

}  // namespace

bool compileEffect(const Program& program, std::vector<std::uint8_t>* out, Diagnostics* diags) {
  EffectCompiler c(program, diags);
  return c.run(out);
}

}  // namespace d3dcompiler
