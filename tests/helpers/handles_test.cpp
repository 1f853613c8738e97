#include <gtest/gtest.h>

#include "handle_kinds.h"
#include "ko/tasks.h"

namespace {

using namespace helpers_test;

template <class K>
class HelpersHandleKinds : public ::testing::Test {};

using AllKinds = ::testing::Types<VertexBufferKind, IndexBufferKind, ConstantBufferKind, StructuredBufferKind,
                                  TypedBufferKind, FileBufferKind, TextureKind, BlendStateKind,
                                  DepthStencilStateKind, SamplerStateKind, RasterizerStateKind>;
TYPED_TEST_SUITE(HelpersHandleKinds, AllKinds, KindNames);

TYPED_TEST(HelpersHandleKinds, DeleterRunsOnceAtTheLastRelease) {
    using Handle = typename TypeParam::HandleType;
    Events events;
    TextureCache cache;
    auto* object = TypeParam::make(events, cache);
    EXPECT_EQ(object->refCount(), 0);  // a new object is not counted until a handle adopts it
    {
        Handle a(object);
        Handle b = a;
        Handle c;
        c = b;
        Handle d(std::move(b));
        EXPECT_EQ(object->refCount(), 3);
        a.reset();
        c = nullptr;
        EXPECT_EQ(object->refCount(), 1);
        EXPECT_EQ(events.finalReleases, 0);
        EXPECT_EQ(events.deletions, 0);
    }
    EXPECT_EQ(events.finalReleases, 1);
    EXPECT_EQ(events.deletions, TypeParam::kDeletes ? 1 : 0);
}

TYPED_TEST(HelpersHandleKinds, EmptyHandlesCountAndRunNothing) {
    using Handle = typename TypeParam::HandleType;
    Events events;
    TextureCache cache;
    auto* object = TypeParam::make(events, cache);
    Handle held(object);
    {
        Handle empty;
        Handle copy = empty;
        copy = empty;
        empty.reset();
        EXPECT_FALSE(copy);
    }
    EXPECT_EQ(object->refCount(), 1);
    EXPECT_EQ(events.finalReleases, 0);
    held.reset();
    EXPECT_EQ(events.finalReleases, 1);
}

TEST(HelpersTextureHandles, AssigningTheHeldTextureNeitherReleasesNorDeletes) {
    Events events;
    TextureCache cache;
    auto* texture = new Texture(events, cache);
    RenderAPI::TexturePtr handle(texture);
    handle = static_cast<RenderAPI::ITexture*>(texture);
    EXPECT_EQ(texture->refCount(), 1);
    handle = handle;
    EXPECT_EQ(texture->refCount(), 1);
    EXPECT_EQ(events.finalReleases, 0);
    EXPECT_TRUE(cache.released.empty());
}

TEST(HelpersTextureHandles, AssigningAnotherTextureAddsFirstThenReleasesTheOld) {
    Events oldEvents, newEvents;
    TextureCache cache;
    auto* oldTexture = new Texture(oldEvents, cache);
    auto* newTexture = new Texture(newEvents, cache);
    RenderAPI::TexturePtr other(newTexture);
    RenderAPI::TexturePtr handle(oldTexture);
    handle = static_cast<RenderAPI::ITexture*>(newTexture);
    EXPECT_EQ(oldEvents.finalReleases, 1);
    EXPECT_EQ(newEvents.finalReleases, 0);
    EXPECT_EQ(newTexture->refCount(), 2);
    EXPECT_EQ(handle.get(), newTexture);
    ASSERT_EQ(cache.released.size(), 1u);
    EXPECT_EQ(cache.released[0], oldTexture);
}

TEST(HelpersTextureHandles, AReleasedTextureCanBeHandedOutAgain) {
    Events events;
    TextureCache cache;
    auto* texture = new Texture(events, cache);
    { RenderAPI::TexturePtr first(texture); }
    ASSERT_EQ(cache.released.size(), 1u);
    EXPECT_EQ(texture->refCount(), 0);
    // The cache gives the same object out again: its count starts over from 0.
    cache.released.clear();
    {
        RenderAPI::TexturePtr again(texture);
        EXPECT_EQ(texture->refCount(), 1);
    }
    EXPECT_EQ(events.finalReleases, 2);
    EXPECT_EQ(events.deletions, 0);
}

TEST(HelpersBarrierHandles, CopiesCountOnTheBarrier) {
    ko::BarrierPtr barrier = ko::SharedGroupBarrier::create();
    ASSERT_TRUE(barrier);
    EXPECT_EQ(barrier->refCount(), 1);
    {
        ko::BarrierPtr copy = barrier;
        EXPECT_EQ(barrier->refCount(), 2);
    }
    EXPECT_EQ(barrier->refCount(), 1);
    EXPECT_EQ(barrier->holders(), 0);
    barrier.reset();  // the core library's deleter frees it (the leak checker would see it otherwise)
}

}  // namespace
