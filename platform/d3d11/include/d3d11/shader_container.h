// The shader "bytecode" of this platform: a little-endian, versioned, bounds-checked container
// that carries the reflection data the device and D3DReflect read. The compiler stand-in writes
// it; the device reads input signatures from it (CreateInputLayout) and checks its shader type.
// Not included by product code: product code only passes the bytes through.
//
// Layout (all integers little-endian, offsets from the start of the container):
//   Header, 32 bytes
//     u32 magic        = kMagic ("DXSC")
//     u16 versionMajor = kVersionMajor   (a reader refuses another major version)
//     u16 versionMinor = kVersionMinor   (newer minors only append fields/sections)
//     u32 totalSize    = size of the whole container; must equal the length handed in
//     u32 shaderType   = ShaderType
//     u32 sectionCount
//     u32 flags        (0)
//     u32 reserved[2]  (0)
//   Section table: sectionCount x { u32 tag; u32 offset; u32 size }, each range inside totalSize.
//   Sections (each at most once; unknown tags are skipped):
//     'ISGN' input signature, 'OSGN' output signature: u32 count, then count x SignatureRecord,
//            then the string area (NUL-terminated names; offsets are from the section start).
//     'RDEF' bound resources: u32 count, count x ResourceRecord, string area.
//     'CBUF' constant buffers: u32 count, count x BufferRecord, u32 variableCount,
//            variableCount x VariableRecord, string area.
//     'NAME' entry point then profile, two NUL-terminated strings.
//     'CODE' opaque bytes (the stand-in's own program text); the device never reads it.
//   Added in minor version 1:
//     'PCSG' patch-constant signature (hull and domain shaders), laid out as 'ISGN'.
//     'TGSZ' thread-group size: u32 x, y, z (compute shaders).
//     'CTYP' types and default values of the 'CBUF' variables:
//            u32 variableCount (equal to the 'CBUF' variable count), variableCount x
//            { u32 typeIndex, defaultOffset, defaultSize } (defaultSize 0: no default);
//            u32 typeCount, typeCount x TypeRecord; u32 memberCount, memberCount x MemberRecord;
//            then the default-value bytes and the strings (offsets from the section start).
//            A type's members are a run of the member table; a member's type comes earlier
//            in the type table than the type holding it, so types form no cycles.
// Every count, offset and string is checked against its section before it is used.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <d3dcommon.h>
#include <d3d11/dxbc.h>

#ifndef D3D11_API
#define D3D11_API __attribute__((visibility("default")))
#endif

