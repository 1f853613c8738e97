// The host headers declare the Direct3D interfaces themselves, so they need no Direct3D header;
// here both declarations meet in one translation unit and must name the same types.
#include <gtest/gtest.h>

#if defined(HOST_TESTS_HAVE_D3D11_HEADERS)

#include <d3d11.h>

#include <type_traits>

#include "RenderAPI/RenderAPI.h"

static_assert(std::is_same_v<decltype(std::declval<RenderAPI::ITexture&>().getNativeResource()), ID3D11Resource*>);
static_assert(std::is_same_v<decltype(std::declval<RenderAPI::ITexture&>().getNativeView()),
                             ID3D11ShaderResourceView*>);
static_assert(std::is_invocable_r_v<std::int32_t, RenderAPI::IHMDRenderAPI::DeviceCall, void*, ID3D11Device*, void*,
                                    void*>);

TEST(NativeTypes, HostDeclarationsAreTheDirect3DInterfaces) {
    // A swap texture of the head-set runtime is a Direct3D texture and so a resource.
    EXPECT_TRUE((std::is_base_of_v<ID3D11Resource, ID3D11Texture2D>));
    EXPECT_TRUE((std::is_base_of_v<IUnknown, ID3D11Device>));
}

#else

TEST(NativeTypes, HostDeclarationsAreTheDirect3DInterfaces) {
    GTEST_SKIP() << "Direct3D headers not part of this build";
}

#endif
