#include "Textures/TextureLoadSignal.h"

namespace RenderAPI {

TextureLoadSignal::Shared& TextureLoadSignal::shared() {
    // Never destroyed: load tasks may end while the process exits.
    static Shared* instance = new Shared;
    return *instance;
}

void TextureLoadSignal::stepEnded() noexcept {
    Shared& s = shared();
    // The count is read with a read-modify-write after the step's write: when it reads 0, a waiter
    // counting itself later reads this write's value (release/acquire on the count) and so sees
    // the step's write in its check. Loads that nobody waits for end without touching the
    // condition.
    if (s.blocked.fetch_add(0, std::memory_order_acq_rel) == 0) return;
    // A waiter that checked before the write is waiting already (it holds the lock until then)
    // and is woken.
    { std::lock_guard<std::mutex> lock(s.mutex); }
    s.notifications.fetch_add(1, std::memory_order_relaxed);
    s.changed.notify_all();
}

}  // namespace RenderAPI
