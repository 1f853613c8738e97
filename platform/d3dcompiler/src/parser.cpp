// The declaration parser: structs, constant buffers, globals, objects and functions of HLSL.
// Function bodies are skipped by brace matching; effect blocks (techniques, groups) are
// skipped the same way here and read by the effect compiler.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ast.h"

namespace d3dcompiler {
namespace {

struct ObjectInfo {
  const char* name;
  D3D_SHADER_VARIABLE_TYPE type;
  int input;  // D3D_SHADER_INPUT_TYPE, or -1 for objects that are never bound to a stage
  D3D_SRV_DIMENSION dimension;
};

const ObjectInfo kObjects[] = {
    {"Texture1D", D3D_SVT_TEXTURE1D, D3D_SIT_TEXTURE, D3D_SRV_DIMENSION_TEXTURE1D},
    {"Texture1DArray", D3D_SVT_TEXTURE1DARRAY, D3D_SIT_TEXTURE, D3D_SRV_DIMENSION_TEXTURE1DARRAY},
    {"Texture2D", D3D_SVT_TEXTURE2D, D3D_SIT_TEXTURE, D3D_SRV_DIMENSION_TEXTURE2D},
    {"Texture2DArray", D3D_SVT_TEXTURE2DARRAY, D3D_SIT_TEXTURE, D3D_SRV_DIMENSION_TEXTURE2DARRAY},
    {"Texture2DMS", D3D_SVT_TEXTURE2DMS, D3D_SIT_TEXTURE, D3D_SRV_DIMENSION_TEXTURE2DMS},
    {"Texture2DMSArray", D3D_SVT_TEXTURE2DMSARRAY, D3D_SIT_TEXTURE, D3D_SRV_DIMENSION_TEXTURE2DMSARRAY},
    {"Texture3D", D3D_SVT_TEXTURE3D, D3D_SIT_TEXTURE, D3D_SRV_DIMENSION_TEXTURE3D},
    {"TextureCube", D3D_SVT_TEXTURECUBE, D3D_SIT_TEXTURE, D3D_SRV_DIMENSION_TEXTURECUBE},
    {"TextureCubeArray", D3D_SVT_TEXTURECUBEARRAY, D3D_SIT_TEXTURE, D3D_SRV_DIMENSION_TEXTURECUBEARRAY},
    {"texture", D3D_SVT_TEXTURE, D3D_SIT_TEXTURE, D3D_SRV_DIMENSION_TEXTURE2D},
    {"Buffer", D3D_SVT_BUFFER, D3D_SIT_TEXTURE, D3D_SRV_DIMENSION_BUFFER},
    {"StructuredBuffer", D3D_SVT_STRUCTURED_BUFFER, D3D_SIT_STRUCTURED, D3D_SRV_DIMENSION_BUFFER},
    {"ByteAddressBuffer", D3D_SVT_BYTEADDRESS_BUFFER, D3D_SIT_BYTEADDRESS, D3D_SRV_DIMENSION_BUFFER},
    {"RWTexture1D", D3D_SVT_RWTEXTURE1D, D3D_SIT_UAV_RWTYPED, D3D_SRV_DIMENSION_TEXTURE1D},
    {"RWTexture1DArray", D3D_SVT_RWTEXTURE1DARRAY, D3D_SIT_UAV_RWTYPED, D3D_SRV_DIMENSION_TEXTURE1DARRAY},
    {"RWTexture2D", D3D_SVT_RWTEXTURE2D, D3D_SIT_UAV_RWTYPED, D3D_SRV_DIMENSION_TEXTURE2D},
    {"RWTexture2DArray", D3D_SVT_RWTEXTURE2DARRAY, D3D_SIT_UAV_RWTYPED, D3D_SRV_DIMENSION_TEXTURE2DARRAY},
    {"RWTexture3D", D3D_SVT_RWTEXTURE3D, D3D_SIT_UAV_RWTYPED, D3D_SRV_DIMENSION_TEXTURE3D},
    {"RWBuffer", D3D_SVT_RWBUFFER, D3D_SIT_UAV_RWTYPED, D3D_SRV_DIMENSION_BUFFER},
    {"RWStructuredBuffer", D3D_SVT_RWSTRUCTURED_BUFFER, D3D_SIT_UAV_RWSTRUCTURED, D3D_SRV_DIMENSION_BUFFER},
    {"AppendStructuredBuffer", D3D_SVT_APPEND_STRUCTURED_BUFFER, D3D_SIT_UAV_APPEND_STRUCTURED,
     D3D_SRV_DIMENSION_BUFFER},
    {"ConsumeStructuredBuffer", D3D_SVT_CONSUME_STRUCTURED_BUFFER, D3D_SIT_UAV_CONSUME_STRUCTURED,
     D3D_SRV_DIMENSION_BUFFER},
    {"RWByteAddressBuffer", D3D_SVT_RWBYTEADDRESS_BUFFER, D3D_SIT_UAV_RWBYTEADDRESS, D3D_SRV_DIMENSION_BUFFER},
    {"SamplerState", D3D_SVT_SAMPLER, D3D_SIT_SAMPLER, D3D_SRV_DIMENSION_UNKNOWN},
    {"SamplerComparisonState", D3D_SVT_SAMPLER, D3D_SIT_SAMPLER, D3D_SRV_DIMENSION_UNKNOWN},
    {"sampler", D3D_SVT_SAMPLER, D3D_SIT_SAMPLER, D3D_SRV_DIMENSION_UNKNOWN},
    {"sampler1D", D3D_SVT_SAMPLER1D, D3D_SIT_SAMPLER, D3D_SRV_DIMENSION_UNKNOWN},
    {"sampler2D", D3D_SVT_SAMPLER2D, D3D_SIT_SAMPLER, D3D_SRV_DIMENSION_UNKNOWN},
    {"sampler3D", D3D_SVT_SAMPLER3D, D3D_SIT_SAMPLER, D3D_SRV_DIMENSION_UNKNOWN},
    {"samplerCUBE", D3D_SVT_SAMPLERCUBE, D3D_SIT_SAMPLER, D3D_SRV_DIMENSION_UNKNOWN},
    {"sampler_state", D3D_SVT_SAMPLER, D3D_SIT_SAMPLER, D3D_SRV_DIMENSION_UNKNOWN},
    {"VertexShader", D3D_SVT_VERTEXSHADER, -1, D3D_SRV_DIMENSION_UNKNOWN},
    {"PixelShader", D3D_SVT_PIXELSHADER, -1, D3D_SRV_DIMENSION_UNKNOWN},
    {"GeometryShader", D3D_SVT_GEOMETRYSHADER, -1, D3D_SRV_DIMENSION_UNKNOWN},
    {"HullShader", D3D_SVT_HULLSHADER, -1, D3D_SRV_DIMENSION_UNKNOWN},
    {"DomainShader", D3D_SVT_DOMAINSHADER, -1, D3D_SRV_DIMENSION_UNKNOWN},
    {"ComputeShader", D3D_SVT_COMPUTESHADER, -1, D3D_SRV_DIMENSION_UNKNOWN},
    {"BlendState", D3D_SVT_BLEND, -1, D3D_SRV_DIMENSION_UNKNOWN},
    {"DepthStencilState", D3D_SVT_DEPTHSTENCIL, -1, D3D_SRV_DIMENSION_UNKNOWN},
    {"RasterizerState", D3D_SVT_RASTERIZER, -1, D3D_SRV_DIMENSION_UNKNOWN},
    {"RenderTargetView", D3D_SVT_RENDERTARGETVIEW, -1, D3D_SRV_DIMENSION_UNKNOWN},
    {"DepthStencilView", D3D_SVT_DEPTHSTENCILVIEW, -1, D3D_SRV_DIMENSION_UNKNOWN},
    {"string", D3D_SVT_STRING, -1, D3D_SRV_DIMENSION_UNKNOWN},
    {"PointStream", D3D_SVT_VOID, -1, D3D_SRV_DIMENSION_UNKNOWN},
    {"LineStream", D3D_SVT_VOID, -1, D3D_SRV_DIMENSION_UNKNOWN},
    {"TriangleStream", D3D_SVT_VOID, -1, D3D_SRV_DIMENSION_UNKNOWN},
    {"InputPatch", D3D_SVT_VOID, -1, D3D_SRV_DIMENSION_UNKNOWN},
    {"OutputPatch", D3D_SVT_VOID, -1, D3D_SRV_DIMENSION_UNKNOWN},
};

struct ScalarInfo {
  const char* name;
  D3D_SHADER_VARIABLE_TYPE type;
};
const ScalarInfo kScalars[] = {
    {"bool", D3D_SVT_BOOL},          {"int", D3D_SVT_INT},           {"uint", D3D_SVT_UINT},
    {"dword", D3D_SVT_UINT},         {"half", D3D_SVT_FLOAT},        {"float", D3D_SVT_FLOAT},
    {"double", D3D_SVT_DOUBLE},      {"min16float", D3D_SVT_MIN16FLOAT}, {"min10float", D3D_SVT_MIN10FLOAT},
    {"min16int", D3D_SVT_MIN16INT},  {"min12int", D3D_SVT_MIN12INT}, {"min16uint", D3D_SVT_MIN16UINT},
};

const char* const kModifierWords[] = {"static", "const", "uniform", "extern", "shared", "groupshared", "volatile",
                                      "row_major", "column_major", "precise", "inline", "export", "nointerpolation",
                                      "linear", "centroid", "noperspective", "sample", "in", "out", "inout",
                                      "snorm", "unorm", "globallycoherent", "point", "line", "triangle", "lineadj",
                                      "triangleadj"};

std::uint32_t modifierBit(const std::string& w) {
  if (w == "static") return ModStatic;
  if (w == "const") return ModConst;
  if (w == "uniform") return ModUniform;
  if (w == "row_major") return ModRowMajor;
  if (w == "column_major") return ModColumnMajor;
  if (w == "in") return ModIn;
  if (w == "out") return ModOut;
  if (w == "inout") return ModIn | ModOut;
  if (w == "groupshared") return ModGroupShared;
  if (w == "extern") return ModExtern;
  if (w == "nointerpolation") return ModNoInterpolation;
  if (w == "shared") return ModShared;
  return 0;
}

bool isModifier(const std::string& w) {
  for (const char* m : kModifierWords)
    if (w == m) return true;
  return false;
}

// A numeric type name: base, base + N (vector), base + NxM (matrix).
bool numericType(const std::string& name, Type* out) {
  for (const ScalarInfo& s : kScalars) {
    const std::size_t n = std::strlen(s.name);
    if (name.compare(0, n, s.name) != 0) continue;
    const std::string rest = name.substr(n);
    Type t;
    t.kind = TypeKind::Numeric;
    t.base = s.type;
    t.name = name;
    if (rest.empty()) {
      *out = t;
      return true;
    }
    if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
      t.cls = D3D_SVC_VECTOR;
      t.columns = std::uint32_t(rest[0] - '0');
      *out = t;
      return true;
    }
    if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' && rest[2] <= '4') {
      t.cls = D3D_SVC_MATRIX_COLUMNS;  // until a declaration says row_major
      t.rows = std::uint32_t(rest[0] - '0');
      t.columns = std::uint32_t(rest[2] - '0');
      *out = t;
      return true;
    }
  }
  return false;
}

