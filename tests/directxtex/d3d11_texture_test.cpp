// Textures and views made from images on the software device, and captures read back through
// staging copies, saved and reopened.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <d3d11/test_control.h>

#include "image_fixtures.h"

using namespace DirectX;

namespace {

// Owns one reference to a COM object and releases it at scope exit. Holders stay where they are
// declared: a copy would share the pointer without an AddRef, and both destructors would then
// release it.
template <class T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
  // Gives the address to fill as an out-parameter. It does not release a pointer already held, so
  // call it only on an empty holder.
  T** put() { return &p; }
  T* operator->() const { return p; }
};

// Each test gets its own device and context. Holders local to a test body are destroyed before
// TearDown runs, which is what lets TearDown count the objects still alive on the device.
class DeviceTest : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, but TearDown still runs, hence its null checks.
  void SetUp() override {
    D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                device.put(), nullptr, context.put()),
              S_OK);
  }
  void TearDown() override {
    // Unbinds everything from the pipeline, so the context keeps no views or resources alive when
    // they are counted.
    if (context.p) context->ClearState();
    // Nothing the library made outlives its last reference.
    if (device.p) {
      // The context has to go before the count, or it could show up as a live object. Clearing the
      // pointer afterwards stops the holder's destructor from releasing it a second time.
      context->Release();
      context.p = nullptr;
      // Only the device itself is left.
      EXPECT_LE(d3d11::test::liveObjects(device.p).size(), 1u);
    }
  }
  // A file in a fresh directory under the temporary folder, removed afterwards.
  std::wstring tempFile(const std::string& name) {
    // The directory is made on the first call and shared by later calls in the same test. Process
    // id and test name keep parallel runs apart. Only the directory is created, not the file or
    // any subdirectory inside the name.
    if (dir.empty()) {
      dir = std::filesystem::temp_directory_path() / ("texlib-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
      std::filesystem::create_directories(dir);
    }
    std::filesystem::path p = dir / name;
    return p.wstring();
  }
  // Runs after TearDown. An empty path means the test never asked for a file, so there is nothing
  // to remove.
  ~DeviceTest() override {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  // Binary mode keeps the bytes free of newline translation. A file that cannot be opened gives an
  // empty vector, not an error.
  static std::vector<uint8_t> readFile(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  Com<ID3D11Device> device;
  Com<ID3D11DeviceContext> context;
  std::filesystem::path dir;
};

// Since 13 is odd, the values run through all 256 bytes before repeating: 5, 18, 31 and so on.
// Shifted or missing data therefore shows up in a byte comparison, which a constant fill would not
// reveal.
void fillPattern(ScratchImage& image) {
  for (size_t i = 0; i < image.GetPixelsSize(); ++i) image.GetPixels()[i] = uint8_t(i * 13 + 5);
}

// One row of the table: how to build the image, and the view dimension expected from its metadata.
// PrintTo makes a failure show the case name instead of raw bytes.
struct ViewCase {
  const char* name;
  std::function<HRESULT(ScratchImage&)> make;
  D3D11_SRV_DIMENSION dimension;

  friend void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }
};

class ViewTable : public DeviceTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(ViewTable, ViewKindLevelsAndCapturedBytesMatchTheImage) {
  ScratchImage image;
  ASSERT_EQ(GetParam().make(image), S_OK);
  // The pattern must be in place before the view is created, because an immutable texture takes
  // its contents at creation and cannot be written later.
  fillPattern(image);
  const TexMetadata& m = image.GetMetadata();
  Com<ID3D11ShaderResourceView> view;
  ASSERT_EQ(CreateShaderResourceViewEx(device.p, image.GetImages(), image.GetImageCount(), m, D3D11_USAGE_IMMUTABLE,
                                       D3D11_BIND_SHADER_RESOURCE, 0, 0, CREATETEX_DEFAULT, view.put()),
            S_OK);
  D3D11_SHADER_RESOURCE_VIEW_DESC vd{};
  view->GetDesc(&vd);
  EXPECT_EQ(vd.ViewDimension, GetParam().dimension);
  EXPECT_EQ(vd.Format, m.format);
  EXPECT_EQ(vd.Texture2D.MipLevels, m.mipLevels);  // MipLevels sits at the same place in every view kind

  // GetResource adds a reference, which this holder gives back. It is the only route to the
  // texture, as the create call returns just the view.
  Com<ID3D11Resource> resource;
  view->GetResource(resource.put());
  ScratchImage captured;
  ASSERT_EQ(CaptureTexture(device.p, context.p, resource.p, captured), S_OK);
  EXPECT_EQ(captured.GetMetadata().mipLevels, m.mipLevels);
  EXPECT_EQ(captured.GetMetadata().arraySize, m.arraySize);
  EXPECT_EQ(captured.GetMetadata().depth, m.depth);
  EXPECT_EQ(captured.GetMetadata().IsCubemap(), m.IsCubemap());
  // Fatal on purpose: with different sizes, the memcmp below would read past the shorter buffer.
  ASSERT_EQ(captured.GetPixelsSize(), image.GetPixelsSize());
  EXPECT_EQ(std::memcmp(captured.GetPixels(), image.GetPixels(), image.GetPixelsSize()), 0);
}

// A level count of 0 asks for the full chain, so 16x8 gives five levels: 16x8, 8x4, 4x2, 2x1 and
// 1x1. The 8x8x4 volume gets four, its depth halving as well: 4, 2, 1, 1. Two cubes are stored as
// twelve array items, which is why that case expects a cube array view.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ViewTable,
    ::testing::Values(
        ViewCase{"plain_mips", [](ScratchImage& s) { return s.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM, 16, 8, 1, 0); },
                 D3D11_SRV_DIMENSION_TEXTURE2D},
        ViewCase{"bc1", [](ScratchImage& s) { return s.Initialize2D(DXGI_FORMAT_BC1_UNORM, 16, 16, 1, 3); },
                 D3D11_SRV_DIMENSION_TEXTURE2D},
        ViewCase{"array", [](ScratchImage& s) { return s.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 3, 2); },
                 D3D11_SRV_DIMENSION_TEXTURE2DARRAY},
        ViewCase{"cube", [](ScratchImage& s) { return s.InitializeCube(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 1, 0); },
                 D3D11_SRV_DIMENSION_TEXTURECUBE},
        ViewCase{"cube_array", [](ScratchImage& s) { return s.InitializeCube(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 2, 1); },
                 D3D11_SRV_DIMENSION_TEXTURECUBEARRAY},
        ViewCase{"volume", [](ScratchImage& s) { return s.Initialize3D(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 4, 0); },
                 D3D11_SRV_DIMENSION_TEXTURE3D},
        ViewCase{"one_d", [](ScratchImage& s) { return s.Initialize1D(DXGI_FORMAT_R8G8B8A8_UNORM, 16, 1, 0); },
                 D3D11_SRV_DIMENSION_TEXTURE1D}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceTest, FewerImagesThanTheMetadataNamesIsRefusedBeforeTheDevice) {
  ScratchImage image;
  ASSERT_EQ(image.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 1, 0), S_OK);
  Com<ID3D11ShaderResourceView> view;
  // The full chain of an 8x8 image has four levels (8, 4, 2, 1), so the metadata describes four
  // images while only two are passed.
  EXPECT_EQ(CreateShaderResourceViewEx(device.p, image.GetImages(), 2, image.GetMetadata(), D3D11_USAGE_IMMUTABLE,
                                       D3D11_BIND_SHADER_RESOURCE, 0, 0, CREATETEX_DEFAULT, view.put()),
            E_FAIL);
  EXPECT_EQ(view.p, nullptr);
}

