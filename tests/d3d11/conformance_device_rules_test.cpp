// Documented runtime rules, a table of cases each: format support and creation per feature
// level, queries against predicates, the out values of failed calls, array views of one slice,
// and D3D11CreateDeviceAndSwapChain without a device to make. Real API only.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "conformance_device_util.h"

namespace {

using conformance::bufferDesc;
using conformance::Com;
using conformance::DeviceFixture;
using conformance::tex2d;

constexpr D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_9_1, D3D_FEATURE_LEVEL_9_3, D3D_FEATURE_LEVEL_10_0,
                                         D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_11_0};

Com<ID3D11Device> deviceAt(D3D_FEATURE_LEVEL level) {
  Com<ID3D11Device> device;
  EXPECT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                    device.put(), nullptr, nullptr));
  if (device) {
    EXPECT_EQ(level, device->GetFeatureLevel());
  }
  return device;
}

// ---- format support per feature level -----------------------------------------------------------

// One support bit of one format at the levels of kLevels (9_1, 9_3, 10_0, 10_1, 11_0).
struct SupportCase {
  const char* what;
  DXGI_FORMAT format;
  UINT bit;
  bool at[5];
};

TEST(ConformanceLevels, FormatSupportFollowsTheFeatureLevel) {
  const UINT BUFFER = D3D11_FORMAT_SUPPORT_BUFFER, COMPARE = D3D11_FORMAT_SUPPORT_SHADER_SAMPLE_COMPARISON,
             DISPLAY = D3D11_FORMAT_SUPPORT_DISPLAY, BLEND = D3D11_FORMAT_SUPPORT_BLENDABLE,
             SO = D3D11_FORMAT_SUPPORT_SO_BUFFER, MSLOAD = D3D11_FORMAT_SUPPORT_MULTISAMPLE_LOAD,
             TEX2D = D3D11_FORMAT_SUPPORT_TEXTURE2D;
  const SupportCase cases[] = {
      // 9_x has no typed buffer views and no stream output.
      {"R8G8B8A8 typed buffers", DXGI_FORMAT_R8G8B8A8_UNORM, BUFFER, {false, false, true, true, true}},
      {"R32 float typed buffers", DXGI_FORMAT_R32_FLOAT, BUFFER, {false, false, true, true, true}},
      {"R32G32B32A32 stream output", DXGI_FORMAT_R32G32B32A32_FLOAT, SO, {false, false, true, true, true}},
      {"R8G8B8A8 multisample loads", DXGI_FORMAT_R8G8B8A8_UNORM, MSLOAD, {false, false, true, true, true}},
      // Comparison sampling: at 9_x only through the depth formats' shader views.
      {"R32 float comparison", DXGI_FORMAT_R32_FLOAT, COMPARE, {false, false, true, true, true}},
      {"R24 depth view comparison", DXGI_FORMAT_R24_UNORM_X8_TYPELESS, COMPARE, {true, true, true, true, true}},
      // Scan-out at 9_x: R8G8B8A8_UNORM, its sRGB form and B8G8R8A8_UNORM.
      {"R8G8B8A8 scan-out", DXGI_FORMAT_R8G8B8A8_UNORM, DISPLAY, {true, true, true, true, true}},
      {"B8G8R8A8 scan-out", DXGI_FORMAT_B8G8R8A8_UNORM, DISPLAY, {true, true, true, true, true}},
      {"R16G16B16A16 float scan-out", DXGI_FORMAT_R16G16B16A16_FLOAT, DISPLAY, {false, false, true, true, true}},
      {"R10G10B10A2 scan-out", DXGI_FORMAT_R10G10B10A2_UNORM, DISPLAY, {false, false, true, true, true}},
      // Blending of R32G32B32A32_FLOAT targets comes with 10_1.
      {"R32G32B32A32 float blending", DXGI_FORMAT_R32G32B32A32_FLOAT, BLEND, {false, false, false, true, true}},
      {"R16G16B16A16 float blending", DXGI_FORMAT_R16G16B16A16_FLOAT, BLEND, {true, true, true, true, true}},
      // BC4 and BC5 from 10_0, BC6H and BC7 from 11_0.
      {"BC4 textures", DXGI_FORMAT_BC4_UNORM, TEX2D, {false, false, true, true, true}},
      {"BC3 textures", DXGI_FORMAT_BC3_UNORM, TEX2D, {true, true, true, true, true}},
      {"BC6H textures", DXGI_FORMAT_BC6H_UF16, TEX2D, {false, false, false, false, true}},
  };
  for (std::size_t l = 0; l < std::size(kLevels); ++l) {
    Com<ID3D11Device> device = deviceAt(kLevels[l]);
    ASSERT_TRUE(device);
    for (const SupportCase& c : cases) {
      if (conformance::rowSkipped(c.what)) continue;
      UINT bits = 0;
      const HRESULT hr = device->CheckFormatSupport(c.format, &bits);
      EXPECT_EQ(c.at[l], SUCCEEDED(hr) && (bits & c.bit) != 0) << c.what << " at level " << std::hex << kLevels[l];
    }
  }
}