class Parser {
 public:
  Parser(Program* program, Diagnostics* diags) : p_(*program), t_(program->tokens), diags_(diags) {}

  bool run() {
    while (!failed_ && !at(TokenKind::End)) topLevel();
    return !failed_ && !diags_->failed();
  }

 private:
  // ---- token access ----
  const Token& cur() const { return t_[pos_]; }
  const Token& ahead(std::size_t n) const { return t_[std::min(pos_ + n, t_.size() - 1)]; }
  bool at(TokenKind k) const { return cur().kind == k; }
  bool is(const char* text) const { return cur().kind != TokenKind::End && cur().text == text; }
  void step() {
    if (pos_ + 1 < t_.size()) ++pos_;
  }
  bool accept(const char* text) {
    if (!is(text)) return false;
    step();
    return true;
  }
  void fail(const Token& at, Code code, const std::string& text) {
    if (!failed_) diags_->error(at.at, code, text);
    failed_ = true;
  }
  void unexpected() {
    if (at(TokenKind::End))
      fail(cur(), Code::Syntax, "syntax error: unexpected end of file");
    else
      fail(cur(), Code::Syntax, "syntax error: unexpected token '" + cur().text + "'");
  }
  bool expect(const char* text) {
    if (accept(text)) return true;
    unexpected();
    return false;
  }
  std::string identifier() {
    if (!at(TokenKind::Identifier)) {
      unexpected();
      return {};
    }
    std::string s = cur().text;
    step();
    return s;
  }
  // Skips a balanced group starting at an opening token; returns the index after its close.
  void skipBalanced(const char* open, const char* close) {
    int depth = 0;
    do {
      if (at(TokenKind::End)) return unexpected();
      if (is(open)) ++depth;
      if (is(close)) --depth;
      step();
    } while (depth > 0);
  }

