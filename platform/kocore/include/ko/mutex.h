// The core library's mutex: recursive, so its holder may lock it again.
#pragma once

#include <mutex>

namespace ko {

class mutex {
public:
    mutex() = default;
    mutex(const mutex&) = delete;
    mutex& operator=(const mutex&) = delete;

    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    bool try_lock() { return m_.try_lock(); }

private:
    std::recursive_mutex m_;
};

using lock_guard = std::lock_guard<mutex>;

}  // namespace ko