// Creation below 11_0 checks that level's format support.
struct CreationCase {
  const char* what;
  D3D11_TEXTURE2D_DESC desc;
  bool at[5];
};

TEST(ConformanceLevels, TextureCreationChecksTheLevelsSupport) {
  const UINT SRV = D3D11_BIND_SHADER_RESOURCE, UAV = D3D11_BIND_UNORDERED_ACCESS;
  const CreationCase cases[] = {
      {"R8G8B8A8 texture", tex2d(64, 64), {true, true, true, true, true}},
      {"BC4 texture", tex2d(64, 64, DXGI_FORMAT_BC4_UNORM), {false, false, true, true, true}},
      {"BC7 texture", tex2d(64, 64, DXGI_FORMAT_BC7_UNORM), {false, false, false, false, true}},
      {"typed unordered-access texture", tex2d(64, 64, DXGI_FORMAT_R32_FLOAT, SRV | UAV),
       {false, false, false, false, true}},
  };
  for (std::size_t l = 0; l < std::size(kLevels); ++l) {
    Com<ID3D11Device> device = deviceAt(kLevels[l]);
    ASSERT_TRUE(device);
    for (const CreationCase& c : cases) {
      if (conformance::rowSkipped(c.what)) continue;
      Com<ID3D11Texture2D> texture;
      const HRESULT hr = device->CreateTexture2D(&c.desc, nullptr, texture.put());
      EXPECT_EQ(c.at[l] ? S_OK : E_INVALIDARG, hr) << c.what << " at level " << std::hex << kLevels[l];
    }
  }
}

// ---- queries and predicates ---------------------------------------------------------------------

using ConformanceRules = DeviceFixture;

struct QueryCase {
  const char* what;
  D3D11_QUERY type;
  bool predicate;         // CreateQuery makes an ID3D11Predicate
  bool createPredicate;   // CreatePredicate takes the description
};

TEST_F(ConformanceRules, QueriesAndPredicates) {
  const QueryCase cases[] = {
      {"event", D3D11_QUERY_EVENT, false, false},
      {"occlusion", D3D11_QUERY_OCCLUSION, false, false},
      {"timestamp", D3D11_QUERY_TIMESTAMP, false, false},
      {"timestamp disjoint", D3D11_QUERY_TIMESTAMP_DISJOINT, false, false},
      {"pipeline statistics", D3D11_QUERY_PIPELINE_STATISTICS, false, false},
      {"occlusion predicate", D3D11_QUERY_OCCLUSION_PREDICATE, true, true},
      {"stream-output statistics", D3D11_QUERY_SO_STATISTICS, false, false},
      {"stream-output overflow predicate", D3D11_QUERY_SO_OVERFLOW_PREDICATE, true, true},
      {"stream 0 statistics", D3D11_QUERY_SO_STATISTICS_STREAM0, false, false},
      {"stream 0 overflow predicate", D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM0, true, false},
      {"stream 1 overflow predicate", D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM1, true, false},
      {"stream 2 overflow predicate", D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM2, true, false},
      {"stream 3 overflow predicate", D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM3, true, false},
  };
  for (const QueryCase& c : cases) {
    if (conformance::rowSkipped(c.what)) continue;
    const D3D11_QUERY_DESC desc{c.type, 0};
    // A null out pointer validates only.
    EXPECT_EQ(S_FALSE, device->CreateQuery(&desc, nullptr)) << c.what;
    Com<ID3D11Query> query;
    ASSERT_EQ(S_OK, device->CreateQuery(&desc, query.put())) << c.what;
    Com<ID3D11Predicate> asPredicate;
    EXPECT_EQ(c.predicate ? S_OK : E_NOINTERFACE,
              query->QueryInterface(__uuidof(ID3D11Predicate), reinterpret_cast<void**>(asPredicate.put())))
        << c.what;
    // CreatePredicate takes the occlusion and overflow predicates only, not the per-stream ones.
    Com<ID3D11Predicate> predicate;
    EXPECT_EQ(c.createPredicate ? S_OK : E_INVALIDARG, device->CreatePredicate(&desc, predicate.put())) << c.what;
    EXPECT_EQ(c.createPredicate, bool(predicate)) << c.what;
    EXPECT_EQ(c.createPredicate ? S_FALSE : E_INVALIDARG, device->CreatePredicate(&desc, nullptr)) << c.what;
  }
}

