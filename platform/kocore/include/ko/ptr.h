// Intrusive reference counting of the core library: counted bases and the handle ko::Ptr.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace ko {

// The count alone, no virtual destructor. A new object starts at 0; the first handle that
// adopts it adds the first reference. Copying an object never copies its count.
class SharedLite {
public:
    SharedLite() noexcept : refCount_(0) {}
    SharedLite(const SharedLite&) noexcept : refCount_(0) {}
    SharedLite& operator=(const SharedLite&) noexcept { return *this; }

    // Adds one reference; returns the count after the increment.
    std::int32_t addRef() const noexcept { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Drops one reference; returns the count after the decrement (0: the caller held the last one
    // and must run the deleter).
    std::int32_t releaseRef() const noexcept { return refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    std::int32_t refCount() const noexcept { return refCount_.load(std::memory_order_acquire); }

protected:
    ~SharedLite() = default;

private:
    mutable std::atomic<std::int32_t> refCount_;
};
static_assert(sizeof(SharedLite) == 4, "the count is one 32-bit word");

// Counted base with a virtual destructor (the vtable pointer, then the count).
class Shared : public SharedLite {
public:
    Shared() noexcept = default;
    Shared(const Shared&) noexcept = default;
    Shared& operator=(const Shared&) noexcept = default;
    virtual ~Shared() = default;
};

// Deletes the object through its virtual destructor.
struct DefaultDeleter {
    template <class T>
    void operator()(T* p) const noexcept { delete p; }
};

namespace detail {
template <class T, class = void>
struct DeleterOf {
    // No nested Deleter visible: T must be complete, or a forward declaration would silently pick
    // DefaultDeleter here and the type's own deleter elsewhere.
    static_assert(sizeof(T) > 0, "ko::Ptr<T> of an incomplete type without a visible T::Deleter: name the deleter");
    using type = DefaultDeleter;
};
template <class T>
struct DeleterOf<T, std::void_t<typename T::Deleter>> { using type = typename T::Deleter; };
}  // namespace detail

// A type's own nested Deleter when it has one (ITexture::Deleter, kovfs::IBuffer::Deleter, ...),
// else DefaultDeleter: ko::Ptr<ITexture> is ko::Ptr<ITexture, ITexture::Deleter>. Inside the
// class itself the short form works once Deleter has been declared.
template <class T>
using deleter_of_t = typename detail::DeleterOf<T>::type;

// Handle over an object derived from SharedLite. Members, in order: the pointer and the deleter
// (an empty object choosing what runs at the last release, on the thread that drops it).
template <class T, class D = deleter_of_t<T>>
class Ptr {
public:
    using element_type = T;
    using deleter_type = D;

    Ptr() noexcept = default;
    Ptr(std::nullptr_t) noexcept {}
    // Adopts a raw pointer: adds a reference (a new object goes from 0 to 1).
    Ptr(T* p) noexcept : ptr_(p) { acquire(ptr_); }
    Ptr(const Ptr& other) noexcept : ptr_(other.ptr_) { acquire(ptr_); }
    Ptr(Ptr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}

    // From a handle of a derived type (or another deleter): one more reference to the same object.
    template <class U, class E, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ptr(const Ptr<U, E>& other) noexcept : ptr_(other.get()) { acquire(ptr_); }

    ~Ptr() { reset(); }

    Ptr& operator=(const Ptr& other) noexcept { assign(other.ptr_); return *this; }
    Ptr& operator=(Ptr&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(ptr_, std::exchange(other.ptr_, nullptr));
            drop(old);
        }
        return *this;
    }
    template <class U, class E, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ptr& operator=(const Ptr<U, E>& other) noexcept { assign(other.get()); return *this; }
    // Adds a reference to the new object first, then releases the old one; assigning the object
    // already held leaves its count unchanged.
    Ptr& operator=(T* p) noexcept { assign(p); return *this; }
    Ptr& operator=(std::nullptr_t) noexcept { reset(); return *this; }

    // Releases the held reference (running the deleter when it was the last) and empties the handle.
    void reset() noexcept { drop(std::exchange(ptr_, nullptr)); }
    void reset(T* p) noexcept { assign(p); }

    // Gives up the reference without releasing it; the caller now owns that reference.
    T* detach() noexcept { return std::exchange(ptr_, nullptr); }

    T* get() const noexcept { return ptr_; }
    T* operator->() const noexcept { return ptr_; }
    T& operator*() const noexcept { return *ptr_; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }
    bool empty() const noexcept { return ptr_ == nullptr; }

    void swap(Ptr& other) noexcept { std::swap(ptr_, other.ptr_); }

    template <class U, class E>
    bool operator==(const Ptr<U, E>& other) const noexcept { return ptr_ == other.get(); }
    bool operator==(const T* p) const noexcept { return ptr_ == p; }
    bool operator==(std::nullptr_t) const noexcept { return ptr_ == nullptr; }
    template <class U, class E>
    bool operator<(const Ptr<U, E>& other) const noexcept { return std::less<const void*>()(ptr_, other.get()); }

private:
    static void acquire(T* p) noexcept {
        if (p) static_cast<const SharedLite*>(p)->addRef();
    }
    static void drop(T* p) noexcept {
        if (p && static_cast<const SharedLite*>(p)->releaseRef() == 0) D()(p);
    }
    void assign(T* p) noexcept {
        if (p == ptr_) return;
        acquire(p);
        // The handle holds the new object before the old one's deleter runs, so a deleter that
        // reaches back to this handle never sees a dead object.
        drop(std::exchange(ptr_, p));
    }

    T* ptr_ = nullptr;
    [[no_unique_address]] D deleter_{};
};

template <class T, class D>
void swap(Ptr<T, D>& a, Ptr<T, D>& b) noexcept { a.swap(b); }

}  // namespace ko

template <class T, class D>
struct std::hash<ko::Ptr<T, D>> {
    std::size_t operator()(const ko::Ptr<T, D>& p) const noexcept { return std::hash<T*>()(p.get()); }
};
