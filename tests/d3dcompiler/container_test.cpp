// The container sections the compiler added (patch-constant signature, thread-group size,
// variable types and default values): written and read back, and refused when malformed.
#include <d3d11/shader_container.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {
namespace container = d3d11::container;

// Fixture shared by the three tests below, which depend on its shape: the first variable is a
// struct holding a nested struct and has a default value, while the second is a plain scalar
// without one.
container::ShaderContainer hullShader() {
  container::ShaderContainer c;
  c.shaderType = container::ShaderType::Hull;
  c.entryPoint = "HS";
  c.profile = "hs_5_0";
  container::SignatureElement tess;
  tess.semanticName = "SV_TessFactor";
  tess.systemValue = D3D_NAME_FINAL_TRI_EDGE_TESSFACTOR;
  tess.componentType = D3D_REGISTER_COMPONENT_FLOAT32;
  tess.mask = 1;
  c.patchConstants.push_back(tess);
  c.threadGroup[0] = 8;
  c.threadGroup[1] = 2;
  c.threadGroup[2] = 1;
  container::ConstantBuffer b;
  b.name = "B";
  b.size = 48;
  container::Variable v;
  v.name = "light";
  // The size follows from the members set below: inner starts at 16, q lies 8 bytes into inner and
  // takes 4, so the struct ends at 16 + 8 + 4 = 28, which is where gain starts.
  v.size = 28;
  v.typeClass = D3D_SVC_STRUCT;
  v.typeInfo.name = "Light";
  v.typeInfo.typeClass = D3D_SVC_STRUCT;
  v.typeInfo.type = D3D_SVT_VOID;
  container::TypeMember dir;
  dir.name = "dir";
  dir.type.name = "float3";
  dir.type.typeClass = D3D_SVC_VECTOR;
  dir.type.columns = 3;
  container::TypeMember inner;
  inner.name = "inner";
  inner.type.name = "Inner";
  inner.type.typeClass = D3D_SVC_STRUCT;
  inner.type.offset = 16;
  container::TypeMember q;
  q.name = "q";
  q.type.name = "float";
  q.type.offset = 8;
  inner.type.members.push_back(q);
  v.typeInfo.members = {dir, inner};
  // Shorter than the 28-byte variable on purpose of the check below, which expects exactly these
  // eight bytes back, neither padded nor cut.
  v.defaultValue = {1, 2, 3, 4, 5, 6, 7, 8};
  b.variables.push_back(v);
  container::Variable plain;
  plain.name = "gain";
  plain.startOffset = 28;
  plain.size = 4;
  plain.typeInfo.name = "float";
  b.variables.push_back(plain);
  c.constantBuffers.push_back(b);
  return c;
}

// Copies through memcpy because a field may sit at an unaligned address. There is no bounds check,
// so the caller must keep at + 4 within the vector.
std::uint32_t u32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}
void put32(std::vector<std::uint8_t>* bytes, std::size_t at, std::uint32_t v) { std::memcpy(bytes->data() + at, &v, 4); }

// Offset of a section's data in a written container.
std::size_t sectionAt(const std::vector<std::uint8_t>& bytes, std::uint32_t tag) {
  // The count is read at byte 16 and the entries follow the header, each with its tag first and
  // the data offset 4 bytes in. A missing tag gives 0, which cannot be a real section start
  // because the header lies there.
  const std::uint32_t count = u32(bytes, 16);
  for (std::uint32_t i = 0; i < count; ++i)
    if (u32(bytes, container::kHeaderSize + i * container::kSectionEntrySize) == tag)
      return u32(bytes, container::kHeaderSize + i * container::kSectionEntrySize + 4);
  return 0;
}

