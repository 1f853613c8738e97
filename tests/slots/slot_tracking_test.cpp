// The per-stage slot rule, the unordered-access count rule and the slot resets, on the software
// device's call log: what each sequence of binds sends to the context, and the counts it leaves.

#include <functional>
#include <memory>

#include "slot_fixture.h"

namespace slots_test {
namespace {

using RenderAPI::ST_ALL;
using RenderAPI::ST_COMPUTE;
using RenderAPI::ST_PIXEL;

TEST_F(SlotTest, ShaderResourcesRebindFromTheFirstChangedSlot) {
    struct Case {
        const char* name;
        std::vector<std::string> before;  // binds made first, their calls not checked
        std::string bind;
        std::vector<std::string> calls;
        UINT count;
    };
    const Case cases[] = {
        {"the first bind", {}, "AB", {"PSSetShaderResources(0,2:AB)"}, 2},
        {"(A,B,C) then (A,D): slots 1 and 2 in one call", {"ABC"}, "AD", {"PSSetShaderResources(1,2:D-)"}, 2},
        {"(A,D) again: no call", {"ABC", "AD"}, "AD", {}, 2},
        {"a shorter list nulls the rest", {"ABC"}, "AB", {"PSSetShaderResources(2,1:-)"}, 2},
        {"no views null every slot used", {"ABC"}, "", {"PSSetShaderResources(0,3:---)"}, 0},
        {"unchanged slots after the first change are rebound", {"ABC"}, "DBC", {"PSSetShaderResources(0,3:DBC)"}, 3},
        {"a longer list binds only the new slots", {"A"}, "ABC", {"PSSetShaderResources(1,2:BC)"}, 3},
        {"a leading null over an empty slot is skipped", {}, "-A", {"PSSetShaderResources(1,1:A)"}, 2},
        {"no views over none: no call", {}, "", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bindPixel("");  // back to nothing bound
        for (const std::string& before : c.before) bindPixel(before);
        takeCalls();
        bindPixel(c.bind);
        EXPECT_EQ(takeCalls(), c.calls);
        EXPECT_EQ(renderer->getShaderResourcesCount(ST_PIXEL), c.count);
    }
    EXPECT_EQ(failures(""), 0u);
}

// Effect content may ask for more views than a stage has slots: the slots there are are bound,
// the rest refused with a message, and the cache is never written past its end.
TEST_F(SlotTest, ViewsBeyondTheStageSlotsAreRefused) {
    std::vector<ID3D11ShaderResourceView*> many(200, views[0]);
    renderer->setShaderResources(ST_PIXEL, &ID3D11DeviceContext::PSSetShaderResources, 0, 200, many.data());
    const auto log = d3d11::test::callLog(context());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].values, (std::vector<std::uint64_t>{0, 128}));
    EXPECT_EQ(renderer->getShaderResourcesCount(ST_PIXEL), 128u);
    EXPECT_EQ(failures("exceed the 128 slots"), 1u);

    takeCalls();
    renderer->setShaderResources(static_cast<RenderAPI::enShaderType>(6),
                                 &ID3D11DeviceContext::PSSetShaderResources, 0, 1, many.data());
    renderer->setShaderResources(ST_PIXEL, &ID3D11DeviceContext::PSSetShaderResources, 0, 2, nullptr);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{});
    EXPECT_EQ(failures("is not a shader stage"), 1u);
    EXPECT_EQ(failures("without an array"), 1u);
    EXPECT_EQ(renderer->getShaderResourcesCount(ST_PIXEL), 128u);
}

