// The public headers match the 64-bit Windows ABI (sizes, offsets, values, identifiers and
// vtable slots), and the format table lays subresources out as the device stores them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include <d3d11.h>
#include <d3d11_4.h>
#include <d3d11sdklayers.h>
#include <dxgi.h>

#include "format_info.h"

namespace {

// --- structure layout -------------------------------------------------------------------------

static_assert(sizeof(D3D11_BUFFER_DESC) == 24);
static_assert(sizeof(D3D11_TEXTURE1D_DESC) == 32);
// Eleven 4-byte fields, counting SampleDesc as two. Five come before SampleDesc, which puts it at
// 20 and Usage at 28.
static_assert(sizeof(D3D11_TEXTURE2D_DESC) == 44);
static_assert(offsetof(D3D11_TEXTURE2D_DESC, SampleDesc) == 20);
static_assert(offsetof(D3D11_TEXTURE2D_DESC, Usage) == 28);
static_assert(offsetof(D3D11_TEXTURE2D_DESC, MiscFlags) == 40);
static_assert(sizeof(D3D11_TEXTURE3D_DESC) == 36);
// An 8-byte pointer followed by two UINT pitches; a 32-bit build would give 12.
static_assert(sizeof(D3D11_SUBRESOURCE_DATA) == 16);
static_assert(sizeof(D3D11_MAPPED_SUBRESOURCE) == 16);
static_assert(offsetof(D3D11_MAPPED_SUBRESOURCE, RowPitch) == 8);
// Seven 4-byte fields and a one-byte write mask make 29 bytes, padded to 32. The blend description
// is then two BOOLs and eight of these: 8 + 8 * 32 = 264.
static_assert(sizeof(D3D11_RENDER_TARGET_BLEND_DESC) == 32);
static_assert(sizeof(D3D11_BLEND_DESC) == 264);
static_assert(offsetof(D3D11_BLEND_DESC, RenderTarget) == 8);
static_assert(sizeof(D3D11_SAMPLER_DESC) == 52);
static_assert(offsetof(D3D11_SAMPLER_DESC, BorderColor) == 28);
static_assert(offsetof(D3D11_SAMPLER_DESC, MaxLOD) == 48);
static_assert(sizeof(D3D11_RASTERIZER_DESC) == 40);
static_assert(sizeof(D3D11_DEPTH_STENCILOP_DESC) == 16);
static_assert(sizeof(D3D11_DEPTH_STENCIL_DESC) == 52);
// The two stencil masks are single bytes at 16 and 17. Two bytes of padding follow, so FrontFace
// starts at 20 and BackFace 16 bytes later.
static_assert(offsetof(D3D11_DEPTH_STENCIL_DESC, StencilWriteMask) == 17);
static_assert(offsetof(D3D11_DEPTH_STENCIL_DESC, FrontFace) == 20);
static_assert(offsetof(D3D11_DEPTH_STENCIL_DESC, BackFace) == 36);
static_assert(sizeof(D3D11_VIEWPORT) == 24);
static_assert(sizeof(D3D11_BOX) == 24);
static_assert(sizeof(D3D11_RECT) == 16);
// The semantic name is a pointer, so the size is 8 + 6 * 4 = 32 and the slot class sits at 24.
static_assert(sizeof(D3D11_INPUT_ELEMENT_DESC) == 32);
static_assert(offsetof(D3D11_INPUT_ELEMENT_DESC, InputSlotClass) == 24);
static_assert(sizeof(D3D11_SO_DECLARATION_ENTRY) == 24);
// Format and dimension take 8 bytes, then comes a union as large as its biggest member, 16 bytes.
// Offsets inside it count from 8: MipLevels is the second field of Texture2D, hence 12.
static_assert(sizeof(D3D11_SHADER_RESOURCE_VIEW_DESC) == 24);
static_assert(offsetof(D3D11_SHADER_RESOURCE_VIEW_DESC, Texture2D.MipLevels) == 12);
static_assert(offsetof(D3D11_SHADER_RESOURCE_VIEW_DESC, BufferEx.Flags) == 16);
static_assert(sizeof(D3D11_RENDER_TARGET_VIEW_DESC) == 20);
// Unlike the render target view, this one has a Flags field before the union, so the union starts
// at 12 instead of 8.
static_assert(sizeof(D3D11_DEPTH_STENCIL_VIEW_DESC) == 24);
static_assert(offsetof(D3D11_DEPTH_STENCIL_VIEW_DESC, Texture2D) == 12);
static_assert(sizeof(D3D11_UNORDERED_ACCESS_VIEW_DESC) == 20);
static_assert(sizeof(D3D11_QUERY_DESC) == 8);
// A UINT64 and a BOOL make 12 bytes, rounded up to 16 by the alignment of the UINT64.
static_assert(sizeof(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT) == 16);
static_assert(sizeof(D3D11_QUERY_DATA_PIPELINE_STATISTICS) == 88);
static_assert(sizeof(D3D11_FEATURE_DATA_THREADING) == 8);
// Three pairs of a count and a pointer. Each count is padded to 8 bytes, giving 3 * 16 = 48; the
// filter holds two of these, one to allow and one to deny.
static_assert(sizeof(D3D11_INFO_QUEUE_FILTER_DESC) == 48);
static_assert(sizeof(D3D11_INFO_QUEUE_FILTER) == 96);
// The logic operation fields enlarge each render target entry from 32 to 40 bytes: 8 + 8 * 40 =
// 328.
static_assert(sizeof(D3D11_BLEND_DESC1) == 328);
static_assert(sizeof(D3D11_RASTERIZER_DESC2) == 48);
static_assert(sizeof(D3D11_TEXTURE2D_DESC1) == 48);
static_assert(sizeof(DXGI_SAMPLE_DESC) == 8);
static_assert(sizeof(DXGI_RATIONAL) == 8);
static_assert(sizeof(DXGI_MODE_DESC) == 28);
// BufferUsage follows 28 bytes of mode and 8 of sampling. BufferCount ends at 44, so the window
// handle is aligned up to 48, and the tail after Flags is padded from 68 to 72.
static_assert(sizeof(DXGI_SWAP_CHAIN_DESC) == 72);
static_assert(offsetof(DXGI_SWAP_CHAIN_DESC, BufferUsage) == 36);
static_assert(offsetof(DXGI_SWAP_CHAIN_DESC, OutputWindow) == 48);
static_assert(offsetof(DXGI_SWAP_CHAIN_DESC, Windowed) == 56);
static_assert(offsetof(DXGI_SWAP_CHAIN_DESC, Flags) == 64);
// Text fields hold WCHAR, which is 4 bytes here and 2 on Windows; the rest of the layout follows.
static_assert(offsetof(DXGI_ADAPTER_DESC, VendorId) == 128 * sizeof(WCHAR));
// Four UINT identifiers come between the text and the first memory size. Three SIZE_T values and
// an 8-byte LUID follow, which makes 16 + 24 + 8 = 48 bytes after the text.
static_assert(offsetof(DXGI_ADAPTER_DESC, DedicatedVideoMemory) == 128 * sizeof(WCHAR) + 16);
static_assert(sizeof(DXGI_ADAPTER_DESC) == 128 * sizeof(WCHAR) + 48);
// The added Flags field takes 4 bytes, and the 8-byte alignment rounds the growth up to 8.
static_assert(sizeof(DXGI_ADAPTER_DESC1) == 128 * sizeof(WCHAR) + 56);
static_assert(offsetof(DXGI_OUTPUT_DESC, DesktopCoordinates) == 32 * sizeof(WCHAR));
static_assert(sizeof(DXGI_OUTPUT_DESC) == 32 * sizeof(WCHAR) + 32);

// --- enumeration values -----------------------------------------------------------------------

static_assert(DXGI_FORMAT_R32G32B32A32_FLOAT == 2 && DXGI_FORMAT_R32G32B32_FLOAT == 6);
static_assert(DXGI_FORMAT_R16G16B16A16_FLOAT == 10 && DXGI_FORMAT_R32G32_FLOAT == 16);
static_assert(DXGI_FORMAT_R8G8B8A8_UNORM == 28 && DXGI_FORMAT_R16G16_FLOAT == 34);
static_assert(DXGI_FORMAT_D32_FLOAT == 40 && DXGI_FORMAT_R32_FLOAT == 41 && DXGI_FORMAT_R32_UINT == 42);
static_assert(DXGI_FORMAT_D24_UNORM_S8_UINT == 45 && DXGI_FORMAT_R16_UINT == 57 && DXGI_FORMAT_A8_UNORM == 65);
static_assert(DXGI_FORMAT_BC1_UNORM == 71 && DXGI_FORMAT_BC5_UNORM == 83 && DXGI_FORMAT_B5G5R5A1_UNORM == 86);
static_assert(DXGI_FORMAT_B8G8R8A8_UNORM == 87 && DXGI_FORMAT_BC7_UNORM == 98 && DXGI_FORMAT_B4G4R4A4_UNORM == 115);
static_assert(D3D_FEATURE_LEVEL_11_0 == 0xb000 && D3D11_SDK_VERSION == 7 && D3D11_CREATE_DEVICE_DEBUG == 2);
static_assert(D3D_DRIVER_TYPE_HARDWARE == 1 && D3D_DRIVER_TYPE_NULL == 3 && D3D_DRIVER_TYPE_UNKNOWN == 0);
static_assert(D3D11_BIND_SHADER_RESOURCE == 0x8 && D3D11_BIND_RENDER_TARGET == 0x20 &&
              D3D11_BIND_DEPTH_STENCIL == 0x40 && D3D11_BIND_UNORDERED_ACCESS == 0x80);
static_assert(D3D11_CPU_ACCESS_WRITE == 0x10000 && D3D11_CPU_ACCESS_READ == 0x20000);
static_assert(D3D11_RESOURCE_MISC_GENERATE_MIPS == 1 && D3D11_RESOURCE_MISC_TEXTURECUBE == 4 &&
              D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS == 0x10 && D3D11_RESOURCE_MISC_BUFFER_STRUCTURED == 0x40);
static_assert(D3D11_MAP_WRITE_DISCARD == 4 && D3D11_MAP_READ_WRITE == 3 && D3D11_ASYNC_GETDATA_DONOTFLUSH == 1);
static_assert(D3D11_QUERY_TIMESTAMP == 2 && D3D11_QUERY_TIMESTAMP_DISJOINT == 3);
// Filters are bit patterns: linear minification is 0x10 and linear magnification 0x4, together
// 0x14. The comparison variants add 0x80, giving 0x94, and 0xd5 from 0x55.
static_assert(D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT == 0x14 && D3D11_FILTER_ANISOTROPIC == 0x55 &&
              D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT == 0x94 && D3D11_FILTER_COMPARISON_ANISOTROPIC == 0xd5);
static_assert(D3D11_FILL_WIREFRAME == 2 && D3D11_COMPARISON_NEVER == 1 && D3D11_CULL_BACK == 3);
static_assert(D3D11_SRV_DIMENSION_TEXTURECUBE == 9 && D3D11_SRV_DIMENSION_BUFFEREX == 11);
// The same dimension has different values per view kind. The depth stencil list has no buffer
// entry, so its values are one lower and must not be mixed with render target ones.
static_assert(D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY == 7 && D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY == 6 &&
              D3D11_UAV_DIMENSION_TEXTURE3D == 8);
// Patch lists are numbered 32 plus the control point count, so 1 gives 33 and 32 gives 64.
static_assert(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP == 5 && D3D11_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST == 33 &&
              D3D11_PRIMITIVE_TOPOLOGY_32_CONTROL_POINT_PATCHLIST == 64);
static_assert((DXGI_USAGE_RENDER_TARGET_OUTPUT | DXGI_USAGE_SHADER_INPUT) == 0x30);
static_assert(DXGI_SWAP_EFFECT_DISCARD == 0 && DXGI_SWAP_EFFECT_FLIP_DISCARD == 4);
static_assert(D3D11_RLDO_DETAIL == 2 && D3D11_KEEP_UNORDERED_ACCESS_VIEWS == 0xffffffffu);
// Mip plus array slice times mip count: 2 + 3 * 9 = 29.
static_assert(D3D11CalcSubresource(2, 3, 9) == 29);

// --- interface identifiers --------------------------------------------------------------------

std::string guidText(const GUID& g) {
  // The text is 36 characters with its dashes, and 37 with the terminator, so it fits without
  // being cut.
  char text[40];
  // The first two bytes of Data4 form the fourth group and the other six the last. Digits are
  // lower case, as the expected strings below must be.
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

TEST(D3D11Headers, InterfaceIdentifiersAreTheRuntimeOnes) {
  struct Case {
    GUID iid;
    const char* text;
  } cases[] = {
      {__uuidof(ID3D11Device), "db6f6ddb-ac77-4e88-8253-819df9bbf140"},
      {__uuidof(ID3D11Device1), "a04bfb29-08ef-43d6-a49c-a9bdbdcbe686"},
      {__uuidof(ID3D11Device2), "9d06dffa-d1e5-4d07-83a8-1bb123f2f841"},
      {__uuidof(ID3D11Device3), "a05c8c37-d2c6-4732-b3a0-9ce0b0dc9ae6"},
      {__uuidof(ID3D11Device4), "8992ab71-02e6-4b8d-ba48-b056dcda42c4"},
      {__uuidof(ID3D11DeviceContext), "c0bfa96c-e089-44fb-8eaf-26f8796190da"},
      {__uuidof(ID3D11Texture2D), "6f15aaf2-d208-4e89-9ab4-489535d34f9c"},
      {__uuidof(ID3D11Texture3D), "037e866e-f56d-4357-a8af-9dabbe6e250e"},
      {__uuidof(ID3D11Predicate), "9eb576dd-9f77-4d86-81aa-8bab5fe490e2"},
      {__uuidof(ID3D11Counter), "6e8c49fb-a371-4770-b440-29086022b741"},
      {__uuidof(ID3D11Debug), "79cf2233-7536-4948-9d36-1e4692dc5760"},
      {__uuidof(ID3D11InfoQueue), "6543dbb6-1b48-42f5-ab82-e97ec74326f6"},
      {__uuidof(IDXGIDevice), "54ec77fa-1377-44e6-8c32-88fd5f44c84c"},
      {__uuidof(IDXGIDeviceSubObject), "3d3e0379-f9de-4d58-bb6c-18d62992f1a6"},
      {__uuidof(IDXGIFactory1), "770aae78-f26f-4dba-a829-253c83d1b387"},
      {__uuidof(IDXGIAdapter1), "29038f61-3839-4626-91fd-086879011a05"},
      {__uuidof(IDXGIDevice1), "77db970f-6276-48ba-ba28-070143b4392c"},
  };
  // Comparing text instead of raw GUIDs makes a failure print both identifiers in readable form.
  for (const Case& c : cases) EXPECT_EQ(guidText(c.iid), c.text);
}

TEST(D3D11Headers, UuidofOfAnExpressionMatchesTheIidConstant) {
  // The pointers stay null on purpose: the identifier has to come from the static type of the
  // operand, through one or two levels of pointer, without reading an object.
  ID3D11Texture2D* texture = nullptr;
  EXPECT_TRUE(IsEqualIID(__uuidof(texture), IID_ID3D11Texture2D));
  EXPECT_TRUE(IsEqualIID(__uuidof(*texture), IID_ID3D11Texture2D));
  IDXGISwapChain** swap = nullptr;
  EXPECT_TRUE(IsEqualIID(__uuidof(**swap), IID_IDXGISwapChain));
  // Guards against a comparison that says yes to everything, which would make the checks above
  // meaningless.
  EXPECT_FALSE(IsEqualIID(IID_ID3D11Texture2D, IID_ID3D11Texture3D));
}

// --- vtable slots -----------------------------------------------------------------------------

// Slot of a virtual member function under the Itanium C++ ABI used here: the pointer to member
// holds 1 + the byte offset of the slot.
template <class F>
std::size_t slotOf(F member) {
  // Such a pointer is two words, the slot or address and an adjustment of this. Another size would
  // mean a different ABI, where the decoding below does not apply.
  static_assert(sizeof(F) == 2 * sizeof(void*));
  std::uintptr_t raw[2];
  // A pointer to member cannot be cast to an integer, so its bytes are copied out.
  std::memcpy(raw, &member, sizeof raw);
  // For slot 3 the byte offset is 24 and the stored word 25, so (25 - 1) / 8 gives 3. This works
  // for virtual functions only; for others the word is a plain address.
  return (raw[0] - 1) / sizeof(void*);
}

TEST(D3D11Headers, VtableSlotsFollowTheRuntimeOrder) {
  // Slots 0 to 2 belong to IUnknown, so the first method of the device is at 3. A method added,
  // dropped or moved in the header shifts every later slot, so checks near the end of an interface
  // cover those before them.
  EXPECT_EQ(slotOf(&ID3D11Device::CreateBuffer), 3u);
  EXPECT_EQ(slotOf(&ID3D11Device::CreateTexture2D), 5u);
  EXPECT_EQ(slotOf(&ID3D11Device::CheckFeatureSupport), 33u);
  EXPECT_EQ(slotOf(&ID3D11Device::GetDeviceRemovedReason), 39u);
  EXPECT_EQ(slotOf(&ID3D11Device::GetExceptionMode), 42u);
  // A derived interface continues where its base ends: ID3D11Device stops at 42, so the first
  // method of ID3D11Device1 is 43.
  EXPECT_EQ(slotOf(&ID3D11Device1::GetImmediateContext1), 43u);
  EXPECT_EQ(slotOf(&ID3D11Device2::GetImmediateContext2), 50u);
  EXPECT_EQ(slotOf(&ID3D11Device3::CreateTexture2D1), 54u);
  EXPECT_EQ(slotOf(&ID3D11Device4::RegisterDeviceRemovedEvent), 65u);
  EXPECT_EQ(slotOf(&ID3D11Device4::UnregisterDeviceRemoved), 66u);

  // Three IUnknown methods and four from ID3D11DeviceChild come first, hence 7.
  EXPECT_EQ(slotOf(&ID3D11DeviceContext::VSSetConstantBuffers), 7u);
  EXPECT_EQ(slotOf(&ID3D11DeviceContext::DrawIndexed), 12u);
  EXPECT_EQ(slotOf(&ID3D11DeviceContext::Draw), 13u);
  EXPECT_EQ(slotOf(&ID3D11DeviceContext::Map), 14u);
  EXPECT_EQ(slotOf(&ID3D11DeviceContext::OMSetRenderTargets), 33u);
  EXPECT_EQ(slotOf(&ID3D11DeviceContext::CopySubresourceRegion), 46u);
  EXPECT_EQ(slotOf(&ID3D11DeviceContext::ClearRenderTargetView), 50u);
  EXPECT_EQ(slotOf(&ID3D11DeviceContext::CSSetConstantBuffers), 71u);
  EXPECT_EQ(slotOf(&ID3D11DeviceContext::ClearState), 110u);
  EXPECT_EQ(slotOf(&ID3D11DeviceContext::Flush), 111u);
  EXPECT_EQ(slotOf(&ID3D11DeviceContext::FinishCommandList), 114u);

  // Before Present come three methods of IUnknown, four of IDXGIObject and GetDevice of
  // IDXGIDeviceSubObject.
  EXPECT_EQ(slotOf(&IDXGISwapChain::Present), 8u);
  EXPECT_EQ(slotOf(&IDXGISwapChain::ResizeBuffers), 13u);
  EXPECT_EQ(slotOf(&IDXGIFactory::CreateSwapChain), 10u);
  EXPECT_EQ(slotOf(&IDXGIFactory1::EnumAdapters1), 12u);
  EXPECT_EQ(slotOf(&IDXGIAdapter1::GetDesc1), 10u);
  EXPECT_EQ(slotOf(&ID3D11Debug::ReportLiveDeviceObjects), 10u);
  EXPECT_EQ(slotOf(&ID3D11InfoQueue::AddStorageFilterEntries), 12u);
}

// --- format table -----------------------------------------------------------------------------

using namespace d3d11::format;

TEST(FormatInfo, PitchesFollowElementAndBlockSizes) {
  // Rows cover whole-byte texels, bit-packed and paired texels, and 4x4 blocks. R1 at width 9
  // needs 9 bits and so 2 bytes; R8G8_B8G8 at width 3 needs two pairs of 4 bytes, so 8.
  struct Case {
    DXGI_FORMAT format;
    UINT width, height;
    UINT rowPitch, rows;
    UINT64 slice;
  } cases[] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, 256, 64, 1024, 64, 65536},
      {DXGI_FORMAT_R32G32B32A32_FLOAT, 17, 3, 272, 3, 816},
      {DXGI_FORMAT_R32G32B32_FLOAT, 3, 1, 36, 1, 36},
      {DXGI_FORMAT_R16_UNORM, 7, 2, 14, 2, 28},
      {DXGI_FORMAT_R8_UNORM, 3, 3, 3, 3, 9},
      {DXGI_FORMAT_A8_UNORM, 5, 1, 5, 1, 5},
      {DXGI_FORMAT_R1_UNORM, 9, 1, 2, 1, 2},
      {DXGI_FORMAT_R8G8_B8G8_UNORM, 3, 2, 8, 2, 16},
      {DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 10, 1, 80, 1, 80},
      {DXGI_FORMAT_B5G5R5A1_UNORM, 4, 4, 8, 4, 32},
      {DXGI_FORMAT_BC1_UNORM, 256, 64, 512, 16, 8192},
      {DXGI_FORMAT_BC1_UNORM, 1, 1, 8, 1, 8},
      {DXGI_FORMAT_BC3_UNORM, 5, 5, 32, 2, 64},
      {DXGI_FORMAT_BC4_SNORM, 8, 8, 16, 2, 32},
      {DXGI_FORMAT_BC7_UNORM, 4, 4, 16, 1, 16},
      {DXGI_FORMAT_BC5_UNORM, 2, 2, 16, 1, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.width << "x" << c.height);
    // Pitches are tight, with no alignment added: three R32G32B32 texels take 3 * 12 = 36 bytes.
    EXPECT_EQ(rowPitch(c.format, c.width), c.rowPitch);
    // Counts rows of blocks for compressed formats: BC1 at height 64 has 16 rows, and BC3 at
    // height 5 rounds up to 2.
    EXPECT_EQ(rowCount(c.format, c.height), c.rows);
    EXPECT_EQ(depthPitch(c.format, c.width, c.height), c.slice);
    // The last argument is the depth; slices follow each other without padding, so three take
    // three times one slice.
    EXPECT_EQ(subresourceSize(c.format, c.width, c.height, 3), 3 * c.slice);
  }
}

