// The renderer's diagnostic side door: the statistics text, the joined resource report, the
// option store and the test commands, before and after init.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../helpers/vendor_layer_stub.h"
#include "Buffers/DX11BufferManager.h"
#include "Textures/DX11TextureManager.h"
#include "ko/string.h"
#include "startup_fixture.h"

namespace startup_test {
namespace {

using StatusVendorLayer = test_vendor::VendorLayerStub;

class DiagnosticsTest : public StartupTest {
protected:
    void TearDown() override {
        driverApi.reset();
        StartupTest::TearDown();
    }
    void add(int counter, std::int64_t value) { renderer->statistics.add(counter, value); }
    // The counters of the statistics line's documented example and one of each other kind.
    void addLineCounters() {
        add(render::TARGET_SWITCH_COUNT, 5);
        add(render::BATCH_COUNT, 12);
        add(render::POLYGON_COUNT, 3400);
        add(render::TOTAL_MEMORY, 3 << 20);
        add(render::TEXTURE_LOCK_COUNT, 1);
        add(render::BUFFER_LOCK_COUNT, 2);
        add(render::NAMED_CALLS_COUNT, 3);
        add(render::RESOLVE_SUBRESOURCE, 4);
        add(render::TEXTURE_COPY_COUNT, 6);
    }
};

TEST_F(DiagnosticsTest, NamedCountersAsTheirLow32Bits) {
    add(render::TOTAL_MEMORY, (3 << 20) - 1);
    add(render::TEXTURE_LOCK_COUNT, 7);
    add(render::BUFFER_LOCK_COUNT, 8);
    add(render::TEXTURE_COPY_COUNT, 9);
    add(render::BATCH_COUNT, (std::int64_t{1} << 32) + 10);  // past 32 bits: the low half
    add(render::POLYGON_COUNT, 0xFFFFFFFFll);                 // the low half as a signed number
    driverApi = std::make_unique<StatusVendorLayer>("ATI CrossFire: 1/2 ");
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"memoryUsage", "2"},      {"textureLockCount", "7"}, {"bufferLockCount", "8"},
        {"textureCopyCount", "9"}, {"batchCount", "10"},      {"polygonCount", "-1"},
        {"MemoryUsage", ""},       {"batchcount", ""},        {"", ""},
        {"memoryUsage ", ""},      {"all", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(renderer->getStatistic(c.name), c.text) << "'" << c.name << "'";
}

TEST_F(DiagnosticsTest, StatisticsLineWithAndWithoutVendorStatus) {
    addLineCounters();
    // Before init there is no texture manager: no texture is counted.
    const std::string line = "targ05 btch012 fcs00003400 mem0003 lcks:T01,B02 nc3 rs=4 TCopy=6 res:0,0,0";
    EXPECT_EQ(renderer->getStatistic(nullptr), line);
    driverApi = std::make_unique<StatusVendorLayer>("");
    EXPECT_EQ(renderer->getStatistic(nullptr), line) << "an empty status adds nothing";
    driverApi = std::make_unique<StatusVendorLayer>("nvidia sli: (id=1 cur=1 max=2)");
    EXPECT_EQ(renderer->getStatistic(nullptr), line + " nvidia sli: (id=1 cur=1 max=2)");
    driverApi.reset();

    // Values past their field widths and past 32 bits.
    add(render::POLYGON_COUNT, (std::int64_t{1} << 32) + 123456789 - 3400);
    add(render::TARGET_SWITCH_COUNT, 995);
    EXPECT_EQ(renderer->getStatistic(nullptr),
              "targ1000 btch012 fcs123456789 mem0003 lcks:T01,B02 nc3 rs=4 TCopy=6 res:0,0,0");
}

TEST_F(DiagnosticsTest, StatisticsLineCountsTheTextureTable) {
    ASSERT_TRUE(initWith(""));
    RenderAPI::TexturePtr a = renderer->textureManager->createTexture(
        RenderAPI::TextureDesc("a", 8, 8, 1, 1, render::FMT_R8G8B8A8, 0, RenderAPI::TEXTURE_TYPE_2D, 0,
                               render::MSAA_NONE),
        "tests");
    ASSERT_TRUE(a);
    std::size_t textures = 0;
    {
        ko::lock_guard guard(renderer->textureManager->registry.mutex);
        textures = renderer->textureManager->registry.textures.size();
    }
    ASSERT_GE(textures, 1u);
    const std::string line = renderer->getStatistic(nullptr);
    EXPECT_EQ(line.substr(line.find(" res:")), " res:" + std::to_string(textures) + ",0,0");
}

TEST_F(DiagnosticsTest, ResourcesListBeforeAndAfterInit) {
    EXPECT_EQ(renderer->getResourcesList(),
              "Textures:\n"
              "texture manager is not exist\n"
              "Buffers:\n"
              "buffer manager is not exist");

    ASSERT_TRUE(initWith(""));
    const std::string textures = ko::printSize(static_cast<std::uint64_t>(renderer->statistics.getValue(render::TEXTURES_MEMORY)));
    const std::string all = ko::printSize(static_cast<std::uint64_t>(renderer->statistics.getValue(render::TOTAL_MEMORY)));
    // The screen's targets are render targets: the texture table is empty after init.
    EXPECT_EQ(renderer->getResourcesList(),
              "Textures:\n"
              "Textures by modules:\n"
              "uncompress=0 B\n"
              "fullsize(all textures)=" + textures + "\n"
              "usage default=0 B\n"
              "usage dynamic=0 B\n"
              "\n"
              "Buffers:\n"
              "{\n"
              " \"Runtime\": {\n"
              "\n"
              " },\n"
              " \"video memory(all textures+buffers)\": \"" + all + "\"\n"
              "}\n");
}

TEST_F(DiagnosticsTest, OptionsAreStoredAndReplaced) {
    ko::basic_string<char> value = "untouched";
    EXPECT_FALSE(renderer->getOption("a", value));
    EXPECT_EQ(value, "untouched");
    renderer->setOption("a", "1");
    renderer->setOption("a", "2");
    EXPECT_TRUE(renderer->getOption("a", value));
    EXPECT_EQ(value, "2");
    renderer->setOption("", "empty key");
    EXPECT_TRUE(renderer->getOption("", value));
    EXPECT_EQ(value, "empty key");

    ASSERT_TRUE(initWith(""));
    EXPECT_TRUE(renderer->getOption("post_process_mode", value)) << "init stores it";
    EXPECT_TRUE(renderer->getOption("a", value));
    EXPECT_EQ(value, "2") << "init keeps what the host set";
}

TEST_F(DiagnosticsTest, TestCommandsResetTheirSlots) {
    d3d11::test::setCallLogEnabled(true);
    ASSERT_TRUE(initWith(""));
    ID3D11DeviceContext* context = renderer->context;
    // A texture bound to the pixel and compute stages and as a compute unordered-access view.
    D3D11_TEXTURE2D_DESC d{};
    d.Width = d.Height = 4;
    d.MipLevels = d.ArraySize = 1;
    d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc.Count = 1;
    d.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* srv = nullptr;
    ID3D11UnorderedAccessView* uav = nullptr;
    ASSERT_EQ(S_OK, renderer->device->CreateTexture2D(&d, nullptr, &texture));
    ASSERT_EQ(S_OK, renderer->device->CreateShaderResourceView(texture, nullptr, &srv));
    ASSERT_EQ(S_OK, renderer->device->CreateUnorderedAccessView(texture, nullptr, &uav));
    // The calls of `run` with the views bound again before it (a reset leaves null slots behind).
    const auto callsOf = [&](const auto& run) {
        renderer->setShaderResources(RenderAPI::ST_PIXEL, &ID3D11DeviceContext::PSSetShaderResources, 0, 1, &srv);
        renderer->setShaderResources(RenderAPI::ST_COMPUTE, &ID3D11DeviceContext::CSSetShaderResources, 0, 1, &srv);
        renderer->setCSUnorderedAccessViews(0, 1, &uav, nullptr);
        d3d11::test::clearCallLog(context);
        run();
        std::vector<d3d11::test::CallKind> kinds;
        for (const d3d11::test::CallRecord& call : d3d11::test::callLog(context)) kinds.push_back(call.kind);
        return kinds;
    };
    using Kind = d3d11::test::CallKind;
    const auto has = [](const std::vector<Kind>& kinds, Kind kind) {
        return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    };
    const std::vector<Kind> all = callsOf([&] { EXPECT_EQ(renderer->test("resetSlots"), ""); });
    const std::vector<Kind> computeUavs = callsOf([&] { EXPECT_EQ(renderer->test("resetSlotsCS"), ""); });
    const std::vector<Kind> computeViews = callsOf([&] { EXPECT_EQ(renderer->test("resetSlotsCSSRV"), ""); });
    EXPECT_EQ(all, callsOf([&] { renderer->resetSlots(RenderAPI::ST_ALL); }));
    EXPECT_EQ(computeUavs, callsOf([&] { renderer->resetSlots(RenderAPI::ST_COMPUTE_UAV); }));
    EXPECT_EQ(computeViews, callsOf([&] { renderer->resetSlotsSRV(RenderAPI::ST_COMPUTE); }));
    EXPECT_TRUE(has(all, Kind::PSSetShaderResources) && has(all, Kind::CSSetShaderResources) &&
                has(all, Kind::CSSetUnorderedAccessViews));
    EXPECT_TRUE(has(computeUavs, Kind::CSSetUnorderedAccessViews) && has(computeUavs, Kind::VSSetConstantBuffers));
    EXPECT_FALSE(has(computeUavs, Kind::PSSetShaderResources) || has(computeUavs, Kind::CSSetShaderResources));
    EXPECT_TRUE(has(computeViews, Kind::CSSetUnorderedAccessViews) && has(computeViews, Kind::CSSetShaderResources));
    EXPECT_FALSE(has(computeViews, Kind::PSSetShaderResources) || has(computeViews, Kind::VSSetConstantBuffers));

    // Other words change nothing.
    renderer->resetSlots(RenderAPI::ST_ALL);
    d3d11::test::clearCallLog(context);
    for (const char* word : {"Test1", "resetslots", "", "resetSlotsCSSRV "}) {
        EXPECT_EQ(renderer->test(word), "") << word;
        EXPECT_TRUE(d3d11::test::callLog(context).empty()) << word;
    }
    EXPECT_EQ(renderer->test("test1"), "ok");
    uav->Release();
    srv->Release();
    texture->Release();
}

}  // namespace
}  // namespace startup_test