  // ---- top level ----
  void topLevel() {
    if (accept(";")) return;
    const std::string& w = cur().text;
    if (at(TokenKind::Identifier)) {
      if (w == "struct") return structDecl();
      if (w == "cbuffer" || w == "tbuffer") return bufferDecl();
      if (w == "typedef") return typedefDecl();
      if (w == "technique" || w == "technique10" || w == "technique11" || w == "fxgroup") return effectBlock();
      if (w == "interface" || w == "class" || w == "namespace")
        return fail(cur(), Code::Unsupported, "'" + w + "' is not supported by this compiler");
    }
    std::vector<Attribute> attributes;
    while (is("[")) attributes.push_back(attribute());
    if (failed_) return;
    declaration(std::move(attributes));
  }

  Attribute attribute() {
    Attribute a;
    a.at = cur().at;
    expect("[");
    a.name = identifier();
    if (accept("(")) {
      while (!failed_ && !is(")")) {
        std::string arg;
        while (!failed_ && !is(",") && !is(")")) {
          if (at(TokenKind::End)) {
            unexpected();
            break;
          }
          std::string piece = cur().text;
          if (at(TokenKind::String) && piece.size() >= 2) piece = piece.substr(1, piece.size() - 2);
          arg += piece;
          step();
        }
        a.args.push_back(arg);
        accept(",");
      }
      expect(")");
    }
    expect("]");
    return a;
  }

