// The host calls the renderer's objects by virtual slot, so each interface's table order is part
// of the contract. Each test reads the table index of every operation from its pointer to member
// (Itanium C++ ABI: a pointer to a virtual member holds 1 + the byte offset of its entry) and
// compares it with the slot the operation must occupy.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "RenderAPI/RenderAPI.h"

using namespace RenderAPI;

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The x86 targets keep the virtual flag in the low bit of the pointer word, which tableIndex
// relies on. The ARM variants of this ABI keep it in the adjustment word instead, so other targets
// get false and expectSlots skips there.
constexpr bool kItaniumPointerToMember = true;
#else
constexpr bool kItaniumPointerToMember = false;
#endif

// Reads a table index out of the bytes of a pointer to member. With 8-byte pointers, the entry at
// index 3 starts at byte 24, so the pointer word holds 25 and (25 - 1) / 8 gives 3. With 4-byte
// pointers the word holds 13 and (13 - 1) / 4 gives 3 as well.
template <class F>
long tableIndex(F member) {
    // SLOT calls this function while a test builds its rows, before expectSlots can skip. It is
    // therefore compiled on other targets too, and one with a different pointer size stops here at
    // compile time.
    static_assert(sizeof(F) == 2 * sizeof(void*), "Itanium pointer to member function");
    struct Representation {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    } rep;
    // The bytes are copied because C++ has no cast from a pointer to member to an integer. The
    // adjustment word is there so that the two sizes match; the index doesn't depend on it.
    std::memcpy(&rep, &member, sizeof rep);
    // For a function that isn't virtual the word is a plain code address with its low bit clear.
    // Expected indices start at 0, so -1 matches none of them and an operation that lost its
    // virtual keyword fails its row.
    if ((rep.pointer & 1u) == 0) return -1;  // not virtual
    return static_cast<long>((rep.pointer - 1) / sizeof(void*));
}

// One row of a test's table. The index is what the compiler laid out and the slot is what the
// contract asks for. The two count a virtual destructor differently, so they are compared only
// after expectSlots has converted the slot.
struct SlotCheck {
    std::string name;
    long index;
    int slot;
};

// The member expression is used twice: as text for the failure message and as the value to decode.
// A cast passed here may contain commas only inside parentheses, because the preprocessor doesn't
// treat angle brackets as grouping and would split the argument.
#define SLOT(n, member) SlotCheck{#member, tableIndex(member), n}

// Under the Itanium ABI a virtual destructor fills two table entries (complete and deleting); the
// slot numbers count it once, as one entry.
void expectSlots(const std::vector<SlotCheck>& checks, bool hasVirtualDestructor, std::size_t slotCount) {
    // The skip returns from this helper and not from the test that called it. That is why the
    // sentinel checks in the tests repeat the same condition.
    if (!kItaniumPointerToMember) GTEST_SKIP() << "pointer-to-member layout of this target not known";
    // Catches a forgotten or doubled row before the slots are compared. The destructor has no row
    // because its address can't be taken, so it is added by hand: 50 shader rows plus 1 give 51.
    // The count compares the rows with the number passed in, not with the real table, so a new
    // operation needs both a new row and a higher number.
    ASSERT_EQ(checks.size() + (hasVirtualDestructor ? 1 : 0), slotCount);
    for (const SlotCheck& check : checks) {
        // Converts a slot to a table index. The destructor is slot 0 but fills entries 0 and 1, so
        // slot 1 is expected at index 2 and slot 50 at index 51. This holds only while the
        // destructor is declared before the other operations. Without a destructor the two numbers
        // are equal.
        const long expected = check.slot + (hasVirtualDestructor ? 1 : 0);
        // A failed row doesn't end the loop. When an operation is inserted in the middle, the
        // messages show the whole run of shifted slots, and the first one marks the place.
        EXPECT_EQ(check.index, expected) << check.name << " must be slot " << check.slot;
    }
}