TEST_F(DeviceTest, MultisampledTargetIsResolvedBeforeCapture) {
  D3D11_TEXTURE2D_DESC d{};
  d.Width = 8;
  d.Height = 4;
  // Direct3D accepts a multisampled texture only with a single mip level.
  d.MipLevels = 1;
  d.ArraySize = 1;
  d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  // Four samples per pixel. Such a texture cannot be copied straight into a single-sampled staging
  // texture, so the capture needs a resolve in between.
  d.SampleDesc = {4, 0};
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = D3D11_BIND_RENDER_TARGET;
  Com<ID3D11Texture2D> target;
  ASSERT_EQ(device->CreateTexture2D(&d, nullptr, target.put()), S_OK);
  Com<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(device->CreateRenderTargetView(target.p, nullptr, rtv.put()), S_OK);
  const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  // The clear gives all samples of a pixel the same colour, so averaging them in the resolve
  // returns that colour unchanged.
  context->ClearRenderTargetView(rtv.p, colour);

  ScratchImage captured;
  ASSERT_EQ(CaptureTexture(device.p, context.p, target.p, captured), S_OK);
  ASSERT_EQ(captured.GetImageCount(), 1u);
  const uint8_t* px = captured.GetImages()->pixels;
  EXPECT_EQ(px[0], 255);
  // 0.5 * 255 is 127.5, which may round either way, so a difference of one is allowed.
  EXPECT_NEAR(px[1], 128, 1);
  EXPECT_EQ(px[2], 0);
  EXPECT_EQ(px[3], 255);
}