  void effectBlock() {
    const Token& start = cur();
    EffectBlock block;
    block.group = start.text == "fxgroup";
    block.begin = pos_;
    step();
    if (at(TokenKind::Identifier)) step();
    if (is("<")) skipBalanced("<", ">");
    if (!is("{")) return fail(start, Code::Syntax, "syntax error: '{' expected after '" + start.text + "'");
    skipBalanced("{", "}");
    block.end = pos_;
    p_.effectBlocks.push_back(block);
  }

  // Annotations "< ... >" after a declarator: their tokens are kept for the effect compiler.
  void annotationRange(Variable* v) {
    if (!is("<")) return;
    v->annBegin = pos_ + 1;
    skipBalanced("<", ">");
    v->annEnd = pos_ > 0 ? pos_ - 1 : 0;
  }

  void typedefDecl() {
    step();
    std::uint32_t mods = modifiers();
    Type t;
    if (!type(&t)) return;
    const std::string name = identifier();
    if (failed_) return;
    if (mods & ModRowMajor) t.cls = t.cls == D3D_SVC_MATRIX_COLUMNS ? D3D_SVC_MATRIX_ROWS : t.cls;
    p_.typedefs[name] = t;
    expect(";");
  }

  void structDecl() {
    const Token& kw = cur();
    step();
    Struct s;
    s.at = kw.at;
    s.name = identifier();
    if (failed_) return;
    if (findStruct(s.name) >= 0) return fail(t_[pos_ - 1], Code::Redefinition, "redefinition of '" + s.name + "'");
    if (!expect("{")) return;
    while (!failed_ && !is("}")) {
      if (at(TokenKind::End)) return unexpected();
      memberDecl(&s.members, false);
    }
    expect("}");
    p_.structs.push_back(std::move(s));
    if (at(TokenKind::Identifier)) {  // struct S { ... } instance;
      Type t;
      t.kind = TypeKind::Struct;
      t.structIndex = int(p_.structs.size() - 1);
      t.name = p_.structs.back().name;
      declarators(t, 0, {});
      return;
    }
    expect(";");
  }

  void bufferDecl() {
    const Token& kw = cur();
    Buffer b;
    b.tbuffer = kw.text == "tbuffer";
    b.at = kw.at;
    step();
    b.name = identifier();
    if (failed_) return;
    for (const Buffer& other : p_.buffers)
      if (other.name == b.name) return fail(t_[pos_ - 1], Code::Redefinition, "redefinition of '" + b.name + "'");
    if (accept(":")) {
      Variable dummy;
      if (!registerClause(&dummy)) return;
      b.reg = dummy.reg;
      const char want = b.tbuffer ? 't' : 'b';
      if (b.reg.kind != want)
        return fail(t_[pos_ - 1], Code::RegisterMismatch,
                    std::string("register type of '") + b.name + "' must be '" + want + "'");
    }
    if (!expect("{")) return;
    while (!failed_ && !is("}")) {
      if (at(TokenKind::End)) return unexpected();
      memberDecl(&b.members, true);
    }
    expect("}");
    accept(";");
    for (const Variable& m : b.members) declareGlobalName(m);
    p_.buffers.push_back(std::move(b));
  }

  // A struct or constant-buffer member declaration (one type, one or more names).
  void memberDecl(std::vector<Variable>* members, bool inBuffer) {
    const std::uint32_t mods = modifiers();
    Type t;
    if (!type(&t)) return;
    do {
      Variable v;
      v.type = t;
      v.modifiers = mods;
      v.at = cur().at;
      v.name = identifier();
      if (failed_) return;
      arraySuffix(&v);
      clauses(&v, inBuffer);
      if (failed_) return;
      annotationRange(&v);
      if (accept("=")) initializer(&v);
      applyMajor(&v);
      for (const Variable& other : *members)
        if (other.name == v.name) return fail(t_[pos_ - 1], Code::Redefinition, "redefinition of '" + v.name + "'");
      members->push_back(std::move(v));
    } while (!failed_ && accept(","));
    expect(";");
  }