TEST(FormatInfo, MipChainsAndSubresourceOffsets) {
  // The longest side sets the count: 256 halves eight times to reach 1, which makes 9 levels. For
  // 5x3 the sides go 5, 2, 1, rounding down, and in a volume the depth counts too, so 32 gives 6.
  EXPECT_EQ(fullMipCount(256, 64), 9u);
  EXPECT_EQ(fullMipCount(1, 1), 1u);
  EXPECT_EQ(fullMipCount(5, 3), 3u);
  EXPECT_EQ(fullMipCount(4, 4, 32), 6u);
  EXPECT_EQ(mipDimension(5, 1), 2u);
  EXPECT_EQ(mipDimension(5, 7), 1u);
  // Level 40 exceeds the width of a UINT, where a plain shift would be undefined, yet the answer
  // still has to be 1.
  EXPECT_EQ(mipDimension(5, 40), 1u);

  // 256x64 RGBA8 with 9 mips: one slice is 21847 texels.
  const UINT64 slice = 21847 * 4;
  // After the format come width, height, depth, mip count, array size and sample count, so this is
  // two array slices of nine mips.
  EXPECT_EQ(textureSize(DXGI_FORMAT_R8G8B8A8_UNORM, 256, 64, 1, 9, 2, 1), 2 * slice);
  SubresourceLayout layout{};
  // The index is 1 + 1 * 9 = 10, mip 1 of the second array slice. Its offset is therefore one full
  // slice plus the 65536 bytes of mip 0.
  ASSERT_TRUE(subresourceLayout(DXGI_FORMAT_R8G8B8A8_UNORM, 256, 64, 1, 9, 2, 1, D3D11CalcSubresource(1, 1, 9), &layout));
  EXPECT_EQ(layout.width, 128u);
  EXPECT_EQ(layout.height, 32u);
  EXPECT_EQ(layout.rowPitch, 512u);
  EXPECT_EQ(layout.size, 16384u);
  EXPECT_EQ(layout.offset, slice + 65536);
  // Two slices of nine mips have the indices 0 to 17, so 18 is the first one refused.
  EXPECT_FALSE(subresourceLayout(DXGI_FORMAT_R8G8B8A8_UNORM, 256, 64, 1, 9, 2, 1, 18, &layout));

  // BC1 mips below 4x4 still take one whole block; a volume mip keeps its depth slices.
  ASSERT_TRUE(subresourceLayout(DXGI_FORMAT_BC1_UNORM, 8, 8, 1, 4, 1, 1, 3, &layout));
  EXPECT_EQ(layout.size, 8u);
  // Mip 0 is 8x8, four blocks of 8 bytes, or 32. Mips 1 and 2 take one block each, so mip 3 starts
  // at 48.
  EXPECT_EQ(layout.offset, 32u + 8u + 8u);
  ASSERT_TRUE(subresourceLayout(DXGI_FORMAT_R32_FLOAT, 4, 4, 4, 3, 1, 1, 1, &layout));
  // Depth halves with each mip like the other sides: mip 1 is 2x2x2, two slices of 16 bytes,
  // placed after the 4 * 4 * 4 * 4 = 256 bytes of mip 0.
  EXPECT_EQ(layout.depth, 2u);
  EXPECT_EQ(layout.depthPitch, 16u);
  EXPECT_EQ(layout.size, 32u);
  EXPECT_EQ(layout.offset, 256u);

  // Multisampled textures store every sample.
  EXPECT_EQ(textureSize(DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16, 1, 1, 1, 4), 16u * 16u * 4u * 4u);
}

