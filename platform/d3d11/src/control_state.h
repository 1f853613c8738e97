// The process-wide state behind d3d11/test_control.h, read by devices, contexts and DXGI
// objects. One mutex; hot paths read the atomics only.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include <d3d11/test_control.h>

#include "query.h"

namespace d3d11 {

struct ScriptedFailure {
  test::CallKind kind;
  GUID iid;                // QueryInterface only (GUID_NULL: any interface)
  bool anyInterface;       // QueryInterface scripted through failCall: every identifier counts
  std::uint32_t skip;      // matching calls still to let through before the first failure
  std::uint32_t remaining; // matching calls still to fail
  HRESULT result;
};

// Records of calls (and of draws) a context's log keeps at most unless a test sets another bound.
inline constexpr std::size_t kDefaultCallLogCapacity = 1u << 16;

struct ControlState {
  std::mutex mutex;
  std::atomic<bool> callLogEnabled{true};
  std::atomic<std::size_t> callLogCapacity{kDefaultCallLogCapacity};
  std::atomic<bool> callLogKeepsData{false};
  std::atomic<UINT> mapRowPitchAlignment{0};  // 0, 1: tight rows
  std::atomic<int> discardPoison{-1};          // -1: WRITE_DISCARD keeps the bytes; else the fill byte
  std::atomic<bool> anyFailureScripted{false};  // fast path: no script -> no lock
  std::atomic<std::uint64_t> totalCalls[std::size_t(test::CallKind::Count)] = {};
  std::vector<ScriptedFailure> failures;
  std::map<D3D_DRIVER_TYPE, bool> driverTypes;  // overrides of the default support
  D3D_FEATURE_LEVEL maxFeatureLevel = D3D_FEATURE_LEVEL_11_0;
  bool concurrentCreates = true, commandLists = false;
  std::map<std::pair<DXGI_FORMAT, UINT>, UINT> multisampleLevels;  // overrides
  std::atomic<bool> anyMultisampleLevels{false};  // fast path: no override -> no lock
  QueryPolicy queryPolicy;  // devices without a policy of their own follow this one
  PendingQueries pendingQueries;  // issued, not done, in End order
  std::uint64_t endSequence = 0;
  // Flushes so far (queriesFlushed, GetData without DONOTFLUSH); counted without the lock.
  std::atomic<std::uint64_t> flushEpoch{0};
  std::vector<test::AdapterConfig> adapters{test::AdapterConfig{}};
  std::deque<HRESULT> presentResults;
  // Views used after their last release: retired views by the pointer the application held,
  // with the memory block kept for each (freed by resetAll), and the uses recorded.
  std::atomic<bool> retireReleasedViews{false};
  std::atomic<bool> anyRetiredView{false};  // fast path: none retired -> no lock
  std::map<const void*, void*> retiredViews;
  std::vector<test::ViewUseAfterRelease> viewUses;
};

// With the control on: keeps a destroyed view's memory (`block`, from operator new) under the
// pointer the application held. Frees the block at once when the control is off.
void retireView(const void* identity, void* block);
// True (the use recorded) when `view` is a view destroyed while the control was on.
bool usedAfterRelease(const void* view, test::CallKind call);

ControlState& control();
// The software device behind a device interface given to a test control (nullptr otherwise).
Device* deviceOf(ID3D11Device* device);
// Counts the call and answers the scripted result for it (S_OK when none). Thread-safe.
HRESULT scriptedResult(test::CallKind kind);
HRESULT scriptedQueryInterface(REFIID iid);

}  // namespace d3d11
