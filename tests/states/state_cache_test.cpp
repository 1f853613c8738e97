// Sharing of state objects by description: one object per byte-identical description while it
// lives, its removal on destruction, refused descriptions, many live states, and clear.

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "state_fixture.h"

namespace {

using state_test::StateCacheTest;

template <class Kind>
class StateSharing : public StateCacheTest {};
TYPED_TEST_SUITE(StateSharing, state_test::AllKinds);

// A state returned twice holds two references; the Direct3D state is made once. It leaves the
// cache when the last reference goes, and the next request makes a new object.
TYPED_TEST(StateSharing, IdenticalDescriptionsShareOneObjectWhileItLives) {
    using Kind = TypeParam;
    RenderAPI::DX11StateCache& cache = *this->cache;
    const auto creates = d3d11::test::totalCalls(Kind::kCreate);
    const typename Kind::Desc desc = Kind::variant(1);

    auto first = Kind::create(cache, desc);
    ASSERT_TRUE(first);
    auto second = Kind::create(cache, typename Kind::Desc(desc));
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first->refCount(), 2);
    EXPECT_EQ(d3d11::test::totalCalls(Kind::kCreate) - creates, 1u);
    EXPECT_EQ(first->cache, &cache);
    EXPECT_EQ(std::memcmp(&first->getDesc(), &desc, sizeof(desc)), 0);
    ASSERT_NE(first->state, nullptr);
    EXPECT_EQ(Kind::list(cache), (std::vector<typename Kind::State*>{first.get()}));

    second.reset();
    EXPECT_EQ(first->refCount(), 1);
    EXPECT_EQ(Kind::list(cache).size(), 1u);
    first.reset();
    EXPECT_TRUE(Kind::list(cache).empty());
    EXPECT_FALSE(cache.findState<typename Kind::State>(desc));

    auto third = Kind::create(cache, desc);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->refCount(), 1);
    EXPECT_EQ(d3d11::test::totalCalls(Kind::kCreate) - creates, 2u) << "a new object makes a new Direct3D state";
}

// The list keeps the order of creation when a state in the middle goes; the others are still
// found.
TYPED_TEST(StateSharing, ReleasingOneKeepsTheOthersInOrder) {
    using Kind = TypeParam;
    RenderAPI::DX11StateCache& cache = *this->cache;
    auto a = Kind::create(cache, Kind::variant(1));
    auto b = Kind::create(cache, Kind::variant(2));
    auto c = Kind::create(cache, Kind::variant(3));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(Kind::list(cache), (std::vector<typename Kind::State*>{a.get(), b.get(), c.get()}));
    b.reset();
    EXPECT_EQ(Kind::list(cache), (std::vector<typename Kind::State*>{a.get(), c.get()}));
    EXPECT_EQ(Kind::create(cache, Kind::variant(1)).get(), a.get());
    EXPECT_EQ(Kind::create(cache, Kind::variant(3)).get(), c.get());
    EXPECT_EQ(a->refCount(), 1) << "the handles above are gone again";
}

// Descriptions compare byte for byte: equal fields with a different alignment gap are two
// descriptions, and two objects. (The sampler record has no gap.)
template <class Kind>
class StateGapBytes : public StateCacheTest {};
TYPED_TEST_SUITE(StateGapBytes, state_test::KindsWithGaps);

TYPED_TEST(StateGapBytes, DifferentGapBytesGiveTwoObjects) {
    using Kind = TypeParam;
    RenderAPI::DX11StateCache& cache = *this->cache;
    typename Kind::Desc plain = Kind::variant(1);
    typename Kind::Desc marked = plain;
    reinterpret_cast<unsigned char*>(static_cast<void*>(&marked))[Kind::kGapByte] = 0x5A;

    auto first = Kind::create(cache, plain);
    auto second = Kind::create(cache, marked);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->refCount(), 1);
    EXPECT_EQ(second->refCount(), 1);
    EXPECT_EQ(Kind::list(cache).size(), 2u);
    EXPECT_EQ(Kind::create(cache, marked).get(), second.get());
}

// A description Direct3D refuses: an empty handle, the message with the reason, and the cache as
// it was.
TYPED_TEST(StateSharing, RefusedDescriptionGivesAnEmptyHandleAndALog) {
    using Kind = TypeParam;
    RenderAPI::DX11StateCache& cache = *this->cache;
    auto kept = Kind::create(cache, Kind::variant(1));
    ASSERT_TRUE(kept);
    EXPECT_FALSE(Kind::create(cache, Kind::refused()));
    EXPECT_EQ(this->failures(Kind::kFailure), 1u);
    EXPECT_EQ(Kind::list(cache), (std::vector<typename Kind::State*>{kept.get()}));
    EXPECT_FALSE(cache.findState<typename Kind::State>(Kind::refused()));

    // A device that fails the call is logged with its own reason.
    d3d11::test::failCall(Kind::kCreate, 1, E_OUTOFMEMORY);
    EXPECT_FALSE(Kind::create(cache, Kind::variant(2)));
    EXPECT_EQ(this->failures("Reason: E_OUTOFMEMORY"), 1u);
    EXPECT_EQ(Kind::list(cache).size(), 1u);
}

