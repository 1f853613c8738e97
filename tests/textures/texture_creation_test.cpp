// Creation from descriptions, checked against the software device: the resource and every view
// the flags ask for, the refusals, and a failure at every device call leaving nothing behind.
#include <gtest/gtest.h>

#include "DriverAPI/DriverAPI.h"
#include "Textures/DX11RenderTarget.h"
#include "texture_fixture.h"

namespace textures_test {
namespace {

using RenderAPI::DX11RenderTarget;
using RenderAPI::DX11Texture;
using RenderAPI::TextureDesc;
using d3d11::test::CallKind;

// Arguments follow the TextureDesc constructor, so a table row reads name, width, height, depth,
// mips, format, usage, type, flags. In the tests here type 0 is 1D, 1 is 2D, 2 a volume, 3 an
// array and 4 a cube, and a mip count of 0 asks for the full chain. Flags are bits and add up:
// 0x21 is a colour target (0x1) with views per slice (0x20).
TextureDesc descOf(const char* name, std::uint32_t w, std::uint32_t h, std::uint32_t depth, std::uint32_t mips,
                   render::FMT_ENUM format, std::uint32_t usage, std::uint32_t type, std::uint32_t flags,
                   render::MSAA_ENUM msaa = render::MSAA_NONE) {
    return TextureDesc(name, w, h, depth, mips, format, usage, type, flags, msaa);
}

D3D11_SHADER_RESOURCE_VIEW_DESC srvDesc(ID3D11ShaderResourceView* view) {
    D3D11_SHADER_RESOURCE_VIEW_DESC d{};
    view->GetDesc(&d);
    return d;
}

class TextureCreationTest : public RendererFixture {};

// Each row creates a texture and reads back the D3D11 description the device was given. Whole flag
// words are compared, so an extra flag fails a row just as a missing one does.
TEST_F(TextureCreationTest, ResourceDescriptionByUsageTypeAndFlags) {
    struct Case {
        const char* what;
        TextureDesc desc;
        D3D11_USAGE usage;
        UINT cpu, bind, misc, arraySize;
        DXGI_FORMAT format;
    };
    const UINT srv = D3D11_BIND_SHADER_RESOURCE, rt = D3D11_BIND_RENDER_TARGET, ds = D3D11_BIND_DEPTH_STENCIL,
               ua = D3D11_BIND_UNORDERED_ACCESS;
    // Rows worth knowing: a staging texture has no bind flags, because D3D11 allows none; the cube
    // has depth 1 yet six array slices, one per face; the sampled depth format becomes typeless so
    // that depth and shader views can share the resource; flag 0x40 in the last row adds unordered
    // access although its usage is 0.
    const Case cases[] = {
        {"default", descOf("a", 8, 8, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0), D3D11_USAGE_DEFAULT, 0, srv, 0, 1,
         DXGI_FORMAT_R8G8B8A8_UNORM},
        {"dynamic", descOf("b", 8, 8, 1, 1, render::FMT_R8G8B8A8, 2, 1, 0), D3D11_USAGE_DYNAMIC,
         D3D11_CPU_ACCESS_WRITE, srv, 0, 1, DXGI_FORMAT_R8G8B8A8_UNORM},
        {"staging", descOf("c", 8, 8, 1, 1, render::FMT_R8G8B8A8, 6, 1, 0), D3D11_USAGE_STAGING,
         D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE, 0, 0, 1, DXGI_FORMAT_R8G8B8A8_UNORM},
        {"unordered access", descOf("d", 8, 8, 1, 1, render::FMT_R8G8B8A8, 8, 1, 0), D3D11_USAGE_DEFAULT, 0,
         srv | ua, 0, 1, DXGI_FORMAT_R8G8B8A8_UNORM},
        {"cube colour target with mips", descOf("e", 8, 8, 1, 0, render::FMT_R8G8B8A8, 0, 4, 0x11),
         D3D11_USAGE_DEFAULT, 0, srv | rt, D3D11_RESOURCE_MISC_TEXTURECUBE | D3D11_RESOURCE_MISC_GENERATE_MIPS, 6,
         DXGI_FORMAT_R8G8B8A8_UNORM},
        {"sampled depth", descOf("f", 8, 8, 1, 1, render::FMT_D24S8, 0, 1, 0x4), D3D11_USAGE_DEFAULT, 0, srv | ds,
         0, 1, DXGI_FORMAT_R24G8_TYPELESS},
        {"depth not sampled", descOf("g", 8, 8, 1, 1, render::FMT_D24S8, 0, 1, 0x2), D3D11_USAGE_DEFAULT, 0, ds, 0,
         1, DXGI_FORMAT_D24_UNORM_S8_UINT},
        {"array with views per mip", descOf("h", 8, 8, 3, 1, render::FMT_R8G8B8A8, 0, 3, 0x41),
         D3D11_USAGE_DEFAULT, 0, srv | rt | ua, 0, 3, DXGI_FORMAT_R8G8B8A8_UNORM},
    };
    // Each row has its own name, because a name that is still registered gives back the earlier
    // texture whatever the row says.
    for (const Case& c : cases) {
        auto texture = manager->createTexture(c.desc, "test");
        ASSERT_TRUE(texture) << c.what;
        D3D11_TEXTURE2D_DESC d{};
        // The cast holds because the rows use types 1, 3 and 4 alone, which are all 2D textures to
        // D3D11. A 1D or volume row would need its own interface and description.
        static_cast<ID3D11Texture2D*>(static_cast<DX11Texture*>(texture.get())->resource)->GetDesc(&d);
        EXPECT_EQ(c.usage, d.Usage) << c.what;
        EXPECT_EQ(c.cpu, d.CPUAccessFlags) << c.what;
        EXPECT_EQ(c.bind, d.BindFlags) << c.what;
        EXPECT_EQ(c.misc, d.MiscFlags) << c.what;
        EXPECT_EQ(c.arraySize, d.ArraySize) << c.what;
        EXPECT_EQ(c.format, d.Format) << c.what;
    }
}

TEST_F(TextureCreationTest, ViewsOfSampledDepthTargets) {
    auto withStencil = manager->createTexture(descOf("d24", 16, 16, 1, 1, render::FMT_D24S8, 0, 1, 0x4), "test");
    auto* target = dynamic_cast<DX11RenderTarget*>(withStencil.get());
    ASSERT_NE(nullptr, target);
    // One R24G8_TYPELESS resource is read through two views: this format exposes the 24 depth
    // bits, and the X24_TYPELESS_G8_UINT one below exposes the stencil byte.
    EXPECT_EQ(DXGI_FORMAT_R24_UNORM_X8_TYPELESS, srvDesc(target->srv).Format);
    ASSERT_NE(nullptr, target->stencilSrv);
    EXPECT_EQ(DXGI_FORMAT_X24_TYPELESS_G8_UINT, srvDesc(target->stencilSrv).Format);
    D3D11_DEPTH_STENCIL_VIEW_DESC dsv{};
    target->dsv->GetDesc(&dsv);
    EXPECT_EQ(DXGI_FORMAT_D24_UNORM_S8_UINT, dsv.Format);
    EXPECT_EQ(D3D11_DSV_DIMENSION_TEXTURE2D, dsv.ViewDimension);

    // D16 has no stencil bits, so the same 0x4 flag gives a depth view for shaders and no stencil
    // view.
    auto depthOnly = manager->createTexture(descOf("d16", 16, 16, 1, 1, render::FMT_D16, 0, 1, 0x4), "test");
    ASSERT_TRUE(depthOnly);
    EXPECT_EQ(nullptr, static_cast<DX11Texture*>(depthOnly.get())->stencilSrv);

    // A cube depth target needs views per slice: the whole view has no dimension for a cube.
    EXPECT_FALSE(manager->createTexture(descOf("cubeDepth", 16, 16, 6, 1, render::FMT_D24S8, 0, 4, 0x2), "test"));
    auto cubeSlices = manager->createTexture(descOf("cubeSlices", 16, 16, 6, 1, render::FMT_D24S8, 0, 4, 0x22), "test");
    ASSERT_TRUE(cubeSlices);
    auto* cube = static_cast<DX11RenderTarget*>(cubeSlices.get());
    ASSERT_EQ(6u, cube->sliceViews.size());
    for (UINT i = 0; i < 6; ++i) {
        // sliceViews holds colour and depth views through one pointer type, so the cast must match
        // the target: depth here, render target views in the colour test below.
        static_cast<ID3D11DepthStencilView*>(cube->sliceViews[i])->GetDesc(&dsv);
        EXPECT_EQ(D3D11_DSV_DIMENSION_TEXTURE2DARRAY, dsv.ViewDimension);
        EXPECT_EQ(i, dsv.Texture2DArray.FirstArraySlice);
        EXPECT_EQ(1u, dsv.Texture2DArray.ArraySize);
    }
}

TEST_F(TextureCreationTest, ViewsPerSliceAndPerMip) {
    const TextureDesc arrayDesc = descOf("slices", 16, 16, 4, 1, render::FMT_R8G8B8A8, 0, 3, 0x21);
    auto slices = manager->createTexture(arrayDesc, "test");
    auto* target = dynamic_cast<DX11RenderTarget*>(slices.get());
    ASSERT_NE(nullptr, target);
    EXPECT_EQ(nullptr, target->rtv) << "per-slice targets only";
    ASSERT_EQ(4u, target->sliceViews.size());
    ASSERT_EQ(4u, target->sliceSrvs.size());
    for (UINT i = 0; i < 4; ++i) {
        const D3D11_SHADER_RESOURCE_VIEW_DESC s = srvDesc(target->sliceSrvs[i]);
        EXPECT_EQ(DXGI_FORMAT_R8G8B8A8_UNORM, s.Format);
        EXPECT_EQ(D3D11_SRV_DIMENSION_TEXTURE2DARRAY, s.ViewDimension);
        EXPECT_EQ(i, s.Texture2DArray.FirstArraySlice);
        EXPECT_EQ(1u, s.Texture2DArray.ArraySize);
        D3D11_RENDER_TARGET_VIEW_DESC r{};
        static_cast<ID3D11RenderTargetView*>(target->sliceViews[i])->GetDesc(&r);
        EXPECT_EQ(i, r.Texture2DArray.FirstArraySlice);
    }

    // The longer side sets the chain: 256 halves to 1 in eight steps, which makes nine levels,
    // while the height of 64 reaches 1 at mip 6 and stays there. The description is kept in a
    // variable to show afterwards that the real count goes into the texture's own copy only.
    const TextureDesc mipDesc = descOf("mips", 256, 64, 1, 0, render::FMT_R8G8B8A8, 0, 1, 0x41);
    auto mips = manager->createTexture(mipDesc, "test");
    auto* mipped = dynamic_cast<DX11RenderTarget*>(mips.get());
    ASSERT_NE(nullptr, mipped);
    EXPECT_EQ(0u, mipDesc.mipLevels) << "the caller's description is left alone";
    EXPECT_EQ(9u, mips->getDesc().mipLevels) << "the real count is written back";
    ASSERT_EQ(9u, mipped->mipSrvs.size());
    EXPECT_TRUE(mipped->mipUavs.empty()) << "a 2D target has no per-mip UAVs";
    for (UINT m = 0; m < 9; ++m) {
        const D3D11_SHADER_RESOURCE_VIEW_DESC s = srvDesc(mipped->mipSrvs[m]);
        EXPECT_EQ(m, s.Texture2D.MostDetailedMip);
        EXPECT_EQ(1u, s.Texture2D.MipLevels);
    }

    // A side of 16 gives five levels: 16, 8, 4, 2, 1. The cube has one unordered access view for
    // each, where the 2D target above had none.
    auto cube = manager->createTexture(descOf("cubeMips", 16, 16, 1, 0, render::FMT_R8G8B8A8, 0, 4, 0x41), "test");
    auto* cubeTarget = dynamic_cast<DX11RenderTarget*>(cube.get());
    ASSERT_NE(nullptr, cubeTarget);
    EXPECT_EQ(D3D11_SRV_DIMENSION_TEXTURECUBE, srvDesc(cubeTarget->srv).ViewDimension);
    ASSERT_EQ(5u, cubeTarget->mipUavs.size());
    D3D11_UNORDERED_ACCESS_VIEW_DESC u{};
    cubeTarget->mipUavs[3]->GetDesc(&u);
    // The cube's faces are addressed as array slices here, since D3D11 has no cube dimension for
    // unordered access views.
    EXPECT_EQ(D3D11_UAV_DIMENSION_TEXTURE2DARRAY, u.ViewDimension);
    EXPECT_EQ(3u, u.Texture2DArray.MipSlice);
    EXPECT_EQ(1u, u.Texture2DArray.ArraySize) << "the description's depth, also for a cube";

    // Depth 3 on a 1D type means three array slices, and 0x20 gives each its own shader view.
    // Unlike the 2D array above, the whole-target view is made as well.
    auto line = manager->createTexture(descOf("line", 64, 1, 3, 1, render::FMT_R8G8B8A8, 0, 0, 0x21), "test");
    auto* lineTarget = dynamic_cast<DX11RenderTarget*>(line.get());
    ASSERT_NE(nullptr, lineTarget);
    ASSERT_EQ(3u, lineTarget->sliceSrvs.size());
    EXPECT_EQ(D3D11_SRV_DIMENSION_TEXTURE1DARRAY, srvDesc(lineTarget->sliceSrvs[2]).ViewDimension);
    EXPECT_NE(nullptr, lineTarget->rtv) << "1D colour targets always get the whole view";

    // Mips 0 is asked for as in the 256 x 64 case, but a volume's description is not updated, so
    // code that reads mipLevels of a volume must be ready for 0. Usage 8 asks for the unordered
    // access view checked below.
    auto volume = manager->createTexture(descOf("volume", 8, 8, 8, 0, render::FMT_R8G8B8A8, 8, 2, 0x1), "test");
    ASSERT_TRUE(volume);
    EXPECT_EQ(0u, volume->getDesc().mipLevels) << "a volume keeps 0";
    EXPECT_NE(nullptr, static_cast<DX11Texture*>(volume.get())->uav);
}

TEST_F(TextureCreationTest, MultisampledTargetWithResolveCopy) {
    // Flag 0x9 is a colour target (0x1) plus a single-sample resolve copy (0x8). srv then reads
    // the multisampled resource and bindSrv the resolved copy.
    auto texture = manager->createTexture(descOf("msaa", 32, 32, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0x9, render::MSAA_4X),
                                          "test");
    auto* target = dynamic_cast<DX11RenderTarget*>(texture.get());
    ASSERT_NE(nullptr, target);
    EXPECT_EQ(D3D11_SRV_DIMENSION_TEXTURE2DMS, srvDesc(target->srv).ViewDimension);
    ASSERT_NE(nullptr, target->bindSrv);
    EXPECT_EQ(D3D11_SRV_DIMENSION_TEXTURE2D, srvDesc(target->bindSrv).ViewDimension);
    D3D11_TEXTURE2D_DESC resolve{};
    target->resolveTexture->GetDesc(&resolve);
    EXPECT_EQ(1u, resolve.SampleDesc.Count);
    // 32 x 32 texels of 4 bytes are 4096; four samples make 16384 and the resolve copy adds 4096,
    // 20480 in all. baselineBytes was read in SetUp, so the difference is this texture's alone.
    EXPECT_EQ(32 * 32 * 4 * 4 + 32 * 32 * 4, statistic(render::TEXTURES_MEMORY) - baselineBytes)
        << "four samples and the resolve copy";
}

// Each refused description gives an empty handle; zero sizes say so, the others are silent.
TEST_F(TextureCreationTest, Refusals) {
    struct Case {
        const char* what;
        TextureDesc desc;
        bool zeroSizeMessage;
    };
    // The last row fails because D3D11 has no unordered access to multisampled textures here, and
    // the volume depth target because a depth view has no 3D dimension.
    const Case cases[] = {
        {"2D of width 0", descOf("r1", 0, 8, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0), true},
        {"2D of height 0", descOf("r2", 8, 0, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0), true},
        {"1D of width 0", descOf("r3", 0, 1, 1, 1, render::FMT_R8G8B8A8, 0, 0, 0), true},
        {"usage 5", descOf("r4", 8, 8, 1, 1, render::FMT_R8G8B8A8, 5, 1, 0), false},
        {"usage 9", descOf("r5", 8, 8, 1, 1, render::FMT_R8G8B8A8, 9, 1, 0), false},
        {"usage 7 in 1D", descOf("r6", 8, 1, 1, 1, render::FMT_R8G8B8A8, 7, 0, 0), false},
        {"usage 7 in a volume", descOf("r7", 8, 8, 8, 1, render::FMT_R8G8B8A8, 7, 2, 0), false},
        {"a volume depth target", descOf("r8", 8, 8, 8, 1, render::FMT_D24S8, 0, 2, 0x2), false},
        {"type 7 sampled", descOf("r9", 8, 8, 1, 1, render::FMT_R8G8B8A8, 0, 7, 0), false},
        {"UAV with MSAA", descOf("r10", 8, 8, 1, 1, render::FMT_R8G8B8A8, 8, 1, 0x1, render::MSAA_4X), false},
    };
    for (const Case& c : cases) {
        ko::test::clearCapturedLogs();
        EXPECT_FALSE(manager->createTexture(c.desc, "test")) << c.what;
        EXPECT_EQ(c.zeroSizeMessage ? 1u : 0u, ko::test::countCapturedLogs(8, "Zero size of texture")) << c.what;
        // A refused name must not stay registered: a later request for it would be answered from
        // the registry instead of being created.
        EXPECT_TRUE(manager->registry.textures.empty() && manager->registry.renderTargets.empty()) << c.what;
    }
    // A mode the device cannot sample: the message, and a single-sample resource. Its views keep
    // the multisample dimension, which the runtime accepts on a single-sample texture.
    d3d11::test::setMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 0);
    ko::test::clearCapturedLogs();
    // The 8-sample mode was just given 0 quality levels, which is how D3D11 reports an unsupported
    // count, so the request for 8X falls back to one sample rather than failing.
    auto single = manager->createTexture(descOf("r11", 8, 8, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0x1, render::MSAA_8X),
                                         "test");
    ASSERT_TRUE(single);
    EXPECT_EQ(1u, ko::test::countCapturedLogs(8, "texture <r11> do not support 8x MSAA"));
    D3D11_TEXTURE2D_DESC d{};
    static_cast<ID3D11Texture2D*>(single->getNativeResource())->GetDesc(&d);
    EXPECT_EQ(1u, d.SampleDesc.Count);
    EXPECT_EQ(D3D11_SRV_DIMENSION_TEXTURE2DMS, srvDesc(single->getNativeView()).ViewDimension);
}

TEST_F(TextureCreationTest, RegisteredNameIsReturnedWhateverTheDescriptionSays) {
    // first has to stay alive: it keeps the name "same" registered while the second request, with
    // another size, format and usage, is made.
    auto first = manager->createTexture(descOf("same", 8, 8, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0), "test");
    auto second = manager->createTexture(descOf("same", 64, 32, 1, 1, render::FMT_R32F, 2, 1, 0), "test");
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(8u, second->getDesc().width);
    EXPECT_FALSE(manager->createRenderTargetFromResource(first->getDesc(), first->getNativeResource()))
        << "a plain texture is no render target";
}

// A failure at each device call in turn: the creation fails where the view is required and
// leaves no device object, no registration and no statistic behind (TearDown and the checks
// below); the resolve copy's view and the stencil view may fail alone.
TEST_F(TextureCreationTest, EveryDeviceCallFailingInTurnLeavesNothing) {
    const TextureDesc descs[] = {
        descOf("many", 16, 16, 2, 0, render::FMT_R8G8B8A8, 8, 3, 0x61),
        descOf("depth", 16, 16, 2, 1, render::FMT_D24S8, 0, 3, 0x24),
        descOf("msaa", 16, 16, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0x9, render::MSAA_4X),
        descOf("line", 16, 1, 2, 1, render::FMT_R8G8B8A8, 8, 0, 0x21),
        descOf("volume", 8, 8, 4, 1, render::FMT_R8G8B8A8, 8, 2, 0x1),
    };
    const CallKind kinds[] = {CallKind::CreateTexture1D, CallKind::CreateTexture2D, CallKind::CreateTexture3D,
                              CallKind::CreateShaderResourceView, CallKind::CreateUnorderedAccessView,
                              CallKind::CreateRenderTargetView, CallKind::CreateDepthStencilView};
    for (const TextureDesc& desc : descs) {
        // How many calls of each kind a successful creation makes.
        std::uint64_t calls[std::size(kinds)];
        // calls holds running totals at first; the loop after the creation turns them into
        // differences. calls[k] and kinds[k] share an index, so both loops must cover the whole
        // array.
        for (std::size_t k = 0; k < std::size(kinds); ++k) calls[k] = d3d11::test::totalCalls(kinds[k]);
        {
            // The inner scope drops the handle before the failing runs, which use the same name; a
            // registered texture would be returned with no device call to fail.
            auto texture = manager->createTexture(desc, "test");
            ASSERT_TRUE(texture) << desc.name;
        }
        for (std::size_t k = 0; k < std::size(kinds); ++k) calls[k] = d3d11::test::totalCalls(kinds[k]) - calls[k];

        const std::int64_t bytes = statistic(render::TEXTURES_MEMORY);
        const std::int64_t count = statistic(render::N_TEXTURES_MEMORY);
        for (std::size_t k = 0; k < std::size(kinds); ++k) {
            // Ordinals start at 1, and a kind this description never calls has a count of 0 and is
            // skipped. The multisampled description creates two 2D textures, so the target and its
            // resolve copy fail in separate runs.
            for (std::uint32_t ordinal = 1; ordinal <= calls[k]; ++ordinal) {
                d3d11::test::clearScriptedFailures();
                d3d11::test::failCall(kinds[k], ordinal, E_OUTOFMEMORY);
                auto texture = manager->createTexture(desc, "test");
                const char* kind = d3d11::test::callKindName(kinds[k]);
                if (texture) {
                    // Only the two optional views may fail without failing the creation.
                    auto* t = static_cast<DX11Texture*>(texture.get());
                    EXPECT_EQ(CallKind::CreateShaderResourceView, kinds[k]) << desc.name << " " << kind << " #" << ordinal;
                    EXPECT_TRUE(t->bindSrv == nullptr || t->stencilSrv == nullptr) << desc.name << " #" << ordinal;
                    texture.reset();
                } else {
                    EXPECT_TRUE(manager->registry.textures.empty() && manager->registry.renderTargets.empty())
                        << desc.name << " " << kind << " #" << ordinal;
                }
                // Runs before the counts are compared, so anything the manager puts off until
                // collection is gone by then.
                manager->collectGarbage();
                EXPECT_EQ(bytes, statistic(render::TEXTURES_MEMORY)) << desc.name << " " << kind << " #" << ordinal;
                EXPECT_EQ(count, statistic(render::N_TEXTURES_MEMORY)) << desc.name << " " << kind << " #" << ordinal;
                // baselineObjects was taken in SetUp before the manager existed, so equal counts
                // also mean that the manager holds no device object of its own.
                EXPECT_EQ(baselineObjects, d3d11::test::liveObjects(device()).size())
                    << desc.name << " " << kind << " #" << ordinal;
            }
        }
        d3d11::test::clearScriptedFailures();
    }
}

}  // namespace
}  // namespace textures_test