  // ": SEMANTIC", ": register(x)" and ": packoffset(c)" after a declarator (registers and
  // packoffsets only where they mean something: buffers and globals).
  void clauses(Variable* v, bool placement) {
    while (!failed_ && accept(":")) {
      if (placement && is("register")) {
        registerClause(v);
      } else if (placement && is("packoffset")) {
        packOffset(v);
      } else {
        v->semantic = identifier();
      }
    }
  }

  std::uint32_t modifiers() {
    std::uint32_t bits = 0;
    while (at(TokenKind::Identifier) && isModifier(cur().text)) {
      bits |= modifierBit(cur().text);
      step();
    }
    return bits;
  }

  // A matrix's packing: its own row_major/column_major, else the last pack_matrix pragma before
  // it (recorded as if written, so the compile flag does not change it), else column-major until
  // the compile flags are applied.
  void applyMajor(Variable* v) {
    if (v->type.isNumeric() && (v->type.cls == D3D_SVC_MATRIX_COLUMNS || v->type.cls == D3D_SVC_MATRIX_ROWS)) {
      if (!(v->modifiers & (ModRowMajor | ModColumnMajor))) {
        for (const auto& [at, rowMajor] : p_.packMatrix)
          if (at <= pos_) v->modifiers = (v->modifiers & ~(ModRowMajor | ModColumnMajor)) | (rowMajor ? ModRowMajor : ModColumnMajor);
      }
      if (v->modifiers & ModRowMajor) v->type.cls = D3D_SVC_MATRIX_ROWS;
      if (v->modifiers & ModColumnMajor) v->type.cls = D3D_SVC_MATRIX_COLUMNS;
    }
  }

  int findStruct(const std::string& name) const {
    for (std::size_t i = 0; i < p_.structs.size(); ++i)
      if (p_.structs[i].name == name) return int(i);
    return -1;
  }

  // Reads a type name (with template arguments); false and an error when there is none.
  bool type(Type* out) {
    if (!at(TokenKind::Identifier)) {
      unexpected();
      return false;
    }
    const Token& name = cur();
    std::string w = name.text;
    if (w == "struct") {  // "struct S" used as a type
      step();
      w = cur().text;
    }
    if (w == "unsigned" && ahead(1).text == "int") {
      step();
      w = "uint";
    }
    if (w == "void") {
      step();
      out->kind = TypeKind::Void;
      out->name = "void";
      return true;
    }
    if (numericType(w, out)) {
      step();
      return true;
    }
    if (w == "vector" || w == "matrix") {
      step();
      Type t;
      numericType(w == "vector" ? "float4" : "float4x4", &t);
      if (accept("<")) {
        Type base;
        if (!type(&base)) return false;
        if (!base.isNumeric() || base.cls != D3D_SVC_SCALAR) {
          fail(name, Code::Syntax, "'" + w + "' needs a scalar element type");
          return false;
        }
        t.base = base.base;
        std::uint32_t dims[2] = {4, 4};
        for (int k = 0; k < (w == "vector" ? 1 : 2); ++k) {
          if (!expect(",")) return false;
          dims[k] = std::uint32_t(constant());
          if (dims[k] < 1 || dims[k] > 4) {
            fail(name, Code::Syntax, "dimension of '" + w + "' must be 1 to 4");
            return false;
          }
        }
        if (!expect(">")) return false;
        if (w == "vector") {
          t.columns = dims[0];
          t.name = base.name + std::to_string(dims[0]);
        } else {
          t.rows = dims[0];
          t.columns = dims[1];
          t.name = base.name + std::to_string(dims[0]) + "x" + std::to_string(dims[1]);
        }
      }
      *out = t;
      return true;
    }
    for (const ObjectInfo& o : kObjects) {
      if (w != o.name) continue;
      step();
      Type t;
      t.kind = TypeKind::Object;
      t.base = o.type;
      t.name = w;
      t.input = o.input < 0 ? D3D_SIT_CBUFFER : D3D_SHADER_INPUT_TYPE(o.input);
      t.returnComponents = o.input == D3D_SIT_TEXTURE || o.input == D3D_SIT_UAV_RWTYPED ? 4 : 0;
      t.dimension = o.dimension;
      if (o.input < 0) t.samples = 0xffffffffu;  // marks objects that never bind
      t.comparisonSampler = w == "SamplerComparisonState";
      if (accept("<")) {
        auto element = std::make_shared<Type>();
        if (!type(element.get())) return false;
        if (accept(",")) t.patchSize = t.samples = std::uint32_t(constant());
        if (!expect(">")) return false;
        if (element->isNumeric()) {
          switch (element->base) {
            case D3D_SVT_INT:
            case D3D_SVT_MIN16INT:
            case D3D_SVT_MIN12INT:
              t.returnType = D3D_RETURN_TYPE_SINT;
              break;
            case D3D_SVT_UINT:
            case D3D_SVT_BOOL:
            case D3D_SVT_MIN16UINT:
              t.returnType = D3D_RETURN_TYPE_UINT;
              break;
            case D3D_SVT_DOUBLE:
              t.returnType = D3D_RETURN_TYPE_DOUBLE;
              break;
            default:
              t.returnType = D3D_RETURN_TYPE_FLOAT;
          }
          if (t.returnComponents) t.returnComponents = element->cls == D3D_SVC_SCALAR ? 1 : element->columns;
        } else {
          t.returnType = D3D_RETURN_TYPE_MIXED;
        }
        t.element = std::move(element);
      }
      if (o.input < 0 && t.samples != 0xffffffffu) t.samples = 0xffffffffu;
      *out = t;
      return true;
    }
    const int s = findStruct(w);
    if (s >= 0) {
      step();
      out->kind = TypeKind::Struct;
      out->structIndex = s;
      out->name = w;
      return true;
    }
    auto td = p_.typedefs.find(w);
    if (td != p_.typedefs.end()) {
      step();
      *out = td->second;
      return true;
    }
    fail(name, Code::Syntax, "unrecognized identifier '" + w + "'");
    return false;
  }