// clear lets states the host still holds go of the cache: they are logged, and their release
// after the cache is gone touches nothing of it (the sanitizers watch).
TYPED_TEST(StateSharing, ClearLeavesNoCachePointerInLiveStates) {
    using Kind = TypeParam;
    auto held = Kind::create(*this->cache, Kind::variant(1));
    ASSERT_TRUE(held);
    this->cache->clear();
    EXPECT_TRUE(Kind::list(*this->cache).empty());
    EXPECT_EQ(held->cache, nullptr);
    EXPECT_EQ(this->failures("state cache cleared with 1"), 1u);
    EXPECT_EQ(this->failures("still held; release them before shutdown"), 1u);
    delete this->cache;
    this->cache = nullptr;
    held.reset();
}

// Thousands of distinct live states: each is its own object, the list keeps them in order of
// creation, every one is found again, and they all leave the cache.
TEST_F(StateCacheTest, FourThousandDistinctLiveStates) {
    constexpr int kStates = 4096;
    std::vector<RenderAPI::DX11StateCache::Handle<RenderAPI::DX11SamplerState>> held;
    held.reserve(kStates);
    for (int i = 0; i < kStates; ++i) {
        held.push_back(cache->createSamplerState(state_test::SamplerKind::variant(i)));
        ASSERT_TRUE(held.back()) << i;
    }
    ASSERT_EQ(cache->samplerStates.size(), static_cast<std::size_t>(kStates));
    for (int i = 0; i < kStates; ++i) {
        ASSERT_EQ(cache->samplerStates[i], held[i].get()) << i;
        ASSERT_EQ(cache->createSamplerState(state_test::SamplerKind::variant(i)).get(), held[i].get()) << i;
    }
    EXPECT_EQ(d3d11::test::totalCalls(d3d11::test::CallKind::CreateSamplerState), static_cast<std::uint64_t>(kStates));
    // Every second one goes; the rest keep their order.
    for (int i = 0; i < kStates; i += 2) held[i].reset();
    ASSERT_EQ(cache->samplerStates.size(), static_cast<std::size_t>(kStates / 2));
    for (int i = 1; i < kStates; i += 2) ASSERT_EQ(cache->samplerStates[i / 2], held[i].get()) << i;
    held.clear();
    EXPECT_TRUE(cache->samplerStates.empty());
    EXPECT_EQ(failures(""), 0u);
}

// The list of live states against a plain vector through a random walk of additions, removals
// from anywhere (enough of them in a row to close the holes while nothing reads) and reads.
TEST(CreationOrderListTest, KeepsOrderOfCreationThroughRemovalsAndReads) {
    std::vector<int> items(600);
    RenderAPI::CreationOrderList<int> list;
    std::vector<int*> model;
    std::mt19937 random(38);
    std::size_t next = 0;
    for (int step = 0; step < 4000; ++step) {
        const unsigned roll = random() % 10;
        if (roll < 4 && next < items.size()) {
            list.push_back(&items[next]);
            model.push_back(&items[next++]);
        } else if (roll < 8 && !model.empty()) {
            const std::size_t at = random() % model.size();
            list.erase(model[at]);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (roll == 8) {
            int* any = &items[random() % items.size()];  // absent or present alike
            list.erase(any);
            model.erase(std::remove(model.begin(), model.end(), any), model.end());
        }
        ASSERT_EQ(model.size(), list.size()) << step;
        if (roll == 9) {
            ASSERT_EQ(model, std::vector<int*>(list.begin(), list.end())) << step;
            for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(model[i], list[i]) << step;
        }
    }
    // A burst of removals with no read between them closes the holes on its own.
    while (next < items.size()) {
        list.push_back(&items[next]);
        model.push_back(&items[next++]);
    }
    for (std::size_t i = model.size(); i-- > 0;) {
        if (i % 3 != 0) continue;
        list.erase(model[i]);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
        ASSERT_EQ(model.size(), list.size());
    }
    EXPECT_EQ(model, std::vector<int*>(list.begin(), list.end()));
    list.release();
    EXPECT_TRUE(list.empty());
}

// Without a device nothing can be made.
TEST_F(StateCacheTest, NoDeviceGivesEmptyHandles) {
    RenderAPI::DX11StateCache detached(nullptr, nullptr, nullptr);
    EXPECT_FALSE(detached.createBlendState(RenderAPI::BlendStateDesc()));
    EXPECT_FALSE(detached.createRasterizerState(RenderAPI::RasterizerStateDesc()));
    EXPECT_EQ(failures("failed to create blend state. Reason: no device"), 1u);
    EXPECT_EQ(failures("failed to create rasterizer state. Reason: no device"), 1u);
    EXPECT_TRUE(detached.blendStates.empty());
}

}  // namespace
