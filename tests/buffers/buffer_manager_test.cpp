// The buffer manager's creation rules: each kind's Direct3D description and views, the flag
// rule order, failed creations, refused arguments, statistics and the shared constant buffers.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "../helpers/vendor_layer_stub.h"
#include "DriverAPI/DriverAPI.h"
#include "buffers_fixture.h"

namespace {

using namespace RenderAPI;
using buffers_test::BuffersTest;
using buffers_test::Bytes;
using buffers_test::pattern;
using d3d11::test::CallKind;

TEST_F(BuffersTest, VertexElementsGiveOffsetsFormatsAndStride) {
    // Type 20 is outside the table: it records its offset and adds nothing.
    render::ELEMENTTYPE_ENUM elements[] = {render::ET_FLOAT3, static_cast<render::ELEMENTTYPE_ENUM>(20),
                                           render::ET_UBYTE4N};
    VertexBufferPtr vb = manager->createVertexBuffer(3, elements, 3, render::BU_DEFAULT, "tests", nullptr);
    auto* v = as<DX11VertexBuffer>(vb);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->stride, 16u);
    EXPECT_EQ(v->elementCount, 3u);
    EXPECT_EQ(v->elementOffsets[0], 0u);
    EXPECT_EQ(v->elementOffsets[1], 12u);
    EXPECT_EQ(v->elementOffsets[2], 12u);
    EXPECT_EQ(v->elementFormats[0], static_cast<std::uint32_t>(DXGI_FORMAT_R32G32B32_FLOAT));
    EXPECT_EQ(v->elementFormats[1], 0u);
    EXPECT_EQ(v->elementFormats[2], static_cast<std::uint32_t>(DXGI_FORMAT_R8G8B8A8_UNORM));
    EXPECT_EQ(vb->getSize(), 48u);
    // The buffer is written as the Windows C runtime writes "0x%p": 16 upper-case hex digits.
    char expected[96];
    std::snprintf(expected, sizeof(expected), "vertex buffer (stride:16 count:3) 0x%016llX, module:tests",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(v->buffer)));
    EXPECT_NE(v->buffer, nullptr);
    EXPECT_EQ(traces(expected), 1u);
}

// A type outside the table as the last element would sit at the end of the vertex: such a layout
// is refused; with a known last element a full lock of it writes inside the copy.
TEST_F(BuffersTest, TheLastElementLiesInsideTheVertex) {
    const auto unknown = static_cast<render::ELEMENTTYPE_ENUM>(20);
    const std::vector<std::vector<render::ELEMENTTYPE_ENUM>> refused = {
        {render::ET_FLOAT3, unknown}, {unknown}, {render::ET_FLOAT1, static_cast<render::ELEMENTTYPE_ENUM>(99)}};
    for (const auto& elements : refused) {
        ko::test::clearCapturedLogs();
        EXPECT_FALSE(manager->createVertexBuffer(4, elements.data(), static_cast<int>(elements.size()),
                                                 render::BU_DEFAULT, "m", nullptr));
        EXPECT_EQ(failures("the last element has type"), 1u);
    }
    EXPECT_EQ(stat(render::N_VERTEX_BUFFERS), 0);

    render::ELEMENTTYPE_ENUM elements[] = {render::ET_FLOAT3, unknown, render::ET_FLOAT1};
    VertexBufferPtr vb = manager->createVertexBuffer(4, elements, 3, render::BU_DEFAULT, "m", nullptr);
    ASSERT_TRUE(vb);
    auto* v = as<DX11VertexBuffer>(vb);
    std::uint32_t stride = 0;
    auto* last = static_cast<std::uint8_t*>(vb->lock(2, &stride));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(stride, 16u);
    for (std::uint32_t i = 0; i < v->count; ++i) {
        const float value = static_cast<float>(i);
        std::memcpy(last + i * stride, &value, sizeof value);  // the last 4 bytes of each vertex
    }
    vb->unlock();
    float lastValue = 0.0f;
    std::memcpy(&lastValue, gpuBytes(v->buffer).data() + 3 * 16 + 12, sizeof lastValue);
    EXPECT_EQ(lastValue, 3.0f);
}

// A row holds a requested usage and what the finished object must have. The d3dUsage, bind and
// misc columns are compared only when hasBuffer is true, so the usage 8 row carries fillers there.
struct VertexUsageCase {
    std::uint32_t usage;
    // What the object reports afterwards. Usage 4 is stored as 2, so the shader access it asked
    // for survives only in the bind flags, the misc flag and the raw view.
    std::uint32_t stored;
    bool hasShadow;
    bool hasBuffer;
    D3D11_USAGE d3dUsage;
    UINT bind;
    UINT misc;
    bool rawView;
};

