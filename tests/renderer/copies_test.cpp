// Copies and state setters refuse what they cannot do safely: null objects, objects without a
// Direct3D resource, and a renderer without a context. Nothing is dereferenced.

#include <gtest/gtest.h>

#include <functional>

#include "renderer_fixture.h"

namespace {

using renderer_test::RendererTest;
using renderer_test::TestConstantBuffer;
using renderer_test::TestStructuredBuffer;
using renderer_test::TestTypedBuffer;

TEST_F(RendererTest, CopiesRefuseNullBuffers) {
    TestTypedBuffer typed;
    TestStructuredBuffer structured;
    TestConstantBuffer constant;
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"copyBuffer", [&] { renderer->copyBuffer(nullptr, &typed); }},
        {"copyBuffer", [&] { renderer->copyBuffer(&typed, nullptr); }},
        {"copyBuffer", [&] { renderer->copyBuffer(nullptr, nullptr); }},
        {"copyBuffer", [&] { renderer->copyBuffer(nullptr, &typed, 0, 0, 1); }},
        {"copyBuffer", [&] { renderer->copyBuffer(&typed, nullptr, 0, 0, 1); }},
        {"copyStructuredBuffer", [&] { renderer->copyStructuredBuffer(nullptr, &structured); }},
        {"copyStructuredBuffer", [&] { renderer->copyStructuredBuffer(&structured, nullptr); }},
        {"copyStructuredToConstantBuffer", [&] { renderer->copyStructuredToConstantBuffer(nullptr, &constant); }},
        {"copyStructuredToConstantBuffer", [&] { renderer->copyStructuredToConstantBuffer(&structured, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ko::test::clearCapturedLogs();
        c.call();
        EXPECT_EQ(failures(c.name), 1u);
        EXPECT_EQ(failures("null buffer"), 1u);
    }
}

// Buffer objects whose Direct3D buffer was never made (a failed creation, an immutable buffer
// before its first update), and a renderer without a context.
TEST_F(RendererTest, CopiesRefuseBuffersWithoutDirect3DBuffersOrContext) {
    TestTypedBuffer src, dst;
    src.elementSize = dst.elementSize = 16;
    TestStructuredBuffer structuredSrc, structuredDst;
    TestConstantBuffer constant;

    renderer->copyBuffer(&src, &dst);
    renderer->copyBuffer(&src, &dst, 0, 0, 1);
    renderer->copyStructuredBuffer(&structuredSrc, &structuredDst);
    renderer->copyStructuredToConstantBuffer(&structuredSrc, &constant);
    EXPECT_EQ(failures("no Direct3D buffer or context"), 4u);
}

TEST_F(RendererTest, StateSettersWithoutContextLogAndReturn) {
    RenderAPI::DX11BlendState* blend = new RenderAPI::DX11BlendState();
    RenderAPI::BlendStatePtr blendHandle(blend);
    RenderAPI::DX11DepthStencilState* depth = new RenderAPI::DX11DepthStencilState();
    RenderAPI::DepthStencilStatePtr depthHandle(depth);
    const float factor[4] = {1, 1, 1, 1};

    renderer->setBlendState(blend, factor, 0xFFFFFFFFu);
    renderer->setBlendState(nullptr, nullptr, 0);
    renderer->setDepthStencilState(depth, 1);
    renderer->setDepthStencilState(nullptr, 0);
    EXPECT_EQ(failures("setBlendState() - no device context"), 2u);
    EXPECT_EQ(failures("setDepthStencilState() - no device context"), 2u);
    EXPECT_EQ(blend->refCount(), 1) << "the setters take no reference";
    EXPECT_EQ(depth->refCount(), 1);
}

}  // namespace
