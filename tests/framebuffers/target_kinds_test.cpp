// Every texture type with every target flag, through both frame-buffer creators: a frame buffer
// is made only over render targets that have the view its binding and its clears read; any other
// target is refused with a message and no frame buffer is made.

#include "framebuffer_fixture.h"

#include <string>

namespace {

namespace rapi = RenderAPI;
using framebuffer_test::FrameBufferTest;

constexpr std::uint32_t kTypes[] = {rapi::TEXTURE_TYPE_1D, rapi::TEXTURE_TYPE_2D, rapi::TEXTURE_TYPE_3D,
                                    rapi::TEXTURE_TYPE_2D_ARRAY, rapi::TEXTURE_TYPE_CUBE};
constexpr std::uint32_t kTargetFlags[] = {
    rapi::TEXTURE_FLAG_COLOR_TARGET,
    rapi::TEXTURE_FLAG_DEPTH_TARGET,
    rapi::TEXTURE_FLAG_DEPTH_TARGET_SAMPLED,
    rapi::TEXTURE_FLAG_COLOR_TARGET | rapi::TEXTURE_FLAG_VIEWS_PER_SLICE,
    rapi::TEXTURE_FLAG_DEPTH_TARGET | rapi::TEXTURE_FLAG_VIEWS_PER_SLICE,
    rapi::TEXTURE_FLAG_DEPTH_TARGET_SAMPLED | rapi::TEXTURE_FLAG_VIEWS_PER_SLICE,
};

// A colour format and a depth format: either may come with any flag.
constexpr render::FMT_ENUM kFormats[] = {render::FMT_R8G8B8A8, render::FMT_D24S8};

bool isColour(std::uint32_t flags) { return (flags & rapi::TEXTURE_FLAG_COLOR_TARGET) != 0; }

rapi::TextureDesc targetDesc(const std::string& name, std::uint32_t type, std::uint32_t flags,
                             render::FMT_ENUM format) {
    const std::uint32_t depth = type == rapi::TEXTURE_TYPE_2D ? 1 : type == rapi::TEXTURE_TYPE_CUBE ? 6 : 2;
    return rapi::TextureDesc(name.c_str(), 16, 8, depth, 1, format, 1, type, flags, render::MSAA_NONE);
}

class TargetKinds : public FrameBufferTest {
protected:
    // Every type with every target flag in both formats: `make` gives a frame buffer over a
    // target of that description, or null; a frame buffer made is used and released.
    template <class Make>
    void everyKind(Make make) {
        int made = 0;
        for (const std::uint32_t type : kTypes) {
            for (const std::uint32_t flags : kTargetFlags) {
                for (const render::FMT_ENUM format : kFormats) {
                    const std::string what = "type " + std::to_string(type) + " flags " + std::to_string(flags) +
                                             " format " + std::to_string(format);
                    SCOPED_TRACE(what);
                    ko::test::clearCapturedLogs();
                    const std::string name = "kind_" + std::to_string(type) + "_" + std::to_string(flags) + "_" +
                                             std::to_string(format);
                    rapi::IFrameBuffer* frameBuffer = make(what, targetDesc(name, type, flags, format));
                    if (!frameBuffer) continue;
                    ++made;
                    useAndRelease(frameBuffer, what);
                }
            }
        }
        EXPECT_GT(made, 0);
    }

    // A frame buffer made by a creator is used the way a host uses one: bound, cleared, left and
    // released. The views it binds belong to render targets of the kind its creator admitted.
    void useAndRelease(rapi::IFrameBuffer* made, const std::string& what) {
        auto* frameBuffer = static_cast<rapi::DX11FrameBuffer*>(made);
        for (const rapi::TexturePtr& colour : frameBuffer->colorBuffers) {
            EXPECT_NE(dynamic_cast<rapi::DX11RenderTarget*>(colour.get()), nullptr) << what;
        }
        if (frameBuffer->depthStencilBuffer) {
            auto* depth = dynamic_cast<rapi::DX11RenderTarget*>(frameBuffer->depthStencilBuffer.get());
            EXPECT_NE(depth, nullptr) << what;
            if (depth) {
                EXPECT_TRUE(depth->dsv || !depth->sliceViews.empty()) << what << ": no depth view";
            }
        }
        EXPECT_TRUE(renderer->pushFrameBuffer(made, 0, 1)) << what;
        renderer->clearFrameBuffer(osg::Vec4f(0.25f, 0.5f, 0.75f, 1.0f), 1.0f, 3);
        EXPECT_TRUE(renderer->popFrameBuffer()) << what;
        made->release();
    }
};

TEST_F(TargetKinds, DescriptionsMakeAFrameBufferOnlyOverRenderTargets) {
    everyKind([&](const std::string& what, rapi::TextureDesc desc) -> rapi::IFrameBuffer* {
        rapi::TextureDesc descs[] = {desc};
        rapi::IFrameBuffer* made = renderer->createFrameBuffer(descs, 1, "test");
        if (!made) {
            EXPECT_EQ(logs(8, "createFrameBuffer() failed"), 1u) << what << ": a refusal says why";
        }
        return made;
    });
}

TEST_F(TargetKinds, TexturesMakeAFrameBufferOnlyOverRenderTargets) {
    everyKind([&](const std::string& what, const rapi::TextureDesc& desc) -> rapi::IFrameBuffer* {
        rapi::TexturePtr texture = renderer->getTextureManager().createTexture(desc, "test");
        if (!texture) return nullptr;  // nothing to give
        ko::test::clearCapturedLogs();
        ko::vector<rapi::TexturePtr> colours;
        rapi::TexturePtr depth;
        if (isColour(desc.flags)) {
            colours.push_back(texture);
        } else {
            depth = texture;
        }
        rapi::IFrameBuffer* made = renderer->createFrameBuffer(colours, depth);
        if (!made) {
            EXPECT_EQ(logs(8, "createFrameBuffer() failed"), 1u) << what << ": a refusal says why";
        }
        return made;
    });
}

}  // namespace