// An operation added after the interface's own ones takes the entry after its last slot, so an
// interface with a stray extra operation fails here.
template <class Interface>
struct Sentinel : Interface {
    // The name must differ from the interface's own virtual functions, or this would override an
    // existing entry instead of adding one. The struct may stay abstract, since its address is
    // taken but no object is created.
    virtual void sentinel() {}
};

}  // namespace

// This interface is checked without a virtual destructor, so numbering starts at 0 and a slot is
// also its table index. Adding a virtual destructor to it would move the operations declared after
// it by two entries.
TEST(VtableSlots, RenderApiHas89OperationsInSlotOrder) {
    using R = IRenderAPI;
    // An overloaded name needs a cast to pick one function. The cast also pins the signature: if a
    // parameter type changes, the row no longer compiles. Swapping the declarations of two
    // overloads, such as the copyBuffer pair in slots 20 and 21, still compiles but fails both
    // rows.
    const std::vector<SlotCheck> checks = {
        SLOT(0, &R::getBackendName),
        SLOT(1, &R::init),
        SLOT(2, &R::dev),
        SLOT(3, &R::devCtx),
        SLOT(4, &R::setFullscreen),
        SLOT(5, &R::getVSyncMode),
        SLOT(6, &R::getCapability),
        SLOT(7, &R::enumModes),
        SLOT(8, &R::shutdown),
        SLOT(9, &R::flush),
        SLOT(10, &R::getShaderManager),
        SLOT(11, &R::getTextureManager),
        SLOT(12, &R::createVertexBuffer),
        SLOT(13, &R::createIndexBuffer),
        SLOT(14, &R::createConstantBuffer),
        SLOT(15, &R::createStructuredBuffer),
        SLOT(16, &R::openStructuredBuffer),
        SLOT(17, &R::copyStructuredBuffer),
        SLOT(18, &R::copyStructuredToConstantBuffer),
        SLOT(19, &R::createBuffer),
        SLOT(20, static_cast<void (R::*)(const IBuffer*, const IBuffer*, int, int, int)>(&R::copyBuffer)),
        SLOT(21, static_cast<void (R::*)(const IBuffer*, const IBuffer*)>(&R::copyBuffer)),
        SLOT(22, &R::createBlendState),
        SLOT(23, &R::createDepthStencilState),
        SLOT(24, &R::createSamplerState),
        SLOT(25, &R::createRasterizerState),
        SLOT(26, &R::setupSlotBinder),
        SLOT(27, static_cast<void (R::*)(std::uint32_t, const ISamplerState*)>(&R::bindResource)),
        SLOT(28, static_cast<void (R::*)(std::uint32_t, ITexture*)>(&R::bindResource)),
        SLOT(29, static_cast<void (R::*)(std::uint32_t, const IConstantBuffer*)>(&R::bindResource)),
        SLOT(30, static_cast<void (R::*)(std::uint32_t, const IStructuredBuffer*)>(&R::bindResource)),
        SLOT(31, &R::unbindResource),
        SLOT(32, &R::beginFrame),
        SLOT(33, &R::endFrame),
        SLOT(34, &R::getCoreIdx),
        SLOT(35, &R::getCoreCount),
        SLOT(36, &R::interframeResourceSync),
        SLOT(37, &R::bindStream),
        SLOT(38, &R::setIndices),
        SLOT(39, &R::setShader),
        SLOT(40, &R::draw),
        SLOT(41, static_cast<void (R::*)(int, IShader*, render::PRIMTYPE_ENUM, int, int, IBuffer*, int, const char*)>(
                     &R::drawInstanced)),
        SLOT(42, static_cast<void (R::*)(int, IShader*, render::PRIMTYPE_ENUM, int, int, IStructuredBuffer*,
                                         const char*)>(&R::drawInstanced)),
        SLOT(43, &R::setupDrawInstanced),
        SLOT(44, &R::getTargetDims),
        SLOT(45, &R::getViewportDims),
        SLOT(46, &R::getViewportPos),
        SLOT(47, &R::resize),
        SLOT(48, static_cast<IFrameBuffer* (R::*)(const ko::vector<TexturePtr>&, TexturePtr)>(&R::createFrameBuffer)),
        SLOT(49, static_cast<IFrameBuffer* (R::*)(TextureDesc*, int, const char*)>(&R::createFrameBuffer)),
        SLOT(50, &R::copyTexture),
        SLOT(51, &R::getRenderTarget),
        SLOT(52, &R::isRenderTargetExists),
        SLOT(53, &R::pushFrameBuffer),
        SLOT(54, &R::popFrameBuffer),
        SLOT(55, &R::pushStreamOutput),
        SLOT(56, &R::popStreamOutput),
        SLOT(57, &R::getCurrentFrameBuffer),
        SLOT(58, &R::getCurrentColorBuffer),
        SLOT(59, &R::getCurrentDepthStencilBuffer),
        SLOT(60, &R::clearFrameBuffer),
        SLOT(61, &R::clearColor),
        SLOT(62, &R::clearDepth),
        SLOT(63, &R::clearStencil),
        SLOT(64, static_cast<bool (R::*)(ITexture*, const osg::Vec4ui&)>(&R::clearUAV)),
        SLOT(65, static_cast<bool (R::*)(ITexture*, const osg::Vec4f&)>(&R::clearUAV)),
        SLOT(66, &R::pushScissor),
        SLOT(67, &R::popScissor),
        SLOT(68, &R::pushViewport),
        SLOT(69, &R::popViewport),
        SLOT(70, &R::forceWireFrame),
        SLOT(71, &R::forceFlipPrimitiveWinding),
        SLOT(72, &R::forceDrawRoutine),
        SLOT(73, &R::getAdapterInfo),
        SLOT(74, &R::getStatistic),
        SLOT(75, &R::getResourcesList),
        SLOT(76, &R::getStatistics),
        SLOT(77, &R::getGpuQuery),
        SLOT(78, &R::beginDebugEvent),
        SLOT(79, &R::endDebugEvent),
        SLOT(80, static_cast<void (R::*)(IShader*, int, int, int)>(&R::compute)),
        SLOT(81, static_cast<void (R::*)(int, IShader*, int, int, int)>(&R::compute)),
        SLOT(82, &R::computeIndirect),
        SLOT(83, &R::getOption),
        SLOT(84, &R::setOption),
        SLOT(85, &R::test),
        SLOT(86, &R::setDepthStencilState),
        SLOT(87, &R::setBlendState),
        SLOT(88, &R::getHMD),
    };
    // Rows 0 to 88 make 89, with nothing added for a destructor.
    expectSlots(checks, false, 89);
    if (kItaniumPointerToMember) {
        // The last row is index 88, so the sentinel lands on 89. If a 90th operation were appended
        // without a row, the rows above would still pass, but the sentinel would move to 90.
        EXPECT_EQ(tableIndex(&Sentinel<R>::sentinel), 89);
    }
}

