// Constant-buffer packing, types for reflection and default values from initializers.
#include "layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace d3dcompiler {
namespace dxbc = d3d11::dxbc;
namespace {

constexpr std::uint32_t kRegister = 16;

std::uint32_t roundUp(std::uint32_t v) { return (v + kRegister - 1) / kRegister * kRegister; }

std::uint32_t scalarBytes(const Type& t) { return t.base == D3D_SVT_DOUBLE ? 8 : 4; }

bool isMatrix(const Type& t) { return t.cls == D3D_SVC_MATRIX_ROWS || t.cls == D3D_SVC_MATRIX_COLUMNS; }

// Registers a matrix takes and the components in each register.
void matrixShape(const Type& t, std::uint32_t* registers, std::uint32_t* components) {
  if (t.cls == D3D_SVC_MATRIX_ROWS) {
    *registers = t.rows;
    *components = t.columns;
  } else {
    *registers = t.columns;
    *components = t.rows;
  }
}

std::uint32_t elementSize(const Program& p, const Type& t);

bool startsRegister(const Program& p, const Variable& v);

// Where the packing rules put the next variable of `size` bytes after `end`, the end of the
// previous one (`afterStruct`: the previous one was a structure or an array of them). A variable
// never straddles a register; arrays, structures and matrices of more than one register start
// one; and each structure forces the next variable to start on the next register.
std::uint32_t place(const Program& p, const Variable& v, std::uint32_t end, bool afterStruct) {
  const std::uint32_t size = variableSize(p, v.type, v.elements);
  if (afterStruct || startsRegister(p, v) || (end % kRegister) + size > kRegister) return roundUp(end);
  return end;
}

bool isStruct(const Variable& v) { return v.type.kind == TypeKind::Struct; }

// Lays the members of a struct from offset 0; returns the end of the last member (the size
// reflection reports: a structure's members' packed size, with no padding after them).
std::uint32_t structSize(const Program& p, const Struct& s) {
  std::uint32_t end = 0;
  bool afterStruct = false;
  for (const Variable& m : s.members) {
    end = place(p, m, end, afterStruct) + variableSize(p, m.type, m.elements);
    afterStruct = isStruct(m);
  }
  return end;
}

std::uint32_t elementSize(const Program& p, const Type& t) {
  if (t.kind == TypeKind::Struct && t.structIndex >= 0 && std::size_t(t.structIndex) < p.structs.size())
    return structSize(p, p.structs[std::size_t(t.structIndex)]);
  if (t.kind != TypeKind::Numeric) return 0;
  if (isMatrix(t)) {
    std::uint32_t registers = 0, components = 0;
    matrixShape(t, &registers, &components);
    return (registers - 1) * kRegister + components * scalarBytes(t);
  }
  return (t.cls == D3D_SVC_VECTOR ? t.columns : 1) * scalarBytes(t);
}

bool startsRegister(const Program& p, const Variable& v) {
  return v.elements > 0 || v.type.kind == TypeKind::Struct ||
         (isMatrix(v.type) && variableSize(p, v.type, 0) > kRegister);
}

// The reflected type; `tight`: members packed as in a structured buffer, not by register.
dxbc::VariableType reflectType(const Program& p, const Type& t, std::uint32_t elements, std::uint32_t offset,
                               int depth, bool tight = false) {
  dxbc::VariableType r;
  r.named = true;
  r.name = t.name;
  r.elements = elements;
  r.offset = offset;
  if (t.kind == TypeKind::Struct && t.structIndex >= 0 && depth < 16) {
    r.typeClass = D3D_SVC_STRUCT;
    r.type = D3D_SVT_VOID;
    const Struct& s = p.structs[std::size_t(t.structIndex)];
    std::uint32_t at = 0, components = 0;
    bool afterStruct = false;
    for (const Variable& m : s.members) {
      const std::uint32_t size =
          tight ? structuredStride(p, m.type) * (m.elements ? m.elements : 1) : variableSize(p, m.type, m.elements);
      if (!tight) at = place(p, m, at, afterStruct);
      afterStruct = isStruct(m);
      dxbc::TypeMember member;
      member.name = m.name;
      member.type = reflectType(p, m.type, m.elements, at, depth + 1, tight);
      components += member.type.rows * member.type.columns * (m.elements ? m.elements : 1);
      r.members.push_back(std::move(member));
      at += size;
    }
    r.rows = 1;
    r.columns = std::min<std::uint32_t>(components, 0xffff);
    return r;
  }
  r.typeClass = t.cls;
  r.type = t.base;
  r.rows = isMatrix(t) ? t.rows : 1;
  r.columns = t.cls == D3D_SVC_SCALAR ? 1 : t.columns;
  return r;
}

// ---- default values ----

struct Scalar {
  bool isFloat = false;
  double value = 0;
};

// The numbers of an initializer in order ({1, 2}, float2(1, 2), -3, true), constructors and
// braces flattened.
std::vector<Scalar> initializerValues(const Program& p, const Variable& v) {
  std::vector<Scalar> values;
  bool negative = false;
  for (std::size_t i = v.initBegin; i < v.initEnd && i < p.tokens.size(); ++i) {
    const Token& t = p.tokens[i];
    if (t.kind == TokenKind::Punct && t.text == "-") {
      negative = !negative;
      continue;
    }
    if (t.kind == TokenKind::Number) {
      Scalar s;
      const std::string& text = t.text;
      s.isFloat = text.find_first_of(".eE") != std::string::npos && text.rfind("0x", 0) != 0;
      s.value = s.isFloat ? std::strtod(text.c_str(), nullptr) : double(std::strtoll(text.c_str(), nullptr, 0));
      if (negative) s.value = -s.value;
      values.push_back(s);
    } else if (t.kind == TokenKind::Identifier && (t.text == "true" || t.text == "false")) {
      values.push_back(Scalar{false, t.text == "true" ? 1.0 : 0.0});
    }
    negative = false;
  }
  return values;
}

void storeScalar(const Type& t, const Scalar& s, std::uint8_t* at) {
  if (t.base == D3D_SVT_DOUBLE) {
    const double d = s.value;
    std::memcpy(at, &d, 8);
    return;
  }
  std::uint32_t bits = 0;
  switch (t.base) {
    case D3D_SVT_INT:
    case D3D_SVT_MIN16INT:
    case D3D_SVT_MIN12INT: {
      const double c = std::isfinite(s.value) ? std::fmax(std::fmin(s.value, 2147483647.0), -2147483648.0) : 0.0;
      bits = std::uint32_t(std::int32_t(c));
      break;
    }
    case D3D_SVT_UINT:
    case D3D_SVT_MIN16UINT: {
      const double c = std::isfinite(s.value) ? std::fmax(std::fmin(s.value, 4294967295.0), -2147483648.0) : 0.0;
      bits = c < 0 ? std::uint32_t(std::int32_t(c)) : std::uint32_t(c);
      break;
    }
    case D3D_SVT_BOOL:
      bits = s.value != 0 ? 1u : 0u;
      break;
    default: {
      const float f = float(s.value);
      std::memcpy(&bits, &f, 4);
    }
  }
  std::memcpy(at, &bits, 4);
}

// Places the values of a variable's initializer, component by component, at their packed offsets.
void placeValues(const Program& p, const Type& t, std::uint32_t elements, std::uint32_t base,
                 const std::vector<Scalar>& values, std::size_t* next, std::vector<std::uint8_t>* out, int depth) {
  const std::uint32_t count = elements ? elements : 1;
  const std::uint32_t stride = roundUp(elementSize(p, t));
  for (std::uint32_t e = 0; e < count && *next < values.size(); ++e) {
    const std::uint32_t at = base + e * stride;
    if (t.kind == TypeKind::Struct && depth < 16) {
      const Struct& s = p.structs[std::size_t(t.structIndex)];
      std::uint32_t offset = 0;
      bool afterStruct = false;
      for (const Variable& m : s.members) {
        offset = place(p, m, offset, afterStruct);
        afterStruct = isStruct(m);
        placeValues(p, m.type, m.elements, at + offset, values, next, out, depth + 1);
        offset += variableSize(p, m.type, m.elements);
      }
      continue;
    }
    if (t.kind != TypeKind::Numeric) return;
    const std::uint32_t rows = isMatrix(t) ? t.rows : 1;
    const std::uint32_t columns = t.cls == D3D_SVC_SCALAR ? 1 : t.columns;
    for (std::uint32_t r = 0; r < rows; ++r) {
      for (std::uint32_t c = 0; c < columns && *next < values.size(); ++c) {
        // Initializers list matrices row by row; column-major storage puts a column per register.
        const std::uint32_t offset = t.cls == D3D_SVC_MATRIX_COLUMNS ? c * kRegister + r * scalarBytes(t)
                                                                     : r * kRegister + c * scalarBytes(t);
        if (at + offset + scalarBytes(t) <= out->size()) storeScalar(t, values[*next], out->data() + at + offset);
        ++*next;
      }
    }
  }
}

}  // namespace

