// The compiler's public surface: values and layouts callers compile against, blobs, and the
// entry points' refusals of bad arguments.
#include <d3dcompiler.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

TEST(CompilerHeaders, FlagValuesAndLayouts) {
  static_assert(D3DCOMPILE_OPTIMIZATION_LEVEL3 == 0x8000);
  static_assert(D3DCOMPILE_PACK_MATRIX_ROW_MAJOR == 8 && D3DCOMPILE_PACK_MATRIX_COLUMN_MAJOR == 16);
  static_assert(D3DCOMPILE_OPTIMIZATION_LEVEL2 == 0xC000 && D3DCOMPILE_WARNINGS_ARE_ERRORS == 0x40000);
  static_assert(D3D_BLOB_PATCH_CONSTANT_SIGNATURE_BLOB == 3 && D3D_BLOB_DEBUG_NAME == 12);
  static_assert(D3D_BLOB_TEST_COMPILE_REPORT == 0x8003);
  static_assert(D3D11_SHVER_COMPUTE_SHADER == 5 && D3D11_SHVER_GET_TYPE(0x50050) == 5);
  static_assert(offsetof(D3D11_SIGNATURE_PARAMETER_DESC, Mask) == 24);
  static_assert(offsetof(D3D11_SIGNATURE_PARAMETER_DESC, Stream) == 28);
  static_assert(sizeof(D3D11_SHADER_INPUT_BIND_DESC) == 40);
  static_assert(offsetof(D3D11_SHADER_VARIABLE_DESC, DefaultValue) == 24);
  static_assert(offsetof(D3D11_SHADER_TYPE_DESC, Name) == 32);
  static_assert(offsetof(D3D11_SHADER_DESC, PatchConstantParameters) == 124);
  const GUID reflection = {0x8d536ca1, 0x0cca, 0x4956, {0xa8, 0x37, 0x78, 0x69, 0x63, 0x75, 0x55, 0x84}};
  EXPECT_TRUE(IsEqualIID(IID_ID3D11ShaderReflection, reflection));
  EXPECT_TRUE(IsEqualIID(__uuidof(ID3D11ShaderReflection), reflection));
}

TEST(CompilerBlob, CreateGivesZeroedBytesAndCountsReferences) {
  ID3DBlob* blob = nullptr;
  ASSERT_EQ(D3DCreateBlob(64, &blob), S_OK);
  ASSERT_NE(blob, nullptr);
  ASSERT_EQ(blob->GetBufferSize(), 64u);
  const auto* bytes = static_cast<const unsigned char*>(blob->GetBufferPointer());
  for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], 0) << i;
  std::memset(blob->GetBufferPointer(), 7, 64);  // writable
  ID3D10Blob* again = nullptr;
  ASSERT_EQ(blob->QueryInterface(IID_ID3DBlob, reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(again, blob);
  EXPECT_EQ(again->Release(), 1u);
  EXPECT_EQ(blob->Release(), 0u);

  ID3DBlob* empty = nullptr;
  ASSERT_EQ(D3DCreateBlob(0, &empty), S_OK);
  EXPECT_EQ(empty->GetBufferSize(), 0u);
  empty->Release();
  EXPECT_EQ(D3DCreateBlob(4, nullptr), E_INVALIDARG);
}

}  // namespace
