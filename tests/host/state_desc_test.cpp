// The state cache compares descriptions byte for byte, alignment gaps included, so field offsets,
// sizes and the bytes of the gaps are part of the contract.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <typeinfo>
#include <vector>

#include "RenderAPI/IStates.h"

using namespace RenderAPI;

namespace {

// One row of the layout table: the offset the compiler chose beside the one the contract demands.
// The name is there to identify the field when a row fails.
struct FieldOffset {
    const char* name;
    std::size_t offset;
    std::size_t expected;
};

// Builds a row from a type and a field. FIELD(BlendStateDesc, renderTarget, 4) yields the name
// "BlendStateDesc::renderTarget", its measured offset and 4.
#define FIELD(type, field, expected) FieldOffset{#type "::" #field, offsetof(type, field), expected}

// Byte ranges of a record that no field covers.
struct Gap {
    // Counted in bytes from the start of the record, so {2, 2} means bytes 2 and 3.
    std::size_t first;
    std::size_t count;
};

template <class T>
const unsigned char* bytesOf(const T& object) {
    return reinterpret_cast<const unsigned char*>(&object);
}

// Constructs T in storage full of 0xAB and checks that every gap byte came out 0.
template <class T>
void expectGapsZeroAfterConstruction(const std::vector<Gap>& gaps) {
    // A raw byte array has no alignment of its own beyond 1, so alignas is needed before a T may
    // be built in it.
    alignas(T) unsigned char storage[sizeof(T)];
    // Any byte the constructor leaves alone keeps 0xAB and shows up below. Without the fill, a gap
    // could be zero by chance.
    std::memset(storage, 0xAB, sizeof storage);
    T* object = new (storage) T();
    for (const Gap& gap : gaps) {
        for (std::size_t i = gap.first; i < gap.first + gap.count; ++i) {
            EXPECT_EQ(storage[i], 0u) << "gap byte " << i << " of a default " << typeid(T).name();
        }
    }
    // Placement new has no matching delete: the destructor is called by hand and the storage
    // simply goes out of scope.
    object->~T();
}

// Writes a marker into every gap byte and checks that copy construction and assignment keep all
// bytes, gaps included.
template <class T>
void expectCopiesKeepEveryByte(const std::vector<Gap>& gaps) {
    T original;
    unsigned char* raw = reinterpret_cast<unsigned char*>(&original);
    // The marker differs from the zero that default construction leaves in a gap. A copy that went
    // field by field, or that zeroed the gaps afresh, would therefore not match the original.
    for (const Gap& gap : gaps) std::memset(raw + gap.first, 0x5A, gap.count);

    T copied(original);
    EXPECT_EQ(std::memcmp(&copied, &original, sizeof(T)), 0) << "copy construction";

    // Starts as a default object with zeroed gaps, so the markers can arrive only through the
    // assignment.
    T assigned;
    assigned = original;
    EXPECT_EQ(std::memcmp(&assigned, &original, sizeof(T)), 0) << "copy assignment";

    T self(original);
    // Going through a reference makes this a self assignment without writing self = self, which
    // compilers may warn about.
    T& alias = self;
    self = alias;
    EXPECT_EQ(std::memcmp(&self, &original, sizeof(T)), 0) << "self assignment";

    // A description that differs only in a gap byte is a different description.
    if (!gaps.empty()) {
        T other(original);
        // Changes one gap byte from 0x5A to 0 while all fields stay equal; the byte comparison
        // must still tell the two apart.
        reinterpret_cast<unsigned char*>(&other)[gaps.front().first] = 0x00;
        EXPECT_NE(std::memcmp(&other, &original, sizeof(T)), 0);
    }
}

}  // namespace