namespace textures_test {
namespace {

// A vendor layer that records the resources it is asked for and makes them on the device.
class RecordingVendorLayer final : public driverAPI::DriverAPI {
public:
    // Borrows the device without taking a reference, so the layer must not be used after the
    // device is released.
    explicit RecordingVendorLayer(ID3D11Device* d) : device(d) {}
    HRESULT createTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                            ID3D11Texture1D** texture) override {
        ++textures;
        return device->CreateTexture1D(desc, data, texture);
    }
    HRESULT createTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                            ID3D11Texture2D** texture) override {
        ++textures;
        return device->CreateTexture2D(desc, data, texture);
    }
    HRESULT createTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                            ID3D11Texture3D** texture) override {
        ++textures;
        return device->CreateTexture3D(desc, data, texture);
    }
    HRESULT createBuffer(const D3D11_BUFFER_DESC*, const D3D11_SUBRESOURCE_DATA*, ID3D11Buffer**) override {
        return E_NOTIMPL;
    }
    ID3D11Device* device;
    int textures = 0;
};

// With a vendor layer the resources (and the resolve copy) go through it, the views never do.
TEST_F(TextureCreationTest, ResourcesGoThroughAnActiveVendorLayer) {
    // driverApi takes over the object; the raw pointer is kept only to read the counter and is
    // valid until driverApi is reset at the end.
    auto* layer = new RecordingVendorLayer(device());
    driverApi.reset(layer);
    {
        auto line = manager->createTexture(descOf("v1", 16, 1, 1, 1, render::FMT_R8G8B8A8, 0, 0, 0), "test");
        auto target = manager->createTexture(
            descOf("v2", 16, 16, 1, 1, render::FMT_R8G8B8A8, 0, 1, 0x9, render::MSAA_4X), "test");
        auto volume = manager->createTexture(descOf("v3", 8, 8, 8, 1, render::FMT_R8G8B8A8, 0, 2, 0), "test");
        EXPECT_TRUE(line && target && volume);
        EXPECT_EQ(4, layer->textures) << "1D, the target and its resolve copy, the volume";
    }
    // The fixture's TearDown does not reset driverApi, so without this the layer would outlive the
    // device it borrows and be picked up by later tests.
    driverApi.reset();
    manager->collectGarbage();
}

}  // namespace
}  // namespace textures_test