// ---- out values of failed calls -----------------------------------------------------------------

// Checks that share a set-up, one row each.
struct CheckRow {
  const char* what;
  std::function<void()> check;
};
void runRows(const std::vector<CheckRow>& rows) {
  for (const CheckRow& row : rows) {
    if (conformance::rowSkipped(row.what)) continue;
    SCOPED_TRACE(row.what);
    row.check();
  }
}

TEST_F(ConformanceRules, FailedCallsLeaveDefinedOutValues) {
  Com<ID3D11Texture2D> texture;
  const auto desc = tex2d(8, 8);
  ASSERT_EQ(S_OK, device->CreateTexture2D(&desc, nullptr, texture.put()));
  // A refused Map (DEFAULT usage) of a mapped-subresource holding other values.
  auto refusedMap = [&] {
    D3D11_MAPPED_SUBRESOURCE mapped;
    mapped.pData = &mapped;
    mapped.RowPitch = mapped.DepthPitch = 77;
    EXPECT_EQ(E_INVALIDARG, context->Map(texture.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
    return mapped;
  };
  // A failed quality-level query of `samples`.
  auto failedLevels = [&](UINT samples) {
    UINT levels = 99;
    EXPECT_TRUE(FAILED(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, samples, &levels)));
    return levels;
  };
  runRows({
      {"refused map pointer", [&] { EXPECT_EQ(nullptr, refusedMap().pData); }},
      {"refused map pitches",
       [&] {
         const D3D11_MAPPED_SUBRESOURCE mapped = refusedMap();
         EXPECT_EQ(0u, mapped.RowPitch);
         EXPECT_EQ(0u, mapped.DepthPitch);
       }},
      {"quality levels of no samples", [&] { EXPECT_EQ(0u, failedLevels(0)); }},
      {"quality levels of too many samples", [&] { EXPECT_EQ(0u, failedLevels(64)); }},
  });
}

TEST_F(ConformanceRules, PrivateDataOfAMissingEntry) {
  Com<ID3D11Buffer> buffer;
  const auto desc = bufferDesc(16, D3D11_BIND_CONSTANT_BUFFER);
  ASSERT_EQ(S_OK, device->CreateBuffer(&desc, nullptr, buffer.put()));
  const GUID key = {0x13579bdf, 0x2468, 0xace0, {1, 2, 3, 4, 5, 6, 7, 8}};
  runRows({
      // Nothing stored: DXGI_ERROR_NOT_FOUND, the size 0 and the data untouched.
      {"reading a missing entry",
       [&] {
         UINT size = 4;
         UINT data = 0x5a5a5a5a;
         EXPECT_EQ(DXGI_ERROR_NOT_FOUND, buffer->GetPrivateData(key, &size, &data));
         EXPECT_EQ(0u, size);
         EXPECT_EQ(0x5a5a5a5au, data);
       }},
      // Deleting what is not there answers S_OK, on either road, on children and the device.
      {"deleting missing data",
       [&] {
         EXPECT_EQ(S_OK, buffer->SetPrivateData(key, 0, nullptr));
         EXPECT_EQ(S_OK, device->SetPrivateData(key, 0, nullptr));
       }},
      {"deleting a missing interface",
       [&] {
         EXPECT_EQ(S_OK, buffer->SetPrivateDataInterface(key, nullptr));
         EXPECT_EQ(S_OK, device->SetPrivateDataInterface(key, nullptr));
       }},
  });
}

// ---- views --------------------------------------------------------------------------------------

struct ArrayViewCase {
  const char* what;
  UINT arraySize, first;
};

TEST_F(ConformanceRules, AnArrayViewOfOneSliceKeepsItsDimension) {
  const ArrayViewCase cases[] = {
      {"one slice of four", 4, 2},
      {"the only slice", 1, 0},
  };
  for (const ArrayViewCase& c : cases) {
    if (conformance::rowSkipped(c.what)) continue;
    const auto desc = tex2d(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM,
                            D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 1, c.arraySize);
    Com<ID3D11Texture2D> texture;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&desc, nullptr, texture.put())) << c.what;
    D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
    srv.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
    srv.Texture2DArray = {0, 1, c.first, 1};
    Com<ID3D11ShaderResourceView> view;
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(texture.get(), &srv, view.put())) << c.what;
    D3D11_SHADER_RESOURCE_VIEW_DESC got{};
    view->GetDesc(&got);
    EXPECT_EQ(D3D11_SRV_DIMENSION_TEXTURE2DARRAY, got.ViewDimension) << c.what;
    EXPECT_EQ(c.first, got.Texture2DArray.FirstArraySlice) << c.what;
    EXPECT_EQ(1u, got.Texture2DArray.ArraySize) << c.what;

    D3D11_RENDER_TARGET_VIEW_DESC rtv{};
    rtv.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    rtv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
    rtv.Texture2DArray = {0, c.first, 1};
    Com<ID3D11RenderTargetView> target;
    ASSERT_EQ(S_OK, device->CreateRenderTargetView(texture.get(), &rtv, target.put())) << c.what;
    D3D11_RENDER_TARGET_VIEW_DESC gotTarget{};
    target->GetDesc(&gotTarget);
    EXPECT_EQ(D3D11_RTV_DIMENSION_TEXTURE2DARRAY, gotTarget.ViewDimension) << c.what;
  }
}

