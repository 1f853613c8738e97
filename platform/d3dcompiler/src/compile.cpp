// Per-stage compilation: signatures from the entry's parameters and return value (structs
// flattened), the resources and buffers the entry uses (transitively through the functions it
// calls; unused ones left out), bind points explicit or assigned, and the stage's attributes.
#include "compile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

#include "layout.h"

namespace d3dcompiler {
namespace dxbc = d3d11::dxbc;
namespace {

using Stage = dxbc::ProgramType;

struct SystemValue {
  const char* name;
  D3D_NAME value;
};
const SystemValue kSystemValues[] = {
    {"SV_POSITION", D3D_NAME_POSITION},
    {"SV_CLIPDISTANCE", D3D_NAME_CLIP_DISTANCE},
    {"SV_CULLDISTANCE", D3D_NAME_CULL_DISTANCE},
    {"SV_RENDERTARGETARRAYINDEX", D3D_NAME_RENDER_TARGET_ARRAY_INDEX},
    {"SV_VIEWPORTARRAYINDEX", D3D_NAME_VIEWPORT_ARRAY_INDEX},
    {"SV_VERTEXID", D3D_NAME_VERTEX_ID},
    {"SV_PRIMITIVEID", D3D_NAME_PRIMITIVE_ID},
    {"SV_INSTANCEID", D3D_NAME_INSTANCE_ID},
    {"SV_ISFRONTFACE", D3D_NAME_IS_FRONT_FACE},
    {"SV_SAMPLEINDEX", D3D_NAME_SAMPLE_INDEX},
    {"SV_TARGET", D3D_NAME_TARGET},
    {"SV_DEPTH", D3D_NAME_DEPTH},
    {"SV_COVERAGE", D3D_NAME_COVERAGE},
    {"SV_DEPTHGREATEREQUAL", D3D_NAME_DEPTH_GREATER_EQUAL},
    {"SV_DEPTHLESSEQUAL", D3D_NAME_DEPTH_LESS_EQUAL},
    {"SV_STENCILREF", D3D_NAME_STENCIL_REF},
    {"SV_INNERCOVERAGE", D3D_NAME_INNER_COVERAGE},
    {"SV_TESSFACTOR", D3D_NAME_UNDEFINED},        // depends on the domain
    {"SV_INSIDETESSFACTOR", D3D_NAME_UNDEFINED},  // depends on the domain
};

// System values that live in special registers, not in any signature.
const char* const kSpecialRegisters[] = {"SV_DISPATCHTHREADID", "SV_GROUPID",        "SV_GROUPTHREADID",
                                         "SV_GROUPINDEX",       "SV_OUTPUTCONTROLPOINTID", "SV_DOMAINLOCATION",
                                         "SV_GSINSTANCEID"};

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "TEXCOORD3" -> ("TEXCOORD", 3); "SV_Target" -> ("SV_Target", 0).
void splitSemantic(const std::string& semantic, std::string* name, std::uint32_t* index) {
  std::size_t end = semantic.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(semantic[end - 1]))) --end;
  *name = semantic.substr(0, end);
  *index = end < semantic.size() && semantic.size() - end <= 6 ? std::uint32_t(std::stoul(semantic.substr(end))) : 0;
}

D3D_REGISTER_COMPONENT_TYPE componentType(const Type& t) {
  switch (t.base) {
    case D3D_SVT_INT:
    case D3D_SVT_MIN16INT:
    case D3D_SVT_MIN12INT:
      return D3D_REGISTER_COMPONENT_SINT32;
    case D3D_SVT_UINT:
    case D3D_SVT_BOOL:
    case D3D_SVT_MIN16UINT:
      return D3D_REGISTER_COMPONENT_UINT32;
    default:
      return D3D_REGISTER_COMPONENT_FLOAT32;
  }
}

enum class Role { Input, Output, PatchConstant };

class Compiler {
 public:
  Compiler(const Program& p, Stage stage, Diagnostics* diags) : p_(p), stage_(stage), diags_(diags) {}