// The caller's arrays are sized by its own count (heap arrays, so that reading past them is an
// AddressSanitizer error); the views last bound beyond it are nulled in the same call.
TEST_F(SlotTest, UnorderedAccessViewsFollowTheCountRule) {
    auto cs = [&](UINT count, bool withCounts) {
        auto v = std::make_unique<ID3D11UnorderedAccessView*[]>(count + 1);
        auto n = std::make_unique<UINT[]>(count + 1);
        for (UINT i = 0; i < count; ++i) {
            v[i] = uavs[i];
            n[i] = i;
        }
        renderer->setCSUnorderedAccessViews(0, count, v.get(), withCounts ? n.get() : nullptr);
    };
    auto om = [&](UINT count) {
        auto v = std::make_unique<ID3D11UnorderedAccessView*[]>(count + 1);
        for (UINT i = 0; i < count; ++i) v[i] = uavs[i];
        renderer->setOMRenderTargetsAndUnorderedAccessViews(D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, nullptr,
                                                            nullptr, 1, count, v.get(), nullptr);
    };
    cs(3, false);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"CSSetUnorderedAccessViews(0,3:abc)"});
    cs(1, true);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"CSSetUnorderedAccessViews(0,3,0,keep,keep:a--)"});
    EXPECT_EQ(renderer->getShaderResourcesCount(RenderAPI::ST_COMPUTE_UAV), 1u);
    cs(0, false);
    cs(0, false);  // nothing now and nothing before: no call
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"CSSetUnorderedAccessViews(0,1:-)"});

    om(2);
    om(0);  // the two views bound before are nulled
    om(0);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"OMSetRenderTargetsAndUnorderedAccessViews(keep,1,2:-ab)",
                                                     "OMSetRenderTargetsAndUnorderedAccessViews(keep,1,2:---)"}));
    EXPECT_EQ(renderer->getShaderResourcesCount(RenderAPI::ST_OUTPUT_UAV), 0u);

    renderer->setCSUnorderedAccessViews(6, 8, nullptr, nullptr);
    EXPECT_EQ(failures("exceed the 8 slots"), 1u);
    EXPECT_EQ(failures("without an array"), 1u);
}

// The device (feature level 11_0) has 8 unordered-access slots and drops a whole call that
// reaches past them. A longer list binds the 8 there are, and a later reset really empties them.
TEST_F(SlotTest, UnorderedAccessViewsStayWithinTheDeviceSlots) {
    auto boundCompute = [&] { return boundUavs(false); };
    ID3D11UnorderedAccessView* const two[] = {uavs[0], uavs[1]};
    renderer->setCSUnorderedAccessViews(0, 2, two, nullptr);
    ID3D11UnorderedAccessView* nine[9];
    for (int i = 0; i < 9; ++i) nine[i] = uavs[(i + 2) % 4];
    renderer->setCSUnorderedAccessViews(0, 9, nine, nullptr);
    EXPECT_EQ(failures("9 unordered-access views from slot 0 exceed the 8 slots"), 1u);
    EXPECT_EQ(boundCompute(), "cdabcdab");
    EXPECT_EQ(renderer->getShaderResourcesCount(RenderAPI::ST_COMPUTE_UAV), 8u);
    renderer->resetSlots(RenderAPI::ST_COMPUTE_UAV);
    EXPECT_EQ(boundCompute(), "--------");

    // The output merger's views from slot 6: two fit, and the render target is bound with them.
    const D3D11_TEXTURE2D_DESC desc = textureDesc(D3D11_BIND_RENDER_TARGET);
    ID3D11Texture2D* target = nullptr;
    ASSERT_EQ(S_OK, device()->CreateTexture2D(&desc, nullptr, &target));
    ID3D11RenderTargetView* rtv = nullptr;
    ASSERT_EQ(S_OK, device()->CreateRenderTargetView(target, nullptr, &rtv));
    auto boundTarget = [&] {
        ID3D11RenderTargetView* out = nullptr;
        context()->OMGetRenderTargets(1, &out, nullptr);
        if (out) out->Release();
        return out;
    };
    renderer->setOMRenderTargetsAndUnorderedAccessViews(1, &rtv, nullptr, 6, 3, nine, nullptr);
    EXPECT_EQ(failures("3 unordered-access views from slot 6 exceed the 8 slots"), 1u);
    EXPECT_EQ(boundTarget(), rtv);
    EXPECT_EQ(renderer->getShaderResourcesCount(RenderAPI::ST_OUTPUT_UAV), 2u);

    // D3D11_KEEP_UNORDERED_ACCESS_VIEWS sets the render targets and keeps the views and their count.
    context()->OMSetRenderTargets(0, nullptr, nullptr);
    ID3D11UnorderedAccessView* const one[] = {uavs[3]};
    renderer->setOMRenderTargetsAndUnorderedAccessViews(0, nullptr, nullptr, 1, 1, one, nullptr);
    takeCalls();
    renderer->setOMRenderTargetsAndUnorderedAccessViews(1, &rtv, nullptr, 1, D3D11_KEEP_UNORDERED_ACCESS_VIEWS,
                                                        nullptr, nullptr);
    EXPECT_EQ(takeCalls().size(), 1u);
    EXPECT_EQ(boundTarget(), rtv);
    ID3D11UnorderedAccessView* kept = nullptr;
    context()->OMGetRenderTargetsAndUnorderedAccessViews(0, nullptr, nullptr, 1, 1, &kept);
    EXPECT_EQ(kept, uavs[3]);
    if (kept) kept->Release();
    EXPECT_EQ(renderer->getShaderResourcesCount(RenderAPI::ST_OUTPUT_UAV), 1u);
    EXPECT_EQ(failures(""), 2u);

    context()->ClearState();
    rtv->Release();
    target->Release();
}

