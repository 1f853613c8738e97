// Base of every device object: COM QueryInterface over the listed interfaces, and two counts
// packed in one atomic word so that "both reached zero" is decided exactly once:
//   public   - AddRef/Release by the application (what the runtime reports);
//   internal - held by the runtime itself: a view on its resource, a context binding on the
//              bound object, a swap chain on its back buffer, every child on its device (a
//              child with public references also holds a public one on its device).
// The object is destroyed when both are zero. A view keeps its resource alive without raising
// the resource's public count; an object released while bound stays alive until unbound.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <unknwn.h>

namespace d3d11 {

class Device;
class LiveObjects;

// Scripted QueryInterface answers (control.cpp): S_OK when nothing is scripted for `iid`.
HRESULT scriptedQueryInterface(REFIID iid);

// What a device object is, for the runtime's own lookups from an interface pointer: the
// concrete class sets its kind and the address of its core (ResourceCore, ViewCore, ...) once.
enum class ObjectKind : std::uint8_t { Other, Resource, View, Query, Shader, InputLayout, State, CommandList };

// An identifier only this module's objects answer: QueryInterface for it writes the object's
// ObjectBase* and adds no reference (it is never handed to the application). Finding the
// object behind an interface this way costs one virtual call, where a cross-cast through RTTI
// costs a walk of the class hierarchy with type-name compares.
inline constexpr GUID kObjectBaseIid = {0x6b1f3a52, 0x0d4e, 0x4c61, {0x9a, 0x27, 0x5e, 0x83, 0x1c, 0xf4, 0x70, 0xb9}};

// Non-COM root so the device can list, name and count every object it made.
class ObjectBase {
 public:
  virtual ~ObjectBase() = default;
  virtual const char* typeName() const = 0;  // interface name for the live-object report
  virtual IUnknown* identity() = 0;          // the primary interface
  virtual std::string debugName() const { return {}; }  // WKPDID_D3DDebugObjectName, if any
  ObjectKind kind() const { return kind_; }
  void* corePointer() const { return core_; }
  ULONG publicRefs() const { return ULONG(count_.load(std::memory_order_acquire) & 0xffffffffu); }
  ULONG internalRefs() const { return ULONG(count_.load(std::memory_order_acquire) >> 32); }
  void internalAddRef() { count_.fetch_add(kInternalOne, std::memory_order_relaxed); }
  void internalRelease() {
    if (count_.fetch_sub(kInternalOne, std::memory_order_acq_rel) == kInternalOne) destroy();
  }
  // Adds a public reference unless the object is already being destroyed (both counts zero):
  // the new public count, or 0 when none was added. Used where a registry hands out objects
  // it does not own (the state cache).
  ULONG tryPublicAddRef() {
    std::uint64_t seen = count_.load(std::memory_order_acquire);
    while (seen != 0) {
      if (count_.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel))
        return ULONG((seen + 1) & 0xffffffffu);
    }
    return 0;
  }

 protected:
  static constexpr std::uint64_t kInternalOne = std::uint64_t(1) << 32;
  ULONG publicAddRef() { return ULONG((count_.fetch_add(1, std::memory_order_relaxed) + 1) & 0xffffffffu); }
  ULONG publicRelease() {
    std::uint64_t before = count_.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) destroy();
    return ULONG((before - 1) & 0xffffffffu);
  }
  // Runs once, when both counts are zero. The default deletes the object; objects in the
  // device's registry unregister in their destructor.
  virtual void destroy() { delete this; }
  void setCore(ObjectKind kind, void* core) {
    kind_ = kind;
    core_ = core;
  }

 private:
  friend class LiveObjects;
  static constexpr std::uint32_t kNotLive = 0xffffffffu;

  std::atomic<std::uint64_t> count_{1};  // created with one public reference
  void* core_ = nullptr;
  ObjectKind kind_ = ObjectKind::Other;
  // Where the object stands in its device's live-object list, kNotLive outside it; read and
  // written only by that list, under the device's lock.
  std::uint32_t livePosition_ = kNotLive;
};

// The ObjectBase behind an interface pointer; nullptr for null and for objects this module did
// not make (they answer the private identifier with E_NOINTERFACE, as COM requires).
inline ObjectBase* objectOf(IUnknown* p) {
  void* out = nullptr;
  if (p == nullptr || FAILED(p->QueryInterface(kObjectBaseIid, &out))) return nullptr;
  return static_cast<ObjectBase*>(out);
}

// The core of an object of `kind` behind an interface pointer, nullptr for any other object.
template <class Core>
Core* coreOf(IUnknown* p, ObjectKind kind) {
  ObjectBase* object = objectOf(p);
  return object != nullptr && object->kind() == kind ? static_cast<Core*>(object->corePointer()) : nullptr;
}
// The object itself when it is of `kind`.
inline ObjectBase* objectOf(IUnknown* p, ObjectKind kind) {
  ObjectBase* object = objectOf(p);
  return object != nullptr && object->kind() == kind ? object : nullptr;
}

// Object<Primary, Also...>: Primary is the most derived interface; Also lists further
// interfaces answered by QueryInterface (bases of Primary or other bases of the class).
template <class Primary, class... Also>
class Object : public Primary, public ObjectBase {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, kObjectBaseIid)) {  // the runtime's own lookup: never scripted, no reference
      *ppv = static_cast<ObjectBase*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    if (HRESULT scripted = scriptedQueryInterface(riid); FAILED(scripted)) return scripted;
    return queryUnscripted(riid, ppv);
  }
  // QueryInterface without the scripted answers, for the runtime's own lookups.
  HRESULT queryUnscripted(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    void* found = nullptr;
    if (IsEqualIID(riid, __uuidof(IUnknown))) found = static_cast<IUnknown*>(static_cast<Primary*>(this));
    if (!found && IsEqualIID(riid, __uuidof(Primary))) found = static_cast<Primary*>(this);
    ((found == nullptr && IsEqualIID(riid, __uuidof(Also)) ? (found = castTo<Also>()) : nullptr), ...);
    if (!found) found = findExtraInterface(riid);
    if (!found) return E_NOINTERFACE;
    *ppv = found;
    static_cast<Primary*>(this)->AddRef();  // the most derived AddRef (children also count on their device)
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return publicAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return publicRelease(); }
  IUnknown* identity() override { return static_cast<IUnknown*>(static_cast<Primary*>(this)); }

 protected:
  virtual void* findExtraInterface(REFIID) { return nullptr; }

 private:
  template <class I>
  void* castTo() {
    if constexpr (std::is_base_of_v<I, Primary>) return static_cast<I*>(static_cast<Primary*>(this));
    else return dynamic_cast<I*>(this);
  }
};

// Internal reference holder (a binding slot, a view's resource).
template <class T>
class InternalRef {
 public:
  InternalRef() = default;
  explicit InternalRef(T* p) : p_(p) { if (p_) p_->internalAddRef(); }
  InternalRef(const InternalRef& o) : InternalRef(o.p_) {}
  InternalRef& operator=(const InternalRef& o) { reset(o.p_); return *this; }
  ~InternalRef() { if (p_) p_->internalRelease(); }
  void reset(T* p = nullptr) {
    if (p) p->internalAddRef();
    if (p_) p_->internalRelease();
    p_ = p;
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* operator->() const { return p_; }

 private:
  T* p_ = nullptr;
};

}  // namespace d3d11
