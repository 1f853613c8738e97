// Every real compiled shader of the corpus (../shared/real-shaders, made by Microsoft's
// compiler) reflects through D3DReflect exactly as the independent reader dxbcdump.py reads it:
// the shader description, every signature element, bound resource, constant buffer, variable
// and type tree. Each one creates its shader on the software device; a vertex shader also takes
// an input layout built from its own input signature, whole and as D3DGetBlobPart's part.
#include <gtest/gtest.h>

#include <d3d11/dxbc.h>

#include <cctype>
#include <cstring>

#include "dxbc_test_util.h"

namespace {

using namespace dxbc_test;

class Corpus : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                      &device_, nullptr, nullptr));
  }
  void TearDown() override {
    if (device_) device_->Release();
  }
  ID3D11Device* device_ = nullptr;
};

std::vector<D3D11_INPUT_ELEMENT_DESC> layoutFor(ID3D11ShaderReflection* r) {
  D3D11_SHADER_DESC d{};
  r->GetDesc(&d);
  std::vector<D3D11_INPUT_ELEMENT_DESC> elements;
  for (UINT i = 0; i < d.InputParameters; ++i) {
    D3D11_SIGNATURE_PARAMETER_DESC p{};
    r->GetInputParameterDesc(i, &p);
    if (p.SystemValueType != D3D_NAME_UNDEFINED) continue;
    const DXGI_FORMAT format = p.ComponentType == D3D_REGISTER_COMPONENT_UINT32   ? DXGI_FORMAT_R32G32B32A32_UINT
                               : p.ComponentType == D3D_REGISTER_COMPONENT_SINT32 ? DXGI_FORMAT_R32G32B32A32_SINT
                                                                                  : DXGI_FORMAT_R32G32B32A32_FLOAT;
    elements.push_back({p.SemanticName, p.SemanticIndex, format, 0, D3D11_APPEND_ALIGNED_ELEMENT,
                        D3D11_INPUT_PER_VERTEX_DATA, 0});
  }
  return elements;
}

TEST_P(Corpus, ReflectsAsTheIndependentReaderReadsItAndCreatesItsShader) {
  const std::string path = corpusDir() + "/" + GetParam();
  const std::vector<std::uint8_t> bytes = readFile(path);
  ASSERT_FALSE(bytes.empty()) << path;
  int status = -1;
  const std::string expected = dump("--reflect", path, &status);
  ASSERT_EQ(status, 0) << expected;
  ID3D11ShaderReflection* r = reflect(bytes.data(), bytes.size());
  ASSERT_NE(r, nullptr) << path;
  const std::string actual = reflectionText(r, path);
  EXPECT_EQ(expected, actual) << lineDiff(expected, actual);

  D3D11_SHADER_DESC d{};
  ASSERT_EQ(S_OK, r->GetDesc(&d));
  EXPECT_EQ(S_OK, createShader(device_, bytes.data(), bytes.size(), d.Version)) << path;
  if (D3D11_SHVER_GET_TYPE(d.Version) == D3D11_SHVER_VERTEX_SHADER) {
    const std::vector<D3D11_INPUT_ELEMENT_DESC> elements = layoutFor(r);
    ID3D11InputLayout* layout = nullptr;
    EXPECT_EQ(S_OK, device_->CreateInputLayout(elements.data(), UINT(elements.size()), bytes.data(), bytes.size(),
                                               &layout));
    if (layout) layout->Release();
    ID3DBlob* part = nullptr;
    ASSERT_EQ(S_OK, D3DGetBlobPart(bytes.data(), bytes.size(), D3D_BLOB_INPUT_SIGNATURE_BLOB, 0, &part));
    layout = nullptr;
    EXPECT_EQ(S_OK, device_->CreateInputLayout(elements.data(), UINT(elements.size()), part->GetBufferPointer(),
                                               part->GetBufferSize(), &layout));
    if (layout) layout->Release();
    part->Release();
  }
  r->Release();
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(0, info.param.find('.'));
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(RealShaders, Corpus, ::testing::ValuesIn(corpusFiles("dxbc")), testName);

TEST(CorpusManifest, ListsTheFourteenShaderContainers) { EXPECT_EQ(corpusFiles("dxbc").size(), 14u); }

// The shaders embedded in the corpus's effect binaries (75 containers, shader models 4.0 to
// 5.0) reflect as the independent reader reads them too.
class EmbeddedShaders : public Corpus {};

TEST_P(EmbeddedShaders, ReflectAsTheIndependentReaderReadsThem) {
  const std::string path = corpusDir() + "/" + GetParam();
  const std::vector<std::uint8_t> bytes = readFile(path);
  int status = -1;
  const std::string dumped = dump("--reflect --embedded", path, &status);
  ASSERT_EQ(status, 0) << dumped;
  // The same scan the reader's --embedded uses: a "DXBC" whose size and chunk count fit.
  std::string actual;
  std::size_t found = 0;
  for (std::size_t at = 0; at + 32 <= bytes.size();) {
    if (std::memcmp(bytes.data() + at, "DXBC", 4) != 0) {
      ++at;
      continue;
    }
    std::uint32_t total = 0, count = 0;
    std::memcpy(&total, bytes.data() + at + 24, 4);
    std::memcpy(&count, bytes.data() + at + 28, 4);
    if (count < 64 && 32 + 4 * count <= total && at + total <= bytes.size()) {
      const std::string label = path + "@" + format("0x%zx", at);
      std::vector<d3d11::dxbc::ChunkView> chunks;
      ASSERT_TRUE(d3d11::dxbc::readChunks(bytes.data() + at, total, &chunks)) << label;
      if (!d3d11::dxbc::findChunk(chunks, {d3d11::dxbc::kTagSHDR, d3d11::dxbc::kTagSHEX})) {
        // An effect's expression container: not a shader, and D3DReflect refuses it.
        actual += label + "\n  container without a SHDR/SHEX program (not a shader); chunks:";
        for (const auto& c : chunks) actual += " " + std::string(reinterpret_cast<const char*>(&c.tag), 4);
        actual += "\n";
        ID3D11ShaderReflection* none = nullptr;
        EXPECT_EQ(E_INVALIDARG, D3DReflect(bytes.data() + at, total, IID_ID3D11ShaderReflection,
                                           reinterpret_cast<void**>(&none)));
        at += total;
        continue;
      }
      ID3D11ShaderReflection* r = reflect(bytes.data() + at, total);
      ASSERT_NE(r, nullptr) << path << " at " << at;
      actual += reflectionText(r, label);
      D3D11_SHADER_DESC d{};
      r->GetDesc(&d);
      EXPECT_EQ(S_OK, createShader(device_, bytes.data() + at, total, d.Version)) << path << " at " << at;
      r->Release();
      ++found;
      at += total;
    } else {
      at += 4;
    }
  }
  if (found == 0) GTEST_SUCCEED() << "no embedded shaders";
  if (dumped.find("no embedded DXBC container") != std::string::npos) return;
  EXPECT_EQ(dumped, actual) << lineDiff(dumped, actual);
}

INSTANTIATE_TEST_SUITE_P(RealEffects, EmbeddedShaders, ::testing::ValuesIn(corpusFiles("fx")), testName);

}  // namespace