// All five usages run with the same layout and data, so a difference between rows comes from the
// usage alone. The log is not cleared between rows, which lets the single failures() check at the
// end cover them all.
TEST_F(BuffersTest, VertexUsageTable) {
    const VertexUsageCase cases[] = {
        {1, 1, false, true, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, false},
        {2, 2, true, true, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, false},
        {4, 2, true, true, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_SHADER_RESOURCE,
         D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS, true},
        {256, 256, true, true, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_STREAM_OUTPUT, 0, false},
        {8, 8, true, false, D3D11_USAGE_DEFAULT, 0, 0, false},
    };
    render::ELEMENTTYPE_ENUM elements[] = {render::ET_FLOAT4, render::ET_FLOAT2};  // stride 24
    // Ten vertices of 24 bytes make 240. Every row receives the data, since Direct3D 11 would
    // refuse the immutable one without it.
    const Bytes data = pattern(24 * 10);
    for (const VertexUsageCase& c : cases) {
        SCOPED_TRACE(c.usage);
        VertexBufferPtr vb = manager->createVertexBuffer(10, elements, 2, static_cast<render::BUFFERUSAGE_ENUM>(c.usage),
                                                         "tests", data.data());
        auto* v = as<DX11VertexBuffer>(vb);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->usage, c.stored);
        // A new buffer's lock range covers all of it and is measured in vertices, not bytes: first
        // 0, count 10.
        EXPECT_EQ(v->lockRangeFirst, 0u);
        EXPECT_EQ(v->lockRangeCount, 10u);
        EXPECT_EQ(v->shadow.size(), c.hasShadow ? 240u : 0u);
        // ASSERT rather than EXPECT: the description and byte reads below need the buffer to be
        // there. A mismatch ends the whole test, not just this row.
        ASSERT_EQ(v->buffer != nullptr, c.hasBuffer);
        ASSERT_EQ(v->rawSRV != nullptr, c.rawView);
        if (c.hasShadow) {
            EXPECT_EQ(v->shadow, data) << "the creation data is the CPU copy too";
        }
        // Usage 8 keeps its 240-byte CPU copy without a Direct3D buffer, so its row has nothing
        // further to compare.
        if (!c.hasBuffer) continue;
        const D3D11_BUFFER_DESC desc = descOf(v->buffer);
        EXPECT_EQ(desc.ByteWidth, 240u);
        EXPECT_EQ(desc.Usage, c.d3dUsage);
        EXPECT_EQ(desc.BindFlags, c.bind);
        EXPECT_EQ(desc.MiscFlags, c.misc);
        EXPECT_EQ(desc.CPUAccessFlags, 0u);
        EXPECT_EQ(gpuBytes(v->buffer), data);
        // Raw views address the buffer as 32-bit words: Direct3D 11 asks for the R32_TYPELESS
        // format and the RAW flag, and the element count is 240 / 4 = 60, not the 10 vertices.
        if (c.rawView) {
            const D3D11_SHADER_RESOURCE_VIEW_DESC view = descOf(v->rawSRV);
            EXPECT_EQ(view.Format, DXGI_FORMAT_R32_TYPELESS);
            EXPECT_EQ(view.ViewDimension, D3D11_SRV_DIMENSION_BUFFEREX);
            EXPECT_EQ(view.BufferEx.FirstElement, 0u);
            EXPECT_EQ(view.BufferEx.NumElements, 60u);
            EXPECT_EQ(view.BufferEx.Flags, static_cast<UINT>(D3D11_BUFFEREX_SRV_FLAG_RAW));
        }
    }
    EXPECT_EQ(failures(), 0u);
}

TEST_F(BuffersTest, ImmutableBuffersWithoutDataAreObjectsWithoutDirect3DBuffers) {
    render::ELEMENTTYPE_ENUM elements[] = {render::ET_FLOAT4};
    VertexBufferPtr vb = manager->createVertexBuffer(4, elements, 1, render::BU_IMMUTABLE, "tests", nullptr);
    IndexBufferPtr ib = manager->createIndexBuffer(6, 16, render::PRIM_TRIANGLELIST, render::BU_IMMUTABLE, "tests",
                                                   nullptr);
    ASSERT_TRUE(vb && ib);
    EXPECT_EQ(as<DX11VertexBuffer>(vb)->buffer, nullptr);
    EXPECT_EQ(as<DX11IndexBuffer>(ib)->buffer, nullptr);
    EXPECT_EQ(failures("failed to create vertex buffer. Reason: E_INVALIDARG"), 1u);
    EXPECT_EQ(failures("failed to create index buffer. Reason: E_INVALIDARG"), 1u);
    EXPECT_EQ(traces("vertex buffer (stride:16 count:4) 0x0000000000000000"), 1u);
    EXPECT_EQ(stat(render::N_VERTEX_BUFFERS), 1);
    EXPECT_EQ(stat(render::VERTEX_BUFFERS_MEMORY), 64);
    EXPECT_EQ(stat(render::INDEX_BUFFERS_MEMORY), 12);
}

// Index width picks the byte size and the view format, while usage picks the bind flags and
// whether there is a Direct3D buffer at all. Usage 4 is stored as 2, as for vertex buffers.
TEST_F(BuffersTest, IndexBuffersBySizeAndUsage) {
    struct Case {
        int bits;
        std::uint32_t usage;
        std::uint32_t stored;
        bool hasBuffer;
        UINT bind;
        DXGI_FORMAT viewFormat;  // UNKNOWN: no view
    };
    const Case cases[] = {
        {16, 2, 2, true, D3D11_BIND_INDEX_BUFFER, DXGI_FORMAT_UNKNOWN},
        {16, 4, 2, true, D3D11_BIND_INDEX_BUFFER | D3D11_BIND_SHADER_RESOURCE, DXGI_FORMAT_R16_UINT},
        {32, 4, 2, true, D3D11_BIND_INDEX_BUFFER | D3D11_BIND_SHADER_RESOURCE, DXGI_FORMAT_R32_UINT},
        {32, 256, 256, false, 0, DXGI_FORMAT_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, usage " << c.usage);
        IndexBufferPtr ib = manager->createIndexBuffer(12, c.bits, render::PRIM_LINELIST,
                                                       static_cast<render::BUFFERUSAGE_ENUM>(c.usage), "tests", nullptr);
        auto* i = as<DX11IndexBuffer>(ib);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->indexSize, static_cast<std::uint32_t>(c.bits / 8));
        EXPECT_EQ(ib->getUsage(), c.stored);
        EXPECT_EQ(ib->getPrimitiveType(), render::PRIM_LINELIST);
        // Twelve indices take 12 * 16 / 8 = 24 bytes or 12 * 32 / 8 = 48. The CPU copy has this
        // size for usage 256 too, although that row has no Direct3D buffer.
        EXPECT_EQ(i->shadow.size(), 12u * c.bits / 8);
        ASSERT_EQ(i->buffer != nullptr, c.hasBuffer);
        ASSERT_EQ(i->srv != nullptr, c.viewFormat != DXGI_FORMAT_UNKNOWN);
        if (i->buffer) {
            EXPECT_EQ(descOf(i->buffer).BindFlags, c.bind);
            EXPECT_EQ(descOf(i->buffer).Usage, D3D11_USAGE_DEFAULT);
            EXPECT_EQ(descOf(i->buffer).ByteWidth, 12u * c.bits / 8);
        }
        if (i->srv) {
            const D3D11_SHADER_RESOURCE_VIEW_DESC view = descOf(i->srv);
            EXPECT_EQ(view.Format, c.viewFormat);
            EXPECT_EQ(view.ViewDimension, D3D11_SRV_DIMENSION_BUFFER);
            // A typed view counts whole indices, so 12 is right for both widths; the format says
            // how many bytes each one spans.
            EXPECT_EQ(view.Buffer.NumElements, 12u);
        }
    }
    EXPECT_EQ(failures(), 0u);
}

