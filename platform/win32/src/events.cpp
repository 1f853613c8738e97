// Events and waits over a handle table: a bogus or closed handle fails, it never crashes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "internal.h"

namespace {

// The state is atomic so that a poll (a wait of 0 ms, what a frame loop does per call) reads it
// without the event's mutex; setting it still takes the mutex, so a blocked waiter never misses
// the change.
struct Event {
  explicit Event(bool manual, bool initial) : manualReset(manual), signalled(initial) {}
  const bool manualReset;
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<bool> signalled;

  // Whether a wait may end now; an auto-reset event is reset by the one wait that ends, so polls
  // and blocked waiters take a signal with the same exchange and only one of them gets it.
  bool take() {
    if (manualReset) return signalled.load(std::memory_order_acquire);
    bool expected = true;
    return signalled.compare_exchange_strong(expected, false, std::memory_order_acq_rel);
  }
};

std::mutex g_tableMutex;
std::unordered_map<std::uintptr_t, std::shared_ptr<Event>> g_events;
std::unordered_map<std::string, std::weak_ptr<Event>> g_named;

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
    existed = event != nullptr;
  }
  if (!event) {
    event = std::make_shared<Event>(manualReset != FALSE, initialState != FALSE);
    if (name != nullptr && *name != '\0') g_named[name] = event;
  }
  std::uintptr_t value = win32::detail::newHandleValue();
  g_events.emplace(value, event);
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
  if (g_events.erase(win32::detail::valueOf(handle)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

extern "C" DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  if (milliseconds == 0) {
    // A poll: the table's lock keeps the event alive while its state is read, so neither a
    // reference nor the event's own lock is taken.
    std::lock_guard<std::mutex> lock(g_tableMutex);
    auto it = g_events.find(win32::detail::valueOf(handle));
    if (it == g_events.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    return it->second->take() ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  }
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
