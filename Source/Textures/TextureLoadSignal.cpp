#include "Textures/TextureLoadSignal.h"

namespace RenderAPI {

TextureLoadSignal::Shared& TextureLoadSignal::shared() {
    // Never destroyed: load tasks may end while the process exits.
    static Shared* instance = new Shared;
    return *instance;
}

void TextureLoadSignal::stepEnded() noexcept {
    Shared& s = shared();
    // The step's write is made before this lock: a waiter that checks after it sees the write, one
    // that checked before it is waiting already and is woken.
    { std::lock_guard<std::mutex> lock(s.mutex); }
    s.changed.notify_all();
}

}  // namespace RenderAPI