TEST_F(DeviceTest, CaptureSavedAsDdsAndPngReopensWithTheSameBytes) {
  ScratchImage image;
  // One item with one level, because the same capture also goes to PNG, which takes a single
  // image. Eight-bit RGBA is lossless in both formats, so exact bytes can be expected.
  ASSERT_EQ(image.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16, 1, 1), S_OK);
  fillPattern(image);
  Com<ID3D11ShaderResourceView> view;
  ASSERT_EQ(CreateShaderResourceView(device.p, image.GetImages(), image.GetImageCount(), image.GetMetadata(), view.put()),
            S_OK);
  Com<ID3D11Resource> resource;
  view->GetResource(resource.put());
  ScratchImage captured;
  ASSERT_EQ(CaptureTexture(device.p, context.p, resource.p, captured), S_OK);

  std::wstring dds = tempFile("capture.dds");
  std::wstring png = tempFile("capture.png");
  ASSERT_EQ(SaveToDDSFile(captured.GetImages(), captured.GetImageCount(), captured.GetMetadata(), DDS_FLAGS_NONE,
                          dds.c_str()),
            S_OK);
  ASSERT_EQ(SaveToWICFile(captured.GetImages(), captured.GetImageCount(), WIC_FLAGS_NONE, GUID_ContainerFormatPng,
                          png.c_str()),
            S_OK);
  for (const std::wstring& path : {dds, png}) {
    std::vector<uint8_t> bytes = readFile(path);
    ScratchImage back;
    // The memory loaders are told the format by the choice made here; both results are held to the
    // same checks against the original image, not the capture.
    HRESULT hr = path == dds ? LoadFromDDSMemory(bytes.data(), bytes.size(), DDS_FLAGS_NONE, nullptr, back)
                             : LoadFromWICMemory(bytes.data(), bytes.size(), WIC_FLAGS_NONE, nullptr, back);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(back.GetMetadata().format, DXGI_FORMAT_R8G8B8A8_UNORM);
    ASSERT_EQ(back.GetPixelsSize(), image.GetPixelsSize());
    EXPECT_EQ(std::memcmp(back.GetPixels(), image.GetPixels(), image.GetPixelsSize()), 0);
  }
}

TEST_F(DeviceTest, PngWriterRefusesWhatItCannotHold) {
  ScratchImage bc;
  ASSERT_EQ(bc.Initialize2D(DXGI_FORMAT_BC1_UNORM, 8, 8, 1, 1), S_OK);
  std::wstring path = tempFile("bc.png");
  EXPECT_EQ(SaveToWICFile(*bc.GetImages(), WIC_FLAGS_NONE, GUID_ContainerFormatPng, path.c_str()),
            HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  ScratchImage two;
  ASSERT_EQ(two.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 2, 1), S_OK);
  EXPECT_EQ(SaveToWICFile(two.GetImages(), 2, WIC_FLAGS_NONE, GUID_ContainerFormatPng, path.c_str()),
            HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  // The same image in a JPEG container: here the container is the reason for the refusal, since
  // the pixel format is one the PNG writer accepts.
  EXPECT_EQ(SaveToWICFile(*two.GetImages(), WIC_FLAGS_NONE, GUID_ContainerFormatJpeg, path.c_str()),
            HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  // All three refused saves used this path, so one check shows that none of them left a file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path)));
  // A directory that does not exist: the file cannot be made.
  std::wstring missing = tempFile("no/such/dir.png");
  // Image and container are valid for PNG here, leaving the path as the only cause. Any failure
  // code is accepted.
  EXPECT_TRUE(FAILED(SaveToWICFile(*two.GetImages(), WIC_FLAGS_NONE, GUID_ContainerFormatPng, missing.c_str())));
}

TEST(ImagingFactory, OneProcessWideFactoryUntilReleased) {
  bool wic2 = false;
  IWICImagingFactory* first = GetWICFactory(wic2);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(wic2);
  EXPECT_EQ(GetWICFactory(wic2), first);
  // Keeps the object alive past the next call, so that the count returned by Release can be read.
  // Zero then proves that the library held the only other reference and that GetWICFactory does
  // not add one for its caller.
  first->AddRef();
  SetWICFactory(nullptr);  // the library lets go of its reference
  EXPECT_EQ(first->Release(), 0u);
  IWICImagingFactory* second = GetWICFactory(wic2);
  // Not compared with the first pointer, since a new object may be given the address just freed.
  EXPECT_NE(second, nullptr);
  // Leaves no factory behind for tests that run later in the process.
  SetWICFactory(nullptr);
}

}  // namespace
