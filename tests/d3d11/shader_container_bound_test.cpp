// The shader container reader bounds what it decodes by the size of its input: records that all
// name one long string, or constant buffers that all copy the whole variable table, are refused
// instead of growing the heap by orders of magnitude more than the container's size.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <d3d11/shader_container.h>

namespace {

namespace container = d3d11::container;

void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// A container of the given sections, laid out as the header documents.
std::vector<std::uint8_t> containerOf(const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& sections) {
  std::vector<std::uint8_t> b;
  const std::size_t tableEnd = container::kHeaderSize + sections.size() * container::kSectionEntrySize;
  std::size_t total = tableEnd;
  for (const auto& s : sections) total += s.second.size();
  put32(b, container::kMagic);
  b.push_back(container::kVersionMajor & 0xff);
  b.push_back(container::kVersionMajor >> 8);
  b.push_back(0);
  b.push_back(0);
  put32(b, std::uint32_t(total));
  put32(b, std::uint32_t(container::ShaderType::Pixel));
  put32(b, std::uint32_t(sections.size()));
  for (int i = 0; i < 3; ++i) put32(b, 0);
  std::size_t offset = tableEnd;
  for (const auto& s : sections) {
    put32(b, s.first);
    put32(b, std::uint32_t(offset));
    put32(b, std::uint32_t(s.second.size()));
    offset += s.second.size();
  }
  for (const auto& s : sections) b.insert(b.end(), s.second.begin(), s.second.end());
  return b;
}

// A record table as sections hold it (after `leadWords` zero words, such as the empty buffer list
// in front of a variable table): a count, then `count` records of `recordSize` bytes whose first
// field names one string of `length` bytes.
std::vector<std::uint8_t> sharedNameSection(std::uint32_t count, std::size_t recordSize, std::size_t length,
                                            int leadWords = 0) {
  std::vector<std::uint8_t> s;
  for (int i = 0; i < leadWords; ++i) put32(s, 0);
  const std::uint32_t nameAt = std::uint32_t(4 * leadWords + 4 + count * recordSize);
  put32(s, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    put32(s, nameAt);
    s.resize(s.size() + recordSize - 4, 0);
  }
  s.insert(s.end(), length, 'n');
  s.push_back(0);
  return s;
}

// `buffers` constant buffers that each copy all `variables` variables of the table.
std::vector<std::uint8_t> overlappingBuffersSection(std::uint32_t buffers, std::uint32_t variables) {
  std::vector<std::uint8_t> s;
  const std::uint32_t stringsAt =
      std::uint32_t(4 + buffers * container::kBufferRecordSize + 4 + variables * container::kVariableRecordSize);
  put32(s, buffers);
  for (std::uint32_t i = 0; i < buffers; ++i) {
    put32(s, stringsAt);  // name "b"
    put32(s, 16);         // size
    put32(s, variables);  // variable count
    put32(s, 0);          // first variable: every buffer takes the whole table
    put32(s, 0);          // type
    put32(s, 0);          // flags
  }
  put32(s, variables);
  for (std::uint32_t i = 0; i < variables; ++i) {
    put32(s, stringsAt + 2);  // name "v"
    s.resize(s.size() + container::kVariableRecordSize - 4, 0);
  }
  s.insert(s.end(), {'b', 0, 'v', 0});
  return s;
}

TEST(ShaderContainerBound, RefusesContainersThatDecodeFarBeyondTheirSize) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // Each of these decodes to a few hundred megabytes from a few hundred kilobytes.
  const Case cases[] = {
      {"signature names", containerOf({{container::kTagInputSignature,
                                        sharedNameSection(4000, container::kSignatureRecordSize, 64 * 1024)}})},
      {"resource names", containerOf({{container::kTagResources,
                                       sharedNameSection(4000, container::kResourceRecordSize, 64 * 1024)}})},
      {"variable names", containerOf({{container::kTagConstantBuffers,
                                       sharedNameSection(4000, container::kVariableRecordSize, 64 * 1024, 1)}})},
      {"overlapping buffer runs", containerOf({{container::kTagConstantBuffers, overlappingBuffersSection(1000, 4000)}})},
  };
  for (const Case& c : cases) {
    container::ShaderContainer out;
    std::string error;
    EXPECT_FALSE(container::parse(c.bytes.data(), c.bytes.size(), &out, &error)) << c.what;
    EXPECT_NE(error.find("decoded size"), std::string::npos) << c.what << ": " << error;
    EXPECT_TRUE(out.resources.empty() && out.inputs.empty() && out.constantBuffers.empty()) << c.what;
  }
}

TEST(ShaderContainerBound, LargeHonestContainersStillParse) {
  // The writer's own output decodes well inside the bound, with long names and with none.
  for (const std::size_t nameLength : {std::size_t(0), std::size_t(300)}) {
    container::ShaderContainer c;
    c.shaderType = container::ShaderType::Compute;
    c.entryPoint = "main";
    c.profile = "cs_5_0";
    for (int i = 0; i < 500; ++i) {
      container::SignatureElement e;
      e.semanticName = std::string(nameLength, 'S');
      c.inputs.push_back(e);
      c.outputs.push_back(e);
      container::BoundResource r;
      r.name = std::string(nameLength, 'R');
      c.resources.push_back(r);
    }
    for (int b = 0; b < 100; ++b) {
      container::ConstantBuffer buffer;
      buffer.name = std::string(nameLength, 'B');
      buffer.variables.resize(40);
      for (container::Variable& v : buffer.variables) v.name = std::string(nameLength, 'V');
      c.constantBuffers.push_back(buffer);
    }
    const std::vector<std::uint8_t> bytes = container::write(c);
    container::ShaderContainer back;
    std::string error;
    ASSERT_TRUE(container::parse(bytes.data(), bytes.size(), &back, &error)) << nameLength << ": " << error;
    EXPECT_EQ(back.resources.size(), 500u);
    EXPECT_EQ(back.constantBuffers.size(), 100u);
    EXPECT_EQ(back.constantBuffers.back().variables.size(), 40u);
  }
}

}  // namespace