TEST(StateDescLayout, FieldOffsetsAndSizes) {
    // One-byte flags come first and four-byte fields start at multiples of 4, which is where the
    // gaps arise. Nested records add up: backFace starts at 8 + 20 = 28 and stencilReadMask at 28
    // + 20 = 48. Moving, resizing or inserting a field means updating this table, the sizes below
    // and the gap lists.
    const std::vector<FieldOffset> fields = {
        FIELD(StencilFaceDesc, stencilEnable, 0),
        FIELD(StencilFaceDesc, stencilFunc, 4),
        FIELD(StencilFaceDesc, stencilFailOp, 8),
        FIELD(StencilFaceDesc, stencilDepthFailOp, 12),
        FIELD(StencilFaceDesc, stencilPassOp, 16),
        FIELD(DepthStencilStateDesc, depthEnable, 0),
        FIELD(DepthStencilStateDesc, depthWriteEnable, 1),
        FIELD(DepthStencilStateDesc, depthFunc, 4),
        FIELD(DepthStencilStateDesc, frontFace, 8),
        FIELD(DepthStencilStateDesc, backFace, 28),
        FIELD(DepthStencilStateDesc, stencilReadMask, 48),
        FIELD(DepthStencilStateDesc, stencilWriteMask, 49),
        FIELD(RenderTargetBlendDesc, blendEnable, 0),
        FIELD(RenderTargetBlendDesc, blendOp, 4),
        FIELD(RenderTargetBlendDesc, srcBlend, 8),
        FIELD(RenderTargetBlendDesc, destBlend, 12),
        FIELD(RenderTargetBlendDesc, blendOpAlpha, 16),
        FIELD(RenderTargetBlendDesc, srcBlendAlpha, 20),
        FIELD(RenderTargetBlendDesc, destBlendAlpha, 24),
        FIELD(RenderTargetBlendDesc, writeMask, 28),
        FIELD(BlendStateDesc, alphaToCoverage, 0),
        FIELD(BlendStateDesc, independentBlend, 1),
        FIELD(BlendStateDesc, renderTarget, 4),
        FIELD(SamplerStateDesc, filter, 0),
        FIELD(SamplerStateDesc, addressU, 4),
        FIELD(SamplerStateDesc, addressV, 8),
        FIELD(SamplerStateDesc, addressW, 12),
        FIELD(SamplerStateDesc, mipLodBias, 16),
        FIELD(SamplerStateDesc, maxAnisotropy, 20),
        FIELD(SamplerStateDesc, comparisonFunc, 24),
        FIELD(SamplerStateDesc, borderColor, 28),
        FIELD(SamplerStateDesc, minLod, 44),
        FIELD(SamplerStateDesc, maxLod, 48),
        FIELD(RasterizerStateDesc, fillMode, 0),
        FIELD(RasterizerStateDesc, cullMode, 4),
        FIELD(RasterizerStateDesc, frontCounterClockwise, 8),
        FIELD(RasterizerStateDesc, depthBias, 12),
        FIELD(RasterizerStateDesc, depthBiasClamp, 16),
        FIELD(RasterizerStateDesc, slopeScaledDepthBias, 20),
        FIELD(RasterizerStateDesc, depthClipEnable, 24),
        FIELD(RasterizerStateDesc, scissorEnable, 25),
        FIELD(RasterizerStateDesc, multisampleEnable, 26),
        FIELD(RasterizerStateDesc, antialiasedLineEnable, 27),
    };
    for (const FieldOffset& field : fields) EXPECT_EQ(field.offset, field.expected) << field.name;

    EXPECT_EQ(sizeof(StencilFaceDesc), 20u);
    EXPECT_EQ(sizeof(DepthStencilStateDesc), 52u);
    EXPECT_EQ(sizeof(RenderTargetBlendDesc), 32u);
    // Two flags padded to 4 bytes, then eight targets of 32 bytes: 260 in all.
    EXPECT_EQ(sizeof(BlendStateDesc), 4u + 8u * 32u);
    EXPECT_EQ(sizeof(SamplerStateDesc), 52u);
    EXPECT_EQ(sizeof(RasterizerStateDesc), 28u);
    EXPECT_EQ(sizeof(BlendStateDesc::renderTarget) / sizeof(RenderTargetBlendDesc), 8u);
}

namespace {
// Derived from the offsets above: bytes 2-3 lie between the two depth flags and depthFunc, 9-11
// and 29-31 follow the enable byte of the front and back face, and 50-51 pad the tail after the
// masks at 48 and 49 up to the size of 52.
const std::vector<Gap> kDepthStencilGaps = {{2, 2}, {9, 3}, {29, 3}, {50, 2}};
// Lists 17 gaps: one behind the two leading flags, then two in each of the eight targets.
std::vector<Gap> blendGaps() {
    std::vector<Gap> gaps = {{2, 2}};
    for (std::size_t i = 0; i < 8; ++i) {
        // Target i starts at 4 + 32 * i. Its gaps follow blendEnable at offset 0 and writeMask at
        // offset 28; for i = 1 they are bytes 37-39 and 65-67.
        gaps.push_back({4 + 32 * i + 1, 3});
        gaps.push_back({4 + 32 * i + 29, 3});
    }
    return gaps;
}
// Only frontCounterClockwise at byte 8 leaves a gap before depthBias at 12. The four flags at 24
// to 27 fill the last word, so there is no tail padding.
const std::vector<Gap> kRasterizerGaps = {{9, 3}};
}  // namespace

TEST(StateDescLayout, DefaultConstructionZeroesEveryGap) {
    expectGapsZeroAfterConstruction<DepthStencilStateDesc>(kDepthStencilGaps);
    expectGapsZeroAfterConstruction<BlendStateDesc>(blendGaps());
    expectGapsZeroAfterConstruction<RasterizerStateDesc>(kRasterizerGaps);
    // A stencil face is also checked alone, with its gap counted from its own start rather than
    // from the enclosing record.
    expectGapsZeroAfterConstruction<StencilFaceDesc>({{1, 3}});
    expectGapsZeroAfterConstruction<RenderTargetBlendDesc>({{1, 3}, {29, 3}});
}

