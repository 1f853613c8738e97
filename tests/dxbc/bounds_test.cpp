// The DXBC reader bounds what it decodes: records that all name one long string, and types
// shared by offset into a small graph that describes a huge tree, are refused instead of growing
// the heap by orders of magnitude more than the container's size.
#include <d3d11/dxbc.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace dxbc = d3d11::dxbc;

void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}

std::vector<std::uint8_t> program() {
  std::vector<std::uint8_t> p;
  put32(p, 0x00010050);  // vs_5_0
  put32(p, 3);
  put32(p, 0x0100003e);  // ret
  return p;
}

// An input signature of `count` elements that all name one string of `length` bytes.
std::vector<std::uint8_t> sharedNameSignature(std::uint32_t count, std::size_t length) {
  std::vector<std::uint8_t> s;
  put32(s, count);
  put32(s, 8);
  for (std::uint32_t i = 0; i < count; ++i) {
    put32(s, 8 + count * 24);
    for (int k = 0; k < 5; ++k) put32(s, k == 2 ? 3 : 0);
  }
  s.insert(s.end(), length, 'n');
  s.push_back(0);
  return s;
}

// A 5.0 RDEF header with the given counts and offsets.
void rdefHeader(std::vector<std::uint8_t>& r, std::uint32_t buffers, std::uint32_t buffersAt, std::uint32_t bindings,
                std::uint32_t creatorAt) {
  put32(r, buffers);
  put32(r, buffersAt);
  put32(r, bindings);
  put32(r, 60);
  put32(r, 0xfffe0500);
  put32(r, 0);
  put32(r, creatorAt);
  for (std::uint32_t v : {0x31314452u, 60u, 24u, 32u, 40u, 36u, 12u, 0u}) put32(r, v);
}

// `count` bindings that all name one string of `length` bytes.
std::vector<std::uint8_t> sharedNameBindings(std::uint32_t count, std::size_t length) {
  std::vector<std::uint8_t> r;
  const std::uint32_t nameAt = 60 + count * 32;
  rdefHeader(r, 0, 0, count, nameAt);
  for (std::uint32_t i = 0; i < count; ++i) {
    put32(r, nameAt);
    for (int k = 0; k < 7; ++k) put32(r, k == 5 ? 1 : 0);
  }
  r.insert(r.end(), length, 'n');
  r.push_back(0);
  return r;
}

// One buffer with one variable whose type is the top of `levels` struct types, each holding two
// members of the type below: a few hundred bytes describing 2^levels nodes.
std::vector<std::uint8_t> sharedTypeGraph(std::uint32_t levels) {
  std::vector<std::uint8_t> r;
  const std::uint32_t bufferAt = 60, variableAt = 84, namesAt = 124, typesAt = 128;
  const std::uint32_t typeSize = 36 + 24;  // record, then its two member records
  rdefHeader(r, 1, bufferAt, 0, namesAt);
  for (std::uint32_t v : {namesAt, 1u, variableAt, 16u, 0u, 0u}) put32(r, v);
  const std::uint32_t top = typesAt + (levels - 1) * typeSize;
  for (std::uint32_t v : {namesAt, 0u, 16u, 2u, top, 0u, 0xffffffffu, 0u, 0xffffffffu, 0u}) put32(r, v);
  r.insert(r.end(), {'x', 0, 0, 0});
  for (std::uint32_t i = 0; i < levels; ++i) {
    const std::uint32_t at = typesAt + i * typeSize;
    for (std::uint16_t v : {std::uint16_t(i == 0 ? 0 : 5), std::uint16_t(3), std::uint16_t(1), std::uint16_t(1),
                            std::uint16_t(0), std::uint16_t(i == 0 ? 0 : 2)})
      put16(r, v);
    put32(r, i == 0 ? 0 : at + 36);
    for (int k = 0; k < 5; ++k) put32(r, 0);
    for (int m = 0; m < 2; ++m) {
      put32(r, namesAt + 1);  // an empty name
      put32(r, i == 0 ? 0 : at - typeSize);
      put32(r, 0);
    }
  }
  return r;
}

std::vector<std::uint8_t> shaderWith(std::uint32_t tag, std::vector<std::uint8_t> data) {
  return dxbc::buildContainer({{tag, std::move(data)}, {dxbc::kTagSHEX, program()}});
}

TEST(DecodeBound, RefusesContainersThatDecodeFarBeyondTheirSize) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  const Case cases[] = {
      {"signature names", shaderWith(dxbc::kTagISGN, sharedNameSignature(4000, 64 * 1024)), "decoded size"},
      {"binding names", shaderWith(dxbc::kTagRDEF, sharedNameBindings(4000, 64 * 1024)), "decoded size"},
      {"shared types", shaderWith(dxbc::kTagRDEF, sharedTypeGraph(28)), "too many nodes"},
  };
  for (const Case& c : cases) {
    dxbc::Shader out;
    std::string error;
    EXPECT_FALSE(dxbc::parse(c.bytes.data(), c.bytes.size(), &out, &error)) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

TEST(DecodeBound, TheSameShapesOfAnHonestSizeParse) {
  for (const auto& bytes : {shaderWith(dxbc::kTagISGN, sharedNameSignature(128, 300)),
                            shaderWith(dxbc::kTagRDEF, sharedNameBindings(128, 300)),
                            shaderWith(dxbc::kTagRDEF, sharedTypeGraph(10))}) {
    dxbc::Shader out;
    std::string error;
    EXPECT_TRUE(dxbc::parse(bytes.data(), bytes.size(), &out, &error)) << error;
  }
  dxbc::Shader out;
  const auto graph = shaderWith(dxbc::kTagRDEF, sharedTypeGraph(10));
  ASSERT_TRUE(dxbc::parse(graph.data(), graph.size(), &out));
  const dxbc::VariableType* t = &out.constantBuffers.at(0).variables.at(0).type;
  for (int depth = 9; depth > 0; --depth) {
    ASSERT_EQ(t->members.size(), 2u) << depth;
    t = &t->members[1].type;
  }
  EXPECT_TRUE(t->members.empty());
}

}  // namespace