  bool build(const Function& f, const std::string& profile, dxbc::Shader* out) {
    out->programType = stage_;
    out->major = std::uint32_t(profile[3] - '0');  // "vs_5_0"
    out->minor = std::uint32_t(profile[5] - '0');
    out->creator = "dx11r HLSL compiler";
    domain_ = attributeArg(f, "domain");
    bodies_ = {{f.bodyBegin, f.bodyEnd}};
    if (stage_ == Stage::Hull)
      if (const Function* pf = findFunction(attributeArg(f, "patchconstantfunc"))) bodies_.emplace_back(pf->bodyBegin, pf->bodyEnd);
    std::set<std::string> used = namesUsedBy(p_, f);
    if (!signatures(f, out)) return false;
    if (stage_ == Stage::Hull) {
      const std::string patch = attributeArg(f, "patchconstantfunc");
      const Function* pf = findFunction(patch);
      if (pf == nullptr) {
        diags_->error(f.at, Code::EntryPointNotFound,
                      "'" + f.name + "': hull shaders need [patchconstantfunc(\"name\")] naming a defined function");
        return false;
      }
      for (const std::string& n : namesUsedBy(p_, *pf)) used.insert(n);
      if (!patchConstants(*pf, out)) return false;
    }
    if (stage_ == Stage::Compute && !threadGroup(f, out)) return false;
    stageAttributes(f, out);
    if (!resources(used, out)) return false;
    out->comment = fingerprint(f, used, profile);
    return true;
  }

 private:
  const Function* findFunction(const std::string& name) const {
    for (const Function& f : p_.functions)
      if (f.defined && f.name == name) return &f;
    return nullptr;
  }

  static std::string attributeArg(const Function& f, const char* name, std::size_t i = 0) {
    for (const Attribute& a : f.attributes)
      if (a.name == name && i < a.args.size()) return a.args[i];
    return {};
  }

  // ---- signatures ----

  bool signatures(const Function& f, dxbc::Shader* out) {
    for (std::size_t i = 0; i < f.params.size(); ++i) {
      const Variable& param = f.params[i];
      if (param.modifiers & ModUniform) continue;
      const bool isOut = (param.modifiers & ModOut) != 0;
      const bool isIn = !isOut || (param.modifiers & ModIn) != 0;
      const Type& t = param.type;
      if (t.isObject()) {
        if (!t.element) continue;
        const std::string& kind = t.name;
        if (kind == "PointStream" || kind == "LineStream" || kind == "TriangleStream") {
          if (!flatten(*t.element, 0, param.semantic, param.at, Role::Output, &out->outputs, {param.name})) return false;
        } else if (kind == "InputPatch" || (kind == "OutputPatch" && stage_ == Stage::Domain)) {
          if (!flatten(*t.element, 0, param.semantic, param.at, Role::Input, &out->inputs, {param.name})) return false;
        }
        continue;
      }
      // A domain shader's patch-constant input is the struct that is not the control-point patch.
      if (stage_ == Stage::Domain && isIn && !isOut && hasTessFactor(t)) {
        if (!flatten(t, 0, param.semantic, param.at, Role::PatchConstant, &out->patchConstants, {param.name}))
          return false;
        continue;
      }
      // Geometry-shader inputs are arrays of vertices: the signature describes one vertex.
      const std::uint32_t elements = stage_ == Stage::Geometry && isIn && !isOut ? 0 : param.elements;
      if (isIn && !flatten(t, elements, param.semantic, param.at, Role::Input, &out->inputs, {param.name})) return false;
      if (isOut && !flatten(t, elements, param.semantic, param.at, Role::Output, &out->outputs, {param.name}))
        return false;
    }
    if (f.returnType.kind != TypeKind::Void &&
        !flatten(f.returnType, 0, f.returnSemantic, f.at, Role::Output, &out->outputs))
      return false;
    return true;
  }

  bool hasTessFactor(const Type& t) const {
    if (t.kind != TypeKind::Struct || t.structIndex < 0) return false;
    for (const Variable& m : p_.structs[std::size_t(t.structIndex)].members) {
      const std::string s = upper(m.semantic);
      if (s.rfind("SV_TESSFACTOR", 0) == 0 || s.rfind("SV_INSIDETESSFACTOR", 0) == 0) return true;
    }
    return false;
  }

  bool patchConstants(const Function& pf, dxbc::Shader* out) {
    for (const Variable& param : pf.params)
      if ((param.modifiers & ModOut) && !flatten(param.type, param.elements, param.semantic, param.at,
                                                 Role::PatchConstant, &out->patchConstants))
        return false;
    if (pf.returnType.kind != TypeKind::Void &&
        !flatten(pf.returnType, 0, pf.returnSemantic, pf.at, Role::PatchConstant, &out->patchConstants))
      return false;
    return true;
  }