// The flag rule order of structured and typed buffers, one row per rule.
struct FlagCase {
    const char* name;
    std::uint32_t flags;
    // False for a combination the flag rules refuse. Such a row still checks the object's sizes,
    // the null buffer and the message, but its usage, bind, cpu and misc values are not looked at.
    bool made;
    D3D11_USAGE usage;
    UINT bind;
    UINT cpu;
    UINT misc;
    bool srv;
    bool uav;
    UINT uavFlags;
    const char* message;  // the refusal, when not made
};

// Combined flags show which rule wins. CPU read turns the buffer into a staging one and drops the
// structured and indirect flags, but is refused together with a shader view. Immutable adds a
// shader resource view by itself and is refused together with an unordered access view.
TEST_F(BuffersTest, StructuredBufferFlagRules) {
    constexpr UINT kStructured = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    const FlagCase cases[] = {
        {"none", 0, true, D3D11_USAGE_DEFAULT, 0, 0, kStructured, false, false, 0, nullptr},
        {"srv", BF_SRV, true, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, kStructured, true, false, 0, nullptr},
        {"high bits are not read", 0x100 | BF_SRV, true, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0,
         kStructured, true, false, 0, nullptr},
        {"srv uav", BF_SRV | BF_UAV, true, D3D11_USAGE_DEFAULT,
         D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS, 0, kStructured, true, true, 0, nullptr},
        {"append alone", BF_APPEND, true, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0, kStructured, false,
         true, D3D11_BUFFER_UAV_FLAG_APPEND, nullptr},
        {"indirect uav", BF_DRAW_INDIRECT | BF_UAV, true, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0,
         kStructured | D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS, false, true, 0, nullptr},
        {"dynamic srv", BF_DYNAMIC | BF_SRV, true, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE,
         D3D11_CPU_ACCESS_WRITE, kStructured, true, false, 0, nullptr},
        {"cpu read", BF_CPU_READ, true, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, false, false, 0, nullptr},
        {"cpu read write", BF_CPU_READ | BF_CPU_WRITE, true, D3D11_USAGE_STAGING, 0,
         D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE, 0, false, false, 0, nullptr},
        {"staging clears the indirect flag", BF_DRAW_INDIRECT | BF_CPU_READ, true, D3D11_USAGE_STAGING, 0,
         D3D11_CPU_ACCESS_READ, 0, false, false, 0, nullptr},
        {"immutable adds srv", BF_IMMUTABLE, true, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, kStructured,
         true, false, 0, nullptr},
        {"cpu read srv", BF_CPU_READ | BF_SRV, false, {}, 0, 0, 0, false, false, 0,
         "Cpu read buffer can not be Compute read/write buffer"},
        {"immutable uav", BF_IMMUTABLE | BF_UAV, false, {}, 0, 0, 0, false, false, 0,
         "Static buffer cannot be written by CPU/compute shader and cannot be read by CPU"},
    };
    // Ten elements of 20 bytes give 200. The data goes to every row, so the immutable one can be
    // created and gpuBytes() has known content to compare with.
    const Bytes data = pattern(20 * 10);
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        ko::test::clearCapturedLogs();
        StructuredBufferPtr sb = manager->createStructuredBuffer(20, 10, static_cast<int>(c.flags), data.data(), 0,
                                                                 "tests");
        auto* s = as<DX11StructuredBuffer>(sb);
        ASSERT_NE(s, nullptr) << "the object exists even when its Direct3D buffer does not";
        EXPECT_EQ(s->byteSize, 200u);
        // Statistics charge more than the buffer holds: 320 bytes, which is 32 for each of the 10
        // elements, against 20 * 10 = 200. Release has to take off this figure and not byteSize,
        // or the memory counters would drift.
        EXPECT_EQ(s->statisticsSize, 320u);
        // Set in every row, append or not, so the field alone does not tell that a buffer has a
        // counter; isCounterResetPending() answers false for a plain unordered access buffer.
        EXPECT_EQ(s->counterResetPending, 1u);
        if (!c.made) {
            EXPECT_EQ(s->buffer, nullptr);
            EXPECT_EQ(failures(c.message), 1u);
            continue;
        }
        ASSERT_NE(s->buffer, nullptr);
        EXPECT_EQ(failures(), 0u);
        const D3D11_BUFFER_DESC desc = descOf(s->buffer);
        EXPECT_EQ(desc.Usage, c.usage);
        EXPECT_EQ(desc.BindFlags, c.bind);
        EXPECT_EQ(desc.CPUAccessFlags, c.cpu);
        // Staging rows expect 0 here and no bind flags. Direct3D 11 does not let a staging
        // resource be bound to the pipeline, so those rows have no views either.
        EXPECT_EQ(desc.MiscFlags, c.misc);
        EXPECT_EQ(desc.ByteWidth, 200u);
        // The stride is kept only by a structured buffer (staging ones are not).
        EXPECT_EQ(desc.StructureByteStride, (c.misc & kStructured) ? 20u : 0u);
        EXPECT_EQ(gpuBytes(s->buffer), data);
        ASSERT_EQ(s->srv != nullptr, c.srv);
        ASSERT_EQ(s->uav != nullptr, c.uav);
        if (s->srv) {
            // Views of a structured buffer take DXGI_FORMAT_UNKNOWN because the stride already
            // describes the element, and they count structures: 10, not 200 bytes.
            EXPECT_EQ(descOf(s->srv).Format, DXGI_FORMAT_UNKNOWN);
            EXPECT_EQ(descOf(s->srv).Buffer.NumElements, 10u);
        }
        if (s->uav) {
            EXPECT_EQ(descOf(s->uav).Format, DXGI_FORMAT_UNKNOWN);
            EXPECT_EQ(descOf(s->uav).Buffer.NumElements, 10u);
            // Appending is a property of the view. The buffer's own description shows nothing of
            // it, so this is the one place where a lost append flag would be noticed.
            EXPECT_EQ(descOf(s->uav).Buffer.Flags, c.uavFlags);
        }
    }
}

