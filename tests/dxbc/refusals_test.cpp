// Corrupt containers, made from real compiled shaders by changing one field (and, except for
// the checksum case, fixing the checksum up so that the damage itself is what is read): every
// one is refused by D3DReflect, D3DGetBlobPart where its framing is broken, and the device's
// Create*Shader, and none reads outside its buffer (the test runs under AddressSanitizer, each
// input in an allocation of exactly its size).
#include <d3d11/dxbc.h>
#include <d3d11sdklayers.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "dxbc_test_util.h"

namespace {

using namespace dxbc_test;
namespace dxbc = d3d11::dxbc;

std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

void fixChecksum(std::vector<std::uint8_t>& b) {
  std::uint32_t sum[4];
  dxbc::checksum(b.data(), b.size(), sum);
  std::memcpy(b.data() + 4, sum, 16);
}

// Offset of the data of a chunk (by tag) in a container.
std::size_t chunkData(const std::vector<std::uint8_t>& b, std::uint32_t tag) {
  std::vector<dxbc::ChunkView> chunks;
  if (!dxbc::readChunks(b.data(), b.size(), &chunks)) return 0;
  for (const auto& c : chunks)
    if (c.tag == tag) return std::size_t(c.data - b.data());
  return 0;
}

struct Damage {
  const char* what;
  const char* file;
  // Changes the bytes; returns false when the file does not have what it changes.
  std::function<bool(std::vector<std::uint8_t>&)> apply;
  bool keepChecksum = false;  // the checksum is left as it was (the bytes no longer match it)
  bool framing = true;        // the container framing is broken, so D3DGetBlobPart refuses too
};

// Changes the dword `at` bytes into the data of chunk `tag`.
std::function<bool(std::vector<std::uint8_t>&)> inChunk(std::uint32_t tag, std::size_t at, std::uint32_t value) {
  return [=](std::vector<std::uint8_t>& b) {
    const std::size_t data = chunkData(b, tag);
    if (data == 0 || data + at + 4 > b.size()) return false;
    put32(b, data + at, value);
    return true;
  };
}

// Changes a dword of the first variable's type record (RDEF of a 5.0 shader).
std::function<bool(std::vector<std::uint8_t>&)> inFirstType(std::size_t at, std::uint32_t value) {
  return [=](std::vector<std::uint8_t>& b) {
    const std::size_t rdef = chunkData(b, dxbc::kTagRDEF);
    if (rdef == 0 || get32(b, rdef) == 0) return false;
    const std::size_t buffer = rdef + get32(b, rdef + 4);
    const std::size_t variable = rdef + get32(b, buffer + 8);
    const std::size_t type = rdef + get32(b, variable + 16);
    put32(b, type + at, value);
    return true;
  };
}

const Damage kDamages[] = {
    {"checksum differs from the bytes", "vs5_basichlsl.cso",
     [](std::vector<std::uint8_t>& b) {
       b[b.size() - 1] ^= 1;
       return true;
     },
     true},
    {"wrong magic", "vs5_basichlsl.cso", [](std::vector<std::uint8_t>& b) {
       b[0] = 'X';
       return true;
     }},
    {"container version 2", "ps5_basichlsl.cso", [](std::vector<std::uint8_t>& b) {
       put32(b, 20, 2);
       return true;
     }},
    {"size field larger than the data", "ps5_basichlsl.cso", [](std::vector<std::uint8_t>& b) {
       put32(b, 24, std::uint32_t(b.size() + 4));
       return true;
     }},
    {"truncated: last chunk runs past the end", "vs5_basichlsl.cso",
     [](std::vector<std::uint8_t>& b) {
       b.resize(b.size() - 8);
       put32(b, 24, std::uint32_t(b.size()));
       return true;
     }},
    {"chunk count past the table", "cs5_structured_debug.cso", [](std::vector<std::uint8_t>& b) {
       put32(b, 28, 0x40000000u);
       return true;
     }},
    {"chunk offset past the end", "cs5_structured_debug.cso", [](std::vector<std::uint8_t>& b) {
       put32(b, 32, std::uint32_t(b.size() - 4));
       return true;
     }},
    {"chunk offset inside the header", "gs4_cubemap.cso", [](std::vector<std::uint8_t>& b) {
       put32(b, 32, 8);
       return true;
     }},
    {"chunk size past the end", "gs4_cubemap.cso",
     [](std::vector<std::uint8_t>& b) {
       put32(b, get32(b, 32) + 4, 0xfffffff0u);
       return true;
     }},
    {"RDEF binding count out of range", "ps5_resource_types.cso", inChunk(dxbc::kTagRDEF, 8, 0x10000000u), false,
     false},
    {"RDEF binding name offset out of range", "ps5_basichlsl.cso",
     [](std::vector<std::uint8_t>& b) {
       const std::size_t rdef = chunkData(b, dxbc::kTagRDEF);
       put32(b, rdef + get32(b, rdef + 12), 0x7ffffff0u);
       return true;
     },
     false, false},
    {"RDEF constant-buffer count out of range", "vs41_transparency.cso", inChunk(dxbc::kTagRDEF, 0, 0x0fffffffu),
     false, false},
    {"RDEF creator offset out of range", "vs41_transparency.cso", inChunk(dxbc::kTagRDEF, 24, 0xffffff00u), false,
     false},
    {"RDEF record sizes of another layout", "vs5_basichlsl.cso", inChunk(dxbc::kTagRDEF, 44, 44), false, false},
    {"RDEF variable count out of range", "vs5_basichlsl.cso",
     [](std::vector<std::uint8_t>& b) {
       const std::size_t rdef = chunkData(b, dxbc::kTagRDEF);
       put32(b, rdef + get32(b, rdef + 4) + 4, 0x08000000u);
       return true;
     },
     false, false},
    {"RDEF type offset out of range", "vs5_basichlsl.cso",
     [](std::vector<std::uint8_t>& b) {
       const std::size_t rdef = chunkData(b, dxbc::kTagRDEF);
       const std::size_t variable = rdef + get32(b, rdef + get32(b, rdef + 4) + 8);
       put32(b, variable + 16, get32(b, rdef - 4) - 8);
       return true;
     },
     false, false},
    {"RDEF default value past the chunk", "vs5_basichlsl.cso",
     [](std::vector<std::uint8_t>& b) {
       const std::size_t rdef = chunkData(b, dxbc::kTagRDEF);
       const std::size_t variable = rdef + get32(b, rdef + get32(b, rdef + 4) + 8);
       put32(b, variable + 20, get32(b, rdef - 4) - 16);  // 64 bytes of default from 16 before the end
       return true;
     },
     false, false},
    {"RDEF type: member count with the members out of range", "vs5_basichlsl.cso",
     [](std::vector<std::uint8_t>& b) {
       if (!inFirstType(10, 0)(b)) return false;
       const std::size_t rdef = chunkData(b, dxbc::kTagRDEF);
       const std::size_t variable = rdef + get32(b, rdef + get32(b, rdef + 4) + 8);
       const std::size_t type = rdef + get32(b, variable + 16);
       b[type + 10] = 0xff;  // 255 members
       put32(b, type + 12, get32(b, rdef - 4) - 12);
       return true;
     },
     false, false},
    {"RDEF type that is its own member (a cycle)", "vs5_basichlsl.cso",
     [](std::vector<std::uint8_t>& b) {
       // The type becomes a struct with one member whose type is the struct itself; its member
       // record sits over the type's own name field.
       const std::size_t rdef = chunkData(b, dxbc::kTagRDEF);
       const std::size_t variable = rdef + get32(b, rdef + get32(b, rdef + 4) + 8);
       const std::uint32_t typeOffset = get32(b, variable + 16);
       const std::size_t type = rdef + typeOffset;
       b[type + 10] = 1;
       b[type + 11] = 0;
       put32(b, type + 12, typeOffset + 16);  // member record: name, type, offset
       put32(b, type + 16, get32(b, rdef + 24));  // name: the creator string
       put32(b, type + 20, typeOffset);
       put32(b, type + 24, 0);
       return true;
     },
     false, false},
    {"input signature element count out of range", "vs5_basichlsl.cso", inChunk(dxbc::kTagISGN, 0, 0x20000000u), false,
     false},
    {"input signature elements outside the chunk", "vs5_basichlsl.cso", inChunk(dxbc::kTagISGN, 4, 0xfffffff8u), false,
     false},
    {"output signature name offset out of range", "ps5_system_values.cso", inChunk(dxbc::kTagOSGN, 8, 0x7fff0000u),
     false, false},
    {"signature system value unknown", "vs5_basichlsl.cso", inChunk(dxbc::kTagOSGN, 8 + 2 * 24 + 8, 0x400), false,
     false},
    {"OSG5 stream element count out of range", "gs5_osg5_signature.cso", inChunk(dxbc::kTagOSG5, 0, 0x0fffffffu),
     false, false},
    {"ISG1 elements outside the chunk", "vs5_min_precision_sig.cso", inChunk(dxbc::kTagISG1, 4, 0x100000u), false,
     false},
    {"patch-constant signature count out of range", "hs5_tri_debug.cso", inChunk(dxbc::kTagPCSG, 0, 0x10000u), false,
     false},
    {"program length past its chunk", "ps5_basichlsl.cso", inChunk(dxbc::kTagSHEX, 4, 0x00100000u), false, false},
    {"program length below its two header dwords", "ps5_basichlsl.cso", inChunk(dxbc::kTagSHEX, 4, 1), false, false},
    {"instruction running past the program", "gs4_cubemap.cso",
     [](std::vector<std::uint8_t>& b) {
       const std::size_t shdr = chunkData(b, dxbc::kTagSHDR);
       if (shdr == 0) return false;
       put32(b, shdr + 8, 0x00000035u);  // customdata: its length is the next dword
       put32(b, shdr + 12, 0x00100000u);
       return true;
     },
     false, false},
    {"instruction of length zero", "gs4_cubemap.cso",
     [](std::vector<std::uint8_t>& b) {
       const std::size_t shdr = chunkData(b, dxbc::kTagSHDR);
       if (shdr == 0) return false;
       put32(b, shdr + 8, 0x00000035u);
       put32(b, shdr + 12, 0);
       return true;
     },
     false, false},
    {"program version of shader model 2", "vs4_level9_debug.cso",
     [](std::vector<std::uint8_t>& b) {
       const std::size_t shdr = chunkData(b, dxbc::kTagSHDR);
       if (shdr == 0) return false;
       put32(b, shdr, 0x00010020u);
       return true;
     },
     false, false},
    {"STAT of an unknown size", "vs5_basichlsl.cso",
     [](std::vector<std::uint8_t>& b) {
       const std::size_t stat = chunkData(b, dxbc::kTagSTAT);
       put32(b, stat - 4, 144);
       return true;
     },
     false, false},
};

class Refusals : public ::testing::TestWithParam<Damage> {};

TEST_P(Refusals, AreRefusedWithoutReadingOutsideTheBuffer) {
  const Damage& damage = GetParam();
  std::vector<std::uint8_t> bytes = readFile(corpusDir() + "/" + damage.file);
  ASSERT_FALSE(bytes.empty()) << damage.file;
  ASSERT_TRUE(damage.apply(bytes)) << damage.what;
  if (!damage.keepChecksum) fixChecksum(bytes);
  const std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());  // an allocation of exactly its size