  // Adds the elements of a parameter, a return value or (recursively) a struct member; `path`
  // is how the entry's body names it (parameter, then member names).
  bool flatten(const Type& t, std::uint32_t elements, const std::string& semantic, const Position& at, Role role,
               std::vector<dxbc::SignatureElement>* out, std::vector<std::string> path = {}, int depth = 0) {
    if (t.kind == TypeKind::Struct && t.structIndex >= 0) {
      if (depth > 8) return true;
      for (const Variable& m : p_.structs[std::size_t(t.structIndex)].members) {
        std::vector<std::string> memberPath = path;
        memberPath.push_back(m.name);
        if (!flatten(m.type, m.elements, m.semantic, m.at, role, out, memberPath, depth + 1)) return false;
      }
      return true;
    }
    if (!t.isNumeric()) return true;
    if (semantic.empty()) {
      diags_->error(at, Code::InvalidSemantic, "missing semantic on a shader " +
                                                   std::string(role == Role::Input ? "input" : "output"));
      return false;
    }
    std::string name;
    std::uint32_t index = 0;
    splitSemantic(semantic, &name, &index);
    const std::string key = upper(name);
    for (const char* special : kSpecialRegisters)
      if (key == special) return true;
    if (key == "SV_PRIMITIVEID" && stage_ != Stage::Pixel && role == Role::Input) return true;
    D3D_NAME sv = D3D_NAME_UNDEFINED;
    bool known = key.rfind("SV_", 0) != 0;
    for (const SystemValue& s : kSystemValues)
      if (key == s.name) {
        sv = s.value;
        known = true;
      }
    if (!known) {
      diags_->error(at, Code::InvalidSemantic, "invalid system value semantic '" + semantic + "'");
      return false;
    }
    // Vertex inputs are fetched from buffers: only the ids are system-generated.
    if (stage_ == Stage::Vertex && role == Role::Input && sv != D3D_NAME_VERTEX_ID && sv != D3D_NAME_INSTANCE_ID)
      sv = D3D_NAME_UNDEFINED;
    const bool tess = key == "SV_TESSFACTOR" || key == "SV_INSIDETESSFACTOR";
    std::uint32_t count = elements ? elements : 1;
    std::uint32_t components = t.cls == D3D_SVC_SCALAR ? 1 : (t.cls == D3D_SVC_VECTOR ? t.columns : 0);
    if (t.cls == D3D_SVC_MATRIX_ROWS || t.cls == D3D_SVC_MATRIX_COLUMNS) {
      count *= t.cls == D3D_SVC_MATRIX_ROWS ? t.rows : t.columns;
      components = t.cls == D3D_SVC_MATRIX_ROWS ? t.columns : t.rows;
    }
    if (tess) components = 1;  // every tessellation factor is a scalar register of its own
    // Inputs (a domain shader's patch constants among them) report what the program reads.
    const bool input = role == Role::Input || (role == Role::PatchConstant && stage_ == Stage::Domain);
    const std::uint32_t read = input ? readComponents(path, components, count > 1 || elements > 0) : 0;
    Packer& packer = packers_[out];
    const bool clipCull = sv == D3D_NAME_CLIP_DISTANCE || sv == D3D_NAME_CULL_DISTANCE;
    for (std::uint32_t k = 0; k < count; ++k) {
      if (out->size() >= 32 * 4) {
        diags_->error(at, Code::InvalidSemantic, "too many signature elements");
        return false;
      }
      dxbc::SignatureElement e;
      e.semanticName = name;
      e.semanticIndex = index + k;
      e.systemValue = tess ? tessFactor(key == "SV_INSIDETESSFACTOR", index + k) : sv;
      e.componentType = componentType(t);
      if (t.base == D3D_SVT_MIN16FLOAT) e.minPrecision = D3D_MIN_PRECISION_FLOAT_16;
      if (t.base == D3D_SVT_MIN16INT) e.minPrecision = D3D_MIN_PRECISION_SINT_16;
      if (t.base == D3D_SVT_MIN16UINT) e.minPrecision = D3D_MIN_PRECISION_UINT_16;
      std::uint32_t offset = 0;
      if (stage_ == Stage::Pixel && role == Role::Output) {
        // Targets sit in their own register; depth, coverage and stencil have none.
        e.registerIndex = sv == D3D_NAME_TARGET ? e.semanticIndex : 0xffffffffu;
      } else {
        // Vertex inputs are fetched as they are and tessellation factors are scalars of their own
        // registers; everything else is packed by the rules of constant buffers: an element goes
        // into the current register while it fits, array elements and matrix rows start one,
        // and clip and cull distances share registers only with each other.
        const bool packs = !(stage_ == Stage::Vertex && role == Role::Input) && !tess;
        const bool fits = packs && packer.any && count == 1 && packer.used + components <= 4 &&
                          (packer.used == 0 || packer.clipCull == clipCull);
        if (!fits) {
          packer.reg = packer.any ? packer.reg + 1 : 0;
          packer.used = 0;
          packer.clipCull = clipCull;
          packer.any = true;
        }
        offset = packer.used;
        packer.used += components;
        e.registerIndex = packer.reg;
      }
      e.mask = std::uint8_t(((1u << components) - 1) << offset);
      // Inputs: the components read. Outputs: the components never written (all are taken as
      // written), over the four of the register.
      e.readWriteMask = input ? std::uint8_t((read << offset) & e.mask) : std::uint8_t(~e.mask & 0xf);
      for (const dxbc::SignatureElement& other : *out) {
        if (other.semanticIndex == e.semanticIndex && upper(other.semanticName) == upper(e.semanticName)) {
          diags_->error(at, Code::InvalidSemantic, "'" + semantic + "' is used twice in one signature");
          return false;
        }
      }
      out->push_back(std::move(e));
    }
    return true;
  }

