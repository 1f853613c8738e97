// Events and waits over a handle table: a bogus or closed handle fails, it never crashes. A poll
// (a wait of 0 ms, what a frame loop makes around every draw) of the handle a thread polled last
// skips the table: each thread keeps that handle's event, valid while no handle has been closed
// since it was looked up.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "internal.h"

namespace {

// The state is atomic so that a poll (a wait of 0 ms, what a frame loop does per call) reads it
// without the event's mutex; setting it still takes the mutex, so a blocked waiter never misses
// the change.
struct Event {
  explicit Event(bool manual, bool initial) : manualReset(manual), signalled(initial) {}
  const bool manualReset;
  // The open handles to this event, under the table's lock. A thread's poll cache may hold the
  // event past its last handle; a named creation opens only an event that still has one.
  int handles = 0;
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<bool> signalled;

  // Whether a wait may end now; an auto-reset event is reset by the one wait that ends, so polls
  // and blocked waiters take a signal with the same exchange and only one of them gets it.
  // An unsignalled event is seen with a plain load, so a poll that finds nothing writes nothing.
  bool take() {
    if (!signalled.load(std::memory_order_acquire)) return false;
    if (manualReset) return true;
    bool expected = true;
    return signalled.compare_exchange_strong(expected, false, std::memory_order_acq_rel);
  }
};

std::mutex g_tableMutex;
std::unordered_map<std::uintptr_t, std::shared_ptr<Event>> g_events;
std::unordered_map<std::string, std::weak_ptr<Event>> g_named;
// Advanced, under the table's lock, by everything that removes a handle from the table. A cached
// lookup made under an earlier value may name a closed handle and is made again.
std::atomic<std::uint64_t> g_closes{0};

// The event of the handle this thread polled last, found in the table when g_closes read
// `closes`. Handle values are never reused while the table lives, so while g_closes still reads
// `closes` the handle is open and still names this event. Plain values, so that a poll reads them
// straight from the thread's storage; `owner` holds the reference that keeps `event` alive.
struct LastPoll {
  std::uintptr_t handle;
  std::uint64_t closes;
  Event* event;
  bool threadEnding;  // the owner is gone: no more caching on this thread
};
#if defined(__GNUC__) && defined(__ELF__)
// The library is loaded with the program (or among the few a loader fits in its spare static
// thread storage), so the fast model applies: no call to find the thread's block.
__attribute__((tls_model("initial-exec")))
#endif
thread_local LastPoll t_lastPoll{0, 0, nullptr, false};

struct LastPollOwner {
  std::shared_ptr<Event> event;
  ~LastPollOwner() {
    t_lastPoll.event = nullptr;
    t_lastPoll.threadEnding = true;
  }
};
thread_local LastPollOwner t_lastPollOwner;

// The event behind a handle, or nullptr with ERROR_INVALID_HANDLE as the last error.
std::shared_ptr<Event> findEvent(HANDLE handle) {
  std::shared_ptr<Event> event;
  {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    auto it = g_events.find(win32::detail::valueOf(handle));
    if (it != g_events.end()) event = it->second;
  }
  if (!event) SetLastError(ERROR_INVALID_HANDLE);
  return event;
}

}  // namespace

namespace win32::detail {

void resetEvents() {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  g_closes.fetch_add(1, std::memory_order_relaxed);
  g_events.clear();
  g_named.clear();
}

std::size_t liveEvents() {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  return g_events.size();
}

}  // namespace win32::detail

extern "C" HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  std::shared_ptr<Event> event;
  bool existed = false;
  if (name != nullptr && *name != '\0') {
    // A named event opens the existing one; its reset mode and state stay as they are.
    auto it = g_named.find(name);
    if (it != g_named.end()) event = it->second.lock();
    if (event && event->handles == 0) event.reset();  // all its handles are closed: a new event
    existed = event != nullptr;
  }
  if (!event) {
    event = std::make_shared<Event>(manualReset != FALSE, initialState != FALSE);
    if (name != nullptr && *name != '\0') g_named[name] = event;
  }
  std::uintptr_t value = win32::detail::newHandleValue();
  ++event->handles;
  g_events.emplace(value, std::move(event));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return win32::detail::handleFrom<HANDLE>(value);
}

extern "C" BOOL SetEvent(HANDLE handle) {
  auto event = findEvent(handle);
  if (!event) return FALSE;
  {
    std::lock_guard<std::mutex> lock(event->mutex);
    event->signalled.store(true, std::memory_order_release);
  }
  // An auto-reset event lets exactly one waiter through; a manual one lets all through.
  if (event->manualReset) {
    event->changed.notify_all();
  } else {
    event->changed.notify_one();
  }
  return TRUE;
}

extern "C" BOOL ResetEvent(HANDLE handle) {
  auto event = findEvent(handle);
  if (!event) return FALSE;
  std::lock_guard<std::mutex> lock(event->mutex);
  event->signalled.store(false, std::memory_order_release);
  return TRUE;
}

extern "C" BOOL CloseHandle(HANDLE handle) {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  // A waiter that holds the event keeps it alive until its wait ends.
  auto it = g_events.find(win32::detail::valueOf(handle));
  if (it == g_events.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  g_closes.fetch_add(1, std::memory_order_relaxed);
  --it->second->handles;
  g_events.erase(it);
  return TRUE;
}

namespace {

// A poll of a handle other than the thread's last one (or made after a close): looked up under
// the table's lock, it becomes the thread's last. Kept out of line, as the blocking wait is, so
// that the poll of the last handle stays a few instructions.
[[gnu::noinline]] DWORD pollLookedUp(std::uintptr_t value) {
  std::shared_ptr<Event> event;
  std::uint64_t closes = 0;
  {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    auto it = g_events.find(value);
    if (it != g_events.end()) {
      event = it->second;
      closes = g_closes.load(std::memory_order_relaxed);
    }
  }
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  const bool signalled = event->take();
  LastPoll& last = t_lastPoll;
  if (!last.threadEnding) {
    last = LastPoll{value, closes, event.get(), false};
    t_lastPollOwner.event = std::move(event);  // lets the event polled before go, if it was the last reference
  }
  return signalled ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

// A wait that may block: on the event's condition, holding a reference to the event.
[[gnu::noinline]] DWORD waitBlocking(HANDLE handle, DWORD milliseconds) {
  auto event = findEvent(handle);
  if (!event) return WAIT_FAILED;
  std::unique_lock<std::mutex> lock(event->mutex);
  auto ready = [&] { return event->take(); };
  if (milliseconds == INFINITE) {
    event->changed.wait(lock, ready);
  } else if (!event->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
    return WAIT_TIMEOUT;
  }
  return WAIT_OBJECT_0;
}

}  // namespace

extern "C" DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  if (milliseconds == 0) {
    // A poll reads the state without the event's lock. The handle this thread polled last needs
    // no lookup while no handle was closed since (a close that overlaps the poll may come before
    // or after it).
    const std::uintptr_t value = win32::detail::valueOf(handle);
    const LastPoll& last = t_lastPoll;
    if (last.event && last.handle == value && last.closes == g_closes.load(std::memory_order_relaxed))
      return last.event->take() ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    return pollLookedUp(value);
  }
  return waitBlocking(handle, milliseconds);
}