TEST(FormatInfo, FamiliesAndViewFormats) {
  EXPECT_EQ(familyOf(DXGI_FORMAT_D24_UNORM_S8_UINT), DXGI_FORMAT_R24G8_TYPELESS);
  // A format with no typeless parent is its own family.
  EXPECT_EQ(familyOf(DXGI_FORMAT_R11G11B10_FLOAT), DXGI_FORMAT_R11G11B10_FLOAT);
  EXPECT_EQ(familyOf(DXGI_FORMAT_B8G8R8A8_UNORM_SRGB), DXGI_FORMAT_B8G8R8A8_TYPELESS);
  // A typeless resource takes typed views of its own family. A typed resource takes only its own
  // format, so even the sRGB twin is refused, and an unknown view format does not match.
  struct Case {
    DXGI_FORMAT resource, view;
    bool ok;
  } cases[] = {
      {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT, true},
      {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS, true},
      {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_D32_FLOAT, true},
      {DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, true},
      {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, true},
      {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, false},
      {DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_B8G8R8A8_UNORM, false},
      {DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R32_FLOAT, false},
      {DXGI_FORMAT_BC1_TYPELESS, DXGI_FORMAT_BC1_UNORM_SRGB, true},
      {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_UNKNOWN, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(viewFormatCompatible(c.resource, c.view), c.ok) << c.resource << " as " << c.view;
  // A typeless resource has no format to fall back on, so a view of it has to name one; a typed
  // resource lends its own.
  EXPECT_EQ(defaultViewFormat(DXGI_FORMAT_R32_TYPELESS), DXGI_FORMAT_UNKNOWN);
  EXPECT_EQ(defaultViewFormat(DXGI_FORMAT_R16_FLOAT), DXGI_FORMAT_R16_FLOAT);
}

TEST(FormatInfo, SupportBitsPerBindKind) {
  EXPECT_TRUE(supports(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_FORMAT_SUPPORT_RENDER_TARGET |
                                                       D3D11_FORMAT_SUPPORT_SHADER_SAMPLE |
                                                       D3D11_FORMAT_SUPPORT_MIP_AUTOGEN | D3D11_FORMAT_SUPPORT_DISPLAY));
  EXPECT_TRUE(supports(DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL));
  EXPECT_FALSE(supports(DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_FORMAT_SUPPORT_RENDER_TARGET));
  EXPECT_FALSE(supports(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL));
  EXPECT_TRUE(supports(DXGI_FORMAT_BC1_UNORM, D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE));
  EXPECT_FALSE(supports(DXGI_FORMAT_BC1_UNORM, D3D11_FORMAT_SUPPORT_RENDER_TARGET));
  // Compressed formats are stored in 4x4 blocks, which a one-dimensional texture cannot hold.
  EXPECT_FALSE(supports(DXGI_FORMAT_BC1_UNORM, D3D11_FORMAT_SUPPORT_TEXTURE1D));
  EXPECT_TRUE(supports(DXGI_FORMAT_R32_UINT, D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER));
  // Same size as R32_UINT, but indices have to be unsigned integers, so the element size alone
  // must not decide.
  EXPECT_FALSE(supports(DXGI_FORMAT_R32_FLOAT, D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER));
  EXPECT_TRUE(supports(DXGI_FORMAT_R32_FLOAT, D3D11_FORMAT_SUPPORT_TYPED_UNORDERED_ACCESS_VIEW));
  EXPECT_FALSE(supports(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, D3D11_FORMAT_SUPPORT_TYPED_UNORDERED_ACCESS_VIEW));
  // Integer formats can be loaded but not filtered, so the sample bit stays off.
  EXPECT_FALSE(supports(DXGI_FORMAT_R32_UINT, D3D11_FORMAT_SUPPORT_SHADER_SAMPLE));
  // Formats without support, and values that are no format, both answer 0, so a caller may test
  // bits without checking the value first.
  EXPECT_EQ(support(DXGI_FORMAT_NV12), 0u);
  EXPECT_EQ(support(static_cast<DXGI_FORMAT>(500)), 0u);
  EXPECT_FALSE(isKnown(static_cast<DXGI_FORMAT>(120)));
  EXPECT_TRUE(isDepth(DXGI_FORMAT_D16_UNORM) && !hasStencil(DXGI_FORMAT_D16_UNORM));
  // Despite its name, R32_FLOAT_X8X24_TYPELESS has a typed depth part and is used as a view
  // format, so the name alone cannot decide.
  EXPECT_TRUE(isTypeless(DXGI_FORMAT_R32G8X24_TYPELESS) && !isTypeless(DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS));
  // For a compressed format the element is a whole 4x4 block, not a texel.
  EXPECT_EQ(bytesPerElement(DXGI_FORMAT_BC2_UNORM), 16u);
  EXPECT_EQ(bytesPerElement(DXGI_FORMAT_R16G16B16A16_FLOAT), 8u);
}

}  // namespace