  // The components of a signature element (reached through `path`) the entry's body reads,
  // found in the tokens: `p.m.xy` reads x and y; `p.m`, `p` on its own (passed, copied or
  // returned whole) or an indexed element reads all of them; a body that never names it reads
  // none. Hull shaders count their patch-constant function too.
  std::uint32_t readComponents(const std::vector<std::string>& path, std::uint32_t components, bool indexed) const {
    const std::uint32_t all = (1u << components) - 1;
    if (path.empty()) return all;
    std::uint32_t read = 0;
    for (const auto& [begin, end] : bodies_) {
      const std::size_t last = std::min(end, p_.tokens.size());
      for (std::size_t i = begin; i < last && read != all; ++i) {
        const Token& t = p_.tokens[i];
        if (t.kind != TokenKind::Identifier || t.text != path[0]) continue;
        if (i > begin && p_.tokens[i - 1].text == ".") continue;  // a member of something else
        std::size_t j = skipIndex(i + 1, last);
        bool other = false, whole = false;
        for (std::size_t level = 1; level < path.size(); ++level) {
          if (j + 1 < last && p_.tokens[j].text == "." && p_.tokens[j + 1].kind == TokenKind::Identifier) {
            if (p_.tokens[j + 1].text != path[level]) {
              other = true;
              break;
            }
            j = j + 2;
            continue;
          }
          whole = true;  // the struct (or part of it) used as a whole
          break;
        }
        if (other) continue;
        if (whole || indexed) {
          read = all;
          continue;
        }
        if (j < last && p_.tokens[j].text == "[") {
          read = all;
          continue;
        }
        const std::uint32_t swizzle =
            j + 1 < last && p_.tokens[j].text == "." ? swizzleMask(p_.tokens[j + 1].text) : 0;
        read |= swizzle != 0 ? (swizzle & all) : all;
      }
    }
    return read;
  }

  // Past a bracketed index that starts at `i` (an array or patch element), or `i` itself.
  std::size_t skipIndex(std::size_t i, std::size_t end) const {
    if (i >= end || p_.tokens[i].text != "[") return i;
    int depth = 0;
    for (; i < end; ++i) {
      if (p_.tokens[i].text == "[") ++depth;
      if (p_.tokens[i].text == "]" && --depth == 0) return i + 1;
    }
    return end;
  }

