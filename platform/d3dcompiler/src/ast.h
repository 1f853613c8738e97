// The declarations the parser keeps: types, variables, structs, constant buffers, functions.
// Function bodies are kept as token ranges, scanned only for the names they use.
#pragma once
#include <d3dcommon.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "preprocessor.h"

namespace d3dcompiler {

enum class TypeKind : std::uint8_t { Void, Numeric, Struct, Object };

struct Type {
  TypeKind kind = TypeKind::Void;
  D3D_SHADER_VARIABLE_TYPE base = D3D_SVT_VOID;  // numeric base, or the object type
  D3D_SHADER_VARIABLE_CLASS cls = D3D_SVC_SCALAR;  // scalar, vector or matrix (rows; columns set by packing)
  std::uint32_t rows = 1, columns = 1;
  int structIndex = -1;  // Struct: index into Program::structs
  // Objects: binding kind, view dimension, return type, sample count, element type.
  D3D_SHADER_INPUT_TYPE input = D3D_SIT_TEXTURE;
  D3D_SRV_DIMENSION dimension = D3D_SRV_DIMENSION_UNKNOWN;
  D3D_RESOURCE_RETURN_TYPE returnType = D3D_RETURN_TYPE_FLOAT;
  std::uint32_t samples = 0;
  std::uint32_t returnComponents = 4;
  bool comparisonSampler = false;
  std::shared_ptr<Type> element;  // StructuredBuffer<T>, Texture2D<T>, stream and patch types
  std::uint32_t patchSize = 0;     // InputPatch<T, N> / OutputPatch<T, N>
  std::string name;               // as written ("float4", "float4x4", "Light", "Texture2D")

  bool isObject() const { return kind == TypeKind::Object; }
  bool isNumeric() const { return kind == TypeKind::Numeric; }
};

struct Register {
  char kind = 0;  // 'b', 't', 's', 'u', 'c' (0 = none)
  std::uint32_t index = 0;
};

enum Modifier : std::uint32_t {
  ModStatic = 1u << 0,
  ModConst = 1u << 1,
  ModUniform = 1u << 2,
  ModRowMajor = 1u << 3,
  ModColumnMajor = 1u << 4,
  ModIn = 1u << 5,
  ModOut = 1u << 6,
  ModGroupShared = 1u << 7,
  ModExtern = 1u << 8,
  ModNoInterpolation = 1u << 9,
  ModShared = 1u << 10,  // shared with other effects of a pool
};

struct Variable {
  std::string name;
  Type type;
  std::uint32_t elements = 0;  // 0 = not an array; multi-dimensional arrays multiply out
  std::uint32_t modifiers = 0;
  std::string semantic;
  Register reg;
  int packOffset = -1;  // byte offset from packoffset(cN.x), or -1
  Position at;
  std::size_t initBegin = 0, initEnd = 0;  // initializer tokens [begin, end) when initEnd > initBegin
  std::size_t annBegin = 0, annEnd = 0;    // annotation tokens inside < >, when annEnd > annBegin
};

struct Struct {
  std::string name;
  std::vector<Variable> members;
  Position at;
};

struct Buffer {
  std::string name;
  bool tbuffer = false;
  Register reg;
  std::vector<Variable> members;
  Position at;
  bool isGlobals = false;  // "$Globals": loose numeric globals
};

struct Attribute {
  std::string name;
  std::vector<std::string> args;  // as written (numbers, strings without quotes)
  Position at;
};

struct Function {
  std::string name;
  Type returnType;
  std::string returnSemantic;
  std::vector<Variable> params;
  std::vector<std::string> paramPrimitive;  // GS input primitive (point, triangle, ...) per parameter
  std::vector<Attribute> attributes;
  std::size_t bodyBegin = 0, bodyEnd = 0;  // token range inside the braces
  bool defined = false;
  Position at;
};

// A technique or group of an effect: tokens [begin, end) from its keyword to its closing brace.
struct EffectBlock {
  bool group = false;
  std::size_t begin = 0, end = 0;
};

struct Program {
  std::vector<Token> tokens;
  std::vector<Struct> structs;
  std::vector<Buffer> buffers;     // in declaration order; "$Globals" first when present
  std::vector<Variable> objects;   // global textures, buffers, samplers, UAVs, effect objects
  std::vector<Variable> statics;   // static globals (not in any buffer)
  std::vector<Function> functions;
  std::map<std::string, Type> typedefs;
  std::vector<EffectBlock> effectBlocks;  // read by the effect compiler; skipped by shader profiles
  // #pragma pack_matrix: the index of the token after each, and whether it asked for row_major.
  std::vector<std::pair<std::size_t, bool>> packMatrix;
};

// Parses the preprocessed tokens. Errors go to diags; false when any occurred.
bool parseProgram(std::vector<Token> tokens, Program* out, Diagnostics* diags);

// A name of a type: numeric, object, structure or typedef.
bool isTypeName(const Program& program, const std::string& name);

// Reads the bodies of `entry` and of every function it calls for syntax errors (X3000) and
// undeclared names (X3004), reported at their token; false when there was one.
bool checkBodies(const Program& program, const Function& entry, Diagnostics* diags);

// The names a function uses, with every function it calls (transitively).
std::set<std::string> namesUsedBy(const Program& program, const Function& entry);

}  // namespace d3dcompiler