std::uint32_t variableSize(const Program& program, const Type& type, std::uint32_t elements) {
  const std::uint32_t size = elementSize(program, type);
  if (elements == 0) return size;
  return roundUp(size) * (elements - 1) + size;
}

std::uint32_t structuredStride(const Program& program, const Type& type) {
  if (type.kind == TypeKind::Struct && type.structIndex >= 0) {
    std::uint32_t size = 0;
    for (const Variable& m : program.structs[std::size_t(type.structIndex)].members)
      size += structuredStride(program, m.type) * (m.elements ? m.elements : 1);
    return size;
  }
  if (type.kind != TypeKind::Numeric) return 0;
  const std::uint32_t rows = isMatrix(type) ? type.rows : 1;
  const std::uint32_t columns = type.cls == D3D_SVC_SCALAR ? 1 : type.columns;
  return rows * columns * scalarBytes(type);
}

dxbc::VariableType structuredElementType(const Program& program, const Type& type) {
  dxbc::VariableType t = reflectType(program, type, 0, 0, 0, true);
  t.named = type.kind == TypeKind::Struct;
  if (!t.named) t.name.clear();
  return t;
}

bool layoutBuffer(const Program& program, const Buffer& buffer, const std::set<std::string>& used,
                  dxbc::ConstantBuffer* out, Diagnostics* diags) {
  out->name = buffer.name;
  out->type = buffer.tbuffer ? D3D_CT_TBUFFER : D3D_CT_CBUFFER;
  out->variables.clear();
  std::uint32_t offset = 0, end = 0;
  bool packed = false, afterStruct = false;
  for (const Variable& v : buffer.members) {
    if (v.type.kind != TypeKind::Numeric && v.type.kind != TypeKind::Struct) {
      diags->error(v.at, Code::Unsupported, "'" + v.name + "': only numeric and struct members may be in a buffer");
      return false;
    }
    const std::uint32_t size = variableSize(program, v.type, v.elements);
    std::uint32_t at = offset;
    if (v.packOffset >= 0) {
      packed = true;
      at = std::uint32_t(v.packOffset);
      if ((startsRegister(program, v) && at % kRegister != 0) || (at % kRegister) + std::min(size, kRegister) > kRegister) {
        diags->error(v.at, Code::PackOffsets, "'" + v.name + "': packoffset places it across a register boundary");
        return false;
      }
      for (const dxbc::Variable& other : out->variables) {
        if (at < other.startOffset + other.size && other.startOffset < at + size) {
          diags->error(v.at, Code::PackOffsets, "'" + v.name + "' overlaps '" + other.name + "'");
          return false;
        }
      }
    } else {
      at = place(program, v, at, afterStruct);
      offset = at + size;
      afterStruct = isStruct(v);
    }
    end = std::max(end, at + size);
    if (end > 4096 * kRegister) {
      diags->error(v.at, Code::PackOffsets, "buffer '" + buffer.name + "' is larger than 4096 registers");
      return false;
    }
    dxbc::Variable cv;
    cv.name = v.name;
    cv.startOffset = at;
    cv.size = size;
    cv.flags = used.count(v.name) ? D3D_SVF_USED : 0;
    cv.type = reflectType(program, v.type, v.elements, 0, 0);
    if (v.initEnd > v.initBegin) {
      const std::vector<Scalar> values = initializerValues(program, v);
      if (!values.empty()) {
        cv.hasDefault = true;
        cv.defaultValue.assign(size, 0);
        std::size_t next = 0;
        placeValues(program, v.type, v.elements, 0, values, &next, &cv.defaultValue, 0);
      }
    }
    out->variables.push_back(std::move(cv));
  }
  if (packed) out->flags |= D3D_CBF_USERPACKED;
  out->size = roundUp(end);
  return true;
}

}  // namespace d3dcompiler