// In a typed buffer the view's format defines the element, so both views carry R32_UINT and the
// buffer has no structured flag. 25 elements of 4 bytes make 100 bytes.
TEST_F(BuffersTest, TypedBuffersHaveTheirFormatsViews) {
    BufferPtr b = manager->createBuffer(render::FMT_R32_UINT, 25, BF_SRV | BF_UAV, "tests");
    auto* t = as<DX11Buffer>(b);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->elementSize, 4u);
    EXPECT_EQ(t->byteSize, 100u);
    EXPECT_EQ(b->getFormat(), render::FMT_R32_UINT);
    const D3D11_BUFFER_DESC desc = descOf(t->buffer);
    EXPECT_EQ(desc.ByteWidth, 100u);
    EXPECT_EQ(desc.MiscFlags, 0u);
    EXPECT_EQ(desc.BindFlags, static_cast<UINT>(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS));
    EXPECT_EQ(descOf(t->srv).Format, DXGI_FORMAT_R32_UINT);
    EXPECT_EQ(descOf(t->srv).Buffer.NumElements, 25u);
    EXPECT_EQ(descOf(t->uav).Format, DXGI_FORMAT_R32_UINT);
    EXPECT_EQ(traces("buffer (stride:4 count:25)"), 1u);

    // An immutable typed buffer has no Direct3D buffer until its first update.
    BufferPtr immutable = manager->createBuffer(render::FMT_R32_UINT, 25, BF_IMMUTABLE | BF_SRV, "tests");
    EXPECT_EQ(as<DX11Buffer>(immutable)->buffer, nullptr);
    // Both handles are still held, so the figure is 100 + 100: the immutable buffer is charged
    // from its creation although nothing exists on the device yet.
    EXPECT_EQ(stat(render::COMMON_BUFFERS_MEMORY), 200);
    EXPECT_EQ(failures(), 0u);
}

// The flags choose between three paths: 0 makes a default buffer at once, BF_CPU_WRITE a dynamic
// one, and BF_IMMUTABLE makes nothing until update() is called, even when data is passed here. A
// size of 64 meets the Direct3D 11 rule that constant buffers are multiples of 16 bytes.
TEST_F(BuffersTest, ConstantBufferUsages) {
    const Bytes data = pattern(64);
    ConstantBufferPtr plain = manager->createConstantBuffer(64, 0, "tests", data.data());
    ConstantBufferPtr dynamic = manager->createConstantBuffer(64, BF_CPU_WRITE, "tests", nullptr);
    ConstantBufferPtr immutable = manager->createConstantBuffer(64, BF_IMMUTABLE, "tests", data.data());
    const D3D11_BUFFER_DESC plainDesc = descOf(as<DX11ConstantBuffer>(plain)->buffer);
    EXPECT_EQ(plainDesc.Usage, D3D11_USAGE_DEFAULT);
    EXPECT_EQ(plainDesc.BindFlags, static_cast<UINT>(D3D11_BIND_CONSTANT_BUFFER));
    EXPECT_EQ(plainDesc.ByteWidth, 64u);
    EXPECT_EQ(gpuBytes(as<DX11ConstantBuffer>(plain)->buffer), data);
    const D3D11_BUFFER_DESC dynamicDesc = descOf(as<DX11ConstantBuffer>(dynamic)->buffer);
    EXPECT_EQ(dynamicDesc.Usage, D3D11_USAGE_DYNAMIC);
    EXPECT_EQ(dynamicDesc.CPUAccessFlags, static_cast<UINT>(D3D11_CPU_ACCESS_WRITE));
    EXPECT_EQ(as<DX11ConstantBuffer>(immutable)->buffer, nullptr) << "made by the first update";
    EXPECT_EQ(traces("constant buffer (size:64)"), 3u);
    EXPECT_EQ(stat(render::N_CONST_BUFFERS), 3);
    EXPECT_EQ(stat(render::CONST_BUFFERS_MEMORY), 192);
}

