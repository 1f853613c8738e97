#include "Textures/TextureLoadSignal.h"

namespace RenderAPI {

TextureLoadSignal::Shared& TextureLoadSignal::shared() {
    // Never destroyed: load tasks may end while the process exits.
    static Shared* instance = new Shared;
    return *instance;
}

void TextureLoadSignal::stepEnded() noexcept {
    Shared& s = shared();
    // The step's write comes before this fence, a blocking waiter's count before its own: either
    // the waiter's check sees the write or this sees the waiter. Loads that nobody waits for end
    // without touching the condition.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (s.blocked.load(std::memory_order_relaxed) == 0) return;
    // A waiter that checked before the write is waiting already (it holds the lock until then)
    // and is woken.
    { std::lock_guard<std::mutex> lock(s.mutex); }
    s.notifications.fetch_add(1, std::memory_order_relaxed);
    s.changed.notify_all();
}

}  // namespace RenderAPI
