// The device's live-object list: entering and leaving in any order keeps exactly the live objects,
// listed in address order, as a plain ordered set of the same objects would list them; and a
// device's report names exactly the children still alive through creations and releases in
// mixed order.
#include <gtest/gtest.h>

#include <d3d11.h>
#include <d3d11/test_control.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "conformance_device_util.h"
#include "live_objects.h"

namespace {

using conformance::Com;

class Plain final : public d3d11::ObjectBase {
 public:
  const char* typeName() const override { return "Plain"; }
  IUnknown* identity() override { return nullptr; }
};

// After every step the list holds what the model holds, in the model's (address) order.
void expectAgrees(const d3d11::LiveObjects& live, const std::set<d3d11::ObjectBase*>& model,
                  const std::vector<Plain>& objects, const std::string& where) {
  const std::vector<d3d11::ObjectBase*> listed = live.sorted();
  ASSERT_EQ(std::vector<d3d11::ObjectBase*>(model.begin(), model.end()), listed) << where;
  ASSERT_EQ(model.size(), live.size()) << where;
  for (const Plain& o : objects) ASSERT_EQ(model.count(const_cast<Plain*>(&o)) != 0, live.contains(&o)) << where;
}

TEST(LiveObjectsTest, SequencesOfEntriesAndRemovalsAgreeWithAnOrderedSet) {
  // '+n' enters object n, '-n' removes it (also when it is not there, or twice).
  struct Case {
    const char* what;
    const char* steps;
  };
  const Case cases[] = {
      {"removal of the last entered", "+0 +1 +2 -2 -1 -0"},
      {"removal of the first: the last moves into its place", "+0 +1 +2 +3 -0 -1 +4 -3 -2 -4"},
      {"the only one", "+5 -5 +5 -5"},
      {"entered twice stays once", "+1 +1 -1 -1"},
      {"removal of one never entered", "-3 +0 -3 -0"},
      {"interleaved", "+7 +2 +6 -2 +0 +2 -7 +3 -6 -0 +7 -3 -2 -7"},
  };
  for (const Case& c : cases) {
    std::vector<Plain> objects(8);
    d3d11::LiveObjects live;
    std::set<d3d11::ObjectBase*> model;
    const std::string steps = c.steps;
    for (std::size_t i = 0; i + 1 < steps.size(); i += 3) {
      Plain* o = &objects[std::size_t(steps[i + 1] - '0')];
      if (steps[i] == '+') {
        live.insert(o);
        model.insert(o);
      } else {
        live.erase(o);
        model.erase(o);
      }
      expectAgrees(live, model, objects, std::string(c.what) + " at step " + std::to_string(i / 3));
    }
    EXPECT_TRUE(live.empty()) << c.what;
  }
}

TEST(LiveObjectsTest, RandomEntriesAndRemovalsOfManyObjectsAgreeWithAnOrderedSet) {
  std::vector<Plain> objects(600);
  d3d11::LiveObjects live;
  std::set<d3d11::ObjectBase*> model;
  std::mt19937 random(38);
  for (int step = 0; step < 20000; ++step) {
    Plain* o = &objects[random() % objects.size()];
    // Entries outnumber removals at first, so the list grows to most of the objects, then
    // removals win and it shrinks again.
    const bool enter = step < 10000 ? random() % 3 != 0 : random() % 3 == 0;
    if (enter) {
      live.insert(o);
      model.insert(o);
    } else {
      live.erase(o);
      model.erase(o);
    }
    if (step % 500 == 0) expectAgrees(live, model, objects, "step " + std::to_string(step));
  }
  expectAgrees(live, model, objects, "end");
}

// Through the device: the report lists the children alive, whatever order they went in.
using DeviceLiveObjects = conformance::DeviceFixture;

TEST_F(DeviceLiveObjects, TheDeviceListsExactlyItsLiveChildren) {
  ID3D11Device* d = device.get();
  const std::size_t before = d3d11::test::liveObjects(d).size();

  std::vector<Com<ID3D11Texture2D>> textures(12);
  std::vector<Com<ID3D11ShaderResourceView>> views(12);
  const D3D11_TEXTURE2D_DESC desc = conformance::tex2d(4, 4);
  for (std::size_t i = 0; i < textures.size(); ++i) {
    ASSERT_EQ(S_OK, d->CreateTexture2D(&desc, nullptr, textures[i].put()));
    ASSERT_EQ(S_OK, d->CreateShaderResourceView(textures[i].get(), nullptr, views[i].put()));
  }
  auto expectListed = [&](const char* where) {
    std::multiset<const void*> expected;
    for (auto& t : textures)
      if (t) expected.insert(static_cast<IUnknown*>(t.get()));
    // A view keeps its resource alive: a texture released with its view still held is listed.
    for (std::size_t i = 0; i < views.size(); ++i) {
      if (!views[i]) continue;
      expected.insert(static_cast<IUnknown*>(views[i].get()));
      if (!textures[i]) {
        ID3D11Resource* resource = nullptr;
        views[i]->GetResource(&resource);
        expected.insert(static_cast<IUnknown*>(resource));
        resource->Release();
      }
    }
    std::multiset<const void*> listed;
    for (const d3d11::test::LiveObject& o : d3d11::test::liveObjects(d)) listed.insert(o.object);
    EXPECT_EQ(before + expected.size(), listed.size()) << where;
    for (const void* o : expected) EXPECT_EQ(1u, listed.count(o)) << where;
  };
  expectListed("all made");
  for (std::size_t i : {0u, 5u, 11u, 3u}) views[i].reset();
  for (std::size_t i : {11u, 1u, 5u, 7u}) textures[i].reset();
  expectListed("some released");
  ASSERT_EQ(S_OK, d->CreateTexture2D(&desc, nullptr, textures[5].put()));
  expectListed("one made again");
  for (auto& v : views) v.reset();
  for (auto& t : textures) t.reset();
  EXPECT_EQ(before, d3d11::test::liveObjects(d).size());
}

}  // namespace
