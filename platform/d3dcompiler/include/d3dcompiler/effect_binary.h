// The effect binary: what the compiler writes for an fx_5_0 target and the effects runtime
// loads. Little-endian, versioned, every count, offset and index checkable; the full layout is
// documented in platform/d3dcompiler/EFFECT_BINARY.md. This header holds its constants only.
#pragma once
#include <cstdint>

namespace d3dcompiler::effect {

inline constexpr std::uint32_t kMagic = 0x58465844u;  // 'D','X','F','X'
inline constexpr std::uint16_t kVersionMajor = 1;     // a reader refuses another major version
inline constexpr std::uint16_t kVersionMinor = 0;     // newer minors only append sections/fields
inline constexpr std::uint32_t kHeaderSize = 24;
inline constexpr std::uint32_t kSectionEntrySize = 12;
inline constexpr std::uint32_t kNone = 0xffffffffu;    // no string, no register, no index
inline constexpr std::uint32_t kNotSet = 0xfffffffeu;  // a pass leaves this stage or state alone

constexpr std::uint32_t tag(char a, char b, char c, char d) {
  return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 | std::uint32_t(std::uint8_t(c)) << 16 |
         std::uint32_t(std::uint8_t(d)) << 24;
}
inline constexpr std::uint32_t kTagStrings = tag('S', 'T', 'R', 'S');
inline constexpr std::uint32_t kTagData = tag('D', 'A', 'T', 'A');
inline constexpr std::uint32_t kTagTypes = tag('T', 'Y', 'P', 'E');
inline constexpr std::uint32_t kTagMembers = tag('M', 'E', 'M', 'B');
inline constexpr std::uint32_t kTagBuffers = tag('C', 'B', 'U', 'F');
inline constexpr std::uint32_t kTagNumeric = tag('N', 'V', 'A', 'R');
inline constexpr std::uint32_t kTagObjects = tag('O', 'V', 'A', 'R');
inline constexpr std::uint32_t kTagBlocks = tag('B', 'L', 'C', 'K');
inline constexpr std::uint32_t kTagAssignments = tag('A', 'S', 'G', 'N');
inline constexpr std::uint32_t kTagShaders = tag('S', 'H', 'D', 'R');
inline constexpr std::uint32_t kTagGroups = tag('G', 'R', 'P', 'S');
inline constexpr std::uint32_t kTagTechniques = tag('T', 'E', 'C', 'H');
inline constexpr std::uint32_t kTagPasses = tag('P', 'A', 'S', 'S');
inline constexpr std::uint32_t kTagAnnotations = tag('A', 'N', 'N', 'O');
inline constexpr std::uint32_t kTagIndices = tag('I', 'N', 'D', 'X');

// Record sizes in bytes (every field a u32).
inline constexpr std::uint32_t kTypeRecordSize = 44;
inline constexpr std::uint32_t kMemberRecordSize = 12;
inline constexpr std::uint32_t kBufferRecordSize = 32;
inline constexpr std::uint32_t kNumericRecordSize = 40;
inline constexpr std::uint32_t kObjectRecordSize = 40;
inline constexpr std::uint32_t kBlockRecordSize = 12;
inline constexpr std::uint32_t kAssignmentRecordSize = 36;
inline constexpr std::uint32_t kShaderRecordSize = 24;
inline constexpr std::uint32_t kGroupRecordSize = 20;
inline constexpr std::uint32_t kTechniqueRecordSize = 20;
inline constexpr std::uint32_t kPassRecordSize = 112;
inline constexpr std::uint32_t kAnnotationRecordSize = 16;

enum class BlockKind : std::uint32_t { Rasterizer = 0, Blend = 1, DepthStencil = 2, Sampler = 3 };
enum class AssignmentKind : std::uint32_t { Constant = 0, Variable = 1 };
enum class ValueType : std::uint32_t { Bool = 0, Int = 1, UInt = 2, Float = 3 };
// Stage order of a pass's shader slots.
enum class Stage : std::uint32_t { Vertex = 0, Hull = 1, Domain = 2, Geometry = 3, Pixel = 4, Compute = 5 };

// State fields: the numbering of the 'ASGN' field column.
enum class Field : std::uint32_t {
  // Rasterizer
  FillMode = 0, CullMode, FrontCounterClockwise, DepthBias, DepthBiasClamp, SlopeScaledDepthBias, DepthClipEnable,
  ScissorEnable, MultisampleEnable, AntialiasedLineEnable,
  // Blend (indexed by render target, 0-7)
  AlphaToCoverageEnable = 16, BlendEnable, SrcBlend, DestBlend, BlendOp, SrcBlendAlpha, DestBlendAlpha, BlendOpAlpha,
  RenderTargetWriteMask,
  // Depth-stencil
  DepthEnable = 32, DepthWriteMask, DepthFunc, StencilEnable, StencilReadMask, StencilWriteMask, FrontFaceStencilFail,
  FrontFaceStencilDepthFail, FrontFaceStencilPass, FrontFaceStencilFunc, BackFaceStencilFail, BackFaceStencilDepthFail,
  BackFaceStencilPass, BackFaceStencilFunc,
  // Sampler
  Filter = 48, AddressU, AddressV, AddressW, MipLODBias, MaxAnisotropy, ComparisonFunc, BorderColor, MinLOD, MaxLOD,
};

}  // namespace d3dcompiler::effect