  // x, y, z, w (or r, g, b, a) of a swizzle as a mask; 0 when `s` is no swizzle.
  static std::uint32_t swizzleMask(const std::string& s) {
    if (s.empty() || s.size() > 4) return 0;
    std::uint32_t mask = 0;
    for (char c : s) {
      std::size_t lane = std::string_view("xyzw").find(c);
      if (lane == std::string_view::npos) lane = std::string_view("rgba").find(c);
      if (lane == std::string_view::npos) return 0;
      mask |= 1u << lane;
    }
    return mask;
  }

  struct Packer {
    std::uint32_t reg = 0, used = 0;
    bool any = false, clipCull = false;
  };
  std::map<const void*, Packer> packers_;          // per signature being built
  std::vector<std::pair<std::size_t, std::size_t>> bodies_;  // the token ranges read masks look at

  D3D_NAME tessFactor(bool inside, std::uint32_t index) const {
    const std::string d = domain_;
    if (d == "isoline") return index == 0 ? D3D_NAME_FINAL_LINE_DETAIL_TESSFACTOR : D3D_NAME_FINAL_LINE_DENSITY_TESSFACTOR;
    if (d == "quad") return inside ? D3D_NAME_FINAL_QUAD_INSIDE_TESSFACTOR : D3D_NAME_FINAL_QUAD_EDGE_TESSFACTOR;
    return inside ? D3D_NAME_FINAL_TRI_INSIDE_TESSFACTOR : D3D_NAME_FINAL_TRI_EDGE_TESSFACTOR;
  }

  bool threadGroup(const Function& f, dxbc::Shader* out) {
    const Attribute* a = nullptr;
    for (const Attribute& at : f.attributes)
      if (at.name == "numthreads") a = &at;
    if (a == nullptr || a->args.size() != 3) {
      diags_->error(f.at, Code::NumThreads, "'" + f.name + "': compute shaders need [numthreads(x, y, z)]");
      return false;
    }
    std::uint64_t total = 1;
    for (int k = 0; k < 3; ++k) {
      char* end = nullptr;
      const unsigned long v = std::strtoul(a->args[std::size_t(k)].c_str(), &end, 0);
      if (end == a->args[std::size_t(k)].c_str() || *end != 0 || v < 1 || v > 1024 || (k == 2 && v > 64)) {
        diags_->error(a->at, Code::NumThreads, "numthreads sizes must be 1 to 1024 (z at most 64)");
        return false;
      }
      out->threadGroup[k] = std::uint32_t(v);
      total *= v;
    }
    if (total > 1024) {
      diags_->error(a->at, Code::NumThreads, "numthreads: at most 1024 threads in a group");
      return false;
    }
    return true;
  }

  // ---- stage attributes (reported through the statistics) ----

