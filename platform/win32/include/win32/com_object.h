// Implementation helper for the platform stand-ins (never included by product code): a COM
// object with an exact, thread-safe reference count and QueryInterface over the interfaces
// it lists. The object starts with one reference, owned by whoever created it.
#pragma once
#include <atomic>
#include <unknwn.h>

namespace win32 {

// ComObject<Primary, Also...>: Primary is the most derived interface the class implements;
// Also lists further interfaces it answers QueryInterface for, each a base of Primary or
// of the implementing class (pass the class's other interfaces this way).
template <class Primary, class... Also>
class ComObject : public Primary {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (void* p = findInterface(riid)) {
      *ppv = p;
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) onFinalRelease();
    return left;
  }

  ULONG refCount() const { return refs_.load(std::memory_order_acquire); }

 protected:
  virtual ~ComObject() = default;
  // Runs when the last reference goes; the default deletes the object.
  virtual void onFinalRelease() { delete this; }
  // Lets a class answer further identifiers (aggregated or private interfaces).
  virtual void* findExtraInterface(REFIID) { return nullptr; }

  void* findInterface(REFIID riid) {
    if (IsEqualIID(riid, __uuidof(IUnknown))) return static_cast<IUnknown*>(static_cast<Primary*>(this));
    if (IsEqualIID(riid, __uuidof(Primary))) return static_cast<Primary*>(this);
    void* found = nullptr;
    ((found == nullptr && IsEqualIID(riid, __uuidof(Also)) ? (found = castTo<Also>()) : nullptr), ...);
    if (found) return found;
    return findExtraInterface(riid);
  }

 private:
  template <class I>
  void* castTo() {
    if constexpr (std::is_base_of_v<I, Primary>) {
      return static_cast<I*>(static_cast<Primary*>(this));
    } else {
      return dynamic_cast<I*>(this);
    }
  }

  std::atomic<ULONG> refs_{1};
};

}  // namespace win32