namespace d3d11::container {

inline constexpr std::uint32_t kMagic = 0x43535844u;  // 'D','X','S','C'
inline constexpr std::uint16_t kVersionMajor = 1;
inline constexpr std::uint16_t kVersionMinor = 1;
inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kSectionEntrySize = 12;

constexpr std::uint32_t tag(char a, char b, char c, char d) {
  return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 | std::uint32_t(std::uint8_t(c)) << 16 |
         std::uint32_t(std::uint8_t(d)) << 24;
}
inline constexpr std::uint32_t kTagInputSignature = tag('I', 'S', 'G', 'N');
inline constexpr std::uint32_t kTagOutputSignature = tag('O', 'S', 'G', 'N');
inline constexpr std::uint32_t kTagResources = tag('R', 'D', 'E', 'F');
inline constexpr std::uint32_t kTagConstantBuffers = tag('C', 'B', 'U', 'F');
inline constexpr std::uint32_t kTagName = tag('N', 'A', 'M', 'E');
inline constexpr std::uint32_t kTagCode = tag('C', 'O', 'D', 'E');
inline constexpr std::uint32_t kTagPatchConstantSignature = tag('P', 'C', 'S', 'G');
inline constexpr std::uint32_t kTagThreadGroup = tag('T', 'G', 'S', 'Z');
inline constexpr std::uint32_t kTagVariableTypes = tag('C', 'T', 'Y', 'P');

enum class ShaderType : std::uint32_t { Vertex = 0, Hull = 1, Domain = 2, Geometry = 3, Pixel = 4, Compute = 5 };

// On-disk record sizes (bytes).
inline constexpr std::size_t kSignatureRecordSize = 24;  // u32 name, index, systemValue, componentType, register; u8 mask, rwMask, stream, minPrecision
inline constexpr std::size_t kResourceRecordSize = 32;   // u32 name, type, bindPoint, bindCount, flags, returnType, dimension, numSamples
inline constexpr std::size_t kBufferRecordSize = 24;     // u32 name, size, variableCount, firstVariable, type, flags
inline constexpr std::size_t kVariableRecordSize = 32;   // u32 name, startOffset, size, flags, class, type; u16 rows, columns, elements, members
inline constexpr std::size_t kVariableTypeRecordSize = 12;  // u32 typeIndex, defaultOffset, defaultSize
inline constexpr std::size_t kTypeRecordSize = 36;  // u32 name, class, type, rows, columns, elements, memberCount, firstMember, offset
inline constexpr std::size_t kMemberRecordSize = 12;  // u32 name, offset, typeIndex

struct SignatureElement {
  std::string semanticName;
  std::uint32_t semanticIndex = 0;
  D3D_NAME systemValue = D3D_NAME_UNDEFINED;
  D3D_REGISTER_COMPONENT_TYPE componentType = D3D_REGISTER_COMPONENT_UNKNOWN;
  std::uint32_t registerIndex = 0;
  std::uint8_t mask = 0;           // components present (bit 0 = x)
  std::uint8_t readWriteMask = 0;  // components the shader reads (inputs) or does not write (outputs)
  std::uint8_t stream = 0;
  std::uint8_t minPrecision = 0;   // D3D_MIN_PRECISION
};

struct BoundResource {
  std::string name;
  D3D_SHADER_INPUT_TYPE type = D3D_SIT_CBUFFER;
  std::uint32_t bindPoint = 0;
  std::uint32_t bindCount = 1;
  std::uint32_t flags = 0;  // D3D_SHADER_INPUT_FLAGS
  D3D_RESOURCE_RETURN_TYPE returnType = D3D_RETURN_TYPE_FLOAT;
  D3D_SRV_DIMENSION dimension = D3D_SRV_DIMENSION_UNKNOWN;
  std::uint32_t numSamples = 0;
};

struct TypeMember;

// The type of a constant-buffer variable as reflection describes it.
struct VariableType {
  std::string name;  // "float4", "float4x4", the struct's name
  D3D_SHADER_VARIABLE_CLASS typeClass = D3D_SVC_SCALAR;
  D3D_SHADER_VARIABLE_TYPE type = D3D_SVT_FLOAT;
  std::uint32_t rows = 1, columns = 1, elements = 0;
  std::uint32_t offset = 0;  // offset inside the parent struct (members), 0 for a variable's own type
  std::vector<TypeMember> members;
};

struct TypeMember {
  std::string name;
  VariableType type;  // type.offset is the member's offset inside the struct
};

struct Variable {
  std::string name;
  std::uint32_t startOffset = 0;
  std::uint32_t size = 0;
  std::uint32_t flags = 0;  // D3D_SHADER_VARIABLE_FLAGS
  D3D_SHADER_VARIABLE_CLASS typeClass = D3D_SVC_SCALAR;
  D3D_SHADER_VARIABLE_TYPE type = D3D_SVT_FLOAT;
  std::uint16_t rows = 1, columns = 1, elements = 0, members = 0;
  // From 'CTYP' (minor version 1): the full type and the initial bytes (empty: no default).
  VariableType typeInfo;
  std::vector<std::uint8_t> defaultValue;
};

struct ConstantBuffer {
  std::string name;
  std::uint32_t size = 0;
  D3D_CBUFFER_TYPE type = D3D_CT_CBUFFER;
  std::uint32_t flags = 0;
  std::vector<Variable> variables;
};

struct ShaderContainer {
  ShaderType shaderType = ShaderType::Vertex;
  std::string entryPoint;
  std::string profile;
  std::vector<SignatureElement> inputs;
  std::vector<SignatureElement> outputs;
  std::vector<SignatureElement> patchConstants;
  std::uint32_t threadGroup[3] = {0, 0, 0};
  std::vector<BoundResource> resources;
  std::vector<ConstantBuffer> constantBuffers;
  std::vector<std::uint8_t> code;
};

// Reads a container; false (with a reason in *error when given) for anything malformed:
// short data, wrong magic or major version, a size that disagrees, a section or record out of
// range, a string without its terminator. Never reads outside [data, data + size).
D3D11_API bool parse(const void* data, std::size_t size, ShaderContainer* out, std::string* error = nullptr);
// The shader a container describes, as the DXBC reader describes a shader.
D3D11_API dxbc::Shader toShader(const ShaderContainer& container);
// Writes the canonical form of a container (sections in the order listed above).
D3D11_API std::vector<std::uint8_t> write(const ShaderContainer& container);

// One section of a sectioned binary: its tag and its bytes.
using Section = std::pair<std::uint32_t, std::vector<std::uint8_t>>;
// What follows the header of a sectioned binary (this container, and the compiler's effect
// binary, which shares the layout): the table, sections.size() x { u32 tag, offset, size } with
// offsets from the start of the binary, then each section in order on a 4-byte boundary. The
// binary's total size is headerSize plus the size of the result.
D3D11_API std::vector<std::uint8_t> writeSections(std::size_t headerSize, const std::vector<Section>& sections);

}  // namespace d3d11::container