TEST(StateDescLayout, CopiesKeepEveryByteIncludingGaps) {
    expectCopiesKeepEveryByte<DepthStencilStateDesc>(kDepthStencilGaps);
    expectCopiesKeepEveryByte<BlendStateDesc>(blendGaps());
    expectCopiesKeepEveryByte<RasterizerStateDesc>(kRasterizerGaps);
    // No gaps to list: thirteen four-byte values fill the 52 bytes. The empty list skips the gap
    // comparison, but the copies are still compared in full.
    expectCopiesKeepEveryByte<SamplerStateDesc>({});
    expectCopiesKeepEveryByte<StencilFaceDesc>({{1, 3}});
}

TEST(StateDescLayout, TwoDefaultDescriptionsAreByteIdentical) {
    // Two locals may sit on stack memory with different leftovers, so they match byte for byte
    // only if construction sets the gaps too. Otherwise a cache comparing bytes would treat equal
    // descriptions as different.
    DepthStencilStateDesc a, b;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    BlendStateDesc c, d;
    EXPECT_EQ(std::memcmp(&c, &d, sizeof c), 0);
    SamplerStateDesc e, f;
    EXPECT_EQ(std::memcmp(&e, &f, sizeof e), 0);
    RasterizerStateDesc g, h;
    EXPECT_EQ(std::memcmp(&g, &h, sizeof g), 0);
}

TEST(StateDescDefaults, AreTheDirect3DDefaultStates) {
    const DepthStencilStateDesc ds;
    EXPECT_EQ(ds.depthEnable, 1);
    EXPECT_EQ(ds.depthWriteEnable, 1);
    EXPECT_EQ(ds.depthFunc, 2u);  // LESS
    // Both faces must carry the same defaults, so one loop covers them and a change to one face
    // alone fails.
    for (const StencilFaceDesc* face : {&ds.frontFace, &ds.backFace}) {
        EXPECT_EQ(face->stencilEnable, 0);
        EXPECT_EQ(face->stencilFunc, 8u);  // ALWAYS
        EXPECT_EQ(face->stencilFailOp, 1u);
        EXPECT_EQ(face->stencilDepthFailOp, 1u);
        EXPECT_EQ(face->stencilPassOp, 1u);  // KEEP
    }
    // The masks let all eight stencil bits through, but this matters only once a face enables the
    // stencil test.
    EXPECT_EQ(ds.stencilReadMask, 0xFF);
    EXPECT_EQ(ds.stencilWriteMask, 0xFF);

    const BlendStateDesc blend;
    EXPECT_EQ(blend.alphaToCoverage, 0);
    EXPECT_EQ(blend.independentBlend, 0);
    // ONE and ZERO with ADD make the result equal to the source, so a target whose blending is
    // turned on without further settings still just overwrites.
    for (const RenderTargetBlendDesc& rt : blend.renderTarget) {
        EXPECT_EQ(rt.blendEnable, 0);
        EXPECT_EQ(rt.blendOp, 1u);  // ADD
        EXPECT_EQ(rt.srcBlend, 2u);  // ONE
        EXPECT_EQ(rt.destBlend, 1u);  // ZERO
        EXPECT_EQ(rt.blendOpAlpha, 1u);
        EXPECT_EQ(rt.srcBlendAlpha, 2u);
        EXPECT_EQ(rt.destBlendAlpha, 1u);
        // Four bits, one per colour channel: all channels are written.
        EXPECT_EQ(rt.writeMask, 0x0F);
    }

    const SamplerStateDesc sampler;
    EXPECT_EQ(sampler.filter, 1u);
    EXPECT_EQ(sampler.addressU, 3u);  // CLAMP
    EXPECT_EQ(sampler.addressV, 3u);
    EXPECT_EQ(sampler.addressW, 3u);
    EXPECT_EQ(sampler.mipLodBias, 0.0f);
    EXPECT_EQ(sampler.maxAnisotropy, 1u);
    EXPECT_EQ(sampler.comparisonFunc, 1u);  // NEVER
    for (float c : sampler.borderColor) EXPECT_EQ(c, 1.0f);
    // The widest finite float range, so the level of detail is effectively not clamped.
    EXPECT_EQ(sampler.minLod, -FLT_MAX);
    EXPECT_EQ(sampler.maxLod, FLT_MAX);

    const RasterizerStateDesc raster;
    EXPECT_EQ(raster.fillMode, 3u);  // SOLID
    // With frontCounterClockwise at 0, clockwise triangles face front and are kept, and
    // counter-clockwise ones are culled.
    EXPECT_EQ(raster.cullMode, 3u);  // BACK
    EXPECT_EQ(raster.frontCounterClockwise, 0);
    EXPECT_EQ(raster.depthBias, 0);
    EXPECT_EQ(raster.depthBiasClamp, 0.0f);
    EXPECT_EQ(raster.slopeScaledDepthBias, 0.0f);
    EXPECT_EQ(raster.depthClipEnable, 1);
    EXPECT_EQ(raster.scissorEnable, 0);
    EXPECT_EQ(raster.multisampleEnable, 0);
    EXPECT_EQ(raster.antialiasedLineEnable, 0);
}
