// A creation from a description that the device refuses says so: one level-8 message naming the
// texture and the refused call's answer (it used to fail without a word).
#include <gtest/gtest.h>

#include <string>

#include "texture_fixture.h"

namespace textures_test {
namespace {

using d3d11::test::CallKind;
using RenderAPI::TextureDesc;

class TextureCreationLogTest : public RendererFixture {};

TEST_F(TextureCreationLogTest, ARefusedResourceIsLoggedWithItsCause) {
    struct Case {
        TextureDesc desc;
        CallKind kind;
        std::uint32_t ordinal;
        const char* call;
    } cases[] = {
        {TextureDesc("plain", 16u, 16u, 1u, 1u, render::FMT_R8G8B8A8, 0u, 1u, 0u, render::MSAA_NONE), CallKind::CreateTexture2D, 1,
         "CreateTexture2D returned E_OUTOFMEMORY"},
        {TextureDesc("resolved", 16u, 16u, 1u, 1u, render::FMT_R8G8B8A8, 0u, 1u, 0x9u, render::MSAA_4X),
         CallKind::CreateTexture2D, 2, "CreateTexture2D (resolve copy) returned E_OUTOFMEMORY"},
        {TextureDesc("line", 16u, 1u, 1u, 1u, render::FMT_R8G8B8A8, 0u, 0u, 0u, render::MSAA_NONE), CallKind::CreateTexture1D, 1,
         "CreateTexture1D returned E_OUTOFMEMORY"},
        {TextureDesc("volume", 8u, 8u, 4u, 1u, render::FMT_R8G8B8A8, 0u, 2u, 0u, render::MSAA_NONE), CallKind::CreateTexture3D, 1,
         "CreateTexture3D returned E_OUTOFMEMORY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc.name.c_str());
        ko::test::clearCapturedLogs();
        d3d11::test::clearScriptedFailures();
        d3d11::test::failCall(c.kind, c.ordinal, E_OUTOFMEMORY);
        EXPECT_FALSE(manager->createTexture(c.desc, "test"));
        EXPECT_EQ(ko::test::countCapturedLogs(8, ""), 1u);
        EXPECT_EQ(ko::test::countCapturedLogs(8, std::string("Can't create texture '") + c.desc.name.c_str() + "'"), 1u);
        EXPECT_EQ(ko::test::countCapturedLogs(8, c.call), 1u);
    }
    d3d11::test::clearScriptedFailures();
}

}  // namespace
}  // namespace textures_test