// Every kind counts its creation and its bytes, and its destruction gives back exactly those.
TEST_F(BuffersTest, StatisticsBalancePerKind) {
    render::ELEMENTTYPE_ENUM elements[] = {render::ET_FLOAT4};
    // Each maker keeps its handle in a holder whose end releases it through the handle's deleter.
    struct Kind {
        const char* name;
        int created, killed, number, memory;
        std::int64_t bytes;
        std::function<std::shared_ptr<void>()> make;
    };
    const Kind kinds[] = {
        {"vertex", render::VERTEX_BUFFER_N_CREATIONS_PER_FRAME, render::VERTEX_BUFFER_N_KILLS_PER_FRAME,
         render::N_VERTEX_BUFFERS, render::VERTEX_BUFFERS_MEMORY, 16 * 5,
         [&] { return std::make_shared<VertexBufferPtr>(manager->createVertexBuffer(5, elements, 1, render::BU_DEFAULT, "m", nullptr)); }},
        {"index", render::INDEX_BUFFER_N_CREATIONS_PER_FRAME, render::INDEX_BUFFER_N_KILLS_PER_FRAME,
         render::N_INDEX_BUFFERS, render::INDEX_BUFFERS_MEMORY, 4 * 7,
         [&] { return std::make_shared<IndexBufferPtr>(manager->createIndexBuffer(7, 32, render::PRIM_POINTLIST, render::BU_DEFAULT, "m", nullptr)); }},
        {"constant", render::CONST_BUFFER_N_CREATIONS_PER_FRAME, render::CONST_BUFFER_N_KILLS_PER_FRAME,
         render::N_CONST_BUFFERS, render::CONST_BUFFERS_MEMORY, 48,
         [&] { return std::make_shared<ConstantBufferPtr>(manager->createConstantBuffer(48, 0, "m", nullptr)); }},
        {"structured", render::STRUCT_BUFFER_N_CREATIONS_PER_FRAME, render::STRUCT_BUFFER_N_KILLS_PER_FRAME,
         render::N_STRUCT_BUFFERS, render::STRUCT_BUFFERS_MEMORY, 320,
         [&] { return std::make_shared<StructuredBufferPtr>(manager->createStructuredBuffer(20, 10, BF_SRV, nullptr, 0, "m")); }},
        {"typed", render::COMMON_BUFFER_N_CREATIONS_PER_FRAME, render::COMMON_BUFFER_N_KILLS_PER_FRAME,
         render::N_COMMON_BUFFERS, render::COMMON_BUFFERS_MEMORY, 4 * 6,
         [&] { return std::make_shared<BufferPtr>(manager->createBuffer(render::FMT_R32_UINT, 6, BF_SRV, "m")); }},
    };
    const std::size_t liveBefore = liveOnDevice();
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        renderer->statistics.resetFrameCounters();
        const std::int64_t totalBefore = stat(render::TOTAL_BUFFERS_MEMORY);
        {
            const std::shared_ptr<void> handle = k.make();
            EXPECT_EQ(stat(k.created), 1);
            EXPECT_EQ(stat(k.number), 1);
            EXPECT_EQ(stat(k.memory), k.bytes);
            EXPECT_EQ(stat(render::TOTAL_BUFFERS_MEMORY), totalBefore + k.bytes);
        }
        EXPECT_EQ(stat(k.killed), 1);
        EXPECT_EQ(stat(k.number), 0);
        EXPECT_EQ(stat(k.memory), 0);
        EXPECT_EQ(stat(render::TOTAL_BUFFERS_MEMORY), totalBefore);
    }
    EXPECT_EQ(liveOnDevice(), liveBefore) << d3d11::test::liveObjectReport(device);
    EXPECT_TRUE(manager->heldBuffers.empty());
}