// Views bound from a start slot above 0 reach past the count, which describes slots from 0; every
// reset still empties them, on the compute road and the output merger's. A call refused for its
// start slot leaves the count and the bound end as they were, so the views still bound go too.
TEST_F(SlotTest, ResetsEmptyViewsBoundFromAStartSlotAboveZero) {
    auto boundCompute = [&] { return boundUavs(false); };
    auto boundOutput = [&] { return boundUavs(true); };
    ID3D11UnorderedAccessView* const ab[] = {uavs[0], uavs[1]};
    ID3D11UnorderedAccessView* const c[] = {uavs[2]};
    auto cs = [&](UINT start, UINT count, ID3D11UnorderedAccessView* const* views) {
        renderer->setCSUnorderedAccessViews(start, count, views, nullptr);
    };
    auto om = [&](UINT start, UINT count, ID3D11UnorderedAccessView* const* views) {
        renderer->setOMRenderTargetsAndUnorderedAccessViews(D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, nullptr,
                                                            nullptr, start, count, views, nullptr);
    };
    struct Case {
        const char* what;
        std::function<void()> bind;
        std::string computeBound;  // after the binding
        std::string outputBound;
        std::function<void()> reset;
        UINT computeCount;  // after the reset
        UINT outputCount;
    };
    const auto all = [&] { renderer->resetSlots(RenderAPI::ST_ALL); };
    const std::vector<Case> cases = {
        {"compute from slot 2, reset all", [&] { cs(2, 2, ab); }, "--ab----", "--------", all, 2, 0},
        {"compute from slot 2, reset compute views",
         [&] { cs(2, 2, ab); }, "--ab----", "--------", [&] { renderer->resetSlots(RenderAPI::ST_COMPUTE_UAV); }, 2, 0},
        {"compute from slot 2, reset compute shader resources",
         [&] { cs(2, 2, ab); }, "--ab----", "--------", [&] { renderer->resetSlotsSRV(RenderAPI::ST_COMPUTE); }, 2, 0},
        {"compute from slot 2, then one from slot 0",
         [&] { cs(2, 2, ab); cs(0, 1, c); }, "c-ab----", "--------", all, 1, 0},
        {"compute, then a refused start slot",
         [&] { cs(0, 2, ab); cs(8, 1, c); }, "ab------", "--------", all, 2, 0},
        {"output merger from slot 3, reset all", [&] { om(3, 2, ab); }, "--------", "---ab---", all, 0, 2},
        {"output merger from slot 3, reset its views",
         [&] { om(3, 2, ab); }, "--------", "---ab---", [&] { renderer->resetSlots(RenderAPI::ST_OUTPUT_UAV); }, 0, 2},
        {"output merger, then a refused start slot",
         [&] { om(1, 2, ab); om(9, 1, c); }, "--------", "-ab-----", all, 0, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        context()->ClearState();
        renderer->resetSlots(RenderAPI::ST_ALL);
        renderer->setCSUnorderedAccessViews(0, 0, nullptr, nullptr);
        renderer->setOMRenderTargetsAndUnorderedAccessViews(D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, nullptr,
                                                            nullptr, 0, 0, nullptr, nullptr);
        ko::test::clearCapturedLogs();
        test.bind();
        EXPECT_EQ(boundCompute(), test.computeBound);
        EXPECT_EQ(boundOutput(), test.outputBound);
        test.reset();
        EXPECT_EQ(boundCompute(), "--------");
        EXPECT_EQ(boundOutput(), "--------");
        EXPECT_EQ(renderer->getShaderResourcesCount(RenderAPI::ST_COMPUTE_UAV), test.computeCount);
        EXPECT_EQ(renderer->getShaderResourcesCount(RenderAPI::ST_OUTPUT_UAV), test.outputCount);
    }
    EXPECT_EQ(failures("lies past the 8 unordered-access slots; refused"), 1u);
}

TEST_F(SlotTest, ResetsNullTrackedViewsAndTheUnreservedConstantBuffers) {
    renderer->slotBinder->setup(0, 4, 0);  // constant buffers 10-13 reserved
    const std::string cbs[] = {"CSSetConstantBuffers(0,10:----------)", "VSSetConstantBuffers(0,10:----------)",
                               "PSSetConstantBuffers(0,10:----------)", "GSSetConstantBuffers(0,10:----------)",
                               "HSSetConstantBuffers(0,10:----------)", "DSSetConstantBuffers(0,10:----------)"};
    auto withCbs = [&](std::vector<std::string> calls) {
        calls.insert(calls.end(), std::begin(cbs), std::end(cbs));
        return calls;
    };
    struct Case {
        const char* name;
        bool computeOnly;  // resetSlotsSRV
        RenderAPI::enShaderType stage;
        std::vector<std::string> calls;
    };
    constexpr bool resetSlots = false;
    constexpr bool resetSlotsSRV = true;
    const Case cases[] = {
        {"compute unordered-access views", resetSlots, RenderAPI::ST_COMPUTE_UAV,
         withCbs({"CSSetUnorderedAccessViews(0,2:--)"})},
        // The output merger's view was bound at slot 1: the reset nulls up to its end, slot 2.
        {"output-merger unordered-access views", resetSlots, RenderAPI::ST_OUTPUT_UAV,
         withCbs({"OMSetRenderTargetsAndUnorderedAccessViews(keep,0,2:---)"})},
        {"pixel views: from the first non-null slot", resetSlots, ST_PIXEL, withCbs({"PSSetShaderResources(1,2:--)"})},
        {"a stage with nothing tracked", resetSlots, RenderAPI::ST_HULL, withCbs({})},
        {"every stage", resetSlots, ST_ALL,
         withCbs({"CSSetUnorderedAccessViews(0,2:--)", "OMSetRenderTargetsAndUnorderedAccessViews(keep,0,2:---)",
                  "CSSetShaderResources(0,1:-)", "VSSetShaderResources(0,1:-)", "PSSetShaderResources(1,2:--)"})},
        {"compute only, no constant buffers", resetSlotsSRV, ST_COMPUTE,
         {"CSSetUnorderedAccessViews(0,2:--)", "CSSetShaderResources(0,1:-)"}},
        {"compute of every stage", resetSlotsSRV, ST_ALL,
         {"CSSetUnorderedAccessViews(0,2:--)", "CSSetShaderResources(0,1:-)"}},
        {"any other stage does nothing", resetSlotsSRV, ST_PIXEL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ID3D11UnorderedAccessView* const two[] = {uavs[0], uavs[1]};
        renderer->setCSUnorderedAccessViews(0, 2, two, nullptr);
        renderer->setOMRenderTargetsAndUnorderedAccessViews(D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, nullptr,
                                                            nullptr, 1, 1, two, nullptr);
        bindPixel("-BC");
        ID3D11ShaderResourceView* const one[] = {views[0]};
        renderer->setShaderResources(RenderAPI::ST_VERTEX, &ID3D11DeviceContext::VSSetShaderResources, 0, 1, one);
        renderer->setShaderResources(ST_COMPUTE, &ID3D11DeviceContext::CSSetShaderResources, 0, 1, one);
        takeCalls();
        if (c.computeOnly) {
            renderer->resetSlotsSRV(c.stage);
        } else {
            renderer->resetSlots(c.stage);
        }
        EXPECT_EQ(takeCalls(), c.calls);
        // The counts stay as they were.
        EXPECT_EQ(renderer->getShaderResourcesCount(ST_PIXEL), 3u);
        EXPECT_EQ(renderer->getShaderResourcesCount(RenderAPI::ST_COMPUTE_UAV), 2u);
        // Views already null are not bound again.
        bindPixel("---");
        EXPECT_EQ(takeCalls().empty(), !c.computeOnly && (c.stage == ST_PIXEL || c.stage == ST_ALL));
    }

    // A second full reset calls only for the unordered-access views, whose counts it keeps, and the
    // constant buffers.
    renderer->resetSlots(ST_ALL);
    takeCalls();
    renderer->resetSlots(ST_ALL);
    EXPECT_EQ(takeCalls(), withCbs({"CSSetUnorderedAccessViews(0,2:--)",
                                    "OMSetRenderTargetsAndUnorderedAccessViews(keep,0,1:--)"}));
    renderer->resetSlots(static_cast<RenderAPI::enShaderType>(9));
    EXPECT_EQ(takeCalls(), std::vector<std::string>{});
    EXPECT_EQ(failures("9 is not a stage"), 1u);
}

}  // namespace
}  // namespace slots_test