  dxbc::Shader shader;
  std::string error;
  EXPECT_FALSE(dxbc::parse(exact.data(), exact.size(), &shader, &error)) << damage.what;
  EXPECT_FALSE(error.empty()) << damage.what;

  ID3D11ShaderReflection* r = nullptr;
  EXPECT_EQ(E_INVALIDARG, D3DReflect(exact.data(), exact.size(), IID_ID3D11ShaderReflection,
                                     reinterpret_cast<void**>(&r)))
      << damage.what;
  EXPECT_EQ(r, nullptr);
  ID3DBlob* part = nullptr;
  const HRESULT hr = D3DGetBlobPart(exact.data(), exact.size(), D3D_BLOB_ALL_SIGNATURE_BLOB, 0, &part);
  if (damage.framing) {
    EXPECT_EQ(E_INVALIDARG, hr) << damage.what;
  }
  if (part) part->Release();

  ID3D11Device* device = nullptr;
  ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_DEBUG, nullptr, 0,
                                    D3D11_SDK_VERSION, &device, nullptr, nullptr));
  ID3D11InfoQueue* queue = nullptr;
  ASSERT_EQ(S_OK, device->QueryInterface(__uuidof(ID3D11InfoQueue), reinterpret_cast<void**>(&queue)));
  // Whatever stage the file was, no create call takes the damaged bytes.
  for (UINT type = 0; type < 6; ++type) {
    const UINT64 before = queue->GetNumStoredMessages();
    EXPECT_EQ(E_INVALIDARG, createShader(device, exact.data(), exact.size(), type << 16)) << damage.what;
    EXPECT_EQ(queue->GetNumStoredMessages(), before + 1) << damage.what << ": the debug layer says why";
  }
  queue->Release();
  device->Release();
}