// Each Direct3D creation call of a kind fails in turn: the object still comes back, without
// what failed, the failure is logged, and releasing it leaves nothing alive on the device.
TEST_F(BuffersTest, EachFailedCreationCallIsLoggedAndLeaksNothing) {
    struct Case {
        const char* name;
        CallKind kind;
        const char* message;
        std::function<std::shared_ptr<void>()> make;
        // For a view row this also demands that the buffer or the other view exists, which proves
        // that the creator went on after the failure.
        std::function<bool()> failedPartIsMissing;
    };
    render::ELEMENTTYPE_ENUM elements[] = {render::ET_FLOAT4};
    // The closures below capture these by reference: make fills one of them and
    // failedPartIsMissing reads the same one, so both closures of a row must name the same handle.
    VertexBufferPtr vb;
    IndexBufferPtr ib;
    StructuredBufferPtr sb;
    ConstantBufferPtr cb;
    BufferPtr tb;
    const Case cases[] = {
        {"vertex buffer", CallKind::CreateBuffer, "failed to create vertex buffer. Reason: E_OUTOFMEMORY",
         [&] { vb = manager->createVertexBuffer(8, elements, 1, render::BU_SHADER_RESOURCE, "m", nullptr); return nullptr; },
         [&] { return as<DX11VertexBuffer>(vb)->buffer == nullptr; }},
        {"raw view", CallKind::CreateShaderResourceView, "CreateShaderResourceView FAILED. Reason: E_OUTOFMEMORY",
         [&] { vb = manager->createVertexBuffer(8, elements, 1, render::BU_SHADER_RESOURCE, "m", nullptr); return nullptr; },
         [&] { return as<DX11VertexBuffer>(vb)->rawSRV == nullptr && as<DX11VertexBuffer>(vb)->buffer; }},
        {"index buffer", CallKind::CreateBuffer, "failed to create index buffer. Reason: E_OUTOFMEMORY",
         [&] { ib = manager->createIndexBuffer(8, 16, render::PRIM_POINTLIST, render::BU_SHADER_RESOURCE, "m", nullptr); return nullptr; },
         [&] { return as<DX11IndexBuffer>(ib)->buffer == nullptr; }},
        {"index view", CallKind::CreateShaderResourceView, "CreateShaderResourceView FAILED. Reason: E_OUTOFMEMORY",
         [&] { ib = manager->createIndexBuffer(8, 16, render::PRIM_POINTLIST, render::BU_SHADER_RESOURCE, "m", nullptr); return nullptr; },
         [&] { return as<DX11IndexBuffer>(ib)->srv == nullptr && as<DX11IndexBuffer>(ib)->buffer; }},
        {"constant buffer", CallKind::CreateBuffer, "failed to create const buffer. Reason: E_OUTOFMEMORY",
         [&] { cb = manager->createConstantBuffer(64, 0, "m", nullptr); return nullptr; },
         [&] { return as<DX11ConstantBuffer>(cb)->buffer == nullptr; }},
        {"structured buffer", CallKind::CreateBuffer, "failed to create structed buffer. Reason: E_OUTOFMEMORY",
         [&] { sb = manager->createStructuredBuffer(16, 4, BF_SRV | BF_UAV, nullptr, 0, "m"); return nullptr; },
         [&] { return as<DX11StructuredBuffer>(sb)->buffer == nullptr; }},
        {"structured view", CallKind::CreateShaderResourceView, "CreateShaderResourceView FAILED. Reason: E_OUTOFMEMORY",
         [&] { sb = manager->createStructuredBuffer(16, 4, BF_SRV | BF_UAV, nullptr, 0, "m"); return nullptr; },
         [&] { return as<DX11StructuredBuffer>(sb)->srv == nullptr && as<DX11StructuredBuffer>(sb)->uav; }},
        {"structured uav", CallKind::CreateUnorderedAccessView, "CreateUnorderedAccessView FAILED. Reason: E_OUTOFMEMORY",
         [&] { sb = manager->createStructuredBuffer(16, 4, BF_SRV | BF_UAV, nullptr, 0, "m"); return nullptr; },
         [&] { return as<DX11StructuredBuffer>(sb)->uav == nullptr && as<DX11StructuredBuffer>(sb)->srv; }},
        {"typed buffer", CallKind::CreateBuffer, "failed to create structed buffer. Reason: E_OUTOFMEMORY",
         [&] { tb = manager->createBuffer(render::FMT_R32_UINT, 4, BF_SRV | BF_UAV, "m"); return nullptr; },
         [&] { return as<DX11Buffer>(tb)->buffer == nullptr; }},
        {"typed view", CallKind::CreateShaderResourceView, "CreateShaderResourceView FAILED. Reason: E_OUTOFMEMORY",
         [&] { tb = manager->createBuffer(render::FMT_R32_UINT, 4, BF_SRV | BF_UAV, "m"); return nullptr; },
         [&] { return as<DX11Buffer>(tb)->srv == nullptr && as<DX11Buffer>(tb)->uav; }},
        {"typed uav", CallKind::CreateUnorderedAccessView, "CreateUnorderedAccessView FAILED. Reason: E_OUTOFMEMORY",
         [&] { tb = manager->createBuffer(render::FMT_R32_UINT, 4, BF_SRV | BF_UAV, "m"); return nullptr; },
         [&] { return as<DX11Buffer>(tb)->uav == nullptr && as<DX11Buffer>(tb)->srv; }},
    };
    const std::size_t liveBefore = liveOnDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ko::test::clearCapturedLogs();
        // Only the next call of this kind fails. Where a row asks for both views, the shader
        // resource view can therefore fail while the unordered access view is still made, and the
        // other way round.
        d3d11::test::failCall(c.kind, 1, E_OUTOFMEMORY);
        c.make();
        // Ends the script before the next row, so a failure that was not used up cannot hit a
        // later creation.
        d3d11::test::clearScriptedFailures();
        EXPECT_TRUE(vb || ib || cb || sb || tb) << "the object is returned";
        EXPECT_TRUE(c.failedPartIsMissing());
        EXPECT_EQ(failures(c.message), 1u);
        // All five are reset, whichever the row used. A handle left set would keep its objects in
        // the live count and make the next row's check for a returned object pass by itself.
        vb.reset();
        ib.reset();
        cb.reset();
        sb.reset();
        tb.reset();
        EXPECT_EQ(liveOnDevice(), liveBefore) << d3d11::test::liveObjectReport(device);
    }
    // Objects whose creation partly failed are charged like the others, so their release must take
    // the charge off again for the total to reach 0.
    EXPECT_EQ(stat(render::TOTAL_BUFFERS_MEMORY), 0);
}