  // An integer constant: literals, static const integers, + - * / and parentheses.
  std::int64_t constant() {
    std::int64_t v = term();
    while (!failed_ && (is("+") || is("-"))) {
      const bool plus = is("+");
      step();
      const std::int64_t r = term();
      v = bounded(plus ? v + r : v - r);
    }
    return v;
  }
  std::int64_t term() {
    std::int64_t v = factor();
    while (!failed_ && (is("*") || is("/"))) {
      const bool times = is("*");
      step();
      const std::int64_t r = factor();
      if (!times && r == 0) {
        fail(cur(), Code::Syntax, "division by zero");
        return 0;
      }
      v = bounded(times ? v * r : v / r);
    }
    return v;
  }
  // Constants are kept within 32 bits so that sums and products of two never overflow.
  static std::int64_t bounded(std::int64_t v) { return std::clamp<std::int64_t>(v, -(1ll << 31), 1ll << 31); }
  std::int64_t factor() {
    if (++depth_ > 100) {
      fail(cur(), Code::Syntax, "expression nested too deeply");
      return 0;
    }
    std::int64_t v = 0;
    if (accept("(")) {
      v = constant();
      expect(")");
    } else if (accept("-")) {
      v = -factor();  // factor() is bounded, so this cannot overflow
    } else if (at(TokenKind::Number)) {
      v = std::int64_t(std::strtoll(cur().text.c_str(), nullptr, 0));
      step();
    } else if (at(TokenKind::Identifier) && constants_.count(cur().text)) {
      v = constants_[cur().text];
      step();
    } else {
      fail(cur(), Code::Syntax, "integer constant expected, found '" + cur().text + "'");
    }
    --depth_;
    return bounded(v);
  }

  void arraySuffix(Variable* v) {
    while (accept("[")) {
      if (is("]")) {  // unsized: taken from the initializer, or one element
        step();
        v->elements = v->elements ? v->elements : 1;
        continue;
      }
      const std::int64_t n = constant();
      if (!expect("]")) return;
      if (n < 1 || n > 65535) return fail(t_[pos_ - 1], Code::Syntax, "array dimension must be between 1 and 65535");
      const std::uint64_t total = std::uint64_t(v->elements ? v->elements : 1) * std::uint64_t(n);
      if (total > 65535) return fail(t_[pos_ - 1], Code::Syntax, "array too large");
      v->elements = std::uint32_t(total);
    }
  }

  bool registerClause(Variable* v) {
    const Token& kw = cur();
    if (!expect("register") || !expect("(")) return false;
    // register(t3), register(ps_5_0, t3), register(t3, space0)
    if (at(TokenKind::Identifier) && ahead(1).text == ",") {
      const std::string& first = cur().text;
      if (first.find('_') != std::string::npos) {
        step();
        step();
      }
    }
    if (!at(TokenKind::Identifier)) {
      unexpected();
      return false;
    }
    const std::string r = cur().text;
    const char kind = char(std::tolower(static_cast<unsigned char>(r[0])));
    if (r.size() < 2 || std::strchr("btsuc", kind) == nullptr ||
        !std::all_of(r.begin() + 1, r.end(), [](char c) { return c >= '0' && c <= '9'; }) || r.size() > 7) {
      fail(kw, Code::Syntax, "invalid register binding '" + r + "'");
      return false;
    }
    v->reg.kind = kind;
    v->reg.index = std::uint32_t(std::strtoul(r.c_str() + 1, nullptr, 10));
    step();
    if (accept(",")) identifier();  // register space
    return expect(")");
  }

