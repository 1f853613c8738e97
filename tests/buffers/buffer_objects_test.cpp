// The buffer objects: lock and unlock over the CPU copies, update and map by usage, the
// append-counter reset, and what each refuses.
#include <cstdint>
#include <cstring>
#include <vector>

#include "buffers_fixture.h"

namespace {

using namespace RenderAPI;
using buffers_test::BuffersTest;
using buffers_test::Bytes;
using buffers_test::pattern;
using d3d11::test::CallKind;

// Copies the half-open range [begin, end), so slice(gpu, 32, 80) gives 48 bytes. Nothing is
// clamped: end must not exceed the size, nor begin exceed end.
Bytes slice(const Bytes& bytes, std::size_t begin, std::size_t end) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(begin), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

// The UpdateSubresource calls logged since the last clear, as {box present, left, right}.
std::vector<std::vector<std::uint64_t>> updateBoxes(ID3D11DeviceContext* context) {
    std::vector<std::vector<std::uint64_t>> boxes;
    for (const d3d11::test::CallRecord& r : d3d11::test::callLog(context)) {
        // For a buffer the left and right of a Direct3D box are byte offsets, with right
        // exclusive. A call without a box appears as {0, 0, 0}, which means the whole buffer was
        // written.
        if (r.kind == CallKind::UpdateSubresource) boxes.push_back({r.values[1], r.values[2], r.values[5]});
    }
    return boxes;
}

// The range of 3 vertices from vertex 2 is bytes 2 * 16 = 32 up to 5 * 16 = 80. The pointer, the
// upload box and the changed bytes must all agree on it, and the zeros on both sides show that
// nothing spilled over.
TEST_F(BuffersTest, VertexLockWritesTheLockRangeAtItsOwnBytes) {
    render::ELEMENTTYPE_ENUM elements[] = {render::ET_FLOAT4};  // stride 16
    VertexBufferPtr vb = manager->createVertexBuffer(10, elements, 1, render::BU_DEFAULT, "m", nullptr);
    auto* v = as<DX11VertexBuffer>(vb);
    ASSERT_TRUE(vb->setLockRange(2, 3));
    std::uint32_t stride = 0;
    auto* at = static_cast<std::uint8_t*>(vb->lock(0, &stride));
    ASSERT_EQ(at, v->shadow.data() + 32);
    EXPECT_EQ(stride, 16u);
    const Bytes written = pattern(48, 7);
    std::memcpy(at, written.data(), written.size());
    // Read between lock and unlock: the counter rises with the upload in unlock(), not when the
    // pointer is handed out.
    const std::int64_t locksBefore = stat(render::BUFFER_LOCK_COUNT);
    vb->unlock();
    EXPECT_EQ(stat(render::BUFFER_LOCK_COUNT), locksBefore + 1);
    EXPECT_EQ(updateBoxes(context), (std::vector<std::vector<std::uint64_t>>{{1, 32, 80}}));
    const Bytes gpu = gpuBytes(v->buffer);
    EXPECT_EQ(slice(gpu, 32, 80), written);
    EXPECT_EQ(slice(gpu, 0, 32), Bytes(32, 0));
    EXPECT_EQ(slice(gpu, 80, 160), Bytes(80, 0));
}

// The pointer combines two offsets: the first vertex of the lock range times the stride, plus the
// element's offset. Element 1 follows a 12-byte FLOAT3, so with the range at vertex 0 it is at
// byte 12.
TEST_F(BuffersTest, VertexLockOfAnElementPointsAtItInTheFirstVertex) {
    render::ELEMENTTYPE_ENUM elements[] = {render::ET_FLOAT3, render::ET_UBYTE4N};
    VertexBufferPtr vb = manager->createVertexBuffer(4, elements, 2, render::BU_DEFAULT, "m", nullptr);
    auto* v = as<DX11VertexBuffer>(vb);
    std::uint32_t stride = 0;
    EXPECT_EQ(vb->lock(1, &stride), v->shadow.data() + 12);
    vb->unlock();
    // An element the vertex does not have, and a lock range past the last vertex, are refused.
    EXPECT_EQ(vb->lock(2, &stride), nullptr);
    EXPECT_EQ(vb->lock(-1, &stride), nullptr);
    EXPECT_EQ(failures("DX11VertexBuffer::lock() - element"), 2u);
    EXPECT_FALSE(vb->setLockRange(3, 2));
    // In 32 bits 0xFFFFFFFF + 2 would wrap to 1 and pass as a range inside 4 vertices.
    EXPECT_FALSE(vb->setLockRange(0xFFFFFFFFu, 2)) << "the end is computed without wrapping";
    // A refused range leaves the previous one in force, here still the whole buffer.
    EXPECT_EQ(v->lockRangeFirst, 0u);
    EXPECT_EQ(v->lockRangeCount, 4u);
    // 4 + 0 does not pass the end, so the range is accepted; it is lock() that has to turn it
    // down, since vertex 4 does not exist.
    EXPECT_TRUE(vb->setLockRange(4, 0));
    EXPECT_EQ(vb->lock(0, &stride), nullptr) << "an empty range at the end has no vertex to point at";
    EXPECT_EQ(failures("the lock range is empty"), 1u);
    EXPECT_TRUE(vb->setLockRange(3, 1));
    EXPECT_EQ(vb->lock(0, &stride), v->shadow.data() + 3 * 16);
    vb->unlock();
    // The three refused locks must not have raised the depth. If they had, the unlocks above would
    // not have been the outermost ones and their uploads would have been lost.
    EXPECT_EQ(v->lockDepth, 0u);
}

// Each buffer counts its own lock depth. The first unlock brings it from 2 to 1 and does nothing
// else; the second reaches 0, uploads and counts one lock, so two buffers give two uploads.
TEST_F(BuffersTest, NestedLocksUploadOnceAtTheOutermostUnlock) {
    render::ELEMENTTYPE_ENUM elements[] = {render::ET_FLOAT1};
    VertexBufferPtr vb = manager->createVertexBuffer(8, elements, 1, render::BU_DEFAULT, "m", nullptr);
    IndexBufferPtr ib = manager->createIndexBuffer(8, 16, render::PRIM_POINTLIST, render::BU_DEFAULT, "m", nullptr);
    const std::int64_t locksBefore = stat(render::BUFFER_LOCK_COUNT);
    std::uint32_t size = 0;
    ASSERT_NE(vb->lock(0, &size), nullptr);
    ASSERT_NE(vb->lock(0, &size), nullptr);
    ASSERT_NE(ib->lock(&size), nullptr);
    ASSERT_NE(ib->lock(&size), nullptr);
    vb->unlock();
    ib->unlock();
    EXPECT_EQ(calls(CallKind::UpdateSubresource), 0u);
    vb->unlock();
    ib->unlock();
    EXPECT_EQ(calls(CallKind::UpdateSubresource), 2u);
    EXPECT_EQ(stat(render::BUFFER_LOCK_COUNT), locksBefore + 2);
    // An unlock without a lock is refused; the next lock and unlock still upload.
    vb->unlock();
    ib->unlock();
    // The stray unlock has to leave the depth at 0. A depth below that would keep the next lock
    // and unlock pair from reaching the outermost level, which the third upload below rules out.
    EXPECT_EQ(failures("unlock() without a lock"), 2u);
    EXPECT_EQ(calls(CallKind::UpdateSubresource), 2u);
    ASSERT_NE(vb->lock(0, &size), nullptr);
    vb->unlock();
    EXPECT_EQ(calls(CallKind::UpdateSubresource), 3u);
}

// An index buffer has no lock range, so the pointer is the start of the copy and the upload covers
// all 6 * 2 = 12 bytes.
TEST_F(BuffersTest, IndexLockHandsOutTheWholeCopy) {
    IndexBufferPtr ib = manager->createIndexBuffer(6, 16, render::PRIM_TRIANGLELIST, render::BU_DEFAULT, "m", nullptr);
    auto* i = as<DX11IndexBuffer>(ib);
    std::uint32_t indexSize = 0;
    auto* at = static_cast<std::uint8_t*>(ib->lock(&indexSize));
    ASSERT_EQ(at, i->shadow.data());
    EXPECT_EQ(indexSize, 2u);
    const Bytes written = pattern(12, 3);
    std::memcpy(at, written.data(), written.size());
    ib->unlock();
    EXPECT_EQ(updateBoxes(context), (std::vector<std::vector<std::uint64_t>>{{0, 0, 0}})) << "whole, without a box";
    EXPECT_EQ(gpuBytes(i->buffer), written);

    // Stream-output usage keeps a copy to hand out but has no Direct3D buffer to upload to.
    IndexBufferPtr so = manager->createIndexBuffer(6, 32, render::PRIM_POINTLIST, render::BU_STREAM_OUTPUT, "m",
                                                   nullptr);
    EXPECT_NE(so->lock(&indexSize), nullptr);
    EXPECT_EQ(indexSize, 4u);
    so->unlock();
    // The upload checked above is no longer in the log at this point, so zero speaks for the
    // stream-output unlock alone.
    EXPECT_EQ(calls(CallKind::UpdateSubresource), 0u);
}

// Refusal here is silent, unlike a bad element or an empty range on a default buffer: lock()
// returns null without logging, and the unlock() that follows it is ignored without the complaint
// about a missing lock.
TEST_F(BuffersTest, ImmutableAndStreamOutputBuffersCannotBeLocked) {
    render::ELEMENTTYPE_ENUM elements[] = {render::ET_FLOAT4};
    const Bytes data = pattern(64);
    VertexBufferPtr immutable = manager->createVertexBuffer(4, elements, 1, render::BU_IMMUTABLE, "m", data.data());
    VertexBufferPtr streamOut = manager->createVertexBuffer(4, elements, 1, render::BU_STREAM_OUTPUT, "m", nullptr);
    IndexBufferPtr immutableIndices =
        manager->createIndexBuffer(32, 16, render::PRIM_POINTLIST, render::BU_IMMUTABLE, "m", data.data());
    // A marker value: still finding 99 afterwards shows that a refused lock does not touch the
    // caller's output, so callers must test the pointer before using the stride.
    std::uint32_t out = 99;
    EXPECT_EQ(immutable->lock(0, &out), nullptr);
    EXPECT_EQ(streamOut->lock(0, &out), nullptr);
    EXPECT_EQ(immutableIndices->lock(&out), nullptr);
    EXPECT_EQ(out, 99u);
    immutable->unlock();
    streamOut->unlock();
    immutableIndices->unlock();
    EXPECT_EQ(calls(CallKind::UpdateSubresource), 0u);
    EXPECT_EQ(failures(), 0u);
    EXPECT_EQ(gpuBytes(as<DX11VertexBuffer>(immutable)->buffer), data);
}

// Data given at creation is the CPU copy too: a later lock that writes one element of every
// vertex uploads the other elements as they were, not as zeros.
TEST_F(BuffersTest, PartialWritesThroughALockKeepTheCreationData) {
    render::ELEMENTTYPE_ENUM elements[] = {render::ET_FLOAT1, render::ET_FLOAT1};
    Bytes data = pattern(4 * 8);
    VertexBufferPtr vb = manager->createVertexBuffer(4, elements, 2, render::BU_DEFAULT, "m", data.data());
    std::uint32_t stride = 0;
    // Points at element 1 of vertex 0, which is byte 4 of an 8-byte vertex. Stepping by the stride
    // reaches the same element in each following vertex.
    auto* at = static_cast<std::uint8_t*>(vb->lock(1, &stride));
    for (int vertex = 0; vertex < 4; ++vertex) std::memset(at + vertex * stride, 0xEE, 4);
    vb->unlock();
    // Builds the expected result from the creation data by changing the same bytes. unlock()
    // uploads the whole lock range from the CPU copy, so a copy that began as zeros would wipe the
    // first four bytes of each vertex.
    for (int vertex = 0; vertex < 4; ++vertex) std::memset(data.data() + vertex * 8 + 4, 0xEE, 4);
    EXPECT_EQ(gpuBytes(as<DX11VertexBuffer>(vb)->buffer), data);
}

// A constant buffer is replaced whole or not at all: 48 bytes for a 64-byte buffer are refused
// before the device is called, and so is null data of the right size.
TEST_F(BuffersTest, ConstantBufferUpdateBySize) {
    const Bytes data = pattern(64);
    ConstantBufferPtr cb = manager->createConstantBuffer(64, 0, "m", nullptr);
    auto* c = as<DX11ConstantBuffer>(cb);
    const std::int64_t locksBefore = stat(render::BUFFER_LOCK_COUNT);
    EXPECT_FALSE(cb->update(data.data(), 48));
    EXPECT_EQ(calls(CallKind::UpdateSubresource), 0u);
    EXPECT_EQ(failures("48 bytes for a buffer of 64 bytes"), 1u);
    EXPECT_TRUE(cb->update(data.data(), 64));
    EXPECT_EQ(updateBoxes(context), (std::vector<std::vector<std::uint64_t>>{{0, 0, 0}}));
    EXPECT_EQ(gpuBytes(c->buffer), data);
    EXPECT_FALSE(cb->update(nullptr, 64));
    EXPECT_EQ(stat(render::BUFFER_LOCK_COUNT), locksBefore) << "constant-buffer updates are not counted";
    // A default buffer cannot be mapped; the device's refusal is logged and null returned.
    EXPECT_EQ(cb->map(), nullptr);
    EXPECT_EQ(failures("DX11ConstantBuffer::map() - Map failed"), 1u);
}

// Creation keeps only the description, and the data passed then makes no buffer. The first
// update() with exactly 64 bytes supplies the initial data an immutable buffer needs.
TEST_F(BuffersTest, ImmutableConstantBufferIsMadeByItsFirstUpdate) {
    const Bytes data = pattern(64);
    ConstantBufferPtr cb = manager->createConstantBuffer(64, BF_IMMUTABLE, "m", data.data());
    auto* c = as<DX11ConstantBuffer>(cb);
    ASSERT_EQ(c->buffer, nullptr);
    // Direct3D reads the buffer's whole size from the data, so fewer bytes are refused.
    EXPECT_FALSE(cb->update(data.data(), 32));
    EXPECT_EQ(c->buffer, nullptr);
    EXPECT_TRUE(cb->update(data.data(), 64));
    ASSERT_NE(c->buffer, nullptr);
    ID3D11Buffer* made = c->buffer;
    EXPECT_EQ(descOf(made).Usage, D3D11_USAGE_IMMUTABLE);
    EXPECT_EQ(gpuBytes(made), data);
    const Bytes other = pattern(64, 100);
    // Later updates report success yet change nothing: the pointer and the bytes stay those of the
    // first. A caller cannot learn from the return value that new data was ignored.
    EXPECT_TRUE(cb->update(other.data(), 64));
    EXPECT_EQ(c->buffer, made);
    EXPECT_EQ(gpuBytes(made), data);
    // Charged once when the object was created; making the Direct3D buffer later adds nothing.
    EXPECT_EQ(stat(render::CONST_BUFFERS_MEMORY), 64);
}

// A dynamic constant buffer cannot take UpdateSubresource: its update maps it with discard.
TEST_F(BuffersTest, DynamicConstantBufferUpdatesAndMaps) {
    ConstantBufferPtr cb = manager->createConstantBuffer(32, BF_CPU_WRITE, "m", nullptr);
    auto* c = as<DX11ConstantBuffer>(cb);
    const Bytes data = pattern(32);
    EXPECT_TRUE(cb->update(data.data(), 32));
    EXPECT_EQ(gpuBytes(c->buffer), data);
    auto* mapped = static_cast<std::uint8_t*>(cb->map());
    ASSERT_NE(mapped, nullptr);
    const Bytes other = pattern(32, 50);
    std::memcpy(mapped, other.data(), other.size());
    cb->unmap();
    EXPECT_EQ(gpuBytes(c->buffer), other);
    EXPECT_EQ(failures(), 0u);
}

// The end is exclusive: 192 + 64 = 256 just fits. Accepted updates upload a box of that range and
// count as one lock, refused ones do neither.
TEST_F(BuffersTest, StructuredUpdateStaysInsideTheBuffer) {
    StructuredBufferPtr sb = manager->createStructuredBuffer(16, 16, BF_SRV, nullptr, 0, "m");  // 256 bytes
    auto* s = as<DX11StructuredBuffer>(sb);
    const Bytes data = pattern(64);
    const std::int64_t locksBefore = stat(render::BUFFER_LOCK_COUNT);
    EXPECT_TRUE(sb->update(192, data.data(), 64));
    EXPECT_EQ(updateBoxes(context), (std::vector<std::vector<std::uint64_t>>{{1, 192, 256}}));
    EXPECT_EQ(slice(gpuBytes(s->buffer), 192, 256), data);
    EXPECT_EQ(stat(render::BUFFER_LOCK_COUNT), locksBefore + 1);
    struct Refused {
        std::uint32_t offset, size;
    };
    // Ends at 257, 257 and, if wrapped to 32 bits, 16, which would look valid. The second and
    // third also ask for bytes the 64-byte buffer may not have, so the check has to come before
    // any copy.
    for (const Refused r : {Refused{193, 64}, Refused{0, 257}, Refused{0xFFFFFFF0u, 32}}) {
        SCOPED_TRACE(r.offset);
        EXPECT_FALSE(sb->update(r.offset, data.data(), r.size));
    }
    EXPECT_EQ(failures("past the end (256 bytes)"), 3u);
    EXPECT_EQ(calls(CallKind::UpdateSubresource), 0u);
    EXPECT_EQ(stat(render::BUFFER_LOCK_COUNT), locksBefore + 1);
}

// Mapping with discard hands back memory whose old content is undefined, so writing 16 of the 64
// bytes would lose the rest. That is why a part is refused although it lies inside the buffer.
TEST_F(BuffersTest, DynamicStructuredBufferIsWrittenWhole) {
    StructuredBufferPtr sb = manager->createStructuredBuffer(16, 4, BF_DYNAMIC | BF_SRV, nullptr, 0, "m");
    auto* s = as<DX11StructuredBuffer>(sb);
    const Bytes data = pattern(64);
    EXPECT_TRUE(sb->update(0, data.data(), 64));
    EXPECT_EQ(gpuBytes(s->buffer), data);
    EXPECT_FALSE(sb->update(16, data.data(), 16));
    EXPECT_EQ(failures("a dynamic buffer is written whole"), 1u);
    EXPECT_EQ(gpuBytes(s->buffer), data);
}

// A full update goes out without a box and a shorter one with the box 0 to 40, after which bytes
// 40 to 99 must still be those of the first update.
TEST_F(BuffersTest, TypedUpdateFromTheStart) {
    BufferPtr b = manager->createBuffer(render::FMT_R32_UINT, 25, BF_SRV, "m");  // 100 bytes
    auto* t = as<DX11Buffer>(b);
    const Bytes all = pattern(100);
    const std::int64_t locksBefore = stat(render::BUFFER_LOCK_COUNT);
    EXPECT_TRUE(b->update(all.data(), 100));
    const Bytes part = pattern(40, 200);
    EXPECT_TRUE(b->update(part.data(), 40));
    EXPECT_EQ(updateBoxes(context), (std::vector<std::vector<std::uint64_t>>{{0, 0, 0}, {1, 0, 40}}));
    Bytes expected = all;
    std::memcpy(expected.data(), part.data(), part.size());
    EXPECT_EQ(gpuBytes(t->buffer), expected);
    EXPECT_FALSE(b->update(all.data(), 101));
    // The size is signed, so a negative one must be caught before it turns into a huge unsigned
    // length.
    EXPECT_FALSE(b->update(all.data(), -1));
    EXPECT_EQ(failures("DX11Buffer::update() - 101 bytes for a buffer of 100 bytes"), 1u);
    EXPECT_EQ(calls(CallKind::UpdateSubresource), 0u) << "nothing is written";
    EXPECT_EQ(stat(render::BUFFER_LOCK_COUNT), locksBefore + 2);
}

TEST_F(BuffersTest, ImmutableTypedBufferIsMadeByItsFirstUpdate) {
    BufferPtr b = manager->createBuffer(render::FMT_R32_UINT, 25, BF_IMMUTABLE | BF_SRV, "m");
    auto* t = as<DX11Buffer>(b);
    const Bytes data = pattern(100);
    EXPECT_FALSE(b->update(data.data(), 40)) << "a buffer smaller than its count and statistics";
    EXPECT_EQ(t->buffer, nullptr);
    const std::int64_t locksBefore = stat(render::BUFFER_LOCK_COUNT);
    EXPECT_TRUE(b->update(data.data(), 100));
    ASSERT_NE(t->buffer, nullptr);
    // The view could not be made earlier, as it needs the buffer; both appear in the same first
    // update.
    ASSERT_NE(t->srv, nullptr);
    EXPECT_EQ(descOf(t->buffer).ByteWidth, 100u);
    EXPECT_EQ(descOf(t->buffer).Usage, D3D11_USAGE_IMMUTABLE);
    EXPECT_EQ(descOf(t->srv).Buffer.NumElements, 25u);
    EXPECT_EQ(descOf(t->srv).Format, DXGI_FORMAT_R32_UINT);
    EXPECT_EQ(gpuBytes(t->buffer), data);
    EXPECT_TRUE(b->update(pattern(100, 9).data(), 100));
    EXPECT_EQ(gpuBytes(t->buffer), data);
    // Neither the creating update nor the ignored one after it counts as a lock, whereas an update
    // of a default typed buffer does.
    EXPECT_EQ(stat(render::BUFFER_LOCK_COUNT), locksBefore);

    // The rule order refuses an immutable buffer the CPU reads, at that first update.
    BufferPtr readable = manager->createBuffer(render::FMT_R32_UINT, 25, BF_IMMUTABLE | BF_CPU_READ, "m");
    // Creating the object raised no complaint about its flags, so for immutable typed buffers a
    // bad combination comes to light only here.
    EXPECT_FALSE(readable->update(data.data(), 100));
    EXPECT_EQ(failures("Static buffer cannot be written by CPU/compute shader and cannot be read by CPU"), 1u);
}

TEST_F(BuffersTest, MapTypeFollowsTheFlagsAndTheMode) {
    struct Case {
        std::uint32_t flags;
        std::uint32_t mode;
        D3D11_MAP type;
    };
    // With mode 0 the CPU flags decide, and no flags at all means read. In the other rows mode 1
    // or 3 overrides them and asks for a discard.
    const Case cases[] = {
        {BF_CPU_READ, 0, D3D11_MAP_READ},
        {BF_CPU_WRITE, 0, D3D11_MAP_WRITE},
        {BF_CPU_READ | BF_CPU_WRITE, 0, D3D11_MAP_READ_WRITE},
        {0, 0, D3D11_MAP_READ},
        {BF_CPU_READ, 1, D3D11_MAP_WRITE_DISCARD},
        {BF_CPU_WRITE, 3, D3D11_MAP_WRITE_DISCARD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " mode " << c.mode);
        StructuredBufferPtr sb = manager->createStructuredBuffer(16, 4, static_cast<int>(c.flags), nullptr, 0, "m");
        BufferPtr b = manager->createBuffer(render::FMT_R32_UINT, 16, static_cast<int>(c.flags), "m");
        d3d11::test::clearCallLog(context);
        // The returned pointers are ignored. Direct3D 11 refuses some of these maps, such as that
        // of the default-usage buffer in the row without flags, but the requested type is logged
        // and that is what is compared.
        sb->map(c.mode);
        b->map(c.mode);
        std::vector<std::uint64_t> types;
        for (const d3d11::test::CallRecord& r : d3d11::test::callLog(context)) {
            if (r.kind == CallKind::Map) types.push_back(r.values[1]);
        }
        EXPECT_EQ(types, (std::vector<std::uint64_t>{static_cast<std::uint64_t>(c.type), static_cast<std::uint64_t>(c.type)}));
        const std::int64_t locksBefore = stat(render::BUFFER_LOCK_COUNT);
        sb->unmap();
        b->unmap();
        // The count rises even where the map was refused, so unmap() counts by being called on an
        // existing buffer, not by a successful map.
        EXPECT_EQ(stat(render::BUFFER_LOCK_COUNT), locksBefore + 2) << "each unmap counts one upload";
    }
}

// Staging buffers cannot take UpdateSubresource: one the CPU writes is written mapped, one it
// only reads is refused.
TEST_F(BuffersTest, StagingBufferUpdateWritesMapped) {
    StructuredBufferPtr writable = manager->createStructuredBuffer(4, 8, BF_CPU_WRITE | BF_CPU_READ, nullptr, 0, "m");
    const Bytes data = pattern(8);
    EXPECT_TRUE(writable->update(8, data.data(), 8));
    // Bytes 8 to 15 change and the other 24 stay zero, so the mapped write keeps the rest of the
    // buffer and needs no whole-buffer rule like the dynamic one.
    Bytes expected(32, 0);
    std::memcpy(expected.data() + 8, data.data(), 8);
    EXPECT_EQ(gpuBytes(as<DX11StructuredBuffer>(writable)->buffer), expected);
    StructuredBufferPtr readOnly = manager->createStructuredBuffer(4, 8, BF_CPU_READ, nullptr, 0, "m");
    EXPECT_FALSE(readOnly->update(0, data.data(), 8));
    EXPECT_EQ(failures("a staging buffer the CPU only reads cannot be written"), 1u);
}

TEST_F(BuffersTest, StagingBufferRoundTripsThroughMap) {
    StructuredBufferPtr sb = manager->createStructuredBuffer(4, 8, BF_CPU_READ | BF_CPU_WRITE, nullptr, 0, "m");
    const Bytes data = pattern(32);
    auto* mapped = static_cast<std::uint8_t*>(sb->map(0));
    ASSERT_NE(mapped, nullptr);
    std::memcpy(mapped, data.data(), data.size());
    sb->unmap();
    // The first mapping has ended, so its pointer is stale and a new one is taken; finding the
    // data through it proves the write reached the buffer.
    mapped = static_cast<std::uint8_t*>(sb->map(0));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(Bytes(mapped, mapped + 32), data);
    sb->unmap();
}

// Copying the hidden counter needs an append view as source and a real buffer as destination. A
// pending reset means the counter on the device is not yet the value the host expects, so the copy
// warns but still goes ahead.
TEST_F(BuffersTest, AppendCounterResetAndCopy) {
    StructuredBufferPtr plain = manager->createStructuredBuffer(16, 4, BF_UAV, nullptr, 0, "m");
    EXPECT_FALSE(plain->isCounterResetPending()) << "only an append buffer has a counter to reset";
    StructuredBufferPtr append = manager->createStructuredBuffer(16, 4, BF_APPEND, nullptr, 0, "m");
    EXPECT_TRUE(append->isCounterResetPending());
    BufferPtr typedTarget = manager->createBuffer(render::FMT_R32_UINT, 4, 0, "m");
    StructuredBufferPtr structuredTarget = manager->createStructuredBuffer(4, 4, 0, nullptr, 0, "m");

    // Slot 12 (typed destination) always warns about a pending reset; slot 13 (structured
    // destination) not while buffer parameters are skipped. Both copy.
    struct Case {
        std::uint32_t skipMask;
        bool toTyped;
        std::size_t warnings;
    };
    const Case cases[] = {{0, true, 1}, {0, false, 1}, {DEBUG_SKIP_BUFFER_PARAMS, true, 1}, {DEBUG_SKIP_BUFFER_PARAMS, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "skip " << c.skipMask << (c.toTyped ? " typed" : " structured"));
        ko::test::clearCapturedLogs();
        d3d11::test::clearCallLog(context);
        renderer->debugSkipMask = c.skipMask;
        // The two destinations have different handle types and so select different overloads,
        // which is how the warning rule can differ between them. Offset 4 is in bytes.
        EXPECT_TRUE(c.toTyped ? append->copyStructureCount(typedTarget.get(), 4)
                              : append->copyStructureCount(structuredTarget.get(), 4));
        EXPECT_EQ(failures("call copyStructureCount for reseted buffer"), c.warnings);
        EXPECT_EQ(calls(CallKind::CopyStructureCount), 1u);
        EXPECT_TRUE(append->isCounterResetPending()) << "the copy leaves the reset pending";
    }
    renderer->debugSkipMask = 0;

    as<DX11StructuredBuffer>(append)->counterResetPending = 0;  // as a binding does
    ko::test::clearCapturedLogs();
    EXPECT_TRUE(append->copyStructureCount(typedTarget.get(), 0));
    EXPECT_EQ(failures(), 0u);
    append->resetCounter();
    EXPECT_TRUE(append->isCounterResetPending());

    // Without a view to copy from or a buffer to copy into nothing reaches the device.
    d3d11::test::clearCallLog(context);
    // The cast picks the overload, as a bare nullptr would fit both. This source does have a view,
    // so it is the missing destination that is refused.
    EXPECT_FALSE(plain->copyStructureCount(static_cast<IBuffer*>(nullptr), 0));
    // CPU read with a shader view is a refused flag pair, which yields a non-null object without a
    // Direct3D buffer. Testing the pointer alone would not catch it.
    BufferPtr failed = manager->createBuffer(render::FMT_R32_UINT, 4, BF_CPU_READ | BF_SRV, "m");  // refused
    EXPECT_FALSE(append->copyStructureCount(failed.get(), 0));
    StructuredBufferPtr noView = manager->createStructuredBuffer(16, 4, BF_SRV, nullptr, 0, "m");
    EXPECT_FALSE(noView->copyStructureCount(typedTarget.get(), 0));
    EXPECT_EQ(calls(CallKind::CopyStructureCount), 0u);
}

// A buffer whose Direct3D creation failed hands nothing to the device and reports so.
TEST_F(BuffersTest, BuffersWithoutDirect3DBuffersTouchNothing) {
    // The last argument extends the failure to five calls, one for each buffer created below; a
    // buffer added here needs a larger number.
    d3d11::test::failCall(CallKind::CreateBuffer, 1, E_OUTOFMEMORY, 5);
    render::ELEMENTTYPE_ENUM elements[] = {render::ET_FLOAT4};
    VertexBufferPtr vb = manager->createVertexBuffer(4, elements, 1, render::BU_DEFAULT, "m", nullptr);
    IndexBufferPtr ib = manager->createIndexBuffer(4, 16, render::PRIM_POINTLIST, render::BU_DEFAULT, "m", nullptr);
    ConstantBufferPtr cb = manager->createConstantBuffer(16, BF_CPU_WRITE, "m", nullptr);
    StructuredBufferPtr sb = manager->createStructuredBuffer(16, 4, 0, nullptr, 0, "m");
    BufferPtr b = manager->createBuffer(render::FMT_R32_UINT, 4, 0, "m");
    d3d11::test::clearScriptedFailures();
    // Cleared after the creations, so the empty log expected at the end covers just the operations
    // that follow.
    d3d11::test::clearCallLog(context);
    const std::int64_t locksBefore = stat(render::BUFFER_LOCK_COUNT);
    const Bytes data = pattern(64);
    std::uint32_t out = 0;
    ASSERT_NE(vb->lock(0, &out), nullptr) << "the CPU copy is still there";
    vb->unlock();
    ASSERT_NE(ib->lock(&out), nullptr);
    ib->unlock();
    EXPECT_FALSE(cb->update(data.data(), 16));
    EXPECT_EQ(cb->map(), nullptr);
    cb->unmap();
    EXPECT_FALSE(sb->update(0, data.data(), 64));
    EXPECT_EQ(sb->map(1), nullptr);
    sb->unmap();
    EXPECT_FALSE(b->update(data.data(), 16));
    EXPECT_EQ(b->map(0), nullptr);
    b->unmap();
    EXPECT_TRUE(d3d11::test::callLog(context).empty());
    // Unlocks and unmaps on these objects are harmless but do not count, since nothing was
    // uploaded.
    EXPECT_EQ(stat(render::BUFFER_LOCK_COUNT), locksBefore);
}

}  // namespace