// Arguments that describe no buffer give an empty handle and a message, and count nothing.
TEST_F(BuffersTest, ArgumentsThatDescribeNoBufferAreRefused) {
    // One entry longer than the 32 elements the creator takes, so the row that passes 33 has an
    // array of that length behind it.
    render::ELEMENTTYPE_ENUM elements[33] = {};
    struct Case {
        const char* name;
        const char* message;
        std::function<bool()> madeSomething;
    };
    // Two rows probe the size limit. 65536 * 65536 is 2^32, which would wrap to 0 in 32-bit
    // arithmetic. 0x7FFFFFFF is still a positive int, so the count itself passes and it is the
    // product with the stride that exceeds 4 GB.
    const Case cases[] = {
        {"structured stride 0", "invalid args for createStructuredBuffer(): stride=0, count=4, module \"m\"",
         [&] { return bool(manager->createStructuredBuffer(0, 4, 0, nullptr, 0, "m")); }},
        {"structured count 0", "invalid args for createStructuredBuffer(): stride=16, count=0",
         [&] { return bool(manager->createStructuredBuffer(16, 0, 0, nullptr, 0, "m")); }},
        {"structured negative", "invalid args for createStructuredBuffer(): stride=-16",
         [&] { return bool(manager->createStructuredBuffer(-16, 4, 0, nullptr, 0, "m")); }},
        {"structured past 4 GB", "invalid args for createStructuredBuffer(): stride=65536, count=65536",
         [&] { return bool(manager->createStructuredBuffer(65536, 65536, 0, nullptr, 0, "m")); }},
        {"vertex negative count", "invalid args for createVertexBuffer(): count=-1",
         [&] { return bool(manager->createVertexBuffer(-1, elements, 1, render::BU_DEFAULT, "m", nullptr)); }},
        {"vertex 33 elements", "invalid args for createVertexBuffer(): count=4, elements=33",
         [&] { return bool(manager->createVertexBuffer(4, elements, 33, render::BU_DEFAULT, "m", nullptr)); }},
        {"vertex no element list", "invalid args for createVertexBuffer(): count=4, elements=2",
         [&] { return bool(manager->createVertexBuffer(4, nullptr, 2, render::BU_DEFAULT, "m", nullptr)); }},
        {"vertex past 4 GB", "exceed 4 GB",
         [&] { return bool(manager->createVertexBuffer(0x7FFFFFFF, elements, 32, render::BU_DEFAULT, "m", nullptr)); }},
        {"index 8 bits", "invalid args for createIndexBuffer(): count=6, bits per index=8",
         [&] { return bool(manager->createIndexBuffer(6, 8, render::PRIM_POINTLIST, render::BU_DEFAULT, "m", nullptr)); }},
        {"index negative count", "invalid args for createIndexBuffer(): count=-6",
         [&] { return bool(manager->createIndexBuffer(-6, 16, render::PRIM_POINTLIST, render::BU_DEFAULT, "m", nullptr)); }},
        {"constant negative size", "invalid args for createConstantBuffer(): size=-16",
         [&] { return bool(manager->createConstantBuffer(-16, 0, "m", nullptr)); }},
        {"typed negative count", "invalid args for createBuffer(): format=68, count=-1",
         [&] { return bool(manager->createBuffer(render::FMT_R32_UINT, -1, 0, "m")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ko::test::clearCapturedLogs();
        EXPECT_FALSE(c.madeSomething());
        EXPECT_EQ(failures(c.message), 1u);
    }
    EXPECT_EQ(stat(render::TOTAL_BUFFERS_MEMORY), 0);
    EXPECT_EQ(stat(render::STRUCT_BUFFER_N_CREATIONS_PER_FRAME), 0);
    // The device is not asked at all: bad arguments are turned down before CreateBuffer is
    // reached.
    EXPECT_EQ(calls(CallKind::CreateBuffer), 0u);
}

// The pool is keyed by size: the first request for a size creates a default-usage buffer, and
// later ones get the same pointer back. Everyone asking for 64 bytes shares one buffer, so none of
// them can treat its content as their own.
TEST_F(BuffersTest, SharedConstantBuffersAreOnePerSize) {
    const std::uint64_t createsBefore = d3d11::test::totalCalls(CallKind::CreateBuffer);
    ID3D11Buffer* first = manager->getDummyConstantBuffer(64);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager->getDummyConstantBuffer(64), first);
    ID3D11Buffer* other = manager->getDummyConstantBuffer(256);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(traces("dummy constant buffer (size:64)"), 1u);
    const D3D11_BUFFER_DESC desc = descOf(first);
    EXPECT_EQ(desc.ByteWidth, 64u);
    EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
    EXPECT_EQ(desc.BindFlags, static_cast<UINT>(D3D11_BIND_CONSTANT_BUFFER));
    EXPECT_EQ(desc.CPUAccessFlags, 0u);
    EXPECT_EQ(d3d11::test::totalCalls(CallKind::CreateBuffer) - createsBefore, 2u);
    EXPECT_EQ(d3d11::test::refCount(first), 1u) << "borrowed: the pool holds the only reference";

    // A size whose creation failed stays in the pool without a buffer and is not tried again.
    d3d11::test::failCall(CallKind::CreateBuffer, 1, E_OUTOFMEMORY);
    EXPECT_EQ(manager->getDummyConstantBuffer(128), nullptr);
    // The second request finds the entry without a buffer and returns null at once, with no
    // further CreateBuffer and no second log line. The total of 3 below is two successes plus the
    // one failure.
    EXPECT_EQ(manager->getDummyConstantBuffer(128), nullptr);
    EXPECT_EQ(failures("failed to create dummy constant buffer. Reason: E_OUTOFMEMORY"), 1u);
    EXPECT_EQ(d3d11::test::totalCalls(CallKind::CreateBuffer) - createsBefore, 3u);
    // Entries keep the order in which sizes were first asked for, so 64, 256 and the failed 128
    // are at 0, 1 and 2.
    ASSERT_EQ(manager->dummyConstantBuffers.size(), 3u);
    EXPECT_EQ(manager->dummyConstantBuffers[2].size, 128u);
    EXPECT_EQ(manager->dummyConstantBuffers[2].buffer, nullptr);
    // Shared constant buffers are not buffers of the host: nothing is counted.
    EXPECT_EQ(stat(render::N_CONST_BUFFERS), 0);

    // Shutdown releases the pool (TearDown checks that nothing is left on the device).
    ko::test::clearCapturedLogs();
    // Ends the renderer inside the test so that the log of the pool's release can be read. From
    // here on first and other point at released buffers.
    endRenderer();
    // The entry without a buffer is traced as well, giving three lines for two real buffers.
    EXPECT_EQ(traces("destroy dummy constant buffer"), 3u);
    EXPECT_EQ(failures("still held"), 0u);
}

// A vendor layer that records the buffers it is asked for and makes them on the device.
class RecordingVendorLayer final : public test_vendor::VendorLayerStub {
public:
    explicit RecordingVendorLayer(ID3D11Device* onDevice) : device(onDevice) {}
    HRESULT createBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                         ID3D11Buffer** buffer) override {
        ++buffers;
        return device->CreateBuffer(desc, data, buffer);
    }
    ID3D11Device* device;
    int buffers = 0;
};

// With a vendor layer, constant, structured and typed buffers made with initial data go through
// it; vertex and index buffers, buffers without data and views always use the device.
TEST_F(BuffersTest, BuffersWithInitialDataGoThroughAVendorLayer) {
    auto layer = std::make_unique<RecordingVendorLayer>(device);
    // Taken before the move, which hands ownership to driverApi; it stays valid until
    // driverApi.reset() at the end.
    RecordingVendorLayer* vendor = layer.get();
    driverApi = std::move(layer);
    const Bytes data = pattern(64);
    render::ELEMENTTYPE_ENUM elements[] = {render::ET_FLOAT4};
    {
        ConstantBufferPtr withData = manager->createConstantBuffer(64, 0, "m", data.data());
        EXPECT_EQ(vendor->buffers, 1);
        // No data, so the layer is passed by. The missing increase shows in the next count, which
        // is 2 after the structured buffer.
        ConstantBufferPtr without = manager->createConstantBuffer(64, 0, "m", nullptr);
        StructuredBufferPtr structured = manager->createStructuredBuffer(16, 4, BF_SRV, data.data(), 0, "m");
        EXPECT_EQ(vendor->buffers, 2);
        // Nothing is created yet. The data arrives with update(), and that deferred creation goes
        // through the layer like an ordinary one with data, bringing the count to 3.
        ConstantBufferPtr immutable = manager->createConstantBuffer(64, BF_IMMUTABLE, "m", nullptr);
        EXPECT_TRUE(immutable->update(data.data(), 64));
        EXPECT_EQ(vendor->buffers, 3);
        VertexBufferPtr vb = manager->createVertexBuffer(4, elements, 1, render::BU_IMMUTABLE, "m", data.data());
        EXPECT_EQ(vendor->buffers, 3);
        EXPECT_EQ(gpuBytes(as<DX11ConstantBuffer>(withData)->buffer), data);
        EXPECT_EQ(gpuBytes(as<DX11StructuredBuffer>(structured)->buffer), data);
    }
    // Comes after the block has released its buffers. The layer is destroyed here and vendor is
    // left dangling.
    driverApi.reset();
}

}  // namespace

