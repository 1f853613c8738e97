// The renderer object before init: its state after construction, the operations that answer
// without a device, and the way it ends.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "renderer_fixture.h"

namespace {

using renderer_test::RendererTest;
using RenderAPI::DX11Renderer;

TEST_F(RendererTest, ConstructionLeavesEverythingUncreated) {
    EXPECT_FALSE(renderer->initialised);
    EXPECT_EQ(renderer->frameCounter, 0u);
    EXPECT_EQ(renderer->device, nullptr);
    EXPECT_EQ(renderer->context, nullptr);
    EXPECT_EQ(renderer->swapChain, nullptr);
    EXPECT_EQ(renderer->bufferManager, nullptr);
    EXPECT_EQ(renderer->shaderManager, nullptr);
    EXPECT_EQ(renderer->textureManager, nullptr);
    EXPECT_EQ(renderer->frameBufferManager, nullptr);
    EXPECT_EQ(renderer->stateCache, nullptr);
    EXPECT_EQ(renderer->slotBinder, nullptr);
    EXPECT_EQ(renderer->hmd, nullptr);
    EXPECT_EQ(renderer->computeGroupSize, 128);
    EXPECT_FALSE(renderer->driverConcurrentCreates);
    EXPECT_EQ(renderer->screenFrameBuffer, nullptr);
    EXPECT_TRUE(renderer->frameBufferStack.empty());
    EXPECT_EQ(renderer->computeApplyFlags, 0u);
    EXPECT_EQ(renderer->drawApplyFlags, 0u);
    EXPECT_FALSE(renderer->tesselatorActive);
    EXPECT_EQ(renderer->currentShader, nullptr);
    EXPECT_EQ(renderer->currentTechnique, 0u);
    EXPECT_FALSE(renderer->forceWireFrameFlag);
    EXPECT_FALSE(renderer->forceFlipWindingFlag);
    EXPECT_EQ(renderer->dumpFlags, 0u);
    EXPECT_TRUE(renderer->options.empty());
    for (int stage = 0; stage < DX11Renderer::kStageCount; ++stage) {
        EXPECT_EQ(renderer->boundCount[stage], 0u) << "stage " << stage;
    }
    EXPECT_EQ(renderer->debugSkipMask, 0u);
    EXPECT_EQ(renderer->statistics.moduleCount(), 1u);
    EXPECT_STREQ(renderer->statistics.total().getName(), "TOTAL");
    EXPECT_EQ(messages(), 0u) << "construction logs nothing";
}

TEST_F(RendererTest, AccessorsBeforeInit) {
    EXPECT_STREQ(renderer->getBackendName(), "dx11");
    EXPECT_EQ(renderer->dev(), nullptr);
    EXPECT_EQ(renderer->devCtx(), nullptr);
    EXPECT_EQ(renderer->getDevice(), nullptr);
    EXPECT_EQ(renderer->getDeviceContext(), nullptr);
    EXPECT_EQ(renderer->getHMD(), nullptr);
    EXPECT_EQ(renderer->getSlotBinder(), nullptr);
    EXPECT_EQ(renderer->getBufferManager(), nullptr);
}

TEST_F(RendererTest, GetAdapterInfoBeforeInitIsFalseAndLeavesInfoAlone) {
    RenderAPI::AdapterInfo info;
    info.description = "untouched";
    info.vendorId = 11;
    info.deviceId = 22;
    info.videoMemory = 33;
    EXPECT_FALSE(renderer->getAdapterInfo(info));
    EXPECT_EQ(info.description, "untouched");
    EXPECT_EQ(info.vendorId, 11u);
    EXPECT_EQ(info.deviceId, 22u);
    EXPECT_EQ(info.videoMemory, 33u);
}

// A snapshot of everything an operation that does nothing could change.
struct Observable {
    std::uint64_t frameCounter;
    std::uint32_t computeApplyFlags, drawApplyFlags, dumpFlags, debugSkipMask;
    bool tesselatorActive, forceWireFrameFlag, forceFlipWindingFlag, initialised;
    const void* currentShader;
    std::uint64_t currentTechnique;
    std::size_t optionCount, stackDepth;
    std::uint32_t boundCount[DX11Renderer::kStageCount];
    std::int64_t counters[render::STATISTICS_COUNTER_COUNT];