  static std::uint32_t number(const std::string& s) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 0);
    return end != s.c_str() && *end == 0 && v <= 0xffffffffu ? std::uint32_t(v) : 0;
  }

  void stageAttributes(const Function& f, dxbc::Shader* out) const {
    auto& st = out->stats;
    const std::string domain = attributeArg(f, "domain");
    const std::uint32_t d = domain == "isoline" ? D3D_TESSELLATOR_DOMAIN_ISOLINE
                            : domain == "tri"   ? D3D_TESSELLATOR_DOMAIN_TRI
                            : domain == "quad"  ? D3D_TESSELLATOR_DOMAIN_QUAD
                                                : 0;
    // Control points: a hull shader's InputPatch, a domain shader's OutputPatch.
    std::uint32_t points = 0;
    for (const Variable& p : f.params)
      if (p.type.isObject() && (p.type.name == "InputPatch" || p.type.name == "OutputPatch")) points = p.type.patchSize;
    if (stage_ == Stage::Hull) {
      const std::string part = attributeArg(f, "partitioning"), topology = attributeArg(f, "outputtopology");
      st[dxbc::kStatTessDomain] = d;
      st[dxbc::kStatTessPartitioning] = part == "integer"           ? D3D_TESSELLATOR_PARTITIONING_INTEGER
                                        : part == "pow2"            ? D3D_TESSELLATOR_PARTITIONING_POW2
                                        : part == "fractional_odd"  ? D3D_TESSELLATOR_PARTITIONING_FRACTIONAL_ODD
                                        : part == "fractional_even" ? D3D_TESSELLATOR_PARTITIONING_FRACTIONAL_EVEN
                                                                    : 0;
      st[dxbc::kStatTessOutputPrimitive] = topology == "point"          ? D3D_TESSELLATOR_OUTPUT_POINT
                                           : topology == "line"         ? D3D_TESSELLATOR_OUTPUT_LINE
                                           : topology == "triangle_cw"  ? D3D_TESSELLATOR_OUTPUT_TRIANGLE_CW
                                           : topology == "triangle_ccw" ? D3D_TESSELLATOR_OUTPUT_TRIANGLE_CCW
                                                                        : 0;
      st[dxbc::kStatControlPoints] = points;
    } else if (stage_ == Stage::Domain) {
      st[dxbc::kStatTessDomain] = d;
      st[dxbc::kStatControlPoints] = points;
    } else if (stage_ == Stage::Geometry) {
      for (std::size_t i = 0; i < f.params.size(); ++i) {
        const std::string primitive = i < f.paramPrimitive.size() ? f.paramPrimitive[i] : std::string();
        const Type& t = f.params[i].type;
        if (!primitive.empty()) {
          st[dxbc::kStatGSInputPrimitive] = primitive == "point"         ? D3D_PRIMITIVE_POINT
                                            : primitive == "line"        ? D3D_PRIMITIVE_LINE
                                            : primitive == "triangle"    ? D3D_PRIMITIVE_TRIANGLE
                                            : primitive == "lineadj"     ? D3D_PRIMITIVE_LINE_ADJ
                                            : primitive == "triangleadj" ? D3D_PRIMITIVE_TRIANGLE_ADJ
                                                                         : 0;
        } else if (t.isObject() && t.name == "InputPatch" && t.patchSize >= 1 && t.patchSize <= 32) {
          st[dxbc::kStatGSInputPrimitive] = 7 + t.patchSize;  // D3D_PRIMITIVE_n_CONTROL_POINT_PATCH
        }
        if (t.isObject() && t.name == "PointStream") st[dxbc::kStatGSOutputTopology] = D3D_PRIMITIVE_TOPOLOGY_POINTLIST;
        if (t.isObject() && t.name == "LineStream") st[dxbc::kStatGSOutputTopology] = D3D_PRIMITIVE_TOPOLOGY_LINESTRIP;
        if (t.isObject() && t.name == "TriangleStream")
          st[dxbc::kStatGSOutputTopology] = D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
      }
      st[dxbc::kStatGSMaxOutputVertices] = number(attributeArg(f, "maxvertexcount"));
      const std::uint32_t instances = number(attributeArg(f, "instance"));
      st[dxbc::kStatGSInstances] = instances;
    }
  }

  // ---- resources ----

  struct Slots {
    std::vector<bool> taken;
    explicit Slots(std::size_t n) : taken(n, false) {}
    bool free(std::uint32_t start, std::uint32_t count) const {
      if (std::uint64_t(start) + count > taken.size()) return false;
      for (std::uint32_t i = start; i < start + count; ++i)
        if (taken[i]) return false;
      return true;
    }
    void take(std::uint32_t start, std::uint32_t count) {
      for (std::uint32_t i = start; i < start + count && i < taken.size(); ++i) taken[i] = true;
    }
    bool find(std::uint32_t count, std::uint32_t* at) const {
      for (std::uint32_t s = 0; std::uint64_t(s) + count <= taken.size(); ++s)
        if (free(s, count)) {
          *at = s;
          return true;
        }
      return false;
    }
  };

  struct Pending {
    dxbc::BoundResource r;
    Register reg;
    Position at;
    int group;  // listing order: samplers, shader resources, UAVs, constant buffers
    int bufferIndex = -1;
    const Type* element = nullptr;  // a structured buffer's element type
  };

  static char registerClass(D3D_SHADER_INPUT_TYPE t) {
    switch (t) {
      case D3D_SIT_CBUFFER:
        return 'b';
      case D3D_SIT_SAMPLER:
        return 's';
      case D3D_SIT_TBUFFER:
      case D3D_SIT_TEXTURE:
      case D3D_SIT_STRUCTURED:
      case D3D_SIT_BYTEADDRESS:
        return 't';
      default:
        return 'u';
    }
  }

  bool resources(const std::set<std::string>& used, dxbc::Shader* out) {
    std::vector<Pending> list;
    for (std::size_t i = 0; i < p_.buffers.size(); ++i) {
      const Buffer& b = p_.buffers[i];
      bool any = false;
      for (const Variable& m : b.members) any = any || used.count(m.name);
      if (!any) continue;
      Pending pr;
      pr.r.name = b.name;
      pr.r.type = b.tbuffer ? D3D_SIT_TBUFFER : D3D_SIT_CBUFFER;
      pr.r.returnType = D3D_RESOURCE_RETURN_TYPE(0);
      pr.r.dimension = b.tbuffer ? D3D_SRV_DIMENSION_BUFFER : D3D_SRV_DIMENSION_UNKNOWN;
      pr.reg = b.reg;
      pr.at = b.at;
      pr.group = b.tbuffer ? 1 : 3;
      pr.bufferIndex = int(i);
      list.push_back(std::move(pr));
    }
    for (const Variable& v : p_.objects) {
      const Type& t = v.type;
      if (t.samples == 0xffffffffu || !used.count(v.name)) continue;  // effect objects never bind
      Pending pr;
      pr.r.name = v.name;
      pr.r.type = t.input;
      pr.r.bindCount = v.elements ? v.elements : 1;
      pr.r.dimension = t.dimension;
      pr.r.returnType = D3D_RESOURCE_RETURN_TYPE(0);
      if (t.input == D3D_SIT_TEXTURE || t.input == D3D_SIT_UAV_RWTYPED) {
        pr.r.returnType = t.returnType;
        pr.r.flags = (t.returnComponents > 1 ? (t.returnComponents - 1) : 0) << 2;
        const bool ms = t.dimension == D3D_SRV_DIMENSION_TEXTURE2DMS || t.dimension == D3D_SRV_DIMENSION_TEXTURE2DMSARRAY;
        // The sample count of a multisampled texture; -1 for every texture (typed buffers too) that
        // is not multisampled. Byte-address buffers, buffers and samplers keep 0.
        pr.r.numSamples = ms ? t.samples : 0xffffffffu;
      } else if (t.element && (t.input == D3D_SIT_STRUCTURED || t.input == D3D_SIT_UAV_RWSTRUCTURED ||
                               t.input == D3D_SIT_UAV_APPEND_STRUCTURED || t.input == D3D_SIT_UAV_CONSUME_STRUCTURED)) {
        pr.r.returnType = D3D_RETURN_TYPE_MIXED;
        pr.r.numSamples = structuredStride(p_, *t.element);  // structured buffers report their stride here
        pr.element = t.element.get();
      } else if (t.input == D3D_SIT_BYTEADDRESS || t.input == D3D_SIT_UAV_RWBYTEADDRESS) {
        pr.r.returnType = D3D_RETURN_TYPE_MIXED;
      }
      if (t.comparisonSampler) pr.r.flags |= D3D_SIF_COMPARISON_SAMPLER;
      pr.reg = v.reg;
      pr.at = v.at;
      pr.group = t.input == D3D_SIT_SAMPLER ? 0 : (registerClass(t.input) == 't' ? 1 : 2);
      list.push_back(std::move(pr));
    }
    // Explicit registers first, then the rest at the lowest free slots, in declaration order.
    Slots b(14), t(128), s(16), u(8);  // the API slot counts of each register class
    auto slots = [&](char c) -> Slots& { return c == 'b' ? b : c == 't' ? t : c == 's' ? s : u; };
    for (Pending& pr : list) {
      if (pr.reg.kind == 0) continue;
      const char want = registerClass(pr.r.type);
      if (pr.reg.kind != want) {
        diags_->error(pr.at, Code::RegisterMismatch,
                      "'" + pr.r.name + "': register '" + std::string(1, pr.reg.kind) + "' does not fit, use '" + want + "'");
        return false;
      }
      Slots& sl = slots(want);
      if (!sl.free(pr.reg.index, pr.r.bindCount)) {
        diags_->error(pr.at, Code::RegisterRange, "'" + pr.r.name + "': register " + std::string(1, want) +
                                                      std::to_string(pr.reg.index) + " is taken or out of range");
        return false;
      }
      sl.take(pr.reg.index, pr.r.bindCount);
      pr.r.bindPoint = pr.reg.index;
    }
    for (Pending& pr : list) {
      if (pr.reg.kind != 0) continue;
      Slots& sl = slots(registerClass(pr.r.type));
      if (!sl.find(pr.r.bindCount, &pr.r.bindPoint)) {
        diags_->error(pr.at, Code::RegisterRange, "'" + pr.r.name + "': no free registers left");
        return false;
      }
      sl.take(pr.r.bindPoint, pr.r.bindCount);
    }
    std::stable_sort(list.begin(), list.end(), [](const Pending& a, const Pending& c) {
      return a.group != c.group ? a.group < c.group : a.r.bindPoint < c.r.bindPoint;
    });
    for (const Pending& pr : list) out->resources.push_back(pr.r);
    // Constant and texture buffers in the order they are declared, then one resource-binding
    // record per structured buffer (in binding order) whose single variable "$Element" has the
    // element's type and the stride as its size.
    std::vector<const Pending*> buffers;
    for (const Pending& pr : list)
      if (pr.bufferIndex >= 0) buffers.push_back(&pr);
    std::stable_sort(buffers.begin(), buffers.end(),
                     [](const Pending* a, const Pending* c) { return a->bufferIndex < c->bufferIndex; });
    for (const Pending* pr : buffers) {
      dxbc::ConstantBuffer cb;
      if (!layoutBuffer(p_, p_.buffers[std::size_t(pr->bufferIndex)], used, &cb, diags_)) return false;
      out->constantBuffers.push_back(std::move(cb));
    }
    for (const Pending& pr : list) {
      if (pr.element == nullptr) continue;
      dxbc::ConstantBuffer cb;
      cb.name = pr.r.name;
      cb.type = D3D_CT_RESOURCE_BIND_INFO;
      cb.size = pr.r.numSamples;
      dxbc::Variable element;
      element.name = "$Element";
      element.size = pr.r.numSamples;
      element.flags = D3D_SVF_USED;
      element.type = structuredElementType(p_, *pr.element);
      cb.variables.push_back(std::move(element));
      out->constantBuffers.push_back(std::move(cb));
    }
    return true;
  }

  // ---- code ----

  // The program holds no instructions, only declarations; a comment in it carries a digest of
  // what the shader is made of, so that different shaders never have equal bytes while the same
  // source always gives the same bytes.
  std::string fingerprint(const Function& f, const std::set<std::string>& used,
                                        const std::string& profile) const {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const std::string& s) {
      for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
      h = (h ^ 0xff) * 1099511628211ull;
    };
    mix(profile);
    mix(f.name);
    for (const std::string& n : used) mix(n);
    for (std::size_t i = f.bodyBegin; i < f.bodyEnd && i < p_.tokens.size(); ++i) mix(p_.tokens[i].text);
    char text[40];
    std::snprintf(text, sizeof text, "dx11r %016llx", static_cast<unsigned long long>(h));
    return text;
  }

  const Program& p_;
  Stage stage_;
  Diagnostics* diags_;
  std::string domain_;
};

}  // namespace