// Rows start at 1 because slot 0 is the destructor. The reserved operations are part of the order
// too: without reserved5, unbindDepthTarget would move from slot 6 to slot 5, and so would
// everything after it by one.
TEST(VtableSlots, ShaderHas51OperationsInSlotOrder) {
    using S = IShader;
    using P = render::param_handle_s*;
    // The setParam overloads are not one unbroken run. Five of them fill slots 16 to 20,
    // setParamSlice takes 21, and the others continue from 22 to 31. Grouping the overloads
    // together in the interface would shift the slots in between.
    const std::vector<SlotCheck> checks = {
        SLOT(1, &S::getSemanticHandle),
        SLOT(2, &S::getParamHandle),
        SLOT(3, &S::getTechniqueHandle),
        SLOT(4, &S::isValidTechnique),
        SLOT(5, &S::reserved5),
        SLOT(6, &S::unbindDepthTarget),
        SLOT(7, &S::endTechnique),
        SLOT(8, &S::setTechnique),
        SLOT(9, &S::getBaseShader),
        SLOT(10, &S::reserved10),
        SLOT(11, &S::reserved11),
        SLOT(12, &S::reserved12),
        SLOT(13, &S::reserved13),
        SLOT(14, &S::reserved14),
        SLOT(15, &S::reserved15),
        SLOT(16, static_cast<void (S::*)(P, IVertexBuffer*)>(&S::setParam)),
        SLOT(17, static_cast<void (S::*)(P, IIndexBuffer*)>(&S::setParam)),
        SLOT(18, static_cast<void (S::*)(P, IBuffer*)>(&S::setParam)),
        SLOT(19, static_cast<void (S::*)(P, IStructuredBuffer*)>(&S::setParam)),
        SLOT(20, static_cast<void (S::*)(P, IConstantBuffer*)>(&S::setParam)),
        SLOT(21, &S::setParamSlice),
        SLOT(22, static_cast<void (S::*)(P, ITexture*)>(&S::setParam)),
        SLOT(23, static_cast<void (S::*)(P, const render::float4x4&)>(&S::setParam)),
        SLOT(24, static_cast<void (S::*)(P, const render::int2&)>(&S::setParam)),
        SLOT(25, static_cast<void (S::*)(P, const render::float2&)>(&S::setParam)),
        SLOT(26, static_cast<void (S::*)(P, const render::int3&)>(&S::setParam)),
        SLOT(27, static_cast<void (S::*)(P, const render::float3&)>(&S::setParam)),
        SLOT(28, static_cast<void (S::*)(P, const render::int4&)>(&S::setParam)),
        SLOT(29, static_cast<void (S::*)(P, const render::float4&)>(&S::setParam)),
        SLOT(30, static_cast<void (S::*)(P, std::int32_t)>(&S::setParam)),
        SLOT(31, static_cast<void (S::*)(P, float)>(&S::setParam)),
        SLOT(32, &S::setParamMip),
        SLOT(33, &S::setParamStencil),
        SLOT(34, static_cast<void (S::*)(P, ITexture*)>(&S::setParamSRV)),
        SLOT(35, static_cast<void (S::*)(P, IStructuredBuffer*)>(&S::setParamSRV)),
        SLOT(36, static_cast<void (S::*)(P, ITexture*)>(&S::setParamUAV)),
        SLOT(37, static_cast<void (S::*)(P, IStructuredBuffer*)>(&S::setParamUAV)),
        SLOT(38, &S::reserved38),
        SLOT(39, &S::reserved39),
        SLOT(40, static_cast<void (S::*)(P, const float*, std::int32_t)>(&S::setParamArray)),
        SLOT(41, static_cast<void (S::*)(P, const render::float4*, std::int32_t)>(&S::setParamArray)),
        SLOT(42, &S::reserved42),
        SLOT(43, &S::reserved43),
        SLOT(44, static_cast<void (S::*)(P, const std::int32_t*, std::int32_t)>(&S::setParamArray)),
        SLOT(45, static_cast<void (S::*)(P, const render::float4x4*, std::int32_t)>(&S::setParamArray)),
        SLOT(46, &S::bindStream),
        SLOT(47, &S::bindStreams),
        SLOT(48, &S::getNativeId),
        SLOT(49, &S::dump),
        SLOT(50, &S::getImpl),
    };
    // The 50 rows and the destructor make 51 slots, which fill 52 table entries.
    expectSlots(checks, true, 51);
    if (kItaniumPointerToMember) {
        // Slot 50 is at index 51 because of the destructor's second entry, so the first free index
        // is 52 and not 51.
        EXPECT_EQ(tableIndex(&Sentinel<S>::sentinel), 52);
    }
}