// ---- D3D11CreateDeviceAndSwapChain --------------------------------------------------------------

TEST(ConformanceCreateDevice, WithASwapChainButNoDeviceOutValidatesOnly) {
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc = {64, 64, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                     DXGI_MODE_SCALING_UNSPECIFIED};
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 1;
  desc.OutputWindow = nullptr;
  desc.Windowed = TRUE;
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_10_1;
  D3D_FEATURE_LEVEL got = D3D_FEATURE_LEVEL(0);
  IDXGISwapChain* swapChain = reinterpret_cast<IDXGISwapChain*>(std::uintptr_t(0x10));
  EXPECT_EQ(S_FALSE, D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                                   D3D11_SDK_VERSION, &desc, &swapChain, nullptr, &got, nullptr));
  EXPECT_EQ(D3D_FEATURE_LEVEL_10_1, got);
  EXPECT_EQ(nullptr, swapChain);
}

}  // namespace

// ---- copies between block-compressed and uncompressed formats per feature level ---------------

namespace {

// The first bytes of a 4x4 texture of `f` after CopyResource from `src`, read through a staging copy.
std::vector<std::uint8_t> firstRow(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture,
                                   UINT bytes) {
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  Com<ID3D11Texture2D> staging;
  EXPECT_EQ(S_OK, device->CreateTexture2D(&desc, nullptr, staging.put()));
  if (!staging) return {};
  context->CopyResource(staging.get(), texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  EXPECT_EQ(S_OK, context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped));
  if (mapped.pData == nullptr) return {};
  const auto* p = static_cast<const std::uint8_t*>(mapped.pData);
  std::vector<std::uint8_t> row(p, p + bytes);
  context->Unmap(staging.get(), 0);
  return row;
}

struct BlockCopyCase {
  const char* what;
  DXGI_FORMAT block, plain;
  UINT blockBytes;
};

}  // namespace

TEST(ConformanceLevels, BlockCompressedCopiesFromLevel10_1) {
  const BlockCopyCase cases[] = {
      {"BC1 and R16G16B16A16", DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM, 8},
      {"BC4 and R32G32", DXGI_FORMAT_BC4_UNORM, DXGI_FORMAT_R32G32_UINT, 8},
      {"BC2 and R32G32B32A32", DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_R32G32B32A32_UINT, 16},
  };
  for (D3D_FEATURE_LEVEL level : {D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_11_0}) {
    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
    ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                      device.put(), nullptr, context.put()));
    for (const BlockCopyCase& c : cases) {
      if (conformance::rowSkipped(c.what)) continue;
      // A 16x16 block texture has 4x4 blocks; the uncompressed side has a texel per block.
      std::vector<std::uint8_t> blockBytes(16 * c.blockBytes, 0x11), plainBytes(16 * c.blockBytes, 0x77);
      const auto blockDesc = tex2d(16, 16, c.block);
      const auto plainDesc = tex2d(4, 4, c.plain);
      const D3D11_SUBRESOURCE_DATA blockData{blockBytes.data(), 4 * c.blockBytes, 0};
      const D3D11_SUBRESOURCE_DATA plainData{plainBytes.data(), 4 * c.blockBytes, 0};
      Com<ID3D11Texture2D> block, plain;
      ASSERT_EQ(S_OK, device->CreateTexture2D(&blockDesc, &blockData, block.put())) << c.what;
      ASSERT_EQ(S_OK, device->CreateTexture2D(&plainDesc, &plainData, plain.put())) << c.what;
      context->CopyResource(plain.get(), block.get());
      const bool copies = level >= D3D_FEATURE_LEVEL_10_1;
      EXPECT_EQ(std::vector<std::uint8_t>(c.blockBytes, copies ? 0x11 : 0x77),
                firstRow(device.get(), context.get(), plain.get(), c.blockBytes))
          << c.what << " at level " << std::hex << level;
    }
  }
}