bool profileStage(const std::string& profile, Stage* stage) {
  struct Entry {
    const char* prefix;
    Stage stage;
    bool sm4;
  };
  static const Entry kProfiles[] = {{"vs", Stage::Vertex, true},   {"ps", Stage::Pixel, true},
                                    {"gs", Stage::Geometry, true}, {"cs", Stage::Compute, true},
                                    {"hs", Stage::Hull, false},    {"ds", Stage::Domain, false}};
  for (const Entry& e : kProfiles) {
    const std::string p = e.prefix;
    if (profile == p + "_5_0" || (e.sm4 && (profile == p + "_4_0" || profile == p + "_4_1"))) {
      *stage = e.stage;
      return true;
    }
  }
  return false;
}

bool compileEntry(const Program& program, const std::string& entry, const std::string& profile, const Position& where,
                  dxbc::Shader* out, Diagnostics* diags) {
  Stage stage = Stage::Vertex;
  if (!profileStage(profile, &stage)) {
    diags->error(where, Code::ProfileUnknown, "unrecognized compiler target '" + profile + "'");
    return false;
  }
  const Function* f = nullptr;
  for (const Function& fn : program.functions)
    if (fn.defined && fn.name == entry) {
      f = &fn;
      break;
    }
  if (f == nullptr) {
    diags->error(where, Code::EntryPointNotFound, "'" + entry + "': entrypoint not found");
    return false;
  }
  if (!checkBodies(program, *f, diags)) return false;
  Compiler c(program, stage, diags);
  return c.build(*f, profile, out);
}

}  // namespace d3dcompiler