// The three columns are read from left to right, and the numbers run from 1 to 12 after the
// destructor in slot 0.
TEST(VtableSlots, ShaderManagerHas13OperationsInSlotOrder) {
    using M = IShaderManager;
    const std::vector<SlotCheck> checks = {
        SLOT(1, &M::setErrorMode),        SLOT(2, &M::getErrorMode),  SLOT(3, &M::createShader),
        SLOT(4, &M::compileShader),       SLOT(5, &M::freeBlob),      SLOT(6, &M::createShaderFromBlob),
        SLOT(7, &M::setMacros),           SLOT(8, &M::getMacros),     SLOT(9, &M::reloadShaders),
        SLOT(10, &M::reloadShader),       SLOT(11, &M::addShaderCache), SLOT(12, &M::getShaderList),
    };
    // 12 rows and the destructor give 13.
    expectSlots(checks, true, 13);
    if (kItaniumPointerToMember) {
        // Slot 12 is at index 13, which leaves 14 for the sentinel.
        EXPECT_EQ(tableIndex(&Sentinel<M>::sentinel), 14);
    }
}

// The two interfaces have separate tables, so the numbering starts again at 1 for the manager.
// There is no sentinel here, so an operation appended to either interface needs its row and the
// higher count added by hand.
TEST(VtableSlots, TextureAndTextureManagerInSlotOrder) {
    using T = ITexture;
    const std::vector<SlotCheck> texture = {
        SLOT(1, &T::getDesc),        SLOT(2, &T::getNativeResource), SLOT(3, &T::getNativeView),
        SLOT(4, &T::getResourceId),  SLOT(5, &T::getSize),           SLOT(6, &T::lock),
        SLOT(7, &T::unlock),         SLOT(8, &T::copyTo),            SLOT(9, &T::clone),
        SLOT(10, &T::getSliceIndex), SLOT(11, &T::getSliceName),     SLOT(12, &T::loadSlice),
        SLOT(13, &T::loadSliceAsync), SLOT(14, &T::getState),        SLOT(15, &T::getClearValue),
        SLOT(16, &T::reload),        SLOT(17, &T::release),
    };
    // 17 rows and the destructor give 18.
    expectSlots(texture, true, 18);

    using M = ITextureManager;
    const std::vector<SlotCheck> manager = {
        SLOT(1, &M::registerTextureDriver), SLOT(2, &M::createTexture),     SLOT(3, &M::loadTexture),
        SLOT(4, &M::loadTextureArray),      SLOT(5, &M::createTextureArray), SLOT(6, &M::saveTexture),
        SLOT(7, &M::textureExists),         SLOT(8, &M::startMemoryWatch),  SLOT(9, &M::stopMemoryWatch),
        SLOT(10, &M::reloadTextures),       SLOT(11, &M::setDefaultLoadParams), SLOT(12, &M::collectGarbage),
    };
    // 12 rows and the destructor give 13.
    expectSlots(manager, true, 13);
}

