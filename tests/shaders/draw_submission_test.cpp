// The renderer's draw and compute submission over a shader the manager compiled, observed on the
// software device's call log, the GPU command ring and the statistics counters.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "draw_submission_fixture.h"

namespace {

using namespace draw_submission_test;

// Draws without an index buffer or instances and reads back how the renderer turns a primitive
// type, a first primitive and a primitive count into the topology, vertex count and start vertex
// of one Draw.
TEST_F(DrawSubmissionTest, TopologyAndCountsByPrimitiveType) {
    // Lists scale both numbers by the vertices per primitive, while strips scale neither. Type 4
    // with first 3 and count 5 gives 5 * 3 = 15 vertices from 3 * 3 = 9. Type 3 with first 2 and
    // count 4 gives 4 + 1 = 5 vertices from 2, and type 5 with the same input gives 4 + 2 = 6 from
    // 2. Types 19 to 22 are patches of 1 to 4 control points and scale like lists: type 22 gives 5
    // * 4 = 20 from 3 * 4 = 12.
    struct Case {
        int type, first, count;
        bool setsTopology;
        D3D11_PRIMITIVE_TOPOLOGY topology;
        UINT vertices, start;
    } cases[] = {
        {1, 3, 5, true, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, 5, 3},
        {2, 3, 5, true, D3D11_PRIMITIVE_TOPOLOGY_LINELIST, 10, 6},
        {3, 2, 4, true, D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP, 5, 2},
        {3, 0, 4, true, D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP, 5, 0},
        {4, 3, 5, true, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 15, 9},
        {5, 2, 4, true, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, 6, 2},
        {5, 0, 1, true, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, 3, 0},
        {19, 3, 5, true, D3D11_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST, 5, 3},
        {20, 3, 5, true, D3D11_PRIMITIVE_TOPOLOGY_2_CONTROL_POINT_PATCHLIST, 10, 6},
        {21, 3, 5, true, D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST, 15, 9},
        {22, 3, 5, true, D3D11_PRIMITIVE_TOPOLOGY_4_CONTROL_POINT_PATCHLIST, 20, 12},
        {22, 0, 5, true, D3D11_PRIMITIVE_TOPOLOGY_4_CONTROL_POINT_PATCHLIST, 20, 0},
        {7, 3, 5, false, D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED, 0, 0},
        {6, 3, 5, false, D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " first " + std::to_string(c.first));
        // Prepared anew for each case: the counter checks below expect the same small values every
        // time round, so they must count from here and not add up over the table.
        prepareDraw(nullptr);
        renderer->draw(0, shader, render::PRIMTYPE_ENUM(c.type), c.first, c.count, 0, "");
        const auto log = calls();
        const CallRecord* topology = find(log, CallKind::IASetPrimitiveTopology);
        // Types 7 and 6 must leave the topology alone, so a missing call is the expected result
        // for them and the value is compared only when there was a call.
        ASSERT_EQ(topology != nullptr, c.setsTopology);
        if (topology) {
            EXPECT_EQ(topology->values, values({std::uint64_t(c.topology)}));
        }
        const CallRecord* drawn = find(log, CallKind::Draw);
        // An unknown type is not refused: the Draw still reaches the device, with 0 vertices from
        // 0.
        ASSERT_NE(drawn, nullptr);
        EXPECT_EQ(drawn->values, values({c.vertices, c.start}));
        EXPECT_EQ(counter(render::POLYGON_COUNT), c.count);  // the count given, also for an unknown type
        EXPECT_EQ(counter(render::BATCH_COUNT), 1);
        EXPECT_EQ(counter(render::SHADER_SWITCH_COUNT), 1);
    }
    // Checked once for the whole table, so it also shows that the unknown types are drawn without
    // a message.
    EXPECT_EQ(logs(8, ""), 0u);
}

// Draws the same 12 triangles (12 * 3 = 36 vertices or indices) each time, so the instance count
// and the index buffer alone decide which device call is made and which record type goes into the
// ring.
TEST_F(DrawSubmissionTest, CallByInstancesAndIndexBuffer) {
    struct Case {
        // 0 picks the plain calls and 1 already picks the instanced ones, so 0 and 1 are different
        // cases although both count 12 polygons.
        int instances;
        int indexSize;  // 0: no index buffer
        CallKind call;
        std::vector<std::uint64_t> callValues;
        TdrCommandType record;
        // One value for each record argument, with -1 in those the call does not use. The loop
        // below indexes this up to kTdrCommandArgCount, so a shorter row would be read past its
        // end.
        std::vector<std::int64_t> recorded;
        // Triangles times instances, with 0 instances counted as one: 12 * 3 = 36 for three
        // instances, 12 for none.
        std::int64_t polygons;
    } cases[] = {
        {0, 0, CallKind::Draw, {36, 0}, TdrCommandType::Draw, {36, 0, -1, -1, -1}, 12},
        {0, 2, CallKind::DrawIndexed, {36, 0, 0}, TdrCommandType::DrawIndexed, {36, 0, 0, -1, -1}, 12},
        {0, 4, CallKind::DrawIndexed, {36, 0, 0}, TdrCommandType::DrawIndexed, {36, 0, 0, -1, -1}, 12},
        {1, 0, CallKind::DrawInstanced, {36, 1, 0, 0}, TdrCommandType::DrawInstanced, {36, 1, 0, 0, -1}, 12},
        {1, 2, CallKind::DrawIndexedInstanced, {36, 1, 0, 0, 0}, TdrCommandType::DrawIndexedInstanced, {36, 1, 0, 0, 0}, 12},
        {3, 4, CallKind::DrawIndexedInstanced, {36, 3, 0, 0, 0}, TdrCommandType::DrawIndexedInstanced, {36, 3, 0, 0, 0}, 36},
        {3, 0, CallKind::DrawInstanced, {36, 3, 0, 0}, TdrCommandType::DrawInstanced, {36, 3, 0, 0, -1}, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("instances " + std::to_string(c.instances) + " index size " + std::to_string(c.indexSize));
        DX11IndexBuffer* ib = c.indexSize == 0 ? nullptr : c.indexSize == 2 ? indices16.get() : indices32.get();
        prepareDraw(ib);
        renderer->draw(0, shader, render::PRIMTYPE_ENUM(4), 0, 12, c.instances, "");
        const auto log = calls();
        // Nothing but the expected draw call reaches the device.
        const auto work = calls(deviceWork);
        // Fatal on a mismatch, because work[0] is read next.
        ASSERT_EQ(work.size(), 1u);
        EXPECT_EQ(work[0].kind, c.call);
        EXPECT_EQ(work[0].values, c.callValues);
        const CallRecord* index = find(log, CallKind::IASetIndexBuffer);
        // Without an index buffer the renderer must not touch the index binding at all, not even
        // to clear it.
        ASSERT_EQ(index != nullptr, c.indexSize != 0);
        if (index) {
            EXPECT_EQ(index->objects, std::vector<const void*>{ib->buffer});
            // The index size decides the format: 2 bytes bind as R16_UINT and 4 bytes as R32_UINT.
            // The second value checked below is the byte offset into the buffer, always 0 here.
            const DXGI_FORMAT format = c.indexSize == 4 ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT;
            EXPECT_EQ(index->values, values({std::uint64_t(format), 0}));
        }
        const CallRecord* vbs = find(log, CallKind::IASetVertexBuffers);
        ASSERT_NE(vbs, nullptr);
        EXPECT_EQ(vbs->objects, std::vector<const void*>{vertices->buffer});
        // Two records around the call: its start, then its end, with the same arguments.
        const auto records = newRecords();
        ASSERT_EQ(records.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(records[i].type, c.record);
            // The two records differ in this flag alone; a start without its end would show a call
            // that was entered but not left.
            EXPECT_EQ(records[i].callStart, i == 0 ? 1 : 0);
            EXPECT_EQ(std::string(records[i].name), shader->key.c_str());
            EXPECT_STREQ(records[i].technique, "Draw");
            EXPECT_EQ(records[i].pass, 0);
            for (int a = 0; a < kTdrCommandArgCount; ++a) {
                EXPECT_EQ(records[i].args[a].isPointer, 0);
                EXPECT_EQ(records[i].args[a].value, c.recorded[std::size_t(a)]) << "argument " << a;
            }
        }
        EXPECT_EQ(counter(render::POLYGON_COUNT), c.polygons);
    }
}

// Repeats one indexed draw of 12 triangles under each skip bit to pin down how far the draw gets:
// what is bound, whether the device call is made, and whether the statistics move.
TEST_F(DrawSubmissionTest, SkipBits) {
    struct Case {
        // The bits stop the draw at different depths. DEBUG_SKIP_ALL_DRAWS stops it before any
        // binding, and DEBUG_SKIP_APPLY after the vertex buffers and topology but before the call
        // and the counting. DEBUG_SKIP_DRAW_CALLS leaves out only the call and its records, and
        // DEBUG_SKIP_VERTEX_BUFFERS only that one binding, so the draw still goes out.
        std::uint32_t mask;
        bool vertexBuffers, topology, draw;
        std::int64_t batches;
    } cases[] = {
        {0, true, true, true, 1},
        {RenderAPI::DEBUG_SKIP_DRAW_CALLS, true, true, false, 1},  // counted all the same
        {RenderAPI::DEBUG_SKIP_APPLY, true, true, false, 0},
        {RenderAPI::DEBUG_SKIP_ALL_DRAWS, false, false, false, 0},
        {RenderAPI::DEBUG_SKIP_VERTEX_BUFFERS, false, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mask " + std::to_string(c.mask));
        prepareDraw(indices16.get());
        renderer->debugSkipMask = c.mask;
        renderer->draw(0, shader, render::PRIMTYPE_ENUM(4), 0, 12, 0, "");
        // The mask stays on the renderer until it is changed, so it is cleared at once to keep it
        // out of the next case's preparation.
        renderer->debugSkipMask = 0;
        const auto log = calls();
        EXPECT_EQ(find(log, CallKind::IASetVertexBuffers) != nullptr, c.vertexBuffers);
        EXPECT_EQ(find(log, CallKind::IASetPrimitiveTopology) != nullptr, c.topology);
        EXPECT_EQ(find(log, CallKind::DrawIndexed) != nullptr, c.draw);
        // Records go with the device call and not with the statistics: a draw skipped by
        // DEBUG_SKIP_DRAW_CALLS counts as a batch yet leaves no record.
        EXPECT_EQ(newRecords().size(), c.draw ? 2u : 0u);
        EXPECT_EQ(counter(render::BATCH_COUNT), c.batches);
        EXPECT_EQ(counter(render::POLYGON_COUNT), 12 * c.batches);
        // Every road consumed the bindings except the one that stopped before the shader.
        EXPECT_EQ(shader->streamsConsumed, c.mask == RenderAPI::DEBUG_SKIP_ALL_DRAWS ? 0 : 1);
    }
}

// Whatever the reason for a call to do nothing, it must leave no device work, no ring records and
// no change in the batch and polygon counters. The cases differ only in whether a message says
// why.
TEST_F(DrawSubmissionTest, SilentNoOpsAndRefusedArguments) {
    // Carries what the cases need, because a lambda can become the plain function pointer in Case
    // only if it captures nothing, and so it cannot reach the fixture's members itself.
    struct Inputs {
        RenderAPI::DX11Renderer* r;
        DX11Shader* s;
        DX11Buffer* args;
        DX11StructuredBuffer* sargs;
    };
    // A pass of -1 means different things here. For drawInstanced it is a valid way to draw
    // without a shader, so those rows are refused for their offset or missing buffer; for draw it
    // is an invalid pass.
    struct Case {
        const char* what;
        void (*call)(const Inputs&);
        const char* message;  // null: silent
    } cases[] = {
        {"count 0 before anything", [](const Inputs& t) { t.r->draw(0, t.s, render::PRIMTYPE_ENUM(5), 0, 0, 0, ""); }, nullptr},
        {"no technique selected", [](const Inputs& t) {
             // Handle 0 drops the technique that the preparation selected. Having none selected is
             // an ordinary state, so the draw and the compute after it return without a message.
             EXPECT_EQ(t.r->setShader(t.s, 0), 0);
             t.r->draw(0, t.s, render::PRIMTYPE_ENUM(4), 0, 3, 0, "");
             t.r->compute(t.s, 8, 8, 1);
         }, nullptr},
        {"negative count", [](const Inputs& t) { t.r->draw(0, t.s, render::PRIMTYPE_ENUM(4), 0, -3, 0, ""); }, "negative count"},
        {"negative first", [](const Inputs& t) { t.r->draw(0, t.s, render::PRIMTYPE_ENUM(3), -2, 4, 0, ""); }, "negative count"},
        {"negative instances", [](const Inputs& t) { t.r->draw(0, t.s, render::PRIMTYPE_ENUM(4), 0, 3, -1, ""); }, "negative count"},
        {"negative indirect count", [](const Inputs& t) { t.r->drawInstanced(0, t.s, render::PRIMTYPE_ENUM(4), 0, -1, t.args, 0, ""); }, "negative count"},
        {"negative indirect offset", [](const Inputs& t) { t.r->drawInstanced(0, t.s, render::PRIMTYPE_ENUM(4), 0, 1, t.args, -1, ""); }, "negative argument offset"},
        {"negative offset without a pass", [](const Inputs& t) { t.r->drawInstanced(-1, t.s, render::PRIMTYPE_ENUM(4), 0, 1, t.args, -2, ""); }, "negative argument offset"},
        {"no argument buffer", [](const Inputs& t) { t.r->drawInstanced(-1, t.s, render::PRIMTYPE_ENUM(4), 0, 1, static_cast<RenderAPI::IBuffer*>(nullptr), 0, ""); }, "no argument buffer"},
        {"no structured argument buffer", [](const Inputs& t) { t.r->drawInstanced(0, t.s, render::PRIMTYPE_ENUM(4), 0, 1, static_cast<RenderAPI::IStructuredBuffer*>(nullptr), ""); }, "no argument buffer"},
        {"no dispatch argument buffer", [](const Inputs& t) { t.r->computeIndirect(t.s, nullptr, 0); }, "no argument buffer"},
        {"a technique of no shader", [](const Inputs& t) {
             // The selection itself is refused and returns 0, so the draw that follows has no
             // technique to work with either.
             EXPECT_EQ(t.r->setShader(nullptr, 1), 0);
             t.r->draw(0, t.s, render::PRIMTYPE_ENUM(4), 0, 3, 0, "");
         }, "no shader"},
        {"a technique handle past the list", [](const Inputs& t) {
             // Handles count from 1, as 0 means no technique. With 2 techniques in the shader, 1
             // and 2 are usable and 3 is the first one past the list.
             EXPECT_EQ(t.r->setShader(t.s, 3), 0);
             t.r->draw(0, t.s, render::PRIMTYPE_ENUM(4), 0, 3, 0, "");
             t.r->compute(t.s, 8, 8, 1);
         }, "past the 2 techniques"},
        {"a pass the technique lacks", [](const Inputs& t) { t.r->draw(1, t.s, render::PRIMTYPE_ENUM(4), 0, 3, 0, ""); }, "invalid technique pass, line:1812"},
        {"a negative pass", [](const Inputs& t) { t.r->draw(-1, t.s, render::PRIMTYPE_ENUM(4), 0, 3, 0, ""); }, "invalid technique pass, line:1812"},
        {"an indirect pass the technique lacks", [](const Inputs& t) { t.r->drawInstanced(2, t.s, render::PRIMTYPE_ENUM(4), 0, 1, t.args, 0, ""); }, "invalid technique pass, line:2148"},
        {"a structured indirect pass the technique lacks", [](const Inputs& t) { t.r->drawInstanced(2, t.s, render::PRIMTYPE_ENUM(4), 0, 1, t.sargs, ""); }, "invalid technique pass, line:2009"},
        {"a compute pass the technique lacks", [](const Inputs& t) { t.r->compute(1, t.s, 1, 1, 1); }, "invalid technique pass, line:2296"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from a state in which a draw would succeed, so that only the argument or
        // selection changed by the case can be what stops it.
        prepareDraw(indices16.get());
        // Must come after the preparation and before the call: the message checks below count
        // everything captured since this point.
        ko::test::clearCapturedLogs();
        c.call({renderer, shader, args.get(), structuredArgs.get()});
        EXPECT_TRUE(calls(deviceWork).empty());
        EXPECT_TRUE(newRecords().empty());
        EXPECT_EQ(counter(render::BATCH_COUNT), 0);
        EXPECT_EQ(counter(render::POLYGON_COUNT), 0);
        if (c.message) {
            // One message per refused call (setShader refuses a selection it cannot draw with too).
            EXPECT_GE(logs(8, c.message), 1u);
            // Equal counts mean that every message captured contains the expected text, so a
            // refusal for some second reason fails the case.
            EXPECT_EQ(logs(8, ""), logs(8, c.message));
        } else {
            EXPECT_EQ(logs(8, ""), 0u);
        }
    }
}

// Checks draws whose arguments come from a GPU buffer, in two forms: the typed buffer takes an
// offset and the structured one always reads from its start.
TEST_F(DrawSubmissionTest, IndirectDraws) {
    // Without a pass the argument buffer alone draws: no shader, no records, no statistics.
    renderer->setShader(nullptr, 0);
    // Only the log is started, without preparing a draw, because this path must work with no
    // shader, technique or bindings.
    startLog();
    // The typed form's offset counts 4-byte elements, while the device takes bytes: 3 becomes 3 *
    // 4 = 12.
    renderer->drawInstanced(-1, nullptr, render::PRIMTYPE_ENUM(4), 0, 1, args.get(), 3, "");
    renderer->drawInstanced(-1, nullptr, render::PRIMTYPE_ENUM(4), 0, 1, structuredArgs.get(), "");
    auto log = calls();
    // The unfiltered log is counted here, so any state the renderer set on the way would fail
    // this.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, CallKind::DrawIndexedInstancedIndirect);
    EXPECT_EQ(log[0].objects, std::vector<const void*>{args->buffer});
    EXPECT_EQ(log[0].values, values({12}));
    EXPECT_EQ(log[1].kind, CallKind::DrawIndexedInstancedIndirect);
    EXPECT_EQ(log[1].objects, std::vector<const void*>{structuredArgs->buffer});
    EXPECT_EQ(log[1].values, values({0}));
    EXPECT_TRUE(newRecords().empty());
    EXPECT_EQ(counter(render::BATCH_COUNT), 0);
    // Bit 1 skips the typed form's call; the structured form does not look at it.
    renderer->debugSkipMask = RenderAPI::DEBUG_SKIP_DRAW_CALLS;
    renderer->drawInstanced(-1, nullptr, render::PRIMTYPE_ENUM(4), 0, 1, args.get(), 3, "");
    renderer->drawInstanced(-1, nullptr, render::PRIMTYPE_ENUM(4), 0, 1, structuredArgs.get(), "");
    renderer->debugSkipMask = 0;
    // The log has run on since it was started: two calls from before plus the structured one make
    // 3.
    EXPECT_EQ(calls().size(), 3u);

    struct Case {
        const char* what;
        bool structured;
        int indexSize;
        int type;
        // Narrower than for direct draws, where types 19 to 22 all set a patch topology. Here the
        // typed form sets it for type 22 but not for 21, and the structured form does not for 19,
        // so the topology bound earlier stays in force.
        bool setsTopology;
        CallKind call;
        std::uint64_t byteOffset;
        TdrCommandType record;
        // The two forms record different things in the same place: the typed form its byte offset,
        // 2 * 4 = 8, and the structured form its stride of 20.
        std::int64_t third;  // the third recorded argument: byte offset or stride
    } cases[] = {
        {"typed, indexed", false, 2, 4, true, CallKind::DrawIndexedInstancedIndirect, 8, TdrCommandType::DrawIndexedInstancedIndirect, 8},
        {"typed, not indexed", false, 0, 22, true, CallKind::DrawInstancedIndirect, 8, TdrCommandType::DrawInstancedIndirect, 8},
        {"typed, 3-point patches keep the topology", false, 0, 21, false, CallKind::DrawInstancedIndirect, 8, TdrCommandType::DrawInstancedIndirect, 8},
        {"structured, indexed", true, 4, 5, true, CallKind::DrawIndexedInstancedIndirect, 0, TdrCommandType::DrawIndexedInstancedIndirect, 20},
        {"structured, patches keep the topology", true, 0, 19, false, CallKind::DrawInstancedIndirect, 0, TdrCommandType::DrawInstancedIndirect, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The index buffer picks the call: with one bound it is the indexed indirect call, without
        // one the plain indirect call.
        prepareDraw(c.indexSize == 0 ? nullptr : c.indexSize == 2 ? indices16.get() : indices32.get());
        if (c.structured) {
            renderer->drawInstanced(0, shader, render::PRIMTYPE_ENUM(c.type), 0, 1, structuredArgs.get(), "");
        } else {
            renderer->drawInstanced(0, shader, render::PRIMTYPE_ENUM(c.type), 0, 1, args.get(), 2, "");
        }
        log = calls();
        EXPECT_EQ(find(log, CallKind::IASetPrimitiveTopology) != nullptr, c.setsTopology);
        const auto work = calls(deviceWork);
        ASSERT_EQ(work.size(), 1u);
        EXPECT_EQ(work[0].kind, c.call);
        // The device is given the native buffer, while the records below hold the address of the
        // renderer's own buffer object. The cast gives both branches of the conditional one common
        // type.
        const void* buffer = c.structured ? static_cast<const void*>(structuredArgs->buffer) : args->buffer;
        EXPECT_EQ(work[0].objects, std::vector<const void*>{buffer});
        EXPECT_EQ(work[0].values, values({c.byteOffset}));
        const auto records = newRecords();
        ASSERT_EQ(records.size(), 2u);
        const void* object = c.structured ? static_cast<const void*>(structuredArgs.get()) : args.get();
        for (const TdrCommand& r : records) {
            EXPECT_EQ(r.type, c.record);
            EXPECT_EQ(r.args[0].isPointer, 1);
            EXPECT_EQ(r.args[0].value, std::int64_t(reinterpret_cast<std::intptr_t>(object)));
            EXPECT_EQ(r.args[1].value, c.structured ? 40 : 32);
            EXPECT_EQ(r.args[2].value, c.third);
            EXPECT_EQ(r.args[3].value, -1);
        }
        EXPECT_EQ(counter(render::BATCH_COUNT), 1);
        EXPECT_EQ(counter(render::SHADER_SWITCH_COUNT), 1);
        // The count of 1 passed in is not added to the polygons, although the batch and the shader
        // switch are counted.
        EXPECT_EQ(counter(render::POLYGON_COUNT), 0);
    }
}

// Runs direct and indirect dispatches under the skip bits. The two do not obey the same bits:
// DEBUG_SKIP_APPLY stops a direct dispatch before it is counted but has no effect on an indirect
// one.
TEST_F(DrawSubmissionTest, Dispatches) {
    struct Case {
        const char* what;
        std::uint32_t mask;
        bool indirect;
        // Kept apart from batches because DEBUG_SKIP_DISPATCH leaves out the device call and still
        // counts a batch.
        bool dispatched;
        std::int64_t batches;
    } cases[] = {
        {"dispatch", 0, false, true, 1},
        {"dispatch, bit 2", RenderAPI::DEBUG_SKIP_DISPATCH, false, false, 1},
        {"dispatch, bit 4", RenderAPI::DEBUG_SKIP_APPLY, false, false, 0},
        {"dispatch, bit 16", RenderAPI::DEBUG_SKIP_ALL_DRAWS, false, false, 0},
        {"indirect", 0, true, true, 1},
        {"indirect, bit 4 not looked at", RenderAPI::DEBUG_SKIP_APPLY, true, true, 1},
        {"indirect, bit 2", RenderAPI::DEBUG_SKIP_DISPATCH, true, false, 1},
        {"indirect, bit 16", RenderAPI::DEBUG_SKIP_ALL_DRAWS, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(renderer->setShader(shader, computeTechnique), 1);
        // These two live on the shader and would keep their values from the case before, so they
        // are set to 0 by hand for the checks at the end of the loop.
        shader->computeDispatched = 0;
        shader->streamsConsumed = 0;
        startLog();
        renderer->debugSkipMask = c.mask;
        if (c.indirect) {
            // This offset is already in bytes and reaches the device as 12, unlike the typed
            // drawInstanced, which multiplies its offset by 4.
            renderer->computeIndirect(shader, args.get(), 12);
        } else {
            renderer->compute(shader, 8, 8, 1);  // the pass-0 form
        }
        renderer->debugSkipMask = 0;
        const auto work = calls(deviceWork);
        ASSERT_EQ(work.size(), c.dispatched ? 1u : 0u);
        const auto records = newRecords();
        ASSERT_EQ(records.size(), c.dispatched ? 2u : 0u);
        if (c.dispatched && c.indirect) {
            EXPECT_EQ(work[0].kind, CallKind::DispatchIndirect);
            EXPECT_EQ(work[0].objects, std::vector<const void*>{args->buffer});
            EXPECT_EQ(work[0].values, values({12}));
            for (const TdrCommand& r : records) {
                EXPECT_EQ(r.type, TdrCommandType::DispatchIndirect);
                EXPECT_EQ(r.args[0].isPointer, 1);
                EXPECT_EQ(r.args[1].value, 32);
                EXPECT_EQ(r.args[2].value, 4);
                // The byte offset is the fourth argument here, after the stride of 4; a typed
                // indirect draw records it as the third.
                EXPECT_EQ(r.args[3].value, 12);
                EXPECT_EQ(r.args[4].value, -1);
            }
        } else if (c.dispatched) {
            EXPECT_EQ(work[0].kind, CallKind::Dispatch);
            EXPECT_EQ(work[0].values, values({8, 8, 1}));
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(records[i].type, TdrCommandType::Dispatch);
                EXPECT_EQ(records[i].callStart, i == 0 ? 1 : 0);
                EXPECT_STREQ(records[i].technique, "Compute");
                EXPECT_EQ(records[i].args[0].value, 8);
                EXPECT_EQ(records[i].args[2].value, 1);
                EXPECT_EQ(records[i].args[3].value, -1);
            }
        }
        // The shader's own marks follow the batch count and not the device call: a dispatch
        // skipped by DEBUG_SKIP_DISPATCH still marks the shader as dispatched and its bindings as
        // consumed.
        const bool counted = c.batches != 0;
        EXPECT_EQ(counter(render::BATCH_COUNT), c.batches);
        EXPECT_EQ(shader->computeDispatched, counted ? 1 : 0);
        EXPECT_EQ(shader->streamsConsumed, counted ? 1 : 0);
    }
}

// A draw leaves its bindings on the shader but marks them consumed. The first setIndices
// afterwards throws away the old vertex buffers and streams and begins a new set, so buffers from
// one draw do not leak into the next.
TEST_F(DrawSubmissionTest, SetIndicesAfterADrawStartsNewBindings) {
    prepareDraw(indices16.get());
    renderer->draw(0, shader, render::PRIMTYPE_ENUM(4), 0, 12, 0, "");
    // The precondition of the whole test: without the mark, setIndices would have no reason to
    // drop anything.
    ASSERT_EQ(shader->streamsConsumed, 1);
    ASSERT_EQ(shader->vertexBuffers.size(), 1u);
    EXPECT_TRUE(renderer->setIndices(shader, indices32.get()));
    EXPECT_TRUE(shader->vertexBuffers.empty());
    EXPECT_EQ(shader->streams.count, 0u);
    EXPECT_EQ(shader->streamsConsumed, 0);
    EXPECT_EQ(shader->indexBuffer, indices32.get());
    // With no vertex buffer the draw clears the input layout.
    startLog();
    renderer->draw(0, shader, render::PRIMTYPE_ENUM(4), 0, 12, 0, "");
    const auto log = calls();
    const CallRecord* layout = find(log, CallKind::IASetInputLayout);
    ASSERT_NE(layout, nullptr);
    // This is a list of one null pointer, not an empty list: the call must be made, and made with
    // null.
    EXPECT_EQ(layout->objects, std::vector<const void*>{nullptr});
    // With nothing to bind the call is left out altogether, so no vertex buffers are set for this
    // draw.
    EXPECT_EQ(find(log, CallKind::IASetVertexBuffers), nullptr);
}

TEST_F(DrawSubmissionTest, MoreThanEightVertexBuffersBindEightWithOneMessage) {
    prepareDraw(nullptr);
    // Owns the buffers, as the shader's list holds plain pointers. Holding them through unique_ptr
    // keeps their addresses fixed while this vector grows.
    std::vector<std::unique_ptr<DX11VertexBuffer>> extra;
    for (int i = 0; i < 9; ++i) {
        extra.push_back(std::make_unique<DX11VertexBuffer>("test"));
        extra.back()->stride = 4 * std::uint32_t(i + 1);
        // Added behind the one buffer from the preparation, which makes 1 + 9 = 10, two more than
        // are bound.
        shader->vertexBuffers.push_back(extra.back().get());
    }
    renderer->draw(0, shader, render::PRIMTYPE_ENUM(4), 0, 12, 0, "");
    const auto log = calls();
    const CallRecord* vbs = find(log, CallKind::IASetVertexBuffers);
    ASSERT_NE(vbs, nullptr);
    EXPECT_EQ(vbs->objects.size(), 8u);
    EXPECT_EQ(vbs->values[0], 0u);  // start slot
    EXPECT_EQ(vbs->values[1], 8u);  // count
    // One message for the draw, not one for each of the two buffers left out.
    EXPECT_EQ(logs(8, "vertex buffers"), 1u);
    EXPECT_EQ(logs(8, ""), 1u);
    // The extra buffers are destroyed when this function returns, before the fixture is torn down,
    // so the shader must not keep pointers to them.
    shader->vertexBuffers.clear();
}

// A draw's records show the shader's key and technique name without copies of their own; when the
// shaders go (the manager with them) the records keep those texts first, so the ring still shows
// them afterwards (an AddressSanitizer run sees any read of the freed shader).
TEST_F(DrawSubmissionTest, RecordsKeepTheShaderTextsWhenTheShaderGoes) {
    prepareDraw(indices16.get());
    renderer->draw(0, shader, render::PRIMTYPE_ENUM(4), 0, 12, 0, "");
    // Copied now, because the shader that holds the text is deleted below.
    const std::string key = shader->key.c_str();
    ASSERT_EQ(newRecords().size(), 2u);
    DX11ShaderManager* owned = renderer->shaderManager;
    // Detached before the delete, so the renderer is not left with a pointer to a manager that is
    // gone. The fixture's own pointers are cleared below for the same reason.
    renderer->shaderManager = nullptr;
    delete owned;
    shader = nullptr;
    manager = nullptr;
    // Deleting the shaders adds no records and removes none: the draw's two are still the last
    // ones in the ring.
    ASSERT_EQ(tdrTimestampsBuffer.count(), ringStart + 2);
    for (int i = 0; i < 2; ++i) {
        const TdrCommand& record = tdrTimestampsBuffer.pending(ringStart + i);
        // The kept name is cut to 127 characters, so a key of 200 would read back as its first
        // 127. While the shader lives the record shows the key uncut.
        EXPECT_EQ(std::string(record.name), key.substr(0, 127)) << i;
        EXPECT_STREQ(record.technique, "Draw") << i;
    }
}

// Deleting the shaders (the manager goes with the renderer's shutdown) clears the renderer's
// selection, so nothing can draw through a deleted shader.
TEST_F(DrawSubmissionTest, DeletedShaderIsNoLongerSelected) {
    renderer->setShader(shader, drawTechnique);
    // Makes sure there is a selection to clear; otherwise the null checks below would pass without
    // proving anything.
    ASSERT_EQ(renderer->currentShader, shader);
    DX11ShaderManager* owned = renderer->shaderManager;
    renderer->shaderManager = nullptr;
    delete owned;
    // The selection is cleared even though the renderer was already detached from the manager when
    // it was deleted.
    EXPECT_EQ(renderer->currentShader, nullptr);
    EXPECT_EQ(renderer->currentTechnique, 0u);
    startLog();
    renderer->draw(0, nullptr, render::PRIMTYPE_ENUM(4), 0, 12, 0, "");
    // Not limited to draw calls: with no technique selected the draw must return before it sets
    // any state, and it must not read the null shader.
    EXPECT_TRUE(calls().empty());
    // The fixture's pointers still name deleted objects at this point, so they are cleared before
    // its teardown can use them.
    shader = nullptr;
    manager = nullptr;
}

}  // namespace
