// DXBC, the shader bytecode container the shader compiler writes and the runtime, the device and
// D3DReflect read. Little-endian throughout:
//   header   "DXBC", a 16-byte checksum over bytes 20..end, version 1, total size, chunk count,
//            then one offset (from the container start) per chunk;
//   chunk    a four-character tag, a data size, the data. Offsets inside a chunk count from its
//            first data byte.
// The chunks read here: RDEF (constant buffers, their variables and types, bound resources),
// ISGN/OSGN/PCSG and the variants with streams or minimum precision (OSG5, ISG1, OSG1, PSG1),
// SHDR/SHEX (the program: its version token, and the declarations walked for the thread-group
// size), STAT (instruction statistics), SFI0 (required features). Any other chunk is skipped.
// Every offset, count and string is checked against its chunk before it is used, and what a
// container decodes to is bounded by its size.
//
// Not included by product code: product code passes shader bytes through the platform calls.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <d3dcommon.h>

#ifndef D3D11_API
#define D3D11_API __attribute__((visibility("default")))
#endif

namespace d3d11::dxbc {

constexpr std::uint32_t fourCC(char a, char b, char c, char d) {
  return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 | std::uint32_t(std::uint8_t(c)) << 16 |
         std::uint32_t(std::uint8_t(d)) << 24;
}
inline constexpr std::uint32_t kMagic = fourCC('D', 'X', 'B', 'C');
inline constexpr std::size_t kHeaderSize = 32;

inline constexpr std::uint32_t kTagRDEF = fourCC('R', 'D', 'E', 'F');
inline constexpr std::uint32_t kTagISGN = fourCC('I', 'S', 'G', 'N');
inline constexpr std::uint32_t kTagOSGN = fourCC('O', 'S', 'G', 'N');
inline constexpr std::uint32_t kTagPCSG = fourCC('P', 'C', 'S', 'G');
inline constexpr std::uint32_t kTagOSG5 = fourCC('O', 'S', 'G', '5');
inline constexpr std::uint32_t kTagISG1 = fourCC('I', 'S', 'G', '1');
inline constexpr std::uint32_t kTagOSG1 = fourCC('O', 'S', 'G', '1');
inline constexpr std::uint32_t kTagPSG1 = fourCC('P', 'S', 'G', '1');
inline constexpr std::uint32_t kTagSHDR = fourCC('S', 'H', 'D', 'R');
inline constexpr std::uint32_t kTagSHEX = fourCC('S', 'H', 'E', 'X');
inline constexpr std::uint32_t kTagSTAT = fourCC('S', 'T', 'A', 'T');
inline constexpr std::uint32_t kTagSFI0 = fourCC('S', 'F', 'I', '0');
inline constexpr std::uint32_t kTagAon9 = fourCC('A', 'o', 'n', '9');
inline constexpr std::uint32_t kTagSDBG = fourCC('S', 'D', 'B', 'G');
inline constexpr std::uint32_t kTagSPDB = fourCC('S', 'P', 'D', 'B');
inline constexpr std::uint32_t kTagPRIV = fourCC('P', 'R', 'I', 'V');
inline constexpr std::uint32_t kTagXNAS = fourCC('X', 'N', 'A', 'S');
inline constexpr std::uint32_t kTagXNAP = fourCC('X', 'N', 'A', 'P');

// The program type of the version token (bits 16-31), as D3D11_SHADER_VERSION_TYPE numbers it.
enum class ProgramType : std::uint32_t { Pixel = 0, Vertex = 1, Geometry = 2, Hull = 3, Domain = 4, Compute = 5 };

// ---- the container ------------------------------------------------------------------------------

// One chunk of a container: its tag and its data, pointing into the container's bytes.
struct ChunkView {
  std::uint32_t tag = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Checks the framing of a container (size, magic, checksum, version, total size, every chunk
// inside the data) and lists its chunks in table order. False, with the reason in *error when
// given, for anything malformed. Reads nothing outside [data, data + size).
D3D11_API bool readChunks(const void* data, std::size_t size, std::vector<ChunkView>* chunks,
                          std::string* error = nullptr);
// The first chunk of one of the tags (chunks are found by tag, never by position), or null.
D3D11_API const ChunkView* findChunk(const std::vector<ChunkView>& chunks, std::initializer_list<std::uint32_t> tags);

// The container checksum over bytes [20, size) of a container; writes the four dwords.
D3D11_API void checksum(const std::uint8_t* container, std::size_t size, std::uint32_t out[4]);

// A container of these chunks in this order, checksum computed last.
struct Chunk {
  std::uint32_t tag = 0;
  std::vector<std::uint8_t> data;
};
D3D11_API std::vector<std::uint8_t> buildContainer(const std::vector<Chunk>& chunks);

// ---- what a shader holds --------------------------------------------------------------------------

struct SignatureElement {
  std::string semanticName;
  std::uint32_t semanticIndex = 0;
  // As reflection reports it: a pixel shader's outputs are stored as undefined and reported as
  // the target, depth, coverage (and so on) they write; the reader and writer convert.
  D3D_NAME systemValue = D3D_NAME_UNDEFINED;
  D3D_REGISTER_COMPONENT_TYPE componentType = D3D_REGISTER_COMPONENT_UNKNOWN;
  std::uint32_t registerIndex = 0;  // 0xffffffff: no register (depth, coverage)
  std::uint8_t mask = 0;            // components present (bit 0 = x)
  // Inputs: the components the program reads. Outputs: the components it never writes.
  std::uint8_t readWriteMask = 0;
  std::uint32_t stream = 0;                                  // OSG5 / *SG1 only
  D3D_MIN_PRECISION minPrecision = D3D_MIN_PRECISION_DEFAULT;  // *SG1 only
};

struct BoundResource {
  std::string name;
  D3D_SHADER_INPUT_TYPE type = D3D_SIT_CBUFFER;
  D3D_RESOURCE_RETURN_TYPE returnType = D3D_RESOURCE_RETURN_TYPE(0);
  D3D_SRV_DIMENSION dimension = D3D_SRV_DIMENSION_UNKNOWN;
  std::uint32_t numSamples = 0;  // sample count, structured stride, or 0xffffffff
  std::uint32_t bindPoint = 0;
  std::uint32_t bindCount = 1;
  std::uint32_t flags = 0;  // D3D_SHADER_INPUT_FLAGS
};

struct TypeMember;

struct VariableType {
  D3D_SHADER_VARIABLE_CLASS typeClass = D3D_SVC_SCALAR;
  D3D_SHADER_VARIABLE_TYPE type = D3D_SVT_FLOAT;
  std::uint32_t rows = 1, columns = 1;
  std::uint32_t elements = 0;  // 0: not an array
  std::uint32_t offset = 0;    // a member's offset in its struct; 0 for a variable's own type
  bool named = false;          // type names exist from shader model 5 on
  std::string name;
  std::vector<TypeMember> members;
  // Shader model 5 class types: the class an interface pointer points at (none or one), the base
  // class (none or one), and the interfaces a class implements.
  std::vector<VariableType> subType, baseClass, interfaces;
};

struct TypeMember {
  std::string name;
  VariableType type;  // type.offset: the member's offset inside the struct
};

struct Variable {
  std::string name;
  std::uint32_t startOffset = 0;
  std::uint32_t size = 0;
  std::uint32_t flags = 0;  // D3D_SHADER_VARIABLE_FLAGS
  VariableType type;
  bool hasDefault = false;
  std::vector<std::uint8_t> defaultValue;  // `size` bytes when hasDefault
  std::uint32_t startTexture = 0xffffffffu, textureSize = 0;
  std::uint32_t startSampler = 0xffffffffu, samplerSize = 0;
};

struct ConstantBuffer {
  std::string name;
  D3D_CBUFFER_TYPE type = D3D_CT_CBUFFER;
  std::uint32_t size = 0;
  std::uint32_t flags = 0;  // D3D_SHADER_CBUFFER_FLAGS
  std::vector<Variable> variables;
};

// STAT, dword by dword (missing trailing fields are 0). Indices of the fields reflection reports.
inline constexpr std::size_t kStatCount = 37;
enum Stat : std::size_t {
  kStatInstructions = 0,
  kStatTemps = 1,
  kStatDefs = 2,
  kStatDeclarations = 3,
  kStatFloat = 4,
  kStatInt = 5,
  kStatUint = 6,
  kStatStaticFlow = 7,
  kStatDynamicFlow = 8,
  kStatMacro = 9,
  kStatTempArrays = 10,
  kStatArrayInstructions = 11,
  kStatCut = 12,
  kStatEmit = 13,
  kStatSample = 14,
  kStatLoad = 15,
  kStatSampleC = 16,
  kStatSampleBias = 17,
  kStatSampleGradient = 18,
  kStatMov = 19,
  kStatMovc = 20,
  kStatConversion = 21,
  kStatBitwise = 22,
  kStatGSInputPrimitive = 23,
  kStatGSOutputTopology = 24,
  kStatGSMaxOutputVertices = 25,
  kStatSampleFrequency = 28,
  kStatGSInstances = 29,
  kStatControlPoints = 30,
  kStatTessOutputPrimitive = 31,
  kStatTessPartitioning = 32,
  kStatTessDomain = 33,
  kStatBarriers = 34,
  kStatInterlocked = 35,
  kStatTextureStores = 36,
};

struct Shader {
  // The program's version token: type, major, minor.
  ProgramType programType = ProgramType::Vertex;
  std::uint32_t major = 5, minor = 0;
  bool level9 = false;  // carries an Aon9 program (a *_4_0_level_9_x target)
  // False for a container of signatures only (the parts D3DGetBlobPart cuts out): it reflects,
  // but is no shader to create.
  bool hasProgram = true;
  std::string creator;
  std::uint32_t compileFlags = 0;  // D3DCOMPILE_* as RDEF records them
  std::uint32_t interfaceSlots = 0;
  std::uint64_t requiresFlags = 0;  // SFI0
  std::vector<SignatureElement> inputs, outputs, patchConstants;
  std::vector<BoundResource> resources;
  std::vector<ConstantBuffer> constantBuffers;
  std::uint32_t threadGroup[3] = {0, 0, 0};
  std::array<std::uint32_t, kStatCount> stats{};
  // The text of the program's first comment (a customdata block of class 0 among the
  // declarations), without its trailing NUL padding; empty when there is none.
  std::string comment;

  std::uint32_t version() const {
    return std::uint32_t(programType) << 16 | (major & 0xf) << 4 | (minor & 0xf);
  }
};

// Reads a shader container; false (with a reason in *error when given) for anything malformed:
// the framing readChunks checks, a chunk whose records, strings, types or default values leave
// it, a program whose length or declarations leave its chunk, a STAT of another size, a decoded
// size beyond the bound for the container's size. A container with neither a program
// (SHDR/SHEX) nor a signature is not a shader and is refused too.
D3D11_API bool parse(const void* data, std::size_t size, Shader* out, std::string* error = nullptr);

// Writes a shader: RDEF (28-byte header below shader model 5, 60 bytes with RD11 from 5.0;
// types and strings written once and shared), ISGN, OSGN (OSG5 for gs_5_0 or outputs on other
// streams; ISG1/OSG1/PSG1 when an element has a minimum precision), PCSG for hull and domain
// shaders, the program (SHDR below 5.0, SHEX from 5.0) with its version token and the
// declarations of its resources, inputs, outputs, stage attributes and thread-group size, then
// a ret; SFI0 when flags are set; STAT (instruction count 1, the declarations written). The
// checksum is computed last. What it writes reads back to the same shader.
D3D11_API std::vector<std::uint8_t> write(const Shader& shader);

// Reads only the input signature (ISGN or ISG1) of a container: of a shader, or of the
// input-signature part D3DGetBlobPart extracts. False when it has none or it is malformed.
D3D11_API bool readInputSignature(const void* data, std::size_t size, std::vector<SignatureElement>* out,
                                  std::string* error = nullptr);

}  // namespace d3d11::dxbc