// The five interfaces look alike but can't stand in for each other, because the same name sits in
// different slots: getSize is 6 for vertex buffers, 7 for index buffers, 5 for constant buffers
// and IBuffer, and 14 for structured buffers. A failed count returns from expectSlots alone, so
// the interfaces after it are still checked.
TEST(VtableSlots, BufferInterfacesInSlotOrder) {
    expectSlots({SLOT(1, &IVertexBuffer::destroy), SLOT(2, &IVertexBuffer::setLockRange),
                 SLOT(3, &IVertexBuffer::lock), SLOT(4, &IVertexBuffer::unlock), SLOT(5, &IVertexBuffer::getCount),
                 SLOT(6, &IVertexBuffer::getSize)},
                true, 7);
    expectSlots({SLOT(1, &IIndexBuffer::destroy), SLOT(2, &IIndexBuffer::getPrimitiveType),
                 SLOT(3, &IIndexBuffer::lock), SLOT(4, &IIndexBuffer::unlock), SLOT(5, &IIndexBuffer::getIndexSize),
                 SLOT(6, &IIndexBuffer::getCount), SLOT(7, &IIndexBuffer::getSize), SLOT(8, &IIndexBuffer::getUsage)},
                true, 9);
    expectSlots({SLOT(1, &IConstantBuffer::destroy), SLOT(2, &IConstantBuffer::update), SLOT(3, &IConstantBuffer::map),
                 SLOT(4, &IConstantBuffer::unmap), SLOT(5, &IConstantBuffer::getSize)},
                true, 6);
    using SB = IStructuredBuffer;
    // The two copyStructureCount overloads differ in their first parameter, and the casts select
    // them by that type. The reserved operations in 9 and 10 keep isCounterResetPending at slot
    // 11.
    expectSlots({SLOT(1, &SB::destroy), SLOT(2, &SB::update), SLOT(3, &SB::map), SLOT(4, &SB::unmap),
                 SLOT(5, &SB::getStride), SLOT(6, &SB::getCount), SLOT(7, &SB::getFlags), SLOT(8, &SB::resetCounter),
                 SLOT(9, &SB::reserved9), SLOT(10, &SB::reserved10), SLOT(11, &SB::isCounterResetPending),
                 SLOT(12, static_cast<bool (SB::*)(IBuffer*, std::uint32_t)>(&SB::copyStructureCount)),
                 SLOT(13, static_cast<bool (SB::*)(SB*, std::uint32_t)>(&SB::copyStructureCount)),
                 SLOT(14, &SB::getSize)},
                true, 15);
    // The two reserved operations at the end have rows as well, so 11 rows and the destructor give
    // 12.
    expectSlots({SLOT(1, &IBuffer::destroy), SLOT(2, &IBuffer::update), SLOT(3, &IBuffer::map),
                 SLOT(4, &IBuffer::unmap), SLOT(5, &IBuffer::getSize), SLOT(6, &IBuffer::getElementSize),
                 SLOT(7, &IBuffer::getCount), SLOT(8, &IBuffer::getFlags), SLOT(9, &IBuffer::getFormat),
                 SLOT(10, &IBuffer::reserved10), SLOT(11, &IBuffer::reserved11)},
                true, 12);
}

