#include "Textures/TextureLoadSignal.h"

namespace RenderAPI {

TextureLoadSignal::Shared& TextureLoadSignal::shared() {
    // Never destroyed: load tasks may end while the process exits.
    static Shared* instance = new Shared;
    return *instance;
}

void TextureLoadSignal::stepEnded() noexcept {
    Shared& s = shared();
    // Pairs with the waiter's fence: either the waiter's check sees the step's write, or this
    // load sees the waiter.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (s.waiters.load(std::memory_order_seq_cst) == 0) return;
    { std::lock_guard<std::mutex> lock(s.mutex); }
    s.changed.notify_all();
}

}  // namespace RenderAPI