  void packOffset(Variable* v) {
    const Token& kw = cur();
    step();
    if (!expect("(")) return;
    const std::string r = identifier();
    if (failed_) return;
    if (r.size() < 2 || (r[0] != 'c' && r[0] != 'C') || !std::isdigit(static_cast<unsigned char>(r[1])))
      return fail(kw, Code::Syntax, "invalid packoffset '" + r + "'");
    int component = 0;
    if (accept(".")) {
      const std::string c = identifier();
      if (c.size() != 1 || std::strchr("xyzwrgba", c[0]) == nullptr)
        return fail(kw, Code::Syntax, "invalid packoffset component '" + c + "'");
      component = int(std::strchr("xyzw", c[0]) ? std::strchr("xyzw", c[0]) - "xyzw" : std::strchr("rgba", c[0]) - "rgba");
    }
    const unsigned long reg = std::strtoul(r.c_str() + 1, nullptr, 10);
    if (reg > 4095) return fail(kw, Code::Syntax, "packoffset out of range");
    v->packOffset = int(reg) * 16 + component * 4;
    expect(")");
  }

  // An initializer: everything up to the ',' or ';' that ends the declarator.
  void initializer(Variable* v) {
    v->initBegin = pos_;
    int depth = 0;
    while (!at(TokenKind::End)) {
      if (depth == 0 && (is(",") || is(";"))) break;
      if (is("{") || is("(")) ++depth;
      if (is("}") || is(")")) --depth;
      step();
    }
    v->initEnd = pos_;
  }

  void declareGlobalName(const Variable& v) {
    if (!globals_.insert(v.name).second) fail(t_[pos_ > 0 ? pos_ - 1 : 0], Code::Redefinition, "redefinition of '" + v.name + "'");
  }

  // A global declaration or a function.
  void declaration(std::vector<Attribute> attributes) {
    const std::uint32_t mods = modifiers();
    Type t;
    if (!type(&t)) return;
    if (at(TokenKind::Identifier) && ahead(1).text == "(") return function(t, mods, std::move(attributes));
    declarators(t, mods, std::move(attributes));
  }

  void declarators(const Type& t, std::uint32_t mods, std::vector<Attribute>) {
    do {
      Variable v;
      v.type = t;
      v.modifiers = mods;
      v.at = cur().at;
      v.name = identifier();
      if (failed_) return;
      arraySuffix(&v);
      clauses(&v, true);
      annotationRange(&v);
      if (accept("=")) {
        initializer(&v);
      } else if (is("{")) {  // state block of a sampler or effect object
        v.initBegin = pos_;
        skipBalanced("{", "}");
        v.initEnd = pos_;
      }
      if (failed_) return;
      applyMajor(&v);
      addGlobal(std::move(v));
    } while (!failed_ && accept(","));
    expect(";");
  }

  void addGlobal(Variable v) {
    declareGlobalName(v);
    if (failed_) return;
    if ((v.modifiers & ModStatic) && v.type.isNumeric() && v.type.cls == D3D_SVC_SCALAR && v.elements == 0) {
      // A static integer initialised by a literal may size arrays declared after it.
      std::size_t i = v.initBegin;
      const bool negative = i < v.initEnd && t_[i].text == "-";
      if (negative) ++i;
      if (i + 1 == v.initEnd && t_[i].kind == TokenKind::Number) {
        const std::int64_t value = std::clamp<std::int64_t>(std::strtoll(t_[i].text.c_str(), nullptr, 0), 0, 1ll << 31);
        constants_[v.name] = negative ? -value : value;
      }
    }
    if (v.modifiers & (ModStatic | ModGroupShared)) {
      p_.statics.push_back(std::move(v));
      return;
    }
    if (v.type.isObject()) {
      p_.objects.push_back(std::move(v));
      return;
    }
    if (v.type.kind == TypeKind::Void) return fail(t_[pos_ - 1], Code::Syntax, "'" + v.name + "' cannot be void");
    Buffer* globals = nullptr;
    for (Buffer& b : p_.buffers)
      if (b.isGlobals) globals = &b;
    if (globals == nullptr) {
      Buffer b;
      b.name = "$Globals";
      b.isGlobals = true;
      b.at = v.at;
      p_.buffers.insert(p_.buffers.begin(), std::move(b));
      globals = &p_.buffers.front();
    }
    if (v.reg.kind == 'c' && v.packOffset < 0) v.packOffset = int(v.reg.index) * 16;
    v.reg = Register{};
    globals->members.push_back(std::move(v));
  }