// The four state interfaces share one shape: the destructor in slot 0 and getDesc in slot 1, which
// is table index 2. A virtual function declared ahead of getDesc would push it to index 3 and fail
// the row.
TEST(VtableSlots, SmallInterfacesInSlotOrder) {
    expectSlots({SLOT(1, &IBlendState::getDesc)}, true, 2);
    expectSlots({SLOT(1, &IDepthStencilState::getDesc)}, true, 2);
    expectSlots({SLOT(1, &ISamplerState::getDesc)}, true, 2);
    expectSlots({SLOT(1, &IRasterizerState::getDesc)}, true, 2);
    expectSlots({SLOT(1, &IFrameBuffer::release), SLOT(2, &IFrameBuffer::getSize), SLOT(3, &IFrameBuffer::getId),
                 SLOT(4, &IFrameBuffer::getColorBuffersCount), SLOT(5, &IFrameBuffer::getColorBuffer),
                 SLOT(6, &IFrameBuffer::getDepthStencilBuffer), SLOT(7, &IFrameBuffer::getMSAA),
                 SLOT(8, &IFrameBuffer::getSliceRange)},
                true, 9);
    // Two operations after the destructor make three slots.
    expectSlots({SLOT(1, &IHMDRenderAPI::callWithDevice), SLOT(2, &IHMDRenderAPI::createFrameBuffers)}, true, 3);
    using Q = render::IGpuQuery;
    // The order of these nine operations is what counts here, since swapping two with the same
    // signature would still compile for a caller.
    expectSlots({SLOT(1, &Q::enable), SLOT(2, &Q::valueA), SLOT(3, &Q::actionB), SLOT(4, &Q::capabilityValue),
                 SLOT(5, &Q::valueC), SLOT(6, &Q::capabilityFlag), SLOT(7, &Q::beginFrame), SLOT(8, &Q::endFrame),
                 SLOT(9, &Q::valueD)},
                true, 10);
    expectSlots({SLOT(1, &render::IStatistics::getModuleNames), SLOT(2, &render::IStatistics::getModule)}, true, 3);
    expectSlots({SLOT(1, &render::IModuleStatistics::getValue)}, true, 2);
}