std::string damageName(const ::testing::TestParamInfo<Damage>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(CorruptContainers, Refusals, ::testing::ValuesIn(kDamages), damageName);

// A shader of one stage is refused by the create calls of every other stage, with the debug
// layer's message naming both.
TEST(StageMismatch, EveryOtherStageRefusesTheBytecode) {
  ID3D11Device* device = nullptr;
  ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_DEBUG, nullptr, 0,
                                    D3D11_SDK_VERSION, &device, nullptr, nullptr));
  ID3D11InfoQueue* queue = nullptr;
  ASSERT_EQ(S_OK, device->QueryInterface(__uuidof(ID3D11InfoQueue), reinterpret_cast<void**>(&queue)));
  for (const char* file : {"vs5_basichlsl.cso", "ps5_basichlsl.cso", "gs4_cubemap.cso", "hs5_tri_debug.cso",
                           "ds5_tri_debug.cso", "cs5_structured_debug.cso"}) {
    const std::vector<std::uint8_t> bytes = readFile(corpusDir() + "/" + file);
    dxbc::Shader shader;
    ASSERT_TRUE(dxbc::parse(bytes.data(), bytes.size(), &shader)) << file;
    for (UINT type = 0; type < 6; ++type) {
      const bool same = type == UINT(shader.programType);
      const UINT64 before = queue->GetNumStoredMessages();
      EXPECT_EQ(same ? S_OK : E_INVALIDARG, createShader(device, bytes.data(), bytes.size(), type << 16))
          << file << " as stage " << type;
      ASSERT_EQ(queue->GetNumStoredMessages(), before + (same ? 0 : 1)) << file;
      if (same) continue;
      SIZE_T length = 0;
      queue->GetMessage(before, nullptr, &length);
      std::vector<std::uint8_t> storage(length);
      auto* message = reinterpret_cast<D3D11_MESSAGE*>(storage.data());
      ASSERT_EQ(S_OK, queue->GetMessage(before, message, &length));
      EXPECT_EQ(message->Severity, D3D11_MESSAGE_SEVERITY_ERROR);
      EXPECT_NE(std::string(message->pDescription).find("not a"), std::string::npos) << message->pDescription;
    }
  }
  queue->Release();
  device->Release();
}

// A container of signatures without a program (a signature part, or a shader whose program
// chunk is gone) reflects its signatures, but no create call takes it.
TEST(SignaturesOnly, ReflectButCreateNoShader) {
  std::vector<std::uint8_t> bytes = readFile(corpusDir() + "/ds5_tri_debug.cso");
  const std::size_t shex = chunkData(bytes, dxbc::kTagSHEX);
  ASSERT_NE(shex, 0u);
  put32(bytes, shex - 8, dxbc::fourCC('X', 'X', 'X', 'X'));
  fixChecksum(bytes);
  ID3D11ShaderReflection* r = reflect(bytes.data(), bytes.size());
  ASSERT_NE(r, nullptr);
  D3D11_SHADER_DESC d{};
  ASSERT_EQ(S_OK, r->GetDesc(&d));
  EXPECT_EQ(d.PatchConstantParameters, 4u);
  r->Release();
  ID3D11Device* device = nullptr;
  ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    &device, nullptr, nullptr));
  for (UINT type = 0; type < 6; ++type)
    EXPECT_EQ(E_INVALIDARG, createShader(device, bytes.data(), bytes.size(), type << 16)) << type;
  device->Release();
}

}  // namespace
