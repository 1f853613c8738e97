#pragma once

// One COM reference held for the length of a scope: released at its end unless handed on.

namespace RenderAPI {

template <class T>
struct ComHeld {
    T* p = nullptr;
    ComHeld() = default;
    ComHeld(const ComHeld&) = delete;
    ComHeld& operator=(const ComHeld&) = delete;
    ~ComHeld() {
        if (p) p->Release();
    }
    // Gives the reference to the caller.
    T* release() {
        T* out = p;
        p = nullptr;
        return out;
    }
};

}  // namespace RenderAPI