TEST(ContainerGrowth, NewSectionsRoundTripAndTheMinorVersionIsRaised) {
  const std::vector<std::uint8_t> bytes = container::write(hullShader());
  EXPECT_EQ(bytes[6], 1);  // minor version
  container::ShaderContainer back;
  std::string error;
  ASSERT_TRUE(container::parse(bytes.data(), bytes.size(), &back, &error)) << error;
  ASSERT_EQ(back.patchConstants.size(), 1u);
  EXPECT_EQ(back.patchConstants[0].systemValue, D3D_NAME_FINAL_TRI_EDGE_TESSFACTOR);
  EXPECT_EQ(back.threadGroup[0], 8u);
  EXPECT_EQ(back.threadGroup[1], 2u);
  const container::Variable& light = back.constantBuffers.at(0).variables.at(0);
  EXPECT_EQ(light.typeInfo.name, "Light");
  ASSERT_EQ(light.typeInfo.members.size(), 2u);
  EXPECT_EQ(light.typeInfo.members[1].type.offset, 16u);
  ASSERT_EQ(light.typeInfo.members[1].type.members.size(), 1u);
  EXPECT_EQ(light.typeInfo.members[1].type.members[0].name, "q");
  EXPECT_EQ(light.defaultValue, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(back.constantBuffers[0].variables[1].defaultValue.empty());
  // Writing the parsed container again must give the same bytes, which catches a field lost in
  // reading that the checks above do not look at.
  EXPECT_EQ(container::write(back), bytes);
}

TEST(ContainerGrowth, MalformedTypeTablesAreRefused) {
  const std::vector<std::uint8_t> good = container::write(hullShader());
  const std::size_t types = sectionAt(good, container::kTagVariableTypes);
  ASSERT_NE(types, 0u);
  // The section is walked in order: variable count, variable records, type count, type records,
  // member count, member records. Each count takes 4 bytes, hence the + 4 before every table.
  const std::uint32_t variables = u32(good, types);
  const std::size_t typeTable = types + 4 + variables * container::kVariableTypeRecordSize;
  const std::uint32_t typeCount = u32(good, typeTable);
  const std::size_t memberTable = typeTable + 4 + typeCount * container::kTypeRecordSize;
  // Every case overwrites one 32-bit field. typeCount is the smallest invalid type index, since
  // valid ones end at typeCount - 1. A count of 0x10000000 records of at least 32 bytes needs 2^33
  // bytes or more, so a size computed in 32 bits would wrap.
  const struct {
    const char* what;
    std::size_t at;
    std::uint32_t value;
  } cases[] = {
      {"variable count disagrees", types, variables + 1},
      {"variable type index out of range", types + 4, typeCount},
      {"default value past the section", types + 4 + 4, 0xfffffff0u},
      {"type count past the section", typeTable, 0x10000000u},
      {"member run past the table", typeTable + 4 + (typeCount - 1) * container::kTypeRecordSize + 28, 1000},
      {"member type pointing forward (a cycle)", memberTable + 4 + 8, typeCount - 1},
      {"member count past the section", memberTable, 0x7fffffffu},
  };
  for (const auto& c : cases) {
    // Starts from the good bytes again, so a refusal comes from this case's field and not from an
    // earlier one.
    std::vector<std::uint8_t> bad = good;
    put32(&bad, c.at, c.value);
    container::ShaderContainer out;
    std::string error;
    EXPECT_FALSE(container::parse(bad.data(), bad.size(), &out, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(ContainerGrowth, ATypeTreeTooLargeToMaterialiseIsRefused) {
  // A chain of 30 one-member structs, rewritten so that type i holds two members of earlier
  // types: a few hundred bytes describing a Fibonacci-sized tree (about a million nodes).
  container::ShaderContainer c = hullShader();
  container::VariableType t;
  t.name = "T0";
  for (int i = 1; i < 30; ++i) {
    container::VariableType next;
    next.name = "T" + std::to_string(i);
    next.typeClass = D3D_SVC_STRUCT;
    container::TypeMember m;
    m.name = "m";
    m.type = t;
    next.members = {m};
    t = next;
  }
  c.constantBuffers[0].variables[0].typeInfo = t;
  std::vector<std::uint8_t> bytes = container::write(c);
  container::ShaderContainer out;
  // The plain chain has to parse first; otherwise the refusal at the end could be due to its depth
  // instead of the rewritten counts.
  ASSERT_TRUE(container::parse(bytes.data(), bytes.size(), &out));

  const std::size_t types = sectionAt(bytes, container::kTagVariableTypes);
  const std::uint32_t variables = u32(bytes, types);
  const std::size_t typeTable = types + 4 + variables * container::kVariableTypeRecordSize;
  const std::uint32_t typeCount = u32(bytes, typeTable);
  const std::size_t memberTable = typeTable + 4 + typeCount * container::kTypeRecordSize;
  // Types are written members first: T0 is type 0 and member j belongs to type j + 1.
  for (std::uint32_t i = 1; i <= 28; ++i) put32(&bytes, typeTable + 4 + i * container::kTypeRecordSize + 24, 2);
  // Type i now owns members i - 1 and i, so neighbouring runs overlap. For i from 2 to 28 these
  // refer to types i - 2 and i - 1, giving 1, 3, 5, 9, 15 nodes for types 0 to 4. Type 29 keeps
  // one member, of type 27, and reaches 1,028,458 nodes.
  for (std::uint32_t j = 1; j <= 28; ++j) put32(&bytes, memberTable + 4 + j * container::kMemberRecordSize + 8, j - 1);
  std::string error;
  EXPECT_FALSE(container::parse(bytes.data(), bytes.size(), &out, &error));
  // The exact text matters: all rewritten indices still point to earlier types, so the refusal
  // must come from the size limit and not from the cycle check.
  EXPECT_EQ(error, "type tree too large");
}

}  // namespace