    explicit Observable(const DX11Renderer& r)
        : frameCounter(r.frameCounter), computeApplyFlags(r.computeApplyFlags), drawApplyFlags(r.drawApplyFlags),
          dumpFlags(r.dumpFlags), debugSkipMask(r.debugSkipMask), tesselatorActive(r.tesselatorActive),
          forceWireFrameFlag(r.forceWireFrameFlag), forceFlipWindingFlag(r.forceFlipWindingFlag),
          initialised(r.initialised), currentShader(r.currentShader), currentTechnique(r.currentTechnique),
          optionCount(r.options.size()), stackDepth(r.frameBufferStack.size()) {
        std::memcpy(boundCount, r.boundCount, sizeof(boundCount));
        for (int i = 0; i < render::STATISTICS_COUNTER_COUNT; ++i) counters[i] = r.statistics.getValue(i);
    }
    bool operator==(const Observable& o) const {
        return frameCounter == o.frameCounter && computeApplyFlags == o.computeApplyFlags &&
               drawApplyFlags == o.drawApplyFlags && dumpFlags == o.dumpFlags && debugSkipMask == o.debugSkipMask &&
               tesselatorActive == o.tesselatorActive && forceWireFrameFlag == o.forceWireFrameFlag &&
               forceFlipWindingFlag == o.forceFlipWindingFlag && initialised == o.initialised &&
               currentShader == o.currentShader && currentTechnique == o.currentTechnique &&
               optionCount == o.optionCount && stackDepth == o.stackDepth &&
               std::memcmp(boundCount, o.boundCount, sizeof(boundCount)) == 0 &&
               std::memcmp(counters, o.counters, sizeof(counters)) == 0;
    }
};

// Slots 43, 72, 78 and 79 do nothing. The renderer has no context yet, so a context call would
// fault; nothing may change and nothing is logged. The host arguments stay untouched too.
TEST_F(RendererTest, NoOpSlotsDoNothing) {
    renderer->dumpFlags = 0x5;
    renderer->drawApplyFlags = 0x2;
    const Observable before(*renderer);
    RenderAPI::IRenderAPI* api = renderer;

    ko::vector<std::uint32_t> args = {1, 2, 3, 4};
    api->setupDrawInstanced(render::PRIM_TRIANGLELIST, 3, 9, args);       // slot 43
    api->forceDrawRoutine(2);                                             // slot 72
    api->beginDebugEvent(L"frame");                                       // slot 78
    api->beginDebugEvent(nullptr);
    api->endDebugEvent();                                                 // slot 79
    renderer->setDebugEvents(true);

    EXPECT_EQ(args, (ko::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_TRUE(Observable(*renderer) == before);
    EXPECT_EQ(messages(), 0u);
}

// Every operation answers before init with a defined result and without a fault (the sanitizers
// watch for the fault).
TEST_F(RendererTest, EveryOperationIsSafeBeforeInit) {
    RenderAPI::IRenderAPI* api = renderer;
    osg::Vec4f colour(0, 0, 0, 1);
    osg::Vec4i rect(0, 0, 4, 4);
    RenderAPI::ModeInfo mode;
    ko::basic_string<char> value = "kept";

    api->setFullscreen(true);
    EXPECT_EQ(api->getVSyncMode(), 0);
    EXPECT_EQ(api->getCapability(render::CAP_INSTANCING), 1);
    EXPECT_EQ(api->enumModes(&mode, 1), 1);
    api->flush();
    EXPECT_FALSE(api->createVertexBuffer(4, nullptr, 0, render::BU_DEFAULT, "m", nullptr));
    EXPECT_FALSE(api->createIndexBuffer(4, 16, render::PRIM_TRIANGLELIST, render::BU_DEFAULT, "m", nullptr));
    EXPECT_FALSE(api->createConstantBuffer(64, 0, "m", nullptr));
    EXPECT_FALSE(api->createStructuredBuffer(16, 4, 0, nullptr, 0, "m"));
    EXPECT_FALSE(api->createStructuredBuffer(16, 4, 0, nullptr, 77, "m"));
    EXPECT_FALSE(api->openStructuredBuffer("buffers/none.sb", 0, "m"));
    EXPECT_FALSE(api->createBuffer(render::FMT_ENUM{}, 4, 0, "m"));
    EXPECT_FALSE(api->createBlendState(RenderAPI::BlendStateDesc()));
    EXPECT_FALSE(api->createDepthStencilState(RenderAPI::DepthStencilStateDesc()));
    EXPECT_FALSE(api->createSamplerState(RenderAPI::SamplerStateDesc()));
    EXPECT_FALSE(api->createRasterizerState(RenderAPI::RasterizerStateDesc()));
    api->setupSlotBinder(4, 2, 2);
    api->bindResource(0, static_cast<const RenderAPI::ISamplerState*>(nullptr));
    api->bindResource(0, static_cast<RenderAPI::ITexture*>(nullptr));
    api->bindResource(0, static_cast<const RenderAPI::IConstantBuffer*>(nullptr));
    api->bindResource(0, static_cast<const RenderAPI::IStructuredBuffer*>(nullptr));
    api->unbindResource(0, render::RESOURCE_SHADER_RESOURCE);
    api->beginFrame();
    EXPECT_FALSE(api->endFrame());
    EXPECT_EQ(api->getCoreIdx(), 0);
    EXPECT_EQ(api->getCoreCount(), 1);
    api->interframeResourceSync(true);
    EXPECT_FALSE(api->bindStream(nullptr, nullptr, nullptr, nullptr, render::VSI_PER_VERTEX));
    EXPECT_FALSE(api->setIndices(nullptr, nullptr));
    EXPECT_EQ(api->setShader(nullptr, 1), 0);
    api->draw(0, nullptr, render::PRIM_TRIANGLELIST, 0, 3, 1, "d");
    api->drawInstanced(0, nullptr, render::PRIM_TRIANGLELIST, 0, 3, static_cast<RenderAPI::IBuffer*>(nullptr), 0,
                       "d");
    api->drawInstanced(0, nullptr, render::PRIM_TRIANGLELIST, 0, 3,
                       static_cast<RenderAPI::IStructuredBuffer*>(nullptr), "d");
    EXPECT_EQ(api->getTargetDims(), osg::Vec2i(0, 0));
    EXPECT_EQ(api->getViewportDims(), osg::Vec2i(0, 0));
    EXPECT_EQ(api->getViewportPos(), osg::Vec2i(0, 0));
    EXPECT_FALSE(api->resize(640, 480, false));
    EXPECT_EQ(api->createFrameBuffer(ko::vector<RenderAPI::TexturePtr>(), RenderAPI::TexturePtr()), nullptr);
    EXPECT_EQ(api->createFrameBuffer(nullptr, 0, "m"), nullptr);
    EXPECT_FALSE(api->copyTexture(nullptr, 0, &rect, nullptr, 0, &rect));
    EXPECT_FALSE(api->getRenderTarget("screenColorBuffer"));
    EXPECT_FALSE(api->isRenderTargetExists("screenColorBuffer"));
    EXPECT_FALSE(api->pushFrameBuffer(nullptr, 0, 1));
    EXPECT_FALSE(api->popFrameBuffer());
    EXPECT_FALSE(api->pushStreamOutput(nullptr));
    EXPECT_FALSE(api->popStreamOutput());
    EXPECT_EQ(api->getCurrentFrameBuffer(), nullptr);
    EXPECT_FALSE(api->getCurrentColorBuffer(0));
    EXPECT_FALSE(api->getCurrentDepthStencilBuffer());
    api->clearFrameBuffer(colour, 1.0f, 0);
    api->clearColor(&colour, 1);
    api->clearDepth(1.0f);
    api->clearStencil(0);
    EXPECT_FALSE(api->clearUAV(nullptr, osg::Vec4ui(0, 0, 0, 0)));
    EXPECT_FALSE(api->clearUAV(nullptr, colour));
    api->pushScissor(0, 0, 8, 8);
    api->popScissor();
    api->pushViewport(0, 0, 8, 8, 0.0f, 1.0f);
    api->popViewport();
    api->forceWireFrame(true);
    api->forceFlipPrimitiveWinding(true);
    EXPECT_EQ(api->getStatistic("all"), "");
    EXPECT_EQ(api->getResourcesList(),
              "Textures:\ntexture manager is not exist\nBuffers:\nbuffer manager is not exist");
    api->compute(nullptr, 1, 1, 1);
    api->compute(0, nullptr, 1, 1, 1);
    api->computeIndirect(nullptr, nullptr, 0);
    EXPECT_FALSE(api->getOption("post_process_mode", value));
    EXPECT_EQ(value, "kept");
    api->setOption("post_process_mode", "1");
    EXPECT_EQ(api->test("resetSlots"), "");

    renderer->resetSlots(RenderAPI::ST_ALL);
    renderer->resetSlotsSRV(RenderAPI::ST_COMPUTE);
    EXPECT_EQ(renderer->getShaderResourcesCount(RenderAPI::ST_PIXEL), 0u);
    EXPECT_EQ(renderer->getShaderResourcesCount(RenderAPI::ST_ALL), 0u);
    EXPECT_EQ(renderer->getShaderResourcesCount(static_cast<RenderAPI::enShaderType>(1000)), 0u);
}

TEST_F(RendererTest, ManagersBeforeInitAreInertAndTheMisuseIsLogged) {
    RenderAPI::IShaderManager& shaders = renderer->getShaderManager();
    EXPECT_EQ(failures("getShaderManager"), 1u);
    EXPECT_EQ(shaders.createShader("water.fx", "water", nullptr, 0), nullptr);
    char error[8];
    std::size_t blobSize = 99;
    EXPECT_EQ(shaders.compileShader("float4 main() : SV_Target { return 0; }", nullptr, 0, "s", error, sizeof(error),
                                    &blobSize),
              nullptr);
    EXPECT_EQ(blobSize, 0u);
    EXPECT_EQ(std::strlen(error), sizeof(error) - 1) << "the text is cut to the buffer and terminated";
    EXPECT_TRUE(shaders.getMacros().empty());

    RenderAPI::ITextureManager& textures = renderer->getTextureManager();
    EXPECT_EQ(failures("getTextureManager"), 1u);
    EXPECT_FALSE(textures.loadTexture("rock.dds", true, ~0u, 0, "m"));
    EXPECT_FALSE(textures.textureExists("rock.dds"));
    textures.collectGarbage();
}

TEST_F(RendererTest, IsDumpTestsTheDumpBits) {
    struct Case {
        std::uint32_t flags;
        RenderAPI::enDumpTypes type;
        bool expected;
    } cases[] = {
        {0, RenderAPI::DUMP_TEXTURES, false},
        {0, RenderAPI::DUMP_ALL, false},
        {RenderAPI::DUMP_ALL, RenderAPI::DUMP_SHADERS, true},
        {RenderAPI::DUMP_BUFFERS, RenderAPI::DUMP_BUFFERS, true},
        {RenderAPI::DUMP_BUFFERS, RenderAPI::DUMP_STATES, false},
        {RenderAPI::DUMP_BUFFERS | RenderAPI::DUMP_STATES, RenderAPI::DUMP_STATES, true},
    };
    for (const Case& c : cases) {
        renderer->dumpFlags = c.flags;
        EXPECT_EQ(renderer->isDump(c.type), c.expected) << "flags " << c.flags << " type " << c.type;
    }
}

TEST_F(RendererTest, TesselatorFlagIsWrittenAndRead) {
    renderer->useTesselatorStage(true);
    EXPECT_TRUE(renderer->tesselatorActive);
    EXPECT_TRUE(renderer->tesselatorIsActive());
    renderer->useTesselatorStage(false);
    EXPECT_FALSE(renderer->tesselatorIsActive());
}

TEST_F(RendererTest, StatisticsAreOneEmbeddedObjectWithTheModuleTotal) {
    const RenderAPI::IRenderAPI* api = renderer;
    const render::IStatistics& viaSlot = api->getStatistics();
    RenderAux::Statistics& direct = renderer->getStatistics();
    EXPECT_EQ(static_cast<const void*>(&viaSlot), static_cast<const void*>(&renderer->statistics));
    EXPECT_EQ(&direct, &renderer->statistics);
    EXPECT_EQ(viaSlot.getModuleNames(), (ko::vector<ko::basic_string<char>>{"TOTAL"}));

    direct.add(render::BATCH_COUNT, 3);
    ASSERT_NE(viaSlot.getModule("TOTAL"), nullptr);
    EXPECT_EQ(viaSlot.getModule("TOTAL")->getValue(render::BATCH_COUNT), 3);
}

TEST_F(RendererTest, GpuQueryGivesItsFixedAnswers) {
    render::IGpuQuery& query = renderer->getGpuQuery();
    EXPECT_EQ(&query, static_cast<render::IGpuQuery*>(&renderer->gpuQuery));
    query.enable(true);
    query.beginFrame();
    query.actionB();
    query.endFrame();
    EXPECT_EQ(query.valueA(), 0);
    EXPECT_EQ(query.capabilityValue(), 0);
    EXPECT_EQ(query.valueC(), 1);
    EXPECT_FALSE(query.capabilityFlag());
    EXPECT_EQ(query.valueD(), 0.0f);
}

// A VR hook still held when the renderer ends is deleted with it.
class CountingHook final : public RenderAPI::IHMDRenderAPI {
public:
    explicit CountingHook(int* deleted) : deleted_(deleted) {}
    ~CountingHook() override { ++*deleted_; }
    std::int32_t callWithDevice(DeviceCall, void*, void*, void*) override { return 0; }
    void createFrameBuffers(int, int, int, ID3D11Texture2D**, ID3D11Texture2D**,
                            RenderAPI::IFrameBuffer**&) override {}

private:
    int* deleted_;
};

TEST_F(RendererTest, ShutdownEndsTheObjectAndTheHookWithIt) {
    int deleted = 0;
    renderer->hmd = new CountingHook(&deleted);
    EXPECT_EQ(renderer->getHMD(), renderer->hmd);
    renderer->options["post_process_mode"] = "2";
    renderer->frameBufferStack.push_back({nullptr, 0, 1});
    endRenderer();  // the sanitizers see whether anything outlives the object
    EXPECT_EQ(deleted, 1);
}

}  // namespace
