// The device's list of live objects: every object it made, entered when made and left when
// destroyed. Entering and leaving cost the same however many objects are alive: the list is a
// dense array and each object keeps its own position in it (ObjectBase::livePosition_), so leaving
// moves the last object into the gap instead of searching. The array's order is that of entries
// and removals; what reads the list sees it in address order (`sorted`), the order the live-object
// report has always listed objects in.
//
// Not thread-safe: the device calls it under DeviceState::mutex.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "object.h"

namespace d3d11 {

class LiveObjects {
 public:
  // Enters `object`; an object already entered stays where it is.
  void insert(ObjectBase* object) {
    if (contains(object)) return;
    object->livePosition_ = std::uint32_t(objects_.size());
    objects_.push_back(object);
  }
  // Leaves `object`; one not entered (or entered in another list) changes nothing.
  void erase(ObjectBase* object) {
    if (!contains(object)) return;
    const std::uint32_t at = object->livePosition_;
    ObjectBase* last = objects_.back();
    objects_[at] = last;
    last->livePosition_ = at;
    objects_.pop_back();
    object->livePosition_ = ObjectBase::kNotLive;
  }
  bool contains(const ObjectBase* object) const {
    const std::uint32_t at = object->livePosition_;
    return at < objects_.size() && objects_[at] == object;
  }
  std::size_t size() const { return objects_.size(); }
  bool empty() const { return objects_.empty(); }
  // Every live object, lowest address first.
  std::vector<ObjectBase*> sorted() const {
    std::vector<ObjectBase*> out(objects_);
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::vector<ObjectBase*> objects_;
};

}  // namespace d3d11