  void function(const Type& returnType, std::uint32_t, std::vector<Attribute> attributes) {
    Function f;
    f.returnType = returnType;
    f.at = cur().at;
    f.name = identifier();
    f.attributes = std::move(attributes);
    expect("(");
    if (is("void") && ahead(1).text == ")") step();
    while (!failed_ && !is(")")) {
      std::string primitive;
      std::uint32_t mods = 0;
      while (at(TokenKind::Identifier) && isModifier(cur().text)) {
        const std::string& w = cur().text;
        if (w == "point" || w == "line" || w == "triangle" || w == "lineadj" || w == "triangleadj") primitive = w;
        mods |= modifierBit(w);
        step();
      }
      Variable param;
      if (!type(&param.type)) return;
      param.modifiers = mods;
      param.at = cur().at;
      param.name = identifier();
      if (failed_) return;
      arraySuffix(&param);
      while (!failed_ && accept(":")) param.semantic = identifier();
      if (accept("=")) initializer(&param);
      applyMajor(&param);
      f.params.push_back(std::move(param));
      f.paramPrimitive.push_back(primitive);
      if (!accept(",")) break;
    }
    if (!expect(")")) return;
    if (accept(":")) f.returnSemantic = identifier();
    if (failed_) return;
    if (accept(";")) {
      p_.functions.push_back(std::move(f));
      return;
    }
    if (!is("{")) return unexpected();
    f.bodyBegin = pos_ + 1;
    skipBalanced("{", "}");
    f.bodyEnd = pos_ - 1;
    f.defined = true;
    for (const Function& other : p_.functions) {
      if (other.name == f.name && other.defined && other.params.size() == f.params.size()) {
        bool same = true;
        for (std::size_t i = 0; i < f.params.size(); ++i) same = same && other.params[i].type.name == f.params[i].type.name;
        if (same) return fail(t_[f.bodyBegin - 1], Code::Redefinition, "redefinition of '" + f.name + "'");
      }
    }
    p_.functions.push_back(std::move(f));
  }

  Program& p_;
  const std::vector<Token>& t_;
  Diagnostics* diags_;
  std::size_t pos_ = 0;
  bool failed_ = false;
  int depth_ = 0;
  std::set<std::string> globals_;
  std::map<std::string, std::int64_t> constants_;
};

}  // namespace

bool isTypeName(const Program& program, const std::string& name) {
  Type t;
  if (name == "void" || name == "vector" || name == "matrix" || numericType(name, &t)) return true;
  for (const ObjectInfo& o : kObjects)
    if (name == o.name) return true;
  for (const Struct& s : program.structs)
    if (s.name == name) return true;
  return program.typedefs.count(name) > 0;
}

bool parseProgram(std::vector<Token> tokens, Program* out, Diagnostics* diags) {
  // The pack_matrix pragmas leave the token stream; each is kept with the index of the token
  // that followed it, so declarations after it take its packing.
  std::vector<Token> kept;
  kept.reserve(tokens.size());
  out->packMatrix.clear();
  const std::string marker = kPackMatrixMarker;
  for (Token& t : tokens) {
    if (t.kind == TokenKind::Punct && t.text.rfind(marker, 0) == 0) {
      out->packMatrix.emplace_back(kept.size(), t.text.find("row_major") != std::string::npos);
      continue;
    }
    kept.push_back(std::move(t));
  }
  out->tokens = std::move(kept);
  if (out->tokens.empty() || out->tokens.back().kind != TokenKind::End) out->tokens.emplace_back();
  Parser parser(out, diags);
  return parser.run();
}

std::set<std::string> namesUsedBy(const Program& program, const Function& entry) {
  std::set<std::string> names;
  std::set<const Function*> visited;
  std::vector<const Function*> work{&entry};
  while (!work.empty()) {
    const Function* f = work.back();
    work.pop_back();
    if (!visited.insert(f).second) continue;
    for (std::size_t i = f->bodyBegin; i < f->bodyEnd && i < program.tokens.size(); ++i) {
      const Token& t = program.tokens[i];
      if (t.kind != TokenKind::Identifier) continue;
      if (!names.insert(t.text).second) continue;
      for (const Function& callee : program.functions)
        if (callee.defined && callee.name == t.text) work.push_back(&callee);
    }
  }
  return names;
}

}  // namespace d3dcompiler
