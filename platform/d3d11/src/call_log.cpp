// The call log and the test controls that read it.
#include "call_log.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "context.h"
#include "control_state.h"
#include "device.h"
#include "query.h"

namespace d3d11 {

namespace {

using test::CallKind;

// Calls that never change a binding: draws, byte operations, queries, flushes and getters.
constexpr bool keepsBindings(CallKind kind) {
  // A kind missing from this list falls to the default and counts as a binding change, which at
  // worst costs one extra snapshot. A setter listed here by mistake would let later draws share a
  // stale one.
  switch (kind) {
    case CallKind::Draw: case CallKind::DrawIndexed: case CallKind::DrawInstanced:
    case CallKind::DrawIndexedInstanced: case CallKind::DrawInstancedIndirect:
    case CallKind::DrawIndexedInstancedIndirect: case CallKind::DrawAuto: case CallKind::Dispatch:
    case CallKind::DispatchIndirect: case CallKind::Map: case CallKind::Unmap: case CallKind::UpdateSubresource:
    case CallKind::CopyResource: case CallKind::CopySubresourceRegion: case CallKind::CopyStructureCount:
    case CallKind::ResolveSubresource: case CallKind::GenerateMips: case CallKind::ClearRenderTargetView:
    case CallKind::ClearDepthStencilView: case CallKind::ClearUnorderedAccessViewUint:
    case CallKind::ClearUnorderedAccessViewFloat: case CallKind::SetResourceMinLOD: case CallKind::Begin:
    case CallKind::End: case CallKind::GetData: case CallKind::Flush: case CallKind::HSGetShader:
    case CallKind::DSGetShader: case CallKind::OMGetRenderTargets: case CallKind::OtherGet:
      return true;
    default:
      return false;
  }
}

// Keeps `log` within the capacity before one more record goes in.
template <class Records>
void makeRoom(Records& log) {
  // The limit is read afresh each time, so a lowered capacity takes effect at the next record: 100
  // records under a new limit of 10 shrink to 9, and the caller's push makes 10.
  const std::size_t capacity = control().callLogCapacity.load(std::memory_order_relaxed);
  while (!log.empty() && log.size() >= capacity) log.pop_front();
}

}  // namespace

namespace {

// The live logs, for the module-wide totals. Never destroyed: contexts may end during exit.
struct LiveLogs {
  std::mutex mutex;
  std::vector<CallLog*> logs;
};
LiveLogs& liveLogs() {
  static LiveLogs* logs = new LiveLogs;
  return *logs;
}

}  // namespace

CallLog::CallLog() {
  LiveLogs& live = liveLogs();
  std::lock_guard<std::mutex> lock(live.mutex);
  live.logs.push_back(this);
}

CallLog::~CallLog() {
  LiveLogs& live = liveLogs();
  std::lock_guard<std::mutex> lock(live.mutex);
  for (std::size_t k = 0; k < std::size_t(test::CallKind::Count); ++k) {
    if (const std::uint64_t n = totals_[k].load(std::memory_order_relaxed))
      control().totalCalls[k].fetch_add(n, std::memory_order_relaxed);
  }
  live.logs.erase(std::find(live.logs.begin(), live.logs.end(), this));
}

std::uint64_t CallLog::liveTotal(test::CallKind kind) {
  LiveLogs& live = liveLogs();
  std::lock_guard<std::mutex> lock(live.mutex);
  std::uint64_t sum = 0;
  for (const CallLog* log : live.logs) sum += log->totals_[std::size_t(kind)].load(std::memory_order_relaxed);
  return sum;
}

void CallLog::resetLiveTotals() {
  LiveLogs& live = liveLogs();
  std::lock_guard<std::mutex> lock(live.mutex);
  for (CallLog* log : live.logs)
    for (auto& n : log->totals_) n.store(0, std::memory_order_relaxed);
}

bool CallLog::enabled() const {
  const std::int8_t own = own_.load(std::memory_order_relaxed);
  return own < 0 ? control().callLogEnabled.load(std::memory_order_relaxed) : own != 0;
}

bool CallLog::keepsData() { return control().callLogKeepsData.load(std::memory_order_relaxed); }

test::CallRecord* CallLog::begin(test::CallKind kind, bool countedElsewhere) {
  ++counts_[std::size_t(kind)];
  if (!countedElsewhere) {
    std::atomic<std::uint64_t>& total = totals_[std::size_t(kind)];
    total.store(total.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  if (!keepsBindings(kind)) bindingsChanged_ = true;
  const std::uint64_t sequence = sequence_++;
  if (!enabled()) return nullptr;
  makeRoom(calls_);
  calls_.push_back(test::CallRecord{kind, sequence, {}, {}});
  return &calls_.back();
}

// Must follow begin() for the same call with no other begin() between, because the sequence number
// is taken from the counter that begin() has already advanced.
test::DrawRecord& CallLog::beginDraw(test::CallKind kind) {
  makeRoom(draws_);
  draws_.emplace_back();
  test::DrawRecord& d = draws_.back();
  d.kind = kind;
  d.sequence = sequence_ - 1;  // the call begun just before
  return d;
}

// Leaves sequence_ and bindingsChanged_ alone, so numbering goes on and the next draw may still
// share the snapshot taken before the clear.
void CallLog::clear() {
  calls_.clear();
  draws_.clear();
  for (auto& c : counts_) c = 0;
}

namespace {
// Null, or a context of another class, gives nullptr, which the test controls below turn into an
// empty or zero result.
ImmediateContext* contextOf(ID3D11DeviceContext* context) {
  return context ? dynamic_cast<ImmediateContext*>(context) : nullptr;
}
}  // namespace

namespace test {

void setCallLogEnabled(bool enabled) { control().callLogEnabled.store(enabled, std::memory_order_relaxed); }
bool callLogEnabled() { return control().callLogEnabled.load(std::memory_order_relaxed); }

// Sets 1 or 0, never -1, so from then on this device no longer follows the process-wide switch.
void setCallLogEnabled(ID3D11Device* device, bool enabled) {
  Device* d = deviceOf(device);
  if (d != nullptr && d->immediateContext() != nullptr) d->immediateContext()->log().setOwnSetting(enabled ? 1 : 0);
}

void setCallLogKeepsData(bool keep) { control().callLogKeepsData.store(keep, std::memory_order_relaxed); }

void setMapRowPitchAlignment(UINT alignment) {
  control().mapRowPitchAlignment.store(alignment, std::memory_order_relaxed);
}

// One integer holds both switch and pattern: 0 to 255 is the byte to use, -1 means off, so pattern
// 0 still counts as on.
void setDiscardPoison(bool enabled, std::uint8_t pattern) {
  control().discardPoison.store(enabled ? int(pattern) : -1, std::memory_order_relaxed);
}

// Zero is raised to 1, so the newest record is kept whenever logging is on.
void setCallLogCapacity(std::size_t records) {
  control().callLogCapacity.store(records == 0 ? 1 : records, std::memory_order_relaxed);
}

std::vector<CallRecord> callLog(ID3D11DeviceContext* context) {
  ImmediateContext* c = contextOf(context);
  return c ? c->log().calls() : std::vector<CallRecord>{};
}

std::vector<DrawRecord> draws(ID3D11DeviceContext* context) {
  ImmediateContext* c = contextOf(context);
  return c ? c->log().draws() : std::vector<DrawRecord>{};
}

// The bound on `kind` keeps the index inside the counts array, which has Count entries.
std::size_t callCount(ID3D11DeviceContext* context, CallKind kind) {
  ImmediateContext* c = contextOf(context);
  return c && kind < CallKind::Count ? std::size_t(c->log().count(kind)) : 0;
}

void clearCallLog(ID3D11DeviceContext* context) {
  if (ImmediateContext* c = contextOf(context)) c->log().clear();
}

// Reads the live bindings, not the log, so it works with logging off; without a context the
// snapshot stays as constructed.
PipelineSnapshot currentPipeline(ID3D11DeviceContext* context) {
  PipelineSnapshot snapshot;
  if (ImmediateContext* c = contextOf(context)) c->snapshot(snapshot);
  return snapshot;
}

std::uint64_t flushCount(ID3D11DeviceContext* context) {
  ImmediateContext* c = contextOf(context);
  return c ? c->flushCount() : 0;
}

bool lastGetDataWasDoNotFlush(ID3D11Asynchronous* query) {
  QueryCore* core = query ? queryCore(query) : nullptr;
  return core != nullptr && core->lastGetDataDoNotFlush.load(std::memory_order_relaxed);
}

}  // namespace test
}  // namespace d3d11