namespace {

using namespace RenderAPI;
using buffers_test::BuffersTest;

// Before init there is no manager: each creator says so and gives an empty handle.
TEST(BufferForwarders, WithoutABufferManagerGiveEmptyHandles) {
    // With no fixture behind it, this test switches log capture on itself and must switch it off
    // at its end, or the setting would carry over to later tests.
    ko::test::setLogCapture(true, false);
    ko::test::clearCapturedLogs();
    auto* renderer = static_cast<DX11Renderer*>(createRenderer());
    ASSERT_NE(renderer, nullptr);
    render::ELEMENTTYPE_ENUM elements[] = {render::ET_FLOAT4};
    EXPECT_FALSE(renderer->createVertexBuffer(4, elements, 1, render::BU_DEFAULT, "m", nullptr));
    EXPECT_FALSE(renderer->createIndexBuffer(4, 16, render::PRIM_POINTLIST, render::BU_DEFAULT, "m", nullptr));
    EXPECT_FALSE(renderer->createConstantBuffer(16, 0, "m", nullptr));
    EXPECT_FALSE(renderer->createStructuredBuffer(16, 4, 0, nullptr, 0, "m"));
    EXPECT_FALSE(renderer->openStructuredBuffer("a.sb", 0, "m"));
    EXPECT_FALSE(renderer->createBuffer(render::FMT_R32_UINT, 4, 0, "m"));
    // One line for each of the six creators called above, so a forwarder added to the list raises
    // this number.
    EXPECT_EQ(ko::test::countCapturedLogs(8, "called without a buffer manager"), 6u);
    renderer->shutdown();
    ko::test::setLogCapture(false);
}

// Buffers of every kind still held at shutdown are detached: their release afterwards deletes
// them without reaching the freed manager or renderer.
TEST_F(BuffersTest, BuffersReleasedAfterShutdownAreDetached) {
    render::ELEMENTTYPE_ENUM elements[] = {render::ET_FLOAT4};
    VertexBufferPtr vb = manager->createVertexBuffer(4, elements, 1, render::BU_DEFAULT, "m", nullptr);
    IndexBufferPtr ib = manager->createIndexBuffer(4, 16, render::PRIM_TRIANGLELIST, render::BU_DEFAULT, "m", nullptr);
    ConstantBufferPtr cb = manager->createConstantBuffer(16, 0, "m", nullptr);
    StructuredBufferPtr sb = manager->createStructuredBuffer(16, 4, BF_SRV, nullptr, 0, "m");
    BufferPtr typed = manager->createBuffer(render::FMT_R32_UINT, 4, BF_SRV, "m");
    ASSERT_TRUE(vb && ib && cb && sb && typed);
    endRenderer();
    EXPECT_EQ(failures("DX11BufferManager: 5 buffer(s) still held"), 1u);
    EXPECT_EQ(as<DX11ConstantBuffer>(cb)->manager, nullptr);
    EXPECT_EQ(as<DX11VertexBuffer>(vb)->renderer, nullptr);
    vb.reset();
    ib.reset();
    cb.reset();
    sb.reset();
    typed.reset();
    expectNoDeviceStateLeft();
}

// A manager that goes while the host still holds buffers says how many; the host contract is
// to release them first.
TEST_F(BuffersTest, AManagerEndingBeforeItsBuffersSaysSo) {
    // A second manager beside the fixture's, held by a raw pointer so that it can be deleted while
    // a buffer it made is still alive.
    auto* early = new DX11BufferManager(renderer);
    ConstantBufferPtr held = early->createConstantBuffer(16, 0, "m", nullptr);
    delete early;
    EXPECT_EQ(failures("DX11BufferManager: 1 buffer(s) still held"), 1u);
    // The handle is released when the test returns, after the manager this pointer refers to has
    // been freed. Clearing it keeps that release away from freed memory.
    as<DX11ConstantBuffer>(held)->manager = nullptr;  // released without its manager
}

}  // namespace
